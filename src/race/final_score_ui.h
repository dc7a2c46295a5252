// The final score window's parts: FinalScoreUI fills the result texts from the server's
// Result_Points answer and carries the window's two buttons (confirm the finish, then back to the
// front end); VideoController makes the narrator figure talk while a followed sound plays. Both
// belong to the "Game" scene; configured Refs may read empty. Main thread only.
#pragma once

#include "engine/animator.h"
#include "engine/audio.h"
#include "engine/component.h"
#include "engine/instance_slot.h"
#include "engine/ref.h"
#include "engine/scene_object.h"
#include "engine/ui_text.h"
#include "protocol/param_table.h"

#include <string>

namespace orvel::race {

class FinalScoreUI final : public engine::Component {
public:
    engine::Ref<engine::Text> FinalScore;
    engine::Ref<engine::Text> FinalDistance;
    engine::Ref<engine::Text> FinalTime;
    engine::Ref<engine::Text> CrystallPoint;
    engine::Ref<engine::Text> TotalCrystallPoint;
    engine::Ref<engine::Text> AtackPoint;
    engine::Ref<engine::Text> DistancePoint;
    engine::Ref<engine::Text> TimePoint;
    engine::Ref<engine::Animator> CrystallAnimator;
    engine::Ref<engine::SceneObject> ButtonDyclar;
    engine::Ref<engine::SceneObject> ButtonEndGame;

    // A key that is missing or of the wrong type leaves its text empty, with one log line.
    void AssignScore(const ParamTable& ScoreData);
    void ButtonDyclarClick();
    void ButtonEndGameClick();
};

// "пройдено 12.35 км" for 12345.6 metres.
std::string DistanceText(double metres);

class VideoController final : public engine::Component, public engine::InstanceSlot<VideoController> {
public:
    engine::Ref<engine::AudioSource> Current_Audio;
    engine::Ref<engine::Animator> NelvaAnimator;

    void Awake() override { ClaimInst(); }
    void Update() override;
    void Play(engine::AudioSource* New_Source);
    bool Talking() const { return Current_Audio && !AudioStoped; }

private:
    bool AudioStoped = true;
};

} // namespace orvel::race

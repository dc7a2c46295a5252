// The race clock, the end-race button and the final score window of Game_Scene_Manager, with the
// score window's own components.
#include "engine/engine.h"
#include "platform/log.h"
#include "protocol/codes.h"
#include "race/audio_manager.h"
#include "race/final_score_ui.h"
#include "race/game_scene_manager.h"
#include "session/options.h"
#include "session/photon_manager.h"
#include "session/scene_loader.h"

#include <cstdio>

namespace orvel::race {

// [SECTION] race clock

void Game_Scene_Manager::ShowClock(std::chrono::system_clock::duration remaining) {
    // Both the local countdown and the server's clock event write through here, so they share one
    // text format.
    if (engine::Text* text = TE_Marafon_Timer.Get()) text->text = ClockText(remaining);
}

// Runs the countdown between server messages from the local clock, corrected by TimerDelta. With a
// finish of 12:30:00 and a delta of 3 s, local 12:10:07 leaves 19:53 minus 3 s, shown as "19:50".
void Game_Scene_Manager::UpdateMarafonTimer() {
    if (!TimerStarted) return;
    const float now = Now();
    if (now < NextUpdateTimerTime) return;
    // Counted from now and not from the missed deadline, so a long frame is followed by one
    // update, not a burst.
    NextUpdateTimerTime = now + UpdateTimerPeriod;
    auto remaining = (User_Finish_Time - LocalNow()) - TimerDelta;
    if (remaining <= EndTime) {
        if (session::ErrorPanelOwner* panel = session::Owners::error_panel.Get()) {
            panel->ShowError("Внимание.", "Ваше время вышло.");
        }
        remaining = {};
    }
    ShowClock(remaining);
}

void Game_Scene_Manager::Show_Marafon_Timer(const net::EventData& eventData) {
    // Set before the time is checked: even an event with a bad time proves that the server is
    // still talking, which is what the watchdog measures.
    LastServerTime = Now();
    // Here the event's own parameters are the time table, while the stats keys carry theirs nested
    // in a value.
    const auto server_time = TimeOfDayToday(eventData.Parameters, LocalNow());
    if (!server_time) {
        LogWarning("race clock event without a valid time of day, ignored");
        return;
    }
    auto remaining = User_Finish_Time - *server_time;
    if (remaining < std::chrono::system_clock::duration::zero()) remaining = {};
    ShowClock(remaining);
}

void Game_Scene_Manager::ButtonEndRaceClick() {
    // Disabled before the request goes out, so a second press does not ask to leave again.
    if (engine::Button* button = ButtonEndRace.Get()) button->interactable = false;
    session::Photon_Manager::REQLeaveRace();
    // With this false, UpdateMarafonTimer returns before it reads User_Finish_Time, which now
    // holds the minimum that DateTimeText prints as "min".
    TimerStarted = false;
    User_Finish_Time = WallTime::min();
}

void Game_Scene_Manager::Show_User_Points(const net::OperationResponse& operationResponse) {
    // The texts are filled before the window is activated, so it opens with this result and not
    // the previous one.
    if (FinalScoreUI* score = finalScoreUI.Get()) score->AssignScore(operationResponse.Parameters);
    if (WiFinalScore) WiFinalScore->SetActive(true);
    engine::AudioSource* fanfare = PlaySound(AudioNames::final_Score_2);
    if (VideoController* narrator = VideoController::Inst.Get()) narrator->Play(fanfare);
}

// [SECTION] final score window

std::string DistanceText(double metres) {
    char number[64];
    std::snprintf(number, sizeof number, "%.2f", metres / 1000.0);
    return std::string("пройдено ") + number + " км";
}

void FinalScoreUI::AssignScore(const ParamTable& ScoreData) {
    // Fills one text from one key. Only a std::int32_t is accepted, and format runs only when the
    // value exists; otherwise the text is emptied, so no number from an earlier result stays
    // behind.
    auto whole = [&ScoreData](Params key, engine::Ref<engine::Text>& text, auto format) {
        const auto value = ScoreData.Get<std::int32_t>(key);
        if (!value) LogWarning("result without " + std::string(ToString(key)));
        if (text) text->text = value ? format(*value) : std::string();
    };
    auto plain = [](std::int32_t v) { return std::to_string(v); };
    whole(Params::Result_Points, FinalScore, plain);
    if (const auto total = ScoreData.Get<std::int32_t>(Params::Result_Points)) LogDebug("FinalScore " + std::to_string(*total));
    {
        // Handled apart from the whole numbers because the distance may come as float or double;
        // an integer counts as missing.
        const Value* value = ScoreData.Find(Params::ResultDistance);
        std::optional<double> metres;
        if (value) {
            if (const auto* f = value->get_if<float>()) metres = *f;
            if (const auto* d = value->get_if<double>()) metres = *d;
        }
        if (!metres) LogWarning("result without ResultDistance");
        if (FinalDistance) FinalDistance->text = metres ? DistanceText(*metres) : std::string();
    }
    whole(Params::ResultTime, FinalTime, [](std::int32_t v) { return "за " + std::to_string(v) + " минут"; });
    whole(Params::Finish_Crystall_Points, CrystallPoint, plain);
    whole(Params::Total_Crystall_Points, TotalCrystallPoint, plain);
    whole(Params::Total_Animal_Points, AtackPoint, plain);
    whole(Params::Total_Distance_Points, DistancePoint, plain);
    whole(Params::Total_Time_Points, TimePoint, plain);
}

void FinalScoreUI::ButtonDyclarClick() {
    // The buttons swap at once, without waiting for the server's answer; hiding this one also
    // prevents a second finish request.
    if (ButtonDyclar) ButtonDyclar->SetActive(false);
    if (ButtonEndGame) ButtonEndGame->SetActive(true);
    if (CrystallAnimator) CrystallAnimator->SetTrigger("Swap");
    session::Photon_Manager::REQ_FinishRace();
}

void FinalScoreUI::ButtonEndGameClick() {
    // Set before the scene change is requested, so the flag is in place when Start_Scene loads.
    // Without Options the change still goes ahead.
    if (session::Options::Inst) session::Options::Inst->ReturnFromGame = true;
    session::LoadSceneThroughLoader("Start_Scene");
}

// [SECTION] narrator

void VideoController::Play(engine::AudioSource* New_Source) {
    // Replaces any source followed before, so the talking ends with the newest sound.
    Current_Audio = engine::Ref<engine::AudioSource>(New_Source);
    AudioStoped = false;
    if (NelvaAnimator) NelvaAnimator->SetTrigger("Talk");
}

void VideoController::Update() {
    // AudioStoped makes this fire once per Play: the first frame that finds the source silent
    // sends "Stop", and later frames are skipped until Play clears the flag.
    if (Current_Audio && !Current_Audio->IsPlaying() && !AudioStoped) {
        AudioStoped = true;
        if (NelvaAnimator) NelvaAnimator->SetTrigger("Stop");
    }
}

} // namespace orvel::race

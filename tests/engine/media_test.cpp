// [Engine][Media] audio on the game clock, particle effects, animators and materials.
#include "engine/animator.h"
#include "engine/audio.h"
#include "engine/engine.h"
#include "engine/material.h"
#include "engine/particle_effect.h"

#include <gtest/gtest.h>

namespace orvel::engine {
namespace {

TEST(MediaTest, ASilentSourcePlaysForTheClipsLengthOnTheGameClockScaledByPitch) {
    Engine engine;
    auto* source = engine.CreateObject("voice")->AddComponent<AudioSource>();
    EXPECT_FALSE(source->IsPlaying());
    // This call is not counted as a play: of the three Play calls in the test, PlayCount reports
    // two.
    source->Play();
    EXPECT_FALSE(source->IsPlaying()) << "no clip, nothing plays";
    source->clip = std::make_shared<AudioClip>(AudioClip{"narration", 1.0f});
    // At double pitch the 1.0 clip lasts 0.5 of game time. The first tick of 0.25 moves playback
    // to 0.5 and the second reaches the end.
    source->pitch = 2.0f;
    source->Play();
    engine.Tick(0.25f);
    EXPECT_TRUE(source->IsPlaying());
    EXPECT_NEAR(source->PlaybackTime(), 0.5f, 1e-5f);
    engine.Tick(0.25f);
    EXPECT_FALSE(source->IsPlaying());
    source->loop = true;
    source->Play();
    // The ticks add up to 2.5 of game time, or five passes through the clip at this pitch, so only
    // looping can keep it playing.
    for (int i = 0; i < 10; ++i) engine.Tick(0.25f);
    EXPECT_TRUE(source->IsPlaying());
    source->Stop();
    EXPECT_FALSE(source->IsPlaying());
    EXPECT_EQ(source->PlayCount(), 2);
}

TEST(MediaTest, EffectsAnimatorsAndMaterialsRecordWhatWasAskedOfThem) {
    Engine engine;
    SceneObject* boss = engine.CreateObject("boss");
    auto* effect = boss->AddComponent<ParticleEffect>();
    // 0.5 and 0.25 are exact in binary, so two ticks land right on the duration, and reaching it
    // must already stop the effect.
    effect->duration = 0.5f;
    effect->Play();
    engine.Tick(0.25f);
    EXPECT_TRUE(effect->IsPlaying());
    engine.Tick(0.25f);
    EXPECT_FALSE(effect->IsPlaying());
    EXPECT_EQ(effect->PlayCount(), 1);

    auto* animator = boss->AddComponent<Animator>();
    animator->SetTrigger("Idle");
    animator->SetTrigger("Stun");
    // Triggers pile up in call order; a later one does not replace an earlier one.
    EXPECT_EQ(animator->Triggers(), (std::vector<std::string>{"Idle", "Stun"}));
    EXPECT_EQ(animator->LastTrigger(), "Stun");

    Material electro("Electro_Shader", "Electro (Instance)");
    electro.SetFloat("_Cutoff", 1.0f);
    Material copy = electro;
    copy.SetFloat("_Cutoff", 0.5f);
    EXPECT_FLOAT_EQ(electro.GetFloat("_Cutoff"), 1.0f) << "a copy changes alone";
    EXPECT_FLOAT_EQ(copy.GetFloat("_Cutoff"), 0.5f);
    EXPECT_FALSE(copy.HasColor("_Color"));
}

} // namespace
} // namespace orvel::engine

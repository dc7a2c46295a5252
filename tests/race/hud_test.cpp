// [Race][HUD] scene start, the stats walked key by key with their displays and sounds, overlays,
// button states and the quality levels, on the real "Game" scene.
#include "race/race_fixture.h"
#include "engine/ui_rect.h"
#include "race/creatures.h"
#include "race/user_actions.h"

namespace orvel::test {
namespace {

using Names = std::vector<std::string>;

TEST_F(RaceTest, TheSceneAsksForStatsStartsTheRadioAndEveryNamedSoundHasARecording) {
    EXPECT_FALSE(Logged("radio: no station configured"));
    ASSERT_EQ(radio.played_urls().size(), 1u);
    EXPECT_EQ(radio.played_urls()[0], "http://127.0.0.1:8000/radio.mp3");
    const race::AudioManager* audio = race::AudioManager::Inst.Get();
    ASSERT_NE(audio, nullptr);
    // The table must hold one row per audio name, since other code indexes Sounds by the enum
    // value.
    ASSERT_EQ(audio->Sounds.size(), race::kAudioNameCount);
    for (const race::Sound& row : audio->Sounds) {
        // The minimum of 0.05 s catches a row whose clip exists but holds next to no sound.
        EXPECT_GT(row.Audio_Clip->length, 0.05f) << race::ToString(row.Audio_Name);
        EXPECT_TRUE(row.Audio_Source) << race::ToString(row.Audio_Name);
    }
    EXPECT_FALSE(Logged("no sound btn"));
}

TEST_F(RaceTest, TheStatsRequestGoesOutAtSceneStart) {
    session::LoadSceneThroughLoader("Game");
    // Loading through the loader takes several frames, so the test polls for the request and gives
    // up after 60. The count below then shows that it went out exactly once.
    for (int i = 0; i < 60 && peer->SentOf(Op(Request::Stats)).empty(); ++i) Frames(1);
    EXPECT_EQ(peer->SentOf(Op(Request::Stats)).size(), 1u);
    EXPECT_EQ(race::AudioManager::Inst.Get()->Sounds.size(), race::kAudioNameCount)
        << "the first manager survives the scene change and the second removes itself";
    EXPECT_EQ(engine.FindObjects("AudioManager").size(), 1u);
}

TEST_F(RaceTest, FirstStatsFillTheHudAndPlayTheGainSounds) {
    ParamTable stats;
    // The values cover the edges of the displays: 999.99 m is cut to 999 rather than rounded to
    // 1000, an upgrade cost of 0 reads as the maximum, and key 250 has no handler, so it is logged
    // while the other stats still apply.
    stats.Set(Params::Harvest_Progress, 3.0f)
        .Set(Params::HP, 80.0f)
        .Set(Params::Max_HP, 100.0f)
        .Set(Params::Crystalls, std::int32_t{25})
        .Set(Params::Max_Crystalls, std::int32_t{50})
        .Set(Params::Total_Distance, 999.99f)
        .Set(Params::Upgrade_Cost, std::int32_t{0})
        .Set(Params::X_Count, std::int32_t{0})
        .Set(Params::User_Action_Points, std::int32_t{340})
        .Set(std::uint8_t{250}, std::int32_t{1});
    Stats(stats);
    EXPECT_EQ(TextAt("TE_User_HP"), "[ 80 / 100 ]");
    EXPECT_FLOAT_EQ(manager->HP_Slider->FillAmount(), 0.8f);
    EXPECT_EQ(TextAt("TE_User_Cry"), "[ 25 / 50 ]");
    EXPECT_FLOAT_EQ(manager->Cry_Slider->FillAmount(), 0.5f);
    EXPECT_EQ(TextAt("TE_User_Points"), "340");
    EXPECT_EQ(world->distance_text, "999 m");
    EXPECT_EQ(manager->Get_Feed_Message(), "Maximum Cry");
    EXPECT_EQ(manager->X_Container->ChildCount(), 1u) << "X_Count 0 shows one icon";
    EXPECT_TRUE(Logged("default stats undefined"));
    // The sounds do not follow the order of the Set calls: HP is set before X_Count, yet x_collect
    // comes first. A change in the order in which the stats are walked breaks this check.
    EXPECT_EQ(NewSounds(), (Names{"x_collect", "points_plus", "hp_plus", "cristal_plus"}));
    // The limit marker sits at the HP fraction of the crystal bar (UI y grows downwards).
    const auto* bottom = manager->Cry_Corn_Bot->GetComponent<engine::UiRect>();
    const auto* marker = manager->Crystall_Limiter->GetComponent<engine::UiRect>();
    // HP is 80 of 100, so the marker sits 0.8 of Corn_Distance above the bottom corner, and moving
    // up means subtracting from y.
    EXPECT_NEAR(marker->anchored_position.y, bottom->anchored_position.y - 0.8f * manager->Corn_Distance, 1e-3f);
    // With a distance of 0 the marker check would pass for any HP, so the distance must be
    // positive.
    EXPECT_GT(manager->Corn_Distance, 0.0f);

    ParamTable later;
    later.Set(Params::Total_Distance, 1234.9f).Set(Params::Upgrade_Cost, std::int32_t{25}).Set(Params::X_Count, std::int32_t{2});
    Stats(later);
    EXPECT_EQ(world->distance_text, "1234 m");
    EXPECT_EQ(manager->Get_Feed_Message(), "Fedd Bird for 25 Cry");
    Frames(1);
    // X_Count 2 shows 2 + 1 = 3 icons. The earlier icon is replaced, not kept: adding three to it
    // would give 4.
    EXPECT_EQ(manager->X_Container->ChildCount(), 3u);
    Stats(ParamTable{}.Set(Params::HP, 80.0f));
    Frames(1);
    EXPECT_EQ(manager->X_Container->ChildCount(), 3u) << "a response without X_Count leaves the icons";
}

TEST_F(RaceTest, UnchangedOrFallingHpFlashesDamageAndZeroHpCallsForMartin) {
    Stats(ParamTable{}.Set(Params::HP, 50.0f).Set(Params::Max_HP, 100.0f));
    // Reading the list discards the sounds of the first response, so the next check sees only what
    // the second one plays.
    NewSounds();
    // HP is absent here and stays at 50. The check compares it with the previous value, finds no
    // gain and treats that as damage.
    Stats(ParamTable{}.Set(Params::Max_HP, 100.0f));
    EXPECT_EQ(NewSounds(), (Names{"defeat"})) << "only Max_HP still runs the HP checks";
    EXPECT_TRUE(manager->Damage_Effect->ActiveSelf());
    Seconds(0.3f);
    EXPECT_FALSE(manager->Damage_Effect->ActiveSelf()) << "the flash ends 0.25 s later";

    Stats(ParamTable{}.Set(Params::HP, 0.0f));
    EXPECT_EQ(NewSounds(), (Names{"defeat", "martin_02", "zero_enegry"}));
    // The enum value is the row index in Sounds, which gives access to the source that is playing.
    const race::Sound& zero = race::AudioManager::Inst->Sounds[static_cast<std::size_t>(race::AudioNames::zero_enegry)];
    EXPECT_TRUE(zero.Audio_Source->IsPlaying());
    // Going from 0 to 30 counts as a gain, so hp_plus plays and no damage sound does.
    Stats(ParamTable{}.Set(Params::HP, 30.0f));
    EXPECT_EQ(NewSounds(), (Names{"hp_plus"}));
    EXPECT_FALSE(zero.Audio_Source->IsPlaying()) << "HP above 0 stops zero_enegry";
}

TEST_F(RaceTest, StatsOfTheWrongTypeAreSkippedAndTheRestApplied) {
    ParamTable stats;
    // A string under HP, a valid crystal count and an oversized X_Count arrive together. HP keeps
    // its 0, the crystals become 7 and no icon is created, so one unusable value does not stop the
    // others.
    stats.Set(Params::HP, std::string("lots")).Set(Params::Crystalls, std::int32_t{7}).Set(Params::X_Count, std::int32_t{1000000});
    Stats(stats);
    EXPECT_EQ(manager->HP, 0.0f);
    EXPECT_EQ(manager->Crystalls, 7);
    EXPECT_EQ(manager->X_Container->ChildCount(), 0u) << "an absurd X count builds nothing";
}

TEST_F(RaceTest, ButtonStatesOverlaysAndQualityLevels) {
    manager->Enable_Atack_Button();
    EXPECT_EQ(manager->Atack_Button_Image->color, manager->Atack_Collor);
    EXPECT_TRUE(manager->Cross_Atack_Image->Enabled());
    // Disabling must undo both effects of enabling: the colour goes to Miss_Collor and the cross
    // is hidden.
    manager->Disable_Atack_Button();
    EXPECT_EQ(manager->Atack_Button_Image->color, manager->Miss_Collor);
    EXPECT_FALSE(manager->Cross_Atack_Image->Enabled());
    manager->Enable_ARCore_Button();
    EXPECT_EQ(manager->ARCore_Button_Image->color, manager->Active_Arcore);
    EXPECT_TRUE(manager->ARCore_Button_Glow->Enabled());
    manager->Disable_ARCore_Button();
    EXPECT_FALSE(manager->ARCore_Button_Glow->Enabled());

    // Entering a radiation zone: overlay, sound, shield button; leaving takes them away.
    Respond(Request::Enter_Radiation, 0);
    EXPECT_TRUE(Shown("Radiation_Effect"));
    EXPECT_TRUE(Shown("Button_Defence"));
    EXPECT_EQ(NewSounds(), (Names{"radiation"}));
    Respond(Request::Leave_Radiation, 0);
    EXPECT_FALSE(Shown("Radiation_Effect"));
    EXPECT_FALSE(Shown("Button_Defence"));

    manager->Set_Quality_Low();
    // The factors 0.5, 0.75 and 1.0 are exact in binary floating point, so comparing for equality
    // is sound.
    EXPECT_EQ(engine.Settings().resolution_scaling_fixed_dpi_factor, 0.5f);
    manager->Set_Quality_Mid();
    EXPECT_EQ(engine.Settings().resolution_scaling_fixed_dpi_factor, 0.75f);
    manager->Set_Quality_High();
    EXPECT_EQ(engine.Settings().resolution_scaling_fixed_dpi_factor, 1.0f);

    engine::SceneObject* environment = engine.CreateObject("Environment");
    // The manager reaches the environment through the world object, so the test plants one there.
    // Two switches must bring it back to active.
    world->environment = engine::Ref<engine::SceneObject>(environment);
    manager->Switch_Environment();
    EXPECT_FALSE(environment->ActiveSelf());
    manager->Switch_Environment();
    EXPECT_TRUE(environment->ActiveSelf());
}

TEST_F(RaceTest, TheVibrationTestRunsThePatternOnlyOnAPhoneWithAVibrator) {
    // Without a vibrator no call reaches the device, but the method still runs to its end and
    // logs. That is why the log count at the end is 2 although only the second run vibrates.
    manager->Test_Vibro();
    EXPECT_TRUE(vibrator.calls().empty());
    vibrator.SetHasVibrator(true);
    manager->Test_Vibro();
    ASSERT_EQ(vibrator.calls().size(), 4u);
    EXPECT_EQ(vibrator.calls()[1].milliseconds, 500);
    EXPECT_EQ(vibrator.calls()[2].pattern, (std::vector<std::int64_t>{0, 200, 2000}));
    EXPECT_EQ(vibrator.calls()[3].kind, VibrationCall::Kind::Cancel);
    EXPECT_EQ(LoggedCount("test vibro done"), 2);
}

} // namespace
} // namespace orvel::test

// [Race][Clock] the race clock against the server's time, the end-race button, the final score
// window and the finish, the connection watchdog and the radio.
#include "race/race_fixture.h"
#include "race/final_score_ui.h"
#include "race/race_clock.h"

namespace orvel::test {
namespace {

using namespace std::chrono_literals;

// ClockText counts hours into the minutes, so 2 h 5 min 7 s becomes 2 * 60 + 5 = 125 minutes and
// reads 125:07. Whole days drop out, which turns 24 h 1 min into 1:00, and a negative span reads
// 0:00. Seconds are padded to two digits, minutes are not.
TEST(RaceClockText, MinutesCountHoursAndSecondsArePadded) {
    const struct {
        std::chrono::system_clock::duration span;
        const char* text;
    } cases[] = {{90s, "1:30"}, {83min + 5s, "83:05"}, {2h + 5min + 7s, "125:07"}, {0s, "0:00"},
                 {-30s, "0:00"}, {24h + 1min, "1:00"}, {9s, "0:09"}};
    for (const auto& c : cases) EXPECT_EQ(race::ClockText(c.span), c.text);
}

TEST(RaceClockText, ATimeOfDayNeedsAllThreeFieldsInRange) {
    ParamTable ok;
    ok.Set(Params::Hours, std::int32_t{23}).Set(Params::Minutes, std::int32_t{59}).Set(Params::Seconds, std::int32_t{59});
    EXPECT_TRUE(race::TimeOfDayToday(ok, std::chrono::system_clock::now()));
    // The copy keeps the valid hours and seconds, so the refusal can come from the 60 minutes
    // alone.
    ParamTable bad = ok;
    bad.Set(Params::Minutes, std::int32_t{60});
    EXPECT_FALSE(race::TimeOfDayToday(bad, std::chrono::system_clock::now()));
    ParamTable missing;
    missing.Set(Params::Hours, std::int32_t{1});
    EXPECT_FALSE(race::TimeOfDayToday(missing, std::chrono::system_clock::now()));
    // Metres become kilometres with two decimals: 12345.6 m is 12.3456 km, shown as 12.35.
    EXPECT_EQ(race::DistanceText(12345.6), "пройдено 12.35 км");
}

TEST_F(RaceTest, TheClockStartsWithBothTimesAndCountsDownEachSecond) {
    Stats(ParamTable{}.Set(Params::ServerTime, TimeOfDay(12, 0, 0)));
    EXPECT_FALSE(manager->TimerStarted) << "ServerTime alone does not start the clock";
    ParamTable both;
    // 12:01:30 minus 12:00:00 is 90 s, hence 1:30 after the first frame. From there the clock runs
    // on with engine time, without another server message, and reads 1:29 a second later.
    both.Set(Params::ServerTime, TimeOfDay(12, 0, 0)).Set(Params::Finish_Time, TimeOfDay(12, 1, 30));
    Stats(both);
    EXPECT_TRUE(manager->TimerStarted);
    EXPECT_TRUE(Logged("TimerStarted True"));
    Frames(1);
    EXPECT_EQ(TextAt("TE_Marafon_Timer"), "1:30") << "counted against the server's clock, not the phone's 10:00";
    Seconds(1.0f);
    EXPECT_EQ(TextAt("TE_Marafon_Timer"), "1:29");

    // The server's own countdown: a time past the deadline shows 0:00 and counts as a heartbeat.
    engine.GetClock().SetTime(engine.GetClock().TimeAsDouble() + 3.0);
    // The engine clock has just jumped 3 s, so LastServerTime can lie within 0.05 s of Now only if
    // this event renews it.
    Event(EventCode::EV_Marafon_Timer, TimeOfDay(12, 2, 0));
    EXPECT_NEAR(manager->LastServerTime, engine.Now(), 0.05f);
}

TEST_F(RaceTest, AtTheDeadlineThePanelSaysTimeIsUpEverySecondUntilTheRaceIsEnded) {
    ParamTable both;
    // The deadline is 2 s after the server's time, so the 2.5 s run below ends past it.
    both.Set(Params::ServerTime, TimeOfDay(12, 0, 0)).Set(Params::Finish_Time, TimeOfDay(12, 0, 2));
    Stats(both);
    Seconds(2.5f);
    EXPECT_EQ(TextAt("TE_Marafon_Timer"), "0:00");
    EXPECT_EQ(ErrorShown(), "Внимание.\n\nВаше время вышло.");
    // Closing the message first means that finding it again proves a new showing, not a leftover.
    Press("Button_Close_Error");
    Seconds(1.1f);
    EXPECT_EQ(ErrorShown(), "Внимание.\n\nВаше время вышло.") << "shown again a second later";

    ASSERT_TRUE(Press("ButtonEndRace"));
    EXPECT_EQ(peer->SentOf(Op(Request::LeaveRace)).size(), 1u);
    EXPECT_FALSE(manager->TimerStarted);
    EXPECT_FALSE(Press("ButtonEndRace")) << "the button cannot be pressed again";
    // Two seconds with the message closed would cover at least one more repeat if the clock were
    // still running, so a hidden window shows that ending the race stopped the repeats too.
    Press("Button_Close_Error");
    Seconds(2.0f);
    EXPECT_EQ(ErrorShown(), "<hidden>");
}

TEST_F(RaceTest, AFinishTimeJustAfterMidnightLiesOnTheNextDay) {
    ParamTable both;
    // Taken on the same day, 00:04 would lie 23 h 55 min before 23:59 and the clock would read
    // 0:00. Moving the finish to the next day leaves 5 minutes.
    both.Set(Params::ServerTime, TimeOfDay(23, 59, 0)).Set(Params::Finish_Time, TimeOfDay(0, 4, 0));
    Stats(both);
    Frames(1);
    EXPECT_EQ(TextAt("TE_Marafon_Timer"), "5:00");
}

TEST_F(RaceTest, TheResultOpensTheScoreWindowAndTheFinishReturnsToTheFrontEnd) {
    ParamTable result;
    // The five part scores add up to the total: 30 + 120 + 900 + 370 + 100 = 1520. ResultTime is
    // shown as minutes without conversion.
    result.Set(Params::Result_Points, std::int32_t{1520})
        .Set(Params::ResultDistance, 12345.6f)
        .Set(Params::ResultTime, std::int32_t{47})
        .Set(Params::Finish_Crystall_Points, std::int32_t{30})
        .Set(Params::Total_Crystall_Points, std::int32_t{120})
        .Set(Params::Total_Animal_Points, std::int32_t{900})
        .Set(Params::Total_Distance_Points, std::int32_t{370})
        .Set(Params::Total_Time_Points, std::int32_t{100});
    Respond(Request::Result_Points, 0, result);
    ASSERT_TRUE(Shown("WiFinalScore"));
    EXPECT_EQ(TextAt("FinalScore"), "1520");
    EXPECT_EQ(TextAt("FinalDistance"), "пройдено 12.35 км");
    EXPECT_EQ(TextAt("FinalTime"), "за 47 минут");
    EXPECT_EQ(TextAt("AtackPoint"), "900");
    EXPECT_EQ(TextAt("TimePoint"), "100");
    EXPECT_EQ(NewSounds(), (std::vector<std::string>{"final_Score_2"}));
    race::VideoController* narrator = race::VideoController::Inst.Get();
    ASSERT_NE(narrator, nullptr);
    EXPECT_EQ(narrator->NelvaAnimator->LastTrigger(), "Talk");
    // The wait follows the recording's own length, so replacing the file does not break the test;
    // 0.2 s is the margin for the Stop trigger.
    Seconds(race::AudioManager::Inst->Sounds[40].Audio_Clip->length + 0.2f);
    EXPECT_EQ(narrator->NelvaAnimator->LastTrigger(), "Stop") << "the figure talks while the fanfare plays";

    ASSERT_TRUE(Press("ButtonDyclar"));
    EXPECT_EQ(peer->SentOf(Op(Request::FinishRace)).size(), 1u);
    EXPECT_FALSE(Shown("ButtonDyclar"));
    ASSERT_TRUE(Press("ButtonEndGame"));
    // The scene change takes a number of frames the test does not fix. The limit of 60 lets a
    // change that does not happen fail at the next check instead of looping forever.
    for (int i = 0; i < 60 && engine.Scenes().ActiveSceneName() != "Start_Scene"; ++i) Frames(1);
    EXPECT_EQ(engine.Scenes().ActiveSceneName(), "Start_Scene");
    EXPECT_TRUE(session::Options::Inst->ReturnFromGame);
    Frames(2);
    EXPECT_TRUE(Shown("WiRating")) << "back from the race the front end opens the rating";
    EXPECT_EQ(peer->SentOf(Op(Request::Rating)).size(), 1u);
}

TEST_F(RaceTest, AResultMissingKeysFillsWhatItHasAndSaysWhatIsMissing) {
    // Only one key is sent. The score must still appear, and each absent key checked below must be
    // named in the log.
    Respond(Request::Result_Points, 0, ParamTable{}.Set(Params::Result_Points, std::int32_t{5}));
    EXPECT_EQ(TextAt("FinalScore"), "5");
    EXPECT_TRUE(Logged("result without ResultDistance"));
    EXPECT_TRUE(Logged("result without Total_Time_Points"));
}

TEST_F(RaceTest, TheWatchdogGradesSilenceAtStrictThresholdsAndNeverStepsBack) {
    manager->LastServerTime = 100.0f;
    // Sets the engine clock to an absolute time and calls the check directly. Silence is that time
    // minus LastServerTime: with 100 as the base, 102.5 means 2.5 s and grades as Warning.
    auto at = [this](double t) {
        engine.GetClock().SetTime(t);
        manager->CheckServerConnection();
        return manager->connectionStatus;
    };
    using S = race::ConnectionStatus;
    EXPECT_EQ(at(102.0), S::Null) << "exactly 2 s is not above the warning threshold";
    EXPECT_EQ(at(102.5), S::Warning);
    EXPECT_EQ(at(105.0), S::Warning) << "exactly 5 s leaves the grade";
    EXPECT_EQ(at(105.5), S::Critical);
    EXPECT_EQ(at(110.0), S::Critical);
    EXPECT_EQ(at(110.5), S::Lost);
    // Silence at 111.0 is now 0.5 s, below the 2 s warning threshold, yet the grade must stay
    // Lost.
    manager->LastServerTime = 110.5f;
    EXPECT_EQ(at(111.0), S::Lost) << "a heartbeat does not lower the grade";
}

TEST_F(RaceTest, WithoutHeartbeatsTheGradeIsLostTenSecondsAfterTheSceneStarts) {
    Seconds(9.5f);
    EXPECT_EQ(manager->connectionStatus, race::ConnectionStatus::Critical);
    Seconds(1.0f);
    EXPECT_EQ(manager->connectionStatus, race::ConnectionStatus::Lost);
}

TEST_F(RaceTest, EachRadioErrorRestartsFiveSecondsLaterAndEachStartAddsAHandler) {
    radio.FailWith("connection refused");
    radio.Poll();
    EXPECT_TRUE(Logged("radio error connection refused"));
    Seconds(4.9f);
    EXPECT_EQ(radio.restart_count(), 0);
    Seconds(0.2f);
    EXPECT_EQ(radio.restart_count(), 1);

    // A second start registers a second error handler beside the first. The next failure therefore
    // schedules two restarts, which takes the count from 1 to 3.
    manager->Start_Audio_Stream();
    Frames(1);
    radio.FailWith("gone");
    radio.Poll();
    Seconds(5.1f);
    EXPECT_EQ(radio.restart_count(), 3) << "two handlers, two restarts";
    manager->Slider_Radio_Volume->SetValue(0.25f);
    EXPECT_FLOAT_EQ(radio.Volume(), 0.25f);
    engine.Quit();
    // At least one stop is required, not exactly one, because an earlier restart may have stopped
    // the radio as well.
    EXPECT_GE(radio.stop_count(), 1);
}

} // namespace
} // namespace orvel::test

// [Tools][LogConsole] the on-screen log console of the real loader scene.
#include "content/client_scenes.h"
#include "engine/ui_query.h"
#include "engine/ui_text.h"
#include "platform/input.h"
#include "session/client_fixture.h"
#include "tools/mini_chat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace orvel::test {
namespace {

using tools::Mini_Chat;

// Logs through the ordinary log functions and checks what the on-screen console lists, in which
// order and where its view stands. The fixture freezes the wall clock, scripts the keyboard and
// loads the loader scene, which brings the console with it. Most tests write lines, press buttons
// by object name and compare the listed texts with their time stamps cut off. The last test needs
// no scene: it compares the stamp formatter with a printf-built reference.
class LogConsoleTest : public ClientFixture {
protected:
    LogConsoleTest() {
        services.input = &input;
        content::RegisterClientScenes(engine);
        // A fixed clock makes the fraction of each stamp predictable: 123456 microseconds is
        // 1234560 units of 100 ns. Hours depend on the machine's time zone, so the scene tests do
        // not compare them.
        engine.GetClock().SetWallClock([] {
            return std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000) +
                                                         std::chrono::microseconds(123456));
        });
        engine.Scenes().LoadScene("Scene_Loader");
        Frames(2);
    }
    // EXPECT, because ASSERT cannot be used in a function that returns a value; a missing console
    // is at least reported before the dereference.
    Mini_Chat& Chat() {
        Mini_Chat* chat = Mini_Chat::Inst.Get();
        EXPECT_NE(chat, nullptr);
        return *chat;
    }
    // Texts of the listed lines, oldest first. Each must be at least as long as its stamp, since
    // substr throws when it starts past the end; a destroyed row shows up as "<gone>" instead of
    // crashing the test.
    std::vector<std::string> Lines() {
        std::vector<std::string> lines;
        for (const auto& line : Chat().LIST_Messages) {
            const engine::Text* text = line ? line->GetComponent<engine::Text>() : nullptr;
            // The time stamp is "[hh:mm:ss.fffffff] ": 19 characters.
            lines.push_back(text ? text->text.substr(19) : "<gone>");
        }
        return lines;
    }
    // False both when there is no such object and when the click is not taken, so callers assert
    // on it.
    bool Press(const std::string& name) {
        engine::SceneObject* object = engine::FindUiObject(engine, name);
        return object && engine::Click(*object);
    }

    ScriptedInput input;
};

TEST_F(LogConsoleTest, LinesCarryTheirKindAndTimeAndTheFiftyFirstRemovesTheFirst) {
    LogDebug("first");
    const std::string stamped = Chat().LIST_Messages.back()->GetComponent<engine::Text>()->text;
    // "[hh:mm:ss" fills positions 0 to 8, and the point, seven digits, bracket and space make the
    // other ten, which gives the 19 that Lines() cuts off.
    EXPECT_EQ(stamped.substr(9, 10), ".1234560] ");
    EXPECT_EQ(stamped.substr(19), "Log : first");
    EXPECT_EQ(stamped.front(), '[');
    for (int i = 2; i <= 50; ++i) LogDebug("line " + std::to_string(i));
    EXPECT_EQ(Lines().front(), "Log : first");
    LogDebug("line 51");
    Frames(1);
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 50u);
    EXPECT_EQ(lines.front(), "Log : line 2");
    EXPECT_EQ(lines.back(), "Log : line 51");
    // The list area stopped growing at the limit: 50 rows of the cell and spacing plus the margins.
    const auto* grid = Chat().TR_Message_Container.Get();
    const float height = grid->Object().GetComponent<engine::UiRect>()->size_delta.y;
    EXPECT_FLOAT_EQ(height, (grid->cell_size.y + grid->spacing.y) * 50 + grid->padding.top + grid->padding.bottom);
    EXPECT_EQ(grid->Object().ChildCount(), 50u);
}

TEST_F(LogConsoleTest, AtTheLimitLinesAreShownInTheOrderWrittenWithinAFrameAndAcrossFrames) {
    // A burst that overruns the limit by 70 within a single frame, so old rows have to go while no
    // frame has passed to clean up after them.
    for (int i = 1; i <= 120; ++i) LogDebug("line " + std::to_string(i));
    Frames(1);
    for (int i = 121; i <= 130; ++i) LogDebug("line " + std::to_string(i));
    Frames(1);
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 50u);
    // 130 lines written and 50 kept leaves 81 to 130.
    EXPECT_EQ(lines.front(), "Log : line 81");
    EXPECT_EQ(lines.back(), "Log : line 130");
    // The list area shows them in the same order: its children are the lines, oldest first.
    const auto& children = Chat().TR_Message_Container->Object().Children();
    ASSERT_EQ(children.size(), 50u);
    for (std::size_t i = 0; i < children.size(); ++i)
        EXPECT_EQ(children[i], Chat().LIST_Messages[i].Get()) << "row " << i;
}

TEST_F(LogConsoleTest, KindButtonsAffectLaterLinesOnlyAndOtherKindsNeverShow) {
    // Fills the list to its limit first, so the lines below are added while old ones are dropped.
    // That is why only the tail is compared.
    for (int i = 0; i < 50; ++i) LogDebug("filler");
    LogDebug("before");
    ASSERT_TRUE(Press("BU_Show_Logs"));
    ASSERT_TRUE(Press("Log_Button"));
    EXPECT_FALSE(Chat().Show_Log);
    EXPECT_EQ(Chat().Log_Button->color, Chat().Disable_Color);
    EXPECT_EQ(Chat().Warning_Button->color, Chat().Enable_Color);
    LogDebug("hidden");
    LogWarning("careful");
    LogError("broken");
    Log::Write(LogType::Exception, "thrown");
    Log::Write(LogType::Assert, "asserted");
    auto lines = Lines();
    // The tail shows three things at once: "before" stays although its kind was switched off
    // later, "hidden" is missing, and exceptions and asserts get no row.
    EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()),
              (std::vector<std::string>{"Log : before", "Warning : careful", "Error : broken"}));
    ASSERT_TRUE(Press("Log_Button"));
    EXPECT_EQ(Chat().Log_Button->color, Chat().Enable_Color);
    ASSERT_TRUE(Press("Error_Button"));
    LogError("not listed");
    LogDebug("listed again");
    lines = Lines();
    // Logs are on again and errors off. "hidden" has not come back, so a line written while its
    // kind is off is dropped, not kept for later.
    EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
              (std::vector<std::string>{"Error : broken", "Log : listed again"}));
}

TEST_F(LogConsoleTest, UnpinnedLinesLeaveTheViewAndPinningJumpsToTheNewest) {
    engine::ScrollView* scroll = Chat().Chat_Scroll.Get();
    ASSERT_NE(scroll, nullptr);
    LogDebug("pinned");
    // A vertical position of 0 is the newest end of the list. No frame runs after the write, so a
    // pinned view must follow immediately.
    EXPECT_EQ(scroll->NormalizedPosition(), glm::vec2(0.0f, 0.0f));
    ASSERT_TRUE(Press("BU_Show_Logs"));
    ASSERT_TRUE(Press("TOGGLE_Fix_Log"));
    EXPECT_FALSE(Chat().Fixed_Log);
    // A position away from both ends, so that any jump caused by the next line would show.
    scroll->SetNormalizedPosition({0.0f, 0.7f});
    LogDebug("unpinned");
    EXPECT_EQ(scroll->NormalizedPosition(), glm::vec2(0.0f, 0.7f));
    ASSERT_TRUE(Press("TOGGLE_Fix_Log"));
    EXPECT_TRUE(Chat().Fixed_Log);
    EXPECT_TRUE(Chat().TOGGLE_Fix_Log->IsOn());
    // Nothing was logged since the pin went back on: the toggle itself must scroll.
    EXPECT_EQ(scroll->NormalizedPosition(), glm::vec2(0.0f, 0.0f));
}

TEST_F(LogConsoleTest, TheConsoleSurvivesSceneChangesAndASecondCopyRemovesItself) {
    LogDebug("kept");
    Mini_Chat* first = &Chat();
    // The loader moves on by itself; the bound of 60 frames turns a stuck loader into a failed
    // assertion instead of an endless loop.
    for (int i = 0; i < 60 && engine.Scenes().ActiveSceneName() != "Start_Scene"; ++i) Frames(1);
    ASSERT_EQ(engine.Scenes().ActiveSceneName(), "Start_Scene");
    ASSERT_EQ(Mini_Chat::Inst.Get(), first);
    const auto lines = Lines();
    // A row destroyed with the old scene would read "<gone>", so this checks that the row objects
    // survive as well as the list.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Log : kept"), lines.end());

    engine::SceneObject* other = engine.CreateObject("Second_Chat");
    auto* second = other->AddComponent<Mini_Chat>();
    Frames(1);
    // The copy is still used after a frame has run, so it must not vanish before Initialize; its
    // object has to be gone one frame later.
    second->Initialize();
    Frames(1);
    EXPECT_EQ(Mini_Chat::Inst.Get(), first);
    EXPECT_EQ(engine.FindObject("Second_Chat"), nullptr);
    LogDebug("after the second");
    // The removed copy must not have taken the log away from the first console.
    EXPECT_EQ(Lines().back(), "Log : after the second");
}

TEST_F(LogConsoleTest, TheWindowKeyShowsAndHidesTheWindow) {
    engine::SceneObject* window = engine::FindUiObject(engine, "WI_Chat");
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(engine::IsShown(*window));
    // Queue the state, advance the input to make it current, then run a frame for the console to
    // read it; in another order the frame would see the earlier state.
    input.Queue(InputState{}.HoldKey(Key::F1, true));
    input.AdvanceFrame();
    Frames(1);
    EXPECT_TRUE(engine::IsShown(*window));
    input.Queue(InputState{}.HoldKey(Key::F1, false)); // held, not pressed again: no change
    input.AdvanceFrame();
    Frames(1);
    EXPECT_TRUE(engine::IsShown(*window));
    input.Queue(InputState{}.HoldKey(Key::F1, true));
    input.AdvanceFrame();
    Frames(1);
    EXPECT_FALSE(engine::IsShown(*window));
}

// The stamp written digit by digit reads as printf would write it, at the edges of its fields too.
TEST(ConsoleTimeStamp, ReadsAsItsPrintfFormAtEveryEdge) {
    using namespace std::chrono;
    using Ticks = duration<std::int64_t, std::ratio<1, 10'000'000>>;
    // Nanoseconds since 1970; -50 ns truncates to no ticks but floors to the second before.
    const std::int64_t cases[] = {0, 100, 999'999'900, 1'000'000'000, 1'700'000'000'123'456'700,
                                  1'700'000'000'999'999'999, -100, -50, -500'000'000, -1'000'000'000,
                                  86'399'999'999'999};
    for (const std::int64_t nanoseconds : cases) {
        const system_clock::time_point when(duration_cast<system_clock::duration>(std::chrono::nanoseconds(nanoseconds)));
        // duration_cast cuts towards zero while the floor below rounds down, and before 1970 the
        // two differ. For -100 ns the ticks are -1 and the second is -1, so the fraction is -1 +
        // 10'000'000 = 9999999 and not negative.
        const auto since = duration_cast<Ticks>(when.time_since_epoch());
        const std::time_t seconds = static_cast<std::time_t>(floor<std::chrono::seconds>(when).time_since_epoch().count());
        std::tm local{};
        localtime_r(&seconds, &local);
        char expected[64];
        // The width of 7 is a minimum. On a nanosecond clock -50 ns gives 0 ticks in second -1, a
        // fraction of 10000000, which prints eight digits; the formatter has to match that too.
        std::snprintf(expected, sizeof expected, "[%02d:%02d:%02d.%07lld] ", local.tm_hour, local.tm_min, local.tm_sec,
                      static_cast<long long>(since.count() - static_cast<std::int64_t>(seconds) * 10'000'000));
        EXPECT_EQ(tools::ConsoleTimeStamp(when), expected) << nanoseconds;
        std::string appended = "before ";
        tools::AppendConsoleTimeStamp(appended, when);
        // The appending form must keep what the string already holds.
        EXPECT_EQ(appended, std::string("before ") + expected) << nanoseconds;
    }
}

} // namespace
} // namespace orvel::test

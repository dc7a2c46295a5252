// [App][Script] the unattended driver: parsing, waiting, clicking, typing, expecting, log lines.
#include "app/script_driver.h"

#include "engine/engine.h"
#include "engine/ui_button.h"
#include "engine/ui_rect.h"
#include "engine/ui_text.h"
#include "engine/ui_text_field.h"
#include "platform/log.h"

#include <gtest/gtest.h>

namespace orvel {
namespace {

using engine::Engine;
using engine::SceneObject;

TEST(ScriptParse, ReadsEveryCommandAndItsArguments) {
    const ScriptParse p = ParseScript("# a comment\n\n"
                                      "wait 0.5\nframes 3\nclick Button_Enter\n"
                                      "type InputLoginAutorization  user@example.com \n"
                                      "expect ErrorText <b>Ошибка</b>\\n\\nНеверный\nexpect WiLogin shown\n"
                                      "log Connect to photon\nshot out.png\nsay Шаг 1: вход\nquit\n");
    ASSERT_EQ(p.error, "");
    ASSERT_EQ(p.commands.size(), 10u);
    EXPECT_EQ(p.commands[0].seconds, 0.5);
    EXPECT_EQ(p.commands[1].frames, 3);
    EXPECT_EQ(p.commands[2].object, "Button_Enter");
    // The extra spaces around the typed text are dropped.
    EXPECT_EQ(p.commands[3].text, "user@example.com");
    // The script holds a backslash and an n, which the parser turns into a real line break; the
    // tags stay in the parsed text.
    EXPECT_EQ(p.commands[4].text, "<b>Ошибка</b>\n\nНеверный");
    EXPECT_EQ(p.commands[4].line, 7);
    EXPECT_EQ(p.commands[6].text, "Connect to photon");
    EXPECT_EQ(p.commands[8].kind, ScriptCommand::Kind::Say);
    EXPECT_EQ(p.commands[8].text, "Шаг 1: вход");
    EXPECT_EQ(p.commands[9].kind, ScriptCommand::Kind::Quit);
}

// One bad line refuses the whole script: the error names the line and no commands are returned. A
// negative wait is refused like a word, and a fractional frame count is refused rather than
// rounded. Line numbers start at 1 and include blank lines, as the second click case shows.
TEST(ScriptParse, BadLinesAreRefusedWithTheirNumber) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"wait soon", "line 1: wait needs a number of seconds, got \"soon\""},
        {"wait -1", "line 1: wait needs a number of seconds, got \"-1\""},
        {"frames 2.5", "line 1: frames needs a whole number, got \"2.5\""},
        {"\nclick", "line 2: click needs an object name"},
        {"click A extra", "line 1: click takes only an object name"},
        {"expect A", "line 1: expect needs a text, `shown` or `hidden`"},
        {"log", "line 1: log needs a text"},
        {"say", "line 1: say needs a text"},
        {"jump A", "line 1: unknown command \"jump\""},
        {"press Z 1", "line 1: press needs a key name (W, A, S, D, Up, Shift, Escape, ...), got \"Z\""},
        {"press W", "line 1: press needs a number of seconds, got \"\""},
        {"aim 10", "line 1: aim needs two pixel numbers X Y, got \"10 \""},
        {"expect-scene", "line 1: expect-scene needs a scene name"},
        {"expect-log-count sent", "line 1: expect-log-count needs a text and a count, got \"sent\""},
    };
    for (const auto& [script, error] : cases) {
        const ScriptParse p = ParseScript(script);
        EXPECT_EQ(p.error, error) << script;
        EXPECT_TRUE(p.commands.empty());
    }
}

// A button that, when clicked, shows a panel whose label carries what was typed.
class DriverTest : public ::testing::Test {
protected:
    // Builds the scene the driver tests act on. The panel starts hidden, so a script can see it
    // shown only after something activates it, normally a click on Send. Log output to stderr is
    // off for the length of a test, and the destructor turns it back on.
    DriverTest() {
        Log::SetStderr(false);
        SceneObject* root = engine.CreateObject("Root");
        SceneObject* field_object = engine.CreateObject("Field", root);
        field_object->AddComponent<engine::UiRect>(glm::vec2{100, 20});
        field = field_object->AddComponent<engine::TextField>();
        SceneObject* button_object = engine.CreateObject("Send", root);
        button_object->AddComponent<engine::UiRect>(glm::vec2{100, 20});
        button = button_object->AddComponent<engine::Button>();
        panel = engine.CreateObject("Panel", root);
        SceneObject* label_object = engine.CreateObject("Label", panel);
        label = label_object->AddComponent<engine::Text>();
        panel->SetActive(false);
        button->on_click.AddListener([this] {
            panel->SetActive(true);
            // The bold tags are deliberate test input: scripts expect the bare typed text, so a
            // match shows that the driver compares without markup.
            label->text = "<b>" + field->GetText() + "</b>";
            // This is the line that the log and expect-log-count commands look for.
            LogDebug("sent " + field->GetText());
        });
    }
    ~DriverTest() override { Log::SetStderr(true); }

    // Runs frames of 0.1 s until the script ends; returns the end state.
    ScriptDriver::State Run(const std::string& script, int max_frames = 400) {
        // A parse error is recorded as a test failure but does not stop the run. The driver is new
        // for each call, while the engine and its objects keep their state between calls in one
        // test.
        ScriptParse p = ParseScript(script);
        EXPECT_EQ(p.error, "");
        driver = std::make_unique<ScriptDriver>(std::move(p.commands));
        // The driver steps before the engine ticks, so a command acts ahead of its frame. The
        // default 400 frames make 40 s of game time; a script still unfinished by then comes back
        // as Running instead of hanging the test.
        for (int i = 0; i < max_frames && driver->Step(engine) == ScriptDriver::State::Running; ++i) engine.Tick(0.1f);
        return driver->state();
    }

    // The raw pointers below refer to objects and components created through this engine and are
    // valid only while those exist.
    Engine engine;
    engine::TextField* field;
    engine::Button* button;
    SceneObject* panel;
    engine::Text* label;
    std::unique_ptr<ScriptDriver> driver;
};

// Covers a bare name, a full path and the ~ prefix, which matches part of a text. The click on a
// missing object after quit would fail if it ran, so passing proves that quit ends the script.
TEST_F(DriverTest, ClicksTypesAndExpectsByNameAndPath) {
    EXPECT_EQ(Run("expect Panel hidden\ntype Field Привет\nclick Send\nexpect Panel shown\n"
                  "expect Root/Panel/Label Привет\nexpect Label ~ив\nlog sent Привет\nquit\nclick Missing\n"),
              ScriptDriver::State::Passed)
        << driver->failure();
}

// A wrong text is not refused at once: the driver keeps looking until its patience runs out,
// measured on the engine's clock. The message then gives both the visibility and the text it
// found.
TEST_F(DriverTest, AFailedExpectSaysWhatWasThereAfterWaiting) {
    const double start = engine.GetClock().TimeAsDouble();
    EXPECT_EQ(Run("type Field abc\nclick Send\nexpect Label abd"), ScriptDriver::State::Failed);
    EXPECT_EQ(driver->failure(), "line 3: expected Label \"abd\", found shown, text \"abc\"");
    EXPECT_GE(engine.GetClock().TimeAsDouble() - start, kScriptPatienceSeconds);
}

TEST_F(DriverTest, ObjectsThatAppearLaterAreWaitedFor) {
    // The panel shows up after 2 s of game time, well inside the driver's patience.
    struct Later : engine::Component {
        SceneObject* target = nullptr;
        void Update() override {
            // Counts game time, so the delay is 20 ticks of 0.1 s rather than two real seconds.
            if (Now() >= 2.0f) target->SetActive(true);
        }
    };
    engine.CreateObject("Timer")->AddComponent<Later>()->target = panel;
    EXPECT_EQ(Run("expect Panel shown\nwait 0.5\nframes 2"), ScriptDriver::State::Passed) << driver->failure();
    // The panel appears at 2 s at the earliest and the wait adds 0.5 s, so finishing sooner would
    // mean a command was skipped.
    EXPECT_GE(engine.Now(), 2.5f);
}

// The cases share one engine and run in order. None of them clicks Send, which keeps the panel
// hidden for the second case and the log empty for the third.
TEST_F(DriverTest, FailuresNameTheMissingThing) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"click Nothing", "line 1: cannot click Nothing: no such object"},
        {"type Panel x", "line 1: cannot type into Panel: hidden"},
        {"log never said", "line 1: no log line contains \"never said\" (the log is empty)"},
    };
    for (const auto& [script, failure] : cases) {
        EXPECT_EQ(Run(script), ScriptDriver::State::Failed) << script;
        // Finding the text at position 0 makes this a prefix check, leaving the rest of the
        // message free to change.
        EXPECT_EQ(driver->failure().rfind(failure, 0), 0u) << driver->failure();
    }
}

// A matched line is used up, so two log commands need two lines. The second run sends once and
// fails on its second log command, which also shows that lines from the first run do not count.
TEST_F(DriverTest, EachLogCommandWaitsForALaterLine) {
    EXPECT_EQ(Run("click Send\nclick Send\nlog sent\nlog sent"), ScriptDriver::State::Passed) << driver->failure();
    EXPECT_EQ(Run("click Send\nlog sent\nlog sent"), ScriptDriver::State::Failed);
}

// Key names are read without regard to case. In expect-log-count the last word is the count, kept
// in the frames field, and the words before it form the text.
TEST(ScriptParse, ReadsTheRaceCommands) {
    const ScriptParse p = ParseScript("press shift 1.5\naim 540 900\nexpect-scene Game\nexpect-log-count user leave zone 2\n");
    ASSERT_EQ(p.error, "");
    ASSERT_EQ(p.commands.size(), 4u);
    EXPECT_EQ(p.commands[0].key, static_cast<int>(Key::Shift));
    EXPECT_EQ(p.commands[0].seconds, 1.5);
    EXPECT_EQ(p.commands[1].x, 540.0f);
    EXPECT_EQ(p.commands[1].y, 900.0f);
    EXPECT_EQ(p.commands[2].object, "Game");
    EXPECT_EQ(p.commands[3].text, "user leave zone");
    EXPECT_EQ(p.commands[3].frames, 2);
}

// Steps the driver by hand because Run never calls ApplyInput. Input is taken between the step and
// the tick, so each pass sees the state of exactly one frame.
TEST_F(DriverTest, APressedKeyIsHeldForItsTimeAndTheAimStays) {
    auto p = ParseScript("press D 0.5\naim 100 200\nframes 3");
    driver = std::make_unique<ScriptDriver>(std::move(p.commands));
    int held_frames = 0, pressed_frames = 0;
    InputState last;
    for (int i = 0; i < 40 && driver->Step(engine) == ScriptDriver::State::Running; ++i) {
        InputState frame;
        driver->ApplyInput(frame);
        held_frames += frame.keys_held[static_cast<std::size_t>(Key::D)];
        pressed_frames += frame.keys_pressed[static_cast<std::size_t>(Key::D)];
        if (frame.keys_held[static_cast<std::size_t>(Key::D)]) {
            EXPECT_EQ(frame.Axis(InputAxis::Horizontal), 1.0f);
        }
        last = frame;
        engine.Tick(0.1f);
    }
    EXPECT_EQ(driver->state(), ScriptDriver::State::Passed) << driver->failure();
    // 0.5 s at 0.1 s a frame is five held frames, while the pressed flag is set in just one of
    // them.
    EXPECT_EQ(held_frames, 5);
    EXPECT_EQ(pressed_frames, 1);
    // The last running frame falls in the wait after aim, so the pointer must still be there and
    // the key released.
    EXPECT_TRUE(last.has_pointer);
    EXPECT_EQ(last.pointer_position, glm::vec2(100.0f, 200.0f));
    EXPECT_FALSE(last.keys_held[static_cast<std::size_t>(Key::D)]);
}

// A count that is too low is waited on, since more lines may come; one already past the target
// fails. The later runs report 2 and 0, not totals across runs, so counting starts afresh with
// each driver.
TEST_F(DriverTest, LogCountsWaitForTheirCountAndFailPastIt) {
    EXPECT_EQ(Run("click Send\nclick Send\nexpect-log-count sent 2"), ScriptDriver::State::Passed) << driver->failure();
    EXPECT_EQ(Run("click Send\nclick Send\nexpect-log-count sent 1"), ScriptDriver::State::Failed);
    EXPECT_EQ(driver->failure(), "line 3: 2 log lines contain \"sent\", expected 1");
    EXPECT_EQ(Run("expect-log-count sent 1"), ScriptDriver::State::Failed);
    EXPECT_EQ(driver->failure(), "line 1: 0 log lines contain \"sent\", expected 1");
}

TEST_F(DriverTest, ExpectSceneWaitsForTheScene) {
    engine.Scenes().Register("Later", [](Engine& e) { e.CreateObject("Later_Root"); });
    // Registering a scene does not make it active, so this run has to fail; only the LoadScene
    // call below lets the same script pass.
    EXPECT_EQ(Run("expect-scene Later"), ScriptDriver::State::Failed);
    EXPECT_EQ(driver->failure().rfind("line 1: expected scene \"Later\", the active scene is", 0), 0u) << driver->failure();
    engine.Scenes().LoadScene("Later");
    EXPECT_EQ(Run("expect-scene Later"), ScriptDriver::State::Passed) << driver->failure();
}

TEST_F(DriverTest, AHiddenButtonIsNotClicked) {
    button->Object().SetActive(false);
    EXPECT_EQ(Run("click Send"), ScriptDriver::State::Failed);
    // The panel staying hidden proves that the click listener never ran, beyond the script merely
    // reporting a failure.
    EXPECT_FALSE(panel->ActiveSelf());
}

} // namespace
} // namespace orvel

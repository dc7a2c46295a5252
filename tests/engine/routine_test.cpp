// [Engine][Routines] waits, resumption frames, and ending with the owner.
#include "engine/engine.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvel::engine {
namespace {

// Runs coroutine routines frame by frame through Engine::Tick and checks on which frame each wait
// resumes and when a routine goes away. The routines report through pointers to the test's own
// locals, so those must stay alive for as long as a routine can resume. StartRoutine ties a
// routine to an object, and destroying that object ends it.
Routine WaitThenMark(float seconds, std::vector<float>* marks, const Clock* clock) {
    marks->push_back(-1.0f); // runs to the first co_await at once
    co_await WaitSeconds{seconds};
    marks->push_back(clock->Time());
}

TEST(RoutineTest, AWaitOfAQuarterSecondResumesOnTheFirstFrameAtOrPastIt) {
    struct Case {
        float dt;
        float expected;
    };
    // With steps of 0.1 the second frame is at 0.2, too early, so the wait ends at 0.3. A step of
    // 0.3 passes the target on the first frame.
    const Case cases[] = {{0.05f, 0.25f}, {0.1f, 0.3f}, {0.125f, 0.25f}, {0.3f, 0.3f}};
    for (const Case& c : cases) {
        Engine engine;
        std::vector<float> marks;
        SceneObject* owner = engine.CreateObject("owner");
        engine.StartRoutine(*owner, WaitThenMark(0.25f, &marks, &engine.GetClock()));
        ASSERT_EQ(marks.size(), 1u);
        // The cap of 20 frames turns a wait that never ends into a failed assertion instead of a
        // hang.
        for (int i = 0; i < 20 && marks.size() < 2; ++i) engine.Tick(c.dt);
        ASSERT_EQ(marks.size(), 2u);
        EXPECT_NEAR(marks[1], c.expected, 1e-4f) << "dt " << c.dt;
    }
}

Routine Steps(std::vector<std::uint64_t>* frames, const Clock* clock, const bool* flag) {
    co_await NextFrame{};
    frames->push_back(clock->FrameCount());
    // A wait of zero seconds still gives up the current frame, so this records 2 after the 1
    // above.
    co_await WaitSeconds{0.0f};
    frames->push_back(clock->FrameCount());
    co_await WaitUntil{[flag] { return *flag; }};
    frames->push_back(clock->FrameCount());
}

TEST(RoutineTest, NextFrameAndAZeroWaitResumeOnTheNextFrameAndWaitUntilOnceTrue) {
    Engine engine;
    std::vector<std::uint64_t> frames;
    bool flag = false;
    engine.StartRoutine(*engine.CreateObject("o"), Steps(&frames, &engine.GetClock(), &flag));
    engine.Tick(0.016f);
    // Two of the four frames serve the first two waits. The other two pass with the flag still
    // false, so the condition is seen to hold the routine back until frame 5.
    engine.Tick(0.016f);
    engine.Tick(0.016f);
    engine.Tick(0.016f);
    EXPECT_EQ(frames, (std::vector<std::uint64_t>{1, 2}));
    flag = true;
    engine.Tick(0.016f);
    EXPECT_EQ(frames, (std::vector<std::uint64_t>{1, 2, 5}));
    EXPECT_EQ(engine.RoutineCount(), 0u);
}

// Reports when the coroutine's locals are destroyed. Forever has no exit from its loop, so freed
// can only become true when the suspended routine itself is destroyed.
struct Guard {
    bool* freed;
    ~Guard() { *freed = true; }
};

Routine Forever(bool* freed, int* resumes) {
    Guard guard{freed};
    for (;;) {
        co_await NextFrame{};
        ++*resumes;
    }
}

TEST(RoutineTest, ARoutineEndsWithItsObjectAndItsLocalsAreFreed) {
    Engine engine;
    bool freed = false;
    int resumes = 0;
    SceneObject* owner = engine.CreateObject("o");
    engine.StartRoutine(*owner, Forever(&freed, &resumes));
    engine.Tick(0.016f);
    EXPECT_EQ(resumes, 1);
    engine.Destroy(owner);
    engine.Tick(0.016f);
    // Still 1: the routine is not resumed again in the frame after its owner was destroyed.
    EXPECT_EQ(resumes, 1);
    EXPECT_TRUE(freed);
    EXPECT_EQ(engine.RoutineCount(), 0u);
}

} // namespace
} // namespace orvel::engine

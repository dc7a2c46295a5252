// [Race][Jerboa] idle draws and the teleport of the jerboa; the AR-switch noise overlay; the plain
// attack control; the sound recordings' reader.
#include "race/race_fixture.h"
#include "engine/camera.h"
#include "race/boss_controller.h"
#include "race/noise_overlay.h"
#include "race/sound_files.h"
#include "race/tushkan.h"
#include "race/user_actions.h"

#include <deque>

namespace orvel::test {
namespace {

// Draws that return queued values (the low end when the queue is empty).
race::Random_Draws Scripted(std::shared_ptr<std::deque<float>> values) {
    // Both draw functions share one queue, so float and integer draws consume a single sequence in
    // call order. The shared pointer lets a test refill the queue after handing the draws over.
    // The upper bound is ignored, so a queued value is returned even if it lies outside the
    // requested range.
    return {[values](float low, float) {
                if (values->empty()) return low;
                const float v = values->front();
                values->pop_front();
                return v;
            },
            [values](int low, int) {
                if (values->empty()) return low;
                const int v = static_cast<int>(values->front());
                values->pop_front();
                return v;
            }};
}

TEST(RaceJerboa, AnIdleDrawAtTheFirstChanceSetsBothTriggers) {
    const struct {
        int r;
        std::vector<std::string> triggers;
    } cases[] = {{1, {"Idle_1"}}, {30, {"Idle_1", "Idle_2"}}, {31, {"Idle_2"}}, {70, {"Idle_2"}}, {71, {}}};
    // Both ranges include their ends: Idle_1 fires for r up to 30 and Idle_2 for r from 30 to 70.
    // A draw of 30 meets both conditions, 31 just the second, and 71 neither.
    for (const auto& c : cases) {
        engine::Engine engine;
        auto* animator = engine.CreateObject("Jerboa")->AddComponent<engine::Animator>();
        // The first value, 7, is the delay to the next draw and the second is r. Called at time 1,
        // the function sets next to 1 + 7 = 8, so the call at 7.9 must do nothing.
        auto values = std::make_shared<std::deque<float>>(std::deque<float>{7.0f, static_cast<float>(c.r)});
        float next = 0.0f;
        race::Draw_Idle(1.0f, next, 5.0f, 10.0f, 30, 70, animator, Scripted(values));
        EXPECT_EQ(animator->Triggers(), c.triggers) << c.r;
        EXPECT_EQ(next, 8.0f);
        race::Draw_Idle(7.9f, next, 5.0f, 10.0f, 30, 70, animator, Scripted(values));
        EXPECT_EQ(animator->Triggers(), c.triggers) << "nothing before the next time";
    }
}

TEST_F(RaceTest, TheJerboaTeleportsOnceAtATimeOntoItsGroundOrToTheOrigin) {
    engine::SceneObject* runner_object = engine.CreateObject("Tushkan_Animation");
    auto* runner = runner_object->AddComponent<race::Tushkan_Animation>();
    auto values = std::make_shared<std::deque<float>>();
    runner->random = Scripted(values);
    // The effect template builds an empty object, which is enough to count the effects by name.
    runner->Teleport_Effect = engine::Template("Teleport_Effect", [](engine::SceneObject&, const engine::Template&) {});
    engine::SceneObject* ground = engine.CreateObject("Tushkan_Ground");
    ground->SetPosition({0.0f, 1.0f, 0.0f});
    ground->SetLayer(8);
    // This box gives the area from which the landing point is drawn. It is centred at height 1 and
    // is 2 high, so it spans 0 to 2 and encloses the floor.
    runner->Tushkan_Collider = engine::Ref<engine::BoxCollider>(ground->AddComponent<engine::BoxCollider>(glm::vec3(10.0f, 2.0f, 10.0f), true));
    engine::SceneObject* floor = engine.CreateObject("Floor");
    floor->SetPosition({0.0f, 0.5f, 0.0f});
    floor->SetLayer(9);
    // The landing search looks at layer 9, where the floor is, and not at layer 8 of the
    // surrounding box. The floor is centred at 0.5 and 0.2 thick, so its top lies at 0.5 + 0.1 =
    // 0.6, the height expected after the teleport.
    runner->New_Layer = engine::LayerBit(9);
    floor->AddComponent<engine::BoxCollider>(glm::vec3(10.0f, 0.2f, 10.0f));

    engine::SceneObject* jerboa = engine.CreateObject("Jerboa");
    auto* animator = jerboa->AddComponent<engine::Animator>();
    auto* hooks = jerboa->AddComponent<race::Tushkan_Teleport>();
    engine::SceneObject* root = engine.CreateObject("Root_007", jerboa);
    hooks->Root_007 = engine::Ref<engine::SceneObject>(root);
    Frames(1);
    runner->Add_Tushkan(jerboa);
    EXPECT_EQ(runner->Effect_Position.Get(), root);

    // Taking off clears Can_Teleport and sets the animation trigger. The jerboa is not hidden or
    // moved until Teleport_Start, which the test calls itself.
    hooks->Force_Teleport_Start();
    EXPECT_FALSE(runner->Can_Teleport);
    EXPECT_EQ(animator->LastTrigger(), "Teleport_Start");
    hooks->Force_Teleport_Start();
    EXPECT_EQ(animator->Triggers().size(), 1u) << "a second take-off while one is under way does nothing";

    values->assign({2.0f, 3.0f, 90.0f}); // x, z, yaw
    hooks->Teleport_Start();
    EXPECT_FALSE(jerboa->ActiveSelf());
    EXPECT_EQ(engine.FindObjects("Teleport_Effect").size(), 1u);
    // The move happens while the jerboa is still hidden. After a further 0.6 s it reappears at the
    // new place with a second effect, and Can_Teleport is set again for the next take-off.
    Seconds(0.6f);
    EXPECT_NEAR(glm::distance(jerboa->Position(), glm::vec3(2.0f, 0.6f, 3.0f)), 0.0f, 1e-3f) << "on the floor's top";
    EXPECT_TRUE(Logged("hit tushkan ground"));
    Seconds(0.6f);
    EXPECT_TRUE(jerboa->ActiveSelf());
    EXPECT_EQ(animator->LastTrigger(), "Teleport_Stop");
    EXPECT_TRUE(runner->Can_Teleport);
    EXPECT_EQ(engine.FindObjects("Teleport_Effect").size(), 2u);
    // Both effects remove themselves, so 2.1 s after the second one was seen none may remain.
    Seconds(2.1f);
    EXPECT_TRUE(engine.FindObjects("Teleport_Effect").empty());

    // With the floor gone the search finds nothing on layer 9. The queue is empty by now, so the
    // draws return their low ends.
    engine.Destroy(floor);
    Frames(1);
    EXPECT_EQ(runner->Find_Teleport_Point(), glm::vec3(0.0f)) << "no ground: the world origin";
}

TEST_F(RaceTest, TheNoiseOverlayCyclesItsSpritesForTwoSeconds) {
    engine::SceneObject* noise = engine.CreateObject("Image_WhitE_Noise");
    auto* fade = noise->AddComponent<race::Fade_In_Out>();
    fade->Image_WhitE_Noise = engine::Ref<engine::Image>(noise->AddComponent<engine::Image>());
    fade->Vizor_Info = engine::Ref<engine::Image>(engine.CreateObject("Vizor_Info", noise)->AddComponent<engine::Image>());
    // The pictures are empty but separate objects, so the set below can tell them apart by
    // address.
    for (int i = 0; i < 3; ++i) fade->White_Noise_Sprite_List.push_back(std::make_shared<engine::Picture>());
    Frames(1);
    ASSERT_EQ(race::Fade_In_Out::Inst.Get(), fade);
    EXPECT_FALSE(fade->Image_WhitE_Noise->Enabled());
    fade->Show_Noise();
    EXPECT_TRUE(fade->Image_WhitE_Noise->Enabled());
    EXPECT_TRUE(fade->Vizor_Info->Enabled());
    std::set<const engine::Picture*> seen;
    // Ten samples, two frames apart, leave room for the three sprites to come round. The 1.5 s
    // that follow, added to these 20 frames, take the overlay past its two seconds.
    for (int i = 0; i < 10; ++i) {
        seen.insert(fade->Image_WhitE_Noise->sprite.get());
        Frames(2);
    }
    EXPECT_EQ(seen.size(), fade->White_Noise_Sprite_List.size()) << "every sprite in turn";
    Seconds(1.5f);
    EXPECT_FALSE(fade->Image_WhitE_Noise->Enabled());
    EXPECT_FALSE(fade->Vizor_Info->Enabled());
}

TEST_F(RaceTest, ThePlainAttackControlSendsFreeShotsAndItsDemoStunsASpider) {
    engine::SceneObject* camera = world->body.Get();
    camera->AddComponent<engine::Camera>();
    auto* control = engine.CreateObject("Action_Controller")->AddComponent<race::Action_Controller>();
    control->User_Camera = engine::Ref<engine::SceneObject>(camera);
    engine::SceneObject* spider = world->AddItem(5, Item_Type::Spider, "Spider");
    spider->SetTag("Spider");
    // The spider stands 6 units along z with a collider of radius 1, as the target for the shot.
    // The item number 5 given above must come back as Item_ID in the request.
    spider->SetPosition({0.0f, 0.0f, 6.0f});
    spider->AddComponent<engine::SphereCollider>(1.0f);
    auto* local = spider->AddComponent<race::Spider_Controller>();
    local->Local_Version = true;
    Frames(1);
    control->Atack();
    // The second attack follows with no frame in between, so a cooldown of any length would
    // swallow it.
    control->Atack();
    const auto shots = peer->SentOf(Op(Request::Crutch_Atack));
    ASSERT_EQ(shots.size(), 2u) << "no cost and no cooldown";
    EXPECT_EQ(shots[0].parameters.Get<std::int32_t>(Params::Item_ID), 5);

    // In this mode the stun is applied to the local spider directly and no request goes out, so
    // the count of sent shots stays at 2.
    control->Fake = true;
    control->Atack();
    EXPECT_EQ(peer->SentOf(Op(Request::Crutch_Atack)).size(), 2u) << "the demonstration sends nothing";
    EXPECT_TRUE(local->Is_Stunned_Now());
    Seconds(5.1f);
    EXPECT_FALSE(local->Is_Stunned_Now()) << "the local spider recovers by itself";
}

// Builds a minimal WAV file: a 12-byte RIFF header, a 24-byte fmt chunk, then the data chunk. The
// sizes are computed from the arguments, so a file is consistent unless a test cuts it afterwards.
std::string Wav(std::uint16_t format, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits, std::string data) {
    // Numbers are written low byte first, as RIFF requires; 8000 is 0x1F40 and becomes 40 1F 00
    // 00.
    auto u32 = [](std::uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    auto u16 = [](std::uint16_t v) { return std::string{char(v), char(v >> 8)}; };
    std::string fmt = u16(format) + u16(channels) + u32(rate) + u32(rate * channels * bits / 8) +
                      u16(static_cast<std::uint16_t>(channels * bits / 8)) + u16(bits);
    std::string body = "WAVE" + std::string("fmt ") + u32(16) + fmt + "data" + u32(static_cast<std::uint32_t>(data.size())) + data;
    return "RIFF" + u32(static_cast<std::uint32_t>(body.size())) + body;
}

TEST(RaceSoundFiles, RecordingsAreReadAsMonoAndBadFilesAreRefused) {
    std::string error;
    // The explicit length 8 is needed because the literal begins with a zero byte, which would
    // otherwise end the string. Eight bytes are two stereo frames: 16384 and -16384 average to 0,
    // and 32767 twice gives nearly 1.
    const auto stereo = race::ParseWav(Wav(1, 2, 8000, 16, std::string("\x00\x40\x00\xC0\xFF\x7F\xFF\x7F", 8)), error);
    ASSERT_TRUE(stereo) << error;
    EXPECT_EQ(stereo->samples.size(), 2u);
    EXPECT_NEAR(stereo->samples[0], 0.0f, 1e-4f) << "the two channels averaged";
    EXPECT_NEAR(stereo->samples[1], 1.0f, 1e-3f);
    EXPECT_NEAR(stereo->Length(), 2.0f / 8000.0f, 1e-7f);

    // Format 3 is reported as such although its 32 bits are unusual too, so the format is checked
    // before the layout. Cutting at 36 bytes, 12 + 24, ends the file right after the fmt chunk and
    // leaves no data chunk.
    const struct {
        std::string bytes;
        const char* error;
    } bad[] = {
        {"RIFF", "not a RIFF WAVE file"},
        {Wav(3, 1, 8000, 32, "abcd"), "not PCM (format 3)"},
        {Wav(1, 3, 8000, 16, "abcdef"), "unsupported layout: 3 channels, 16 bits, 8000 Hz"},
        {Wav(1, 1, 400000, 16, "ab"), "unsupported layout: 1 channels, 16 bits, 400000 Hz"},
        {Wav(1, 1, 8000, 16, "ab").substr(0, 36), "no data chunk"},
    };
    for (const auto& c : bad) {
        // Clearing the text makes sure that the message compared comes from this call and not from
        // the previous case.
        error.clear();
        EXPECT_FALSE(race::ParseWav(c.bytes, error));
        EXPECT_EQ(error, c.error);
    }
    std::string truncated = Wav(1, 1, 8000, 16, "abcd");
    // The header still announces 4 data bytes while 2 remain, so the reader must compare the chunk
    // size with the real end of the file.
    truncated.resize(truncated.size() - 2);
    EXPECT_FALSE(race::ParseWav(truncated, error));
    EXPECT_EQ(error, "chunk \"data\" runs past the end of the file");

    const auto& all = race::SoundFilesIn(race::DefaultSoundsDir());
    // The recordings are looked up by name, so a missing file shows here as a wrong count and
    // would make the lookup with at throw.
    EXPECT_EQ(all.size(), race::kAudioNameCount) << "every named sound has its recording in content/sounds";
    EXPECT_GT(all.at("nelva_intro").Length(), 1.0f) << "a spoken line";
}

} // namespace
} // namespace orvel::test

// Game_Scene_Manager: race play's manager of the "Game" scene. It mirrors the stats the server
// keeps and draws them on the heads-up display, signals changes with sounds and short overlays,
// keeps the race clock against the server's clock, shows the final score, grades the server's
// silence (the watchdog) and runs the background radio. It is the scene's single instance in Inst
// and fills the session's race-play slot; both read empty once the scene is gone.
//
// The client never changes HP, crystals or points itself: every number shown comes from the last
// Stats response. Every display field is configured by the scene (src/content/race_hud.cpp) and is
// a Ref that may read empty; a missing element is skipped. Main thread only.
#pragma once

#include "engine/component.h"
#include "engine/instance_slot.h"
#include "engine/ref.h"
#include "engine/scene_object.h"
#include "engine/template.h"
#include "engine/ui_button.h"
#include "engine/ui_image.h"
#include "engine/ui_slider.h"
#include "engine/ui_text.h"
#include "platform/radio.h"
#include "race/final_score_ui.h"
#include "race/race_clock.h"
#include "session/owners.h"

#include <glm/vec4.hpp>

#include <chrono>
#include <cstdint>
#include <string>

namespace orvel::race {

// X icons beyond this count are refused (the server counts a handful).
inline constexpr std::int32_t kMaxXIcons = 100;
// The debug text Logg keeps its last this many bytes.
inline constexpr std::size_t kMaxLoggBytes = 4096;

enum class ConnectionStatus { Null = 0, Warning = 1, Critical = 2, Lost = 3 };
const char* ToString(ConnectionStatus status);

class Game_Scene_Manager final : public engine::Component,
                                 public engine::InstanceSlot<Game_Scene_Manager>,
                                 public session::RacePlayOwner {
public:
    // [SECTION] user stats (written by Update_User_Stats)
    float HP = 0.0f;
    float Max_HP = 0.0f;
    float Old_HP = 0.0f;
    std::int32_t Crystalls = 0;
    std::int32_t Max_Crystalls = 0;
    std::int32_t Old_Crystalls = 0;
    std::int32_t Upgrade_Cost = 0;
    std::int32_t X_Count = 0;
    std::int32_t User_Action_Points = 0;
    float Total_Distance = 0.0f;
    WallTime CurrentServerTime{};
    WallTime User_Finish_Time{};

    // [SECTION] configured: the HUD
    engine::Ref<engine::Image> HP_Slider;
    engine::Ref<engine::Text> TE_User_HP;
    engine::Ref<engine::Image> Cry_Slider;
    engine::Ref<engine::Text> TE_User_Cry;
    engine::Ref<engine::Image> Cry_BackGround;
    glm::vec4 Normal_Cry_Color{0.15f, 0.55f, 0.95f, 1.0f};
    glm::vec4 Low_Cry_Color{0.95f, 0.15f, 0.15f, 1.0f};
    engine::Ref<engine::SceneObject> Cry_Corn_Bot;
    engine::Ref<engine::SceneObject> Cry_Corn_top;
    engine::Ref<engine::SceneObject> Crystall_Limiter;
    engine::Ref<engine::SceneObject> ARCore_Button;
    engine::Ref<engine::Image> ARCore_Button_Image;
    engine::Ref<engine::Image> ARCore_Button_Glow;
    glm::vec4 Active_Arcore{0.2f, 0.9f, 0.4f, 1.0f};
    glm::vec4 Passive_Arcore{0.45f, 0.45f, 0.5f, 1.0f};
    engine::Ref<engine::SceneObject> Atack_Button;
    engine::Ref<engine::Image> Atack_Button_Image;
    engine::Ref<engine::Image> Cross_Atack_Image;
    glm::vec4 Atack_Collor{0.95f, 0.3f, 0.2f, 1.0f};
    glm::vec4 Miss_Collor{0.5f, 0.5f, 0.55f, 1.0f};
    engine::Ref<engine::SceneObject> X_Container;
    engine::Template X_Icon_Template;
    engine::Ref<engine::Text> TE_User_Points;
    engine::Ref<engine::SceneObject> Damage_Effect;
    engine::Ref<engine::SceneObject> Radiation_Effect;
    float Corn_Distance = 0.0f;
    std::string Feed_Message_Begin = "Fedd Bird for ";
    std::string Feed_Message_End = " Cry";
    std::string Feed_Maximum = "Maximum Cry";

    // [SECTION] configured: boss events
    engine::Template Atack_Effect;
    engine::Template Hit_Effect;
    engine::Ref<engine::Text> Logg;

    // [SECTION] configured: race clock and finish
    engine::Ref<engine::Text> TE_Marafon_Timer;
    std::chrono::system_clock::duration TimerDelta{};
    std::chrono::system_clock::duration EndTime{};
    bool TimerStarted = false;
    float UpdateTimerPeriod = 1.0f;
    float NextUpdateTimerTime = 0.0f;
    engine::Ref<FinalScoreUI> finalScoreUI;
    engine::Ref<engine::SceneObject> WiFinalScore;
    engine::Ref<engine::Button> ButtonEndRace;

    // [SECTION] configured: the watchdog
    ConnectionStatus connectionStatus = ConnectionStatus::Null;
    float ConnectionWarning = 2.0f;
    float ConnectionCritical = 5.0f;
    float ConnectionLost = 10.0f;
    float LastServerTime = 0.0f;
    float ServerTimePeriod = 1.0f;

    // [SECTION] configured: the radio
    engine::Ref<engine::Slider> Slider_Radio_Volume;
    engine::Ref<engine::Slider> Slider_Game_Volume;

    // [SECTION] lifecycle
    void Awake() override;
    void Start() override;
    void Update() override;
    void OnDestroy() override;
    void OnApplicationQuit() override;

    // [SECTION] stats and HUD
    void Update_User_Stats(const net::OperationResponse& operationResponse) override;
    void Update_HP_Info();
    void Check_HP_Damage();
    void Update_Crystalls_Info();
    void Check_Crystall_Damage();
    void Update_X_Info();
    void Clear_X();
    void Update_Crystall_Limit();
    void Check_Full_HP();
    std::string Get_Feed_Message() const;
    void Enable_Atack_Button();
    void Disable_Atack_Button();
    void Enable_ARCore_Button();
    void Disable_ARCore_Button();
    void Enable_Low_Cry_Effect();
    void Activate_Radiation_Effect() override;
    void De_Activate_Radiation_Effect() override;
    void Switch_Environment();
    void Set_Quality_Low();
    void Set_Quality_Mid();
    void Set_Quality_High();
    void Test_Vibro();

    // [SECTION] radio
    void Start_Radio(float Radio_Timeout);
    void Start_Audio_Stream();
    void OnRadioError(const std::string& info);
    void ReStart_Radio(float Radio_Timeout);
    void Restart_Radio();
    void Set_Radio_Volume();
    void Set_Game_Volume();

    // [SECTION] race clock and finish
    void UpdateMarafonTimer();
    void Show_Marafon_Timer(const net::EventData& eventData) override;
    void Show_User_Points(const net::OperationResponse& operationResponse) override;
    void ButtonEndRaceClick();

    // [SECTION] watchdog
    void CheckServerConnection();

    // [SECTION] boss events
    void Set_Animation(const net::EventData& eventData) override;
    void Crutch_Atack(const net::EventData& eventData) override;
    void Teleport_Item(const net::EventData& eventData) override;
    void Boss_Atack(const net::EventData& eventData) override;
    void Update_Boss_Stun_Info(const net::EventData& eventData) override;

private:
    engine::Routine Damage_Flash();
    engine::Routine Low_Cry_Flash();
    engine::Routine Radio_After(float seconds, bool restart);
    void ApplyStatsKey(std::uint8_t key, const Value& value);
    void ShowClock(std::chrono::system_clock::duration remaining);
    WallTime LocalNow() const;
    RadioPlayer* Radio() const;

    // Which keys the walk met, so only their displays are refreshed.
    bool saw_hp_ = false;
    bool saw_crystalls_ = false;
    bool saw_x_ = false;
    bool saw_server_time_ = false;
    bool saw_finish_time_ = false;
    bool have_server_time_ = false;
    std::vector<RadioPlayer::HandlerId> radio_handlers_;
};

} // namespace orvel::race

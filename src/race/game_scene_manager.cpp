/*
 * Applies each Stats response to the manager's fields and redraws the parts of the display it
 * touched, and runs the radio routines and the connection watchdog. Update_User_Stats walks the
 * response through ApplyStatsKey, which stores values and sets the saw_ flags; the drawing and
 * sound steps for HP, crystals and X icons follow once the walk is over. The Check_ steps for HP
 * and crystals compare with Old_HP and Old_Crystalls and then overwrite them, so a second run
 * would compare a value with itself. Start measures Corn_Distance, which scales the limiter
 * marker's placement.
 */
#include "race/game_scene_manager.h"

#include "engine/engine.h"
#include "engine/ui_rect.h"
#include "platform/log.h"
#include "platform/vibration.h"
#include "protocol/codes.h"
#include "race/audio_manager.h"
#include "race/creatures.h"
#include "race/user_actions.h"
#include "session/client_services.h"
#include "session/photon_manager.h"

#include <glm/geometric.hpp>

#include <cmath>
#include <cstdio>

namespace orvel::race {
namespace {

// A number the server sent, whatever numeric type it chose.
std::optional<double> Number(const Value& value) {
    // Each numeric type is tried in turn; a value holding none of them, such as a nested table,
    // gives nothing.
    if (const auto* v = value.get_if<float>()) return *v;
    if (const auto* v = value.get_if<double>()) return *v;
    if (const auto* v = value.get_if<std::int32_t>()) return *v;
    // A double holds whole numbers exactly up to 2^53; a larger 64-bit value may be rounded here.
    if (const auto* v = value.get_if<std::int64_t>()) return static_cast<double>(*v);
    return std::nullopt;
}

// Drops the fraction instead of rounding: 7.9 gives 7 and -7.9 gives -7. The range test must
// precede the cast, because converting a double that does not fit std::int32_t is undefined
// behaviour; NaN and infinity are refused for the same reason.
std::optional<std::int32_t> Whole(const Value& value) {
    const auto number = Number(value);
    if (!number || !std::isfinite(*number) || *number < -2147483648.0 || *number > 2147483647.0) return std::nullopt;
    return static_cast<std::int32_t>(*number);
}

// Refuses NaN and infinity, which would otherwise reach the fill ratio and the comparisons with
// the old value.
std::optional<float> Finite(const Value& value) {
    const auto number = Number(value);
    if (!number || !std::isfinite(*number)) return std::nullopt;
    return static_cast<float>(*number);
}

// Rounds for display only: 79.6 reads "80", and 0.4 reads "0" while the HP checks still see a
// value above zero.
std::string F0(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.0f", value);
    return text;
}

std::string Bracketed(const std::string& a, const std::string& b) { return "[ <b>" + a + "</b> / <b>" + b + "</b> ]"; }

} // namespace

const char* ToString(ConnectionStatus status) {
    switch (status) {
    case ConnectionStatus::Null: return "Null";
    case ConnectionStatus::Warning: return "Warning";
    case ConnectionStatus::Critical: return "Critical";
    case ConnectionStatus::Lost: return "Lost";
    }
    // Reached only by a value outside the four enumerators, such as a cast integer.
    return "?";
}

// [SECTION] lifecycle

void Game_Scene_Manager::Awake() {
    // When the claim fails, the session's race-play slot is left as it is, so a refused manager
    // never receives the server's answers through it.
    if (!ClaimInst()) return;
    session::Owners::race_play.Fill(*this, *this);
}

void Game_Scene_Manager::Start() {
    // Silence is counted from the scene's start; left at zero, the watchdog would count the time
    // before it as well.
    LastServerTime = Now();
    session::Photon_Manager::REQ_Stats();
    if (Cry_Corn_Bot && Cry_Corn_top) {
        // The full travel of the limiter marker, measured once: between the UI anchors when both
        // have a UiRect, otherwise between the two scene positions.
        const auto* bottom = Cry_Corn_Bot->GetComponent<engine::UiRect>();
        const auto* top = Cry_Corn_top->GetComponent<engine::UiRect>();
        Corn_Distance = bottom && top ? glm::distance(bottom->anchored_position, top->anchored_position)
                                      : glm::distance(Cry_Corn_Bot->Position(), Cry_Corn_top->Position());
    }
    Start_Radio(0.0f);
}

void Game_Scene_Manager::Update() {
    CheckServerConnection();
    UpdateMarafonTimer();
}

void Game_Scene_Manager::OnDestroy() {
    session::Owners::race_play.Release(*this);
    if (RadioPlayer* radio = Radio()) {
        // The radio belongs to the services, not to this scene, so every handler registered here
        // is taken back before the manager goes.
        for (RadioPlayer::HandlerId id : radio_handlers_) radio->RemoveErrorHandler(id);
    }
    radio_handlers_.clear();
}

void Game_Scene_Manager::OnApplicationQuit() {
    if (RadioPlayer* radio = Radio()) radio->Stop();
}

WallTime Game_Scene_Manager::LocalNow() const { return GetEngine().GetClock().WallNow(); }

RadioPlayer* Game_Scene_Manager::Radio() const { return HasServices() ? Services().radio : nullptr; }

// [SECTION] stats

void Game_Scene_Manager::Update_User_Stats(const net::OperationResponse& operationResponse) {
    // Cleared for each response, so a key seen in an earlier one does not trigger a redraw now.
    saw_hp_ = saw_crystalls_ = saw_x_ = saw_server_time_ = saw_finish_time_ = false;
    for (const ParamTable::Entry& entry : operationResponse.Parameters) ApplyStatsKey(entry.key, entry.value);
    // Drawing waits until the walk is over because HP and Max_HP may come in either order; one
    // refresh then shows the new pair and never a new value beside an old limit.
    if (saw_hp_) {
        Update_HP_Info();
        Check_HP_Damage();
    }
    if (saw_crystalls_) {
        Update_Crystalls_Info();
        Check_Crystall_Damage();
    }
    if (saw_x_) Update_X_Info();
    if (saw_server_time_ && saw_finish_time_) {
        // How far the server's clock is ahead of the local one: server 12:00:10 against local
        // 12:00:07 gives 3 s. The countdown subtracts it, so a wrong device clock does not shift
        // the deadline. Both times must come in the same response, or the timer is not started
        // here.
        TimerDelta = CurrentServerTime - LocalNow();
        TimerStarted = true;
        LogDebug("TimerStarted True");
    }
}

void Game_Scene_Manager::ApplyStatsKey(std::uint8_t key, const Value& value) {
    // A refused value leaves its field and its saw_ flag untouched, so the display keeps the last
    // good number.
    auto bad = [key](const char* what) {
        LogWarning("stats key " + std::to_string(key) + ": not " + std::string(what) + ", ignored");
    };
    switch (static_cast<Params>(key)) {
    // Known keys with nothing to show; listed so that they do not reach the default branch's log
    // line.
    case Params::Harvest_Progress:
    case Params::Atack_Progress:
        break;
    case Params::HP:
        // The comma joins the store and the flag into one statement, which is what lets the else
        // follow without braces.
        if (auto v = Finite(value)) HP = *v, saw_hp_ = true; else bad("a number");
        break;
    case Params::Max_HP:
        if (auto v = Finite(value)) Max_HP = *v, saw_hp_ = true; else bad("a number");
        break;
    case Params::Crystalls:
        if (auto v = Whole(value)) Crystalls = *v, saw_crystalls_ = true; else bad("a whole number");
        break;
    case Params::Max_Crystalls:
        if (auto v = Whole(value)) Max_Crystalls = *v, saw_crystalls_ = true; else bad("a whole number");
        break;
    case Params::Total_Distance:
        if (auto v = Finite(value)) {
            Total_Distance = *v;
            if (session::WorldOwner* world = session::Owners::world.Get()) {
                // The fraction is cut off, not rounded: 1234.9 reads "1234 m".
                world->Set_Distance_Text(std::to_string(static_cast<long long>(std::trunc(*v))) + " m");
            }
        } else {
            bad("a number");
        }
        break;
    case Params::Upgrade_Cost:
        if (auto v = Whole(value)) {
            Upgrade_Cost = *v;
            if (Bird_Controller* bird = Bird_Controller::Inst.Get(); bird && bird->TE_Upgrade_cost) {
                bird->TE_Upgrade_cost->text = Get_Feed_Message();
            }
        } else {
            bad("a whole number");
        }
        break;
    case Params::X_Count:
        // The accepted range is 0 to 99, and one is added for the icon count: 0 draws one icon and
        // 99 draws 100, which is kMaxXIcons.
        if (auto v = Whole(value); v && *v >= 0 && *v < kMaxXIcons) {
            X_Count = *v + 1;
            saw_x_ = true;
            PlaySound(AudioNames::x_collect);
        } else {
            bad("a count within the icon limit");
        }
        break;
    case Params::User_Action_Points:
        if (auto v = Whole(value)) {
            User_Action_Points = *v;
            if (engine::Text* text = TE_User_Points.Get()) text->text = std::to_string(*v);
            PlaySound(AudioNames::points_plus);
        } else {
            bad("a whole number");
        }
        break;
    case Params::ServerTime:
    case Params::Finish_Time: {
        const bool is_finish = static_cast<Params>(key) == Params::Finish_Time;
        // The device's local date completes the time of day; a value that is not a table fails the
        // same way as one with bad fields.
        const auto when = value.table() ? TimeOfDayToday(*value.table(), LocalNow()) : std::nullopt;
        if (!when) {
            bad("a time of day");
            break;
        }
        if (is_finish) {
            User_Finish_Time = *when;
            // A deadline just past midnight, sent before midnight, lies on the next day.
            if (have_server_time_ && User_Finish_Time + std::chrono::hours(12) < CurrentServerTime) {
                // With the server at 23:50, a finish of 00:20 is first placed on the same date;
                // 00:20 plus 12 h is 12:20, earlier than 23:50, so a day is added. A finish of
                // 18:00 seen at 18:05 stays in the past, since 18:00 plus 12 h is later than
                // 18:05.
                User_Finish_Time += std::chrono::hours(24);
            }
            saw_finish_time_ = true;
        } else {
            CurrentServerTime = *when;
            // Unlike saw_server_time_, this stays set across responses: it tells that
            // CurrentServerTime holds a real time to compare a deadline with.
            have_server_time_ = true;
            saw_server_time_ = true;
        }
        LogDebug("User_Finish_Time " + DateTimeText(User_Finish_Time));
        break;
    }
    default:
        LogDebug("default stats undefined");
        break;
    }
}

void Game_Scene_Manager::Update_HP_Info() {
    // A zero Max_HP, as before the first response, gives an empty bar instead of a division by
    // zero.
    if (engine::Image* bar = HP_Slider.Get()) bar->SetFillAmount(Max_HP != 0.0f ? HP / Max_HP : 0.0f);
    if (engine::Text* text = TE_User_HP.Get()) text->text = Bracketed(F0(HP), F0(Max_HP));
    // Must follow the bar's update, because the marker's height is read back from HP_Slider's fill
    // amount.
    Update_Crystall_Limit();
}

void Game_Scene_Manager::Check_HP_Damage() {
    // Both values are taken before Old_HP is overwritten; all the comparisons below rest on this
    // pair.
    const float h = HP, o = Old_HP;
    if (h <= o) {
        StartRoutine(Damage_Flash());
        PlaySound(AudioNames::defeat);
    }
    // True only on the step down to zero, so further responses with HP still at zero do not start
    // these two sounds again.
    if (h == 0.0f && o != 0.0f) {
        PlaySound(AudioNames::martin_02);
        PlaySound(AudioNames::zero_enegry);
    }
    if (h > 0.0f) StopSound(AudioNames::zero_enegry);
    if (h > o) PlaySound(AudioNames::hp_plus);
    Old_HP = h;
    Check_Full_HP();
}

engine::Routine Game_Scene_Manager::Damage_Flash() {
    // The routine keeps its own Ref and tests it again after the wait, since the object may be
    // gone by then.
    engine::Ref<engine::SceneObject> effect = Damage_Effect;
    if (effect) effect->SetActive(true);
    co_await engine::WaitSeconds{0.25f};
    if (effect) effect->SetActive(false);
}

void Game_Scene_Manager::Update_Crystalls_Info() {
    if (engine::Image* bar = Cry_Slider.Get()) {
        // Both sides are cast before dividing; whole-number division would turn 30 of 100 into 0.
        bar->SetFillAmount(Max_Crystalls != 0 ? static_cast<float>(Crystalls) / static_cast<float>(Max_Crystalls) : 0.0f);
    }
    if (engine::Text* text = TE_User_Cry.Get()) text->text = Bracketed(std::to_string(Crystalls), std::to_string(Max_Crystalls));
}

void Game_Scene_Manager::Check_Crystall_Damage() {
    if (Crystalls > Old_Crystalls) PlaySound(AudioNames::cristal_plus);
    Old_Crystalls = Crystalls;
}

void Game_Scene_Manager::Clear_X() {
    engine::SceneObject* container = X_Container.Get();
    if (!container) return;
    const auto children = container->Children();
    for (auto it = children.rbegin(); it != children.rend(); ++it) GetEngine().Destroy(*it);
}

void Game_Scene_Manager::Update_X_Info() {
    // Old icons are removed first, before the template check, so the row is rebuilt from nothing
    // instead of growing with each response.
    Clear_X();
    engine::SceneObject* container = X_Container.Get();
    if (!container || X_Icon_Template.IsEmpty()) return;
    for (std::int32_t i = 0; i < X_Count; ++i) {
        engine::SceneObject* icon = X_Icon_Template.Instantiate(GetEngine(), container);
        if (!icon) continue;
        icon->SetLocalPosition({0.0f, 0.0f, 0.0f});
        icon->SetLocalScale({1.0f, 1.0f, 1.0f});
    }
}

void Game_Scene_Manager::Update_Crystall_Limit() {
    if (!Cry_Corn_Bot || !Crystall_Limiter) return;
    // Without a bar the fill counts as zero, which puts the marker on the bottom anchor.
    const float fill = HP_Slider ? HP_Slider->FillAmount() : 0.0f;
    // On the HUD the anchors are UI elements, whose vertical axis grows downwards.
    const auto* bottom = Cry_Corn_Bot->GetComponent<engine::UiRect>();
    auto* marker = Crystall_Limiter->GetComponent<engine::UiRect>();
    if (bottom && marker) {
        // With the bottom anchor at y 300, a distance of 200 and a fill of 0.5, the marker lands
        // at y 200.
        marker->anchored_position = {bottom->anchored_position.x, bottom->anchored_position.y - Corn_Distance * fill};
        return;
    }
    glm::vec3 at = Cry_Corn_Bot->Position();
    at.y += Corn_Distance * fill;
    Crystall_Limiter->SetPosition(at);
}

// The heal button is offered while HP differs from Max_HP. During a cooldown it is left alone, so
// a Stats response cannot bring it back early.
void Game_Scene_Manager::Check_Full_HP() {
    User_Heal* heal = User_Heal::Inst.Get();
    if (!heal || heal->Is_CoolDown) return;
    if (Max_HP != HP)
        heal->Show_Button_Heal();
    else
        heal->Hide_Button_Heal();
}

std::string Game_Scene_Manager::Get_Feed_Message() const {
    // A cost of zero means there is nothing left to buy, so the fixed text replaces the price.
    if (Upgrade_Cost == 0) return Feed_Maximum;
    return Feed_Message_Begin + std::to_string(Upgrade_Cost) + Feed_Message_End;
}

// [SECTION] buttons and overlays

void Game_Scene_Manager::Enable_Atack_Button() {
    if (engine::Image* image = Atack_Button_Image.Get()) image->color = Atack_Collor;
    if (engine::Image* cross = Cross_Atack_Image.Get()) cross->SetEnabled(true);
}

void Game_Scene_Manager::Disable_Atack_Button() {
    if (engine::Image* image = Atack_Button_Image.Get()) image->color = Miss_Collor;
    if (engine::Image* cross = Cross_Atack_Image.Get()) cross->SetEnabled(false);
}

void Game_Scene_Manager::Enable_ARCore_Button() {
    if (engine::Image* image = ARCore_Button_Image.Get()) image->color = Active_Arcore;
    if (engine::Image* glow = ARCore_Button_Glow.Get()) glow->SetEnabled(true);
}

void Game_Scene_Manager::Disable_ARCore_Button() {
    if (engine::Image* image = ARCore_Button_Image.Get()) image->color = Passive_Arcore;
    if (engine::Image* glow = ARCore_Button_Glow.Get()) glow->SetEnabled(false);
}

void Game_Scene_Manager::Enable_Low_Cry_Effect() { StartRoutine(Low_Cry_Flash()); }

engine::Routine Game_Scene_Manager::Low_Cry_Flash() {
    engine::Ref<engine::Image> background = Cry_BackGround;
    if (background) background->color = Low_Cry_Color;
    co_await engine::WaitSeconds{1.0f};
    if (background) background->color = Normal_Cry_Color;
}

void Game_Scene_Manager::Activate_Radiation_Effect() {
    if (Radiation_Effect) Radiation_Effect->SetActive(true);
}

void Game_Scene_Manager::De_Activate_Radiation_Effect() {
    if (Radiation_Effect) Radiation_Effect->SetActive(false);
}

void Game_Scene_Manager::Switch_Environment() {
    const session::WorldOwner* world = session::Owners::world.Get();
    // Without a world owner or a current environment this stays null and the call does nothing.
    if (engine::SceneObject* environment = world ? world->Current_Environment_Object() : nullptr) {
        environment->SetActive(!environment->ActiveSelf());
    }
}

// The three presets write the same engine setting, so the last call wins.
void Game_Scene_Manager::Set_Quality_Low() { GetEngine().Settings().resolution_scaling_fixed_dpi_factor = 0.5f; }
void Game_Scene_Manager::Set_Quality_Mid() { GetEngine().Settings().resolution_scaling_fixed_dpi_factor = 0.75f; }
void Game_Scene_Manager::Set_Quality_High() { GetEngine().Settings().resolution_scaling_fixed_dpi_factor = 1.0f; }

void Game_Scene_Manager::Test_Vibro() {
    LogDebug("test vibro start");
    Vibrator* vibrator = HasServices() ? Services().vibrator : nullptr;
    if (vibrator && vibrator->HasVibrator()) {
        vibrator->Vibrate();
        vibrator->Vibrate(std::int64_t{500});
        const std::int64_t pattern[] = {0, 200, 2000};
        vibrator->Vibrate(pattern, 0);
        vibrator->Cancel();
    }
    LogDebug("test vibro done");
}

// [SECTION] radio

void Game_Scene_Manager::Start_Radio(float Radio_Timeout) { StartRoutine(Radio_After(Radio_Timeout, false)); }

void Game_Scene_Manager::Start_Audio_Stream() { Start_Radio(0.0f); }

void Game_Scene_Manager::ReStart_Radio(float Radio_Timeout) { StartRoutine(Radio_After(Radio_Timeout, true)); }

engine::Routine Game_Scene_Manager::Radio_After(float seconds, bool restart) {
    co_await engine::WaitSeconds{seconds};
    // Looked up after the wait, because the services may have changed or gone in the meantime.
    RadioPlayer* radio = Radio();
    if (!radio) co_return;
    if (restart) {
        radio->Restart();
        // Leaves before a handler is added, so the retries that OnRadioError starts do not pile up
        // further handlers.
        co_return;
    }
    const std::string& url = Services().config.Radio_Stream_Url;
    if (url.empty()) {
        LogDebug("radio: no station configured");
        co_return;
    }
    radio->Play(url);
    // The handler holds a Ref and not a bare this, so an error reported after the manager is gone
    // finds it empty and is dropped.
    engine::Ref<Game_Scene_Manager> self(this);
    radio_handlers_.push_back(radio->AddErrorHandler([self](const std::string& info) {
        if (Game_Scene_Manager* alive = self.Get()) alive->OnRadioError(info);
    }));
}

void Game_Scene_Manager::OnRadioError(const std::string& info) {
    LogDebug("radio error " + info);
    // The five-second pause keeps a dead station from being retried in a tight loop.
    ReStart_Radio(5.0f);
}

void Game_Scene_Manager::Restart_Radio() {
    // Acts at once; ReStart_Radio, whose name differs by one capital letter, goes through a timed
    // routine.
    if (RadioPlayer* radio = Radio()) radio->Restart();
}

void Game_Scene_Manager::Set_Radio_Volume() {
    RadioPlayer* radio = Radio();
    if (radio && Slider_Radio_Volume) radio->SetVolume(Slider_Radio_Volume->Value());
}

void Game_Scene_Manager::Set_Game_Volume() {}

// [SECTION] watchdog

void Game_Scene_Manager::CheckServerConnection() {
    const float now = Now();
    if (now < ServerTimePeriod) return;
    // Seconds since the last race clock event, or since Start if none has come. With the default
    // limits, 3 s grades as Warning, 7 s as Critical and 12 s as Lost; only a change of grade is
    // logged.
    const float e = now - LastServerTime;
    ConnectionStatus grade = connectionStatus;
    if (ConnectionWarning < e && e < ConnectionCritical) grade = ConnectionStatus::Warning;
    if (ConnectionCritical < e && e < ConnectionLost) grade = ConnectionStatus::Critical;
    if (e > ConnectionLost) grade = ConnectionStatus::Lost;
    if (grade != connectionStatus) {
        connectionStatus = grade;
        LogDebug(std::string("connection ") + ToString(grade));
    }
}

} // namespace orvel::race

// Owners that record what the dispatchers hand them, for the session tests.
#pragma once

#include "engine/component.h"
#include "session/owners.h"

#include <string>
#include <vector>

namespace orvel::test {

// Base of the fakes: each handled call adds one line of text to calls, in order of arrival. Tests
// read calls itself when the order matters and use Called when it is enough that something
// happened.
class RecordingOwner : public engine::Component {
public:
    std::vector<std::string> calls;
    // Compares whole entries, so a call recorded with an argument is found only with it: "Play"
    // does not match "Play step".
    bool Called(const std::string& name) const {
        for (const auto& call : calls)
            if (call == name) return true;
        return false;
    }
};

// Stands in for the front end and keeps the names of the calls, not the tables passed with them,
// so a test can check which screen was asked for but not its content.
class FakeFrontEnd final : public RecordingOwner, public session::FrontEndOwner {
public:
    // The fake takes the owner's place only when Awake runs, so it has to be a live component
    // before anything is dispatched to it. Fill gets the same object for both arguments.
    void Awake() override { session::Owners::front_end.Fill(*this, *this); }
    void RegistrationResult(const ParamTable&) override { calls.push_back("RegistrationResult"); }
    void VerificationResult(const ParamTable&) override { calls.push_back("VerificationResult"); }
    void ShowAllRaces(const ParamTable&) override { calls.push_back("ShowAllRaces"); }
    void ShowZoneCard(const ParamTable&) override { calls.push_back("ShowZoneCard"); }
    void ShowUserProfile(const ParamTable&) override { calls.push_back("ShowUserProfile"); }
    void ShowRating(const ParamTable&) override { calls.push_back("ShowRating"); }
    void ShowWiLogin() override { calls.push_back("ShowWiLogin"); }
    void HideWiLogin() override { calls.push_back("HideWiLogin"); }
    void Show_Button_Enter() override { calls.push_back("Show_Button_Enter"); }
    void Hide_Button_Enter() override { calls.push_back("Hide_Button_Enter"); }
    void ShowButtonRegistration() override { calls.push_back("ShowButtonRegistration"); }
    void HideButtonRegistration() override { calls.push_back("HideButtonRegistration"); }
    void Show_Button_Start() override { calls.push_back("Show_Button_Start"); }
    void ShowReturnRaceMessage(std::int64_t RaceId) override {
        // The id becomes part of the entry: race 7 is recorded as "ShowReturnRaceMessage 7".
        calls.push_back("ShowReturnRaceMessage " + std::to_string(RaceId));
    }
    void Show_WI_Error_Auto_Connection(bool lost) override {
        // The flag is kept as a suffix, so the two forms of the notice are separate entries and a
        // search for one does not find the other.
        calls.push_back(lost ? "Show_WI_Error_Auto_Connection lost" : "Show_WI_Error_Auto_Connection");
    }
    // Counted apart from calls: every connect hides the notice.
    void Hide_WI_Error_Auto_Connection() override { ++notice_hidden; }
    // Goes up by one for each call and is never reset here; a test that cares about one step
    // compares the values before and after it.
    int notice_hidden = 0;
};

// Records caption and text as one entry joined by a bar, so a test has to name both: "Error" and
// "No link" give "Error|No link".
class FakeErrorPanel final : public RecordingOwner, public session::ErrorPanelOwner {
public:
    void Awake() override { session::Owners::error_panel.Fill(*this, *this); }
    void ShowError(const std::string& Caption, const std::string& Message) override {
        calls.push_back(Caption + "|" + Message);
    }
};

// The one fake here that also answers a question: Game_State returns whatever state holds, so a
// test picks the situation by setting that field.
class FakeWorld final : public RecordingOwner, public session::WorldOwner {
public:
    session::GameState state = session::GameState::Map;
    void Awake() override { session::Owners::world.Fill(*this, *this); }
    session::GameState Game_State() const override { return state; }
    void Activate_Map() override {
        calls.push_back("Activate_Map");
        // The switch takes effect at once, so code that asks Game_State after this call sees the
        // map.
        state = session::GameState::Map;
    }
    void Set_Zone_Items(const ParamTable&) override { calls.push_back("Set_Zone_Items"); }
    // Entering and leaving a zone are only recorded and do not touch state; a test that needs
    // another state sets it itself.
    void Enter_Zone(const net::OperationResponse&) override { calls.push_back("Enter_Zone"); }
    void Leave_Zone() override { calls.push_back("Leave_Zone"); }
    void Create_Item(const ParamTable&) override { calls.push_back("Create_Item"); }
    void Item_Transform_Update(const net::EventData&) override { calls.push_back("Item_Transform_Update"); }
    void Remove_Item(const net::EventData&) override { calls.push_back("Remove_Item"); }
    void Create_Radiation(const net::EventData&) override { calls.push_back("Create_Radiation"); }
};

// Records names only and drops the event or response. The entries repeat the method names letter
// for letter, so a test must look for "Boss_Atack" in just that spelling.
class FakeRacePlay final : public RecordingOwner, public session::RacePlayOwner {
public:
    void Awake() override { session::Owners::race_play.Fill(*this, *this); }
    void Update_User_Stats(const net::OperationResponse&) override { calls.push_back("Update_User_Stats"); }
    void Activate_Radiation_Effect() override { calls.push_back("Activate_Radiation_Effect"); }
    void De_Activate_Radiation_Effect() override { calls.push_back("De_Activate_Radiation_Effect"); }
    void Show_User_Points(const net::OperationResponse&) override { calls.push_back("Show_User_Points"); }
    void Set_Animation(const net::EventData&) override { calls.push_back("Set_Animation"); }
    void Crutch_Atack(const net::EventData&) override { calls.push_back("Crutch_Atack"); }
    void Teleport_Item(const net::EventData&) override { calls.push_back("Teleport_Item"); }
    void Show_Marafon_Timer(const net::EventData&) override { calls.push_back("Show_Marafon_Timer"); }
    void Boss_Atack(const net::EventData&) override { calls.push_back("Boss_Atack"); }
    void Update_Boss_Stun_Info(const net::EventData&) override { calls.push_back("Update_Boss_Stun_Info"); }
};

// Plays three owners with one object, so harvest, defence and sound calls share a single list and
// their order relative to each other can be checked.
class FakeActions final : public RecordingOwner,
                          public session::HarvestOwner,
                          public session::DefenceOwner,
                          public session::SoundOwner {
public:
    void Awake() override {
        // Each role has its own place in Owners and needs its own Fill; without one of them, calls
        // for that role would not reach this fake.
        session::Owners::harvest.Fill(*this, *this);
        session::Owners::defence.Fill(*this, *this);
        session::Owners::sound.Fill(*this, *this);
    }
    void Show_Harvest_Button() override { calls.push_back("Show_Harvest_Button"); }
    void Hide_Harvest_Button() override { calls.push_back("Hide_Harvest_Button"); }
    void Show_Button_Defence() override { calls.push_back("Show_Button_Defence"); }
    void Hide_Button_Defence() override { calls.push_back("Hide_Button_Defence"); }
    // The name is copied into a string because a string_view cannot be added to a literal, and the
    // entry must outlive the view. Play and Stop of one sound stay distinct entries.
    void Play(std::string_view name) override { calls.push_back("Play " + std::string(name)); }
    void Stop(std::string_view name) override { calls.push_back("Stop " + std::string(name)); }
};

} // namespace orvel::test

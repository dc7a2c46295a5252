// Start_Scene_Manager: race catalogue, detail page, zone cards, rating, profile and menus.
#include "engine/engine.h"
#include "engine/ui_rect.h"
#include "frontend/show_error_ui.h"
#include "frontend/start_scene_manager.h"
#include "frontend/zone_card_ui.h"
#include "platform/log.h"
#include "protocol/codes.h"
#include "session/scene_loader.h"

namespace orvel::frontend {

namespace {

// An empty reference is skipped, so a scene may leave a window unset and callers need no test of
// their own.
void SetShown(const engine::Ref<engine::SceneObject>& object, bool shown) {
    if (object) object->SetActive(shown);
}

// Children that are no longer alive are passed over, so an object already given to Destroy is not
// given to it a second time.
void DestroyChildren(engine::SceneObject& parent) {
    for (engine::SceneObject* child : parent.Children())
        if (child->IsAlive()) parent.GetEngine().Destroy(child);
}

std::string TitleOf(const ParamTable& race) {
    const std::string* title = race.GetPtr<std::string>(Params::RaceTitle);
    return title ? *title : std::string();
}

// An index past the end does nothing, so a menu set up with fewer selectors than pages still opens
// its pages.
void ShowSelector(const std::vector<engine::Ref<engine::SceneObject>>& selectors, std::size_t index) {
    if (index < selectors.size()) SetShown(selectors[index], true);
}

void HideAll(const std::vector<engine::Ref<engine::SceneObject>>& selectors) {
    for (const auto& selector : selectors) SetShown(selector, false);
}

} // namespace

// [SECTION] races

void Start_Scene_Manager::ShowAllRaces(const ParamTable& AllRaces) {
    // Old cards go before new ones are instantiated into the same container; otherwise a second
    // answer would add its cards to those of the first.
    if (RaceContainer) DestroyChildren(*RaceContainer);
    // Races keeps the whole answer, including entries that get no card; shown_races_ holds just
    // the tables behind cards.
    Races = AllRaces;
    // The two lists are parallel: RaceInfos[i] is the card made from shown_races_[i]. They are
    // cleared together here and grow together below, which SetActiveRace relies on when it takes
    // titles by card index.
    RaceInfos.clear();
    shown_races_.clear();
    for (const ParamTable::Entry& entry : AllRaces) {
        // The limit counts cards made, not entries read, so skipped entries do not use it up.
        if (shown_races_.size() >= kMaxRaces) break;
        const ParamTable* race = entry.value.table();
        // An empty string means the race can be shown; any other text is the reason written to the
        // log.
        const std::string problem = race ? CheckRaceTable(*race) : "not a table";
        if (!problem.empty()) {
            LogWarning("race " + std::to_string(entry.key) + " cannot be shown (" + problem + "); skipped");
            continue;
        }
        if (!RaceContainer) continue;
        engine::SceneObject* card = RaceInfoTemplate.Instantiate(GetEngine(), RaceContainer.Get());
        // Numbered by cards made so far, so skipped entries leave no gap: if the second of three
        // races is refused, the third becomes RaceCard_1.
        card->SetName("RaceCard_" + std::to_string(shown_races_.size()));
        card->SetLocalPosition(glm::vec3(0.0f));
        card->SetLocalScale(glm::vec3(1.0f));
        RaceInfoUI* info = card->GetComponent<RaceInfoUI>();
        if (info) info->AssignRace(*race);
        // Added even when the template has no RaceInfoUI; the empty reference keeps the indices of
        // both lists in step, and ShowRaceInfos tests for it.
        RaceInfos.emplace_back(info);
        shown_races_.push_back(*race);
    }
    if (!RaceInfos.empty()) {
        SetActiveRace(0);
        CurrentRaceIndex = 0;
    }
}

// Labels both arrows with the neighbouring titles and shows one card. It does not store the index:
// CurrentRaceIndex is kept by the callers. An index outside the list changes nothing.
void Start_Scene_Manager::SetActiveRace(int RaceIndex) {
    const int count = static_cast<int>(RaceInfos.size());
    if (count == 0 || RaceIndex < 0 || RaceIndex >= count) return;
    // Neighbours wrap around: with 5 cards, index 0 has 4 on the left and 1 on the right, and
    // index 4 has 3 and 0. A single card is its own neighbour on both sides.
    const int previous = RaceIndex == 0 ? count - 1 : RaceIndex - 1;
    const int next = RaceIndex + 1 > count - 1 ? 0 : RaceIndex + 1;
    if (LeftSelectButtonText) LeftSelectButtonText->text = "< " + TitleOf(shown_races_[static_cast<std::size_t>(previous)]);
    if (RightSelectButtonText) RightSelectButtonText->text = TitleOf(shown_races_[static_cast<std::size_t>(next)]) + " >";
    ShowRaceInfos(RaceIndex);
}

void Start_Scene_Manager::NextRace() {
    const int count = static_cast<int>(RaceInfos.size());
    if (count == 0) return;
    // Steps past the last card to the first: with 3 cards the index runs 0, 1, 2, 0.
    CurrentRaceIndex = CurrentRaceIndex + 1 > count - 1 ? 0 : CurrentRaceIndex + 1;
    SetActiveRace(CurrentRaceIndex);
}

void Start_Scene_Manager::PreviousRace() {
    const int count = static_cast<int>(RaceInfos.size());
    if (count == 0) return;
    // Steps below the first card to the last: with 3 cards, 0 becomes 2.
    CurrentRaceIndex = CurrentRaceIndex - 1 < 0 ? count - 1 : CurrentRaceIndex - 1;
    SetActiveRace(CurrentRaceIndex);
}

// Hides every card before showing one, so at most one stays visible whatever was shown before. A
// negative index turns into a huge unsigned value, fails the range test and leaves all cards
// hidden.
void Start_Scene_Manager::ShowRaceInfos(int RaceIndex) {
    for (const auto& card : RaceInfos)
        if (card) card->Object().SetActive(false);
    const auto index = static_cast<std::size_t>(RaceIndex);
    if (index < RaceInfos.size() && RaceInfos[index]) RaceInfos[index]->Object().SetActive(true);
}

void Start_Scene_Manager::ShowRaceDetail(const ParamTable& Race) {
    if (RaceDetailComponent) RaceDetailComponent->AssignRaceDetails(Race);
    SetShown(WiRaceDetail, true);
}

void Start_Scene_Manager::HideRaceDetail() { SetShown(WiRaceDetail, false); }
void Start_Scene_Manager::HideAllRaces() { SetShown(WiAllRaces, false); }

// The request needs the world as well as the check point, and takes it from the race last assigned
// to the detail page. Nothing is sent until such a race with a world is there.
void Start_Scene_Manager::ButtonGetCheckPoint(std::int32_t CheckPointId) {
    if (!RaceDetailComponent || RaceDetailComponent->WorldId == kNoWorld) {
        LogWarning("zone card not asked for: the race shown has no world");
        return;
    }
    session::Photon_Manager::REQ_GetcheckPoint(CheckPointId, RaceDetailComponent->WorldId);
}

// Makes the same scene test as ShowWiRaces, because the button's visibility is refreshed only when
// that page is opened.
void Start_Scene_Manager::ButtonTrainClick() {
    if (!GetEngine().Scenes().Has(session::kTrainScene)) {
        LogWarning("training: no \"" + std::string(session::kTrainScene) + "\" scene in this build");
        return;
    }
    session::LoadSceneThroughLoader(session::kTrainScene);
}

void Start_Scene_Manager::ButtonBuyRace() { LogDebug("BuyRace"); }

// Turns the button strip by one place towards the clicked button and highlights it. With A, B, C
// and B active, a click on C moves A to the end, giving B, C, A with C in the middle; a click on A
// gives C, A, B.
void Start_Scene_Manager::SetActiveButton(ButtonSelectRaceUI& ActiveButton) {
    if (!ButoonRaceSelectContainer) return;
    engine::SceneObject& strip = *ButoonRaceSelectContainer;
    // Both positions are read before anything moves, since moving a child changes its siblings'
    // indices. With no active button yet, the current position counts as 0.
    const std::size_t selected = ActiveButton.Object().SiblingIndex();
    const std::size_t current = CurrentActiveButton ? CurrentActiveButton->Object().SiblingIndex() : 0;
    const std::size_t count = strip.ChildCount();
    LogDebug("SelectedButtonIndex " + std::to_string(selected));
    LogDebug("FirstButtonIndex " + std::to_string(count > 0 ? strip.Child(0)->SiblingIndex() : 0));
    // Cards turn together with the buttons, so the strip moves only when both containers have the
    // same number of children. This changes sibling order alone; RaceInfos and CurrentRaceIndex
    // keep theirs.
    if (count > 0 && RaceContainer && RaceContainer->ChildCount() == count) {
        if (current < selected) {
            strip.Child(0)->SetSiblingIndex(count - 1);
            RaceContainer->Child(0)->SetSiblingIndex(count - 1);
        } else if (selected < current) {
            strip.Child(count - 1)->SetSiblingIndex(0);
            RaceContainer->Child(count - 1)->SetSiblingIndex(0);
        }
    }
    // The old button is reset before the new one is highlighted. If the active button is clicked
    // again, both steps hit the same object and it must end up highlighted.
    if (CurrentActiveButton) {
        CurrentActiveButton->Object().SetLocalScale(glm::vec3(1.0f));
        CurrentActiveButton->AssignColor(ButtonPassiveColor);
    }
    CurrentActiveButton = &ActiveButton;
    ActiveButton.Object().SetLocalScale(glm::vec3(ActiveButtonSize));
    ActiveButton.AssignColor(ButtonActiveColor);
}

// [SECTION] zone cards, rating, profile

void Start_Scene_Manager::ShowZoneCard(const ParamTable& CheckPoint) {
    // Checked before anything is created, so a refused answer leaves no half-filled card and does
    // not open the window. An accepted one is added beside the cards already in the container.
    const std::string problem = CheckZoneTable(CheckPoint);
    if (!problem.empty()) {
        LogError("zone card answer cannot be shown (" + problem + ")");
        return;
    }
    if (!ZoneCardsContainer) return;
    engine::SceneObject* card = ZoneCardTemplate.Instantiate(GetEngine(), ZoneCardsContainer.Get());
    card->SetName("ZoneCard_" + std::to_string(ZoneCardsContainer->ChildCount() - 1));
    card->SetLocalPosition(glm::vec3(0.0f));
    card->SetLocalScale(glm::vec3(1.0f));
    if (auto* rect = card->GetComponent<engine::UiRect>()) rect->FillParent();
    // AssignCardInfo runs a layout pass and measures the container, so by then the window is
    // active and the card stretched to its parent.
    SetShown(WiZoneCards, true);
    if (auto* ui = card->GetComponent<CheckPointUI>()) {
        // Both fields are set before the card is filled: picture segments take the default texture
        // from it while being built. CardsWindow is what the card closes when the last one is
        // hidden.
        ui->DefaultCardTexture = DefaultCardTexture;
        ui->CardsWindow = WiZoneCards;
        ui->AssignCardInfo(CheckPoint);
    }
}

void Start_Scene_Manager::HideZoneCards() { SetShown(WiZoneCards, false); }

void Start_Scene_Manager::ShowRating(const ParamTable& Rating) {
    if (ratingUI) ratingUI->ShowRating(Rating);
}

void Start_Scene_Manager::ShowUserProfile(const ParamTable& userData) {
    const std::string* name = userData.GetPtr<std::string>(Params::User_Name);
    const std::string* city = userData.GetPtr<std::string>(Params::UserCity);
    // Both texts are required before either is written, so the page does not mix a new name with
    // an old city.
    if (!name || !city) {
        LogError("profile answer lacks User_Name or UserCity: " + userData.Dump());
        return;
    }
    if (UserNameText) UserNameText->text = *name;
    if (UsetCityText) UsetCityText->text = *city;
    // A missing flag counts as false. Both buttons are set either way, so a later profile without
    // the right hides them again.
    const bool admin = userData.Get<bool>(Params::Interactive).value_or(false);
    SetShown(Button_Admin_Console, admin);
    SetShown(Button_World_Editor, admin);
}

void Start_Scene_Manager::ButtonAdminConsoleClick() { session::LoadSceneThroughLoader(session::kAdminConsoleScene); }
void Start_Scene_Manager::ButtonWorldEditorClick() { session::LoadSceneThroughLoader(session::kBuilderScene); }

// [SECTION] menus

void Start_Scene_Manager::ShowMainUserMenu() { SetShown(MainUserMenu, true); }
void Start_Scene_Manager::HideMainUserMenu() { SetShown(MainUserMenu, false); }

// Closes every page and the help menu with its sub pages, and clears the selectors; MainUserMenu
// itself stays as it is. The page openers call this first, so one page is visible at a time.
void Start_Scene_Manager::ResetMainMenus() {
    HideSubUserMenu();
    SetShown(WiRaces, false);
    SetShown(WiRating, false);
    SetShown(WiProfile, false);
    HideAll(MainMenuSelectors);
}

// The page opens without waiting for the reply; ShowAllRaces fills in the cards when it arrives.
void Start_Scene_Manager::ShowWiRaces() {
    session::Photon_Manager::REQ_GetRaces();
    ResetMainMenus();
    SetShown(WiRaces, true);
    // Asked each time: the training lights up in a build that registers its scene.
    if (Button_Train) Button_Train->Object().SetActive(GetEngine().Scenes().Has(session::kTrainScene));
    // Selector positions are fixed by these calls: 0 races, 1 rating, 2 profile, 3 help.
    // MainMenuSelectors must be configured in that order.
    ShowSelector(MainMenuSelectors, 0);
}

void Start_Scene_Manager::ShowWiRating() {
    session::Photon_Manager::REQ_Rating();
    ResetMainMenus();
    SetShown(WiRating, true);
    ShowSelector(MainMenuSelectors, 1);
}

void Start_Scene_Manager::ShowWiProfile() {
    session::Photon_Manager::REQ_Profile();
    ResetMainMenus();
    SetShown(WiProfile, true);
    ShowSelector(MainMenuSelectors, 2);
}

// Needs no server request. ResetMainMenus also hides SubUserMenu, so the menu has to be shown
// after it; the rules are the page it starts on.
void Start_Scene_Manager::ShowHelp() {
    ResetMainMenus();
    ResetSubMenus();
    SetShown(SubUserMenu, true);
    ShowSelector(MainMenuSelectors, 3);
    ShowRules();
}

void Start_Scene_Manager::HideSubUserMenu() {
    ResetSubMenus();
    SetShown(SubUserMenu, false);
}

// Each sub page opener starts here, which keeps one page and one selector lit. SubMenuSelectors
// must follow the order rules, description, visor manual, interface manual.
void Start_Scene_Manager::ResetSubMenus() {
    SetShown(WiRules, false);
    SetShown(WiAppDescription, false);
    SetShown(WiManualVisor, false);
    SetShown(WiManualInterface, false);
    HideAll(SubMenuSelectors);
}

void Start_Scene_Manager::ShowRules() {
    ResetSubMenus();
    SetShown(WiRules, true);
    ShowSelector(SubMenuSelectors, 0);
}

void Start_Scene_Manager::ShowAppDescription() {
    ResetSubMenus();
    SetShown(WiAppDescription, true);
    ShowSelector(SubMenuSelectors, 1);
}

void Start_Scene_Manager::ShowManualVisor() {
    ResetSubMenus();
    SetShown(WiManualVisor, true);
    ShowSelector(SubMenuSelectors, 2);
}

void Start_Scene_Manager::ShowManualInterface() {
    ResetSubMenus();
    SetShown(WiManualInterface, true);
    ShowSelector(SubMenuSelectors, 3);
}

void Start_Scene_Manager::sendtest() {
    session::Photon_Manager::REQ_Test();
    if (!session::Photon_Manager::Connected()) {
        ShowErrorIfLoaded("Проверка связи", "Нет связи с сервером");
        return;
    }
    // A negative time means no measurement exists yet. Otherwise adding 0.5 before the cut to a
    // whole number rounds to the nearest millisecond: 41.6 is shown as 42, 41.4 as 41.
    const double round_trip = session::Photon_Manager::RoundTripMs();
    ShowErrorIfLoaded("Проверка связи", round_trip < 0 ? std::string("Связь с сервером есть; время отклика ещё измеряется")
                                                       : "Связь с сервером есть: отклик " +
                                                             std::to_string(static_cast<long>(round_trip + 0.5)) + " мс");
}

} // namespace orvel::frontend

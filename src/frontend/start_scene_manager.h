// Start_Scene_Manager: the front end of "Start_Scene" (title screen, login, registration with
// the e-mail code, race catalogue and detail page, zone cards, rating, profile, menus). It is the
// scene's single instance in Inst and fills the session's front-end slot, so the dispatchers reach
// it while the scene is loaded and drop its answers otherwise. All fields are configured by the
// scene (src/content/); every reference is a Ref and may read empty. Main thread only.
#pragma once

#include "engine/component.h"
#include "engine/instance_slot.h"
#include "engine/picture.h"
#include "engine/ref.h"
#include "engine/routine.h"
#include "engine/scene_object.h"
#include "engine/template.h"
#include "engine/ui_button.h"
#include "engine/ui_text.h"
#include "engine/ui_text_field.h"
#include "frontend/race_ui.h"
#include "frontend/rating_ui.h"
#include "protocol/param_table.h"
#include "session/options.h"
#include "session/owners.h"
#include "session/photon_manager.h"

#include <glm/vec4.hpp>

#include <cstdint>
#include <functional>
#include <vector>

namespace orvel::frontend {

inline constexpr glm::vec4 kPlaceholderMissing{1.0f, 0.0f, 0.0f, 1.0f};
inline constexpr glm::vec4 kPlaceholderNormal{1.0f, 1.0f, 1.0f, 1.0f};
inline constexpr std::size_t kMaxRaces = 256;

class Start_Scene_Manager final : public engine::Component,
                                  public engine::InstanceSlot<Start_Scene_Manager>,
                                  public session::FrontEndOwner {
public:
    // [SECTION] configured: scene objects of the session
    engine::Ref<session::Options> _Options;
    engine::Ref<session::Photon_Manager> _Photon;

    // [SECTION] configured: title screen, login, registration
    bool Never_Sleep = true;
    engine::Ref<engine::SceneObject> Button_Start;
    engine::Ref<engine::SceneObject> Button_Enter;
    engine::Ref<engine::SceneObject> Button_Open_Registration;
    engine::Ref<engine::SceneObject> WI_Error_Auto_Connection;
    engine::Ref<engine::Text> Auto_Connection_Text;
    engine::Ref<engine::SceneObject> BG_Image_Slide_1;
    engine::Ref<engine::SceneObject> BG_Image_Slide_2;
    engine::Ref<engine::SceneObject> BG_Image_Main;
    engine::Ref<engine::SceneObject> WiLogin;
    engine::Ref<engine::TextField> InputLoginAutorization;
    engine::Ref<engine::TextField> InputPasswordAutorization;
    engine::Ref<engine::SceneObject> WiRegistration;
    engine::Ref<engine::TextField> InputSurname;
    engine::Ref<engine::TextField> InputName;
    engine::Ref<engine::TextField> InputFatherName;
    engine::Ref<engine::TextField> InputEmail;
    engine::Ref<engine::TextField> InputEmailConfirm;
    engine::Ref<engine::TextField> InputCity;
    engine::Ref<engine::TextField> InputPassword;
    engine::Ref<engine::TextField> InputConfirmPassword;
    engine::Ref<engine::Button> ButtonVerificateEmail;
    engine::Ref<engine::Button> Button_Train; // shown only while a "TrainScene" is registered
    engine::Ref<engine::Button> ButtonRegistration;
    // Draws the slide show's flash length in seconds (uniform 0.05 to 0.1 unless replaced).
    std::function<float()> slide_delay;

    // [SECTION] configured: races
    ParamTable Races;
    std::vector<engine::Ref<RaceInfoUI>> RaceInfos;
    int CurrentRaceIndex = 0;
    engine::Ref<engine::SceneObject> RaceContainer;
    engine::Template RaceInfoTemplate;
    engine::PictureRef DefaultInfoTexture;
    engine::Ref<engine::Text> LeftSelectButtonText;
    engine::Ref<engine::Text> RightSelectButtonText;
    engine::Ref<engine::SceneObject> WiRaceDetail;
    engine::Ref<RaceDetailUI> RaceDetailComponent;
    engine::Ref<engine::SceneObject> WiAllRaces;
    engine::Ref<engine::SceneObject> ButoonRaceSelectContainer;
    engine::Ref<ButtonSelectRaceUI> CurrentActiveButton;
    float ActiveButtonSize = 1.3f;
    glm::vec4 ButtonActiveColor{1.0f, 0.8f, 0.2f, 1.0f};
    glm::vec4 ButtonPassiveColor{1.0f, 1.0f, 1.0f, 1.0f};

    // [SECTION] configured: zone cards, rating, profile
    engine::Ref<engine::SceneObject> WiZoneCards;
    engine::Ref<engine::SceneObject> ZoneCardsContainer;
    engine::Template ZoneCardTemplate;
    engine::PictureRef DefaultCardTexture;
    engine::Ref<RatingUI> ratingUI;
    engine::Ref<engine::Text> UserNameText;
    engine::Ref<engine::Text> UsetCityText;
    // Shown on the profile only when the profile answer carries Interactive = true: the login holds
    // the administrator right.
    engine::Ref<engine::SceneObject> Button_Admin_Console;
    engine::Ref<engine::SceneObject> Button_World_Editor;

    // [SECTION] configured: menus
    engine::Ref<engine::SceneObject> MainUserMenu;
    engine::Ref<engine::SceneObject> WiRaces;
    engine::Ref<engine::SceneObject> WiRating;
    engine::Ref<engine::SceneObject> WiProfile;
    engine::Ref<engine::SceneObject> SubUserMenu;
    std::vector<engine::Ref<engine::SceneObject>> MainMenuSelectors;
    engine::Ref<engine::SceneObject> WiRules;
    engine::Ref<engine::SceneObject> WiAppDescription;
    engine::Ref<engine::SceneObject> WiManualVisor;
    engine::Ref<engine::SceneObject> WiManualInterface;
    std::vector<engine::Ref<engine::SceneObject>> SubMenuSelectors;

    // [SECTION] lifecycle
    void Awake() override;
    void Start() override;
    engine::Routine SlideShow();

    // [SECTION] title screen and login
    static void Check_Save();
    void BU_Login_Ok();
    void Show_Button_Enter() override;
    void Hide_Button_Enter() override;
    void ShowButtonRegistration() override;
    void HideButtonRegistration() override;
    void ShowWiLogin() override;
    void HideWiLogin() override;
    void Show_Button_Start() override;
    void Button_Start_Click();
    void ShowWiRegistration();
    void HideWiRegistration();
    void Show_WI_Error_Auto_Connection(bool lost) override;
    void Hide_WI_Error_Auto_Connection() override;
    void ShowReturnRaceMessage(std::int64_t RaceId) override;

    // [SECTION] registration
    void ResetInputFieldColor(engine::TextField& inputField);
    void EnterConfirmCode();
    void SendEmailVerification();
    void ButtonRegistrarion();
    void RegistrationResult(const ParamTable& registrationResult) override;
    void VerificationResult(const ParamTable& verificationResult) override;

    // [SECTION] races
    void ShowAllRaces(const ParamTable& AllRaces) override;
    void SetActiveRace(int RaceIndex);
    void NextRace();
    void PreviousRace();
    void ShowRaceInfos(int RaceIndex);
    void ShowRaceDetail(const ParamTable& Race);
    void HideRaceDetail();
    void HideAllRaces();
    void ButtonGetCheckPoint(std::int32_t CheckPointId);
    void ButtonTrainClick();
    void ButtonBuyRace();
    void SetActiveButton(ButtonSelectRaceUI& ActiveButton);

    // [SECTION] zone cards, rating, profile
    void ShowZoneCard(const ParamTable& CheckPoint) override;
    void HideZoneCards();
    void ShowRating(const ParamTable& Rating) override;
    void ShowUserProfile(const ParamTable& userData) override;
    void ButtonAdminConsoleClick();
    void ButtonWorldEditorClick();

    // [SECTION] menus
    void ShowMainUserMenu();
    void HideMainUserMenu();
    void ResetMainMenus();
    void ShowWiRaces();
    void ShowWiRating();
    void ShowWiProfile();
    void ShowHelp();
    void HideSubUserMenu();
    void ResetSubMenus();
    void ShowRules();
    void ShowAppDescription();
    void ShowManualVisor();
    void ShowManualInterface();
    void sendtest();

private:
    // The race tables the cards show, in list order (races that cannot be shown are left out).
    std::vector<ParamTable> shown_races_;
};

} // namespace orvel::frontend

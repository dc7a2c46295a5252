// Start_Scene_Manager: scene start, slide show, login and registration.
#include "frontend/start_scene_manager.h"

#include "engine/engine.h"
#include "frontend/mail_address.h"
#include "frontend/show_error_ui.h"
#include "platform/location.h"
#include "platform/log.h"
#include "protocol/codes.h"
#include "platform/permissions.h"
#include "session/client_services.h"
#include "session/options.h"
#include "session/log_mask.h"

#include <charconv>
#include <random>

namespace orvel::frontend {

namespace {

void SetShown(const engine::Ref<engine::SceneObject>& object, bool shown) {
    if (object) object->SetActive(shown);
}

void SetInteractable(const engine::Ref<engine::Button>& button, bool interactable) {
    if (button) button->interactable = interactable;
}

// A field the scene left unset reads as empty text, so the forms treat it as not filled in.
std::string TextOf(const engine::Ref<engine::TextField>& field) { return field ? field->GetText() : std::string(); }

// The colour stays until ResetInputFieldColor puts the normal one back.
void MarkMissing(const engine::Ref<engine::TextField>& field) {
    if (field && field->placeholder) field->placeholder->color = kPlaceholderMissing;
}

// Parses the typed address with the debug lines the front end writes.
bool MailAddressParses(const std::string& text) {
    auto parsed = ParseMailAddress(text);
    if (const auto* address = std::get_if<MailAddress>(&parsed)) {
        LogDebug("mail adress " + session::MaskEmail(address->Address()));
        return true;
    }
    // The result holds either an address or an error, so once the address is ruled out the error
    // can be taken directly.
    LogDebug("bad email " + std::get<MailAddressError>(parsed).message);
    return false;
}

// The game's mail goes out through servers that take plain (ASCII) addresses only; a display
// name around the address may be in any script.
bool IsLatinAddress(const std::string& text) {
    const auto parsed = ParseMailAddress(text);
    const auto* address = std::get_if<MailAddress>(&parsed);
    if (!address) return true; // reported as not parsing
    // Every byte of a non-ASCII character in UTF-8 has its top bit set, so one byte at or above
    // 0x80 is enough to refuse. The unsigned type matters: as a signed char such a byte would be
    // negative and pass the test.
    for (const unsigned char c : address->Address())
        if (c >= 0x80) return false;
    return true;
}

const char* const kLatinAddressOnly =
    "Адрес e-mail должен быть записан латинскими буквами (например, ivan@mail.ru); адреса с русскими буквами не поддерживаются";

// The reason the server gave for a refusal, or fallback when it gave none.
std::string ServerReason(const ParamTable& answer, std::string fallback) {
    // Counted in bytes: Russian letters take two each in UTF-8, so about 500 of them fit. A longer
    // reason is replaced by the fallback as a whole, not cut, which could split a character.
    constexpr std::size_t kMaxReasonBytes = 1000;
    const std::string* text = answer.GetPtr<std::string>(Params::Text);
    if (!text || text->empty() || text->size() > kMaxReasonBytes) return fallback;
    return *text;
}

} // namespace

// [SECTION] lifecycle

void Start_Scene_Manager::Awake() {
    // These settings are applied before the claim below, so they take effect even if this object
    // does not become the instance.
    engine::RuntimeSettings& settings = GetEngine().Settings();
    settings.run_in_background = true;
    settings.target_frame_rate = 30;
    if (Never_Sleep) settings.sleep_timeout = engine::SleepTimeout::NeverSleep;
    // Without the claim the object stops here and does not fill the session's front-end slot, so
    // answers are not directed to it.
    if (!ClaimInst()) return;
    session::Owners::front_end.Fill(*this, *this);
    // A function configured beforehand is kept. The generator sits behind a shared pointer so that
    // copies of the function draw from one sequence instead of each repeating the same numbers.
    if (!slide_delay) {
        auto generator = std::make_shared<std::mt19937>(std::random_device{}());
        slide_delay = [generator] { return std::uniform_real_distribution<float>(0.05f, 0.1f)(*generator); };
    }
}

// Either returns the player to a menu page or runs the first start. Coming back from the game
// opens the rating, from the administration the profile, from training the races; if several flags
// are set, the first tested wins. These branches skip the slide show, the connection set-up and
// the permission request.
void Start_Scene_Manager::Start() {
    if (_Options) _Options->Setup();
    // Read after Setup, so the flags tested below are those of the options as set up. With no
    // options object, this is treated as a first start.
    const session::Options* options = session::Options::Inst.Get();
    if (options && options->ReturnFromGame) {
        ShowMainUserMenu();
        ShowWiRating();
        return;
    }
    if (options && options->ReturnFromAdmin) {
        ShowMainUserMenu();
        ShowWiProfile();
        return;
    }
    if (options && options->ReturnFromTrain) {
        ShowMainUserMenu();
        ShowWiRaces();
        return;
    }
    // Runs as a routine, so its waits do not hold up the connection set-up below.
    StartRoutine(SlideShow());
    if (_Photon) _Photon->Initialize();
    ClientServices& services = Services();
    // Either service may be absent; the start goes on without it.
    if (services.location) services.location->Start();
    if (services.permissions) services.permissions->RequestUserAuthorization(UserAuthorization::WebCam);
}

// Flashes two slides in turn for three rounds, then shows the main picture. That makes six waits,
// so with the default delay of 0.05 to 0.1 seconds they add up to 0.3 to 0.6 seconds.
engine::Routine Start_Scene_Manager::SlideShow() {
    int cycles = 0;
    SetShown(BG_Image_Slide_1, true);
    while (true) {
        co_await engine::WaitSeconds{slide_delay()};
        SetShown(BG_Image_Slide_1, false);
        SetShown(BG_Image_Slide_2, true);
        co_await engine::WaitSeconds{slide_delay()};
        SetShown(BG_Image_Slide_2, false);
        ++cycles;
        // Leaves after the second slide is hidden and before the first is shown again, so neither
        // slide is still on when the main picture appears.
        if (cycles >= 3) break;
        SetShown(BG_Image_Slide_1, true);
    }
    SetShown(BG_Image_Main, true);
}

// [SECTION] title screen and login

void Start_Scene_Manager::Check_Save() { session::Check_Save(); }

// Reports one empty field at a time, login first, and sends nothing until both are filled.
void Start_Scene_Manager::BU_Login_Ok() {
    const std::string login = TextOf(InputLoginAutorization);
    const std::string password = TextOf(InputPasswordAutorization);
    if (login.empty()) {
        ShowErrorIfLoaded("Ошибка", "Поле логин не может быть пустым");
        return;
    }
    if (password.empty()) {
        ShowErrorIfLoaded("Ошибка", "Поле пароль не может быть пустым");
        return;
    }
    session::Photon_Manager::REQ_Login(login, password, User_Type::User);
    // Kept as soon as the request is made, before any answer. Without an options object the login
    // is still sent, just not remembered.
    if (session::Options::Inst) {
        session::Options::Inst->User_Login = login;
        // Only the digest is kept: it is what the saved login stores and sends.
        session::Options::Inst->User_Password = session::Options::GetStringHash(password);
    }
}

void Start_Scene_Manager::Show_Button_Enter() { SetShown(Button_Enter, true); }
void Start_Scene_Manager::Hide_Button_Enter() { SetShown(Button_Enter, false); }
void Start_Scene_Manager::ShowButtonRegistration() { SetShown(Button_Open_Registration, true); }
void Start_Scene_Manager::HideButtonRegistration() { SetShown(Button_Open_Registration, false); }
void Start_Scene_Manager::ShowWiLogin() { SetShown(WiLogin, true); }
void Start_Scene_Manager::HideWiLogin() { SetShown(WiLogin, false); }
void Start_Scene_Manager::Show_Button_Start() { SetShown(Button_Start, true); }
void Start_Scene_Manager::ShowWiRegistration() { SetShown(WiRegistration, true); }
void Start_Scene_Manager::HideWiRegistration() { SetShown(WiRegistration, false); }
void Start_Scene_Manager::Show_WI_Error_Auto_Connection(bool lost) {
    // The flag picks between a connection that was lost and one not made yet; the text is set
    // first, so the window opens with the right wording.
    if (Auto_Connection_Text)
        Auto_Connection_Text->text = lost ? "Связь с сервером потеряна. Переподключаемся…"
                                          : "Нет связи с сервером. Подключаемся…";
    SetShown(WI_Error_Auto_Connection, true);
}
void Start_Scene_Manager::Hide_WI_Error_Auto_Connection() { SetShown(WI_Error_Auto_Connection, false); }

void Start_Scene_Manager::Button_Start_Click() {
    ResetMainMenus();
    ShowMainUserMenu();
    ShowWiRaces();
}

// Only records the race; no page or window opens here.
void Start_Scene_Manager::ShowReturnRaceMessage(std::int64_t RaceId) {
    LogDebug("you can return race id " + std::to_string(RaceId));
    // The race cards mark this one as joined.
    if (session::Options::Inst) session::Options::Inst->RaceId = RaceId;
}

// [SECTION] registration

void Start_Scene_Manager::ResetInputFieldColor(engine::TextField& inputField) {
    if (inputField.placeholder) inputField.placeholder->color = kPlaceholderNormal;
}

// Reveals the registration button once the code has 4 characters; shortening it later does not
// hide the button again. Characters are counted, not bytes, so two Russian letters count as 2
// although they take 4 bytes.
void Start_Scene_Manager::EnterConfirmCode() {
    if (!InputEmailConfirm) return;
    ResetInputFieldColor(*InputEmailConfirm);
    if (engine::Utf8Length(InputEmailConfirm->GetText()) >= 4 && ButtonRegistration)
        ButtonRegistration->Object().SetActive(true);
}

// The button is switched off first so that a second click cannot send another request. Each
// refusal below switches it back on; after a successful send it stays off until
// VerificationResult.
void Start_Scene_Manager::SendEmailVerification() {
    SetInteractable(ButtonVerificateEmail, false);
    const std::string email = TextOf(InputEmail);
    bool failed = false;
    if (email.empty()) {
        MarkMissing(InputEmail);
        failed = true;
    }
    // Runs for an empty address too; both tests only set the flag, so the user gets one message.
    if (!MailAddressParses(email)) failed = true;
    if (failed) {
        ShowErrorIfLoaded("Ошибка", "Проверьте, верно ли указан e-mail");
        SetInteractable(ButtonVerificateEmail, true);
        return;
    }
    // Comes after the parse test, because IsLatinAddress accepts text that does not parse.
    if (!IsLatinAddress(email)) {
        ShowErrorIfLoaded("Ошибка", kLatinAddressOnly);
        SetInteractable(ButtonVerificateEmail, true);
        return;
    }
    // Not connected: no answer will come, so the button is given back at once.
    if (!session::Photon_Manager::REQ_EmailVerification(email)) SetInteractable(ButtonVerificateEmail, true);
}

// Goes through all the checks before reporting, so every empty field is marked in one pass. The
// button is off meanwhile and comes back on each refusal, on a failed send, or in
// RegistrationResult.
void Start_Scene_Manager::ButtonRegistrarion() {
    SetInteractable(ButtonRegistration, false);
    bool missing = false;
    for (const auto* field : {&InputSurname, &InputName, &InputFatherName, &InputEmail, &InputEmailConfirm, &InputCity,
                              &InputPassword, &InputConfirmPassword}) {
        if (TextOf(*field).empty()) {
            MarkMissing(*field);
            missing = true;
        }
    }
    const bool passwords_differ = TextOf(InputPassword) != TextOf(InputConfirmPassword);
    const bool address_ok = MailAddressParses(TextOf(InputEmail));
    const std::string code_text = TextOf(InputEmailConfirm);
    std::int32_t code = 0;
    // The whole text has to be a number that fits 32 bits. "12a4" stops after 12, short of the
    // end, and is refused, as are a leading space and a number too large; "0042" passes and
    // becomes 42. Empty text fails as well, but was already counted as missing.
    const auto [end, error] = std::from_chars(code_text.data(), code_text.data() + code_text.size(), code);
    const bool code_ok = error == std::errc() && end == code_text.data() + code_text.size();
    if (!code_ok && !code_text.empty()) LogDebug("verification code is not a number: " + session::MaskSecret(code_text));
    if (missing || passwords_differ || !address_ok || !code_ok) {
        SetInteractable(ButtonRegistration, true);
        ShowErrorIfLoaded("Ошибка", "все поля должны быть заполнены \n пароли должны совпадать");
        return;
    }
    // A separate test with its own message, reached only with an address that parses.
    if (!IsLatinAddress(TextOf(InputEmail))) {
        SetInteractable(ButtonRegistration, true);
        ShowErrorIfLoaded("Ошибка", kLatinAddressOnly);
        return;
    }
    // The three name fields travel as one string: surname, name, father's name, with a single
    // space between them.
    const std::string name = TextOf(InputSurname) + " " + TextOf(InputName) + " " + TextOf(InputFatherName);
    LogDebug("send VerificationCode " + session::MaskSecret(code_text));
    ParamTable registration;
    // The password goes as its digest, made by the same function BU_Login_Ok uses for the stored
    // login. The repeated password is only compared above and not sent.
    registration.Set(Params::User_Name, name)
        .Set(Params::UserEmail, TextOf(InputEmail))
        .Set(Params::VerificationCode, code)
        .Set(Params::UserCity, TextOf(InputCity))
        .Set(Params::User_Password, session::Options::GetStringHash(TextOf(InputPassword)));
    LogDebug("Name " + session::MaskName(name));
    // A false result means nothing was sent and RegistrationResult will not follow, so the button
    // is released here.
    if (!session::Photon_Manager::REQ_Registration(registration)) SetInteractable(ButtonRegistration, true);
}

// The button is released before the answer is read, so an answer without a code or with an unknown
// one cannot leave it stuck.
void Start_Scene_Manager::VerificationResult(const ParamTable& verificationResult) {
    SetInteractable(ButtonVerificateEmail, true);
    const auto code = verificationResult.Get<std::int32_t>(Params::Return_Code);
    if (!code) return;
    const std::string email = TextOf(InputEmail);
    switch (static_cast<Return_Code>(*code)) {
    case Return_Code::Ok:
        ShowErrorIfLoaded("Код выслан", "Проверьте почту " + email);
        // Off again after success: a code is on its way, and a further click would ask for
        // another.
        SetInteractable(ButtonVerificateEmail, false);
        break;
    case Return_Code::Fail:
        // The server's own reason comes first; the local text is used when it is missing, empty or
        // too long.
        ShowErrorIfLoaded("ошибка", ServerReason(verificationResult, "Не удалось отправить сообщение на " + email +
                                                                         ". Проверьте, верно ли указан e-mail"));
        break;
    case Return_Code::EmailAlreadyExist:
        ShowErrorIfLoaded("ошибка", "Адресс " + email + " \n уже зарегистрирован на сервере");
        break;
    default:
        break;
    }
}

// Releases the button that ButtonRegistrarion switched off, whatever the answer says. Only success
// closes the window; on a refusal the form stays open with its fields as typed, so they can be
// corrected.
void Start_Scene_Manager::RegistrationResult(const ParamTable& registrationResult) {
    SetInteractable(ButtonRegistration, true);
    const auto code = registrationResult.Get<std::int32_t>(Params::Return_Code);
    if (!code) return;
    switch (static_cast<Return_Code>(*code)) {
    case Return_Code::Ok:
        ShowErrorIfLoaded("Поздравляем", "Вы успешно зарегистрировались");
        HideWiRegistration();
        break;
    case Return_Code::Fail:
        ShowErrorIfLoaded("ошибка", ServerReason(registrationResult, "Код подтверждения почты не совпадает"));
        break;
    case Return_Code::EmailAlreadyExist:
        ShowErrorIfLoaded("Ошибка", "Адресс " + TextOf(InputEmail) + " \n уже зарегистрирован на сервере");
        break;
    // Other codes show no message; the button is already usable again.
    default:
        break;
    }
}

} // namespace orvel::frontend

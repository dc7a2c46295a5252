// [FrontEnd][Login] scene start, the slide show, automatic and manual login, registration with the
// e-mail code, the error panel and the connection-lost notice, on the real "Start_Scene".
#include "frontend/front_end_fixture.h"
#include "frontend/start_scene_manager.h"

namespace orvel::test {
namespace {

// Placeholder colours are compared exactly with these two: red marks a field refused as empty,
// white a field that is filled in or was edited since.
const glm::vec4 kRed{1, 0, 0, 1};
const glm::vec4 kWhite{1, 1, 1, 1};

TEST_F(FrontEndTest, WithoutASavedLoginTheTitleScreenOffersEnterAndRegistration) {
    // No Connect status is queued, so the first checks see the title screen with a peer but no
    // session.
    StartClient(false);
    EXPECT_FALSE(Shown("Button_Enter")) << "nothing before the session connects";
    EXPECT_TRUE(Shown("BG_Image_Main")) << "the slide show has ended on the main background";
    EXPECT_FALSE(Shown("BG_Image_Slide_1"));
    EXPECT_FALSE(Shown("BG_Image_Slide_2"));
    EXPECT_EQ(location.Status(), LocationStatus::Initialising) << "the location service was started";
    EXPECT_EQ(permissions.authorization_requests().front(), UserAuthorization::WebCam);
    EXPECT_EQ(engine.Settings().target_frame_rate, 30);
    EXPECT_TRUE(engine.Settings().run_in_background);
    peer->QueueStatus(net::StatusCode::Connect);
    Frames(1);
    EXPECT_TRUE(Shown("Button_Enter"));
    EXPECT_TRUE(Shown("Button_Open_Registration"));
    EXPECT_FALSE(Shown("Button_Start"));
    // Without saved credentials the Connect alone sends nothing; the player has to choose a button
    // first.
    EXPECT_TRUE(peer->sent.empty());
}

TEST_F(FrontEndTest, ASavedLoginLogsInAtConnectAndTheStartButtonOpensTheRaceList) {
    LogIn();
    // The request went out on the Connect status, before any button was pressed.
    ASSERT_EQ(peer->SentOf(Op(Request::Login)).size(), 1u);
    EXPECT_FALSE(Shown("Button_Enter"));
    EXPECT_FALSE(Shown("Button_Open_Registration"));
    ASSERT_TRUE(Shown("Button_Start"));
    ASSERT_TRUE(Press("Button_Start"));
    EXPECT_TRUE(Shown("MainUserMenu"));
    EXPECT_TRUE(Shown("WiRaces"));
    EXPECT_TRUE(Shown("MainMenuSelector_0"));
    // Opening the menu asks for the race list exactly once, although both the menu and its first
    // tab become visible.
    EXPECT_EQ(peer->SentOf(Op(Request::GetRaces)).size(), 1u);
}

TEST_F(FrontEndTest, TheManualLoginChecksTheFieldsThenSendsTheDigestAndAFailureReopensTheWindow) {
    StartClient();
    ASSERT_TRUE(Press("Button_Enter"));
    ASSERT_TRUE(Shown("WiLogin"));
    // Both fields are empty here, yet only the login is reported: the checks run in order and stop
    // at the first failure. The password message appears once the login is filled in.
    Press("Button_Login_Ok");
    EXPECT_EQ(ErrorShown(), "Ошибка\n\nПоле логин не может быть пустым") << "only the login message";
    Type("InputLoginAutorization", "ivan@example.org");
    Press("Button_Login_Ok");
    EXPECT_EQ(ErrorShown(), "Ошибка\n\nПоле пароль не может быть пустым");
    // Neither refused attempt reached the peer.
    EXPECT_TRUE(peer->sent.empty());
    Type("InputPasswordAutorization", "пароль");
    Press("Button_Login_Ok");
    // The request carries the login as typed but the digest in place of the password text.
    const auto logins = peer->SentOf(Op(Request::Login));
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].parameters.Get<std::string>(Params::User_Login), "ivan@example.org");
    EXPECT_EQ(logins[0].parameters.Get<std::string>(Params::User_Password),
              "2DBF1C042CA33E94D587C5EBAA128C5760BB141F2FD7039DEF07E86E75CF0CD3");

    // Closing the window first proves that the failed answer opens it again by itself.
    Press("Button_Close_Login");
    Respond(Request::Login, static_cast<std::int16_t>(Return_Code::Fail));
    EXPECT_TRUE(Shown("WiLogin"));
    EXPECT_EQ(ErrorShown(), "Ошибка\n\nНеверный логин или пароль");
    EXPECT_TRUE(Shown("Button_Enter"));
    // A refused password must not be stored, or the next start would log in with it automatically.
    EXPECT_EQ(credentials.store_count(), 0);

    // Nothing is typed again: the fields kept their text through the close and the failure, which
    // is why the same digest is stored below.
    Press("Button_Login_Ok");
    Respond(Request::Login, 0);
    EXPECT_TRUE(Shown("Button_Start"));
    EXPECT_FALSE(Shown("WiLogin"));
    // Credentials and login are saved only now, after the accepted answer. The login is looked up
    // in the flushed preferences, not just among the values that were set.
    EXPECT_EQ(credentials.Load("User_Password"), "2DBF1C042CA33E94D587C5EBAA128C5760BB141F2FD7039DEF07E86E75CF0CD3");
    EXPECT_EQ(preferences.flushed().at("User_Login"), "ivan@example.org");
}

TEST_F(FrontEndTest, ALoginAnswerNamingARaceOnlyWritesADebugLine) {
    StartClient();
    ParamTable answer;
    // The race id travels as a 64-bit integer. The login itself succeeds, so no error panel may
    // open.
    answer.Set(Params::RaceId, std::int64_t{42});
    Respond(Request::Login, 0, answer);
    EXPECT_TRUE(Logged("you can return race id 42"));
    EXPECT_EQ(ErrorShown(), "<hidden>");
}

TEST_F(FrontEndTest, TwoErrorsInARowLeaveOnlyTheSecondWithItsCaptionInBold) {
    StartClient();
    // Both messages arrive without the panel being closed in between, so the second must replace
    // the first and not be appended to it.
    ParamTable first;
    first.Set(Params::Caption, std::string("Первая")).Set(Params::Text, std::string("один"));
    ParamTable second;
    second.Set(Params::Caption, std::string("Вторая")).Set(Params::Text, std::string("два"));
    Respond(Request::Message, 0, first);
    Respond(Request::Message, 0, second);
    const auto* text = Obj("ErrorText")->GetComponent<engine::Text>();
    // The text property keeps the markup tags, while Runs() holds the split result: the first run
    // is the caption without tags and with the bold flag set.
    EXPECT_EQ(text->text, "<b>Вторая</b>\n\nдва");
    ASSERT_FALSE(text->Runs().empty());
    EXPECT_EQ(text->Runs()[0], (engine::TextRun{"Вторая", true}));
    Press("Button_Close_Error");
    EXPECT_FALSE(Shown("WiError"));
}

// Each test starts connected but not logged in, with the registration window open and all its
// fields empty.
class RegistrationTest : public FrontEndTest {
protected:
    void SetUp() override {
        StartClient();
        ASSERT_TRUE(Press("Button_Open_Registration"));
        ASSERT_TRUE(Shown("WiRegistration"));
    }
    // Fills in a form that passes every check. Tests call it first and then overwrite single
    // fields, so a refusal can only come from the field they changed.
    void FillAll() {
        Type("InputSurname", "Иванов");
        Type("InputName", "Иван");
        Type("InputFatherName", "Иванович");
        Type("InputEmail", "ivan@example.org");
        Type("InputEmailConfirm", "4821");
        Type("InputCity", "Казань");
        Type("InputPassword", "пароль");
        Type("InputConfirmPassword", "пароль");
    }
    bool Interactable(const std::string& path) { return Obj(path)->GetComponent<engine::Button>()->interactable; }
};

TEST_F(RegistrationTest, TheRegistrationButtonAppearsWithTheFourthCharacterOfTheCodeAndStays) {
    EXPECT_FALSE(Shown("ButtonRegistration"));
    // Three characters are not enough and the fourth shows the button. Cutting the code back to
    // one character afterwards does not hide it, so a short code has to be caught when the form is
    // sent.
    Type("InputEmailConfirm", "482");
    EXPECT_FALSE(Shown("ButtonRegistration"));
    Type("InputEmailConfirm", "4821");
    EXPECT_TRUE(Shown("ButtonRegistration"));
    Type("InputEmailConfirm", "4");
    EXPECT_TRUE(Shown("ButtonRegistration"));
}

TEST_F(RegistrationTest, EmptyFieldsTurnRedAndAnEditTurnsOnlyThatOneWhiteAgain) {
    // Everything except the city is filled in, so exactly one placeholder may turn red.
    Type("InputEmailConfirm", "4821");
    Type("InputSurname", "Иванов");
    Type("InputName", "Иван");
    Type("InputFatherName", "Иванович");
    Type("InputEmail", "ivan@example.org");
    Type("InputPassword", "пароль");
    Type("InputConfirmPassword", "пароль");
    Press("ButtonRegistration");
    EXPECT_EQ(PlaceholderColour("InputCity"), kRed);
    EXPECT_EQ(PlaceholderColour("InputSurname"), kWhite);
    // One message serves both empty fields and unequal passwords; here it appears although the
    // passwords match.
    EXPECT_EQ(ErrorShown(), "Ошибка\n\nвсе поля должны быть заполнены \n пароли должны совпадать");
    // Nothing was sent, so no answer could enable the button again; it has to be usable straight
    // away.
    EXPECT_TRUE(Interactable("ButtonRegistration"));
    EXPECT_TRUE(peer->SentOf(Op(Request::Registartion)).empty());

    // Typing replaces the content of a field, so an empty text clears the surname, which was white
    // until now. The next press has to mark it as well as the city.
    Type("InputSurname", "");
    Type("InputCity", "");
    Press("ButtonRegistration");
    EXPECT_EQ(PlaceholderColour("InputSurname"), kRed);
    EXPECT_EQ(PlaceholderColour("InputCity"), kRed);
    // One letter is enough to clear the mark. The surname was not touched and stays red until it
    // is edited itself.
    Type("InputCity", "К");
    EXPECT_EQ(PlaceholderColour("InputCity"), kWhite);
    EXPECT_EQ(PlaceholderColour("InputSurname"), kRed);
}

TEST_F(RegistrationTest, DifferentPasswordsOrARejectedAddressGiveTheCombinedMessageWithoutColouring) {
    // Each round breaks one rule with no field left empty: a password differing only in the case
    // of its first letter, an address with two @ signs, and a code with a letter among its digits.
    // Filling everything again at the start of a round repairs the field the previous one spoiled.
    for (const auto& [field, text] : std::vector<std::pair<std::string, std::string>>{
             {"InputConfirmPassword", "Пароль"}, {"InputEmail", "ivan@@example.org"}, {"InputEmailConfirm", "48a1"}}) {
        FillAll();
        Type(field, text);
        Press("ButtonRegistration");
        EXPECT_EQ(ErrorShown(), "Ошибка\n\nвсе поля должны быть заполнены \n пароли должны совпадать") << field;
        // Red means empty, not wrong, so even the field that caused the refusal stays white.
        for (const char* name : {"InputSurname", "InputEmail", "InputPassword", "InputConfirmPassword"})
            EXPECT_EQ(PlaceholderColour(name), kWhite) << field << " " << name;
        EXPECT_TRUE(Interactable("ButtonRegistration"));
        EXPECT_TRUE(peer->SentOf(Op(Request::Registartion)).empty()) << field;
    }
}

TEST_F(RegistrationTest, AValidFormSendsTheRegistrationTableWithTheDigestAndTheAnswersAreShown) {
    FillAll();
    Press("ButtonRegistration");
    const auto sent = peer->SentOf(Op(Request::Registartion));
    ASSERT_EQ(sent.size(), 1u);
    // The three name fields are joined by single spaces in the order surname, name, father's name,
    // and the code "4821" is sent as the integer 4821. Comparing whole tables also catches a
    // parameter too many, such as the password confirmation.
    ParamTable expected;
    expected.Set(Params::User_Name, std::string("Иванов Иван Иванович"))
        .Set(Params::UserEmail, std::string("ivan@example.org"))
        .Set(Params::VerificationCode, 4821)
        .Set(Params::UserCity, std::string("Казань"))
        .Set(Params::User_Password, std::string("2DBF1C042CA33E94D587C5EBAA128C5760BB141F2FD7039DEF07E86E75CF0CD3"));
    EXPECT_EQ(sent[0].parameters, expected);
    EXPECT_FALSE(Interactable("ButtonRegistration")) << "until the answer";
    EXPECT_TRUE(Logged("Name И. И. И.")) << "the debug lines stay, masked";
    EXPECT_TRUE(Logged("send VerificationCode ****"));
    // No log line may hold the code, the surname or the start of the address in clear. Searching
    // for the surname also covers the father's name, which begins with the same letters.
    for (const auto& line : log) {
        EXPECT_EQ(line.find("4821"), std::string::npos) << line;
        EXPECT_EQ(line.find("Иванов"), std::string::npos) << line;
        EXPECT_EQ(line.find("ivan@"), std::string::npos) << line;
    }

    // The result is in the Return_Code parameter; the response's own code is 0 each time. The key
    // -1 stands for result 1 with a server text, so result 1 is tried both ways: without a text
    // the client uses its own message, with one it shows the server's. Success comes last because
    // it closes the window.
    const std::vector<std::pair<int, std::string>> answers{
        {1, "ошибка\n\nКод подтверждения почты не совпадает"},
        {-1, "ошибка\n\nНазвание города длиннее 128 символов"}, // a Fail with the server's reason
        {3, "Ошибка\n\nАдресс ivan@example.org \n уже зарегистрирован на сервере"},
        {0, "Поздравляем\n\nВы успешно зарегистрировались"},
    };
    for (const auto& [code, text] : answers) {
        // The panel from the round before is closed so that the text checked below belongs to the
        // new answer.
        Press("Button_Close_Error");
        ParamTable answer;
        answer.Set(Params::Return_Code, code < 0 ? 1 : code);
        if (code < 0) answer.Set(Params::Text, std::string("Название города длиннее 128 символов"));
        Respond(Request::Registartion, 0, answer);
        EXPECT_EQ(ErrorShown(), text);
        EXPECT_TRUE(Interactable("ButtonRegistration"));
    }
    EXPECT_FALSE(Shown("WiRegistration")) << "a successful registration closes the window";
    EXPECT_TRUE(Shown("Button_Enter")) << "and does not log in";
}

TEST_F(RegistrationTest, AnUnknownRegistrationAnswerOnlyReenablesTheButton) {
    FillAll();
    Press("ButtonRegistration");
    // Result 2 has no message of its own. The button must still come back, or the form could not
    // be sent again.
    Respond(Request::Registartion, 0, ParamTable().Set(Params::Return_Code, 2));
    EXPECT_EQ(ErrorShown(), "<hidden>");
    EXPECT_TRUE(Interactable("ButtonRegistration"));
}

TEST_F(RegistrationTest, TheCodeRequestChecksTheAddressAndOnlyASentCodeKeepsTheButtonDisabled) {
    // The address is still empty, which gives the red placeholder together with the message.
    Press("ButtonVerificateEmail");
    EXPECT_EQ(PlaceholderColour("InputEmail"), kRed);
    EXPECT_EQ(ErrorShown(), "Ошибка\n\nПроверьте, верно ли указан e-mail");
    EXPECT_TRUE(Interactable("ButtonVerificateEmail"));
    // This text is not empty but is no address either; it is stopped before the peer and leaves
    // the button usable.
    Type("InputEmail", "не адрес");
    Press("ButtonVerificateEmail");
    EXPECT_TRUE(peer->SentOf(Op(Request::EmailVerification)).empty());
    EXPECT_TRUE(Interactable("ButtonVerificateEmail"));

    // An address with a display name is accepted. The request keeps the whole text, while the log
    // line has only the address, masked after its first letter.
    Type("InputEmail", "Иван <ivan@example.org>");
    Press("ButtonVerificateEmail");
    const auto sent = peer->SentOf(Op(Request::EmailVerification));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].parameters.Get<std::string>(Params::UserEmail), "Иван <ivan@example.org>") << "the text as typed";
    EXPECT_TRUE(Logged("mail adress i***@example.org"));
    EXPECT_FALSE(Interactable("ButtonVerificateEmail"));

    // The last value tells whether the code button is usable after the answer, and -1 again means
    // result 1 with a server text. Result 7 is unknown: no panel, but the button comes back. No
    // new request is made between rounds, so the button is already enabled when the final 0
    // arrives, and that answer has to disable it.
    const std::vector<std::tuple<int, std::string, bool>> answers{
        {1, "ошибка\n\nНе удалось отправить сообщение на Иван <ivan@example.org>. Проверьте, верно ли указан e-mail", true},
        {-1, "ошибка\n\nКод уже выслан на ivan@example.org. Новый код можно запросить через 12 с", true},
        {3, "ошибка\n\nАдресс Иван <ivan@example.org> \n уже зарегистрирован на сервере", true},
        {7, "<hidden>", true},
        {0, "Код выслан\n\nПроверьте почту Иван <ivan@example.org>", false},
    };
    for (const auto& [code, text, enabled] : answers) {
        Press("Button_Close_Error");
        ParamTable answer;
        answer.Set(Params::Return_Code, code < 0 ? 1 : code);
        if (code < 0) answer.Set(Params::Text, std::string("Код уже выслан на ivan@example.org. Новый код можно запросить через 12 с"));
        Respond(Request::EmailVerification, 0, answer);
        EXPECT_EQ(ErrorShown(), text) << code;
        EXPECT_EQ(Interactable("ButtonVerificateEmail"), enabled) << code;
    }
}

TEST_F(RegistrationTest, AnAddressWithRussianLettersIsRefusedAsNotValidBeforeAnythingIsSent) {
    const std::string latin_only = "Ошибка\n\nАдрес e-mail должен быть записан латинскими буквами (например, ivan@mail.ru); "
                                   "адреса с русскими буквами не поддерживаются";
    // The address parser accepts Cyrillic addresses, so this refusal is a separate check with its
    // own message, and both buttons apply it.
    Type("InputEmail", "пётр@пример.рф");
    Press("ButtonVerificateEmail");
    EXPECT_EQ(ErrorShown(), latin_only);
    EXPECT_TRUE(Interactable("ButtonVerificateEmail"));
    FillAll();
    // The address is typed after FillAll, which would otherwise put the valid Latin one back.
    Type("InputEmail", "пётр@пример.рф");
    Press("ButtonRegistration");
    EXPECT_EQ(ErrorShown(), latin_only);
    EXPECT_TRUE(Interactable("ButtonRegistration"));
    EXPECT_TRUE(peer->SentOf(Op(Request::EmailVerification)).empty());
    EXPECT_TRUE(peer->SentOf(Op(Request::Registartion)).empty());
}

TEST_F(RegistrationTest, WhileDisconnectedTheAccountButtonsComeBackAtOnce) {
    FillAll();
    // The form is complete before the connection drops, so both presses pass the field checks and
    // get as far as the peer, which counts two refusals.
    peer->QueueStatus(net::StatusCode::Disconnect);
    Frames(1);
    Press("ButtonVerificateEmail");
    Press("ButtonRegistration");
    EXPECT_EQ(peer->refused_requests, 2);
    EXPECT_TRUE(Interactable("ButtonVerificateEmail")) << "no answer will come";
    EXPECT_TRUE(Interactable("ButtonRegistration"));
}

TEST_F(FrontEndTest, ALostConnectionShowsTheNoticeAndTheReconnectLogsInAgain) {
    LogIn();
    peer->QueueStatus(net::StatusCode::Disconnect);
    Frames(1);
    EXPECT_TRUE(Shown("WI_Error_Auto_Connection"));
    // The pause is long enough for the client to try again by itself: the second entry in connects
    // is that attempt.
    Seconds(1.1f);
    ASSERT_EQ(peer->connects.size(), 2u);
    peer->QueueStatus(net::StatusCode::Connect);
    Frames(1);
    // The second Login comes from the saved credentials, with no action by the player.
    EXPECT_EQ(peer->SentOf(Op(Request::Login)).size(), 2u);
    EXPECT_FALSE(Shown("WI_Error_Auto_Connection")) << "the reconnect hides the notice";
    EXPECT_EQ(TextAt("Auto_Connection_Text"), "Связь с сервером потеряна. Переподключаемся…");
    // The connection is dropped once more to bring the notice back, this time to close it by hand.
    peer->QueueStatus(net::StatusCode::Disconnect);
    Frames(1);
    Press("Button_Close_Auto_Connection");
    EXPECT_FALSE(Shown("WI_Error_Auto_Connection")) << "the player may close it too";
}

TEST_F(FrontEndTest, JoiningARaceLoadsTheRaceSceneAndLeavingItReturnsToTheRatingWithoutANewConnection) {
    LogIn();
    ParamTable world;
    // The client enters the race on this table alone. The seven coordinates are all 1.0 and the
    // zone table is empty, since only the change of scene matters here.
    world.Set(Params::Item_ID, 5).Set(Params::World_ID, 2);
    for (Params key : {Params::World_Center_X, Params::World_Center_Y, Params::World_Center_Z, Params::Map_Min_X,
                       Params::Map_Min_Z, Params::Map_Max_X, Params::Map_Max_Z})
        world.Set(key, 1.0f);
    world.Set(Params::Event_Zones, ParamTable{});
    Respond(Request::Join_World, 0, world);
    for (int i = 0; i < 10 && engine.Scenes().ActiveSceneName() != "Game"; ++i) Frames(1);
    ASSERT_EQ(engine.Scenes().ActiveSceneName(), "Game");
    EXPECT_EQ(TextAt("Game_Label"), "Гонка");

    // Emptying the list makes the count below cover only what is sent after the race has been
    // left.
    peer->sent.clear();
    Respond(Request::LeaveRace, 0);
    for (int i = 0; i < 10 && engine.Scenes().ActiveSceneName() != "Start_Scene"; ++i) Frames(1);
    ASSERT_EQ(engine.Scenes().ActiveSceneName(), "Start_Scene");
    // The scene is active already; the extra frames give the menu and the rating time to open.
    Frames(2);
    EXPECT_TRUE(Shown("MainUserMenu"));
    EXPECT_TRUE(Shown("WiRating"));
    EXPECT_EQ(peer->SentOf(Op(Request::Rating)).size(), 1u);
    // Two seconds is longer than the start-up wait in StartClient, so a second session would have
    // shown itself by now as another peer or another connect.
    Seconds(2.0f);
    EXPECT_EQ(peer->connects.size(), 1u) << "the first session keeps its connection";
    EXPECT_EQ(peers_made, 1);
    EXPECT_FALSE(Shown("BG_Image_Main")) << "no slide show again";
}

TEST_F(FrontEndTest, TheDeviceManagersOutliveTheFrontEnd) {
    // Authorisation prompts stay open until the test answers them, which lets the answer arrive
    // after a change of scene.
    permissions.SetAnswerAuthorizationsAtOnce(false);
    StartClient();
    // The camera prompt is answered long after the loader scene has gone.
    permissions.AnswerAuthorization(UserAuthorization::WebCam, true);
    Frames(2);
    // The loader's asker, the title screen's own camera request, then the asker's microphone.
    EXPECT_EQ(permissions.authorization_requests(),
              (std::vector<UserAuthorization>{UserAuthorization::WebCam, UserAuthorization::WebCam,
                                              UserAuthorization::Microphone}));
    engine.Scenes().LoadScene("Game");
    Frames(2);
    // Withdrawing the permission and giving the window focus makes the manager ask again. It does
    // so in "Game", two scene changes after the loader.
    permissions.SetPermission(kPermissionCamera, false);
    engine.SetFocus(true);
    EXPECT_EQ(permissions.permission_requests(), std::vector<std::string>{std::string(kPermissionCamera)});
    location.Start();
    // Location was started just before, so the Stopped status can only come from the reaction to
    // quitting.
    engine.Quit();
    EXPECT_EQ(location.Status(), LocationStatus::Stopped);
}

} // namespace
} // namespace orvel::test

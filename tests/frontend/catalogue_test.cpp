// [FrontEnd][Catalogue] race cards with paging, the detail page with its checkpoints, zone cards
// with their sizing, the rating, the profile, the tabs and the manuals, on the real "Start_Scene".
#include "frontend/front_end_fixture.h"
#include "frontend/manuals.h"
#include "frontend/start_scene_manager.h"
#include "frontend/zone_card_ui.h"
#include "engine/ui_image.h"
#include "engine/ui_layout.h"
#include "engine/ui_system.h"

#include <png.h>

namespace orvel::test {
namespace {

// Makes a picture that really decodes, so that tests can check its width and aspect. libpng is
// called twice: with a null buffer it works out the space needed, then it writes into a buffer of
// that size. The written length is taken from size again at the end.
Bytes EncodePng(std::uint32_t width, std::uint32_t height) {
    // The cast comes first so that the product is computed in size_t, not in 32 bits.
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4, 0x80);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr);
    Bytes bytes(size);
    png_image_write_to_memory(&image, bytes.data(), &size, 0, rgba.data(), 0, nullptr);
    bytes.resize(size);
    return bytes;
}

// Has no ParticipateRaceId, location, distance, materials or checkpoints, so left as it is the
// card offers the race for buying. Tests add fields to reach the other states. The cover and map
// are present but empty.
ParamTable Race(std::int64_t id, const std::string& title) {
    ParamTable race;
    race.Set(Params::RaceId, id)
        .Set(Params::RaceTitle, title)
        .Set(Params::Start_Time, std::string("2021-03-03 14:05:00"))
        .Set(Params::UnderConstruction, false)
        .Set(Params::CoverBytes, Bytes{})
        .Set(Params::MapBytes, Bytes{})
        .Set(Params::WinnerSlots, 3)
        .Set(Params::PrizeFond, 5000);
    return race;
}

// The key is the position, so the vector's order is the order of the cards. Keys are one byte:
// position 256 would wrap to 0 and overwrite the first race.
ParamTable RaceList(std::vector<ParamTable> races) {
    ParamTable list;
    for (std::size_t i = 0; i < races.size(); ++i) list.Set(static_cast<std::uint8_t>(i), races[i]);
    return list;
}

// Starts each test logged in and past Button_Start. A test then plays the server with Respond,
// works the screen with Press, and reads back labels, visible objects and, through peer, the
// requests the client sent.
class CatalogueTest : public FrontEndTest {
protected:
    void SetUp() override {
        LogIn();
        Press("Button_Start");
    }
    frontend::Start_Scene_Manager& Manager() { return *frontend::Start_Scene_Manager::Inst; }
    // Gives the index of the visible card, or -1 if there is none. The loop goes on after a find
    // so that a second visible card fails the test; EXPECT doesn't stop it, and the last one found
    // is returned.
    int ShownCard() {
        int shown = -1;
        for (std::size_t i = 0; i < Manager().RaceInfos.size(); ++i)
            if (engine::IsShown(Manager().RaceInfos[i]->Object())) {
                EXPECT_EQ(shown, -1) << "exactly one card is shown";
                shown = static_cast<int>(i);
            }
        return shown;
    }
    std::string Labels() { return TextAt("LeftSelectButtonText") + "|" + TextAt("RightSelectButtonText"); }
};

// One page gets three answers in a row: three races, one, then none. The new list must start at
// its first card, or the index 2 left by paging would point past a list of one.
TEST_F(CatalogueTest, PagingWrapsAroundAndTheButtonsCarryTheNeighboursTitles) {
    Respond(Request::GetRaces, 0, RaceList({Race(1, "A"), Race(2, "B"), Race(3, "C")}));
    EXPECT_EQ(ShownCard(), 0);
    EXPECT_EQ(Labels(), "< C|B >");
    Press("Button_Next_Race");
    Press("Button_Next_Race");
    EXPECT_EQ(ShownCard(), 2);
    EXPECT_EQ(Labels(), "< B|A >");
    Press("Button_Next_Race");
    EXPECT_EQ(ShownCard(), 0);
    Press("Button_Previous_Race");
    EXPECT_EQ(ShownCard(), 2);
    EXPECT_EQ(TextAt("RaceCard_2/RaceTitle"), "C");

    Respond(Request::GetRaces, 0, RaceList({Race(9, "Solo")}));
    // Leaves a frame for the old cards to go. The lookup below asks for RaceCard_1, because the
    // new list brings a RaceCard_0 of its own.
    Frames(1);
    EXPECT_EQ(Manager().RaceInfos.size(), 1u);
    EXPECT_EQ(engine.FindObject("RaceCard_1"), nullptr) << "the earlier cards are gone";
    EXPECT_EQ(ShownCard(), 0);
    // A single race is its own neighbour on both sides.
    EXPECT_EQ(Labels(), "< Solo|Solo >");
    Press("Button_Next_Race");
    EXPECT_EQ(ShownCard(), 0);

    Respond(Request::GetRaces, 0, ParamTable{});
    Frames(1);
    EXPECT_TRUE(Manager().RaceInfos.empty());
    Press("Button_Next_Race"); // no effect, no crash
}

TEST_F(CatalogueTest, TheCardShowsItsButtonsByTheRaceStateAndTheStartDate) {
    ParamTable building = Race(1, "A");
    building.Set(Params::UnderConstruction, true);
    ParamTable joined = Race(2, "B");
    // The value is 1 while the race id is 2, so the play button can't depend on the two being
    // equal.
    joined.Set(Params::ParticipateRaceId, 1);
    Respond(Request::GetRaces, 0, RaceList({building, joined, Race(3, "C")}));
    struct Expect {
        const char* card;
        bool marker, details, play, buy;
    };
    for (const Expect& e : {Expect{"RaceCard_0", true, false, false, false}, Expect{"RaceCard_1", false, true, true, false},
                            Expect{"RaceCard_2", false, true, false, true}}) {
        engine::SceneObject* card = Obj(e.card);
        // ActiveSelf, not Shown: paging hides the cards other than the current one, and Shown
        // would then be false for their parts whatever the race state.
        EXPECT_EQ(card->FindDescendant("RaceUnderConstruction")->ActiveSelf(), e.marker) << e.card;
        EXPECT_EQ(card->FindDescendant("RaceDeatils")->ActiveSelf(), e.details) << e.card;
        EXPECT_EQ(card->FindDescendant("ButtonPlayRace")->ActiveSelf(), e.play) << e.card;
        EXPECT_EQ(card->FindDescendant("ButtonBuyRace")->ActiveSelf(), e.buy) << e.card;
        EXPECT_EQ(TextAt(std::string(e.card) + "/RaceStartTime"), "03.03.2021");
    }
}

TEST_F(CatalogueTest, CoversThatAreMissingOrDoNotDecodeShowTheDefaultPicture) {
    ParamTable good = Race(1, "A");
    good.Set(Params::CoverBytes, EncodePng(8, 4));
    ParamTable broken = Race(2, "B");
    // Opens like a PNG and then breaks off, so a look at the first bytes alone would accept it.
    // The decoder has to fail and the card fall back, as for the third race's empty cover.
    broken.Set(Params::CoverBytes, Bytes{0x89, 'P', 'N', 'G', 1, 2, 3});
    Respond(Request::GetRaces, 0, RaceList({good, broken, Race(3, "C")}));
    auto picture = [&](const char* card) { return Obj(card)->FindDescendant("RacePicture")->GetComponent<engine::Image>()->sprite; };
    ASSERT_NE(picture("RaceCard_0"), nullptr);
    EXPECT_EQ(picture("RaceCard_0")->width, 8u);
    EXPECT_EQ(picture("RaceCard_1"), Manager().DefaultInfoTexture);
    EXPECT_EQ(picture("RaceCard_2"), Manager().DefaultInfoTexture);
}

// Opens race A with its optional fields filled, then B without them, in the same window. B shows
// that the window clears what A left: location, distance and materials turn blank and the
// checkpoint buttons go.
TEST_F(CatalogueTest, TheDetailPageShowsTheRaceAndNumbersItsCheckpointsByPosition) {
    ParamTable a = Race(11, "A");
    a.Set(Params::World_ID, 4).Set(Params::RaceLocation, std::string("Казань"));
    a.Set(Params::TraceId, 1).Set(Params::RaceDistance, 10.0f).Set(Params::RaceMaterials, std::string("Кроссовки"));
    a.Set(Params::ParticipateRaceId, 1);
    // Numbers run from 100 to 111 and keys from 0 to 11, so a label made from the number instead
    // of the position would stand out.
    ParamTable checkpoints;
    for (int i = 0; i < 12; ++i)
        checkpoints.Set(static_cast<std::uint8_t>(i), ParamTable().Set(Params::CheckPointNumber, 100 + i));
    a.Set(Params::CheckPoints, checkpoints);
    Respond(Request::GetRaces, 0, RaceList({a, Race(12, "B")}));
    ASSERT_TRUE(Press("RaceCard_0/RaceDeatils"));
    ASSERT_TRUE(Shown("WiRaceDetail"));
    const std::vector<std::pair<std::string, std::string>> texts{
        {"RaceTitle", "A"},          {"RaceDate", "03.03.2021"}, {"RaceStartTime", "14:05"},   {"RaceLocation", "Казань"},
        {"RaceWinnerSlots", "3"},    {"RacePrizeFond", "5000 $"}, {"RaceDistance", "10 км"}, {"RaceMaterials", "Кроссовки"}};
    // Paths start at the window, because the cards hold objects of the same names, such as
    // RaceTitle.
    for (const auto& [name, text] : texts) EXPECT_EQ(TextAt("WiRaceDetail/" + name), text) << name;
    EXPECT_TRUE(Shown("WiRaceDetail/ButtonPlay"));
    EXPECT_FALSE(Shown("WiRaceDetail/ButtonBuyRace"));
    std::vector<std::string> labels;
    for (int i = 1; i <= 12; ++i) labels.push_back(TextAt("CheckPoint_" + std::to_string(i)));
    // A zero is put before the position whatever its length; it isn't padding to two digits, so
    // the tenth reads 010.
    EXPECT_EQ(labels, (std::vector<std::string>{"01", "02", "03", "04", "05", "06", "07", "08", "09", "010", "011", "012"}));
    // The fifth button has key 4 and number 104. The label counts positions, but the request
    // carries the server's number, together with the world of the race.
    Press("CheckPoint_5");
    const auto asked = peer->SentOf(Op(Request::GetCheckPoint));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].parameters, ParamTable().Set(Params::CheckPointId, 104).Set(Params::World_ID, 4));

    Press("Button_Close_RaceDetail");
    Press("Button_Next_Race");
    ASSERT_TRUE(Press("RaceCard_1/RaceDeatils"));
    Frames(1);
    EXPECT_EQ(engine.FindObject("CheckPoint_1"), nullptr) << "A's checkpoints are gone";
    for (const char* name : {"RaceLocation", "RaceDistance", "RaceMaterials"})
        EXPECT_EQ(TextAt(std::string("WiRaceDetail/") + name), "") << name;
    EXPECT_EQ(TextAt("WiRaceDetail/RaceTitle"), "B");
    EXPECT_FALSE(Shown("WiRaceDetail/ButtonPlay"));
    EXPECT_TRUE(Shown("WiRaceDetail/ButtonBuyRace"));
    // Buying leaves a log entry; no join request may go out for a race the player isn't in.
    Press("WiRaceDetail/ButtonBuyRace");
    EXPECT_TRUE(Logged("BuyRace"));
    EXPECT_TRUE(peer->SentOf(Op(Request::JoinRace)).empty());
}

// The id needs more than 32 bits, so narrowing it on the way from the answer to the stored option
// or the request would change it.
TEST_F(CatalogueTest, JoiningStoresTheRaceIdBeforeTheRequest) {
    ParamTable joined = Race(1234567890123, "A");
    joined.Set(Params::ParticipateRaceId, 1);
    Respond(Request::GetRaces, 0, RaceList({joined}));
    EXPECT_EQ(TextAt("RaceCard_0/ButtonPlayRace/Label"), "Играть");
    Press("RaceCard_0/ButtonPlayRace");
    EXPECT_EQ(session::Options::Inst->RaceId, 1234567890123);
    const auto joins = peer->SentOf(Op(Request::JoinRace));
    ASSERT_EQ(joins.size(), 1u);
    EXPECT_EQ(joins[0].parameters.Get<std::int64_t>(Params::RaceId), 1234567890123);
    // Shown again (as after coming back from the race), the card says the player is in.
    Respond(Request::GetRaces, 0, RaceList({joined}));
    // The table is the same as before, so the new label comes from what the client has remembered
    // since the press.
    EXPECT_EQ(TextAt("RaceCard_0/ButtonPlayRace/Label"), "Вы в гонке");
}

TEST_F(CatalogueTest, TheRaceTheLoginNamesIsMarkedAsJoined) {
    // Comes before the list, so the id has to be kept until the cards are built. Both races can be
    // played; the one with id 2 gets the joined label.
    Manager().ShowReturnRaceMessage(2);
    ParamTable first = Race(1, "A");
    first.Set(Params::ParticipateRaceId, 1);
    ParamTable second = Race(2, "B");
    second.Set(Params::ParticipateRaceId, 2);
    Respond(Request::GetRaces, 0, RaceList({first, second}));
    EXPECT_EQ(TextAt("RaceCard_0/ButtonPlayRace/Label"), "Играть");
    EXPECT_EQ(TextAt("RaceCard_1/ButtonPlayRace/Label"), "Вы в гонке");
}

// Has no segments and no parameters such as danger; tests add them. The type picks the mark: 1
// gives CombatSprite, 0 gives PeaceSprite, and 5, which has no mark, leaves the sprite alone.
ParamTable Zone(std::int32_t number, std::int32_t type) {
    ParamTable zone;
    zone.Set(Params::CheckPointNumber, number)
        .Set(Params::CheckPointType, type)
        .Set(Params::CheckPointName, std::string("Пустыня"))
        .Set(Params::CheckPointDescription, std::string("Жарко"))
        .Set(Params::CheckPointSegments, ParamTable{});
    return zone;
}

// Follows one answer into the card's elements and then to their heights. Later checks pick
// children by index, so the order of names is checked first: 2 is the parameter block, 3 the
// description, 4 the picture and 5 the first segment's text.
TEST_F(CatalogueTest, AZoneCardStacksItsElementsAndSizesItsContentOneFrameLater) {
    ParamTable zone = Zone(3, 1);
    zone.Set(Params::CheckPointDanger, 40);
    // The first segment has a picture and gives two elements, image then text; the second gives a
    // text alone. With the four fixed elements that makes seven.
    ParamTable segments;
    segments.Set(0, ParamTable().Set(Params::PictureBytes, EncodePng(400, 200)).Set(Params::Caption, std::string("Вход"))
                                 .Set(Params::Text, std::string("Осторожно")));
    segments.Set(1, ParamTable().Set(Params::Caption, std::string("Выход")).Set(Params::Text, std::string("Бегом")));
    zone.Set(Params::CheckPointSegments, segments);
    Respond(Request::GetCheckPoint, 0, zone);
    ASSERT_TRUE(Shown("WiZoneCards"));
    EXPECT_EQ(TextAt("ZoneCard_0/CheckPointNumber"), "зона 03");
    EXPECT_EQ(Obj("ZoneCard_0/CheckPointType")->GetComponent<engine::Image>()->sprite->name, "CombatSprite");
    EXPECT_EQ(TextAt("ZoneCard_0/CheckPointName"), "Пустыня");
    engine::SceneObject* content = Obj("ZoneCard_0/ZoneElementsContainer");
    std::vector<std::string> order;
    for (engine::SceneObject* child : content->Children()) order.push_back(child->Name());
    EXPECT_EQ(order, (std::vector<std::string>{"ZoneNumber", "ZoneName", "ZoneParameters", "ZoneDescription",
                                               "ZoneImageSegment", "ZoneTextSegment", "ZoneTextSegment"}));
    engine::SceneObject* parameters = content->Child(2);
    ASSERT_EQ(parameters->ChildCount(), 1u) << "only the danger bar";
    EXPECT_EQ(parameters->Child(0)->Name(), "DangerBar");
    // A danger of 40 is a share of 100, so the bar fills to 0.4.
    EXPECT_FLOAT_EQ(parameters->Child(0)->FindDescendant("ParameterSlider")->GetComponent<engine::Image>()->FillAmount(), 0.4f);
    EXPECT_EQ(content->Child(3)->FindChild("SegmentCaption")->GetComponent<engine::Text>()->text, "о зоне кибер-активности.");
    EXPECT_EQ(content->Child(3)->FindChild("SegmentText")->GetComponent<engine::Text>()->text, "Жарко \n \n ");
    EXPECT_EQ(content->Child(5)->FindChild("SegmentText")->GetComponent<engine::Text>()->text, "Осторожно \n \n ");
    // The picture spans the padded width at its own aspect: (1080 - 20 - 20) * 200 / 400.
    EXPECT_FLOAT_EQ(content->Child(4)->GetComponent<engine::UiRect>()->size_delta.y, 520.0f);

    // Heights are read after these frames, since the content's height follows from its children's,
    // and the parameter block is itself fitted to its bar.
    Frames(2);
    float sum = 0.0f;
    for (engine::SceneObject* child : content->Children()) sum += child->GetComponent<engine::UiRect>()->size_delta.y;
    EXPECT_FLOAT_EQ(parameters->GetComponent<engine::UiRect>()->size_delta.y, 70.0f) << "the block fits its one bar";
    EXPECT_FLOAT_EQ(content->GetComponent<engine::UiRect>()->size_delta.y, sum + 160.0f);
}

// Numbers are padded to two digits and longer ones aren't cut: 7 gives 07, and 125 stays. Cards
// pile up in one container, and the window stays open as long as one of them is visible.
TEST_F(CatalogueTest, ZoneNumbersMarksAndEmptyParameterBlocks) {
    Respond(Request::GetCheckPoint, 0, Zone(125, 0));
    Respond(Request::GetCheckPoint, 0, Zone(7, 5));
    EXPECT_EQ(TextAt("ZoneCard_0/CheckPointNumber"), "зона 125");
    EXPECT_EQ(Obj("ZoneCard_0/CheckPointType")->GetComponent<engine::Image>()->sprite->name, "PeaceSprite");
    EXPECT_EQ(TextAt("ZoneCard_1/CheckPointNumber"), "зона 07");
    EXPECT_EQ(Obj("ZoneCard_1/CheckPointType")->GetComponent<engine::Image>()->sprite, nullptr) << "kept as configured";
    EXPECT_EQ(Obj("ZoneCard_1/ZoneParameters")->ChildCount(), 0u);
    EXPECT_EQ(Obj("ZoneCardsContainer")->Child(1)->Name(), "ZoneCard_1") << "the second card lies on top";
    Press("ZoneCard_1/Button_Close_ZoneCard");
    EXPECT_FALSE(Shown("ZoneCard_1"));
    EXPECT_TRUE(Shown("ZoneCard_0")) << "closing hides, the earlier card stays";
    EXPECT_TRUE(Shown("WiZoneCards"));
    Press("ZoneCard_0/Button_Close_ZoneCard");
    EXPECT_FALSE(Shown("WiZoneCards")) << "with the last card the window closes, back to the page below";
    // Closed cards are hidden, not removed, so the numbering runs on and this third zone becomes
    // ZoneCard_2.
    Respond(Request::GetCheckPoint, 0, Zone(-5, 0));
    EXPECT_EQ(TextAt("ZoneCard_2/CheckPointNumber"), "зона -05") << "two digits after the sign";
}

// Sets up one segment by hand, without the scene, so the sizes can be worked out directly. The
// height is the padded width times the picture's aspect: (1000 - 20 - 20) * 200 / 400 = 480. The
// square default gives 960.
TEST(ZoneCardPicture, APictureSpansThePaddedWidthAtItsAspectAndAnEmptyOneShowsTheDefault) {
    engine::Engine engine;
    engine::SceneObject* canvas = engine.CreateObject("Canvas");
    canvas->AddComponent<engine::Canvas>()->reference_resolution = {1000.0f, 2000.0f};
    engine::SceneObject* area = engine.CreateObject("Area", canvas);
    area->AddComponent<engine::UiRect>()->FillParent();
    area->AddComponent<engine::VerticalLayout>()->padding = {20.0f, 20.0f, 0.0f, 0.0f};
    engine::SceneObject* element = engine.CreateObject("Segment", area);
    element->AddComponent<engine::UiRect>();
    auto* segment = element->AddComponent<frontend::CheckPointImageSegmentUI>();
    segment->SegmentImage = element->AddComponent<engine::Image>();
    segment->DefaultCardTexture = engine::MakeSolidPicture(10, 10, 0xffffffffu, "default");
    // The area gets its width by filling the canvas, which takes a layout pass. AssignImage needs
    // that width, so the pass has to come first.
    engine.Ui().Layout();
    segment->AssignImage(ParamTable().Set(Params::PictureBytes, EncodePng(400, 200)));
    // The width written is the area's full 1000, although the height is reckoned from the padded
    // 960.
    EXPECT_EQ(element->GetComponent<engine::UiRect>()->size_delta, glm::vec2(1000.0f, 480.0f));
    segment->AssignImage(ParamTable().Set(Params::PictureBytes, Bytes{}));
    EXPECT_EQ(segment->SegmentImage->sprite->name, "default");
    EXPECT_EQ(element->GetComponent<engine::UiRect>()->size_delta, glm::vec2(1000.0f, 960.0f));
}

TEST_F(CatalogueTest, TheRatingFollowsTheEntryOrderAndEachAnswerReplacesTheRows) {
    Press("Button_Rating");
    EXPECT_TRUE(Shown("WiRating"));
    EXPECT_FALSE(Shown("WiRaces"));
    EXPECT_TRUE(Shown("MainMenuSelector_1"));
    EXPECT_FALSE(Shown("MainMenuSelector_0"));
    auto row = [](const char* name, int points, const char* race) {
        return ParamTable().Set(Params::User_Name, std::string(name)).Set(Params::Result_Points, points).Set(Params::RaceTitle, std::string(race));
    };
    Respond(Request::Rating, 0, ParamTable{});
    EXPECT_EQ(TextAt("RatingEmpty"), "Результатов пока нет: рейтинг появится после первой гонки");
    EXPECT_TRUE(Shown("RatingEmpty")) << "an empty rating says so";
    ParamTable rating;
    // Rows follow the order of adding, 9, 5, 7; sorting by key would put 5 first and change the
    // places. Zero and negative points are shown as they are.
    rating.Set(9, row("Анна", 900, "A")).Set(5, row("Борис", 0, "B")).Set(7, row("Вера", -5, "C"));
    Respond(Request::Rating, 0, rating);
    EXPECT_FALSE(Shown("RatingEmpty"));
    EXPECT_EQ(TextAt("RatingRow_1/UserName"), "Анна");
    EXPECT_EQ(TextAt("RatingRow_1/UserPlace"), "1");
    EXPECT_EQ(TextAt("RatingRow_2/UserName"), "Борис");
    EXPECT_EQ(TextAt("RatingRow_2/Points"), "0");
    EXPECT_EQ(TextAt("RatingRow_3/Points"), "-5");
    EXPECT_EQ(TextAt("RatingRow_3/Event"), "C");
    // One row replaces three. Counting the container's children shows that the old rows are gone
    // and not merely hidden.
    Respond(Request::Rating, 0, ParamTable().Set(0, row("Дима", 1, "D")));
    Frames(1);
    EXPECT_EQ(Obj("UserRatingContainer")->ChildCount(), 1u);
    EXPECT_EQ(engine.FindObject("RatingRow_2"), nullptr);
    Press("Button_Rating");
    EXPECT_EQ(peer->SentOf(Op(Request::Rating)).size(), 2u) << "each opening asks again";
}

// Button_Races is pressed after each change to the registry, so that the page opens again and the
// button's visibility is decided anew.
TEST_F(CatalogueTest, TrainingIsOfferedOnlyOnceItsSceneIsRegistered) {
    EXPECT_TRUE(Shown("Button_Train"));
    engine.Scenes().Unregister("TrainScene");
    Press("Button_Races");
    EXPECT_FALSE(Shown("Button_Train")) << "a build without a TrainScene";
    engine.Scenes().Register("TrainScene", [](engine::Engine&) {});
    Press("Button_Races");
    EXPECT_TRUE(Shown("Button_Train"));
}

// The test request gets no answer here, yet the window reports a link: the verdict comes from the
// state of the connection, not from a reply.
TEST_F(CatalogueTest, TheConnectionTestTellsWhetherTheServerIsThere) {
    Press("Button_Profile");
    Press("Button_Test");
    EXPECT_EQ(peer->SentOf(Op(Request::test)).size(), 1u);
    EXPECT_EQ(ErrorShown(), "Проверка связи\n\nСвязь с сервером есть; время отклика ещё измеряется");
    Press("Button_Close_Error");
    peer->QueueStatus(net::StatusCode::Disconnect);
    // The queued status needs a frame to reach the client; a press before it would still find the
    // link up.
    Frames(1);
    Press("Button_Test");
    EXPECT_EQ(ErrorShown(), "Проверка связи\n\nНет связи с сервером");
}

TEST_F(CatalogueTest, TheProfileShowsNameAndCity) {
    Press("Button_Profile");
    EXPECT_EQ(peer->SentOf(Op(Request::UserProfile)).size(), 1u);
    Respond(Request::UserProfile, 0,
            ParamTable().Set(Params::User_Name, std::string("Иван")).Set(Params::UserCity, std::string("Казань")));
    EXPECT_EQ(TextAt("UserNameText"), "Иван");
    // The name is spelt as in the scene; changing it here alone would make the lookup fail.
    EXPECT_EQ(TextAt("UsetCityText"), "Казань");
}

// The help has a menu of its own inside the main one, so two selectors are lit at once: one for
// the main tab and one for the page within the help.
TEST_F(CatalogueTest, HelpOpensOnTheRulesAndAnyMainTabClosesTheWholeSubMenu) {
    Press("Button_Help");
    EXPECT_TRUE(Shown("SubUserMenu"));
    EXPECT_TRUE(Shown("WiRules"));
    EXPECT_TRUE(Shown("SubMenuSelector_0"));
    EXPECT_TRUE(Shown("MainMenuSelector_3"));
    EXPECT_FALSE(Shown("WiRaces"));
    Press("Button_AppDescription");
    EXPECT_FALSE(Shown("WiRules"));
    EXPECT_TRUE(Shown("WiAppDescription"));
    EXPECT_FALSE(Shown("SubMenuSelector_0"));
    EXPECT_TRUE(Shown("SubMenuSelector_1"));
    Press("Button_Profile");
    EXPECT_FALSE(Shown("SubUserMenu"));
    // Shown would also be false through a hidden parent. The page and its selector must be off
    // themselves, or they could reappear beside the rules when the help is opened again.
    EXPECT_FALSE(engine.FindObject("WiAppDescription")->ActiveSelf());
    EXPECT_FALSE(engine.FindObject("SubMenuSelector_1")->ActiveSelf());
    EXPECT_FALSE(Shown("MainMenuSelector_3"));
    EXPECT_TRUE(Shown("WiProfile"));
}

TEST_F(CatalogueTest, TheVisorManualStepsRoundWithItsLabelAndDotAndSkipKeepsTheStep) {
    Press("Button_Help");
    Press("Button_ManualVisor");
    // The dots are counted after the page has had a frame to make them.
    Frames(1);
    engine::SceneObject* dots = Obj("Visor_PaginationContainer");
    EXPECT_EQ(dots->ChildCount(), 3u);
    // The highlighted dot is one of the three children and marks the step by its place among them:
    // step 2 is index 1.
    auto dot_position = [&] { return Obj("Visor_StepPagination")->SiblingIndex(); };
    EXPECT_EQ(TextAt("StepNumber"), "шаг 1");
    EXPECT_EQ(dot_position(), 0u);
    const auto* picture = Obj("Visor_StepImage")->GetComponent<engine::Image>();
    ASSERT_TRUE(picture->sprite);
    EXPECT_EQ(picture->sprite->name, "Visor_0") << "each step has its drawn picture";
    EXPECT_GT(picture->sprite->width, 100u);
    // Three presses from step 1 lead to 2, 3 and back to 1, so the last entry covers the wrap.
    const std::vector<std::pair<std::string, std::size_t>> expected{{"шаг 2", 1}, {"шаг 3", 2}, {"шаг 1", 0}};
    for (const auto& [label, position] : expected) {
        Press("Visor_Button_Next");
        EXPECT_EQ(TextAt("StepNumber"), label);
        EXPECT_EQ(dot_position(), position);
    }
    // Moves off the first step, so that a page keeping its step can be told from one that starts
    // over on reopening.
    Press("Visor_Button_Next");
    EXPECT_EQ(TextAt("Visor_StepText"), "Наведите прицел на землю и дождитесь, пока зона встанет на место.");
    Press("Visor_Button_Skip");
    EXPECT_FALSE(Shown("WiManualVisor"));
    EXPECT_TRUE(Shown("WiRules")) << "skipping leads to the help's first page, not a blank one";
    EXPECT_TRUE(Shown("SubMenuSelector_0"));
    Press("Button_ManualVisor");
    Frames(1);
    EXPECT_TRUE(Shown("Visor_StepText"));
    EXPECT_EQ(TextAt("StepNumber"), "шаг 2");
    EXPECT_EQ(dots->ChildCount(), 3u) << "the dots are made once";
}

// The container already holds the highlighted dot, so empty ones are needed for the other steps
// alone; with a single step that is none, and the count stays at 1.
TEST(StepPages, ASingleStepManualHasOneDotAndNextKeepsIt) {
    engine::Engine engine;
    engine::SceneObject* page = engine.CreateObject("Manual");
    engine::SceneObject* dots = engine.CreateObject("Dots", page);
    engine::SceneObject* highlighted = engine.CreateObject("Dot", dots);
    auto* manual = page->AddComponent<frontend::InaterfaceManualController>();
    manual->StepTexts = {"один"};
    manual->StepText = page->AddComponent<engine::Text>();
    manual->PaginationContainer = dots;
    manual->StepPagination = highlighted;
    manual->EmptyDotTemplate = engine::Template("Empty", [](engine::SceneObject&, const engine::Template&) {});
    // Gives the component a tick to set up its dots and text before the button is used.
    engine.Tick(0.1f);
    EXPECT_EQ(dots->ChildCount(), 1u);
    manual->ButtonNextStep();
    // stepNumber counts from 0, while the labels count from 1. With one step, the step after 0
    // wraps straight back to 0.
    EXPECT_EQ(manual->stepNumber, 0);
    EXPECT_EQ(manual->StepText->text, "один");
}

} // namespace
} // namespace orvel::test

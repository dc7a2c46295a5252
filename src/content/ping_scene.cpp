// "PingGPS": the GPS and ping logger. The chosen operator with the menu button, the last round
// trip, latitude and longitude, the location and server state lamps, the operator menu and the
// log console; the scene's own session object connects to the configured game server.
#include "content/client_scenes.h"
#include "content/scene_parts.h"
#include "session/photon_manager.h"
#include "tools/ping_gps.h"

namespace orvel::content {

namespace {

// Makes a caption and a value at the same height and returns the value, the part the manager
// updates. The dash stands there until a value is written. The caption object takes the value's
// name with a suffix, which keeps the two names distinct.
engine::Text* Row(engine::Engine& engine, engine::SceneObject* canvas, const std::string& name, const char* caption,
                  float y) {
    Label(engine, canvas, name + "_Caption", caption, {{0.0f, 0.0f}, {270.0f, y}, {460.0f, 80.0f}}, 40.0f, kMuted,
          engine::TextAlign::MiddleLeft);
    return Label(engine, canvas, name, "—", {{0.0f, 0.0f}, {760.0f, y}, {520.0f, 80.0f}}, 48.0f, kWhite,
                 engine::TextAlign::MiddleLeft);
}

// Makes a square lamp with its caption 90 units lower and returns the square's image, so that the
// manager can recolour it. It starts in the muted colour. The height is fixed here, so callers
// choose only the horizontal place.
engine::Image* Lamp(engine::Engine& engine, engine::SceneObject* canvas, const std::string& name, const char* caption,
                    float x) {
    engine::SceneObject* lamp = Node(engine, canvas, name, {{0.0f, 0.0f}, {x, 1000.0f}, {90.0f, 90.0f}});
    Label(engine, canvas, name + "_Caption", caption, {{0.0f, 0.0f}, {x, 1090.0f}, {300.0f, 60.0f}}, 34.0f, kMuted);
    return AddImage(*lamp, kMuted);
}

} // namespace

void BuildPingScene(engine::Engine& engine) {
    using tools::PingGPSManager;
    // The session object comes first because the manager is given a pointer to it below.
    session::Photon_Manager* photon = MakeSessionObject(engine);
    engine::SceneObject* holder = engine.CreateObject("PingGPSManager");
    auto* manager = holder->AddComponent<PingGPSManager>();
    auto* pinger = engine.CreateObject("PingGPS")->AddComponent<tools::PingGPS>();
    manager->Photon = photon;
    manager->Pinger = pinger;

    engine::SceneObject* canvas = MakeCanvas(engine, "PingGPS_Canvas", 0);
    AddImage(*FullNode(engine, canvas, "PingGPS_Background"), kInk);
    Label(engine, canvas, "PingGPS_Title", "GPS и пинг", {{0.5f, 0.0f}, {0.0f, 140.0f}, {900.0f, 120.0f}}, 72.0f, kAccent);
    // Rows are 120 units apart and 80 high, which leaves a gap of 40 between them.
    manager->TE_Selected_User = Row(engine, canvas, "TE_Selected_User", "Оператор", 340.0f);
    manager->TE_Ping_Value = Row(engine, canvas, "TE_Ping_Value", "Пинг, мс", 460.0f);
    manager->TE_Lat = Row(engine, canvas, "TE_Lat", "Широта", 580.0f);
    manager->TE_Lon = Row(engine, canvas, "TE_Lon", "Долгота", 700.0f);
    manager->IM_GPS = Lamp(engine, canvas, "IM_GPS", "GPS", 300.0f);
    manager->IM_Server_Status = Lamp(engine, canvas, "IM_Server_Status", "Сервер", 780.0f);
    MakeButton(engine, canvas, "BU_Show_User_Menu", "Выбрать оператора", {{0.5f, 1.0f}, {0.0f, -420.0f}, {700.0f, 130.0f}},
               Call(manager, &PingGPSManager::Show_User_Menu), kAccent);

    engine::SceneObject* menu = Window(engine, canvas, "User_Menu", "Оператор", {{0.5f, 0.5f}, {0.0f, 0.0f}, {800.0f, 980.0f}});
    // The button callbacks hold this checked reference instead of the raw pointer, so a click
    // after the manager is gone does nothing.
    engine::Ref<PingGPSManager> ref(manager);
    // One id drives the object name, the label, the position and the selection, so a button cannot
    // show one operator and select another. The buttons sit at 220, 370, 520 and 670; a fifth at
    // 820 would run into the close button, centred at 880 in this window of 980.
    for (std::int32_t id = 0; id < 4; ++id) {
        // The id is captured by value, since the loop variable no longer exists when the button is
        // clicked.
        MakeButton(engine, menu, "BU_User_" + std::to_string(id), tools::OperatorName(id),
                   {{0.5f, 0.0f}, {0.0f, 220.0f + 150.0f * static_cast<float>(id)}, {600.0f, 120.0f}}, [ref, id] {
                       if (PingGPSManager* alive = ref.Get()) alive->BU_Select_User(id);
                   });
    }
    MakeButton(engine, menu, "BU_Hide_User_Menu", "Закрыть", {{0.5f, 1.0f}, {0.0f, -100.0f}, {600.0f, 110.0f}},
               Call(manager, &PingGPSManager::Hide_User_Menu), kMuted);
    // The menu starts hidden, and the manager keeps the pointer to it for its show and hide
    // methods.
    menu->SetActive(false);
    manager->User_Menu = menu;
    // The console brings its own canvas at order 90, so its window draws over this scene's canvas,
    // including an open operator menu.
    manager->_Chat = MakeLogConsole(engine);
}

} // namespace orvel::content

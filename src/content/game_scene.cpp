// "Game": the race scene. For now its error panel and a label; the world part and the race-play
// manager join it later.
#include "content/race_hud.h"
#include "content/scene_parts.h"

namespace orvel::content {

void BuildGameScene(engine::Engine& engine) {
    engine::SceneObject* canvas = MakeCanvas(engine, "Game_Canvas", 0);
    AddImage(*FullNode(engine, canvas, "Game_Background"), kInk);
    Label(engine, canvas, "Game_Label", "Гонка", {{0.5f, 0.0f}, {0.0f, 160.0f}, {900.0f, 120.0f}}, 72.0f, kAccent);
    BuildRaceHud(engine, canvas);
    MakeErrorPanel(engine, canvas);
}

} // namespace orvel::content

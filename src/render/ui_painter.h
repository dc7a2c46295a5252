// UiPainter: draws the engine's UI model with ImGui draw lists, one frame at a time. It reads the
// layout pass's rectangles (canvas units, top-left origin) and maps each top-level canvas's
// reference resolution onto the window the same way UiSystem maps the screen, so what is drawn is
// where clicks land. Images (colour, picture, fill), texts (wrapped, aligned, bold runs), text
// fields (placeholder, caret), buttons and other controls (hover, pressed and greyed tints), slider
// fills and knobs, toggles, drop-downs (caption, arrow, open list), scroll views (clipped, with a
// bar). An element's transform scale and z-rotation apply about its pivot to it and its children
// (clipping rectangles stay upright). Nothing is kept between frames except the texture cache. Main thread only, inside an ImGui
// frame of the window's context.
#pragma once

#include "engine/ui_dropdown.h"
#include "engine/ui_rect.h"
#include "render/text_layout.h"
#include "render/texture_cache.h"

#include <glm/vec2.hpp>
#include <imgui.h>

#include <vector>

namespace orvel::engine {
class Engine;
}

namespace orvel::render {

struct PointerView {
    bool present = false;
    glm::vec2 position{0.0f}; // window points, top-left origin
    bool held = false;        // the main button is down
};

// Window points (top-left origin) of a canvas point, and back, for a window of window_size points.
glm::vec2 CanvasToWindow(const engine::Canvas& canvas, glm::vec2 canvas_point, glm::vec2 window_size);
glm::vec2 WindowToCanvas(const engine::Canvas& canvas, glm::vec2 window_point, glm::vec2 window_size);

// The rows of an open drop-down's list below its own rectangle (canvas units), one per option.
std::vector<engine::Rect> DropdownRows(const engine::Dropdown& dropdown);
// Drop-downs shown with their list open, and the top-level canvas each is on.
struct OpenDropdown {
    engine::Dropdown* dropdown;
    const engine::Canvas* canvas;
};
std::vector<OpenDropdown> OpenDropdowns(engine::Engine& engine);

class UiPainter {
public:
    UiPainter(TextureCache& textures, const FontSet& fonts) : textures_(textures), fonts_(fonts) {}

    // Draws every enabled top-level canvas in sort order onto back; open drop-down lists go onto
    // front so they cover everything. seconds drives the caret's blink.
    void Paint(engine::Engine& engine, ImDrawList& back, ImDrawList& front, glm::vec2 window_size,
               const PointerView& pointer, double seconds);

private:
    TextureCache& textures_;
    const FontSet& fonts_;
};

} // namespace orvel::render

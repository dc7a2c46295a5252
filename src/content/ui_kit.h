// Small builders for the scenes' UI trees: every element gets a UiRect; boxes are placed by an
// anchor point of the parent, a position from it and a size, in canvas units (1080 x 1920
// portrait). Handlers capture Refs, so a click after the target died does nothing. Scene
// building only (inside the scene builder's build scope); main thread only.
#pragma once

#include "engine/engine.h"
#include "engine/ref.h"
#include "engine/scene_object.h"
#include "engine/ui_button.h"
#include "engine/ui_image.h"
#include "engine/ui_rect.h"
#include "engine/ui_text.h"
#include "engine/ui_text_field.h"

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include <functional>
#include <string>

namespace orvel::content {

inline constexpr glm::vec2 kCanvasSize{1080.0f, 1920.0f};
inline constexpr glm::vec4 kWhite{1.0f, 1.0f, 1.0f, 1.0f};
inline constexpr glm::vec4 kInk{0.08f, 0.09f, 0.12f, 1.0f};
inline constexpr glm::vec4 kWindow{0.12f, 0.14f, 0.20f, 1.0f};
inline constexpr glm::vec4 kAccent{0.96f, 0.55f, 0.12f, 1.0f};
inline constexpr glm::vec4 kButton{0.20f, 0.42f, 0.78f, 1.0f};
inline constexpr glm::vec4 kMuted{0.55f, 0.58f, 0.65f, 1.0f};

struct Box {
    glm::vec2 anchor{0.5f, 0.5f};   // point of the parent
    glm::vec2 position{0.0f, 0.0f}; // of the element's centre from that point
    glm::vec2 size{100.0f, 100.0f};
};

engine::SceneObject* Node(engine::Engine& engine, engine::SceneObject* parent, const std::string& name, Box box);
// Stretched over the whole parent.
engine::SceneObject* FullNode(engine::Engine& engine, engine::SceneObject* parent, const std::string& name);
engine::Image* AddImage(engine::SceneObject& object, glm::vec4 color);
engine::Text* Label(engine::Engine& engine, engine::SceneObject* parent, const std::string& name, const std::string& text,
                    Box box, float font_size = 40.0f, glm::vec4 color = kWhite,
                    engine::TextAlign align = engine::TextAlign::MiddleCenter);
engine::Button* MakeButton(engine::Engine& engine, engine::SceneObject* parent, const std::string& name,
                           const std::string& label, Box box, std::function<void()> on_click, glm::vec4 color = kButton);
engine::TextField* MakeField(engine::Engine& engine, engine::SceneObject* parent, const std::string& name,
                             const std::string& placeholder, Box box,
                             engine::ContentType type = engine::ContentType::Standard);
// A window: a panel of the window colour with a title at its top.
engine::SceneObject* Window(engine::Engine& engine, engine::SceneObject* parent, const std::string& name,
                            const std::string& title, Box box);

// A click handler that calls a member function while its component lives.
template <class T>
std::function<void()> Call(T* target, void (T::*method)()) {
    engine::Ref<T> ref(target);
    return [ref, method] {
        if (T* alive = ref.Get()) (alive->*method)();
    };
}

} // namespace orvel::content

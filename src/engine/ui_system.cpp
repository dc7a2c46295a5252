/*
 * Lays out the UI trees and routes presses to them. Layout first fits content-sized groups from
 * the leaves up, then passes rectangles down from each top-level canvas, storing them in the
 * elements. HitTest reads those stored rectangles, so presses are judged against the last layout.
 * PressAt converts a screen point for each canvas, front to back, and hands the first hit to
 * Press; only when no canvas is hit does it try the physics scene.
 */
#include "engine/ui_system.h"

#include "engine/camera.h"
#include "engine/engine.h"
#include "engine/physics.h"
#include "engine/ui_button.h"
#include "engine/ui_dropdown.h"
#include "engine/ui_slider.h"
#include "engine/ui_toggle.h"
#include "engine/ui_layout.h"
#include "engine/ui_scroll_view.h"
#include "engine/ui_text_field.h"

#include <algorithm>
#include <functional>

namespace orvel::engine {
namespace {

bool IsTopLevel(const Canvas& canvas) {
    for (const SceneObject* at = canvas.Object().Parent(); at; at = at->Parent())
        if (at->GetComponent<Canvas>()) return false;
    return true;
}

// Sizes content-fitted groups from their children, deepest first.
void FitContent(SceneObject& object) {
    for (SceneObject* child : object.Children())
        if (child->IsAlive() && child->ActiveSelf()) FitContent(*child);
    LayoutGroup* group = object.GetComponent<LayoutGroup>();
    UiRect* rect = object.GetComponent<UiRect>();
    // Checked after the recursion, so fitted groups below an unfitted object are still sized.
    if (!group || !rect || !group->fit_to_content || !group->IsActiveAndEnabled()) return;
    // Grid rows depend on the width: the fixed width when the anchors do not stretch, else last frame's.
    const float width = rect->anchor_min.x == rect->anchor_max.x ? rect->size_delta.x : rect->CanvasRect().size.x;
    const glm::vec2 preferred = group->PreferredSize(width);
    // A horizontal group grows in width; other groups grow in height, which may depend on the
    // width used above.
    if (dynamic_cast<HorizontalLayout*>(group))
        rect->size_delta.x = preferred.x;
    else
        rect->size_delta.y = preferred.y;
}

} // namespace

void UiSystem::RemoveCanvas(Canvas* canvas) {
    canvases_.erase(std::remove(canvases_.begin(), canvases_.end(), canvas), canvases_.end());
}

std::vector<Canvas*> UiSystem::Canvases() const {
    std::vector<Canvas*> result;
    // Nested canvases are left out because the walk from their topmost canvas already reaches
    // them.
    for (Canvas* canvas : canvases_)
        if (canvas->IsAlive() && IsTopLevel(*canvas)) result.push_back(canvas);
    // Stable, so canvases with equal sort order keep their registration order, and PressAt, going
    // backwards, tries the later one first.
    std::stable_sort(result.begin(), result.end(),
                     [](const Canvas* a, const Canvas* b) { return a->sort_order < b->sort_order; });
    return result;
}

void UiSystem::Layout() {
    Engine::TreeWalk walk(engine_);
    for (Canvas* canvas : Canvases()) {
        // Must come before the rectangles are computed, since it changes the size_delta that
        // ComputeRect reads.
        FitContent(canvas->Object());
        canvas->rect_ = Rect{glm::vec2(0.0f), canvas->reference_resolution};
        SceneObject& root = canvas->Object();
        if (LayoutGroup* group = root.GetComponent<LayoutGroup>(); group && group->IsActiveAndEnabled())
            group->Place(canvas->rect_);
        for (SceneObject* child : root.Children())
            if (child->IsAlive() && child->ActiveSelf()) LayoutTree(*child, canvas->rect_);
    }
}

void UiSystem::LayoutTree(SceneObject& object, const Rect& parent) {
    // An object without a UiRect passes its parent's rectangle on unchanged, so plain grouping
    // objects don't disturb the layout.
    Rect own = parent;
    if (UiRect* rect = object.GetComponent<UiRect>()) {
        own = rect->ComputeRect(parent);
        // Scroll content moves by its view's position: find a scroll view that names this content.
        for (SceneObject* at = object.Parent(); at; at = at->Parent()) {
            ScrollView* scroll = at->GetComponent<ScrollView>();
            if (!scroll || scroll->content.Get() != rect) continue;
            const UiRect* view = scroll->viewport ? scroll->viewport.Get() : at->GetComponent<UiRect>();
            // Parents are laid out before children, so a view above the content already has this
            // pass's size.
            const glm::vec2 view_size = view ? view->CanvasRect().size : parent.size;
            // Content smaller than the view leaves no room, so it doesn't move.
            const glm::vec2 room = glm::max(own.size - view_size, glm::vec2(0.0f));
            const glm::vec2 position = scroll->NormalizedPosition();
            // Content 1000 high in a view of 400 leaves room 600: position y 1 gives offset 0 (the
            // top), 0.25 gives 450 and 0 gives 600.
            scroll->offset_ = {scroll->horizontal ? position.x * room.x : 0.0f,
                               scroll->vertical ? (1.0f - position.y) * room.y : 0.0f};
            own.position -= scroll->offset_;
            break;
        }
        // Stored with the scroll offset already taken off, so the children, placed inside it, move
        // along with the content.
        rect->rect_ = own;
    }
    // The group places its children before the loop below computes their rectangles from the
    // result.
    if (LayoutGroup* group = object.GetComponent<LayoutGroup>(); group && group->IsActiveAndEnabled())
        group->Place(own);
    for (SceneObject* child : object.Children())
        if (child->IsAlive() && child->ActiveSelf()) LayoutTree(*child, own);
}

SceneObject* UiSystem::HitTest(const Canvas& canvas, glm::vec2 point) const {
    SceneObject* hit = nullptr;
    // The content of a scroll view is only hit inside its viewport: rows scrolled out of view
    // are not drawn there, so they cannot be pressed either.
    std::vector<const SceneObject*> clipped;
    // Pre-order is draw order, so the last element containing the point is on top. Elements are
    // hit where they are drawn: scaled about their pivots.
    std::function<void(SceneObject&, UiScale)> visit = [&](SceneObject& object, UiScale scale) {
        if (!object.IsAlive() || !object.ActiveInHierarchy()) return;
        if (std::find(clipped.begin(), clipped.end(), &object) != clipped.end()) return;
        const UiRect* rect = object.GetComponent<UiRect>();
        // The scale is passed by value, so it reaches this object's children but not its siblings.
        if (rect) scale = scale.Then(object, *rect);
        if (const ScrollView* scroll = object.GetComponent<ScrollView>(); scroll && scroll->content) {
            const UiRect* view = scroll->viewport ? scroll->viewport.Get() : rect;
            // Recorded before the children are visited, so the content is skipped with its whole
            // subtree when the walk gets to it.
            if (view && !ShownRect(*view).Contains(point)) clipped.push_back(&scroll->content->Object());
        }
        if (rect && scale.Apply(rect->CanvasRect()).Contains(point)) {
            const Image* image = object.GetComponent<Image>();
            const Text* text = object.GetComponent<Text>();
            // Elements without a pointer target let the press through to whatever lies beneath,
            // but their children are still tried.
            if ((image && image->IsActiveAndEnabled() && image->raycast_target) ||
                (text && text->IsActiveAndEnabled() && text->raycast_target))
                hit = &object;
        }
        for (SceneObject* child : object.Children()) visit(*child, scale);
    };
    visit(const_cast<SceneObject&>(canvas.Object()), UiScale{});
    return hit;
}

// The nearest control decides, even a disabled one: a text field, dropdown or slider ends the
// search, so a press on it never clicks a button further up.
Component* UiSystem::ClickTarget(SceneObject& element) {
    for (SceneObject* at = &element; at; at = at->Parent()) {
        if (Button* button = at->GetComponent<Button>()) return button;
        if (Toggle* toggle = at->GetComponent<Toggle>()) return toggle;
        if (at->GetComponent<TextField>() || at->GetComponent<Dropdown>() || at->GetComponent<Slider>()) return nullptr;
    }
    return nullptr;
}

bool UiSystem::ClickControl(Component& control) {
    if (auto* button = dynamic_cast<Button*>(&control)) return button->Click();
    if (auto* toggle = dynamic_cast<Toggle*>(&control)) return toggle->Press();
    return false;
}

bool UiSystem::Press(SceneObject& element, glm::vec2 canvas_point, ClickOn click_on) {
    // OnPointerDown may destroy the element, so a Ref tracks it and is checked again before the
    // controls are looked up.
    Ref<SceneObject> target(element);
    // Walked by index with the size read anew each time, because a handler may add or remove
    // components.
    for (std::size_t i = 0; i < element.Components().size() && target; ++i) {
        Component* component = element.Components()[i].get();
        if (component->IsAlive() && component->IsActiveAndEnabled()) component->OnPointerDown({canvas_point, 0});
    }
    if (!target) return false;
    // With ClickOn::Release this returns false without clicking; the control is still found, so
    // the press doesn't fall to a field or slider above it.
    if (Component* control = ClickTarget(*target)) return click_on == ClickOn::Press && ClickControl(*control);
    for (SceneObject* at = target.Get(); at; at = at->Parent()) {
        if (TextField* field = at->GetComponent<TextField>()) {
            // A control that takes no input ends the press here instead of passing it to a parent.
            if (!field->interactable || !field->IsActiveAndEnabled()) return false;
            focused = Ref<TextField>(field);
            return true;
        }
        if (Dropdown* dropdown = at->GetComponent<Dropdown>()) {
            if (!dropdown->interactable || !dropdown->IsActiveAndEnabled()) return false;
            dropdown->expanded = !dropdown->expanded;
            return true;
        }
        if (Slider* slider = at->GetComponent<Slider>()) {
            if (!slider->interactable || !slider->IsActiveAndEnabled() || !at->GetComponent<UiRect>()) return false;
            slider->SetValueAtPoint(canvas_point);
            return true;
        }
    }
    return false;
}

SceneObject* UiSystem::PressAt(glm::vec2 screen_point, ClickOn click_on) {
    std::vector<Canvas*> canvases = Canvases();
    // Canvases() lists the lowest sort order first, so going backwards tries the topmost canvas
    // first.
    for (auto it = canvases.rbegin(); it != canvases.rend(); ++it) {
        const glm::vec2 canvas_point = ScreenToCanvas(**it, screen_point);
        if (SceneObject* hit = HitTest(**it, canvas_point)) {
            // The press may destroy the hit object; the Ref then yields nullptr instead of a
            // dangling pointer. The result of Press is ignored, so an element without a control
            // still blocks those behind it.
            Ref<SceneObject> ref(hit);
            Press(*hit, canvas_point, click_on);
            return ref.Get();
        }
    }
    Camera* camera = Camera::Main(engine_);
    if (!camera) return nullptr;
    const auto hit = engine_.GetPhysics().Raycast(camera->ScreenPointToRay({screen_point, 0.0f}), camera->far_clip,
                                                  camera->culling_mask & kDefaultRaycastLayers);
    if (!hit || !hit->collider) return nullptr;
    SceneObject& object = hit->collider->Object();
    Ref<SceneObject> ref(object);
    for (std::size_t i = 0; i < object.Components().size() && ref; ++i) {
        Component* component = object.Components()[i].get();
        // Scene objects get the point in screen pixels, whereas UI elements get it in canvas
        // units.
        if (component->IsAlive() && component->IsActiveAndEnabled()) component->OnPointerDown({screen_point, 0});
    }
    return ref.Get();
}

glm::vec2 UiSystem::ScreenToCanvas(const Canvas& canvas, glm::vec2 screen_point) const {
    const ScreenSize& screen = engine_.Screen();
    const glm::vec2 size(std::max(screen.width, 1), std::max(screen.height, 1));
    // Screen y grows upwards and canvas y downwards, hence the flip. On a 540 by 960 screen with
    // reference 1080 by 1920, (270, 720) becomes (540, 480). The size is at least 1, so an empty
    // screen doesn't divide by zero.
    return {screen_point.x / size.x * canvas.reference_resolution.x,
            (1.0f - screen_point.y / size.y) * canvas.reference_resolution.y};
}

glm::vec2 UiSystem::CanvasToScreen(const Canvas& canvas, glm::vec2 canvas_point) const {
    const ScreenSize& screen = engine_.Screen();
    const glm::vec2 size(std::max(screen.width, 1), std::max(screen.height, 1));
    // Here the reference resolution is the divisor, so it is kept at 1 or more.
    const glm::vec2 reference = glm::max(canvas.reference_resolution, glm::vec2(1.0f));
    return {canvas_point.x / reference.x * size.x, (1.0f - canvas_point.y / reference.y) * size.y};
}

} // namespace orvel::engine

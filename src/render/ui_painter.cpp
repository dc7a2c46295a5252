// [SECTION] geometry  [SECTION] frame state  [SECTION] primitives  [SECTION] walk
#include "render/ui_painter.h"

#include "engine/engine.h"
#include "engine/ui_button.h"
#include "engine/ui_image.h"
#include "engine/ui_scroll_view.h"
#include "engine/ui_slider.h"
#include "engine/ui_system.h"
#include "engine/ui_text.h"
#include "engine/ui_text_field.h"
#include "engine/ui_toggle.h"

#include <glm/common.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/vec4.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

namespace orvel::render {
namespace {

using engine::SceneObject;

// Control tints (multiplied into the control's graphic), as the usual UI toolkits draw them.
constexpr glm::vec4 kHoverTint{0.96f, 0.96f, 0.96f, 1.0f};
// Applies while the pointer is held over the control.
constexpr glm::vec4 kPressedTint{0.78f, 0.78f, 0.78f, 1.0f};
// The halved alpha also makes a disabled control see-through.
constexpr glm::vec4 kDisabledTint{0.78f, 0.78f, 0.78f, 0.5f};
// Used for the rows of a dropdown without a caption text, in canvas units.
constexpr float kDefaultOptionFontSize = 32.0f;
// Segments for a full turn; a partial fill uses its share, rounded up.
constexpr int kRadialSteps = 64;

// Clamping comes first because tints and colours may leave 0 to 1 and would spill into
// neighbouring channels when packed. Adding 0.5 rounds to nearest: 0.5 becomes 128.
ImU32 ToColor(glm::vec4 color) {
    const glm::vec4 c = glm::clamp(color, glm::vec4(0.0f), glm::vec4(1.0f)) * 255.0f + 0.5f;
    return IM_COL32(static_cast<int>(c.r), static_cast<int>(c.g), static_cast<int>(c.b), static_cast<int>(c.a));
}

ImVec2 ToIm(glm::vec2 v) { return ImVec2(v.x, v.y); }

ImTextureID TextureId(unsigned int texture) {
    return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(texture));
}

using Xform = engine::UiScale;

// [SECTION] frame state: what the controls of one canvas change in the drawing of their graphics.
struct CanvasState {
    // The maps are keyed by address and describe a single paint of one canvas. An image that is
    // not listed is drawn with its own settings.
    std::unordered_map<const engine::Image*, glm::vec4> tints;
    std::unordered_set<const engine::Image*> hidden;           // toggle marks while off
    std::unordered_map<const engine::Image*, float> fills;      // slider fills
    std::unordered_set<const SceneObject*> clip_roots;          // scroll viewports
    // Stays null unless the focused field belongs to this canvas, so at most one text gets a
    // caret.
    const engine::Text* caret_text = nullptr;
    std::unordered_set<const engine::Text*> field_texts; // one line, clipped to their box
    const engine::TextField* focused = nullptr;
};

} // namespace

// [SECTION] geometry
glm::vec2 CanvasToWindow(const engine::Canvas& canvas, glm::vec2 canvas_point, glm::vec2 window_size) {
    // The floor of 1 prevents a division by zero. With a 1920 by 1080 reference and a 960 by 540
    // window, canvas point (1920, 540) lands on (960, 270). Each axis scales on its own.
    const glm::vec2 reference = glm::max(canvas.reference_resolution, glm::vec2(1.0f));
    return canvas_point / reference * window_size;
}

glm::vec2 WindowToCanvas(const engine::Canvas& canvas, glm::vec2 window_point, glm::vec2 window_size) {
    // The reverse of CanvasToWindow, used to test the pointer against rectangles in canvas units.
    // The floor covers a window of zero size.
    return window_point / glm::max(window_size, glm::vec2(1.0f)) * canvas.reference_resolution;
}

// Gives one row per option in option order, or none at all if the control has no UiRect, so a
// row's index is also its option's index.
std::vector<engine::Rect> DropdownRows(const engine::Dropdown& dropdown) {
    std::vector<engine::Rect> rows;
    const auto* rect = dropdown.Object().GetComponent<engine::UiRect>();
    if (!rect) return rows;
    const engine::Rect own = rect->CanvasRect();
    // Row 0 starts one control height down, just below the control. For a control 30 high at y
    // 100, rows start at 130, 160 and 190.
    for (std::size_t i = 0; i < dropdown.options.size(); ++i)
        rows.push_back({own.position + glm::vec2(0.0f, own.size.y * static_cast<float>(i + 1)), own.size});
    return rows;
}

// Pairs each dropdown with its canvas, because turning its rows into window pixels needs that
// canvas's reference resolution. The pointers are borrowed from the engine and are meant for
// immediate use.
std::vector<OpenDropdown> OpenDropdowns(engine::Engine& engine) {
    std::vector<OpenDropdown> open;
    for (engine::Canvas* canvas : engine.Ui().Canvases()) {
        if (!canvas->IsActiveAndEnabled()) continue;
        for (engine::Dropdown* dropdown : canvas->Object().GetComponentsInChildren<engine::Dropdown>())
            if (dropdown->expanded && dropdown->IsActiveAndEnabled()) open.push_back({dropdown, canvas});
    }
    return open;
}

namespace {

// Paints one canvas once, in two walks over the same tree: Collect records what the controls
// change, then Paint draws with those changes.
class CanvasPaint {
    using Component = engine::Component;

public:
    CanvasPaint(engine::Engine& engine, const engine::Canvas& canvas, ImDrawList& back, TextureCache& textures,
                const FontSet& fonts, glm::vec2 window_size, const PointerView& pointer, double seconds)
        : engine_(engine), canvas_(canvas), draw_(back), textures_(textures), fonts_(fonts),
          window_size_(window_size), pointer_(pointer), seconds_(seconds),
          to_window_(window_size / glm::max(canvas.reference_resolution, glm::vec2(1.0f))) {}

    // Collect has to finish first: a control may tint, hide or fill an image that the drawing walk
    // reaches before the control itself.
    void Run() {
        Collect(canvas_.Object());
        Paint(canvas_.Object(), Xform{});
    }

private:
    // [SECTION] frame state
    bool PointerIn(const engine::Rect& rect) const {
        return pointer_.present && rect.Contains(WindowToCanvas(canvas_, pointer_.position, window_size_));
    }

    // The disabled state wins over the pointer. White leaves the graphic unchanged.
    glm::vec4 ControlTint(const Component& control, bool interactable) const {
        if (!interactable || !control.IsActiveAndEnabled()) return kDisabledTint;
        const auto* rect = control.Object().GetComponent<engine::UiRect>();
        if (rect && PointerIn(engine::ShownRect(*rect))) return pointer_.held ? kPressedTint : kHoverTint;
        return glm::vec4(1.0f);
    }

    // Assigns instead of multiplying, so if two controls tint the same image, the one collected
    // last decides.
    void Tint(const engine::Image* image, glm::vec4 tint) {
        if (image) state_.tints[image] = tint;
    }

    void Collect(SceneObject& object) {
        // An inactive object takes its whole subtree with it, the same rule as in Paint.
        if (!object.IsAlive() || !object.ActiveSelf()) return;
        auto* own_image = object.GetComponent<engine::Image>();
        if (auto* button = object.GetComponent<engine::Button>())
            Tint(button->target_graphic ? button->target_graphic.Get() : own_image,
                 ControlTint(*button, button->interactable));
        if (auto* toggle = object.GetComponent<engine::Toggle>()) {
            Tint(own_image, ControlTint(*toggle, toggle->interactable));
            // Only the mark is hidden; the toggle's own image stays visible as the empty box.
            if (!toggle->IsOn() && toggle->graphic) state_.hidden.insert(toggle->graphic.Get());
        }
        if (auto* slider = object.GetComponent<engine::Slider>()) {
            Tint(own_image, ControlTint(*slider, slider->interactable));
            if (slider->fill_image) state_.fills[slider->fill_image.Get()] = slider->NormalizedValue();
        }
        if (auto* dropdown = object.GetComponent<engine::Dropdown>())
            Tint(own_image, ControlTint(*dropdown, dropdown->interactable));
        if (auto* field = object.GetComponent<engine::TextField>()) {
            // Fields get no hover or pressed tint, only the disabled one.
            if (!field->interactable) Tint(own_image, kDisabledTint);
            if (field->text_component) state_.field_texts.insert(field->text_component.Get());
            // Focus is held by the UI system, so it is compared here for each field in the walk.
            if (engine_.Ui().focused.Get() == field) {
                state_.focused = field;
                state_.caret_text = field->text_component.Get();
            }
        }
        // Without a separate viewport the scroll view's own object does the clipping.
        if (auto* scroll = object.GetComponent<engine::ScrollView>(); scroll && scroll->IsActiveAndEnabled())
            state_.clip_roots.insert(scroll->viewport ? &scroll->viewport->Object() : &object);
        for (SceneObject* child : object.Children()) Collect(*child);
    }

    // [SECTION] primitives
    ImVec2 Window(const Xform& xf, glm::vec2 canvas_point) const { return ToIm(xf.Apply(canvas_point) * to_window_); }

    // Writes a triangle fan straight into the draw list: one centre vertex and a row of points
    // along the rectangle's border. A fill of 0.25 takes 16 steps and sweeps from the middle of
    // the bottom edge to the middle of the left edge.
    void Fan(ImVec2 a, ImVec2 b, float fill, ImTextureID texture, ImVec2 uv0, ImVec2 uv1, ImU32 color) {
        // Clockwise from the bottom, the boundary sampled on the rectangle's edges.
        const ImVec2 centre((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f);
        const ImVec2 half((b.x - a.x) * 0.5f, (b.y - a.y) * 0.5f);
        // An empty rectangle would divide by zero in uv_at.
        if (half.x <= 0.0f || half.y <= 0.0f) return;
        const int steps = std::max(2, static_cast<int>(std::ceil(kRadialSteps * fill)));
        const float sweep = fill * 2.0f * 3.14159265f;
        auto uv_at = [&](ImVec2 p) {
            const float u = (p.x - a.x) / (b.x - a.x);
            const float v = (p.y - a.y) / (b.y - a.y);
            return ImVec2(uv0.x + (uv1.x - uv0.x) * u, uv0.y + (uv1.y - uv0.y) * v);
        };
        const bool textured = texture != ImTextureID{};
        // The texture must be set before the vertices are reserved, since they are added to the
        // draw command that is current then.
        if (textured) draw_.PushTextureID(texture);
        // ImGui multiplies every vertex colour by a texture sample, so plain shapes sample the
        // atlas's white pixel.
        const ImVec2 white = ImGui::GetFontTexUvWhitePixel();
        // The reservation must match what is written below: 16 steps need 48 indices and 18
        // vertices, that is the centre and 17 border points.
        draw_.PrimReserve(steps * 3, steps + 2);
        // Read after PrimReserve, which may restart the vertex numbering, and before PrimWriteVtx,
        // which advances it.
        const auto base = static_cast<ImDrawIdx>(draw_._VtxCurrentIdx);
        draw_.PrimWriteVtx(centre, textured ? uv_at(centre) : white, color);
        for (int k = 0; k <= steps; ++k) {
            const float angle = sweep * static_cast<float>(k) / static_cast<float>(steps);
            const ImVec2 dir(-std::sin(angle), std::cos(angle));
            // The ray from the centre meets the border at the nearer of its side and its top or
            // bottom. With halves 50 and 20 at 45 degrees, tx is about 70.7 and ty 28.3, so the
            // point is 20 left and 20 down. The huge value stands for an axis the ray never
            // crosses.
            const float tx = std::abs(dir.x) > 1e-6f ? half.x / std::abs(dir.x) : 1e30f;
            const float ty = std::abs(dir.y) > 1e-6f ? half.y / std::abs(dir.y) : 1e30f;
            const float t = std::min(tx, ty);
            const ImVec2 p(centre.x + dir.x * t, centre.y + dir.y * t);
            draw_.PrimWriteVtx(p, textured ? uv_at(p) : white, color);
        }
        for (int k = 0; k < steps; ++k) {
            // Triangle k joins the centre, at base, to border points k and k + 1, which sit one
            // place further on.
            draw_.PrimWriteIdx(base);
            draw_.PrimWriteIdx(static_cast<ImDrawIdx>(base + k + 1));
            draw_.PrimWriteIdx(static_cast<ImDrawIdx>(base + k + 2));
        }
        if (textured) draw_.PopTextureID();
    }

    void DrawImage(const engine::Image& image, ImVec2 a, ImVec2 b) {
        glm::vec4 color = image.color;
        if (auto tint = state_.tints.find(&image); tint != state_.tints.end()) color *= tint->second;
        const ImU32 packed = ToColor(color);
        // Tested after tinting and packing, so an image that rounds to zero alpha costs no upload
        // and no draw.
        if ((packed & IM_COL32_A_MASK) == 0) return;
        // Texture 0, from a missing or refused sprite, falls back to a rectangle in the plain
        // colour.
        const unsigned int texture = image.sprite ? textures_.Get(image.sprite) : 0;
        if (texture != 0 && image.preserve_aspect && image.sprite->height > 0 && image.sprite->width > 0) {
            const float aspect = static_cast<float>(image.sprite->width) / static_cast<float>(image.sprite->height);
            const float w = b.x - a.x;
            const float h = b.y - a.y;
            // The box is wider than the picture, so it shrinks equally from both sides: a square
            // sprite in a 200 by 100 box loses 50 on the left and right.
            if (w > h * aspect) {
                const float inset = (w - h * aspect) * 0.5f;
                a.x += inset;
                b.x -= inset;
            } else if (aspect > 0.0f) {
                const float inset = (h - w / aspect) * 0.5f;
                a.y += inset;
                b.y -= inset;
            }
        }
        ImVec2 uv0(0.0f, 0.0f);
        ImVec2 uv1(1.0f, 1.0f);
        float fill = 1.0f;
        engine::FillMethod method = image.fill_method;
        // A slider's value overrides the image's own type, method and amount.
        if (auto slider_fill = state_.fills.find(&image); slider_fill != state_.fills.end()) {
            fill = slider_fill->second;
            method = engine::FillMethod::Horizontal;
        } else if (image.type == engine::ImageType::Filled) {
            fill = image.FillAmount();
        }
        if (fill <= 0.0f) return;
        if (fill < 1.0f) {
            switch (method) {
            case engine::FillMethod::Horizontal:
                // The rectangle and its texture range are cut by the same share, so the picture is
                // cropped and not squeezed.
                b.x = a.x + (b.x - a.x) * fill;
                uv1.x = fill;
                break;
            case engine::FillMethod::Vertical:
                // Fills upwards from the bottom edge: at 0.25 an image from y 0 to 100 starts at
                // 75 and samples from v 0.75 down.
                a.y = b.y - (b.y - a.y) * fill;
                uv0.y = 1.0f - fill;
                break;
            case engine::FillMethod::Radial360:
                Fan(a, b, fill, texture ? TextureId(texture) : ImTextureID{}, uv0, uv1, packed);
                return;
            }
        }
        if (texture != 0)
            draw_.AddImage(TextureId(texture), a, b, uv0, uv1, packed);
        else
            draw_.AddRectFilled(a, b, packed);
    }

    // Text follows the vertical scale alone, since a font has a single size. A font size of 32
    // with a 1080 reference in a window 540 high gives 16 pixels at scale 1.
    float PixelScale(const Xform& xf) const { return to_window_.y * xf.scale.y; }

    void DrawText(const engine::Text& text, ImVec2 a, ImVec2 b, const Xform& xf) {
        const float size = text.font_size * PixelScale(xf);
        // Checked here because LayOutText raises sizes below 1 to 1, which would leave specks of
        // text in a shrunken element.
        if (size < 0.5f) return;
        // A field's text stays on one line inside its box; while typing it scrolls so that the
        // caret stays in view.
        const bool field = state_.field_texts.count(&text) != 0;
        TextLayout layout = LayOutText(text.Runs(), fonts_, size, a, b, text.alignment,
                                       field ? TextFit::SingleLine : TextFit::Wrap);
        const bool caret = &text == state_.caret_text;
        // Grows with the text: 3.2 pixels at size 40, and at least one pixel.
        const float caret_width = std::max(1.0f, size * 0.08f);
        // Clipped only when it does not fit: a clip rectangle costs a draw command of its own.
        const bool clip = field && std::max(layout.ink_max.x, layout.caret.x + caret_width) > b.x;
        if (clip) {
            // Only the focused field scrolls; others show their start and are cut at the right.
            // With the caret at 310, a width of 2 and the box ending at 300, everything moves left
            // by 12.
            const float overshoot = caret ? layout.caret.x + caret_width - b.x : 0.0f;
            if (overshoot > 0.0f) {
                for (TextPiece& piece : layout.pieces) piece.position.x -= overshoot;
                layout.caret.x -= overshoot;
            }
            // Intersects with the current clip, so a field inside a scroll view cannot draw
            // outside the viewport.
            draw_.PushClipRect(a, b, true);
        }
        const ImU32 color = ToColor(text.color);
        for (const TextPiece& piece : layout.pieces)
            if (piece.font)
                draw_.AddText(piece.font, piece.size, piece.position, color, piece.text.data(),
                              piece.text.data() + piece.text.size());
        // The caret blinks once a second: 0.6 seconds on, 0.4 off.
        if (caret && std::fmod(seconds_, 1.0) < 0.6)
            draw_.AddRectFilled(layout.caret, ImVec2(layout.caret.x + caret_width, layout.caret.y + size), color);
        if (clip) draw_.PopClipRect();
    }

    // Runs after the slider's own image, which puts the knob on top of it. own_image is null when
    // the image is missing or disabled.
    void DrawSliderParts(const engine::Slider& slider, const engine::Image* own_image, ImVec2 a, ImVec2 b) {
        const float h = b.y - a.y;
        const float value = std::clamp(slider.NormalizedValue(), 0.0f, 1.0f);
        const float mid = (a.y + b.y) * 0.5f;
        if (!own_image && !slider.fill_image) { // no graphics configured: a plain track
            const float track = std::max(2.0f, h * 0.25f);
            draw_.AddRectFilled(ImVec2(a.x, mid - track * 0.5f), ImVec2(b.x, mid + track * 0.5f),
                                IM_COL32(180, 180, 180, 255), track * 0.5f);
            draw_.AddRectFilled(ImVec2(a.x, mid - track * 0.5f), ImVec2(a.x + (b.x - a.x) * value, mid + track * 0.5f),
                                IM_COL32(60, 130, 230, 255), track * 0.5f);
        }
        const float radius = std::max(3.0f, h * 0.5f);
        // The knob's centre travels the full width, so at either end half of it lies outside the
        // rectangle.
        const ImVec2 knob(a.x + (b.x - a.x) * value, mid);
        const ImU32 fill = slider.interactable ? IM_COL32(250, 250, 250, 255) : IM_COL32(200, 200, 200, 160);
        draw_.AddCircleFilled(knob, radius, fill, 24);
        draw_.AddCircle(knob, radius, IM_COL32(90, 90, 90, 255), 24, std::max(1.0f, radius * 0.12f));
    }

    void DrawToggleBox(const engine::Toggle& toggle, ImVec2 a, ImVec2 b) {
        const float side = std::min(b.y - a.y, b.x - a.x);
        const ImVec2 box_max(a.x + side, a.y + side);
        draw_.AddRectFilled(a, box_max, IM_COL32(250, 250, 250, 255), side * 0.15f);
        draw_.AddRect(a, box_max, IM_COL32(90, 90, 90, 255), side * 0.15f, 0, std::max(1.0f, side * 0.06f));
        if (toggle.IsOn()) {
            const float inset = side * 0.25f;
            draw_.AddRectFilled(ImVec2(a.x + inset, a.y + inset), ImVec2(box_max.x - inset, box_max.y - inset),
                                IM_COL32(60, 130, 230, 255), side * 0.08f);
        }
    }

    // Everything scales with the control's height: at 50 the arrow is centred 20 from the right
    // edge and is 22 wide.
    void DrawDropdownArrow(ImVec2 a, ImVec2 b) {
        const float h = b.y - a.y;
        const float size = h * 0.22f;
        const ImVec2 centre(b.x - h * 0.4f, (a.y + b.y) * 0.5f);
        draw_.AddTriangleFilled(ImVec2(centre.x - size, centre.y - size * 0.5f),
                                ImVec2(centre.x + size, centre.y - size * 0.5f), ImVec2(centre.x, centre.y + size * 0.6f),
                                IM_COL32(60, 60, 60, 255));
    }

    void DrawScrollBar(const engine::ScrollView& scroll, const SceneObject& object) {
        const engine::UiRect* view = scroll.viewport ? scroll.viewport.Get() : object.GetComponent<engine::UiRect>();
        const engine::UiRect* content = scroll.content.Get();
        if (!view || !content || !scroll.vertical) return;
        const engine::Rect v = view->CanvasRect();
        const float content_height = content->CanvasRect().size.y;
        // No bar when the content fits, with half a unit of slack for rounding. Past this test
        // content_height is above zero, so the division below is sound.
        if (content_height <= v.size.y + 0.5f || v.size.y <= 0.0f) return;
        // The thumb takes the same share of the view as the view does of the content: a view of
        // 200 over content of 800 gives 50.
        const float thumb = v.size.y * (v.size.y / content_height);
        // Position 1 is the top of the content. With a thumb of 50 in a view of 200, position 0.5
        // puts it 75 below the top.
        const float top = v.position.y + (v.size.y - thumb) * (1.0f - scroll.NormalizedPosition().y);
        const float width = 12.0f;
        const ImVec2 a = ToIm(glm::vec2(v.position.x + v.size.x - width, top) * to_window_);
        const ImVec2 b = ToIm(glm::vec2(v.position.x + v.size.x, top + thumb) * to_window_);
        draw_.AddRectFilled(a, b, IM_COL32(120, 120, 120, 160), (b.x - a.x) * 0.5f);
    }

    // [SECTION] walk: pre-order is draw order (later siblings on top).
    void Paint(SceneObject& object, Xform xf) {
        if (!object.IsAlive() || !object.ActiveSelf()) return;
        const auto* rect = object.GetComponent<engine::UiRect>();
        engine::Rect area{};
        if (rect) {
            area = rect->CanvasRect();
            // xf is this call's own copy, so the change reaches the children but not the siblings.
            // An object without a UiRect passes its parent's transform on unchanged.
            xf = xf.Then(object, *rect);
        }
        const ImVec2 a = Window(xf, area.position);
        const ImVec2 b = Window(xf, area.position + area.size);
        // Taken before anything is drawn, so the rotation at the end covers exactly this element
        // and its descendants.
        const int first_vertex = draw_.VtxBuffer.Size;
        const bool clip = rect && state_.clip_roots.count(&object) != 0;
        // Pushed ahead of the element's own graphics, which are therefore clipped as well.
        if (clip) draw_.PushClipRect(a, b, true);
        if (rect) {
            const auto* image = object.GetComponent<engine::Image>();
            if (image && image->IsActiveAndEnabled() && state_.hidden.count(image) == 0) DrawImage(*image, a, b);
            if (const auto* slider = object.GetComponent<engine::Slider>())
                DrawSliderParts(*slider, image && image->IsActiveAndEnabled() ? image : nullptr, a, b);
            if (const auto* toggle = object.GetComponent<engine::Toggle>(); toggle && !toggle->graphic)
                DrawToggleBox(*toggle, a, b);
            if (const auto* text = object.GetComponent<engine::Text>(); text && text->IsActiveAndEnabled())
                DrawText(*text, a, b, xf);
            if (object.GetComponent<engine::Dropdown>()) DrawDropdownArrow(a, b);
        }
        // Children come after the element's own graphics and so lie on top of them.
        for (SceneObject* child : object.Children()) Paint(*child, xf);
        // Drawn after the children so that scrolled content cannot cover the bar.
        if (const auto* scroll = object.GetComponent<engine::ScrollView>(); scroll && scroll->IsActiveAndEnabled())
            DrawScrollBar(*scroll, object);
        if (clip) draw_.PopClipRect();
        // Children have already turned about their own pivots by now, so nested rotations add up
        // from the innermost outwards.
        if (rect) RotateAboutPivot(object, Window(xf, area.position + rect->pivot * area.size), first_vertex);
    }

    // Turns what the element and its children drew about the element's pivot by its rotation about
    // z (counter-clockwise on the screen for a positive angle).
    void RotateAboutPivot(const SceneObject& object, ImVec2 pivot, int first_vertex) {
        // Follows where the rotation takes the x axis and keeps only its angle in the screen
        // plane.
        const glm::vec3 x_axis = object.LocalRotation() * glm::vec3(1.0f, 0.0f, 0.0f);
        const float angle = std::atan2(x_axis.y, x_axis.x);
        // Skips the pass over the vertices for elements that are practically unrotated.
        if (std::abs(angle) < 1e-4f) return;
        const float c = std::cos(angle);
        const float s = std::sin(angle);
        for (int i = first_vertex; i < draw_.VtxBuffer.Size; ++i) {
            ImVec2& p = draw_.VtxBuffer[i].pos;
            const float dx = p.x - pivot.x;
            const float dy = p.y - pivot.y; // window y grows downwards
            // The signs allow for y growing downwards. At 90 degrees a point 10 to the right of
            // the pivot ends up 10 above it, which is counter-clockwise on the screen.
            p = ImVec2(pivot.x + c * dx + s * dy, pivot.y - s * dx + c * dy);
        }
    }

    // The references are borrowed from the caller, so the object must not outlive the paint call
    // that made it.
    engine::Engine& engine_;
    const engine::Canvas& canvas_;
    ImDrawList& draw_;
    TextureCache& textures_;
    const FontSet& fonts_;
    glm::vec2 window_size_;
    const PointerView& pointer_;
    double seconds_;
    // Window pixels per canvas unit, separately for each axis.
    glm::vec2 to_window_;
    // Filled by Collect and only read during Paint.
    CanvasState state_;
};

// Draws the rows in window pixels straight from DropdownRows, so the highlight and the drawn row
// use the same rectangles.
void PaintOpenList(const OpenDropdown& open, ImDrawList& draw, const FontSet& fonts, glm::vec2 window_size,
                   const PointerView& pointer) {
    const engine::Dropdown& dropdown = *open.dropdown;
    const engine::Text* caption = dropdown.caption_text.Get();
    const float font_size = caption ? caption->font_size : kDefaultOptionFontSize;
    const glm::vec4 text_color = caption ? caption->color : glm::vec4(0.1f, 0.1f, 0.1f, 1.0f);
    const glm::vec2 to_window = window_size / glm::max(open.canvas->reference_resolution, glm::vec2(1.0f));
    const glm::vec2 pointer_canvas = WindowToCanvas(*open.canvas, pointer.position, window_size);
    const std::vector<engine::Rect> rows = DropdownRows(dropdown);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ImVec2 a = ToIm(rows[i].position * to_window);
        const ImVec2 b = ToIm((rows[i].position + rows[i].size) * to_window);
        ImU32 background = IM_COL32(252, 252, 252, 250);
        if (static_cast<int>(i) == dropdown.Value()) background = IM_COL32(200, 220, 255, 250);
        // Tested after the selected row, so hovering wins when both apply.
        if (pointer.present && rows[i].Contains(pointer_canvas)) background = IM_COL32(225, 235, 255, 250);
        draw.AddRectFilled(a, b, background);
        draw.AddRect(a, b, IM_COL32(150, 150, 150, 255));
        // A fifth of the row's height on either side: 8 pixels for a row of 40.
        const float pad = (b.y - a.y) * 0.2f;
        const TextLayout layout =
            LayOutText({{dropdown.options[i].text, false}}, fonts, font_size * to_window.y, ImVec2(a.x + pad, a.y),
                       ImVec2(b.x - pad, b.y), engine::TextAlign::MiddleLeft);
        for (const TextPiece& piece : layout.pieces)
            if (piece.font)
                draw.AddText(piece.font, piece.size, piece.position, ToColor(text_color), piece.text.data(),
                             piece.text.data() + piece.text.size());
    }
}

} // namespace

// Every canvas gets a fresh CanvasPaint, so tints and hidden marks cannot leak from one canvas to
// the next. Open lists go to the front list, which keeps them above all canvases, including those
// painted after their own.
void UiPainter::Paint(engine::Engine& engine, ImDrawList& back, ImDrawList& front, glm::vec2 window_size,
                      const PointerView& pointer, double seconds) {
    for (engine::Canvas* canvas : engine.Ui().Canvases()) {
        if (!canvas->IsActiveAndEnabled()) continue;
        CanvasPaint(engine, *canvas, back, textures_, fonts_, window_size, pointer, seconds).Run();
    }
    for (const OpenDropdown& open : OpenDropdowns(engine)) PaintOpenList(open, front, fonts_, window_size, pointer);
}

} // namespace orvel::render

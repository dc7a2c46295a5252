// Text layout for the UI model: rich-text runs (regular and bold) wrapped at word boundaries to a
// rectangle's width and aligned inside it, as pieces ready to draw with ImGui's draw lists. The
// fonts belong to the window's ImGui atlas; a FontSet only points at them. Main thread only.
#pragma once

#include "engine/ui_text.h"

#include <imgui.h>

#include <array>
#include <string>
#include <vector>

namespace orvel::render {

// The sizes each face is rasterised at; drawing picks the nearest larger one and scales it.
inline constexpr std::array<float, 2> kBakedFontSizes = {18.0f, 40.0f};
inline constexpr float kLineSpacing = 1.15f; // line height as a multiple of the font size

struct FontSet {
    std::array<ImFont*, kBakedFontSizes.size()> regular{};
    std::array<ImFont*, kBakedFontSizes.size()> bold{};
    ImFont* Pick(bool bold_face, float pixel_size) const;
};

struct TextPiece {
    ImFont* font = nullptr;
    float size = 0.0f;
    ImVec2 position{0.0f, 0.0f}; // top-left of the piece
    std::string text;
};

struct TextLayout {
    std::vector<TextPiece> pieces;
    ImVec2 caret{0.0f, 0.0f}; // where typing continues (after the last character)
    float line_height = 0.0f;
    ImVec2 ink_min{0.0f, 0.0f}; // the block of lines
    ImVec2 ink_max{0.0f, 0.0f};
};

enum class TextFit {
    // Lines break at spaces and at '\n'; a word longer than the line breaks between characters.
    // A box with room for one line only (a table cell, a caption) keeps its first line and ends it
    // with "…" when more would follow; taller boxes let further lines overflow downwards.
    Wrap,
    // One line, as long as the text (the text of a field, which the painter scrolls and clips).
    SingleLine,
};

inline constexpr const char* kEllipsis = "\u2026";

// Lays runs out in [min, max] at pixel_size.
TextLayout LayOutText(const std::vector<engine::TextRun>& runs, const FontSet& fonts, float pixel_size, ImVec2 min,
                      ImVec2 max, engine::TextAlign alignment, TextFit fit = TextFit::Wrap);

} // namespace orvel::render

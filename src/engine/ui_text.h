// Text: a label. With rich_text set, <b>...</b> marks bold runs (nesting allowed); an unmatched or
// unknown tag is shown as it stands. Runs() and PlainText() give what is shown. Owned by its object.
#pragma once

#include "engine/component.h"

#include <glm/vec4.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace orvel::engine {

enum class TextAlign { UpperLeft, UpperCenter, UpperRight, MiddleLeft, MiddleCenter, MiddleRight,
                       LowerLeft, LowerCenter, LowerRight };

struct TextRun {
    std::string text;
    bool bold = false;
    friend bool operator==(const TextRun&, const TextRun&) = default;
};

std::vector<TextRun> ParseRichText(std::string_view text);
std::string StripRichText(std::string_view text);

class Text : public Component {
public:
    Text() = default;
    explicit Text(std::string initial) : text(std::move(initial)) {}

    std::string text;
    glm::vec4 color{0.0f, 0.0f, 0.0f, 1.0f};
    float font_size = 32.0f;
    bool bold = false; // the whole text
    bool rich_text = true;
    TextAlign alignment = TextAlign::UpperLeft;
    bool raycast_target = false;

    std::vector<TextRun> Runs() const;
    std::string PlainText() const;
};

} // namespace orvel::engine

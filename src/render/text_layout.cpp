/*
 * Turns styled text runs into positioned pieces, each with a font, a size and a top-left corner.
 * Runs are cut into words, spaces and breaks, each measured in its own font; words too wide for
 * the box are split, and a greedy pass then fills lines. Only when the lines are final are they
 * aligned in the box, because alignment needs their widths and their number. The stages keep no
 * state between calls, and widths are in pixels at the requested size throughout.
 */
#include "render/text_layout.h"

#include <algorithm>

namespace orvel::render {
namespace {

// A word that spans two runs is held as two adjacent Word tokens, since each needs its own font.
// Break tokens have no text and no width.
struct Token {
    ImFont* font;
    std::string text;
    float width;
    enum Kind { Word, Space, Break } kind;
};

// width must stay the sum of the token widths, because wrapping, the ellipsis and alignment read
// it instead of measuring again.
struct Line {
    std::vector<Token> tokens;
    float width = 0.0f;
};

// A missing font measures as zero. The huge maximum and the zero wrap width switch off ImGui's own
// cutting and wrapping.
float Measure(ImFont* font, float size, const std::string& text) {
    if (!font || text.empty()) return 0.0f;
    return font->CalcTextSizeA(size, 1e30f, 0.0f, text.data(), text.data() + text.size()).x;
}

// Each token stays inside one run, so it has one font; "a  b" gives Word, Space, Word, with both
// blanks in the one Space token.
std::vector<Token> Tokenize(const std::vector<engine::TextRun>& runs, const FontSet& fonts, float size) {
    std::vector<Token> tokens;
    for (const engine::TextRun& run : runs) {
        ImFont* font = fonts.Pick(run.bold, size);
        std::size_t i = 0;
        const std::string& text = run.text;
        while (i < text.size()) {
            if (text[i] == '\n') {
                tokens.push_back({font, {}, 0.0f, Token::Break});
                ++i;
                continue;
            }
            const bool space = text[i] == ' ' || text[i] == '\t';
            std::size_t end = i;
            while (end < text.size() && text[end] != '\n' && ((text[end] == ' ' || text[end] == '\t') == space)) ++end;
            std::string piece = text.substr(i, end - i);
            // A tab is measured and advanced as a single space.
            if (space) std::replace(piece.begin(), piece.end(), '\t', ' ');
            const float width = Measure(font, size, piece);
            // Consecutive words (a word split over a bold and a plain run) wrap as one unit.
            tokens.push_back({font, std::move(piece), width, space ? Token::Space : Token::Word});
            i = end;
        }
    }
    return tokens;
}

// The width of the word that starts at tokens[index] including pieces glued from following runs.
float WordWidth(const std::vector<Token>& tokens, std::size_t index, std::size_t& last) {
    float width = tokens[index].width;
    last = index;
    while (last + 1 < tokens.size() && tokens[last + 1].kind == Token::Word) width += tokens[++last].width;
    return width;
}

// Counts the lead byte and the continuation bytes (10xxxxxx) after it, so "é", stored as two
// bytes, is never cut in half.
std::size_t Utf8CharLength(const std::string& text, std::size_t at) {
    std::size_t n = 1;
    while (at + n < text.size() && (static_cast<unsigned char>(text[at + n]) & 0xC0) == 0x80) ++n;
    return n;
}

// Splits a word token wider than max_width into pieces that fit (at least one character each).
void BreakWord(const Token& word, float size, float max_width, std::vector<Token>& out) {
    std::string piece;
    float width = 0.0f;
    for (std::size_t i = 0; i < word.text.size();) {
        const std::size_t n = Utf8CharLength(word.text, i);
        // Glyph advances add up (ImGui does not kern), so each character is measured once.
        const std::string ch = word.text.substr(i, n);
        const float w = Measure(word.font, size, ch);
        // The test for an empty piece lets a single character wider than max_width through.
        // Without it an empty piece and a needless break would come before that character.
        if (!piece.empty() && width + w > max_width) {
            out.push_back({word.font, piece, width, Token::Word});
            // The explicit break keeps WordWidth from gluing the pieces back together into one
            // unit.
            out.push_back({word.font, {}, 0.0f, Token::Break});
            piece.clear();
            width = 0.0f;
        }
        width += w;
        piece += ch;
        i += n;
    }
    if (!piece.empty()) out.push_back({word.font, piece, width, Token::Word});
}

// Cuts the line so that it and "…" fit max_width, then appends the ellipsis.
void Ellipsise(Line& line, const FontSet& fonts, float size, float max_width) {
    // The font is chosen before tokens are removed, so the ellipsis matches the end of the uncut
    // line.
    ImFont* font = line.tokens.empty() ? fonts.Pick(false, size) : line.tokens.back().font;
    const float ellipsis = Measure(font, size, kEllipsis);
    while (!line.tokens.empty() && (line.width + ellipsis > max_width || line.tokens.back().kind == Token::Space)) {
        Token& last = line.tokens.back();
        // The whole token's width comes off first; what is left after the cut is measured and
        // added back below.
        line.width -= last.width;
        if (last.kind == Token::Space || last.text.empty()) {
            line.tokens.pop_back();
            continue;
        }
        // Steps back from the last byte to the start of its character, so the cut removes one
        // whole UTF-8 character per pass.
        std::size_t cut = last.text.size() - 1;
        while (cut > 0 && (static_cast<unsigned char>(last.text[cut]) & 0xC0) == 0x80) --cut;
        last.text.resize(cut);
        last.width = Measure(last.font, size, last.text);
        if (last.text.empty())
            line.tokens.pop_back();
        else
            line.width += last.width;
    }
    line.tokens.push_back({font, kEllipsis, ellipsis, Token::Word});
    line.width += ellipsis;
}

} // namespace

// Relies on kBakedFontSizes being in ascending order: the first size that is large enough is also
// the nearest. With 18 and 40 baked, a request for 20 takes the 40 face and scales it down.
ImFont* FontSet::Pick(bool bold_face, float pixel_size) const {
    const auto& faces = bold_face ? bold : regular;
    for (std::size_t i = 0; i < kBakedFontSizes.size(); ++i)
        if (faces[i] && kBakedFontSizes[i] >= pixel_size) return faces[i];
    // Nothing large enough is loaded, so the largest face present is scaled up; a request for 50
    // takes 40.
    for (std::size_t i = kBakedFontSizes.size(); i-- > 0;)
        if (faces[i]) return faces[i];
    // This recurses once at most, because the second call asks for the regular face.
    if (bold_face) return Pick(false, pixel_size);
    return nullptr;
}

TextLayout LayOutText(const std::vector<engine::TextRun>& runs, const FontSet& fonts, float pixel_size, ImVec2 min,
                      ImVec2 max, engine::TextAlign alignment, TextFit fit) {
    TextLayout layout;
    const float size = std::max(pixel_size, 1.0f);
    layout.line_height = size * kLineSpacing;
    const bool wrap = fit == TextFit::Wrap;
    const float max_width = wrap ? std::max(max.x - min.x, 1.0f) : 1e30f;
    std::vector<Token> tokens;
    for (Token& token : Tokenize(runs, fonts, size)) {
        if (wrap && token.kind == Token::Word && token.width > max_width)
            BreakWord(token, size, max_width, tokens);
        else
            tokens.push_back(std::move(token));
    }

    // There is at least one line even for empty text, so the caret always gets a position.
    std::vector<Line> lines(1);
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const Token& token = tokens[i];
        if (token.kind == Token::Break) {
            lines.emplace_back();
            continue;
        }
        if (token.kind == Token::Word) {
            std::size_t last = i;
            // The glued pieces are measured together before any is placed, so a word that is half
            // bold moves to the next line whole.
            const float width = WordWidth(tokens, i, last);
            Line& line = lines.back();
            if (!line.tokens.empty() && line.width + width > max_width) {
                // Spaces at the wrap point are dropped, otherwise they would shift centred and
                // right-aligned lines.
                while (!line.tokens.empty() && line.tokens.back().kind == Token::Space) {
                    line.width -= line.tokens.back().width;
                    line.tokens.pop_back();
                }
                lines.emplace_back();
            }
            for (std::size_t k = i; k <= last; ++k) {
                lines.back().tokens.push_back(tokens[k]);
                lines.back().width += tokens[k].width;
            }
            i = last;
            continue;
        }
        lines.back().tokens.push_back(token); // spaces stay, so typed trailing spaces move the caret
        lines.back().width += token.width;
    }

    // At size 20 a line is 23 high, so a box 40 high is below 46 and keeps one line.
    if (wrap && lines.size() > 1 && max.y - min.y < 2.0f * layout.line_height) {
        lines.resize(1);
        Ellipsise(lines[0], fonts, size, max_width);
    }

    const int index = static_cast<int>(alignment);
    // The enum value is read as row * 3 + column. A value of 5 is column 2, row 1, giving align_x
    // 1.0 and align_y 0.5.
    const float align_x = static_cast<float>(index % 3) * 0.5f;
    const float align_y = static_cast<float>(index / 3) * 0.5f;
    const float block_height = layout.line_height * static_cast<float>(lines.size());
    float y = min.y + align_y * ((max.y - min.y) - block_height);
    // The x bounds start swapped so that the first line's extent can replace them.
    layout.ink_min = ImVec2(max.x, y);
    layout.ink_max = ImVec2(min.x, y + block_height);
    for (const Line& line : lines) {
        // A single line starts at the left edge, because its max_width is a huge placeholder that
        // would push the text far away.
        float x = min.x + (wrap ? align_x * (max_width - line.width) : 0.0f);
        layout.ink_min.x = std::min(layout.ink_min.x, x);
        layout.ink_max.x = std::max(layout.ink_max.x, x + line.width);
        // Glyphs sit a little below the line top so the line's ascent is centred in its height.
        const float baseline_pad = (layout.line_height - size) * 0.5f;
        for (const Token& token : line.tokens) {
            if (!token.text.empty() && token.kind != Token::Space)
                layout.pieces.push_back({token.font, size, ImVec2(x, y + baseline_pad), token.text});
            x += token.width;
        }
        // Overwritten for each line, so the end of the last one remains.
        layout.caret = ImVec2(x, y + baseline_pad);
        y += layout.line_height;
    }
    return layout;
}

} // namespace orvel::render

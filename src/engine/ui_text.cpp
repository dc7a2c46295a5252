/*
 * Splits label text into plain and bold runs in two passes: the first decides which tags form
 * pairs, the second drops those tags and cuts the text where they stood. StripRichText joins the
 * same runs, so the plain text matches what is shown.
 */
#include "engine/ui_text.h"

#include <vector>

namespace orvel::engine {
namespace {
constexpr std::string_view kOpen = "<b>";
constexpr std::string_view kClose = "</b>";
} // namespace

std::vector<TextRun> ParseRichText(std::string_view text) {
    // First pass: pair each </b> with the nearest open <b>; unpaired tags stay literal.
    std::vector<char> tag(text.size(), 0); // 1: a paired <b> starts here, 2: a paired </b>
    // A stack of open tags, so a close takes the latest one. In "<b>x<b>y</b>" the second open is
    // paired and the first stays literal, giving plain "<b>x" and bold "y".
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, kOpen.size(), kOpen) == 0) {
            open.push_back(i);
        } else if (text.compare(i, kClose.size(), kClose) == 0 && !open.empty()) {
            tag[open.back()] = 1;
            tag[i] = 2;
            open.pop_back();
        }
    }
    std::vector<TextRun> runs;
    std::string current;
    int depth = 0;
    // Must run before depth changes, since the collected text belongs to the old depth.
    // Neighbouring runs of equal weight are merged, so "<b>a<b>b</b></b>" gives one bold run "ab".
    auto flush = [&] {
        if (current.empty()) return;
        const bool bold = depth > 0;
        if (!runs.empty() && runs.back().bold == bold)
            runs.back().text += current;
        else
            runs.push_back({current, bold});
        current.clear();
    };
    for (std::size_t i = 0; i < text.size();) {
        if (tag[i] == 1) {
            flush();
            ++depth;
            i += kOpen.size();
        } else if (tag[i] == 2) {
            flush();
            --depth;
            i += kClose.size();
        } else {
            current += text[i++];
        }
    }
    flush();
    return runs;
}

std::string StripRichText(std::string_view text) {
    std::string plain;
    for (const TextRun& run : ParseRichText(text)) plain += run.text;
    return plain;
}

std::vector<TextRun> Text::Runs() const {
    // Gives one run even for empty text, while the rich path gives none.
    if (!rich_text) return {{text, bold}};
    std::vector<TextRun> runs = ParseRichText(text);
    if (bold)
        for (TextRun& run : runs) run.bold = true;
    return runs;
}

std::string Text::PlainText() const { return rich_text ? StripRichText(text) : text; }

} // namespace orvel::engine

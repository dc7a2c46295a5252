// [Render][Text] laying texts out in their boxes: long words, one-line boxes, field texts.
#include "render/text_layout.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace orvel::render {
namespace {

constexpr const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// An ImGui context with DejaVu baked at both sizes (no window: only the atlas is built).
class TextLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip leaves SetUp before a context exists, which is why TearDown checks the pointer.
        if (!std::filesystem::exists(kFont)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
        context_ = ImGui::CreateContext();
        // Pairs of first and last code points closed by 0: Latin, Cyrillic and general
        // punctuation, which holds the ellipsis. ImGui keeps the pointer until the atlas is built,
        // so the array must outlive the call; static ensures that.
        static const ImWchar ranges[] = {0x0020, 0x00FF, 0x0400, 0x052F, 0x2000, 0x206F, 0};
        for (std::size_t i = 0; i < kBakedFontSizes.size(); ++i)
            fonts_.regular[i] = ImGui::GetIO().Fonts->AddFontFromFileTTF(kFont, kBakedFontSizes[i], nullptr, ranges);
        ASSERT_TRUE(ImGui::GetIO().Fonts->Build());
    }
    void TearDown() override {
        if (context_) ImGui::DestroyContext(context_);
    }

    // The box starts at the origin, so its right edge equals its width in the checks. The text is
    // one run that is not bold, at size 38.
    TextLayout Lay(const std::string& text, ImVec2 box, TextFit fit = TextFit::Wrap,
                   engine::TextAlign align = engine::TextAlign::MiddleCenter) {
        return LayOutText({{text, false}}, fonts_, 38.0f, ImVec2(0, 0), box, align, fit);
    }
    // The bar after each piece keeps neighbours apart, so a search finds a word only if it lies
    // whole inside one piece.
    static std::string Joined(const TextLayout& layout) {
        std::string all;
        for (const auto& piece : layout.pieces) all += piece.text + "|";
        return all;
    }

    ImGuiContext* context_ = nullptr;
    FontSet fonts_;
};

TEST_F(TextLayoutTest, ALongNameInAOneLineCellEndsInAnEllipsisInsideTheCell) {
    const std::string name = "Константинопольская Анастасия Александровна";
    // A height of 60 has room for one line of size 38 but not for two, so even in Wrap mode the
    // text must be cut.
    const TextLayout layout = Lay(name, ImVec2(300, 60));
    ASSERT_FALSE(layout.pieces.empty());
    EXPECT_EQ(layout.pieces.back().text, kEllipsis);
    EXPECT_GE(layout.ink_min.x, -0.5f) << "nothing sticks out on the left";
    EXPECT_LE(layout.ink_max.x, 300.5f) << "nor on the right";
    for (const auto& piece : layout.pieces) EXPECT_EQ(piece.position.y, layout.pieces[0].position.y) << "one line";
    // The same text in a box with room for several lines wraps and keeps every word.
    const TextLayout tall = Lay(name, ImVec2(300, 400));
    EXPECT_EQ(Joined(tall).find(kEllipsis), std::string::npos);
    EXPECT_NE(Joined(tall).find("Александровна"), std::string::npos);
}

TEST_F(TextLayoutTest, AWordWiderThanTheLineBreaksBetweenCharacters) {
    // There is no space to break at, so wrapping has to fall back to splitting the word itself.
    const std::string word = "Дддддддддддддддддддддддддддддддддддддддд";
    const TextLayout layout = Lay(word, ImVec2(300, 600), TextFit::Wrap, engine::TextAlign::UpperLeft);
    ASSERT_GT(layout.pieces.size(), 1u);
    std::string rebuilt;
    for (const auto& piece : layout.pieces) {
        rebuilt += piece.text;
        // Measures the piece at size 38 with no width limit and no wrapping, then adds its start
        // to get the right edge. The half unit allows for rounding.
        EXPECT_LE(piece.position.x + fonts_.regular[1]->CalcTextSizeA(38.0f, 1e30f, 0, piece.text.c_str()).x, 300.5f);
    }
    EXPECT_EQ(rebuilt, word) << "every character kept, none cut in half";
}

TEST_F(TextLayoutTest, AFieldsTextStaysOnOneLineWithTheCaretAtItsEnd) {
    const std::string typed = "Иванова Мария Петровна из Москвы";
    const TextLayout layout = Lay(typed, ImVec2(200, 60), TextFit::SingleLine, engine::TextAlign::MiddleLeft);
    for (const auto& piece : layout.pieces) EXPECT_EQ(piece.position.y, layout.pieces[0].position.y);
    EXPECT_EQ(Joined(layout).find(kEllipsis), std::string::npos) << "the painter scrolls it, nothing is cut";
    // The caret follows the whole text, so a position past 200 also shows that the layout did not
    // squeeze or cut it to the box.
    EXPECT_GT(layout.caret.x, 200.0f) << "longer than the box: the painter shifts it to keep the caret in view";
}

} // namespace
} // namespace orvel::render

/*
 * Paints small 400 by 260 RGBA pictures in memory, by testing the centre of each pixel against a
 * shape and overwriting the pixels inside it. A picture is built back to front on its own canvas:
 * the constructor lays the background, later shapes cover earlier ones, and Done moves the pixels
 * out into a shared, read-only picture. Done therefore has to be the last call on a canvas. The
 * three public functions return their pictures in the order of the numbers in the picture names.
 */
#include "content/help_pictures.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace orvel::content {
namespace {

constexpr std::uint32_t kWidth = 400;
constexpr std::uint32_t kHeight = 260;

// Colours are packed as red, green, blue, alpha from the highest byte down: 0xf0902eff is red f0,
// green 90, blue 2e, alpha ff.
constexpr std::uint32_t kBackground = 0x2b3040ffu;
constexpr std::uint32_t kGround = 0x3d5a3affu;
constexpr std::uint32_t kAccentColour = 0xf0902effu;
constexpr std::uint32_t kLight = 0xe8ecf2ffu;
constexpr std::uint32_t kBlue = 0x3a78d8ffu;
constexpr std::uint32_t kRed = 0xd04848ffu;
constexpr std::uint32_t kCyan = 0x40c8d8ffu;
constexpr std::uint32_t kDark = 0x181c26ffu;

// A canvas with shapes in picture pixels, each filled in one colour (last drawn on top).
class Canvas {
public:
    explicit Canvas(std::uint32_t background) {
        picture_.width = kWidth;
        picture_.height = kHeight;
        // Four bytes per pixel, 416000 in all. The buffer must have its full size before the first
        // shape, because Fill writes by index.
        picture_.rgba.resize(static_cast<std::size_t>(kWidth) * kHeight * 4u);
        Rect(0, 0, kWidth, kHeight, background);
    }

    void Rect(float x0, float y0, float x1, float y1, std::uint32_t colour) {
        // The right and bottom edges are excluded, so two rectangles that share an edge neither
        // overlap nor leave a gap. Parts outside the picture are simply not drawn.
        Fill(colour, [&](float x, float y) { return x >= x0 && x < x1 && y >= y0 && y < y1; });
    }
    void Disc(float cx, float cy, float r, std::uint32_t colour) {
        Fill(colour, [&](float x, float y) { return Square(x - cx) + Square(y - cy) <= r * r; });
    }
    // A ring of the given thickness; rx != ry draws it flattened (a zone seen on the ground).
    void Ring(float cx, float cy, float rx, float ry, float thickness, std::uint32_t colour) {
        Fill(colour, [&](float x, float y) {
            // d is the distance from the centre measured in radii, so it is exactly 1 on the
            // ellipse.
            const float d = std::sqrt(Square((x - cx) / rx) + Square((y - cy) / ry));
            // Scaling by the smaller radius turns the difference back into pixels. This is exact
            // for a circle; a flattened ring gets thicker along its long axis. With radii 120 and
            // 40 and thickness 6, d may differ from 1 by 0.075, which is 3 pixels either way at
            // the top but 9 at the sides. Both radii must be non-zero.
            return std::abs(d - 1.0f) * std::min(rx, ry) <= thickness * 0.5f;
        });
    }
    void Line(float x0, float y0, float x1, float y1, float thickness, std::uint32_t colour) {
        const float dx = x1 - x0, dy = y1 - y0;
        // The lower bound keeps the division below defined when both ends coincide; t is then 0
        // and the line becomes a dot.
        const float length2 = std::max(dx * dx + dy * dy, 1e-6f);
        Fill(colour, [&](float x, float y) {
            // t places the nearest point of the segment, 0 at the start and 1 at the end. The
            // clamp gives round ends: for a line from (200, 80) to (200, 160), a pixel at y = 170
            // has t = 1.125, cut to 1, and is measured from the end point.
            const float t = std::clamp(((x - x0) * dx + (y - y0) * dy) / length2, 0.0f, 1.0f);
            return Square(x - (x0 + t * dx)) + Square(y - (y0 + t * dy)) <= Square(thickness * 0.5f);
        });
    }

    // Moves the pixel buffer out instead of copying it. Drawing on the canvas afterwards would
    // write into a buffer that is no longer there.
    engine::PictureRef Done(std::string name) {
        picture_.name = std::move(name);
        return std::make_shared<const engine::Picture>(std::move(picture_));
    }

private:
    static float Square(float v) { return v * v; }

    // A shape costs one pass over all 104000 pixels, whatever its size. Nothing is blended: the
    // alpha byte is stored like the other three.
    template <typename Inside> void Fill(std::uint32_t colour, Inside inside) {
        for (std::uint32_t y = 0; y < kHeight; ++y)
            for (std::uint32_t x = 0; x < kWidth; ++x) {
                // Sampling at the centre makes whole-number edges exact: a rectangle from 0 to 400
                // takes columns 0 to 399.
                if (!inside(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f)) continue;
                std::uint8_t* p = &picture_.rgba[(static_cast<std::size_t>(y) * kWidth + x) * 4u];
                p[0] = static_cast<std::uint8_t>(colour >> 24);
                p[1] = static_cast<std::uint8_t>(colour >> 16);
                p[2] = static_cast<std::uint8_t>(colour >> 8);
                p[3] = static_cast<std::uint8_t>(colour);
            }
    }

    engine::Picture picture_;
};

// A phone seen from the front, its screen from (x0, y0) to (x1, y1).
void Phone(Canvas& c, float x0, float y0, float x1, float y1, std::uint32_t screen) {
    // The dark body goes first and sticks out 10 pixels at the sides and 18 above and below, so
    // the screen drawn over it leaves a frame. Shapes added later are not clipped to the screen.
    c.Rect(x0 - 10, y0 - 18, x1 + 10, y1 + 18, kDark);
    c.Rect(x0, y0, x1, y1, screen);
}

} // namespace

std::vector<engine::PictureRef> VisorManualPictures() {
    std::vector<engine::PictureRef> out;
    { // the camera button on the map
        Canvas c(kBackground);
        Phone(c, 130, 30, 270, 230, kGround);
        c.Line(150, 200, 250, 60, 6, kLight);
        c.Ring(200, 130, 34, 34, 6, kAccentColour);
        c.Disc(240, 200, 20, kBlue);
        c.Disc(240, 200, 9, kLight);
        out.push_back(c.Done("Visor_0"));
    }
    { // the sight on the ground, the zone settling
        Canvas c(kBackground);
        c.Rect(0, 150, kWidth, kHeight, kGround);
        c.Ring(200, 195, 120, 40, 6, kAccentColour);
        c.Ring(200, 120, 30, 30, 4, kLight);
        c.Line(200, 80, 200, 160, 3, kLight);
        c.Line(160, 120, 240, 120, 3, kLight);
        out.push_back(c.Done("Visor_1"));
    }
    { // the boss under the sight, the shield up
        Canvas c(kBackground);
        c.Rect(0, 170, kWidth, kHeight, kGround);
        c.Disc(260, 120, 50, kRed);
        c.Disc(245, 105, 8, kLight);
        c.Disc(275, 105, 8, kLight);
        c.Ring(260, 120, 22, 22, 4, kLight);
        c.Ring(110, 150, 60, 80, 10, kBlue);
        out.push_back(c.Done("Visor_2"));
    }
    return out;
}

std::vector<engine::PictureRef> InterfaceManualPictures() {
    std::vector<engine::PictureRef> out;
    { // health and crystals at the top
        Canvas c(kGround);
        c.Rect(20, 20, 380, 70, kDark);
        c.Rect(30, 30, 230, 60, kRed);
        c.Disc(300, 45, 14, kCyan);
        c.Rect(320, 35, 370, 55, kCyan);
        out.push_back(c.Done("Interface_0"));
    }
    { // the action buttons at the bottom
        Canvas c(kGround);
        c.Rect(20, 180, 380, 245, kDark);
        const std::uint32_t colours[] = {kRed, kBlue, kCyan, kAccentColour};
        // The centres fall at x = 65, 155, 245 and 335, inside the dark strip from 20 to 380. The
        // loop bound must match the length of the colour array.
        for (int i = 0; i < 4; ++i) c.Disc(65.0f + 90.0f * static_cast<float>(i), 212, 24, colours[i]);
        out.push_back(c.Done("Interface_1"));
    }
    { // the clock
        Canvas c(kGround);
        c.Disc(200, 130, 90, kLight);
        // Same radius as the face, so the rim straddles its edge, from 86 to 94 pixels.
        c.Ring(200, 130, 90, 90, 8, kDark);
        c.Line(200, 130, 200, 65, 8, kDark);
        c.Line(200, 130, 250, 150, 8, kAccentColour);
        out.push_back(c.Done("Interface_2"));
    }
    return out;
}

std::vector<engine::PictureRef> ComicsPictures() {
    std::vector<engine::PictureRef> out;
    { // the route through the park on the map
        Canvas c(kGround);
        c.Line(40, 220, 140, 90, 8, kLight);
        c.Line(140, 90, 260, 170, 8, kLight);
        c.Line(260, 170, 360, 40, 8, kLight);
        // The discs come after the lines to cover their joints. The first entry names the pair
        // type, which the bare braces after it rely on.
        for (const auto& [x, y] : {std::pair{40.0f, 220.0f}, {140.0f, 90.0f}, {260.0f, 170.0f}, {360.0f, 40.0f}})
            c.Disc(x, y, 16, kAccentColour);
        out.push_back(c.Done("Comics_0"));
    }
    { // the zone standing on the ground in the camera
        Canvas c(kBackground);
        Phone(c, 90, 30, 310, 230, kGround);
        // Repaints the top 80 pixels of the green screen, leaving ground only from y = 110 down;
        // it has to follow Phone.
        c.Rect(90, 30, 310, 110, kBackground);
        c.Ring(200, 180, 90, 30, 6, kAccentColour);
        c.Disc(200, 150, 22, kRed);
        out.push_back(c.Done("Comics_1"));
    }
    { // the podium
        Canvas c(kBackground);
        // The blocks stand on one base line at y = 240, with heights of 130, 90 and 60, and touch
        // at x = 150 and x = 250.
        c.Rect(150, 110, 250, 240, kAccentColour);
        c.Rect(50, 150, 150, 240, kLight);
        c.Rect(250, 180, 350, 240, kBlue);
        c.Disc(200, 80, 22, kAccentColour);
        out.push_back(c.Done("Comics_2"));
    }
    return out;
}

} // namespace orvel::content

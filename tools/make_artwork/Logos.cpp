// Painters of the logos, the tick and the splash picture; their colours are in one palette.
#include "Logos.h"

#include "StrokeFont.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace artwork {
namespace {

// Every colour of the logos and the splash picture.
struct Palette {
    Rgb White{255, 255, 255};
    Rgb MakerBlue{20, 40, 90};
    Rgb Accent{200, 30, 40};
    Rgb Ink{0, 0, 0};
    Rgb TickGreen{30, 140, 60};
    Rgb SkyTop{190, 215, 240};
    Rgb SkyBottom{245, 248, 252};
    Rgb Road{90, 95, 105};
    Rgb RoadMark{235, 235, 235};
    Rgb Tyre{35, 35, 40};
    Rgb Hub{200, 205, 210};
    Rgb Glass{170, 200, 225};
};
const Palette Colours;

constexpr const char* MakerWord = "CORVEN";
constexpr const char* ProgramWord = "VETRA";
constexpr const char* SplashLine = "SERVICE CHECKSHEETS";

struct LogoScheme {
    Rgb Ground, Badge, Mark, Accent, Word;
};

// Badge: a disc with an inner ring, an open C and an arrow in its mouth. Wordmark to its right,
// underlined in the accent colour. Laid out in a box of height h, 3h wide.
void drawMakerLogo(Canvas& c, double x, double y, double h, const LogoScheme& s) {
    double r = 0.45 * h, cx = x + 0.5 * h, cy = y + 0.5 * h;
    c.disc(cx, cy, r, s.Badge);
    // The Mark disc at 0.9r, covered again by a Badge disc at 0.83r, leaves a ring 0.07r wide.
    c.disc(cx, cy, 0.9 * r, s.Mark);
    c.disc(cx, cy, 0.83 * r, s.Badge);
    std::vector<Point> arc;
    // Angles 45 to 315 in steps of 5 give 55 points at radius 0.5r, with the 90-degree gap facing
    // right where the arrow sits. The sine is subtracted because canvas y grows downwards.
    for (int deg = 45; deg <= 315; deg += 5) {
        double a = deg * std::numbers::pi / 180;
        arc.push_back({cx + 0.5 * r * std::cos(a), cy - 0.5 * r * std::sin(a)});
    }
    c.polyline(arc, 0.17 * r, s.Mark);
    // A triangle pointing right with its tip 0.45r from the centre, inside the mouth of the C.
    c.polygon({{cx - 0.05 * r, cy - 0.2 * r}, {cx + 0.45 * r, cy}, {cx - 0.05 * r, cy + 0.2 * r}}, s.Accent);

    // The six-letter word at cap 0.34h is (6 × 5.6 − 1.6) × 0.34h / 6 ≈ 1.81h wide. Starting at
    // 1.1h it ends near 2.91h, inside the 3h box.
    double cap = 0.34 * h, wx = x + 1.1 * h, wy = y + 0.5 * h - cap / 2 - 0.04 * h;
    drawStrokeText(c, MakerWord, wx, wy, cap, 1.3, s.Word);
    // The underline spans exactly the measured word width and lies 0.08h to 0.13h below the top of
    // the letters.
    c.rect(wx, wy + cap + 0.08 * h, wx + strokeTextWidth(MakerWord, cap), wy + cap + 0.13 * h, s.Accent);
}

// Places a 3:1 logo box centred in the picture, as large as fits.
Image paintLogo(int width, int height, const LogoScheme& s) {
    Canvas c(width, height);
    c.fill(s.Ground);
    // Example: 900×200 gives h = min(200, 300) = 200 and puts the box at (150, 0). 600×400 gives h
    // = 200 and puts the box at (0, 100).
    double h = std::min(height * 1.0, width / 3.0);
    drawMakerLogo(c, (width - 3 * h) / 2, (height - h) / 2, h, s);
    return c.resolve();
}

// One polyline of three points in a size×size box, with a stroke 0.13 of size and the corner near
// (0.42, 0.78) of the box.
void drawTick(Canvas& c, double x, double y, double size, Rgb colour) {
    c.polyline(
        {{x + 0.18 * size, y + 0.55 * size}, {x + 0.42 * size, y + 0.78 * size}, {x + 0.84 * size, y + 0.24 * size}},
        0.13 * size, colour);
}

void drawCar(Canvas& c, double x0, double ground, double length) {
    // at maps fractions of length to canvas points: u runs along the car from x0, and negative v
    // goes up from the ground line.
    auto at = [&](double u, double v) { return Point{x0 + u * length, ground + v * length}; };
    c.polygon({at(0.0, -0.1), at(0.02, -0.22), at(0.22, -0.26), at(0.34, -0.4), at(0.66, -0.4), at(0.8, -0.26),
               at(0.98, -0.22), at(1.0, -0.1), at(0.98, -0.06), at(0.02, -0.06)},
              Colours.MakerBlue);
    c.polygon({at(0.37, -0.37), at(0.49, -0.37), at(0.49, -0.27), at(0.27, -0.27)}, Colours.Glass);
    c.polygon({at(0.52, -0.37), at(0.64, -0.37), at(0.75, -0.27), at(0.52, -0.27)}, Colours.Glass);
    c.rect(x0 + 0.02 * length, ground - 0.17 * length, x0 + length, ground - 0.155 * length, Colours.Accent);
    // Wheel centres sit 0.09 length above the ground with a tyre radius of 0.09 length, so the
    // tyres touch the ground line exactly. Hubs have half that radius.
    for (double u : {0.2, 0.8}) {
        Point w = at(u, -0.09);
        c.disc(w.x, w.y, 0.09 * length, Colours.Tyre);
        c.disc(w.x, w.y, 0.045 * length, Colours.Hub);
    }
}

}  // namespace

Image paintMakerLogo(int width, int height) {
    return paintLogo(width, height,
                     {Colours.White, Colours.MakerBlue, Colours.White, Colours.Accent, Colours.MakerBlue});
}

// Same layout as paintMakerLogo with blue and white exchanged; only the accent keeps its colour.
Image paintInverseLogo(int width, int height) {
    return paintLogo(width, height,
                     {Colours.MakerBlue, Colours.White, Colours.MakerBlue, Colours.Accent, Colours.White});
}

Image paintProgramLogo(int width, int height) {
    Canvas c(width, height);
    c.fill(Colours.White);
    double h = std::min(height * 1.0, width / 3.0), x = (width - 3 * h) / 2, y = (height - h) / 2;
    // A 0.7h square outline with a 0.07h border, drawn as a blue square with a white one inset on
    // it.
    double box = 0.7 * h, bx = x + 0.1 * h, by = y + 0.15 * h, edge = 0.07 * h;
    c.rect(bx, by, bx + box, by + box, Colours.MakerBlue);
    c.rect(bx + edge, by + edge, bx + box - edge, by + box - edge, Colours.White);
    // The tick's box is 1.05 times the square and is lifted by 0.05h, so the tick is painted over
    // the outline.
    drawTick(c, bx, by - 0.05 * h, box * 1.05, Colours.TickGreen);
    double cap = 0.42 * h, left = x + 1.0 * h, room = 2 * h;  // the word is centred right of the box
    // For the five-letter word at cap 0.42h the width is 26.4 × 0.07h ≈ 1.85h, which leaves about
    // 0.076h on each side of the 2h room.
    drawStrokeText(c, ProgramWord, left + (room - strokeTextWidth(ProgramWord, cap)) / 2, y + (h - cap) / 2, cap, 1.4,
                   Colours.MakerBlue);
    return c.resolve();
}

Image paintTick(int width, int height) {
    Canvas c(width, height);
    c.fill(Colours.White);
    // The largest square that fits, centred on both axes.
    double size = std::min(width, height);
    drawTick(c, (width - size) / 2, (height - size) / 2, size, Colours.Ink);
    return c.resolve();
}

Image paintSplash(int width, int height) {
    Canvas c(width, height);
    double w = width, h = height;
    // The sky covers the top 72% and the road fills the rest.
    c.gradient(0, 0, w, 0.72 * h, Colours.SkyTop, Colours.SkyBottom);
    c.rect(0, 0.72 * h, w, h, Colours.Road);
    // Dashes 0.06w long repeat every 0.12w from 0.02w, so nine of them start below w (0.02w,
    // 0.14w, … 0.98w).
    for (double x = 0.02 * w; x < w; x += 0.12 * w) c.rect(x, 0.9 * h, x + 0.06 * w, 0.92 * h, Colours.RoadMark);
    // The car is half the picture wide and centred (0.25w to 0.75w), standing on a ground line at
    // 0.84h inside the road.
    drawCar(c, 0.25 * w, 0.84 * h, 0.5 * w);

    double cap = 0.14 * h;
    // Both text lines are centred by subtracting their measured width from w before halving.
    drawStrokeText(c, ProgramWord, (w - strokeTextWidth(ProgramWord, cap)) / 2, 0.08 * h, cap, 1.4, Colours.MakerBlue);
    double small = 0.045 * h;
    drawStrokeText(c, SplashLine, (w - strokeTextWidth(SplashLine, small)) / 2, 0.27 * h, small, 1.2, Colours.Accent);
    return c.resolve();
}

}  // namespace artwork

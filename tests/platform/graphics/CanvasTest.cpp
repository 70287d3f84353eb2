// The canvas: every mapping mode's conversions, text measurement, the records handed to back
// ends, metafile replay, and painting through Qt with text and pictures upright in y-up modes.
#include "Canvas.h"
#include "CodePages.h"
#include "Metafile.h"
#include "internal/QtCanvas.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <cmath>

namespace {

// A 600 dpi device whose physical page and printable area are the same 4961 x 7016 pixels.
TDeviceCaps Caps600() {
    TDeviceCaps caps;
    caps.LogPixelsX = caps.LogPixelsY = 600;
    caps.PhysicalWidth = caps.HorzRes = 4961;
    caps.PhysicalHeight = caps.VertRes = 7016;
    return caps;
}

/// A metafile canvas of a 600 dpi device.
struct Recorded {
    // Members are built in declaration order, so Page and Caps exist before Canvas is constructed
    // from them.
    TMetafile Page;
    TDeviceCaps Caps = Caps600();
    TMetafileCanvas Canvas{Page, &Caps};
};

// Converts one logical point to device coordinates through the canvas's present mapping.
TPoint ToDevice(TCanvas& c, int x, int y) {
    TPoint p{x, y};
    c.LPtoDP(&p, 1);
    return p;
}

// Each mode has a fixed number of logical units per inch, so that many units become 600 device
// pixels, with y growing upward: in MM_LOMETRIC (508, 762) maps to (1200, -1800), and device (600,
// 1200) maps back to (254, -508).
TEST(Mapping, FixedModesConvertByTheDeviceResolutionWithYUp) {
    struct Mode {
        int mode;
        int units;
    };
    for (Mode m : {Mode{MM_LOMETRIC, 254}, Mode{MM_HIMETRIC, 2540}, Mode{MM_LOENGLISH, 100}, Mode{MM_HIENGLISH, 1000},
                   Mode{MM_TWIPS, 1440}}) {
        Recorded r;
        r.Canvas.SetMapMode(m.mode);
        EXPECT_EQ(ToDevice(r.Canvas, m.units, -m.units), (TPoint{600, 600})) << m.mode;
        EXPECT_EQ(ToDevice(r.Canvas, 2 * m.units, 3 * m.units), (TPoint{1200, -1800})) << m.mode;
        TPoint back{600, 1200};
        r.Canvas.DPtoLP(&back, 1);
        EXPECT_EQ(back, (TPoint{m.units, -2 * m.units})) << m.mode;
    }
}

TEST(Mapping, TextModeIsTheIdentityAndOriginsShift) {
    Recorded r;
    // SetMapMode returns the mode it replaces; a new canvas starts in MM_TEXT.
    EXPECT_EQ(r.Canvas.SetMapMode(MM_LOMETRIC), MM_TEXT);
    EXPECT_EQ(r.Canvas.SetMapMode(MM_TEXT), MM_LOMETRIC);
    EXPECT_EQ(ToDevice(r.Canvas, 123, -45), (TPoint{123, -45}));
    // Device = logical - window origin + viewport origin, so (10, 20) gives (0, 0) + (-100, -50).
    // Back, device (0, 0) gives (0 + 100 + 10, 0 + 50 + 20) = (110, 70).
    SetViewportOrgEx(r.Canvas.Handle(), -100, -50, nullptr);
    SetWindowOrgEx(r.Canvas.Handle(), 10, 20, nullptr);
    EXPECT_EQ(ToDevice(r.Canvas, 10, 20), (TPoint{-100, -50}));
    TPoint p{0, 0};
    DPtoLP(r.Canvas.Handle(), &p, 1);
    EXPECT_EQ(p, (TPoint{110, 70}));
}

// A fixed mode refuses SetWindowExtEx and keeps its own extents, 254 for one inch at LOMETRIC.
TEST(Mapping, AnisotropicTakesExtentsWhichFixedModesIgnore) {
    Recorded r;
    r.Canvas.SetMapMode(MM_LOMETRIC);
    EXPECT_FALSE(SetWindowExtEx(r.Canvas.Handle(), 10, 10, nullptr));
    EXPECT_EQ(r.Canvas.WindowExt(), (TSize{254, 254}));
    // Switching to anisotropic keeps the present extents.
    r.Canvas.SetMapMode(MM_ANISOTROPIC);
    EXPECT_EQ(ToDevice(r.Canvas, 254, -254), (TPoint{600, 600}));
    TSize old;
    EXPECT_TRUE(SetWindowExtEx(r.Canvas.Handle(), 2100, -2970, &old));
    EXPECT_EQ(old, (TSize{254, 254}));
    // With window 2100 x -2970 and viewport 4961 x 7016, half the window maps to half the
    // viewport: 1050 x 4961 / 2100 = 2480.5, rounded to 2481, and -1485 gives 3508. A zero
    // viewport extent is refused.
    EXPECT_TRUE(SetViewportExtEx(r.Canvas.Handle(), 4961, 7016, nullptr));
    EXPECT_EQ(ToDevice(r.Canvas, 2100, -2970), (TPoint{4961, 7016}));
    EXPECT_EQ(ToDevice(r.Canvas, 1050, -1485), (TPoint{2481, 3508}));
    EXPECT_FALSE(SetViewportExtEx(r.Canvas.Handle(), 0, 5, nullptr));
}

TEST(Mapping, DeviceCapsComeFromTheDevice) {
    Recorded r;
    EXPECT_EQ(GetDeviceCaps(r.Canvas.Handle(), LOGPIXELSX), 600);
    EXPECT_EQ(GetDeviceCaps(r.Canvas.Handle(), PHYSICALHEIGHT), 7016);
    // HORZSIZE is derived: 4961 pixels at 600 dpi is 8.27 inches, 210 millimetres. An unknown
    // index gives 0.
    EXPECT_EQ(GetDeviceCaps(r.Canvas.Handle(), HORZSIZE), 210);
    EXPECT_EQ(GetDeviceCaps(r.Canvas.Handle(), 9999), 0);
}

// In MM_LOMETRIC a height of -35 asks for 3.5 mm characters. Widths are summed without hinting, so
// ten Ms measure within 5 units of ten times one M.
TEST(Text, WidthsAreUnhintedSumsAtTheDeviceResolution) {
    Recorded r;
    r.Canvas.SetMapMode(MM_LOMETRIC);
    r.Canvas.Font.Name = "Arial";
    r.Canvas.Font.Height = -35;
    const int one = r.Canvas.TextWidth("M");
    EXPECT_GT(one, 20);
    EXPECT_NEAR(r.Canvas.TextWidth("MMMMMMMMMM"), 10 * one, 5);
    EXPECT_EQ(r.Canvas.TextWidth(""), 0);
    EXPECT_GT(r.Canvas.TextHeight("M"), 35);  // cell height exceeds the character height
    EXPECT_LT(r.Canvas.TextHeight("M"), 45);
    r.Canvas.Font.Style = fsBold;
    EXPECT_GT(r.Canvas.TextWidth("Service checksheet"), 0);
    // The same physical size measures the same in another mode.
    Recorded t;
    t.Canvas.Font.Name = "Arial";
    t.Canvas.Font.Height = -83;  // 35 tenths of a millimetre at 600 dpi
    // r's style goes back to fsNone so both canvases measure the regular face.
    r.Canvas.Font.Style = fsNone;
    // Converting r's LOMETRIC width to 600 dpi pixels multiplies it by 600 / 254; the result must
    // match t's width within 3.
    EXPECT_NEAR(r.Canvas.TextWidth("Oil filter") * 600 / 254.0, t.Canvas.TextWidth("Oil filter"), 3);
}

// A negative height sets the character height and a positive one the cell height, which includes
// space above the characters, so 100 gives a smaller pixel size than -100 and text that measures
// 100 high.
TEST(Text, PositiveHeightsSelectTheCellHeight) {
    Recorded r;
    r.Canvas.Font.Name = "Arial";
    r.Canvas.Font.Height = -100;
    const int character = r.Canvas.FontPixelSize();
    r.Canvas.Font.Height = 100;
    EXPECT_LT(r.Canvas.FontPixelSize(), character);
    EXPECT_NEAR(r.Canvas.TextHeight("x"), 100, 2);
    r.Canvas.Font.PixelsPerInch = 600;
    // Nine points at 600 pixels per inch is 9 x 600 / 72 = 75 pixels, stored as a character height
    // of -75.
    r.Canvas.Font.SetSize(9);
    EXPECT_EQ(r.Canvas.Font.Height, -75);
    EXPECT_EQ(r.Canvas.Font.Size(), 9);
}

// At 600 dpi, LOMETRIC (254, -508) lands on device (600, 1200). Four text calls make four records;
// TextWidth records nothing.
TEST(Text, RecordsCarryPositionFontAndBackground) {
    Recorded r;
    r.Canvas.SetMapMode(MM_LOMETRIC);
    r.Canvas.Font.Name = "Arial";
    r.Canvas.Font.Height = -35;
    r.Canvas.TextOut(254, -508, "Brakes");
    const int width = r.Canvas.TextWidth("Brakes");
    r.Canvas.Brush.Style = bsClear;
    r.Canvas.TextOut(0, 0, "x");
    SetBkMode(r.Canvas.Handle(), OPAQUE);
    TextOut(r.Canvas.Handle(), 0, 0, "y", 1);
    r.Canvas.Font.Name = "Wingdings";
    r.Canvas.TextOut(0, 0, "np");
    const auto& rec = r.Page.Records();
    ASSERT_EQ(rec.size(), 4u);
    EXPECT_EQ(rec[0].Device.Left, 600);
    EXPECT_EQ(rec[0].Device.Top, 1200);
    EXPECT_GT(rec[0].Device.Bottom, rec[0].Device.Top);  // text extends down the page
    EXPECT_EQ(rec[0].Logical.Right - rec[0].Logical.Left, width);
    // The default brush is solid, so text gets an opaque background; bsClear turns it off.
    EXPECT_TRUE(rec[0].Opaque);
    // The family recorded is the one mapped from the name asked for: Arial is recorded as
    // Liberation Sans, Wingdings as DejaVu Sans with its characters turned into the shapes shown.
    EXPECT_EQ(rec[0].Font.Family, "Liberation Sans");
    EXPECT_FALSE(rec[1].Opaque);
    EXPECT_TRUE(rec[2].Opaque);  // through the device context: its own background mode
    EXPECT_EQ(rec[3].Font.Family, "DejaVu Sans");
    EXPECT_EQ(rec[3].Glyphs, std::u16string(u"\u25A0\u25FB"));
}

// By default bytes are decoded by code page 1252: 0x80, 0xBA and 0xB9 become the euro sign, º and
// ¹. A decoder set with SetCanvasTextDecoder replaces this until it is set back to nullptr.
TEST(Text, BytesAreDecodedByTheCodePage) {
    Recorded r;
    r.Canvas.Font.Name = "Arial";
    r.Canvas.TextOut(0, 0, "\x80\xBA\xB9");
    EXPECT_EQ(r.Page.Records()[0].Glyphs, std::u16string(u"\u20AC\u00BA\u00B9"));
    SetCanvasTextDecoder([](unsigned char c) -> char16_t { return c == 0xC1 ? u'\u0391' : char16_t(c); });
    r.Canvas.TextOut(0, 0, "\xC1");
    SetCanvasTextDecoder(nullptr);
    EXPECT_EQ(r.Page.Records()[1].Glyphs, std::u16string(u"\u0391"));
}

// Wide text keeps its characters when the ANSI code page changes, while byte text is decoded by
// the page in effect.
TEST(Text, WideTextKeepsItsCharactersInEveryCodePage) {
    Recorded r;
    r.Canvas.SetMapMode(MM_LOMETRIC);
    r.Canvas.Font.Name = "Arial";
    r.Canvas.Font.Height = -40;
    // In the ANSI code page 1252 the wide text measures as its bytes do.
    EXPECT_EQ(r.Canvas.TextWidthW(u"60\u00BAC m\u00AF\u00B9"), r.Canvas.TextWidth("60\xBA"
                                                                                  "C m\xAF\xB9"));
    ASSERT_TRUE(SetACP(1250));
    SetCanvasTextDecoder(nullptr);
    r.Canvas.TextOutW(10, -10, u"60\u00BAC");
    // Split for the same reason as above.
    r.Canvas.TextOut(10, -10,
                     "60\xBA"
                     "C");
    // Code page 1252 is restored before the assertions, so one that stops the test early still
    // leaves later tests in 1252.
    SetACP(1252);
    SetCanvasTextDecoder(nullptr);
    const auto& rec = r.Page.Records();
    ASSERT_EQ(rec.size(), 2u);
    EXPECT_TRUE(rec[0].WideText);
    EXPECT_EQ(rec[0].Glyphs, std::u16string(u"60\u00BAC"));
    EXPECT_EQ(rec[0].Text, "60?C");  // its ANSI form: 1250 has no such character
    EXPECT_FALSE(rec[1].WideText);
    EXPECT_EQ(rec[1].Glyphs, std::u16string(u"60\u015FC"));  // the same byte is another letter there
    EXPECT_EQ(rec[0].Logical.Left, 10);
    EXPECT_GT(rec[0].Logical.Right, 10);
}

// Pen width is logical: 5 tenths of a millimetre is 5 x 600 / 254 = 11.8, recorded as 12 device
// pixels, while width 0 draws 1 pixel wide. FillRect with a clear brush records nothing, so two
// records remain.
TEST(Shapes, PenWidthsAreLogicalAndLinesFollowThePen) {
    Recorded r;
    r.Canvas.SetMapMode(MM_LOMETRIC);
    r.Canvas.Pen.Width = 5;
    r.Canvas.MoveTo(0, 0);
    r.Canvas.LineTo(254, -254);
    r.Canvas.Pen.Width = 0;
    r.Canvas.Rectangle(0, 0, 127, -127);
    r.Canvas.Brush.Style = bsClear;
    r.Canvas.FillRect(TRect{0, 0, 10, 10});  // a clear brush fills nothing
    const auto& rec = r.Page.Records();
    ASSERT_EQ(rec.size(), 2u);
    EXPECT_EQ(rec[0].Kind, TRecordKind::Line);
    EXPECT_EQ(rec[0].PenWidth, 12);
    EXPECT_EQ(rec[0].Device, (TRect{0, 0, 600, 600}));
    // PenPos is kept in logical units, at the end of the last line.
    EXPECT_EQ(r.Canvas.PenPos(), (TPoint{254, -254}));
    EXPECT_EQ(rec[1].PenWidth, 1);
    EXPECT_EQ(rec[1].Device, (TRect{0, 0, 300, 300}));
}

// The page is 4961 x 7016 and the target rectangle 496 x 702 at (10, 20), a scale near 0.1: text
// at (1000, 2000) lands at (10 + 100, 20 + 200), the -80 font becomes 8 pixels, and the page-sized
// rectangle fills the target. TextDump lists each text record on its own line.
TEST(Metafiles, ReplayScalesIntoTheTargetRectangle) {
    Recorded r;
    r.Page.SetWidth(4961);
    r.Page.SetHeight(7016);
    r.Canvas.Font.Name = "Arial";
    r.Canvas.Font.Height = -80;
    r.Canvas.TextOut(1000, 2000, "Tyres");
    r.Canvas.Rectangle(0, 0, 4961, 7016);
    TMetafile screen;
    screen.SetWidth(500);
    screen.SetHeight(700);
    TMetafileCanvas target(screen);
    target.StretchDraw(TRect{10, 20, 10 + 496, 20 + 702}, r.Page);
    const auto& rec = screen.Records();
    ASSERT_EQ(rec.size(), 2u);
    EXPECT_EQ(rec[0].Text, "Tyres");
    EXPECT_EQ(rec[0].Device.Left, 110);
    EXPECT_EQ(rec[0].Device.Top, 220);
    EXPECT_EQ(rec[0].Font.PixelSize, 8);
    EXPECT_EQ(rec[1].Device, (TRect{10, 20, 506, 722}));
    EXPECT_EQ(r.Page.TextDump(), "Tyres\n");
}

/// Paints records onto a white image through the Qt back end.
QImage Paint(const std::function<void(TCanvas&)>& draw, int w = 600, int h = 600) {
    // At 254 dpi one LOMETRIC unit is one pixel, so logical (x, -y) is pixel (x, y); the painter
    // is ended before the image is returned so all drawing is in it.
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    auto backend = CreatePainterBackend(&painter);
    TDeviceCaps caps;
    caps.LogPixelsX = caps.LogPixelsY = 254;  // one pixel per tenth of a millimetre
    caps.PhysicalWidth = caps.HorzRes = w;
    caps.PhysicalHeight = caps.VertRes = h;
    TCanvas canvas(backend.get(), caps);
    draw(canvas);
    painter.end();
    return image;
}

// Counts dark pixels, grey below 128, in columns x0 to x1 - 1 and rows y0 to y1 - 1.
int InkRows(const QImage& img, int x0, int x1, int y0, int y1) {
    int ink = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) ink += qGray(img.pixel(x, y)) < 128;
    return ink;
}

// The T starts at pixel (100, 100) with 200-pixel characters. The first and last inked rows bound
// the glyph; the top sixth must hold more than three times the ink of the bottom sixth, which an
// upside-down T would not.
TEST(QtPainting, TextIsUprightInYUpModes) {
    const QImage img = Paint([](TCanvas& c) {
        c.SetMapMode(MM_LOMETRIC);
        c.Font.Name = "Arial";
        c.Font.Height = -200;
        c.Brush.Style = bsClear;
        c.TextOut(100, -100, "T");
    });
    // The bar of an upright T lies at the top of its glyph.
    int first = -1, last = -1;
    for (int y = 0; y < img.height(); ++y)
        if (InkRows(img, 0, img.width(), y, y + 1)) {
            if (first < 0) first = y;
            last = y;
        }
    ASSERT_GT(last - first, 100);
    const int band = (last - first) / 6;
    const int top = InkRows(img, 0, 600, first, first + band), bottom = InkRows(img, 0, 600, last - band, last);
    EXPECT_GT(top, 3 * bottom);
    EXPECT_GT(bottom, 0);
    EXPECT_GT(first, 100);  // below the text's top, inside its cell
    EXPECT_LT(last, 100 + 230);
    EXPECT_EQ(InkRows(img, 0, 600, 0, 100), 0);
}

// Under 1252 the byte 0xB9 and the wide U+00B9 are the same character, so they leave the same
// amount of ink.
TEST(QtPainting, WideTextIsDrawnAsItsCharacters) {
    const auto ink = [](bool wide) {
        const QImage img = Paint([wide](TCanvas& c) {
            c.SetMapMode(MM_LOMETRIC);
            c.Font.Name = "Arial";
            c.Font.Height = -200;
            c.Brush.Style = bsClear;
            if (wide) c.TextOutW(100, -100, u"\u00B9");
            else c.TextOut(100, -100, "\xB9");
        });
        return InkRows(img, 0, img.width(), 0, img.height());
    };
    EXPECT_GT(ink(true), 0);
    EXPECT_EQ(ink(true), ink(false));  // 1252: the same character either way
}

// At one pixel per unit the grey rectangle spans x 50 to 150 and y 50 to 100, and the bitmap is
// stretched over pixels 300 to 400. ScanLine(0) is the bitmap's top row, and byte 2 the red of its
// first pixel.
TEST(QtPainting, RectanglesAndPicturesLandWhereTheyWereAsked) {
    TBitmap bmp;
    bmp.SetPixelFormat(pf24bit);
    bmp.SetSize(2, 2);
    static_cast<uint8_t*>(bmp.ScanLine(0))[2] = 255;  // top-left red, the rest black
    const QImage img = Paint([&](TCanvas& c) {
        c.SetMapMode(MM_LOMETRIC);
        c.Brush.Color = clGray;
        c.Pen.Width = 0;
        c.Rectangle(50, -50, 150, -100);
        c.StretchDraw(TRect{300, -300, 400, -400}, bmp);
    });
    EXPECT_EQ(QColor(img.pixel(100, 75)), QColor(128, 128, 128));
    EXPECT_EQ(QColor(img.pixel(200, 75)), QColor(Qt::white));
    EXPECT_EQ(QColor(img.pixel(310, 310)), QColor(Qt::red));  // upright: red at top-left
    EXPECT_EQ(QColor(img.pixel(390, 390)), QColor(Qt::black));
}

}  // namespace

// At scale 0.13 the page fills 644 x 912 pixels of the 700 x 950 image.
TEST(QtPainting, ReplayedTextKeepsItsRecordedWidth) {
    // At a small scale the font is rounded to whole pixels; the text must still end where the
    // scaled recording says, not run over what was drawn after it.
    Recorded r;
    r.Page.SetWidth(4961);
    r.Page.SetHeight(7016);
    r.Canvas.Font.Name = "Arial";
    r.Canvas.Font.Height = -58;  // 7 points at 600 dpi: 7.6 pixels at the scale below
    const std::string text = "Check airbag and seat belt tensioner warning lamp goes out after the engine starts";
    r.Canvas.Brush.Style = bsClear;
    r.Canvas.TextOut(100, 100, text);
    const double scale = 0.13;
    // Where the text ends in the recording, scaled: its left edge at 100 plus its recorded width,
    // times 0.13.
    const int recordedRight = int(std::lround(100 * scale + r.Canvas.TextWidth(text) * scale));
    const QImage img = Paint(
        [&](TCanvas& c) {
            c.StretchDraw(TRect{0, 0, int(4961 * scale), int(7016 * scale)}, r.Page);
        },
        700, 950);
    int right = -1;
    // Finds the rightmost inked column in rows 0 to 39, which hold the text that starts near pixel
    // row 13.
    for (int x = 0; x < img.width(); ++x)
        if (InkRows(img, x, x + 1, 0, 40)) right = x;
    // More than half the recorded end rules out a blank image, where right stays -1; then the end
    // may fall up to 4 pixels short or 1 past.
    ASSERT_GT(right, recordedRight / 2);
    EXPECT_LE(right, recordedRight + 1);
    EXPECT_GE(right, recordedRight - 4);
}

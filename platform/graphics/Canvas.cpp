// Canvas: logical-to-device conversion of every mapping mode, text measurement through the font
// engine, and the drawing calls handed to the back end as device-pixel records.
#include "Canvas.h"

#include "internal/FontEngine.h"
#include "CodePages.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

/// a * b / c rounded half away from zero, in 64 bits (c != 0).
int MulDiv(int64_t a, int64_t b, int64_t c) {
    const int64_t n = a * b;
    const int64_t q = n / c, r = n % c;
    if (2 * std::llabs(r) >= std::llabs(c)) return int(q + (((n < 0) != (c < 0)) ? -1 : 1));
    return int(q);
}

}  // namespace

// A negative Height is a pixel count, so the point size is its negated conversion. Example: Height
// -16 at 96 pixels per inch gives -1152 / 96 = -12, so Size returns 12; a zero or negative
// resolution counts as 96.
int TFont::Size() const { return -MulDiv(Height, 72, PixelsPerInch > 0 ? PixelsPerInch : 96); }
void TFont::SetSize(int points) { Height = -MulDiv(points, PixelsPerInch > 0 ? PixelsPerInch : 96, 72); }

// With no caps given, the canvas acts as a 1024 by 768 device; LogPixels keep their default
// values.
TCanvas::TCanvas() {
    FCaps.HorzRes = FCaps.PhysicalWidth = 1024;
    FCaps.VertRes = FCaps.PhysicalHeight = 768;
}

TCanvas::TCanvas(TCanvasBackend* backend, const TDeviceCaps& caps) : FBackend(backend), FCaps(caps) {}

TCanvas::~TCanvas() = default;

// Rebinding clears mapping, origins, background mode and pen position, so state set for the
// previous device never leaks onto the new one.
void TCanvas::Attach(TCanvasBackend* backend, const TDeviceCaps& caps, TPoint sheetOffset) {
    FBackend = backend;
    FCaps = caps;
    FSheetOffset = sheetOffset;
    ResetDeviceContext();
}

void TCanvas::ResetDeviceContext() {
    FMapMode = MM_TEXT;
    FWindowOrg = FViewportOrg = TPoint{};
    FWindowExt = FViewportExt = TSize{1, 1};
    FBkMode = OPAQUE;
    FPenPos = TPoint{};
}

// Returns the previous mode, or 0 and no change for an unknown mode. Origins are left alone, and
// the isotropic modes keep whatever extents are current.
int TCanvas::SetMapMode(int mode) {
    const int old = FMapMode;
    int units = 0;
    switch (mode) {
    case MM_TEXT: FWindowExt = FViewportExt = TSize{1, 1}; break;
    case MM_LOMETRIC: units = 254; break;
    case MM_HIMETRIC: units = 2540; break;
    case MM_LOENGLISH: units = 100; break;
    case MM_HIENGLISH: units = 1000; break;
    case MM_TWIPS: units = 1440; break;
    case MM_ISOTROPIC:
    case MM_ANISOTROPIC: break;
    default: return 0;
    }
    // The metric and English modes map `units` logical units to one inch of device pixels. The
    // negative vertical extent makes logical y grow upward. Example: MM_LOMETRIC at 96 dpi maps
    // point (254, 254) to (96, -96).
    if (units) {
        FWindowExt = TSize{units, units};
        FViewportExt = TSize{FCaps.LogPixelsX, -FCaps.LogPixelsY};
    }
    FMapMode = mode;
    return old;
}

TPoint TCanvas::SetWindowOrg(int x, int y) {
    const TPoint old = FWindowOrg;
    FWindowOrg = TPoint{x, y};
    return old;
}

TPoint TCanvas::SetViewportOrg(int x, int y) {
    const TPoint old = FViewportOrg;
    FViewportOrg = TPoint{x, y};
    return old;
}

// The old extent is reported even when the call fails. Extents can only be set in the two
// isotropic modes, and a zero is refused because the extents are divisors in LPtoDP and DPtoLP.
bool TCanvas::SetWindowExt(int x, int y, TSize* old) {
    if (old) *old = FWindowExt;
    if ((FMapMode != MM_ANISOTROPIC && FMapMode != MM_ISOTROPIC) || x == 0 || y == 0) return false;
    FWindowExt = TSize{x, y};
    return true;
}

bool TCanvas::SetViewportExt(int x, int y, TSize* old) {
    if (old) *old = FViewportExt;
    if ((FMapMode != MM_ANISOTROPIC && FMapMode != MM_ISOTROPIC) || x == 0 || y == 0) return false;
    FViewportExt = TSize{x, y};
    return true;
}

// Converts the points in place by shifting them from the window origin, scaling by viewport over
// window extent, then shifting to the viewport origin; DPtoLP is the exact inverse order. The
// widening to 64 bits keeps the subtraction of origins from overflowing.
void TCanvas::LPtoDP(TPoint* p, int count) const {
    for (int i = 0; i < count; ++i) {
        p[i].x = MulDiv(int64_t(p[i].x) - FWindowOrg.x, FViewportExt.cx, FWindowExt.cx) + FViewportOrg.x;
        p[i].y = MulDiv(int64_t(p[i].y) - FWindowOrg.y, FViewportExt.cy, FWindowExt.cy) + FViewportOrg.y;
    }
}

void TCanvas::DPtoLP(TPoint* p, int count) const {
    for (int i = 0; i < count; ++i) {
        p[i].x = MulDiv(int64_t(p[i].x) - FViewportOrg.x, FWindowExt.cx, FViewportExt.cx) + FWindowOrg.x;
        p[i].y = MulDiv(int64_t(p[i].y) - FViewportOrg.y, FWindowExt.cy, FViewportExt.cy) + FWindowOrg.y;
    }
}

int TCanvas::GetDeviceCaps(int index) const {
    switch (index) {
    case HORZRES: return FCaps.HorzRes;
    case VERTRES: return FCaps.VertRes;
    // The sizes are in millimetres, computed as pixels / dpi * 25.4. Example: 1024 pixels at 96
    // dpi give 260096 / 960, which rounds to 271; the size is 0 when the dpi is unknown.
    case HORZSIZE: return FCaps.LogPixelsX ? MulDiv(FCaps.HorzRes, 254, int64_t(FCaps.LogPixelsX) * 10) : 0;
    case VERTSIZE: return FCaps.LogPixelsY ? MulDiv(FCaps.VertRes, 254, int64_t(FCaps.LogPixelsY) * 10) : 0;
    case BITSPIXEL: return FCaps.BitsPixel;
    case LOGPIXELSX: return FCaps.LogPixelsX;
    case LOGPIXELSY: return FCaps.LogPixelsY;
    case PHYSICALWIDTH: return FCaps.PhysicalWidth;
    case PHYSICALHEIGHT: return FCaps.PhysicalHeight;
    case PHYSICALOFFSETX: return FCaps.PhysicalOffsetX;
    case PHYSICALOFFSETY: return FCaps.PhysicalOffsetY;
    default: return 0;
    }
}

int TCanvas::SetBkMode(int mode) {
    const int old = FBkMode;
    if (mode == TRANSPARENT || mode == OPAQUE) FBkMode = mode;
    return old;
}

// Uses absolute extents, so a flipped axis still yields a positive length. Example: 10 logical
// units in MM_LOMETRIC at 96 dpi is MulDiv(10, 96, 254) = 4 pixels.
int TCanvas::DeviceLength(int logical, bool vertical) const {
    const int64_t ve = vertical ? FViewportExt.cy : FViewportExt.cx;
    const int64_t we = vertical ? FWindowExt.cy : FWindowExt.cx;
    return std::abs(MulDiv(logical, std::llabs(ve), std::llabs(we)));
}

// The inverse of DeviceLength, taken from a fractional device measure such as a text width and
// rounded to the nearest logical unit.
int TCanvas::LogicalLength(double device, bool vertical) const {
    const double ve = std::abs(double(vertical ? FViewportExt.cy : FViewportExt.cx));
    const double we = std::abs(double(vertical ? FWindowExt.cy : FWindowExt.cx));
    return int(std::lround(device * we / ve));
}

// A negative Height is taken as the pixel size directly, through the vertical mapping. A positive
// Height is a cell height, divided by the face's CellRatio to reach the pixel size. The result is
// never below 1.
int TCanvas::FontPixelSize() const {
    if (Font.Height < 0) return std::max(1, DeviceLength(-Font.Height, true));
    // Height 0 asks for the device's default size (12 points).
    const double cell = Font.Height > 0 ? DeviceLength(Font.Height, true)
                                        : FCaps.LogPixelsY * 12 / 72.0 * CellRatio(Font.Name, Font.Style);
    // For Height 0 the ratio cancels. Example: at 96 dpi, 96 * 12 / 72 = 16, multiplied and then
    // divided by the same ratio, gives 16 pixels.
    return std::max(1, int(std::lround(cell / CellRatio(Font.Name, Font.Style))));
}

TDeviceFont TCanvas::CurrentDeviceFont() const {
    return TDeviceFont{Font.Name, FamilyFor(Font.Name), FontPixelSize(), Font.Style, Font.Color};
}

// Copies the current pen and brush into a record, so later changes to Pen or Brush do not affect
// records already played.
TCanvasRecord TCanvas::NewRecord(TRecordKind kind) const {
    TCanvasRecord r;
    r.Kind = kind;
    r.PenColor = Pen.Color;
    r.PenVisible = Pen.Style != psClear;
    // Widths of 0 and 1 both stay one device pixel. Wider pens are scaled through the horizontal
    // mapping.
    r.PenWidth = Pen.Width <= 1 ? 1 : std::max(1, DeviceLength(Pen.Width, false));
    r.BrushColor = Brush.Color;
    r.BrushSolid = Brush.Style == bsSolid;
    return r;
}

// Only the anchor point is mapped; the width and height are already device pixels from the font
// face. The sheet offset is added after mapping, so it is never scaled.
void TCanvas::EmitRecord(TCanvasRecord& r, int x, int y, double width, double height, bool opaque) {
    TPoint p{x, y};
    LPtoDP(&p, 1);
    p.x += FSheetOffset.x;
    p.y += FSheetOffset.y;
    // The logical rectangle has zero height. Its right edge converts the device width back to
    // logical units.
    r.Logical = TRect{x, y, x + LogicalLength(width, false), y};
    r.Device = TRect{p.x, p.y, p.x + int(std::lround(width)), p.y + int(std::lround(height))};
    r.Opaque = opaque;
    if (FBackend) FBackend->Play(r);
}

// Each byte of the text gets a glyph of its own through CharOf, so the glyph list matches the text
// length byte for byte.
void TCanvas::EmitText(int x, int y, const std::string& text, bool opaque) {
    if (!FBackend) return;
    TCanvasRecord r = NewRecord(TRecordKind::Text);
    r.Font = CurrentDeviceFont();
    TFontFace& face = FontFace(r.Font.Name, r.Font.PixelSize, r.Font.Style);
    r.Text = text;
    r.Glyphs.reserve(text.size());
    for (unsigned char c : text) r.Glyphs.push_back(face.CharOf(c));
    EmitRecord(r, x, y, face.Width(text), face.Ascent + face.Descent, opaque);
}

void TCanvas::TextOutW(int x, int y, std::u16string_view text) {
    // The background mode is updated before the backend check, as in TextOut, so it changes even
    // when nothing is drawn.
    FBkMode = Brush.Style == bsSolid ? OPAQUE : TRANSPARENT;
    if (!FBackend) return;
    TCanvasRecord r = NewRecord(TRecordKind::Text);
    r.Font = CurrentDeviceFont();
    TFontFace& face = FontFace(r.Font.Name, r.Font.PixelSize, r.Font.Style);
    r.WideText = true;
    r.Glyphs.assign(text);
    // The record carries the UTF-16 glyphs plus an ANSI code page copy of the text in Text.
    r.Text = WideCharToMultiByte(CP_ACP, text);
    EmitRecord(r, x, y, face.WidthOfChars(text), face.Ascent + face.Descent, FBkMode == OPAQUE);
}

// Measures with the same face and pixel size that TextOutW draws with, so the measured and drawn
// widths agree.
int TCanvas::TextWidthW(std::u16string_view text) {
    TFontFace& face = FontFace(Font.Name, FontPixelSize(), Font.Style);
    return LogicalLength(face.WidthOfChars(text), false);
}

void TCanvas::TextOut(int x, int y, const std::string& text) {
    // A solid brush makes the text background opaque in its colour, a clear one transparent.
    FBkMode = Brush.Style == bsSolid ? OPAQUE : TRANSPARENT;
    EmitText(x, y, text, FBkMode == OPAQUE);
}

// Unlike TextOut, this keeps the mode last set by SetBkMode. That is why the HDC-level TextOut
// routes here.
void TCanvas::DeviceTextOut(int x, int y, const std::string& text) { EmitText(x, y, text, FBkMode == OPAQUE); }

int TCanvas::TextWidth(const std::string& text) { return TextExtent(text).cx; }
int TCanvas::TextHeight(const std::string&) {
    // The height is the font's cell, whatever the text: no need to measure it.
    TFontFace& face = FontFace(Font.Name, FontPixelSize(), Font.Style);
    return LogicalLength(face.Ascent + face.Descent, true);
}

// Both dimensions come from one face lookup; the height is the cell height, as in TextHeight.
TSize TCanvas::TextExtent(const std::string& text) {
    TFontFace& face = FontFace(Font.Name, FontPixelSize(), Font.Style);
    return TSize{LogicalLength(face.Width(text), false), LogicalLength(face.Ascent + face.Descent, true)};
}

// The background mode follows the brush whether or not a backend exists. The device corners are
// kept in the caller's order and are not normalized.
void TCanvas::Rectangle(int x1, int y1, int x2, int y2) {
    if (!FBackend) {
        FBkMode = Brush.Style == bsSolid ? OPAQUE : TRANSPARENT;
        return;
    }
    TCanvasRecord r = NewRecord(TRecordKind::Rectangle);
    TPoint p[2] = {{x1, y1}, {x2, y2}};
    LPtoDP(p, 2);
    r.Logical = TRect{x1, y1, x2, y2};
    r.Device =
        TRect{p[0].x + FSheetOffset.x, p[0].y + FSheetOffset.y, p[1].x + FSheetOffset.x, p[1].y + FSheetOffset.y};
    FBkMode = Brush.Style == bsSolid ? OPAQUE : TRANSPARENT;
    if (FBackend) FBackend->Play(r);
}

// Only a solid brush produces a record, and the pen is suppressed, so a clear brush fills nothing.
void TCanvas::FillRect(const TRect& rect) {
    if (!FBackend) return;
    TCanvasRecord r = NewRecord(TRecordKind::FillRect);
    TPoint p[2] = {{rect.Left, rect.Top}, {rect.Right, rect.Bottom}};
    LPtoDP(p, 2);
    r.Logical = rect;
    r.Device =
        TRect{p[0].x + FSheetOffset.x, p[0].y + FSheetOffset.y, p[1].x + FSheetOffset.x, p[1].y + FSheetOffset.y};
    r.PenVisible = false;
    if (FBackend && r.BrushSolid) FBackend->Play(r);
}

void TCanvas::MoveTo(int x, int y) { FPenPos = TPoint{x, y}; }

// The pen position moves to (x, y) in every path, so a following LineTo continues from here. A
// clear pen advances without drawing.
void TCanvas::LineTo(int x, int y) {
    if (!FBackend) {
        FPenPos = TPoint{x, y};
        return;
    }
    TCanvasRecord r = NewRecord(TRecordKind::Line);
    TPoint p[2] = {FPenPos, {x, y}};
    LPtoDP(p, 2);
    r.Logical = TRect{FPenPos.x, FPenPos.y, x, y};
    r.Device =
        TRect{p[0].x + FSheetOffset.x, p[0].y + FSheetOffset.y, p[1].x + FSheetOffset.x, p[1].y + FSheetOffset.y};
    FPenPos = TPoint{x, y};
    if (FBackend && r.PenVisible) FBackend->Play(r);
}

// The destination takes the graphic's own Width and Height as logical units, unscaled.
void TCanvas::Draw(int x, int y, const TGraphic& graphic) {
    graphic.Draw(*this, TRect{x, y, x + graphic.Width(), y + graphic.Height()});
}

void TCanvas::StretchDraw(const TRect& rect, const TGraphic& graphic) { graphic.Draw(*this, rect); }

void TCanvas::StretchDrawBitmap(const TRect& rect, const TBitmap& bitmap, const TRect& source) {
    if (bitmap.Empty() || !FBackend) return;
    TCanvasRecord r = NewRecord(TRecordKind::Bitmap);
    TPoint p[2] = {{rect.Left, rect.Top}, {rect.Right, rect.Bottom}};
    LPtoDP(p, 2);
    r.Logical = rect;
    r.Device =
        TRect{p[0].x + FSheetOffset.x, p[0].y + FSheetOffset.y, p[1].x + FSheetOffset.x, p[1].y + FSheetOffset.y};
    r.Picture = bitmap;
    // A default, all-empty source rectangle stands for the whole bitmap.
    r.Source = (source == TRect{}) ? TRect{0, 0, bitmap.Width(), bitmap.Height()} : source;
    if (FBackend) FBackend->Play(r);
}

// Returns srcHeight on success and 0 on any rejected argument or header. Only the colour-table
// usage with a plain copy is supported.
int TCanvas::StretchDIBits(int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc, int srcWidth,
                           int srcHeight, const void* bits, const void* info, unsigned usage, uint32_t rop) {
    if (!bits || !info || usage != DIB_RGB_COLORS || rop != SRCCOPY) return 0;
    // The header states the sizes of its colour table and bits (as the platform trusts it).
    const auto* h = static_cast<const uint8_t*>(info);
    const uint32_t headerSize = uint32_t(h[0]) | uint32_t(h[1]) << 8 | uint32_t(h[2]) << 16 | uint32_t(h[3]) << 24;
    // The header must declare size 40. Width, height, bit count, compression and colours used are
    // read from fixed offsets in little-endian order by memcpy.
    if (headerSize != 40) return 0;
    int32_t width = 0, height = 0;
    uint16_t bitCount = 0;
    uint32_t compression = 0, used = 0;
    std::memcpy(&width, h + 4, 4);
    std::memcpy(&height, h + 8, 4);
    std::memcpy(&bitCount, h + 14, 2);
    std::memcpy(&compression, h + 16, 4);
    std::memcpy(&used, h + 32, 4);
    if (width <= 0 || height <= 0 || height > 65535 || width > 65535) return 0;
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32) return 0;
    // Compression value 3 reserves 12 table bytes. Palettized depths use 4 bytes per entry: the
    // used count if it is nonzero and fits, otherwise 2^bitCount. Example: 8 bits with used 0
    // gives 1024 bytes.
    uint32_t tableBytes = compression == 3 ? 12 : 0;
    if (bitCount <= 8) tableBytes = 4 * (used && used <= (1u << bitCount) ? used : (1u << bitCount));
    // Rows are padded to 4 bytes. Example: width 3 at 24 bits is (72 + 31) / 32 = 3 words, or 12
    // bytes per row. Images over 1 GiB are refused.
    const int64_t imageBytes = ((int64_t(width) * bitCount + 31) / 32) * 4 * height;
    if (imageBytes > (int64_t(1) << 30)) return 0;
    // Nothing to draw on: the bits need not be decoded.
    if (!FBackend) return srcHeight;
    TBitmap bitmap;
    if (!BitmapFromDIB(info, headerSize + tableBytes, bits, uint32_t(imageBytes), bitmap)) return 0;
    // Source rectangle in DIB coordinates (origin bottom-left) becomes top-down rows.
    const TRect source{xSrc, height - ySrc - srcHeight, xSrc + srcWidth, height - ySrc};
    StretchDrawBitmap(TRect{xDest, yDest, xDest + destWidth, yDest + destHeight}, bitmap, source);
    return srcHeight;
}

void TCanvas::PlayRecord(const TCanvasRecord& record) {
    if (FBackend) FBackend->Play(record);
}

int SetMapMode(HDC dc, int mode) { return dc->SetMapMode(mode); }
int GetMapMode(HDC dc) { return dc->GetMapMode(); }
// Setting an origin cannot fail, so this returns true; the extent wrappers below pass on the
// canvas's failure instead.
bool SetWindowOrgEx(HDC dc, int x, int y, TPoint* old) {
    const TPoint o = dc->SetWindowOrg(x, y);
    if (old) *old = o;
    return true;
}
bool SetViewportOrgEx(HDC dc, int x, int y, TPoint* old) {
    const TPoint o = dc->SetViewportOrg(x, y);
    if (old) *old = o;
    return true;
}
bool SetWindowExtEx(HDC dc, int x, int y, TSize* old) { return dc->SetWindowExt(x, y, old); }
bool SetViewportExtEx(HDC dc, int x, int y, TSize* old) { return dc->SetViewportExt(x, y, old); }
bool DPtoLP(HDC dc, TPoint* points, int count) {
    dc->DPtoLP(points, count);
    return true;
}
bool LPtoDP(HDC dc, TPoint* points, int count) {
    dc->LPtoDP(points, count);
    return true;
}
int GetDeviceCaps(HDC dc, int index) { return dc->GetDeviceCaps(index); }
int SetBkMode(HDC dc, int mode) { return dc->SetBkMode(mode); }
// A null text or negative length is rejected. A length of 0 still emits an empty text record.
bool TextOut(HDC dc, int x, int y, const char* text, int length) {
    if (!text || length < 0) return false;
    dc->DeviceTextOut(x, y, std::string(text, size_t(length)));
    return true;
}
int StretchDIBits(HDC dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc, int srcWidth,
                  int srcHeight, const void* bits, const void* info, unsigned usage, uint32_t rop) {
    return dc->StretchDIBits(xDest, yDest, destWidth, destHeight, xSrc, ySrc, srcWidth, srcHeight, bits, info, usage,
                             rop);
}

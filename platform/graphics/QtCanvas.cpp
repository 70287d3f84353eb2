// Qt painter back end: draws the canvas's device-pixel records with QPainter, text as glyph runs
// of the cached unhinted faces so that drawn text has exactly the measured widths.
#include "internal/QtCanvas.h"

#include "internal/FontEngine.h"
#include "Metafile.h"

#include <QGlyphRun>
#include <QPainter>
#include <cmath>
#include <vector>

namespace {

// TColor keeps red in the low byte and blue in the third, so each channel is taken out with its
// own getter rather than passed whole to QColor.
QColor ToQColor(TColor c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

// Turns a device rectangle that may be reversed and has exclusive Right and Bottom into a QRect
// with inclusive corners; {10,20,4,8} gives left 4, top 8, right 9, bottom 19, a 6 by 12
// rectangle.
QRect Normalised(const TRect& r) {
    return QRect(QPoint(std::min(r.Left, r.Right), std::min(r.Top, r.Bottom)),
                 QPoint(std::max(r.Left, r.Right) - 1, std::max(r.Top, r.Bottom) - 1));
}

// Draws each record as it arrives on a painter it does not own; it keeps no state between records
// apart from the painter's own pen and brush.
class PainterBackend : public TCanvasBackend {
public:
    explicit PainterBackend(QPainter* painter) : FPainter(painter) {}

    void Play(const TCanvasRecord& r) override {
        switch (r.Kind) {
        case TRecordKind::Text: DrawText(r); break;
        case TRecordKind::Rectangle: DrawRectangle(r, true); break;
        case TRecordKind::FillRect: DrawRectangle(r, false); break;
        case TRecordKind::Line: DrawLine(r); break;
        case TRecordKind::Bitmap: DrawBitmap(r); break;
        }
    }

private:
    void DrawText(const TCanvasRecord& r) {
        if (r.WideText ? r.Glyphs.empty() : r.Text.empty()) return;
        TFontFace& face = FontFace(r.Font.Name, r.Font.PixelSize, r.Font.Style);
        // Glyph positions are baselines, while the record gives the text's top, so the face's
        // ascent is added.
        const double baseline = r.Device.Top + face.Ascent;
        std::vector<quint32> glyphs;
        std::vector<QPointF> positions;
        glyphs.reserve(r.Text.size());
        positions.reserve(r.Text.size());
        // A record replayed at another scale gets a font rounded to whole pixels, which is wider
        // or narrower than the scaled text: the advances are stretched to the width the text had
        // when it was recorded, so it never runs over the lines and boxes drawn beside it.
        double natural = 0;
        if (r.WideText) {
            for (char16_t c : r.Glyphs) natural += face.AdvanceOfChar(c);
        } else {
            for (unsigned char c : r.Text) natural += face.AdvanceOf(c);
        }
        const int recorded = r.Device.Right - r.Device.Left;
        // Example: text recorded 100 pixels wide whose advances at the replay size add up to 80
        // gets stretch 1.25, so every advance is multiplied by 1.25 and the run ends at 100 again;
        // a zero recorded or natural width leaves the advances as they are.
        const double stretch = recorded > 0 && natural > 0 ? recorded / natural : 1.0;
        double x = r.Device.Left;
        if (r.WideText) {
            for (char16_t c : r.Glyphs) {
                glyphs.push_back(face.GlyphOfChar(c));
                positions.emplace_back(x, baseline);
                x += face.AdvanceOfChar(c) * stretch;
            }
        } else {
            for (unsigned char c : r.Text) {
                glyphs.push_back(face.GlyphOf(c));
                positions.emplace_back(x, baseline);
                x += face.AdvanceOf(c) * stretch;
            }
        }
        // The background is painted before the glyphs so they lie on top; it spans the stretched
        // width and the face's full ascent plus descent.
        if (r.Opaque)
            FPainter->fillRect(QRectF(r.Device.Left, r.Device.Top, x - r.Device.Left, face.Ascent + face.Descent),
                               ToQColor(r.BrushColor));
        QGlyphRun run;
        run.setRawFont(face.Raw);
        run.setGlyphIndexes(QList<quint32>(glyphs.begin(), glyphs.end()));
        run.setPositions(QList<QPointF>(positions.begin(), positions.end()));
        FPainter->setPen(ToQColor(r.Font.Color));
        // The positions already hold absolute device pixels, so the run is drawn from the origin.
        FPainter->drawGlyphRun(QPointF(0, 0), run);
        if (HasStyle(r.Font.Style, fsUnderline) || HasStyle(r.Font.Style, fsStrikeOut)) {
            // One bar is drawn: at the underline position when underline is set, otherwise a third
            // of the ascent above the baseline for strike-out.
            const double y =
                HasStyle(r.Font.Style, fsUnderline) ? baseline + face.UnderlinePosition : baseline - face.Ascent / 3;
            FPainter->fillRect(QRectF(r.Device.Left, y, x - r.Device.Left, face.LineThickness), ToQColor(r.Font.Color));
        }
    }

    void DrawRectangle(const TCanvasRecord& r, bool outline) {
        const QRect rect = Normalised(r.Device);
        // Normalised trims one pixel, and adjusted(0,0,1,1) adds one past it, so the fill reaches
        // up to and including the device Right and Bottom; {0,0,10,10} fills 11 by 11 pixels.
        if (r.BrushSolid) FPainter->fillRect(rect.adjusted(0, 0, 1, 1), ToQColor(r.BrushColor));
        if (!outline || !r.PenVisible) return;
        QPen pen(ToQColor(r.PenColor));
        pen.setWidth(r.PenWidth);
        pen.setJoinStyle(Qt::MiterJoin);
        FPainter->setPen(pen);
        FPainter->setBrush(Qt::NoBrush);
        // The stroke is drawn half a pen width inside so its outer edge meets the fill; pen 2 on
        // rectangle 0..9 gives QRectF(1,1,9,9), whose stroke spans 0 to 11 like the fill, and the
        // max keeps very wide pens from giving negative sizes.
        const double inset = r.PenWidth / 2.0;
        FPainter->drawRect(QRectF(rect.left() + inset, rect.top() + inset, std::max(0.0, rect.width() - 2 * inset + 1),
                                  std::max(0.0, rect.height() - 2 * inset + 1)));
    }

    void DrawLine(const TCanvasRecord& r) {
        QPen pen(ToQColor(r.PenColor));
        pen.setWidth(r.PenWidth);
        pen.setCapStyle(Qt::FlatCap);
        FPainter->setPen(pen);
        // The half-pixel shift puts the line on pixel centres so a one-pixel pen covers whole
        // pixels; flat caps keep the ends from running past the endpoints.
        FPainter->drawLine(QPointF(r.Device.Left + 0.5, r.Device.Top + 0.5),
                           QPointF(r.Device.Right + 0.5, r.Device.Bottom + 0.5));
    }

    void DrawBitmap(const TCanvasRecord& r) {
        if (r.Picture.Empty()) return;
        QImage image = ToQImage(r.Picture);
        // Source has exclusive Right and Bottom like every TRect, so one is taken off for QRect,
        // and the part is clipped to the picture.
        const QRect source = QRect(QPoint(r.Source.Left, r.Source.Top), QPoint(r.Source.Right - 1, r.Source.Bottom - 1))
                                 .intersected(image.rect());
        if (source.isEmpty()) return;
        image = image.copy(source);
        const bool mirrorX = r.Device.Right < r.Device.Left, mirrorY = r.Device.Bottom < r.Device.Top;
        // The part is cut out first and then mirrored, so a reversed device rectangle flips only
        // what is drawn; drawImage then scales it into the normalised target.
        if (mirrorX || mirrorY) image = image.mirrored(mirrorX, mirrorY);
        const QRect target = Normalised(r.Device);
        if (target.isEmpty()) return;
        FPainter->drawImage(target, image);
    }

    QPainter* FPainter;
};

}  // namespace

// Fonts and painting need the GUI application, so it exists before the back end draws its first
// text; the painter stays the caller's.
std::unique_ptr<TCanvasBackend> CreatePainterBackend(QPainter* painter) {
    EnsureGuiApplication();
    return std::make_unique<PainterBackend>(painter);
}

QImage ToQImage(const TBitmap& bitmap) {
    QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_RGB32);
    // 32-bit and device rows are read as blue, green, red bytes four to a pixel; 24-bit rows as
    // three to a pixel; any other format goes pixel by pixel through Pixel.
    if (bitmap.PixelFormat() == pf32bit || bitmap.PixelFormat() == pfDevice) {
        for (int y = 0; y < bitmap.Height(); ++y) {
            const auto* src = static_cast<const uint8_t*>(bitmap.ScanLine(y));
            auto* dst = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < bitmap.Width(); ++x) dst[x] = qRgb(src[4 * x + 2], src[4 * x + 1], src[4 * x]);
        }
        return image;
    }
    if (bitmap.PixelFormat() == pf24bit) {
        for (int y = 0; y < bitmap.Height(); ++y) {
            const auto* src = static_cast<const uint8_t*>(bitmap.ScanLine(y));
            auto* dst = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < bitmap.Width(); ++x) dst[x] = qRgb(src[3 * x + 2], src[3 * x + 1], src[3 * x]);
        }
        return image;
    }
    for (int y = 0; y < bitmap.Height(); ++y) {
        auto* dst = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < bitmap.Width(); ++x) {
            const TColor c = bitmap.Pixel(x, y);
            dst[x] = qRgb(GetRValue(c), GetGValue(c), GetBValue(c));
        }
    }
    return image;
}

std::vector<unsigned char> TMetafile::Rasterise(int width, int height) const {
    EnsureGuiApplication();
    // A zero or negative size becomes one pixel, and the sheet starts white so that undrawn areas
    // come out white.
    QImage image(std::max(width, 1), std::max(height, 1), QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The painter lives in its own block so that it has finished with the image before the
        // image is converted below.
        QPainter painter(&image);
        // Lines, boxes and pictures without smoothing: their pixels then follow from the records
        // alone, not from the interpolation the processor's drawing routines choose. Text is
        // drawn as on every page, from the fonts' own coverage.
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        PainterBackend backend(&painter);
        TDeviceCaps caps;
        caps.PhysicalWidth = caps.HorzRes = image.width();
        caps.PhysicalHeight = caps.VertRes = image.height();
        // The canvas keeps the default 96 pixels per inch and takes the image as sheet and
        // printable area, and the metafile is drawn over the whole image.
        TCanvas canvas(&backend, caps);
        Draw(canvas, TRect{0, 0, image.width(), image.height()});
    }
    // Painted as 32-bit pixels, the toolkit's own format; handed out as red, green and blue.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    std::vector<unsigned char> pixels;
    pixels.reserve(std::size_t(rgb.width()) * std::size_t(rgb.height()) * 3);
    for (int y = 0; y < rgb.height(); ++y) {
        const uchar* row = rgb.constScanLine(y);
        // Only width × 3 bytes of each row are copied, so padding at row ends is left out and the
        // result is rows top to bottom, packed.
        pixels.insert(pixels.end(), row, row + std::size_t(rgb.width()) * 3);
    }
    return pixels;
}

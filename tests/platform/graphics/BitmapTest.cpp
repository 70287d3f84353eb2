// Bitmaps: storage of every pixel format, conversions, shared pixels, and the BMP reader on good,
// cut-short and malformed files.
#include "Bitmap.h"
#include "BmpFiles.h"
#include "Streams.h"

#include <gtest/gtest.h>

namespace {

// Decodes a byte vector through a memory stream; any exception from LoadFromStream reaches the
// caller, which the reader tests rely on.
TBitmap Load(const std::vector<uint8_t>& bytes) {
    TMemoryStream stream(bytes);
    TBitmap bmp;
    bmp.LoadFromStream(stream);
    return bmp;
}

// Scan lines are rounded up to 4 bytes: width 5 at 24 bits is 15 bytes, padded to 16; at 1 bit it
// is 5 bits, one byte, padded to 4. Indexed formats get a palette of 2, 16 or 256 entries.
TEST(Bitmap, NewBitmapIsEmptyAndScanLinesAreDwordAligned) {
    TBitmap bmp;
    EXPECT_TRUE(bmp.Empty());
    bmp.SetPixelFormat(pf24bit);
    bmp.SetSize(5, 3);
    EXPECT_FALSE(bmp.Empty());
    EXPECT_EQ(bmp.BytesPerScanLine(), 16);
    bmp.SetPixelFormat(pf1bit);
    EXPECT_EQ(bmp.BytesPerScanLine(), 4);
    EXPECT_EQ(bmp.Palette().size(), 2u);
    bmp.SetPixelFormat(pf4bit);
    EXPECT_EQ(bmp.Palette().size(), 16u);
    bmp.SetPixelFormat(pf8bit);
    EXPECT_EQ(bmp.Palette().size(), 256u);
    // Rows run from 0 to Height - 1, so row 3 of a 3-row bitmap and row -1 are both refused.
    EXPECT_THROW(bmp.ScanLine(3), EInvalidGraphic);
    EXPECT_THROW(bmp.ScanLine(-1), EInvalidGraphic);
    EXPECT_THROW(bmp.SetSize(-1, 2), EInvalidGraphic);
    // A negative width and a 2^20 by 2^20 size are refused with EInvalidGraphic.
    EXPECT_THROW(bmp.SetSize(1 << 20, 1 << 20), EInvalidGraphic);
}

// A 2 x 1 image with a red and a white pixel goes through each format; white survives all of them
// and red all but pf8bit.
TEST(Bitmap, FormatChangesKeepTheColours) {
    TBitmap bmp;
    bmp.SetPixelFormat(pf24bit);
    bmp.SetSize(2, 1);
    auto* row = static_cast<uint8_t*>(bmp.ScanLine(0));
    // 24-bit pixels are stored blue, green, red, so byte 2 is the red of pixel 0, and bytes 3 to 5
    // make pixel 1 white.
    row[2] = 255;                    // red
    row[3] = row[4] = row[5] = 255;  // white
    for (TPixelFormat f : {pf32bit, pf16bit, pf15bit, pf8bit, pf4bit, pf24bit}) {
        // Each pass converts a fresh copy of the 24-bit original, so one conversion's losses never
        // carry into the next.
        TBitmap copy = bmp;
        copy.SetPixelFormat(f);
        EXPECT_EQ(copy.Pixel(1, 0), clWhite) << f;
        if (f != pf8bit) {
            EXPECT_EQ(copy.Pixel(0, 0), clRed) << f;  // the grey default palette has no red
        }
    }
    TBitmap mono = bmp;
    mono.SetPixelFormat(pf1bit);
    EXPECT_EQ(mono.Pixel(1, 0), clWhite);
}

// A copy shares the pixel buffer, with the same DataIdentity, until a writable ScanLine on it
// gives it its own; the original's first byte stays 0.
TEST(Bitmap, CopiesSharePixelsUntilWritten) {
    TBitmap a;
    a.SetPixelFormat(pf8bit);
    a.SetSize(4, 4);
    TBitmap b = a;
    EXPECT_EQ(a.DataIdentity(), b.DataIdentity());
    static_cast<uint8_t*>(b.ScanLine(0))[0] = 200;
    EXPECT_NE(a.DataIdentity(), b.DataIdentity());
    // std::as_const selects the const ScanLine, so reading a is not a write access to a.
    EXPECT_EQ(static_cast<const uint8_t*>(std::as_const(a).ScanLine(0))[0], 0);
}

// Width 2 at 24 bits is 6 bytes, padded to 8. The first stored row is the bottom one, y = 1: blue
// then green; the second is the top row, y = 0: red then white.
TEST(BmpReader, ReadsBottomUp24BitRows) {
    // 2 x 2: bottom row blue, green; top row red, white. Rows padded to 8 bytes.
    const std::vector<uint8_t> px = {255, 0, 0, 0, 255, 0, 0, 0, 0, 0, 255, 255, 255, 255, 0, 0};
    TBitmap bmp = Load(MakeBmp(2, 2, 24, 0, {}, px));
    EXPECT_EQ(bmp.PixelFormat(), pf24bit);
    EXPECT_EQ(bmp.Pixel(0, 0), clRed);
    EXPECT_EQ(bmp.Pixel(1, 0), clWhite);
    EXPECT_EQ(bmp.Pixel(0, 1), clBlue);
    EXPECT_EQ(bmp.Pixel(1, 1), RGB(0, 255, 0));
}

// A negative height stores rows top-down, so the first row, indices 1 then 0, is y = 0. Palette
// entries are written as 0x00RRGGBB, so index 1 is red.
TEST(BmpReader, ReadsTopDownAndPalettedFiles) {
    const std::vector<uint32_t> pal = {0x000000, 0xFF0000 /* red as 0x00RRGGBB */};
    // 8 bits, height -2 (top-down): first row index 1 then 0.
    const std::vector<uint8_t> px = {1, 0, 0, 0, 0, 1, 0, 0};
    TBitmap bmp = Load(MakeBmp(2, -2, 8, 0, pal, px));
    EXPECT_EQ(bmp.PixelFormat(), pf8bit);
    EXPECT_EQ(bmp.Pixel(0, 0), clRed);
    EXPECT_EQ(bmp.Pixel(1, 1), clRed);
    EXPECT_EQ(bmp.Pixel(1, 0), clBlack);
    // 1 bit with a core header: 3-byte palette entries.
    TBitmap mono = Load(MakeBmp(3, 1, 1, 0, {0x000000, 0xFFFFFF}, {0xA0, 0, 0, 0}, {}, true));
    EXPECT_EQ(mono.PixelFormat(), pf1bit);
    EXPECT_EQ(mono.Pixel(0, 0), clWhite);
    EXPECT_EQ(mono.Pixel(1, 0), clBlack);
    EXPECT_EQ(mono.Pixel(2, 0), clWhite);
}

// Palette index 1 is blue and index 2 green. The RLE8 stream decodes as: a run of 3 of index 2;
// 0,0 end of line; 0,3 an absolute run of 1,2,1 followed by one padding 0 that makes it even; 0,1
// end of bitmap. The file's first row is the bottom one.
TEST(BmpReader, ReadsRunLengthAndBitfieldFiles) {
    const std::vector<uint32_t> pal = {0x000000, 0x0000FF, 0x00FF00};
    // RLE8: row 0: 3 x index 2; end of line; row 1: absolute run 1,2,1; end of bitmap.
    const std::vector<uint8_t> rle8 = {3, 2, 0, 0, 0, 3, 1, 2, 1, 0, 0, 1};
    TBitmap r8 = Load(MakeBmp(3, 2, 8, 1, pal, rle8));
    EXPECT_EQ(r8.Pixel(0, 1), RGB(0, 255, 0));  // bottom row (file row 0)
    EXPECT_EQ(r8.Pixel(1, 0), RGB(0, 255, 0));
    EXPECT_EQ(r8.Pixel(0, 0), clBlue);
    // RLE4: 4 pixels alternating 1,2.
    TBitmap r4 = Load(MakeBmp(4, 1, 4, 2, pal, {4, 0x12, 0, 1}));
    EXPECT_EQ(r4.PixelFormat(), pf4bit);
    EXPECT_EQ(r4.Pixel(0, 0), clBlue);
    EXPECT_EQ(r4.Pixel(3, 0), RGB(0, 255, 0));
    // 16 bits 5-6-5 through bit fields.
    TBitmap b16 = Load(MakeBmp(1, 1, 16, 3, {}, {0x00, 0xF8, 0, 0}, {0xF800, 0x07E0, 0x001F}));
    EXPECT_EQ(b16.PixelFormat(), pf16bit);
    EXPECT_EQ(b16.Pixel(0, 0), clRed);
    // 32 bits with the red and blue masks swapped converts.
    TBitmap b32 = Load(MakeBmp(1, 1, 32, 3, {}, {0xFF, 0, 0, 0}, {0x0000FF, 0x00FF00, 0xFF0000}));
    EXPECT_EQ(b32.Pixel(0, 0), clRed);
}

// Every format saved and loaded back keeps its format, size and the pixels of row 1, whose first
// byte is set to 0xFF so the compared row is not all zeros.
TEST(BmpReader, RoundTripsEveryFormat) {
    for (TPixelFormat f : {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit}) {
        TBitmap bmp;
        bmp.SetPixelFormat(f);
        bmp.SetSize(7, 3);
        static_cast<uint8_t*>(bmp.ScanLine(1))[0] = 0xFF;
        TMemoryStream stream;
        bmp.SaveToStream(stream);
        stream.SetPosition(0);
        TBitmap back;
        back.LoadFromStream(stream);
        EXPECT_EQ(back.PixelFormat(), f);
        EXPECT_EQ(back.Width(), 7);
        EXPECT_EQ(back.Height(), 3);
        for (int x = 0; x < 7; ++x) EXPECT_EQ(back.Pixel(x, 1), bmp.Pixel(x, 1)) << f << " x " << x;
    }
}

// Each case is refused with EInvalidGraphic: a wrong signature, with its message checked; bit
// depths 0, 2, 7 and 64; zero width; compression 1, RLE8, with 24 bits; and compression 9.
TEST(BmpReader, RejectsMalformedFiles) {
    std::vector<uint8_t> good = MakeBmp(2, 2, 24, 0, {}, std::vector<uint8_t>(16, 0));
    auto bad = good;
    bad[0] = 'X';
    EXPECT_THROW(Load(bad), EInvalidGraphic);
    // Loaded a second time to read the exception's message.
    try {
        Load(bad);
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(e.Message, "Bitmap image is not valid");
    }
    for (int bits : {0, 2, 7, 64})
        EXPECT_THROW(Load(MakeBmp(2, 2, bits, 0, {}, std::vector<uint8_t>(64))), EInvalidGraphic);
    EXPECT_THROW(Load(MakeBmp(0, 2, 24, 0, {}, {})), EInvalidGraphic);
    EXPECT_THROW(Load(MakeBmp(2, 2, 24, 1, {}, std::vector<uint8_t>(16))), EInvalidGraphic);  // RLE8 needs 8 bits
    EXPECT_THROW(Load(MakeBmp(2, 2, 24, 9, {}, std::vector<uint8_t>(16))), EInvalidGraphic);
}

// Each cut, empty, 10 bytes, 20 bytes and one byte short, must raise EReadError with its message
// or EInvalidGraphic; a load that succeeds fails the test.
TEST(BmpReader, CutShortFilesRaiseTheStreamReadError) {
    const std::vector<uint8_t> good = MakeBmp(2, 2, 24, 0, {}, std::vector<uint8_t>(16, 0));
    for (size_t n : {size_t(0), size_t(10), size_t(20), good.size() - 1}) {
        std::vector<uint8_t> cut(good.begin(), good.begin() + long(n));
        try {
            Load(cut);
            ADD_FAILURE() << "loaded " << n << " bytes";
        } catch (const EReadError& e) {
            EXPECT_EQ(e.Message, "Stream read error");
        } catch (const EInvalidGraphic&) {
        }
    }
    // Huge dimensions in a tiny file are refused before any allocation.
    EXPECT_THROW(Load(MakeBmp(60000, 60000, 32, 0, {}, std::vector<uint8_t>(16))), EReadError);
}

// Decoded: 0,2 with 200,200 is a delta far outside the 3 x 3 image; 255,1 a run of 255 pixels past
// the row end; 0,0 end of line; 0,40 an absolute run of 40 with only one byte left. Load must not
// raise, and the width stays 3.
TEST(BmpReader, RunLengthCodesPointingOutsideTheImageAreHarmless) {
    // Delta far beyond the image, a run past the row end, and an absolute run cut short.
    const std::vector<uint8_t> rle = {0, 2, 200, 200, 255, 1, 0, 0, 0, 40, 1};
    TBitmap bmp = Load(MakeBmp(3, 3, 8, 1, {0, 0xFFFFFF}, rle));
    EXPECT_EQ(bmp.Width(), 3);
    // A run of 255 white pixels in a 2-pixel row still colours the row's last pixel.
    TBitmap run = Load(MakeBmp(2, 1, 8, 1, {0, 0xFFFFFF}, {255, 1, 0, 1}));
    EXPECT_EQ(run.Pixel(1, 0), clWhite);
}

// 8-bit, 3 x 2: the info block is the 40-byte header plus 256 four-byte entries, 1064 bytes,
// though only two entries were set; rows of 3 bytes pad to 4, giving 8 bytes of image.
TEST(Dib, GetDIBWritesAHeaderThatReadsBack) {
    TBitmap bmp;
    bmp.SetPixelFormat(pf8bit);
    bmp.SetSize(3, 2);
    // Entries are blue, green, red, reserved, so entry 1 is red.
    bmp.SetPalette({TRGBQuad{0, 0, 0, 0}, TRGBQuad{0, 0, 255, 0}});
    static_cast<uint8_t*>(bmp.ScanLine(0))[2] = 1;
    uint32_t infoSize = 0, imageSize = 0;
    GetDIBSizes(bmp, infoSize, imageSize);
    EXPECT_EQ(infoSize, 40u + 256 * 4);
    EXPECT_EQ(imageSize, 8u);
    std::vector<uint8_t> info(infoSize), bits(imageSize);
    ASSERT_TRUE(GetDIB(bmp, info.data(), bits.data()));
    // DIB rows are bottom-up, so ScanLine(0) is the second stored row: offset 4, plus 2 for x = 2.
    EXPECT_EQ(bits[4 + 2], 1);  // top row stored last
    TBitmap back;
    ASSERT_TRUE(BitmapFromDIB(info.data(), infoSize, bits.data(), imageSize, back));
    EXPECT_EQ(back.Pixel(2, 0), clRed);
    // An info size of 8 is too short for the header, and an image size of 4 is less than the 8 the
    // rows need; both make BitmapFromDIB return false.
    EXPECT_FALSE(BitmapFromDIB(info.data(), 8, bits.data(), imageSize, back));
    EXPECT_FALSE(BitmapFromDIB(info.data(), infoSize, bits.data(), 4, back));
}

}  // namespace

// Tests of the readers' registration with the picture holder, and of loading a page image by
// its file name through TPicture.
#include "ImageReaders.h"
#include "Streams.h"
#include "TiffWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace {

// Both the order and the descriptions of all 28 rows are checked. Rows 9 and 24, rle and dib, map
// to the holder's own bitmap class, and row 3 maps to the TIFF class.
TEST(ImageReaderRegistry, TheTwentyEightExtensionsInOrder) {
    const std::vector<std::pair<std::string, std::string>> expected = {{"win", "Truevision images"},
                                                                       {"vst", "Truevision images"},
                                                                       {"vda", "Truevision images"},
                                                                       {"tiff", "TIFF images"},
                                                                       {"tif", "TIFF images"},
                                                                       {"tga", "Truevision images"},
                                                                       {"sgi", "SGI true color images"},
                                                                       {"scr", "Word 5.x screen capture images"},
                                                                       {"rpf", "SGI Wavefront images"},
                                                                       {"rle", "Windows bitmap"},
                                                                       {"rla", "SGI Wavefront images"},
                                                                       {"rgba", "SGI true color images"},
                                                                       {"rgb", "SGI true color images"},
                                                                       {"psd", "Photoshop images"},
                                                                       {"ppm", "Portable pixel map images"},
                                                                       {"pgm", "Portable grayscale images"},
                                                                       {"pbm", "Portable b&w images"},
                                                                       {"pic", "Autodesk images"},
                                                                       {"pcx", "ZSoft PCX images"},
                                                                       {"pdd", "Photoshop images"},
                                                                       {"pcd", "Kodak Photo-CD images"},
                                                                       {"pcc", "ZSoft PCC images"},
                                                                       {"icb", "Truevision images"},
                                                                       {"gif", "CompuServe images"},
                                                                       {"dib", "Windows bitmap"},
                                                                       {"cut", "Dr. Halo images"},
                                                                       {"cel", "Autodesk images"},
                                                                       {"bw", "SGI black/white images"}};
    const auto& formats = ImageReaderFormats();
    ASSERT_EQ(formats.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(formats[i].Extension, expected[i].first) << i;
        EXPECT_EQ(formats[i].Description, expected[i].second) << i;
    }
    EXPECT_EQ(formats[3].GraphicClass(), TIFFGraphicClass());
    EXPECT_EQ(formats[9].GraphicClass(), BitmapClass());
    EXPECT_EQ(formats[24].GraphicClass(), BitmapClass());
}

// Counts the holder's formats with exactly this extension, so a duplicate registration shows as 2.
size_t Registered(const std::string& ext) {
    const auto formats = TPicture::FileFormats();
    return size_t(
        std::count_if(formats.begin(), formats.end(), [&](const TFileFormat& f) { return f.Extension == ext; }));
}

TEST(ImageReaderRegistry, RegistrationIsCountedAndUndone) {
    const size_t before = TPicture::FileFormats().size();
    // A second registration adds no second copy of any row; the count is raised instead.
    RegisterImageReaders();
    RegisterImageReaders();
    EXPECT_EQ(Registered("tif"), 1u);
    EXPECT_EQ(Registered("tiff"), 1u);
    EXPECT_EQ(Registered("dib"), 1u);
    EXPECT_EQ(Registered("rle"), 1u);
    // In registration order, after the formats the holder had.
    const auto formats = TPicture::FileFormats();
    // The readers' rows are appended in list order after the holder's own formats.
    EXPECT_EQ(formats[before].Extension, "win");
    EXPECT_EQ(formats[before + 3].Extension, "tiff");
    EXPECT_EQ(formats[before + 4].Extension, "tif");
    EXPECT_EQ(formats[before + 3].Description, "TIFF images");
    EXPECT_EQ(formats.size(), before + 28);
    UnregisterImageReaders();
    // One unregister per register: the rows go only when the count reaches zero.
    EXPECT_EQ(Registered("tif"), 1u) << "still registered once more";
    UnregisterImageReaders();
    EXPECT_EQ(Registered("tif"), 0u);
    EXPECT_EQ(Registered("tiff"), 0u);
    EXPECT_EQ(Registered("bmp"), 1u) << "the holder's own formats stay";
    // With the count already at zero, another unregister removes nothing of the holder's own.
    UnregisterImageReaders();  // one too many does nothing
    EXPECT_EQ(Registered("bmp"), 1u);
}

TEST(ImageReaderRegistry, PageImageLoadsThroughThePicture) {
    tiffwriter::Image im;
    im.Width = 200;
    im.Height = 100;
    im.Bits = {1};
    // Photometric 0 makes a zero bit white. Only the first bit of row 0 is set, so pixel 0 is
    // black and pixel 1 white.
    im.Photometric = 0;
    im.Compression = tiffwriter::kLZW;
    im.RowsPerStrip = 16;
    im.Pixels.assign(size_t(tiffwriter::LineBytes(im)) * im.Height, 0);
    im.Pixels[0] = 0x80;
    const std::string path = (std::filesystem::temp_directory_path() / "imagereaders_ENBP1.TIF").string();
    TMemoryStream(tiffwriter::Write(im)).SaveToFile(path);
    TPicture picture;
    // Before registration the holder knows no reader for this extension. The upper-case ".TIF"
    // name then loads once the readers are registered.
    EXPECT_THROW(picture.LoadFromFile(path), EInvalidGraphic);
    RegisterImageReaders();
    picture.LoadFromFile(path);
    UnregisterImageReaders();
    ASSERT_NE(dynamic_cast<TTIFFGraphic*>(picture.Graphic()), nullptr);
    EXPECT_EQ(picture.Width(), 200);
    EXPECT_EQ(picture.Bitmap().Pixel(0, 0), clBlack);
    EXPECT_EQ(picture.Bitmap().Pixel(1, 0), clWhite);
    std::filesystem::remove(path);
}

}  // namespace

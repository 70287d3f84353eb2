// Tests of the image decoders: the formats' own examples, round trips through the test encoders,
// LZW streams that grow to 12-bit codes and clear, bad codes, and packed data that claims more
// than the input or the output holds.
#include "ImageDecoders.h"
#include "Exceptions.h"
#include "TiffWriter.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using Bytes = std::vector<uint8_t>;

// Runs one Decode call into a buffer 16 bytes longer than `unpacked`, checks that no byte past
// `unpacked` changed, and returns the output cut to the count Decode returned.
Bytes Decoded(TDecoder& d, const Bytes& in, size_t unpacked, size_t* used = nullptr) {
    Bytes out(unpacked + 16, 0xEE);  // guard bytes after the output
    const uint8_t* p = in.data();
    const size_t n = d.Decode(p, out.data(), in.size(), unpacked);
    for (size_t i = unpacked; i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE) << "written past the output at " << i;
    // Decode moves `p` past the input it used, so the distance from the start is the number of
    // bytes used.
    if (used) *used = size_t(p - in.data());
    out.resize(n);
    return out;
}

/// Text-like test data: runs, repeats and noise.
Bytes Sample(size_t n, unsigned seed = 1) {
    // A fixed seed gives the same data on every run. Each chunk is 1 to 40 bytes: kind 0 is noise,
    // kind 1 repeats one byte, and kinds 2 and 3 count up 0, 1, 2, and so on.
    std::mt19937 rng(seed);
    Bytes b;
    while (b.size() < n) {
        const unsigned kind = rng() % 4;
        const size_t len = 1 + rng() % 40;
        const uint8_t v = uint8_t(rng());
        for (size_t i = 0; i < len && b.size() < n; ++i)
            b.push_back(kind == 0 ? uint8_t(rng()) : kind == 1 ? v : uint8_t(i));
    }
    return b;
}

// Returns the thrown Exception's text, or an empty string when Decode returns normally, so a test
// that expects a message fails if nothing is thrown.
std::string MessageOf(TDecoder& d, const Bytes& in, size_t unpacked) {
    Bytes out(unpacked);
    const uint8_t* p = in.data();
    try {
        d.Decode(p, out.data(), in.size(), unpacked);
    } catch (const Exception& e) {
        return e.what();
    }
    return "";
}

TEST(RunLengthDecoders, FormatExamples) {
    // 0xC3 has both top bits set, so it is a count of 3 for the byte after it.
    TPCXRLE pcx;
    EXPECT_EQ(Decoded(pcx, {0xC3, 0x7F}, 3), (Bytes{0x7F, 0x7F, 0x7F}));
    // 0x83 copies the next 3 bytes, 0x02 repeats 9 twice, and 0x00 ends the row, so only 5 of the
    // 10 output bytes are made.
    TSGIRLE sgi(1);
    EXPECT_EQ(Decoded(sgi, {0x83, 1, 2, 3, 0x02, 9, 0x00}, 5), (Bytes{1, 2, 3, 9, 9}));
    // 0xFE read as signed is -2 and copies two literals, while 0x01 repeats the next byte 1 + 1 =
    // 2 times.
    TRLADecoder rla;
    EXPECT_EQ(Decoded(rla, {0xFE, 1, 2}, 2), (Bytes{1, 2}));
    EXPECT_EQ(Decoded(rla, {0x01, 7}, 2), (Bytes{7, 7}));
    // The two bytes before the packets hold the place where Write(Cut) puts a line length. 0x83
    // gives three 4s, 2 copies 8 and 9, and 0 ends the line before the trailing 1.
    TCUTRLE cut;
    EXPECT_EQ(Decoded(cut, {5, 0, 0x83, 4, 2, 8, 9, 0, 1}, 10), (Bytes{4, 4, 4, 8, 9}));
    // 0x02 copies 3 literals, 0xFE repeats 5 three times, 0x80 is skipped, and 0x00 copies the
    // single byte 6.
    TPackbitsRLE pb;
    EXPECT_EQ(Decoded(pb, {0x02, 1, 2, 3, 0xFE, 5, 0x80, 0x00, 6}, 10), (Bytes{1, 2, 3, 5, 5, 5, 6}));
}

TEST(RunLengthDecoders, SgiTwoByteSamplesGiveTheirHighByte) {
    // Counts are big-endian 16-bit words, and only the high byte of each 2-byte sample (0x12,
    // 0x56, 0x9A) reaches the output.
    TSGIRLE sgi(2);
    // Copy 2 values, then repeat one value 3 times, then end.
    EXPECT_EQ(Decoded(sgi, {0x00, 0x82, 0x12, 0x34, 0x56, 0x78, 0x00, 0x03, 0x9A, 0xBC, 0x00, 0x00}, 8),
              (Bytes{0x12, 0x56, 0x9A, 0x9A, 0x9A}));
}

TEST(RunLengthDecoders, StopAtTheEndOfOutput) {
    // Each packet asks for more than the output holds. PCX 0xFF asks for 63 bytes, PackBits 0x81
    // for 128 repeats, 0x7F for 128 literals, and SGI, RLA and CUT for 127 or 128.
    TPCXRLE pcx;
    EXPECT_EQ(Decoded(pcx, {0xFF, 1}, 5), Bytes(5, 1));
    TPackbitsRLE pb;
    EXPECT_EQ(Decoded(pb, {0x81, 3}, 4), Bytes(4, 3));
    EXPECT_EQ(Decoded(pb, {0x7F, 1, 2, 3, 4, 5, 6}, 3), (Bytes{1, 2, 3}));
    TSGIRLE sgi(1);
    EXPECT_EQ(Decoded(sgi, {0x7F, 4}, 6), Bytes(6, 4));
    TSGIRLE sgi2(2);
    EXPECT_EQ(Decoded(sgi2, {0x00, 0x7F, 4, 0}, 6), Bytes(6, 4));
    TRLADecoder rla;
    EXPECT_EQ(Decoded(rla, {0x7F, 4}, 6), Bytes(6, 4));
    TCUTRLE cut;
    EXPECT_EQ(Decoded(cut, {0, 0, 0xFF, 4}, 6), Bytes(6, 4));
}

TEST(RunLengthDecoders, PcxRunCutAtTheEndOfOutputGoesOnInTheNextCall) {
    // PCX lines are decoded one call each, and a run may cross a line's end.
    TPCXRLE pcx;
    size_t used = 0;
    // The packet 0xC5 7 is used whole (2 bytes), although only 3 of its 5 bytes fit.
    EXPECT_EQ(Decoded(pcx, {0xC5, 7, 9}, 3, &used), (Bytes{7, 7, 7}));
    EXPECT_EQ(used, 2u);
    // The two 7s left over from the cut run come first in the next call, so the decoder keeps that
    // run between calls.
    EXPECT_EQ(Decoded(pcx, {9}, 3), (Bytes{7, 7, 9}));
}

TEST(RunLengthDecoders, StopAtTheEndOfInput) {
    // Every packet claims more bytes than the input holds; the guard checks reads past it.
    TPackbitsRLE pb;
    Bytes packed = {0x7F, 1, 2};
    EXPECT_EQ(Decoded(pb, packed, 200), (Bytes{1, 2}));
    EXPECT_TRUE(Decoded(pb, {0xF0}, 10).empty());
    TPCXRLE pcx;
    EXPECT_TRUE(Decoded(pcx, {0xC5}, 10).empty());
    TSGIRLE sgi(1);
    EXPECT_EQ(Decoded(sgi, {0xFF, 1}, 200), (Bytes{1}));
    TSGIRLE sgi2(2);
    EXPECT_EQ(Decoded(sgi2, {0x00, 0xFF, 1, 2, 3}, 200), (Bytes{1}));
    EXPECT_TRUE(Decoded(sgi2, {0x00}, 200).empty());
    TRLADecoder rla;
    EXPECT_EQ(Decoded(rla, {0x80, 1}, 200), (Bytes{1}));
    TCUTRLE cut;
    EXPECT_EQ(Decoded(cut, {0, 0, 0x7F, 1}, 200), (Bytes{1}));
    EXPECT_TRUE(Decoded(cut, {0}, 200).empty());
    size_t used = 0;
    // Two 2-literal packets with an output of 2 stop after the first packet, which is 3 bytes.
    Decoded(pb, {0x01, 1, 2, 0x01, 3, 4}, 2, &used);
    EXPECT_EQ(used, 3u) << "the source pointer moves past the bytes used";
}

TEST(RunLengthDecoders, EncodeDoesNothing) {
    TPackbitsRLE pb;
    Bytes in = {1, 2, 3}, out(3, 9);
    const uint8_t* p = in.data();
    // Encode must leave both the source pointer and the output untouched.
    pb.Encode(p, out.data(), 3, 3);
    EXPECT_EQ(p, in.data());
    EXPECT_EQ(out, Bytes(3, 9));
}

TEST(RunLengthDecoders, PackBitsRoundTrip) {
    const Bytes data = Sample(50000, 7);
    TPackbitsRLE pb;
    EXPECT_EQ(Decoded(pb, tiffwriter::EncodePackBits(data), data.size()), data);
}

TEST(TargaPackets, RunHeaderRepeatsOnePixel) {
    // 0x82 has the run bit set, with count 2 + 1 = 3 pixels of 3 bytes each. The returned 4 is the
    // number of input bytes used.
    Bytes out(9, 0);
    const Bytes in = {0x82, 1, 2, 3};
    EXPECT_EQ(DecodeTargaRLE(in.data(), in.size(), out.data(), 9, 24), 4u);
    EXPECT_EQ(out, (Bytes{1, 2, 3, 1, 2, 3, 1, 2, 3}));
}

TEST(TargaPackets, OtherPixelSizesDecodeNothing) {
    Bytes out(4, 0);
    const Bytes in = {0x80, 1};
    // A 12-bit pixel size is not one of 8, 16, 24 or 32, so no input is used.
    EXPECT_EQ(DecodeTargaRLE(in.data(), in.size(), out.data(), 4, 12), 0u);
}

TEST(TargaPackets, RoundTripsForOneToFourBytePixels) {
    // The bit depth for p bytes a pixel is bits[p - 1], which is 8 × p.
    const int bits[] = {8, 16, 24, 32};
    for (int p = 1; p <= 4; ++p) {
        const Bytes pixels = Sample(size_t(p) * 3001, unsigned(p));
        const size_t count = pixels.size() / size_t(p);
        Bytes packed(TargaPackedBound(count, p));
        const size_t n = EncodeTargaRLE(pixels.data(), packed.data(), count, p);
        ASSERT_LE(n, packed.size());
        Bytes out(pixels.size(), 0);
        // The decoder must use exactly the n bytes the encoder wrote.
        EXPECT_EQ(DecodeTargaRLE(packed.data(), n, out.data(), out.size(), bits[p - 1]), n) << p;
        EXPECT_EQ(out, pixels) << p;
    }
}

TEST(TargaPackets, WorstCaseFitsTheBound) {
    // A raw pixel between runs of two: two headers for every three pixels.
    for (int p = 1; p <= 4; ++p)
        for (size_t count : {1u, 2u, 3u, 4u, 5u, 300u, 301u, 302u}) {
            Bytes pixels;
            for (size_t i = 0; i < count; ++i)
                for (int b = 0; b < p; ++b) pixels.push_back(uint8_t(i % 3 == 0 ? i : i - (i % 3 == 2)));
            // The 64 extra bytes keep an encoder that overruns the bound inside the vector, so
            // EXPECT_LE can report it.
            Bytes packed(TargaPackedBound(count, p) + 64, 0xEE);
            const size_t n = EncodeTargaRLE(pixels.data(), packed.data(), count, p);
            EXPECT_LE(n, TargaPackedBound(count, p)) << p << " " << count;
            Bytes out(pixels.size());
            static const int bits[] = {8, 16, 24, 32};
            DecodeTargaRLE(packed.data(), n, out.data(), out.size(), bits[p - 1]);
            EXPECT_EQ(out, pixels) << p << " " << count;
        }
}

TEST(TargaPackets, EncoderUsesRunAndRawPackets) {
    const Bytes pixels = {5, 5, 5, 1, 2};
    Bytes packed(16);
    const size_t n = EncodeTargaRLE(pixels.data(), packed.data(), 5, 1);
    packed.resize(n);
    // The three 5s become run header 0x82 and one value. The 1 and 2 become raw header 0x01 (2
    // pixels) and both values.
    EXPECT_EQ(packed, (Bytes{0x82, 5, 0x01, 1, 2}));
}

TEST(TargaPackets, PacketLongerThanTheOutputIsCut) {
    Bytes out(5 + 4, 0xEE);
    const Bytes in = {0xFF, 1, 2};  // 128 copies of a 16-bit pixel
    DecodeTargaRLE(in.data(), in.size(), out.data(), 5, 16);
    // 0xFF asks for 128 copies of the 2-byte pixel 1, 2. Five output bytes end halfway through the
    // third pixel, and the guard bytes stay 0xEE.
    EXPECT_EQ(out, (Bytes{1, 2, 1, 2, 1, 0xEE, 0xEE, 0xEE, 0xEE}));
    Bytes raw = {0x7F, 1, 2, 3};  // 128 raw pixels announced, 3 bytes present
    Bytes out2(8, 0xEE);
    // The raw packet announces 128 pixels but only 3 bytes follow, and all 4 input bytes are
    // reported as used.
    EXPECT_EQ(DecodeTargaRLE(raw.data(), raw.size(), out2.data(), 8, 8), 4u);
}

TEST(TIFFLZW, RoundTripReachesTwelveBitCodesAndClears) {
    const Bytes data = Sample(300000, 3);
    const Bytes packed = tiffwriter::EncodeTIFFLZW(data);
    TTIFFLZW lzw;
    // The equality checks every byte of the 300000-byte sample.
    EXPECT_EQ(Decoded(lzw, packed, data.size()), data);
}

TEST(TIFFLZW, ShortAndUniformData) {
    TTIFFLZW lzw;
    for (size_t n : {1u, 2u, 3u, 255u, 256u, 511u, 512u, 5000u}) {
        // A single repeated byte 0x41 is used, including the 1-byte case.
        const Bytes data(n, 0x41);
        EXPECT_EQ(Decoded(lzw, tiffwriter::EncodeTIFFLZW(data), n), data) << n;
    }
}

TEST(TIFFLZW, OutputIsCutAtTheUnpackedSize) {
    const Bytes data = Sample(10000, 4);
    TTIFFLZW lzw;
    // The stream holds 10000 bytes, but decoding stops at 777.
    const Bytes out = Decoded(lzw, tiffwriter::EncodeTIFFLZW(data), 777);
    EXPECT_EQ(out, Bytes(data.begin(), data.begin() + 777));
}

TEST(TIFFLZW, UndefinedCodesAreInvalidOpcodes) {
    TTIFFLZW lzw;
    // 9-bit codes MSB first: clear (256), then 300, beyond the next free code.
    EXPECT_EQ(MessageOf(lzw, {0x80, 0x4B, 0x00}, 10), "TIF LZW: invalid opcode.");
    // The first code of the stream is not a literal: 258 reads an empty entry.
    EXPECT_EQ(MessageOf(lzw, {0x81, 0x00}, 10), "TIF LZW: invalid opcode.");
    // Clear, literal 'A', clear, 258 (not a literal after a clear).
    EXPECT_EQ(MessageOf(lzw, {0x80, 0x10, 0x60, 0x10, 0x20}, 10), "TIF LZW: invalid opcode.");
}

TEST(GIFLZW, RoundTripsForCodeSizesTwoToEight) {
    for (int s = 2; s <= 8; ++s) {
        Bytes data = Sample(60000, unsigned(s));
        // Masking to s bits keeps every byte a literal for code size s. For s = 2 the values are 0
        // to 3.
        for (uint8_t& b : data) b = uint8_t(b & ((1u << s) - 1));
        TGIFLZW gif(s);
        EXPECT_EQ(Decoded(gif, tiffwriter::EncodeGIFLZW(data, s), data.size()), data) << s;
    }
}

TEST(GIFLZW, CodeSizeTwoStartsWithThreeBitCodes) {
    // Clear (4), literal 1, literal 2, end (5), three bits each, LSB first.
    const Bytes packed = {0x8C, 0x0A};
    TGIFLZW gif(2);
    EXPECT_EQ(Decoded(gif, packed, 10), (Bytes{1, 2}));
}

TEST(GIFLZW, FullTableTakesNoEntriesUntilAClear) {
    Bytes data = Sample(400000, 9);
    TGIFLZW gif(8);
    // The encoder's third argument is set here, and all 400000 bytes must still come back.
    EXPECT_EQ(Decoded(gif, tiffwriter::EncodeGIFLZW(data, 8, true), data.size()), data);
}

TEST(GIFLZW, BadCodeSizesAndCodesAreInvalidOpcodes) {
    // With these code sizes, any input must fail.
    for (int s : {0, 12, 13, -1}) {
        TGIFLZW gif(s);
        EXPECT_EQ(MessageOf(gif, {0, 0, 0}, 4), "GIF LZW: invalid opcode.") << s;
    }
    TGIFLZW gif(2);
    // Clear (4), then code 6 as the first code: not a literal.
    EXPECT_EQ(MessageOf(gif, {0x34, 0x00}, 10), "GIF LZW: invalid opcode.");
    // Literal 1, then code 7 beyond the next free code (6).
    EXPECT_EQ(MessageOf(gif, {0x39, 0x00}, 10), "GIF LZW: invalid opcode.");
}

}  // namespace

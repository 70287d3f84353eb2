// Tests of the single-byte character sets: the selector, the exact inverse between decoder and
// encoder, the sets' documented differences from their published tables, and the messages.
#include <gtest/gtest.h>

#include "SharedData.h"

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "XmlCharsets.h"

using namespace xmldom;

namespace {

// Runs f and returns the what() text of the EConvertError it throws, or "(no error)" when f
// returns normally; any other exception type passes through and fails the calling test.
std::string messageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const EConvertError& e) {
        return e.what();
    }
    return "(no error)";
}

// On success stores the decoded unit and returns true. An EConvertError means the byte has no unit
// in that set, so it returns false and leaves unit untouched.
bool decodes(uint8_t index, uint8_t byte, char16_t& unit) {
    try {
        unit = decoderOf(index)(byte);
        return true;
    } catch (const EConvertError&) {
        return false;
    }
}

// Unlike decodes, lets an EConvertError escape, so an undefined byte fails the calling check as an
// unexpected exception. The returned decoder is called directly, so index must be one that has a
// converter.
char16_t decode(uint8_t index, uint8_t byte) { return decoderOf(index)(byte); }
bool defined(uint8_t index, uint8_t byte) {
    char16_t unit;
    return decodes(index, byte, unit);
}
// The encoded byte is discarded: only whether the encoder throws matters here.
bool encodable(uint8_t index, char16_t unit) {
    try {
        encoderOf(index)(unit);
        return true;
    } catch (const EConvertError&) {
        return false;
    }
}

}  // namespace

// The selector reads its index modulo 128, so 133 (133 - 128 = 5) selects the same converter as 5
// and 204 behaves as 76. Only 5 to 76 give a converter, for decoding and encoding alike; every
// other index gives nullptr.
TEST(SingleByteSelector, IndicesFiveToSeventySixHaveConvertersModulo128) {
    for (int index = 0; index < 256; ++index) {
        const int n = index % 128;
        const bool expected = n >= 5 && n <= 76;
        EXPECT_EQ(decoderOf(static_cast<uint8_t>(index)) != nullptr, expected) << index;
        EXPECT_EQ(encoderOf(static_cast<uint8_t>(index)) != nullptr, expected) << index;
    }
    // Pointer equality shows that the very same function is returned, not just one that behaves
    // alike; 30 and 31 must stay distinct functions.
    EXPECT_EQ(decoderOf(133), decoderOf(5));
    EXPECT_NE(decoderOf(30), decoderOf(31));
}

// Builds each set's decode table, then checks all 65536 UTF-16 units. A unit that no byte decodes
// to must encode to kUndefinedByte. A unit that some byte gives must encode to the lowest such
// byte.
TEST(SingleByteSelector, EveryEncoderIsTheExactInverseOfItsDecoder) {
    for (uint8_t index = 5; index <= 76; ++index) {
        // emplace keeps the first entry for a unit and bytes are visited in rising order, so a
        // unit given by several bytes keeps its lowest byte (the cp875 case at the end of the sets
        // tests).
        std::map<char16_t, uint8_t> first;  // unit -> lowest byte giving it
        for (int b = 0; b < 256; ++b) {
            char16_t unit;
            if (decodes(index, static_cast<uint8_t>(b), unit)) first.emplace(unit, static_cast<uint8_t>(b));
        }
        const TSingleByteCharset* set = singleByteCharsetOf(index);
        ASSERT_NE(set, nullptr);
        for (int u = 0; u < 0x10000; ++u) {
            const auto it = first.find(static_cast<char16_t>(u));
            if (it == first.end()) {
                // Calls set->encode, which answers the kUndefinedByte sentinel instead of
                // throwing, so the sweep over every unit does not raise one exception per
                // undefined unit.
                ASSERT_EQ(set->encode(static_cast<char16_t>(u)), TSingleByteCharset::kUndefinedByte)
                    << int(index) << " U+" << std::hex << u;
            } else {
                ASSERT_EQ(encoderOf(index)(static_cast<char16_t>(u)), it->second)
                    << int(index) << " U+" << std::hex << u;
            }
        }
        // Checks that the throwing encoder refuses a few units that no byte gives, among them a
        // lone surrogate and the last unit of the 16-bit range.
        for (char16_t u : {0x0100, 0x4E00, 0xD800, 0xFFFD, 0xFFFF}) {
            if (!first.count(u)) {
                EXPECT_FALSE(encodable(index, u)) << int(index) << " U+" << std::hex << int(u);
            }
        }
    }
}

TEST(SingleByteSelector, DecoderRefusesValuesAboveAByte) {
    // The decoder's parameter is wider than a byte: 256 reaches it unchanged and is refused with
    // its decimal value in the message. Decoder messages end in "code point N"; encoder messages
    // end in "Unicode code point N".
    EXPECT_EQ(messageOf([] { decoderOf(6)(256); }), "Invalid ISO-8859-1 sequence of code point 256");
}

TEST(SingleByteSets, USASCII) {
    // 0x80 is 128. EncodeUSASCII is the same conversion as a free function, and 0xE9 gives 233 in
    // its message.
    EXPECT_EQ(messageOf([] { encoderOf(5)(0x80); }), "Invalid US-ASCII sequence of Unicode code point 128");
    EXPECT_EQ(messageOf([] { decoderOf(5)(128); }), "Invalid US-ASCII sequence of code point 128");
    EXPECT_EQ(EncodeUSASCII(u'A'), 'A');
    EXPECT_EQ(messageOf([] { EncodeUSASCII(0xE9); }), "Invalid US-ASCII sequence of Unicode code point 233");
    for (int b = 0; b < 128; ++b) EXPECT_EQ(decode(5, static_cast<uint8_t>(b)), b);
}

TEST(SingleByteSets, ISO8859EdgeCases) {
    // Index 6 maps all 256 bytes to themselves, so 0x100 (256) is the lowest unit it cannot
    // encode.
    for (int b = 0; b < 256; ++b) EXPECT_EQ(decode(6, static_cast<uint8_t>(b)), b);
    EXPECT_EQ(messageOf([] { encoderOf(6)(0x100); }), "Invalid ISO-8859-1 sequence of Unicode code point 256");
    // The message names ISO-8859-3 for index 8, and 0xA5 is 165: that byte has no unit in the set.
    EXPECT_EQ(messageOf([] { decoderOf(8)(0xA5); }), "Invalid ISO-8859-3 sequence of code point 165");
    EXPECT_EQ(decode(7, 0xA5), 0x013D);
    EXPECT_EQ(encoderOf(7)(0x00C1), 0xC1);
    // The control range 80-9F gives itself in every ISO 8859 set.
    for (uint8_t index = 6; index <= 18; ++index)
        for (int b = 0x80; b < 0xA0; ++b) EXPECT_EQ(decode(index, static_cast<uint8_t>(b)), b) << int(index);
    // ISO-8859-7 and -8 as the library has always read them.
    EXPECT_EQ(decode(12, 0xA4), 0x0374);
    EXPECT_EQ(decode(12, 0xA5), 0x0375);
    EXPECT_EQ(decode(12, 0xAE), 0x037E);
    // In index 12, byte 0xAA is undefined and 0x20AC has no byte. Together with the three lines
    // above, this pins the set's reading to fixed values.
    EXPECT_FALSE(defined(12, 0xAA));
    EXPECT_FALSE(encodable(12, 0x20AC));
    // Index 13 reads 0xAF as 0x203E and leaves 0xFD and 0xFE undefined.
    EXPECT_EQ(decode(13, 0xAF), 0x203E);
    EXPECT_FALSE(defined(13, 0xFD));
    EXPECT_FALSE(defined(13, 0xFE));
    EXPECT_EQ(decode(18, 0xA4), 0x20AC);  // ISO-8859-15
}

TEST(SingleByteSets, WindowsCodePages) {
    // Index 70 leaves 0x81 (129) undefined, and 0x100 (256) has no byte. 0x80 and 0x20AC map to
    // each other in both directions, as the inverse test requires.
    EXPECT_EQ(messageOf([] { decoderOf(70)(0x81); }), "Invalid Windows-1252 sequence of code point 129");
    EXPECT_EQ(messageOf([] { encoderOf(70)(0x0100); }), "Invalid Windows-1252 sequence of Unicode code point 256");
    EXPECT_EQ(decode(70, 0x80), 0x20AC);
    EXPECT_EQ(encoderOf(70)(0x20AC), 0x80);
    // The decoder of Windows-1251 names itself cp1251.
    EXPECT_EQ(messageOf([] { decoderOf(69)(0x98); }), "Invalid cp1251 sequence of code point 152");
    // The encoder of the same index uses the Windows-1251 name; 0xE9 is 233 and has no byte in
    // that set.
    EXPECT_EQ(messageOf([] { encoderOf(69)(0xE9); }), "Invalid Windows-1251 sequence of Unicode code point 233");
    EXPECT_EQ(decode(69, 0xC0), 0x0410);
}

// Indices 62 to 65 share index 60's byte table. Each byte is defined or undefined alike and gives
// the same unit; only the name in the encoder message differs, taken from names[index - 62] (index
// 63 gives "Windows-936"). 0x4E00 is 19968.
TEST(SingleByteSets, DoubleByteCodePagesUseTheThaiTableUnderTheirOwnNames) {
    const char* names[] = {"Windows-932", "Windows-936", "Windows-949", "Windows-950"};
    for (uint8_t index = 62; index <= 65; ++index) {
        for (int b = 0; b < 256; ++b) {
            // Both start at 0 because decodes leaves them untouched for an undefined byte, so the
            // unit comparison still compares equal values there.
            char16_t a = 0, t = 0;
            EXPECT_EQ(decodes(index, static_cast<uint8_t>(b), a), decodes(60, static_cast<uint8_t>(b), t));
            EXPECT_EQ(a, t);
        }
        EXPECT_EQ(messageOf([index] { encoderOf(index)(0x4E00); }),
                  std::string("Invalid ") + names[index - 62] + " sequence of Unicode code point 19968");
    }
    EXPECT_EQ(decode(60, 0xA1), 0x0E01);
    EXPECT_EQ(messageOf([] { encoderOf(60)(0x4E00); }), "Invalid Windows-874 sequence of Unicode code point 19968");
}

// Each pair puts the IBM-arranged index first and its Windows-arranged partner second. The IBM
// sets rotate three control bytes: 0x1A gives 0x1C, 0x1C gives 0x7F, and 0x7F gives 0x1A, and
// their encoder inverts this (0x1A back to 0x7F). The Windows sets map all three bytes to
// themselves.
TEST(SingleByteSets, IBMControlArrangementAgainstTheWindowsOne) {
    const int pairs[][2] = {{30, 31}, {35, 36}, {37, 38}, {39, 40}, {42, 43}, {44, 45}, {46, 47},
                            {48, 49}, {50, 51}, {52, 53}, {54, 55}, {56, 57}, {58, 59}};
    for (const auto& pair : pairs) {
        const auto ibm = static_cast<uint8_t>(pair[0]), windows = static_cast<uint8_t>(pair[1]);
        EXPECT_EQ(decode(ibm, 0x1A), 0x001C) << pair[0];
        EXPECT_EQ(decode(ibm, 0x1C), 0x007F) << pair[0];
        EXPECT_EQ(decode(ibm, 0x7F), 0x001A) << pair[0];
        EXPECT_EQ(encoderOf(ibm)(0x001A), 0x7F) << pair[0];
        EXPECT_EQ(decode(windows, 0x1A), 0x001A) << pair[1];
        EXPECT_EQ(decode(windows, 0x1C), 0x001C) << pair[1];
        EXPECT_EQ(decode(windows, 0x7F), 0x007F) << pair[1];
    }
}

TEST(SingleByteSets, FurtherIBMDifferences) {
    // Index 37 leaves 0xAA undefined, while its partner 38 gives 0x00AC there.
    EXPECT_FALSE(defined(37, 0xAA));
    EXPECT_EQ(decode(38, 0xAA), 0x00AC);
    EXPECT_EQ(decode(52, 0x9F), 0x200C);
    EXPECT_EQ(decode(52, 0xD7), 0xFEC3);
    EXPECT_EQ(decode(52, 0xD8), 0xFEC7);
    EXPECT_EQ(decode(52, 0xF1), 0xFE7C);
    // These units have no byte in index 52, although index 53 decodes 0xF1 to 0x0651.
    EXPECT_FALSE(encodable(52, 0x0651));
    EXPECT_FALSE(encodable(52, 0xFEC1));
    EXPECT_FALSE(encodable(52, 0xFEC5));
    // Index 53 keeps the control bytes 0x9B, 0x9C and 0x9F as themselves and sends 0xA6 and 0xA7
    // into the private-use range.
    EXPECT_EQ(decode(53, 0x9B), 0x009B);
    EXPECT_EQ(decode(53, 0x9C), 0x009C);
    EXPECT_EQ(decode(53, 0x9F), 0x009F);
    EXPECT_EQ(decode(53, 0xA6), 0xF8BE);
    EXPECT_EQ(decode(53, 0xA7), 0xF8BF);
    EXPECT_EQ(decode(53, 0xF1), 0x0651);
    EXPECT_EQ(decode(53, 0x25), 0x0025);  // ASCII bytes give themselves
    // Indices 58 and 59 give different units for the same byte 0x88.
    EXPECT_EQ(decode(58, 0x88), 0x0387);
    EXPECT_EQ(decode(58, 0xEF), 0x00B4);
    EXPECT_EQ(decode(59, 0x88), 0x00B7);
}

TEST(SingleByteSets, AppleEditions) {
    for (uint8_t index : {22, 26}) {
        // Indices 22 and 26 agree on these three bytes. Index 27 shares only 0xBD and also leaves
        // 0xF5 undefined.
        EXPECT_EQ(decode(index, 0xBD), 0x2126);
        EXPECT_EQ(decode(index, 0xDB), 0x00A4);
        EXPECT_FALSE(defined(index, 0xF0));
    }
    EXPECT_EQ(decode(27, 0xBD), 0x2126);
    EXPECT_FALSE(defined(27, 0xF0));
    EXPECT_FALSE(defined(27, 0xF5));
    EXPECT_EQ(decode(23, 0x9C), 0x00AD);
    EXPECT_EQ(decode(23, 0xAF), 0x0387);
    EXPECT_FALSE(defined(23, 0xFF));
    // Index 24 reads 0xFF as 0x00A4, which indices 22 and 26 give for 0xDB.
    EXPECT_EQ(decode(24, 0xA2), 0x00A2);
    EXPECT_EQ(decode(24, 0xB6), 0x2202);
    EXPECT_EQ(decode(24, 0xFF), 0x00A4);
}

TEST(SingleByteSets, JISX0201AndNextStepAndEBCDIC) {
    // Index 20 leaves the control bytes 0x0A and 0x7F undefined, as well as 0xA0 and 0xE0. It
    // differs from ASCII at 0x5C and 0x7E, and the range starts at 0xA1 → 0xFF61 and ends at 0xDF
    // → 0xFF9F.
    EXPECT_FALSE(defined(20, 0x0A));
    EXPECT_FALSE(defined(20, 0x7F));
    EXPECT_FALSE(defined(20, 0xA0));
    EXPECT_FALSE(defined(20, 0xE0));
    EXPECT_EQ(decode(20, 0x41), 0x41);
    EXPECT_EQ(decode(20, 0x5C), 0x00A5);
    EXPECT_EQ(decode(20, 0x7E), 0x203E);
    EXPECT_EQ(decode(20, 0xA1), 0xFF61);
    EXPECT_EQ(decode(20, 0xDF), 0xFF9F);
    // Index 21 defines every byte, so its decoder never throws, yet 0x80 gives 0x00A0 rather than
    // itself.
    for (int b = 0; b < 256; ++b) EXPECT_TRUE(defined(21, static_cast<uint8_t>(b))) << b;
    EXPECT_EQ(decode(21, 0x41), 0x41);
    EXPECT_EQ(decode(21, 0x80), 0x00A0);
    EXPECT_EQ(messageOf([] { encoderOf(21)(0x4E00); }), "Invalid NextStep sequence of Unicode code point 19968");
    EXPECT_EQ(decode(28, 0xC1), u'A');  // cp037
    // The encoder inverts the table: 'a' goes back to 0x81.
    EXPECT_EQ(encoderOf(28)(u'a'), 0x81);
    EXPECT_EQ(decode(32, 0x4F), u'!');       // cp500
    EXPECT_EQ(decode(67, 0xC1), u'A');       // cp1026
    EXPECT_EQ(encoderOf(61)(0x001A), 0x3F);  // cp875: the lowest of several bytes
}

TEST(SingleByteSets, Latin1Text) {
    // Each byte becomes the unit of the same value, so 0xE9 and 0xFF come out as U+00E9 and
    // U+00FF. Empty input gives an empty WideString.
    EXPECT_EQ(DecodeLatin1("A\xE9\xFF"), WideString(u"A\u00E9\u00FF"));
    EXPECT_EQ(DecodeLatin1(""), WideString());
}

// The tables against the published mappings they were generated from, where the library
// takes a mapping over unchanged.
TEST(SingleByteSets, TablesMatchPublishedMappings) {
    // Each pair names an index and the file under the shared data directory holding the published
    // mapping for that index.
    const std::pair<int, const char*> sources[] = {
        {10, "iso8859_8859-5"},        {19, "misc_koi8-r"},           {31, "micsft_pc_cp437"},
        {36, "micsft_pc_cp850"},       {57, "micsft_pc_cp866"},       {60, "micsft_windows_cp874"},
        {28, "micsft_ebcdic_cp037"},   {68, "micsft_windows_cp1250"}, {70, "micsft_windows_cp1252"},
        {76, "micsft_windows_cp1258"}, {25, "micsft_mac_latin2"}};
    for (const auto& [index, name] : sources) {
        // "data/charsets/" is appended directly, so VETRA_SHARED_DIR must end with a path
        // separator.
        std::ifstream file(std::string(VETRA_SHARED_DIR) + "data/charsets/" + name + ".txt");
        if (!file) VETRA_SHARED_DATA_MISSING(std::string("published mapping ") + name);
        std::string line;
        int checked = 0;
        while (std::getline(file, line)) {
            // Everything from '#' on is a comment. A line whose first field does not start with
            // "0x" (blank or header) is skipped.
            std::istringstream fields(line.substr(0, line.find('#')));
            std::string byteText, unitText;
            if (!(fields >> byteText) || byteText.rfind("0x", 0) != 0) continue;
            const auto byte = static_cast<uint8_t>(std::stoul(byteText, nullptr, 16));
            // A line with a byte but no unit marks that byte undefined, so the decoder must throw
            // for it.
            if (fields >> unitText) {
                EXPECT_EQ(decode(static_cast<uint8_t>(index), byte), std::stoul(unitText, nullptr, 16)) << name;
            } else {
                EXPECT_FALSE(defined(static_cast<uint8_t>(index), byte)) << name;
            }
            ++checked;
        }
        // At least 256 checked lines, so a short or wrong file cannot pass by matching only a few
        // entries.
        EXPECT_GE(checked, 256) << name;
    }
}

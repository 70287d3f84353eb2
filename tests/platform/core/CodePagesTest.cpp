// Code page conversion against the published mapping tables, and the ANSI code page setting.
#include "CodePages.h"

#include <gtest/gtest.h>

#include "SharedData.h"

#include <fstream>
#include <sstream>

namespace {

// Reads a published table: byte -> unit, 0xFFFD where undefined.
bool ReadPublished(const std::string& file, char16_t (&table)[256]) {
    // Each line holds a byte and a unit in hexadecimal; the byte indexes the table and the unit is
    // stored there.
    std::ifstream in(std::string(VETRA_SHARED_DIR) + "data/charsets/" + file);
    if (!in) return false;
    // Bytes the file never names stay at 0xFFFD, so they compare equal to what the converter gives
    // for an undefined byte.
    for (auto& u : table) u = 0xFFFD;
    std::string line;
    while (std::getline(in, line)) {
        // Text after '#' is cut first, so a comment-only or blank line yields no pair and is
        // skipped.
        line = line.substr(0, line.find('#'));
        std::istringstream cols(line);
        std::string b, u;
        // stoi in base 16 accepts a 0x prefix: a line "0x80 0x20AC" sets table[0x80] to 0x20AC.
        if (cols >> b >> u) table[std::stoi(b, nullptr, 16)] = char16_t(std::stoi(u, nullptr, 16));
    }
    // A file that opens but holds no pairs still returns true, with every entry left at 0xFFFD.
    return true;
}

/// A code page and the file of its published table; tests are named by the code page alone.
struct PublishedFile {
    unsigned CodePage;
    const char* File;
};
// gtest finds this PrintTo by argument lookup, so failure messages print "cp1252" rather than the
// struct's raw bytes.
void PrintTo(const PublishedFile& p, std::ostream* out) { *out << "cp" << p.CodePage; }

class PublishedTable : public ::testing::TestWithParam<PublishedFile> {};

TEST_P(PublishedTable, EveryByteMapsAsPublished) {
    const auto [cp, file] = GetParam();
    char16_t published[256];
    if (!ReadPublished(file, published)) VETRA_SHARED_DATA_MISSING(std::string("published table ") + file);
    std::string all;
    // All 256 bytes in order, so wide[b] lines up with byte b only if each byte widens to exactly
    // one unit, which the size check enforces.
    for (int b = 0; b < 256; ++b) all += char(b);
    std::u16string wide = MultiByteToWideChar(cp, all);
    ASSERT_EQ(wide.size(), 256u);
    for (int b = 0; b < 256; ++b) EXPECT_EQ(int(wide[b]), int(published[b])) << "cp" << cp << " byte " << b;
    // Every defined character narrows back to its byte.
    std::string back = WideCharToMultiByte(cp, wide, '?');
    for (int b = 0; b < 256; ++b) {
        if (published[b] != 0xFFFD) {
            EXPECT_EQ(static_cast<unsigned char>(back[b]), b) << "cp" << cp;
        }
    }
}

// The last argument names each instance after its code page, so each instance's name ends in cp
// followed by the number, as cp1252.
INSTANTIATE_TEST_SUITE_P(
    WindowsCodePages, PublishedTable,
    ::testing::Values(
        PublishedFile{874, "micsft_pc_cp874.txt"}, PublishedFile{1250, "micsft_windows_cp1250.txt"},
        PublishedFile{1251, "micsft_windows_cp1251.txt"}, PublishedFile{1252, "micsft_windows_cp1252.txt"},
        PublishedFile{1253, "micsft_windows_cp1253.txt"}, PublishedFile{1254, "micsft_windows_cp1254.txt"},
        PublishedFile{1255, "micsft_windows_cp1255.txt"}, PublishedFile{1256, "micsft_windows_cp1256.txt"},
        PublishedFile{1257, "micsft_windows_cp1257.txt"}, PublishedFile{1258, "micsft_windows_cp1258.txt"}),
    [](const ::testing::TestParamInfo<PublishedFile>& info) { return "cp" + std::to_string(info.param.CodePage); });

// Sum of (byte + 1) * unit over all bytes: guards the committed tables where the sources are absent.
uint64_t Checksum(unsigned cp) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += char(b);
    std::u16string wide = MultiByteToWideChar(cp, all);
    uint64_t sum = 0;
    // Weights run from 1 to 256, so swapping two units changes the sum: units 65 and 66 at bytes
    // 65 and 66 give 66*65+67*66 = 8712, swapped 8711.
    for (int b = 0; b < 256; ++b) sum += uint64_t(b + 1) * wide[b];
    return sum;
}

TEST(CodePages, KnownCharacters) {
    EXPECT_EQ(MultiByteToWideChar(1252, "\x80\xE9"), u"\u20AC\u00E9");
    EXPECT_EQ(MultiByteToWideChar(1253, "\xC1\xE1\xA2"), u"\u0391\u03B1\u0386");
    EXPECT_EQ(MultiByteToWideChar(1250, "\x8A\xB9"), u"\u0160\u0105");
    EXPECT_EQ(MultiByteToWideChar(1251, "\xC0\xFF"), u"\u0410\u044F");
    EXPECT_EQ(MultiByteToWideChar(874, "\xA1"), u"\u0E01");
    EXPECT_EQ(MultiByteToWideChar(1253, "\xAA\x81"), u"\uFFFD\uFFFD");  // undefined bytes
    EXPECT_EQ(MultiByteToWideChar(1252, "\x81"), u"\uFFFD");
    // Equal checksums here would mean the two code pages convert every byte identically.
    EXPECT_NE(Checksum(1253), Checksum(1252));
}

// Upper-casing 8-bit text by its code page: every letter whose capital the code page holds.
TEST(CodePages, UpperCasingFollowsTheCodePage) {
    const auto upper = [](unsigned cp, std::u16string_view text) {
        // Narrows to the code page, upper-cases the bytes there, and widens again, so only
        // capitals the page can hold can appear.
        return MultiByteToWideChar(cp, AnsiUpperCase(WideCharToMultiByte(cp, text), cp));
    };
    // Final sigma rises to capital sigma; the micro sign and the digits come back unchanged.
    EXPECT_EQ(upper(1253, u"\u03b9\u03ba\u03b1 1234 \u03ac\u03c2\u00b5"),
              u"\u0399\u039a\u0391 1234 \u0386\u03a3\u00b5");
    EXPECT_EQ(upper(1250, u"w\u0142 \u017c\u00f3\u0142\u0107 \u0161\u0165\u013e\u0148"),
              u"W\u0141 \u017b\u00d3\u0141\u0106 \u0160\u0164\u013d\u0147");
    EXPECT_EQ(upper(1251, u"\u0436\u0451\u0491"), u"\u0416\u0401\u0490");
    // ß and ÷ have no single capital in 1252 and stay as they are.
    EXPECT_EQ(upper(1252, u"\u00e9\u00ff\u0153\u00df\u00f7"), u"\u00c9\u0178\u0152\u00df\u00f7");
    // An unknown code page still upper-cases ASCII letters and leaves bytes above 127 unchanged.
    EXPECT_EQ(AnsiUpperCase("abc\xE9", 999), "ABC\xE9");
}

// Every UTF-16 to UTF-8 conversion writes the same bytes: one to four per character.
TEST(CodePages, Utf8OfEveryLength) {
    // One to four bytes: U+0041 takes one, U+00E9 two, U+20AC three, and U+1F600, given as a
    // surrogate pair, four.
    EXPECT_EQ(ToUtf8(u"A\u00e9\u20ac\U0001F600"), "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    uint8_t bytes[4];
    // U+10FFFF, the highest code point, takes the full four bytes.
    EXPECT_EQ(PutUtf8(0x10FFFF, bytes), 4);
    EXPECT_EQ(bytes[0], 0xF4);
}

TEST(CodePages, UnknownCodePageGivesNothing) {
    EXPECT_FALSE(IsValidCodePage(437));
    EXPECT_EQ(MultiByteToWideChar(437, "abc"), u"");
    EXPECT_EQ(WideCharToMultiByte(65001, u"abc"), "");
    char16_t out[4];
    // The buffer form reports failure as 0 units written.
    EXPECT_EQ(MultiByteToWideChar(437, MB_PRECOMPOSED, "abc", 3, out, 4), 0);
}

TEST(CodePages, BufferFormRespectsItsLimits) {
    char16_t out[4] = {0, 0, 0, 0x1234};
    // A null output with size 0 only counts: 3 units, or 4 when length -1 reads up to and
    // including the terminating zero.
    EXPECT_EQ(MultiByteToWideChar(1252, MB_PRECOMPOSED, "abc", 3, nullptr, 0), 3);
    EXPECT_EQ(MultiByteToWideChar(1252, MB_PRECOMPOSED, "abc", -1, nullptr, 0), 4);  // with the zero
    // One unit too small: nothing is written, so out[0] keeps its zero.
    EXPECT_EQ(MultiByteToWideChar(1252, MB_PRECOMPOSED, "abcd", 4, out, 3), 0);      // too small
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(MultiByteToWideChar(1252, MB_PRECOMPOSED, "ab\x80", 3, out, 3), 3);
    EXPECT_EQ(std::u16string(out, 3), u"ab\u20AC");
    // No terminator is added past the three units, so out[3] keeps its marker.
    EXPECT_EQ(out[3], 0x1234);
    // A null input and a length below -1 are both refused with 0.
    EXPECT_EQ(MultiByteToWideChar(1252, MB_PRECOMPOSED, nullptr, 3, out, 3), 0);
    EXPECT_EQ(MultiByteToWideChar(1252, MB_PRECOMPOSED, "abc", -2, out, 3), 0);
}

TEST(CodePages, AnsiCodePageIsAProcessSetting) {
    EXPECT_EQ(GetACP(), 1252u);
    // CP_ACP is read at call time, so the same byte gives a different character once the setting
    // changes.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, "\xC1"), u"\u00C1");
    EXPECT_TRUE(SetACP(1253));
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, "\xC1"), u"\u0391");
    // A refused code page leaves the setting as it was.
    EXPECT_FALSE(SetACP(437));
    EXPECT_EQ(GetACP(), 1253u);
    // Restored so that later tests see 1252 again.
    EXPECT_TRUE(SetACP(1252));
}

TEST(CodePages, NarrowingReplacesWhatTheCodePageLacks) {
    EXPECT_EQ(WideCharToMultiByte(1252, u"a\u0391\u20AC"), "a?\x80");
    EXPECT_EQ(WideCharToMultiByte(1253, u"\u0391\uFFFD", '#'), "\xC1#");
}

TEST(CodePages, NarrowingTellsWhenACharacterWasLost) {
    // lost starts true so the test shows the call clearing it.
    bool lost = true;
    EXPECT_EQ(WideCharToMultiByte(1250, u"\u0141\u00F3d\u017A", '?', &lost), "\xA3\xF3"
                                                                             "d\x9F");
    EXPECT_FALSE(lost);
    // A "?" that was typed is no loss; a "?" put in place of a character is.
    EXPECT_EQ(WideCharToMultiByte(1252, u"a?", '?', &lost), "a?");
    EXPECT_FALSE(lost);
    EXPECT_EQ(WideCharToMultiByte(1252, u"\u0141a", '?', &lost), "?a");
    EXPECT_TRUE(lost);
    // U+FFFD has no byte in 1253, so the '?' replaces it and counts as a loss.
    EXPECT_EQ(WideCharToMultiByte(1253, u"\uFFFD", '?', &lost), "?");
    EXPECT_TRUE(lost);
    EXPECT_EQ(WideCharToMultiByte(437, u"a", '?', &lost), "");
}

}  // namespace

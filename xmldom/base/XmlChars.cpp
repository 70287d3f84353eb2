// XML character classes and name tests. Classes are binary searches over the generated range
// tables of XmlCharClasses.inc (each step halves the set of range bounds), entered through a
// per-block jump table, with a bit-mask fast path for ASCII; string tests walk the text once
// and allocate nothing.
#include "XmlChars.h"

#include <cstdint>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "DomExceptions.h"
#include "XmlMessages.h"
#include "XmlStrings.h"

namespace xmldom {

namespace {

// Inclusive bounds within the BMP. indexOf and inRanges assume each table is sorted by first, with
// no overlapping ranges.
struct XmlCharRange {
    uint16_t first;
    uint16_t last;
};

#include "XmlCharClasses.inc"

// Per block of 64 code points, the ranges of a class that meet the block: a jump table in
// front of the range table, so that a lookup compares against a few bounds only.
constexpr int kBlockShift = 6;
// 1024 blocks of 64 code points cover U+0000 to U+FFFF.
constexpr uint32_t kBlockCount = 0x10000 >> kBlockShift;

// For one block, the ranges begin[b]..end[b] are the only ones that can hold a code point of it.
// Each index takes 2 × 1024 × 2 = 4096 bytes.
struct BlockIndex {
    uint16_t begin[kBlockCount];  ///< first range whose last point lies in or after the block
    uint16_t end[kBlockCount];    ///< one past the last range whose first point lies in or before it
};

// Two cursors only move forward across the blocks, so the work is linear. Example: with ranges
// {0x41,0x5A},{0x61,0x7A}, block 0 (0..0x3F) gets begin 0, end 0 (empty), and block 1 (0x40..0x7F)
// gets begin 0, end 2.
template <size_t N>
constexpr BlockIndex indexOf(const XmlCharRange (&r)[N]) {
    BlockIndex index{};
    size_t lo = 0, hi = 0;
    for (uint32_t block = 0; block < kBlockCount; ++block) {
        uint32_t blockFirst = block << kBlockShift, blockLast = blockFirst | ((1u << kBlockShift) - 1);
        while (lo < N && r[lo].last < blockFirst) ++lo;
        while (hi < N && r[hi].first <= blockLast) ++hi;
        index.begin[block] = static_cast<uint16_t>(lo);
        index.end[block] = static_cast<uint16_t>(hi);
    }
    return index;
}

// Membership of a BMP code point: halve the block's ranges down to one, then one test.
inline bool inRanges(const XmlCharRange* r, const BlockIndex& index, uint32_t c) {
    size_t base = index.begin[c >> kBlockShift];
    size_t n = index.end[c >> kBlockShift] - base;
    // No range meets this block, so the search is skipped.
    if (n == 0) return false;
    // The loop keeps base at the last range whose first is ≤ c among those left. n goes 5 → 3 → 2
    // → 1 for a block with five ranges.
    while (n > 1) {
        size_t half = n / 2;
        base = r[base + half].first <= c ? base + half : base;
        n -= half;
    }
    // If c lies before the block's first range, base stays at begin and the test c >= first fails.
    return c >= r[base].first && c <= r[base].last;
}

// Built by the compiler, so lookups pay no start-up cost.
constexpr BlockIndex kXmlBaseCharIndex = indexOf(kXmlBaseCharRanges);
constexpr BlockIndex kXmlIdeographicIndex = indexOf(kXmlIdeographicRanges);
constexpr BlockIndex kXmlCombiningCharIndex = indexOf(kXmlCombiningCharRanges);
constexpr BlockIndex kXmlDigitIndex = indexOf(kXmlDigitRanges);
constexpr BlockIndex kXmlExtenderIndex = indexOf(kXmlExtenderRanges);
constexpr BlockIndex kXmlLetterIndex = indexOf(kXmlLetterRanges);
constexpr BlockIndex kXmlNameStartCharIndex = indexOf(kXmlNameStartCharRanges);
constexpr BlockIndex kXmlNameCharIndex = indexOf(kXmlNameCharRanges);

// Bit masks of the ASCII members of a class, built from its ranges at compile time.
struct AsciiMask {
    // One bit per ASCII code point in a 128-bit integer. has is only called after a c < 128 test,
    // since a shift of 128 or more is undefined.
    unsigned __int128 bits = 0;
    constexpr bool has(uint32_t c) const { return ((bits >> c) & 1) != 0; }  // c < 128
};

template <size_t N>
constexpr AsciiMask maskOf(const XmlCharRange (&r)[N]) {
    AsciiMask m;
    for (const XmlCharRange& range : r)
        for (uint32_t c = range.first; c <= range.last && c < 128; ++c)
            m.bits |= static_cast<unsigned __int128>(1) << c;
    return m;
}

constexpr AsciiMask kNameStartAscii = maskOf(kXmlNameStartCharRanges);
constexpr AsciiMask kNameCharAscii = maskOf(kXmlNameCharRanges);

inline bool isHigh(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
inline bool isLow(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
inline bool isSurrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDFFF; }
// Space, tab, carriage return and line feed, the XML S characters.
inline bool isWhite(uint32_t c) { return c == 0x20 || c == 0x9 || c == 0xD || c == 0xA; }
// OR with 0x20 folds upper case onto lower: 'A' (0x41) becomes 'a' (0x61).
inline bool isAsciiAlpha(uint32_t c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
inline bool isAsciiDigit(uint32_t c) { return c >= '0' && c <= '9'; }
inline bool isAsciiHex(uint32_t c) { return isAsciiDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }

// ASCII goes by mask and the rest of the BMP by the range tables. Anything above U+FFFF is not a
// name start. The c <= 0xFFFF test must come first because inRanges indexes a 1024-entry table
// with c >> 6.
inline bool nameStart(uint32_t c) {
    return c < 128 ? kNameStartAscii.has(c)
                   : c <= 0xFFFF && inRanges(kXmlNameStartCharRanges, kXmlNameStartCharIndex, c);
}
inline bool nameChar(uint32_t c) {
    return c < 128 ? kNameCharAscii.has(c) : c <= 0xFFFF && inRanges(kXmlNameCharRanges, kXmlNameCharIndex, c);
}
// The Char rule for one UTF-16 unit: below 0x20 only tab, LF and CR pass, and 0xFFFE and 0xFFFF
// fail. Surrogate units pass here, so callers must deal with them.
inline bool charUnit(uint32_t c) { return c >= 0x20 ? c <= 0xFFFD : (c == 0x9 || c == 0xA || c == 0xD); }

// True when every character of s passes: pairs are accepted, other units go to unitOk.
template <class UnitOk>
bool everyChar(std::u16string_view s, UnitOk unitOk) {
    const char16_t* p = s.data();
    const char16_t* end = p + s.size();
    while (p != end) {
        uint32_t u = *p++;
        // The unsigned subtraction wraps for units below 0xD800, so one compare tests for the
        // range D800 to DFFF.
        if (u - 0xD800u >= 0x800u) {  // no surrogate: the common case first
            if (!unitOk(u)) return false;
            continue;
        }
        if (u >= 0xDC00 || p == end || static_cast<uint32_t>(*p) - 0xDC00u >= 0x400u) return false;
        ++p;  // the low half of the pair
    }
    return true;
}

// True when every unit of s passes: for the name classes, which hold no character above
// U+FFFF, so a surrogate (paired or not) never passes.
template <class UnitOk>
bool everyUnit(std::u16string_view s, UnitOk unitOk) {
    for (char16_t u : s)
        if (!unitOk(u)) return false;
    return true;
}

// A name whose first character passes first and every further one passes rest.
template <class First, class Rest>
bool nameLike(std::u16string_view s, First first, Rest rest) {
    return !s.empty() && first(s[0]) && everyUnit(s.substr(1), rest);
}

// Names without a colon, for namespaces.
inline bool ncNameStart(uint32_t c) { return c != ':' && nameStart(c); }
inline bool ncNameChar(uint32_t c) { return c != ':' && nameChar(c); }

// The text from s[at] ("&") to the first ";" after it, inclusive; empty when there is none.
std::u16string_view referenceAt(std::u16string_view s, size_t at) {
    size_t end = s.find(u';', at + 1);
    return end == std::u16string_view::npos ? std::u16string_view{} : s.substr(at, end - at + 1);
}

// A literal delimited by one quote kind cannot contain both kinds.
bool holdsBothQuotes(std::u16string_view s) {
    return s.find(u'\'') != std::u16string_view::npos && s.find(u'"') != std::u16string_view::npos;
}

inline bool isQuote(WideChar c) { return c == u'\'' || c == u'"'; }

// Returns s.size() when everything from i on is white space.
size_t skipWhite(std::u16string_view s, size_t i) {
    while (i < s.size() && isWhite(s[i])) ++i;
    return i;
}

std::u16string_view trimWhite(std::u16string_view s) {
    size_t b = skipWhite(s, 0);
    size_t e = s.size();
    while (e > b && isWhite(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// Each byte is read as unsigned char, so bytes from 0x80 compare as 128 to 255 rather than as
// negative values.
bool equalsAscii(std::u16string_view s, std::string_view ascii) {
    if (s.size() != ascii.size()) return false;
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i] != static_cast<unsigned char>(ascii[i])) return false;
    return true;
}

bool startsWithAscii(std::u16string_view s, std::string_view ascii) {
    return s.size() >= ascii.size() && equalsAscii(s.substr(0, ascii.size()), ascii);
}

[[noreturn]] void raiseInvalidCharRef(std::u16string_view ref) {
    throw EConvertError(Format(msg::kInvalidCharRef, {ref}));
}

}  // namespace

// ------------------------------------------------------------------ character classes

bool IsXmlChar(UCS4Char c) {
    // The XML Char rule over full code points: surrogates, 0xFFFE, 0xFFFF and anything above
    // 0x10FFFF fail.
    return c >= 0x20 ? (c <= 0xD7FF || (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF))
                     : (c == 0x9 || c == 0xA || c == 0xD);
}
bool IsXmlCharUnit(WideChar c) { return charUnit(c); }
bool IsXmlWhiteSpace(UCS4Char c) { return isWhite(c); }
bool IsXmlWhiteSpace(WideChar c) { return isWhite(c); }
bool IsXmlWhiteSpaceOrNull(UCS4Char c) { return c == 0 || isWhite(c); }
bool IsXmlWhiteSpaceOrNull(WideChar c) { return c == 0 || isWhite(c); }
// The c <= 0xFFFF test guards the 1024-entry block table inside inRanges.
bool IsXmlBaseChar(UCS4Char c) { return c <= 0xFFFF && inRanges(kXmlBaseCharRanges, kXmlBaseCharIndex, c); }
bool IsXmlBaseChar(WideChar c) { return inRanges(kXmlBaseCharRanges, kXmlBaseCharIndex, c); }
bool IsXmlIdeographic(UCS4Char c) { return c <= 0xFFFF && inRanges(kXmlIdeographicRanges, kXmlIdeographicIndex, c); }
bool IsXmlIdeographic(WideChar c) { return inRanges(kXmlIdeographicRanges, kXmlIdeographicIndex, c); }
bool IsXmlLetter(UCS4Char c) { return c <= 0xFFFF && inRanges(kXmlLetterRanges, kXmlLetterIndex, c); }
bool IsXmlLetter(WideChar c) { return inRanges(kXmlLetterRanges, kXmlLetterIndex, c); }
bool IsXmlCombiningChar(UCS4Char c) {
    return c <= 0xFFFF && inRanges(kXmlCombiningCharRanges, kXmlCombiningCharIndex, c);
}
bool IsXmlCombiningChar(WideChar c) { return inRanges(kXmlCombiningCharRanges, kXmlCombiningCharIndex, c); }
bool IsXmlDigit(UCS4Char c) { return c <= 0xFFFF && inRanges(kXmlDigitRanges, kXmlDigitIndex, c); }
bool IsXmlDigit(WideChar c) { return inRanges(kXmlDigitRanges, kXmlDigitIndex, c); }
bool IsXmlExtender(UCS4Char c) { return c <= 0xFFFF && inRanges(kXmlExtenderRanges, kXmlExtenderIndex, c); }
bool IsXmlExtender(WideChar c) { return inRanges(kXmlExtenderRanges, kXmlExtenderIndex, c); }
bool IsXmlNameChar(UCS4Char c) { return nameChar(c); }
bool IsXmlNameChar(WideChar c) { return nameChar(c); }
bool IsXmlNCNameChar(WideChar c) { return ncNameChar(c); }

bool IsXmlPubidChar(WideChar c) {
    // PubidChar: ASCII letters and digits plus these marks, including space, CR and LF.
    static constexpr std::u16string_view kMarks = u" \r\n-'()+,./:=?;!*#@$_%";
    return isAsciiAlpha(c) || isAsciiDigit(c) || kMarks.find(c) != kMarks.npos;
}

bool IsXmlVersionNumChar(UCS4Char c) {
    // Non-ASCII units are rejected before the ASCII tests.
    return c < 128 && (isAsciiAlpha(c) || isAsciiDigit(c) || c == '_' || c == '.' || c == ':' || c == '-');
}
bool IsXmlVersionNumChar(WideChar c) { return IsXmlVersionNumChar(static_cast<UCS4Char>(c)); }
bool IsXmlEncNameStartChar(UCS4Char c) { return c < 128 && isAsciiAlpha(c); }
bool IsXmlEncNameChar(UCS4Char c) {
    return c < 128 && (isAsciiAlpha(c) || isAsciiDigit(c) || c == '.' || c == '_' || c == '-');
}

// ------------------------------------------------------------------ name tests

bool IsXmlName(std::u16string_view s) {
    // ASCII names (nearly all) by the masks alone; the rest from the first other unit on.
    const size_t n = s.size();
    // Example: "x:é" has 'x' and ':' checked by the masks, and then é, with everything after it,
    // goes through nameChar.
    if (n > 0 && s[0] < 128) {
        if (!kNameStartAscii.has(s[0])) return false;
        size_t i = 1;
        for (; i < n && s[i] < 128; ++i)
            if (!kNameCharAscii.has(s[i])) return false;
        // i == n means the whole name was ASCII and has already passed.
        return i == n || everyUnit(s.substr(i), [](uint32_t c) { return nameChar(c); });
    }
    // This reaches empty names, which fail, and names that start with a non-ASCII unit.
    return nameLike(
        s, [](uint32_t c) { return nameStart(c); }, [](uint32_t c) { return nameChar(c); });
}

// Splits only on single U+0020. "a  b" yields an empty piece, and a leading or trailing space does
// too, so both fail.
bool IsXmlNames(std::u16string_view s) {
    if (s.empty()) return false;
    size_t start = 0;
    while (true) {
        size_t blank = s.find(u' ', start);
        if (!IsXmlName(s.substr(start, blank == std::u16string_view::npos ? s.npos : blank - start))) return false;
        if (blank == std::u16string_view::npos) return true;
        start = blank + 1;
    }
}

bool IsXmlNmtoken(std::u16string_view s) {
    return !s.empty() && everyUnit(s, [](uint32_t c) { return nameChar(c); });
}

// The first and last units must be name characters, and those between may also be white space. "a
// b" passes, while "a " and " a" fail.
bool IsXmlNmtokens(std::u16string_view s) {
    if (s.empty() || !nameChar(s.back())) return false;
    return nameLike(
        s, [](uint32_t c) { return nameChar(c); }, [](uint32_t c) { return nameChar(c) || isWhite(c); });
}

bool IsXmlNCName(std::u16string_view s) {
    return nameLike(
        s, [](uint32_t c) { return ncNameStart(c); }, [](uint32_t c) { return ncNameChar(c); });
}
bool IsXmlPrefix(std::u16string_view s) { return IsXmlNCName(s); }
bool IsXmlLocalPart(std::u16string_view s) { return IsXmlNCName(s); }

// Split at the first colon. A second colon lands in the local part and fails NCName, so "a:b:c" is
// rejected.
bool IsXmlQName(std::u16string_view s) {
    size_t colon = s.find(u':');
    if (colon == std::u16string_view::npos) return IsXmlNCName(s);
    return IsXmlPrefix(s.substr(0, colon)) && IsXmlLocalPart(s.substr(colon + 1));
}

bool IsXmlDefaultAttName(std::u16string_view s) { return equalsAscii(s, "xmlns"); }

// "xmlns:" alone leaves an empty NCName and fails.
bool IsXmlPrefixedAttName(std::u16string_view s) { return startsWithAscii(s, "xmlns:") && IsXmlNCName(s.substr(6)); }

bool IsXmlPITarget(std::u16string_view s) {
    if (!IsXmlName(s)) return false;
    // Rejects "xml" in any case mix, such as "XmL". Longer names like "xml-stylesheet" still pass.
    return !(s.size() == 3 && (s[0] | 0x20) == 'x' && (s[1] | 0x20) == 'm' && (s[2] | 0x20) == 'l');
}

bool IsXmlPredefinedEntityName(std::u16string_view s) {
    return equalsAscii(s, "lt") || equalsAscii(s, "gt") || equalsAscii(s, "amp") || equalsAscii(s, "apos") ||
           equalsAscii(s, "quot");
}

bool IsXmlStringType(std::u16string_view s) { return equalsAscii(s, "CDATA"); }

bool IsXmlTokenizedType(std::u16string_view s) {
    // Exact, case-sensitive matches only.
    for (std::string_view t : {"ID", "IDREF", "IDREFS", "ENTITY", "ENTITIES", "NMTOKEN", "NMTOKENS"})
        if (equalsAscii(s, t)) return true;
    return false;
}

bool IsXmlVersionNum(std::u16string_view s) {
    if (s.empty()) return false;
    for (WideChar c : s)
        if (!IsXmlVersionNumChar(c)) return false;
    return true;
}

bool IsXmlEncName(std::u16string_view s) {
    // The first unit must be an ASCII letter and the rest letters, digits, '.', '_' or '-'.
    if (s.empty() || !IsXmlEncNameStartChar(s[0])) return false;
    for (size_t i = 1; i < s.size(); ++i)
        if (!IsXmlEncNameChar(s[i])) return false;
    return true;
}

// ------------------------------------------------------------------ content tests

bool IsXmlChars(std::u16string_view s) {
#ifdef __SSE2__
    // Eight units at a time while all lie in [#x20-#xD7FF] (no control, no surrogate): as
    // unsigned u - 0x20 < 0xD7E0, done with signed compares after flipping the sign bits.
    size_t i = 0;
    const __m128i low = _mm_set1_epi16(0x20);
    const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
    // After flipping, a signed less-than gives the same answer as an unsigned one, so this limit
    // tests u − 0x20 < 0xD7E0, which means 0x20 ≤ u ≤ 0xD7FF.
    const __m128i limit = _mm_set1_epi16(static_cast<short>(0xD7E0 ^ 0x8000));
    for (; i + 8 <= s.size(); i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
        const __m128i t = _mm_xor_si128(_mm_sub_epi16(v, low), flip);
        // 0xFFFF means all 16 mask bytes, so all eight units, passed. On a miss, i stays at the
        // start of that chunk and the scalar pass rechecks it. Line feed (0x0A) wraps to 0xFFEA
        // and misses here, yet is valid there.
        if (_mm_movemask_epi8(_mm_cmplt_epi16(t, limit)) != 0xFFFF) break;
    }
    s.remove_prefix(i);
#endif
    return everyChar(s, [](uint32_t c) { return charUnit(c); });
}

bool IsXmlS(std::u16string_view s) {
    // Empty input is not white space.
    if (s.empty()) return false;
    for (WideChar c : s)
        if (!isWhite(c)) return false;
    return true;
}

bool IsXmlCharData(std::u16string_view s) { return IsXmlChars(s) && s.find(u'<') == s.npos && s.find(u'&') == s.npos; }

// The "]]>" search comes first because it ends the section.
bool IsXmlCData(std::u16string_view s) { return s.find(u"]]>") == s.npos && IsXmlChars(s); }

bool IsXmlPubidChars(std::u16string_view s) {
    for (WideChar c : s)
        if (!IsXmlPubidChar(c)) return false;
    return true;
}

bool IsXmlSystemChars(std::u16string_view s) { return IsXmlChars(s) && !holdsBothQuotes(s); }

// Both quote kinds cannot appear together, and every '&' must open a complete reference.
bool IsXmlEntityValue(std::u16string_view s) {
    if (!IsXmlChars(s) || holdsBothQuotes(s)) return false;
    for (size_t i = s.find(u'&'); i != s.npos; i = s.find(u'&', i)) {
        std::u16string_view ref = referenceAt(s, i);
        if (ref.empty() || !IsXmlReference(ref)) return false;
        // The search resumes after the reference. "a&amp;b&#38;" checks "&amp;" and then "&#38;".
        i += ref.size();
    }
    return true;
}

bool IsXmlAttValue(std::u16string_view s) {
    // The value must start and end with the same quote. Inside it only that quote and '<' are
    // refused, so "\"a'b\"" passes.
    if (s.size() < 2 || !isQuote(s[0]) || s.back() != s[0]) return false;
    WideChar quote = s[0];
    std::u16string_view inner = s.substr(1, s.size() - 2);
    if (!everyChar(inner, [quote](uint32_t c) { return charUnit(c) && c != quote && c != '<'; })) return false;
    for (size_t i = inner.find(u'&'); i != inner.npos; i = inner.find(u'&', i)) {
        std::u16string_view ref = referenceAt(inner, i);
        if (ref.empty() || !IsXmlReference(ref)) return false;
        i += ref.size();
    }
    return true;
}

bool IsXmlSystemLiteral(std::u16string_view s) {
    if (s.size() < 2 || !isQuote(s[0]) || s.back() != s[0]) return false;
    WideChar quote = s[0];
    return everyChar(s.substr(1, s.size() - 2), [quote](uint32_t c) { return charUnit(c) && c != quote; });
}

bool IsXmlCharRef(std::u16string_view s) {
    // The lambda checks every unit from `from` up to, but not including, the final ';'.
    if (s.empty() || s.back() != u';') return false;
    auto all = [&](size_t from, bool (*ok)(uint32_t)) {
        for (size_t i = from; i + 1 < s.size(); ++i)
            if (!ok(s[i])) return false;
        return true;
    };
    // The size minimum ensures at least one digit: "&#x1;" is 5 units. "&#x;" falls through to the
    // decimal check and fails on 'x'. An upper-case "&#X" is read as decimal and fails.
    if (startsWithAscii(s, "&#x") && s.size() >= 5) return all(3, isAsciiHex);
    if (startsWithAscii(s, "&#") && s.size() >= 4) return all(2, isAsciiDigit);
    return false;
}

bool IsXmlEntityRef(std::u16string_view s) {
    return s.size() >= 2 && s.front() == u'&' && s.back() == u';' && IsXmlName(s.substr(1, s.size() - 2));
}

bool IsXmlPEReference(std::u16string_view s) {
    return s.size() >= 2 && s.front() == u'%' && s.back() == u';' && IsXmlName(s.substr(1, s.size() - 2));
}

bool IsXmlReference(std::u16string_view s) { return IsXmlEntityRef(s) || IsXmlCharRef(s); }

// ------------------------------------------------------------------ conversions

UCS4Char XmlCharRefToInt(std::u16string_view ref) {
    // The form is validated first, so every unit read below is a digit of the chosen base.
    if (!IsXmlCharRef(ref)) raiseInvalidCharRef(ref);
    bool hex = ref[2] == u'x';
    uint32_t value = 0;
    for (size_t i = hex ? 3 : 2; i + 1 < ref.size(); ++i) {
        uint32_t c = ref[i];
        // A hex letter is folded to lower case: 'B' gives 'b' − 'a' + 10 = 11.
        uint32_t digit = isAsciiDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
        value = value * (hex ? 16 : 10) + digit;
        if (value >= 0x110000) raiseInvalidCharRef(ref);  // stops before the value can overflow
    }
    // Rejects values that fail charUnit, such as 0, 0x1F or 0xFFFE, and surrogates, which charUnit
    // lets through. Values from 0x10000 to 0x10FFFF are all accepted.
    if (value < 0x10000 && (!charUnit(value) || isSurrogate(value))) raiseInvalidCharRef(ref);
    return value;
}

WideString XmlCharRefToStr(std::u16string_view ref) {
    UCS4Char v = XmlCharRefToInt(ref);
    if (v < 0x10000) return WideString(1, static_cast<WideChar>(v));
    WideString pair(2, u'\0');
    // Example: 0x1F600 − 0x10000 = 0xF600. Shifted right by 10 that is 0x3D, giving D83D. Its low
    // ten bits are 0x200, giving DE00.
    pair[0] = static_cast<WideChar>(0xD800 + ((v - 0x10000) >> 10));
    pair[1] = static_cast<WideChar>(0xDC00 + ((v - 0x10000) & 0x3FF));
    return pair;
}

std::string XmlIntToCharRef(UCS4Char value) {
    // Always hex with upper-case digits: 65 gives "&#x41;". The do-while makes 0 give "&#x0;". The
    // value is not validated.
    static const char kHex[] = "0123456789ABCDEF";
    std::string digits;
    do {
        digits.insert(digits.begin(), kHex[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    return "&#x" + digits + ";";
}

WideString ResolveCharRefs(std::u16string_view s) {
    TdomCustomStr out;
    size_t i = 0;
    // A leading U+FEFF is copied as it stands, ahead of the checks.
    if (!s.empty() && s[0] == 0xFEFF) {
        out.addWideChar(s[0]);
        i = 1;
    }
    while (i < s.size()) {
        WideChar c = s[i];
        // Pairs consume both of their units, so a low half reached here has no high half before
        // it.
        if (isLow(c)) throw EConvertError(msg::kStartsWithLowSurrogate);
        if (isHigh(c)) {
            if (i + 1 == s.size()) throw EConvertError(msg::kEndsWithHighSurrogate);
            if (!isLow(s[i + 1])) throw EConvertError(msg::kHighSurrogateWithoutLow);
            out.addWideChar(c);
            out.addWideChar(s[i + 1]);
            i += 2;
            continue;
        }
        if (!charUnit(c)) throw EConvertError(msg::kInvalidCharacter);
        if (c != u'&') {
            out.addWideChar(c);
            ++i;
            continue;
        }
        std::u16string_view ref = referenceAt(s, i);
        if (ref.empty()) throw EConvertError(msg::kAmpersandWithoutSemicolon);
        // Entity references are kept verbatim and character references decoded: "a&amp;&#65;"
        // becomes "a&amp;A".
        if (IsXmlEntityRef(ref)) out.addWideString(ref);
        else if (IsXmlCharRef(ref)) out.addWideString(XmlCharRefToStr(ref));
        else throw EConvertError(Format(msg::kInvalidReference, {ref}));
        i += ref.size();
    }
    WideString result;
    out.value(result);
    return result;
}

WideString XmlExtractLocalName(std::u16string_view qname) {
    WideString prefix, localName;
    if (!XmlExtractPrefixAndLocalName(qname, prefix, localName))
        throw EInvalid_Character_Err(msg::kInvalidCharacterErr);
    return localName;
}

bool XmlExtractPrefixAndLocalName(std::u16string_view qname, WideString& prefix, WideString& localName) {
    size_t colon = qname.find(u':');
    std::u16string_view p = colon == qname.npos ? std::u16string_view{} : qname.substr(0, colon);
    std::u16string_view l = colon == qname.npos ? qname : qname.substr(colon + 1);
    // With no colon, the prefix stays empty and only the whole name is tested. On failure both
    // outputs are cleared.
    if ((colon != qname.npos && !IsXmlNCName(p)) || !IsXmlNCName(l)) {
        prefix.clear();
        localName.clear();
        return false;
    }
    prefix = WideString(p);
    localName = WideString(l);
    return true;
}

// ------------------------------------------------------------------ splitters

void XmlSplitFirstToken(std::u16string_view s, WideString& head, WideString& rest) {
    size_t end = 0;
    while (end < s.size() && !isWhite(s[end])) ++end;
    head = WideString(s.substr(0, end));
    std::u16string_view tail = s.substr(skipWhite(s, end));
    while (!tail.empty() && isWhite(tail.back())) tail.remove_suffix(1);
    rest = WideString(tail);
}

void XmlParseQuotedLiteral(std::u16string_view s, WideString& literal, WideString& rest, bool& error, WideChar& quote) {
    literal.clear();
    rest.clear();
    quote = 0;
    // Outputs are reset first, so every early return leaves an empty literal with error set.
    error = true;
    s = s.substr(skipWhite(s, 0));
    if (s.size() < 2 || !isQuote(s[0])) return;
    size_t close = s.find(s[0], 1);
    if (close == s.npos) return;
    // The closing quote must end the input or be followed by white space, so "'a'b" fails.
    if (close + 1 < s.size() && !isWhite(s[close + 1])) return;
    std::u16string_view lit = s.substr(1, close - 1);
    if (!IsXmlChars(lit)) return;
    quote = s[0];
    literal = WideString(lit);
    // rest starts at the first non-white unit after the literal. Trailing white space is kept.
    rest = WideString(s.substr(skipWhite(s, close + 1)));
    error = false;
}

namespace {

// "SYSTEM" or "PUBLIC" followed by at least one unit, the first of them white space.
bool takeKeyword(std::u16string_view s, std::string_view keyword, std::u16string_view& after) {
    // The keyword must be followed by white space, so "SYSTEM" alone and "SYSTEM'x'" both fail.
    // after keeps that white space, and XmlParseQuotedLiteral skips it.
    if (!startsWithAscii(s, keyword) || s.size() <= keyword.size() || !isWhite(s[keyword.size()])) return false;
    after = s.substr(keyword.size());
    return true;
}

// The external identifier of an entity (both literals required after PUBLIC) or of a
// notation (the system literal optional after PUBLIC). rest receives what follows.
bool parseExternalId(std::u16string_view s, bool systemOptional, WideString& systemId, WideString& publicId,
                     WideString& rest) {
    std::u16string_view after;
    bool error = false;
    WideChar quote = 0;
    if (takeKeyword(s, "SYSTEM", after)) {
        XmlParseQuotedLiteral(after, systemId, rest, error, quote);
        return !error;
    }
    if (!takeKeyword(s, "PUBLIC", after)) return false;
    WideString afterPublic;
    XmlParseQuotedLiteral(after, publicId, afterPublic, error, quote);
    // The public literal must hold only PubidChar units.
    if (error || !IsXmlPubidChars(publicId)) return false;
    if (systemOptional && afterPublic.empty()) return true;
    if (systemOptional) {
        // For notations the remainder, trimmed, must be exactly one quoted system literal, and the
        // quotes are stripped from it. rest stays empty.
        std::u16string_view literal = trimWhite(afterPublic);
        if (!IsXmlSystemLiteral(literal)) return false;
        systemId = WideString(literal.substr(1, literal.size() - 2));
        return true;
    }
    // Entities always need the system literal after the public one.
    XmlParseQuotedLiteral(afterPublic, systemId, rest, error, quote);
    return !error;
}

}  // namespace

void XmlParseEntityDef(std::u16string_view s, WideString& value, WideString& systemId, bool& error,
                       WideString& notationName, WideString& publicId) {
    value.clear();
    systemId.clear();
    notationName.clear();
    publicId.clear();
    error = true;
    // Fewer than two units can hold neither a quoted value nor a keyword.
    if (s.size() < 2) return;
    s = s.substr(skipWhite(s, 0));
    WideString rest;
    if (!s.empty() && isQuote(s[0])) {
        bool literalError = false;
        WideChar quote = 0;
        XmlParseQuotedLiteral(s, value, rest, literalError, quote);
        // A quoted value must be the whole definition and a valid entity value.
        error = literalError || !rest.empty() || !IsXmlEntityValue(value);
        if (error) value.clear();
        return;
    }
    if (!parseExternalId(s, false, systemId, publicId, rest)) {
        systemId.clear();
        publicId.clear();
        return;
    }
    if (!rest.empty()) {
        std::u16string_view r = rest;
        // Example: rest "NDATA gif" has white space at [5], and the name is the trimmed text from
        // [6] on, "gif". "NDATAgif" fails.
        std::u16string_view name = r.size() >= 7 ? trimWhite(r.substr(6)) : std::u16string_view{};
        if (r.size() < 7 || !startsWithAscii(r, "NDATA") || !isWhite(r[5]) || !IsXmlName(name)) {
            systemId.clear();
            publicId.clear();
            return;
        }
        notationName = WideString(name);
    }
    error = false;
}

void XmlParseNotationDef(std::u16string_view s, WideString& systemId, WideString& publicId, bool& error) {
    systemId.clear();
    publicId.clear();
    WideString rest;
    // Nothing may follow the external identifier of a notation.
    error = !parseExternalId(trimWhite(s), true, systemId, publicId, rest) || !rest.empty();
    if (error) {
        systemId.clear();
        publicId.clear();
    }
}

void XmlStripBrackets(std::u16string_view s, WideString& inner, bool& error) {
    std::u16string_view t = trimWhite(s);
    error = t.size() < 2 || t.front() != u'[' || t.back() != u']';
    // The inner text is kept untrimmed, whereas XmlStripParentheses trims it: " ( a | b ) " gives
    // "a | b" there.
    inner = error ? WideString() : WideString(t.substr(1, t.size() - 2));
}

void XmlStripParentheses(std::u16string_view s, WideString& inner, bool& error) {
    std::u16string_view t = trimWhite(s);
    error = t.size() < 2 || t.front() != u'(' || t.back() != u')';
    inner = error ? WideString() : WideString(trimWhite(t.substr(1, t.size() - 2)));
}

// ------------------------------------------------------------------ string helpers

WideString TrimXmlWhiteSpace(std::u16string_view s) { return WideString(trimWhite(s)); }

WideString TrimXmlWhiteSpaceLeft(std::u16string_view s) { return WideString(s.substr(skipWhite(s, 0))); }

WideString TrimSpaces(std::u16string_view s) {
    // Only U+0020 is trimmed, not tab or line breaks. All spaces gives an empty string.
    size_t b = s.find_first_not_of(u' ');
    if (b == s.npos) return {};
    return WideString(s.substr(b, s.find_last_not_of(u' ') - b + 1));
}

int CompareWideStrOrdinal(std::u16string_view a, std::u16string_view b) {
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return static_cast<int>(a[i]) - static_cast<int>(b[i]);
    // Returns the first differing unit's difference, or the length difference. "ab" vs "abc" gives
    // −1, and "b" vs "a" gives 1.
    return static_cast<int>(a.size()) - static_cast<int>(b.size());
}

WideString EscapeQuotesAsCharRefs(std::u16string_view s) {
    WideString out;
    out.reserve(s.size());
    for (WideChar c : s) {
        // Double quotes become "&#34;" and single quotes "&#39;". Other units, '&' included, are
        // copied unchanged.
        if (c == u'"') out += u"&#34;";
        else if (c == u'\'') out += u"&#39;";
        else out += c;
    }
    return out;
}

}  // namespace xmldom

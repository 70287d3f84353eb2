// URI references by RFC 2396: one template of recognisers instantiated for 16-bit and byte
// strings, the analyser's split and recomposition, and relative-reference resolution.
#include "XmlUri.h"

#include <algorithm>
#include <type_traits>
#include <vector>

namespace xmldom {

namespace {

// Each static member tests whether a whole view matches one production, calling the members below
// it top-down, so absoluteUri reaches every rule beneath it. Nothing is kept between calls.
template <class Ch>
struct UriGrammar {
    using View = std::basic_string_view<Ch>;
    static constexpr size_t npos = View::npos;

    // Units are compared as unsigned values, so a byte or unit above 127 matches no class.
    static uint32_t u(Ch c) { return static_cast<std::make_unsigned_t<Ch>>(c); }
    static bool alpha(uint32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
    static bool digit(uint32_t c) { return c >= '0' && c <= '9'; }
    static bool alphaNum(uint32_t c) { return alpha(c) || digit(c); }
    static bool hex(uint32_t c) { return digit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
    // Linear search of a NUL-terminated ASCII set. Each set character goes through unsigned char,
    // so it is compared on the same unsigned footing as u().
    static bool oneOf(uint32_t c, const char* set) {
        for (; *set; ++set)
            if (c == static_cast<unsigned char>(*set)) return true;
        return false;
    }
    static bool mark(uint32_t c) { return oneOf(c, "-_.!~*'()"); }
    static bool unreserved(uint32_t c) { return alphaNum(c) || mark(c); }
    static bool reserved(uint32_t c) { return oneOf(c, ";/?:@&=+$,"); }
    static bool uric(uint32_t c) { return reserved(c) || unreserved(c); }

    // Every unit is an escape ("%" and two hex digits) or passes ok.
    template <class Ok>
    static bool scan(View s, Ok ok) {
        for (size_t i = 0; i < s.size();) {
            if (u(s[i]) == '%') {
                // An escape needs two more units after '%'. With "%4" at the end, i + 2 equals the
                // size and the scan fails. "%41" passes, and i jumps past all three units.
                if (i + 2 >= s.size() || !hex(u(s[i + 1])) || !hex(u(s[i + 2]))) return false;
                i += 3;
            } else {
                if (!ok(u(s[i]))) return false;
                ++i;
            }
        }
        return true;
    }

    // The first unit must be a letter: "h2+x.y-z" passes, while "2h" and "" fail.
    static bool scheme(View s) {
        if (s.empty() || !alpha(u(s[0]))) return false;
        for (Ch c : s.substr(1))
            if (!alphaNum(u(c)) && !oneOf(u(c), "+-.")) return false;
        return true;
    }
    static bool regName(View s) {
        // Unlike userinfo, a reg_name must be non-empty, and it may hold '@'.
        return !s.empty() && scan(s, [](uint32_t c) { return unreserved(c) || oneOf(c, "$,;:@&=+"); });
    }
    static bool userInfo(View s) {
        return scan(s, [](uint32_t c) { return unreserved(c) || oneOf(c, ";:&=+$,"); });
    }
    // An empty port passes, so "host:" is a valid hostport.
    static bool port(View s) {
        for (Ch c : s)
            if (!digit(u(c))) return false;
        return true;
    }
    static bool domainLabel(View s) {
        // A label begins and ends with a letter or digit and has only those and '-' inside: "a-b"
        // passes, while "-a" and "a-" fail.
        if (s.empty() || !alphaNum(u(s.front())) || !alphaNum(u(s.back()))) return false;
        for (Ch c : s)
            if (!alphaNum(u(c)) && u(c) != '-') return false;
        return true;
    }
    static bool topLabel(View s) { return !s.empty() && alpha(u(s.front())) && domainLabel(s); }
    static bool hostName(View s) {
        if (!s.empty() && u(s.back()) == '.') s.remove_suffix(1);  // one trailing "." allowed
        if (s.empty()) return false;
        for (size_t start = 0;;) {
            size_t dot = s.find(Ch('.'), start);
            if (dot == npos) return topLabel(s.substr(start));
            if (!domainLabel(s.substr(start, dot - start))) return false;
            start = dot + 1;
        }
    }
    static bool ipv4Address(View s) {
        int groups = 0;
        size_t start = 0;
        while (true) {
            size_t dot = s.find(Ch('.'), start);
            View group = s.substr(start, dot == npos ? npos : dot - start);
            if (group.empty() || !port(group)) return false;
            ++groups;
            if (dot == npos) break;
            start = dot + 1;
        }
        return groups == 4;
    }
    static bool host(View s) { return hostName(s) || ipv4Address(s); }
    static bool hostPort(View s) {
        // The first ':' ends the host and everything after it must be digits, so a second ':'
        // fails the port.
        size_t colon = s.find(Ch(':'));
        if (colon == npos) return host(s);
        return host(s.substr(0, colon)) && port(s.substr(colon + 1));
    }
    static bool server(View s) {
        // An empty server is allowed, which also makes authority("") true.
        if (s.empty()) return true;
        size_t at = s.find(Ch('@'));
        if (at == npos) return hostPort(s);
        return userInfo(s.substr(0, at)) && hostPort(s.substr(at + 1));
    }
    // A string that is no server can still pass as reg_name: "a@b@c" fails hostPort on "b@c" but
    // passes regName, where '@' is allowed.
    static bool authority(View s) { return server(s) || regName(s); }
    static bool pathSegments(View s) {
        return scan(s, [](uint32_t c) { return unreserved(c) || oneOf(c, ":@&=+$,;/"); });
    }
    static bool absPath(View s) { return !s.empty() && u(s[0]) == '/' && pathSegments(s.substr(1)); }
    static bool urics(View s) { return !s.empty() && scan(s, uric); }
    static bool query(View s) { return scan(s, uric); }
    static bool opaquePart(View s) { return !s.empty() && u(s[0]) != '/' && urics(s); }
    static bool path(View s) { return s.empty() || absPath(s) || opaquePart(s); }

    // The authority runs from after "//" to the next '/', and the rest must be an abs_path:
    // "//h:80/p" splits into "h:80" and "/p".
    static bool netPath(View s) {
        if (s.size() < 2 || u(s[0]) != '/' || u(s[1]) != '/') return false;
        View rest = s.substr(2);
        size_t slash = rest.find(Ch('/'));
        if (slash == npos) return authority(rest);
        return authority(rest.substr(0, slash)) && absPath(rest.substr(slash));
    }
    static bool hierPart(View s) {
        // The query starts at the first '?'. "/p?a?b" has path "/p" and query "a?b", which passes
        // because '?' is a uric.
        size_t question = s.find(Ch('?'));
        View before = s.substr(0, question);
        if (!netPath(before) && !absPath(before)) return false;
        return question == npos || query(s.substr(question + 1));
    }
    static bool absoluteUri(View s) {
        // The scheme is whatever precedes the first ':'. "mailto:a@b" fails hier_part, having no
        // leading '/', and passes as opaque_part.
        size_t colon = s.find(Ch(':'));
        if (colon == npos || !scheme(s.substr(0, colon))) return false;
        View rest = s.substr(colon + 1);
        return hierPart(rest) || opaquePart(rest);
    }
};

using Wide = UriGrammar<char16_t>;
using Byte = UriGrammar<char>;

}  // namespace

// Defines, for each recogniser, both the 16-bit and the byte overload, each forwarding to the same
// template rule.
#define XMLDOM_URI_BOTH(Name, rule)                                                                                    \
    bool Name(std::u16string_view s) { return Wide::rule(s); }                                                         \
    bool Name(std::string_view s) { return Byte::rule(s); }
// IsUriFragment reuses the query rule, since both productions are *uric.
XMLDOM_URI_BOTH(IsUriScheme, scheme)
XMLDOM_URI_BOTH(IsUriAuthority, authority)
XMLDOM_URI_BOTH(IsUriRegName, regName)
XMLDOM_URI_BOTH(IsUriServer, server)
XMLDOM_URI_BOTH(IsUriUserInfo, userInfo)
XMLDOM_URI_BOTH(IsUriHostPort, hostPort)
XMLDOM_URI_BOTH(IsUriHost, host)
XMLDOM_URI_BOTH(IsUriHostName, hostName)
XMLDOM_URI_BOTH(IsUriDomainLabel, domainLabel)
XMLDOM_URI_BOTH(IsUriTopLabel, topLabel)
XMLDOM_URI_BOTH(IsUriIPv4Address, ipv4Address)
XMLDOM_URI_BOTH(IsUriPort, port)
XMLDOM_URI_BOTH(IsUriPath, path)
XMLDOM_URI_BOTH(IsUriAbsPath, absPath)
XMLDOM_URI_BOTH(IsUriPathSegments, pathSegments)
XMLDOM_URI_BOTH(IsUriOpaquePart, opaquePart)
XMLDOM_URI_BOTH(IsUriQuery, query)
XMLDOM_URI_BOTH(IsUriFragment, query)
XMLDOM_URI_BOTH(IsUriUrics, urics)
#undef XMLDOM_URI_BOTH

bool IsUriAbsoluteURI(std::string_view s) { return Byte::absoluteUri(s); }

// ---------------------------------------------------------------- TUriWideStrAnalyzer

namespace {

// Stores the value and sets the flag only when the test passed and the part is present; otherwise
// it empties the part and clears the flag. It returns only the test result, so an absent part
// still succeeds: setQuery("x", false) leaves the query empty and unflagged and returns true.
bool storePart(bool ok, const WideString& value, bool present, WideString& part, bool& flag) {
    part = ok && present ? value : WideString();
    flag = ok && present;
    return ok;
}

}  // namespace

// A part that is present but empty still gets its delimiter, so a present empty query yields a
// trailing "?".
WideString TUriWideStrAnalyzer::getUriReference() const {
    WideString out;
    if (hasScheme_) out += scheme_ + u":";
    if (hasAuthority_) out += u"//" + authority_;
    out += path_;
    if (hasQuery_) out += u"?" + query_;
    if (hasFragment_) out += u"#" + fragment_;
    return out;
}

// Absence is always accepted; only a present value is tested.
bool TUriWideStrAnalyzer::setAuthority(const WideString& Value, bool Present) {
    return storePart(!Present || IsUriAuthority(Value), Value, Present, authority_, hasAuthority_);
}

bool TUriWideStrAnalyzer::setQuery(const WideString& Value, bool Present) {
    return storePart(!Present || IsUriQuery(Value), Value, Present, query_, hasQuery_);
}

// The path has no presence flag, so a throwaway flag satisfies storePart. An empty path passes
// IsUriPath.
bool TUriWideStrAnalyzer::setPath(const WideString& Value) {
    bool present = true;
    return storePart(IsUriPath(Value), Value, true, path_, present);
}

bool TUriWideStrAnalyzer::setFragment(const WideString& Value, bool Present) {
    return storePart(!Present || IsUriFragment(Value), Value, Present, fragment_, hasFragment_);
}

bool TUriWideStrAnalyzer::setScheme(const WideString& Value, bool Present) {
    return storePart(!Present || IsUriScheme(Value), Value, Present, scheme_, hasScheme_);
}

bool TUriWideStrAnalyzer::setUriReference(const WideString& Text) {
    std::u16string_view rest = Text;
    size_t colon = rest.find(u':');
    // Everything before the first ':' is tested as the scheme. Without a ':' the scheme is absent
    // and the empty value passes.
    bool ok = setScheme(WideString(rest.substr(0, colon == rest.npos ? 0 : colon)), colon != rest.npos);
    if (colon != rest.npos) rest.remove_prefix(colon + 1);

    size_t hash = rest.find(u'#');
    // The setter sits left of && so it still runs after an earlier part failed, while ok stays
    // false once any part has failed.
    ok = setFragment(hash == rest.npos ? WideString() : WideString(rest.substr(hash + 1)), hash != rest.npos) && ok;
    rest = rest.substr(0, hash);

    size_t question = rest.find(u'?');
    ok =
        setQuery(question == rest.npos ? WideString() : WideString(rest.substr(question + 1)), question != rest.npos) &&
        ok;
    rest = rest.substr(0, question);

    // Only a leading "//" marks an authority. "//h" with no further '/' gives authority "h" and an
    // empty path.
    bool hasAuthority = rest.size() >= 2 && rest[0] == u'/' && rest[1] == u'/';
    WideString authority;
    if (hasAuthority) {
        size_t slash = rest.find(u'/', 2);
        authority = WideString(rest.substr(2, slash == rest.npos ? rest.npos : slash - 2));
        rest = slash == rest.npos ? std::u16string_view{} : rest.substr(slash);
    }
    ok = setAuthority(authority, hasAuthority) && ok;
    ok = setPath(WideString(rest)) && ok;
    // On any failure all five parts are reset to absent and empty, so the analyser never holds
    // half a reference. Each reset call passes its own test.
    if (!ok) {
        setScheme(u"", false);
        setAuthority(u"", false);
        setPath(u"");
        setQuery(u"", false);
        setFragment(u"", false);
    }
    return ok;
}

// ---------------------------------------------------------------- ResolveRelativeUri

namespace {

// Steps 4.1 to 4.7: the merged, dot-free path; false when it climbs above the root.
bool mergePaths(const WideString& basePath, const WideString& refPath, WideString& merged) {
    size_t lastSlash = basePath.rfind(u'/');
    // Keeps the base path up to and including its last '/', minus the leading '/'. Base "/a/b/c"
    // gives lastSlash 4 and "a/b/"; a base with no '/' contributes nothing.
    WideString joined = lastSlash == WideString::npos ? WideString() : basePath.substr(1, lastSlash);
    joined += refPath;

    std::vector<WideString> segments;
    // Splits on every '/', keeping empty segments: "a/b/../d" becomes a, b, .., d.
    for (size_t start = 0;;) {
        size_t slash = joined.find(u'/', start);
        segments.push_back(joined.substr(start, slash == WideString::npos ? WideString::npos : slash - start));
        if (slash == WideString::npos) break;
        start = slash + 1;
    }
    // A trailing "." or ".." stands for a directory, so an empty segment is appended to keep the
    // final '/'. For example, "a/b/.." ends up as "/a/".
    if (segments.back() == u"." || segments.back() == u"..") segments.emplace_back();
    std::erase(segments, u".");
    // Repeatedly removes the first ".." together with the segment before it, stopping when none is
    // left or the first one heads the list: a, b, .., d becomes a, d.
    while (true) {
        auto up = std::find(segments.begin(), segments.end(), u"..");
        if (up == segments.end() || up == segments.begin()) break;
        segments.erase(up - 1, up + 1);
    }
    // A leading ".." that could not be cancelled climbs above the root. Base "/a" with reference
    // "../../x" gives .., .., x and fails.
    if (!segments.empty() && segments.front() == u"..") return false;

    // Joins the segments behind a leading '/': a, d gives "/a/d".
    WideString path(1, u'/');
    for (size_t i = 0; i < segments.size(); ++i) {
        if (i > 0) path += u'/';
        path += segments[i];
    }
    merged = std::move(path);
    return true;
}

}  // namespace

bool ResolveRelativeUri(const WideString& Base, const WideString& Reference, WideString& Result) {
    // Result is cleared first, so every false return leaves it empty.
    Result.clear();
    TUriWideStrAnalyzer a, b;
    if (!a.setUriReference(Base) || !b.setUriReference(Reference)) return false;
    // At least one of the two must carry a scheme.
    if (!a.hasScheme() && !b.hasScheme()) return false;

    if (b.getPath().empty() && !b.hasScheme() && !b.hasAuthority() && !b.hasQuery()) {
        a.setFragment(b.getFragment(), b.hasFragment());
        Result = a.getUriReference();
        return true;
    }
    // A reference with its own scheme is returned exactly as written.
    if (b.hasScheme()) {
        Result = Reference;
        return true;
    }
    // From here on, b keeps its own query and fragment and takes the base's scheme.
    b.setScheme(a.getScheme(), a.hasScheme());
    if (!b.hasAuthority()) {
        b.setAuthority(a.getAuthority(), a.hasAuthority());
        if (b.getPath().empty() || b.getPath()[0] != u'/') {
            WideString merged;
            // The merged path is tested again by setPath. A path climbing above the root, or one
            // failing that test, makes the whole resolution false.
            if (!mergePaths(a.getPath(), b.getPath(), merged) || !b.setPath(merged)) return false;
        }
    }
    Result = b.getUriReference();
    return true;
}

WideString XmlEntityAddress(const WideString& Base, const WideString& SystemId) {
    WideString resolved;
    // An empty base or an empty system id leaves the system id as it is.
    if (Base.empty() || SystemId.empty()) return SystemId;
    if (ResolveRelativeUri(Base, SystemId, resolved)) return resolved;
    // A plain file path as base: a relative path lies in the folder of the file naming it.
    TUriWideStrAnalyzer reference;
    // Reached only when resolution failed. An absolute file path, or a reference with its own
    // scheme, stays as written.
    if (SystemId[0] == u'/' || (reference.setUriReference(SystemId) && reference.hasScheme())) return SystemId;
    const size_t slash = Base.rfind(u'/');
    // Otherwise the system id goes behind the base's last '/': base "dir/doc.xml" with "x.dtd"
    // gives "dir/x.dtd", and a base without any '/' leaves "x.dtd" unchanged.
    return slash == WideString::npos ? SystemId : Base.substr(0, slash + 1) + SystemId;
}

}  // namespace xmldom

// Key and filter expressions: a recursive-descent parser building a typed tree, and its
// evaluation over raw record bytes. Character widths are fixed at parse time, so every key of a
// tag has the same length whatever the record holds.
#include "Expr.h"
#include "SysUtils.h"
#include "TableImpl.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

namespace tables {

namespace {

std::string Lower(std::string_view s) { return LowerCase(s); }

// Drops trailing blanks only (tabs stay); text that is all blanks becomes empty.
std::string TrimRight(std::string s) {
    size_t end = s.find_last_not_of(' ');
    s.resize(end == std::string::npos ? 0 : end + 1);
    return s;
}

// Drops leading blanks only; text that is all blanks becomes empty.
std::string TrimLeft(const std::string& s) {
    size_t start = s.find_first_not_of(' ');
    return start == std::string::npos ? std::string() : s.substr(start);
}

// Assembles four bytes, lowest first, into a signed value: bytes 01 00 00 00 give 1, and FF FF FF
// FF give -1.
int32_t ReadLe32(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return int32_t(uint32_t(u[0]) | uint32_t(u[1]) << 8 | uint32_t(u[2]) << 16 | uint32_t(u[3]) << 24);
}

// Reads a field's number text leniently, so evaluation never fails. Leading blanks and plus signs
// are stripped, because from_chars takes no '+'. from_chars then parses the longest numeric
// prefix, so " +3.5 " gives 3.5 and "12AB" gives 12. Text with no number, or an infinite result,
// gives 0.
double ParseNumber(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '+')) s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    double v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || !std::isfinite(v)) return 0;
    return v;
}

std::string FormatNumber(double v, int len, int dec) {
    if (len <= 0) return "";
    if (dec < 0) dec = 0;
    if (dec > 15) dec = 15;
    double scale = std::pow(10.0, dec);
    // Values of 1e15 or more are left unscaled, where multiplying by the scale could overflow or
    // lose digits.
    if (std::fabs(v) < 1e15) v = std::round(v * scale) / scale;  // halves away from zero, as dBASE rounds
    char buf[400];
    // Non-finite values and those of 1e300 or more give n = -1, so they print as stars. Anything
    // smaller with at most 15 decimals fits the 400-byte buffer.
    int n = std::isfinite(v) && std::fabs(v) < 1e300 ? std::snprintf(buf, sizeof buf, "%.*f", dec, v) : -1;
    if (n < 0 || n > len) return std::string(size_t(len), '*');
    return std::string(size_t(len - n), ' ') + std::string(buf, size_t(n));
}

}  // namespace

// ---- Layout ----

void Layout::add(const FieldDef& f) {
    // Offsets start at recLen's initial 1, after the deleted-flag byte. Fields of lengths 10 and 5
    // sit at offsets 1 and 11, and recLen becomes 16.
    fields.push_back(f);
    offsets.push_back(recLen);
    recLen += f.len;
}

// A linear search that ignores ASCII case; the first field of that name wins, and -1 means none.
int Layout::find(std::string_view name) const {
    std::string u = UpperAscii(name);
    for (size_t i = 0; i < fields.size(); ++i)
        if (UpperAscii(fields[i].name) == u) return int(i);
    return -1;
}

// An index out of range gives "". Fixed-width types come back as their raw bytes, blanks included.
std::string Layout::text(const char* rec, int i) const {
    if (i < 0 || size_t(i) >= fields.size()) return "";
    const FieldDef& f = fields[size_t(i)];
    const char* p = rec + offsets[size_t(i)];
    switch (f.type) {
    case 'C':
    case 'N':
    case 'F':
    case 'D':
    case 'L': return std::string(p, size_t(f.len));
    case 'M':
        // A 4-byte memo field holds a little-endian block number, with 0 meaning no memo ("").
        // Other lengths hold the number as text.
        if (f.len == 4) {
            int32_t v = ReadLe32(p);
            return v == 0 ? std::string() : std::to_string(v);
        }
        return std::string(p, size_t(f.len));
    // Integer fields are decimal only at length 4; other lengths and unknown types give "".
    case 'I': return f.len == 4 ? std::to_string(ReadLe32(p)) : std::string();
    default: return "";
    }
}

// ---- Values and nodes ----

namespace {

// One value of any expression type, and t says which members hold it. A date fills both s and n,
// so character-style and number-style readers each find it.
struct Val {
    Expr::Type t = Expr::kChar;
    std::string s;   // character value; a date's YYYYMMDD text
    double n = 0;    // number; a date's day number
    bool b = false;  // logical
};

// kConcatTrim is '-' between character values. kStr2 is the STR() function, kept apart from the
// kStr literal.
enum class Op {
    kField,
    kStr,
    kNum,
    kLog,
    kConcat,
    kConcatTrim,
    kAdd,
    kSub,
    kMul,
    kDiv,
    kNeg,
    kCmp,
    kAnd,
    kOr,
    kNot,
    kUpper,
    kLower,
    kTrim,
    kLtrim,
    kAlltrim,
    kSubstr,
    kLeft,
    kRight,
    kStr2,
    kDtos,
    kDeleted,
    kVal,
    kIif
};

// kEq is '=', comparing over the right side's length; kExact is '=='.
enum class Cmp { kEq, kExact, kNe, kLt, kLe, kGt, kGe };

}  // namespace

// One parse-tree node, whose type and width are fixed at parse time. field is used only by kField,
// cmp only by kCmp, and lit only by literals. args owns the operands.
struct Expr::Node {
    Op op;
    Type type = kChar;
    // Character length for kChar nodes, 8 for numbers and dates, and 1 for logicals.
    int width = 0;
    int field = -1;
    Cmp cmp = Cmp::kEq;
    Val lit;
    std::vector<std::unique_ptr<Node>> args;
};

namespace {

using NodeP = std::unique_ptr<Expr::Node>;

NodeP MakeNode(Op op, Expr::Type t, int width) {
    auto n = std::make_unique<Expr::Node>();
    n->op = op;
    n->type = t;
    n->width = width;
    return n;
}

// Compares text a with b over b's length (b empty: equal), as dBASE does without exact matching.
int CompareOver(const std::string& a, const std::string& b) {
    // "ABCD" against "AB" gives 0, because only two bytes are compared. "A" against "AB" gives -1,
    // because the left text runs out first.
    size_t n = b.size();
    size_t m = std::min(a.size(), n);
    int c = std::memcmp(a.data(), b.data(), m);
    if (c != 0) return c < 0 ? -1 : 1;
    return a.size() < n ? -1 : 0;
}

// A full byte comparison, so "AB" and "AB " differ.
int CompareExact(const std::string& a, const std::string& b) {
    int c = a.compare(b);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

Val Eval(const Expr::Node& n, const Layout& lay, const char* rec);

// Each reads one member only. The parser's type checks ensure the node's value fills that member.
double Num(const Expr::Node& n, const Layout& lay, const char* rec) { return Eval(n, lay, rec).n; }
std::string Str(const Expr::Node& n, const Layout& lay, const char* rec) { return Eval(n, lay, rec).s; }

Val Chr(std::string s) {
    Val v;
    v.s = std::move(s);
    return v;
}
Val Number(double d) {
    Val v;
    v.t = Expr::kNum;
    v.n = d;
    return v;
}
Val Logical(bool b) {
    Val v;
    v.t = Expr::kLog;
    v.b = b;
    return v;
}

// A date of a day number: its YYYYMMDD text, blanks for 0.
Val DateOf(double day) {
    Val v;
    v.t = Expr::kDate;
    v.n = day;
    v.s = DateText(day);
    return v;
}

// Walks the tree recursively. Types were checked when the tree was built, so no case here has to
// reject its operands.
Val Eval(const Expr::Node& n, const Layout& lay, const char* rec) {
    const auto& a = n.args;
    switch (n.op) {
    case Op::kField: {
        std::string t = lay.text(rec, n.field);
        if (n.type == Expr::kNum) return Number(ParseNumber(t));
        // strchr also finds the string's terminating NUL, so the t[0] test keeps a NUL first byte
        // from counting as true. Only T, t, Y or y first give true.
        if (n.type == Expr::kLog) return Logical(!t.empty() && std::strchr("TtYy", t[0]) && t[0]);
        if (n.type == Expr::kDate) {
            Val v;
            v.t = Expr::kDate;
            // Text that is not eight digits gives day 0, a blank date, while s keeps the stored
            // text.
            v.n = DateValue(t);
            v.s = std::move(t);
            return v;
        }
        return Chr(std::move(t));
    }
    case Op::kStr:
    case Op::kNum:
    case Op::kLog: return n.lit;
    case Op::kConcat: return Chr(Str(*a[0], lay, rec) + Str(*a[1], lay, rec));
    // dBASE '-' on text moves the left side's trailing blanks to the end: "AB  " - "CD" gives
    // "ABCD  ". The length equals the sum, as the parser's width assumes.
    case Op::kConcatTrim: {
        std::string l = Str(*a[0], lay, rec);
        size_t end = l.find_last_not_of(' ');
        size_t blanks = l.size() - (end == std::string::npos ? 0 : end + 1);
        l.resize(l.size() - blanks);
        return Chr(l + Str(*a[1], lay, rec) + std::string(blanks, ' '));
    }
    case Op::kAdd:
    case Op::kSub: {
        // The left side is read whole because it may be a date, whose day number is in n. For date
        // minus date the right date's n is its day number as well, so Num still works.
        Val l = Eval(*a[0], lay, rec);
        double r = Num(*a[1], lay, rec);
        double v = n.op == Op::kAdd ? l.n + r : l.n - r;
        if (n.type != Expr::kDate) return Number(v);
        return DateOf(l.n == 0 ? 0 : v);  // a blank date stays blank
    }
    case Op::kMul: return Number(Num(*a[0], lay, rec) * Num(*a[1], lay, rec));
    case Op::kDiv: {
        double d = Num(*a[1], lay, rec);
        // Division by zero gives 0 rather than an infinity.
        return Number(d == 0 ? 0 : Num(*a[0], lay, rec) / d);
    }
    case Op::kNeg: return Number(-Num(*a[0], lay, rec));
    case Op::kCmp: {
        Val l = Eval(*a[0], lay, rec);
        Val r = Eval(*a[1], lay, rec);
        int c;
        // The left operand's type picks the comparison, and a date against a number compares day
        // numbers. Only '==' compares exactly. '<' and '>' also compare over the right side's
        // length, so "ABC" < "AB" is false while "ABC" <= "AB" is true.
        if (l.t == Expr::kChar) c = n.cmp == Cmp::kExact ? CompareExact(l.s, r.s) : CompareOver(l.s, r.s);
        else if (l.t == Expr::kLog) c = int(l.b) - int(r.b);
        else c = l.n < r.n ? -1 : l.n > r.n ? 1 : 0;
        switch (n.cmp) {
        case Cmp::kEq:
        case Cmp::kExact: return Logical(c == 0);
        case Cmp::kNe: return Logical(c != 0);
        case Cmp::kLt: return Logical(c < 0);
        case Cmp::kLe: return Logical(c <= 0);
        case Cmp::kGt: return Logical(c > 0);
        case Cmp::kGe: return Logical(c >= 0);
        }
        // Reached only if cmp held a value outside the enumeration.
        return Logical(false);
    }
    // && and || skip the right side once the left decides.
    case Op::kAnd: return Logical(Eval(*a[0], lay, rec).b && Eval(*a[1], lay, rec).b);
    case Op::kOr: return Logical(Eval(*a[0], lay, rec).b || Eval(*a[1], lay, rec).b);
    case Op::kNot: return Logical(!Eval(*a[0], lay, rec).b);
    case Op::kUpper: return Chr(UpperAscii(Str(*a[0], lay, rec)));
    case Op::kLower: return Chr(Lower(Str(*a[0], lay, rec)));
    case Op::kTrim: return Chr(TrimRight(Str(*a[0], lay, rec)));
    case Op::kLtrim: return Chr(TrimLeft(Str(*a[0], lay, rec)));
    case Op::kAlltrim: return Chr(TrimLeft(TrimRight(Str(*a[0], lay, rec))));
    case Op::kSubstr: {
        std::string s = Str(*a[0], lay, rec);
        double st = Num(*a[1], lay, rec);
        double len = a.size() > 2 ? Num(*a[2], lay, rec) : double(s.size());
        // The negated tests also catch NaN. A start below 1 becomes 1, and a negative length
        // becomes 0.
        if (!(st >= 1)) st = 1;
        if (!(len >= 0)) len = 0;
        if (st > double(s.size())) return Chr("");
        // A fractional start is cut down: 2.7 starts at the second character. For example,
        // "HELLO", 2, 3 gives "ELL".
        size_t from = size_t(st) - 1;
        size_t count = len > double(s.size()) ? s.size() : size_t(len);
        return Chr(s.substr(from, count));
    }
    case Op::kLeft:
    case Op::kRight: {
        std::string s = Str(*a[0], lay, rec);
        double len = Num(*a[1], lay, rec);
        // k is clamped to 0..size, and NaN gives 0, so both substr calls stay in range:
        // RIGHT("HELLO", 2) gives "LO".
        size_t k = !(len >= 0) ? 0 : len > double(s.size()) ? s.size() : size_t(len);
        return Chr(n.op == Op::kLeft ? s.substr(0, k) : s.substr(s.size() - k));
    }
    case Op::kStr2: {
        double v = Num(*a[0], lay, rec);
        // The width argument (a[1]) is not evaluated here; its literal value was fixed into
        // n.width when the text was parsed.
        int dec = a.size() > 2 ? int(std::clamp(Num(*a[2], lay, rec), 0.0, 15.0)) : 0;
        return Chr(FormatNumber(v, n.width, dec));
    }
    case Op::kDtos: {
        Val d = Eval(*a[0], lay, rec);
        std::string s = d.s;
        // A blank date is already eight blanks; any other text is padded or cut to eight.
        s.resize(8, ' ');
        return Chr(s);
    }
    // Byte 0 of the record is the deleted flag, as Layout lays it out.
    case Op::kDeleted: return Logical(rec[0] == '*');
    case Op::kVal: return Number(ParseNumber(Str(*a[0], lay, rec)));
    case Op::kIif: {
        // Only the chosen branch is evaluated.
        Val v = Eval(*a[Eval(*a[0], lay, rec).b ? 1 : 2], lay, rec);
        // A character result has the width of the wider branch, so that what follows it in a key
        // stays in place whichever branch was taken.
        if (n.type == Expr::kChar) v.s.resize(size_t(n.width), ' ');
        return v;
    }
    }
    return Val();
}

// ---- Parser ----

/// Longest character result an expression may have (keys are far shorter still).
constexpr int kMaxCharWidth = 1 << 20;

// Parses by recursive descent, lowest precedence first: .OR., .AND., .NOT., one comparison, + and
// -, * and /, unary minus, then primaries. Each level checks operand types and returns null on any
// error, and the null propagates up to Parse. Position and counters live in the object, so one
// parser serves one parse.
class Parser {
public:
    Parser(std::string_view text, const Layout& lay) : s_(text), lay_(lay) {}

    NodeP Parse() {
        NodeP n = Or();
        Skip();
        // The whole text must be consumed, so trailing text such as an unmatched ")" fails the
        // parse.
        if (!n || pos_ != s_.size()) return nullptr;
        return n;
    }

private:
    // Bounds the recursion that goes through Or (parentheses and function arguments), Not and
    // Unary.
    static constexpr int kMaxDepth = 64;
    static constexpr int kMaxOperators = 256;

    void Skip() {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t')) ++pos_;
    }
    // Input letters are upper-cased before matching, so tokens must be given in upper case; ".or."
    // matches ".OR.". Leading blanks and tabs are skipped first.
    bool Eat(std::string_view tok) {
        Skip();
        if (s_.size() - pos_ < tok.size()) return false;
        for (size_t i = 0; i < tok.size(); ++i) {
            char c = s_[pos_ + i];
            if (c >= 'a' && c <= 'z') c = char(c - 32);
            if (c != tok[i]) return false;
        }
        pos_ += tok.size();
        return true;
    }
    bool Peek(char c) {
        Skip();
        return pos_ < s_.size() && s_[pos_] == c;
    }

    NodeP Binary(Op op, Expr::Type t, int width, NodeP l, NodeP r) {
        // A chain of operators builds a tree as deep as it is long: bound it, as nesting is bounded,
        // so that evaluating and freeing the tree never runs out of stack.
        if (!l || !r || ++operators_ > kMaxOperators) return nullptr;
        NodeP n = MakeNode(op, t, width);
        n->args.push_back(std::move(l));
        n->args.push_back(std::move(r));
        return n;
    }

    NodeP Or() {
        // Every nested Or passes here, so parentheses and function arguments count toward the
        // depth.
        if (++depth_ > kMaxDepth) return nullptr;
        NodeP l = And();
        while (l && Eat(".OR.")) {
            NodeP r = And();
            // Both operands of .OR. must be logical; the same rule holds for .AND. below.
            if (!r || l->type != Expr::kLog || r->type != Expr::kLog) return nullptr;
            l = Binary(Op::kOr, Expr::kLog, 1, std::move(l), std::move(r));
        }
        --depth_;
        return l;
    }
    NodeP And() {
        NodeP l = Not();
        while (l && Eat(".AND.")) {
            NodeP r = Not();
            if (!r || l->type != Expr::kLog || r->type != Expr::kLog) return nullptr;
            l = Binary(Op::kAnd, Expr::kLog, 1, std::move(l), std::move(r));
        }
        return l;
    }
    NodeP Not() {
        // Chains such as "!!x" recurse and count toward the depth, and the operand must be
        // logical.
        if (Eat(".NOT.") || Eat("!")) {
            if (++depth_ > kMaxDepth) return nullptr;
            NodeP x = Not();
            --depth_;
            if (!x || x->type != Expr::kLog) return nullptr;
            NodeP n = MakeNode(Op::kNot, Expr::kLog, 1);
            n->args.push_back(std::move(x));
            return n;
        }
        return Compare();
    }
    NodeP Compare() {
        NodeP l = Additive();
        if (!l) return nullptr;
        // Two-character tokens come before their one-character prefixes, so "<=" is not read as
        // "<" followed by a stray "=", nor "==" as "=".
        static const std::pair<std::string_view, Cmp> ops[] = {{"==", Cmp::kExact}, {"<>", Cmp::kNe}, {"!=", Cmp::kNe},
                                                               {"<=", Cmp::kLe},    {">=", Cmp::kGe}, {"#", Cmp::kNe},
                                                               {"=", Cmp::kEq},     {"<", Cmp::kLt},  {">", Cmp::kGt}};
        // A comparison is taken at most once, so "a = b = c" leaves text unconsumed and fails.
        for (const auto& [tok, cmp] : ops) {
            if (!Eat(tok)) continue;
            NodeP r = Additive();
            if (!r) return nullptr;
            // Besides equal types, a date may be compared with a number, both as day numbers.
            bool sameKind = l->type == r->type || (l->type == Expr::kDate && r->type == Expr::kNum) ||
                            (l->type == Expr::kNum && r->type == Expr::kDate);
            if (!sameKind) return nullptr;
            NodeP n = Binary(Op::kCmp, Expr::kLog, 1, std::move(l), std::move(r));
            if (!n) return nullptr;
            n->cmp = cmp;
            return n;
        }
        return l;
    }
    NodeP Additive() {
        NodeP l = Multiplicative();
        while (l) {
            bool plus = Eat("+");
            if (!plus && !Eat("-")) break;
            NodeP r = Multiplicative();
            if (!r) return nullptr;
            // Text joins text, with the sum of the widths capped at kMaxCharWidth. A number or
            // date plus or minus a number keeps the left side's type. A date minus a date gives a
            // day count. Any other mix, such as text plus a number, fails.
            if (l->type == Expr::kChar && r->type == Expr::kChar) {
                int w = l->width + r->width;
                if (w > kMaxCharWidth) return nullptr;
                l = Binary(plus ? Op::kConcat : Op::kConcatTrim, Expr::kChar, w, std::move(l), std::move(r));
            } else if ((l->type == Expr::kNum || l->type == Expr::kDate) && r->type == Expr::kNum) {
                Expr::Type t = l->type == Expr::kDate ? Expr::kDate : Expr::kNum;
                l = Binary(plus ? Op::kAdd : Op::kSub, t, 8, std::move(l), std::move(r));
            } else if (!plus && l->type == Expr::kDate && r->type == Expr::kDate) {
                l = Binary(Op::kSub, Expr::kNum, 8, std::move(l), std::move(r));
            } else {
                return nullptr;
            }
        }
        return l;
    }
    NodeP Multiplicative() {
        NodeP l = Unary();
        while (l) {
            bool mul = Eat("*");
            if (!mul && !Eat("/")) break;
            NodeP r = Unary();
            // Both operands must be numbers.
            if (!r || l->type != Expr::kNum || r->type != Expr::kNum) return nullptr;
            l = Binary(mul ? Op::kMul : Op::kDiv, Expr::kNum, 8, std::move(l), std::move(r));
        }
        return l;
    }
    NodeP Unary() {
        // A literal "-5" parses as a negation of 5, since numbers are read without a sign.
        if (Eat("-")) {
            if (++depth_ > kMaxDepth) return nullptr;
            NodeP x = Unary();
            --depth_;
            if (!x || x->type != Expr::kNum) return nullptr;
            NodeP n = MakeNode(Op::kNeg, Expr::kNum, 8);
            n->args.push_back(std::move(x));
            return n;
        }
        return Primary();
    }

    static bool IsIdent(char c, bool first) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (!first && c >= '0' && c <= '9');
    }

    // A primary is one of four things: a parenthesized expression, a quoted or bracketed string, a
    // number or logical literal, or a name. A name followed by '(' is a function call; otherwise
    // it is a field.
    NodeP Primary() {
        Skip();
        if (pos_ >= s_.size()) return nullptr;
        char c = s_[pos_];
        if (c == '(') {
            ++pos_;
            NodeP n = Or();
            if (!n || !Eat(")")) return nullptr;
            return n;
        }
        if (c == '\'' || c == '"' || c == '[') {
            char close = c == '[' ? ']' : c;
            // Strings have no escapes: a literal ends at the first closing character, and one left
            // unclosed fails.
            size_t end = s_.find(close, pos_ + 1);
            if (end == std::string_view::npos) return nullptr;
            std::string text(s_.substr(pos_ + 1, end - pos_ - 1));
            pos_ = end + 1;
            NodeP n = MakeNode(Op::kStr, Expr::kChar, int(text.size()));
            n->lit = Chr(std::move(text));
            return n;
        }
        if ((c >= '0' && c <= '9') || c == '.') {
            // A leading '.' is tried as a logical literal first, so ".T." is true and ".5" falls
            // through to a number.
            if (Eat(".T.") || Eat(".Y.")) return LogLit(true);
            if (Eat(".F.") || Eat(".N.")) return LogLit(false);
            size_t start = pos_;
            while (pos_ < s_.size() && ((s_[pos_] >= '0' && s_[pos_] <= '9') || s_[pos_] == '.')) ++pos_;
            double v = 0;
            auto r = std::from_chars(s_.data() + start, s_.data() + pos_, v);
            // The scan takes every digit and dot, and from_chars must use them all, so "1.2.3"
            // fails.
            if (r.ec != std::errc() || r.ptr != s_.data() + pos_) return nullptr;
            NodeP n = MakeNode(Op::kNum, Expr::kNum, 8);
            n->lit = Number(v);
            return n;
        }
        if (!IsIdent(c, true)) return nullptr;
        size_t start = pos_;
        while (pos_ < s_.size() && IsIdent(s_[pos_], false)) ++pos_;
        std::string name = UpperAscii(s_.substr(start, pos_ - start));
        if (Peek('(')) return Function(name);
        // An alias prefix ("TABLE->FIELD") names this table.
        if (Eat("->")) {
            // The alias itself is dropped: only the name after "->" is looked up.
            Skip();
            start = pos_;
            while (pos_ < s_.size() && IsIdent(s_[pos_], false)) ++pos_;
            name = UpperAscii(s_.substr(start, pos_ - start));
        }
        int f = lay_.find(name);
        if (f < 0) return nullptr;
        const FieldDef& fd = lay_.fields[size_t(f)];
        Expr::Type t = Expr::kChar;
        int w = fd.len;
        // Numeric and date fields have width 8, logicals width 1, and text and memo fields their
        // field length. Any other type is read as text of width 0.
        switch (fd.type) {
        case 'N':
        case 'F':
        case 'I':
            t = Expr::kNum;
            w = 8;
            break;
        case 'D':
            t = Expr::kDate;
            w = 8;
            break;
        case 'L':
            t = Expr::kLog;
            w = 1;
            break;
        case 'C':
        case 'M': break;
        default: w = 0; break;
        }
        NodeP n = MakeNode(Op::kField, t, w);
        n->field = f;
        return n;
    }

    NodeP LogLit(bool b) {
        NodeP n = MakeNode(Op::kLog, Expr::kLog, 1);
        n->lit = Logical(b);
        return n;
    }

    static int LiteralInt(const NodeP& n, int fallback) {
        // Only a numeric literal from 0 to 100000 counts, truncated (3.9 gives 3). Fields,
        // expressions and out-of-range values give the fallback.
        if (n->op != Op::kNum || !(n->lit.n >= 0) || n->lit.n > 100000) return fallback;
        return int(n->lit.n);
    }

    /// The function a name calls: its full name, or a name of at least four letters that begins
    /// one, as other dBASE tools accept ("SUBS" for SUBSTR); "" when none.
    static std::string_view FunctionName(const std::string& name) {
        static constexpr std::string_view kNames[] = {"UPPER", "LOWER", "TRIM", "RTRIM", "LTRIM",   "ALLTRIM", "SUBSTR",
                                                      "LEFT",  "RIGHT", "STR",  "DTOS",  "DELETED", "VAL",     "IIF"};
        for (std::string_view f : kNames)
            if (f == name) return f;
        // A prefix goes to the first listed name it begins, after an exact match has been tried:
        // "RTRI" gives RTRIM, "SUBS" gives SUBSTR. Names of three letters or fewer must match in
        // full.
        if (name.size() >= 4)
            for (std::string_view f : kNames)
                if (f.starts_with(name)) return f;
        return {};
    }

    // Each argument is a full expression. Then the name, argument count and types are checked
    // together, and the result's width is fixed at parse time. An unknown name gives "" and so
    // matches no branch.
    NodeP Function(const std::string& called) {
        if (++depth_ > kMaxDepth) return nullptr;
        // Peek has already seen the '(' this consumes.
        Eat("(");
        std::vector<NodeP> args;
        if (!Eat(")")) {
            do {
                NodeP a = Or();
                if (!a) return nullptr;
                args.push_back(std::move(a));
            } while (Eat(","));
            if (!Eat(")")) return nullptr;
        }
        --depth_;
        const std::string_view name = FunctionName(called);
        auto argc = args.size();
        auto is = [&](size_t i, Expr::Type t) { return i < argc && args[i]->type == t; };
        // A missing argument counts as literal, so STR(x) passes the literal(1) and literal(2)
        // checks.
        auto literal = [&](size_t i) { return i >= argc || args[i]->op == Op::kNum; };
        NodeP n;
        if ((name == "UPPER" || name == "LOWER" || name == "TRIM" || name == "RTRIM" || name == "LTRIM" ||
             name == "ALLTRIM") &&
            argc == 1 && is(0, Expr::kChar)) {
            Op op = name == "UPPER"     ? Op::kUpper
                    : name == "LOWER"   ? Op::kLower
                    : name == "LTRIM"   ? Op::kLtrim
                    : name == "ALLTRIM" ? Op::kAlltrim
                                        : Op::kTrim;
            // Case folding and trimming keep the argument's width; key() pads a shorter trimmed
            // result back to it.
            n = MakeNode(op, Expr::kChar, args[0]->width);
        } else if (name == "SUBSTR" && (argc == 2 || argc == 3) && is(0, Expr::kChar) && is(1, Expr::kNum) &&
                   (argc == 2 || is(2, Expr::kNum))) {
            int w = args[0]->width;
            int start = LiteralInt(args[1], 1);
            // For example, an argument of width 10 with start 3 leaves rest 8. A literal length of
            // 5 narrows the width to 5, and a computed length keeps 8. A start that is not a
            // literal counts as 1, so the width is the whole argument.
            int rest = std::max(0, w - std::max(start, 1) + 1);
            n = MakeNode(Op::kSubstr, Expr::kChar, argc == 3 ? std::min(LiteralInt(args[2], rest), rest) : rest);
        } else if ((name == "LEFT" || name == "RIGHT") && argc == 2 && is(0, Expr::kChar) && is(1, Expr::kNum)) {
            int w = args[0]->width;
            // A length that is not a literal leaves the full argument width.
            n = MakeNode(name == "LEFT" ? Op::kLeft : Op::kRight, Expr::kChar, std::min(LiteralInt(args[1], w), w));
        } else if (name == "STR" && argc >= 1 && argc <= 3 && is(0, Expr::kNum) && (argc < 2 || is(1, Expr::kNum)) &&
                   (argc < 3 || is(2, Expr::kNum)) && literal(1) && literal(2)) {
            // The width is fixed by the text: a width computed per record could not make a key.
            int w = argc >= 2 ? LiteralInt(args[1], 10) : 10;
            // A width argument above 100000 falls back to 10, and the width is capped at 255. A
            // width of 0 makes FormatNumber return "".
            n = MakeNode(Op::kStr2, Expr::kChar, std::min(w, 255));
        } else if (name == "DTOS" && argc == 1 && is(0, Expr::kDate)) {
            n = MakeNode(Op::kDtos, Expr::kChar, 8);
        } else if (name == "DELETED" && argc == 0) {
            n = MakeNode(Op::kDeleted, Expr::kLog, 1);
        } else if (name == "VAL" && argc == 1 && is(0, Expr::kChar)) {
            n = MakeNode(Op::kVal, Expr::kNum, 8);
        } else if (name == "IIF" && argc == 3 && is(0, Expr::kLog) && args[1]->type == args[2]->type) {
            Expr::Type t = args[1]->type;
            // Both branches must have one type. IIF(c, "AB", "XYZ") has width 3, and Eval pads the
            // shorter branch to match.
            n = MakeNode(Op::kIif, t, std::max(args[1]->width, args[2]->width));
        } else {
            return nullptr;
        }
        n->args = std::move(args);
        return n;
    }

    // A view into the caller's text, which must outlive the parse.
    std::string_view s_;
    const Layout& lay_;
    size_t pos_ = 0;
    int depth_ = 0;
    // Counts every binary node of the whole parse, not just one chain.
    int operators_ = 0;
};

}  // namespace

// ---- Expr ----

Expr::~Expr() = default;

std::unique_ptr<Expr> Expr::Parse(std::string_view text, const Layout& layout, int* err) {
    NodeP root = Parser(text, layout).Parse();
    if (!root) {
        if (err) *err = kErrExpr;
        return nullptr;
    }
    std::unique_ptr<Expr> e(new Expr());
    e->root_ = std::move(root);
    // Only a pointer to the layout is kept, so the layout must outlive the expression, as Expr.h
    // states.
    e->layout_ = &layout;
    return e;
}

Expr::Type Expr::type() const { return root_->type; }

int Expr::width() const {
    switch (root_->type) {
    case kChar: return root_->width;
    case kLog: return 1;
    // Numbers and dates take 8, the length of a NumericKey.
    default: return 8;
    }
}

std::string Expr::key(const char* rec) const {
    Val v = Eval(*root_, *layout_, rec);
    switch (root_->type) {
    case kChar: v.s.resize(size_t(root_->width), ' '); return v.s;
    case kLog: return v.b ? "T" : "F";
    // Numbers and dates both become NumericKey of n; a date's n is its day number, and a blank
    // date keys as 0.
    default: return NumericKey(v.n);
    }
}

// A non-logical expression is never evaluated and tests false.
bool Expr::test(const char* rec) const { return root_->type == kLog && Eval(*root_, *layout_, rec).b; }

std::string Expr::text(const char* rec) const {
    Val v = Eval(*root_, *layout_, rec);
    switch (root_->type) {
    case kChar: return v.s;
    case kLog: return v.b ? ".T." : ".F.";
    case kDate: return v.s;
    default: {
        char buf[64];
        // Up to ten significant digits are printed: 2.5 gives "2.5".
        std::snprintf(buf, sizeof buf, "%.10g", v.n);
        return buf;
    }
    }
}

// ---- Keys of numbers and dates ----

std::string NumericKey(double value) {
    if (value == 0 || std::isnan(value)) value = 0;  // one key for +0, -0 and nonsense
    // Maps the double's bits so that comparing the eight key bytes without sign follows numeric
    // order. A positive number gets its sign bit set, and a negative one has all bits inverted.
    // Thus 1.0 (3FF0…) becomes BFF0… and -1.0 (BFF0…) becomes 400F…, which sorts first.
    uint64_t u = std::bit_cast<uint64_t>(value);
    u = (u >> 63) ? ~u : (u | (uint64_t(1) << 63));
    std::string k(8, '\0');
    // The most significant byte goes first, so byte order is numeric order.
    for (int i = 0; i < 8; ++i) k[size_t(i)] = char(u >> (56 - 8 * i));
    return k;
}

std::string DateText(double day) {
    // The negated test also sends NaN to blanks, along with day numbers below 1 or of 1e8 and
    // more.
    if (!(day >= 1 && day < 1e8)) return std::string(8, ' ');
    // The inverse of DateValue's day count.
    long j = long(day) + 32044;
    long g = (4 * j + 3) / 146097;
    long b = j - 146097 * g / 4;
    long e = (4 * b + 3) / 1461;
    long f = b - 1461 * e / 4;
    long m = (5 * f + 2) / 153;
    long d = f - (153 * m + 2) / 5 + 1;
    long mon = m + 3 - 12 * (m / 10);
    long y = 100 * g + e - 4800 + m / 10;
    // Years outside four digits give blanks rather than wider text.
    if (y < 0 || y > 9999) return std::string(8, ' ');
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04ld%02ld%02ld", y, mon, d);
    return buf;
}

double DateValue(std::string_view s) {
    // The first eight characters must all be digits, and anything after them is ignored. Blanks or
    // short text give 0, the blank date.
    if (s.size() < 8) return 0;
    int v[8];
    for (int i = 0; i < 8; ++i) {
        if (s[size_t(i)] < '0' || s[size_t(i)] > '9') return 0;
        v[i] = s[size_t(i)] - '0';
    }
    long y = v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3];
    long m = v[4] * 10 + v[5];
    long d = v[6] * 10 + v[7];
    // Only the month and day ranges are checked, not the day against its month's length.
    if (m < 1 || m > 12 || d < 1 || d > 31) return 0;
    // a is 1 for January and February, so the count runs from March and a leap day falls at the
    // end of the counted year.
    long a = (14 - m) / 12;
    long yy = y + 4800 - a;
    long mm = m + 12 * a - 3;
    return double(d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045);
}

}  // namespace tables

// Entity expansion and the entity tests: cutting literal values, nested, predefined, character,
// unparsed, external, unusable and circular entities, and the hostile shapes (billion laughs,
// a self-referring entity, long chains answered once).

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "XmlDomEntityExpansion.h"

using namespace xmldom;

namespace {

/// A table of declared entities with a lookup that counts its calls.
struct Table {
    std::map<WideString, TdomEntityFacts> entities;
    // Counts every call of the lookup, misses included; tests reset it before the calls whose
    // lookups they bound.
    size_t lookups = 0;

    // The state is stored as given; the tests pair the default 2 with usable entities, and 1 or 0
    // with those the expander reports as Unusable or Unresolvable.
    void internal(const WideString& name, const WideString& value, uint8_t state = 2) {
        TdomEntityFacts f;
        f.literalValue = value;
        f.state = state;
        entities[name] = f;
    }
    // An external entity gets no literal value here, so its literalValue stays empty unless set
    // afterwards.
    void external(const WideString& name, bool unparsed, uint8_t state) {
        TdomEntityFacts f;
        f.external = true;
        f.unparsed = unparsed;
        f.state = state;
        entities[name] = f;
    }
    // The lambda captures this, so the table must outlive any expander or test that holds it; the
    // bool argument is ignored and every call, found or not, is counted.
    TdomEntityLookup lookup() {
        return [this](const WideString& name, bool, TdomEntityFacts& facts) {
            ++lookups;
            auto it = entities.find(name);
            if (it == entities.end()) return false;
            facts = it->second;
            return true;
        };
    }
};

// Widens each ASCII digit of the decimal form to a char16_t, e.g. 12 gives u"12", for building
// entity names such as "lol12".
WideString num(int i) {
    WideString s;
    for (char c : std::to_string(i)) s += static_cast<char16_t>(c);
    return s;
}

// Expected cut: "a", the reference &#65; as "A", "b", &#x1F600; as the surrogate pair D83D DE00,
// and &name; as an EntityRef. The malformed rest (no semicolon after "bad", non-hex digits, and
// 1114112, one past U+10FFFF) stays a single Text part.
TEST(EntityParts, CutLiteralValue) {
    auto parts = CutLiteralValue(u"a&#65;b&#x1F600;&name;&bad &#xZZ;&#1114112;");
    ASSERT_EQ(parts.size(), 6u);
    EXPECT_EQ(parts[0].text, u"a");
    EXPECT_EQ(parts[1].kind, TdomEntityPart::CharRef);
    EXPECT_EQ(parts[1].text, u"A");
    EXPECT_EQ(parts[3].text, (WideString{0xD83D, 0xDE00}));
    EXPECT_EQ(parts[4].kind, TdomEntityPart::EntityRef);
    EXPECT_EQ(parts[4].text, u"name");
    EXPECT_EQ(parts[5].kind, TdomEntityPart::Text);
    EXPECT_EQ(parts[5].text, u"&bad &#xZZ;&#1114112;");
    EXPECT_TRUE(CutLiteralValue(u"").empty());
}

// "inner" gives "x<y!" through a predefined and a character reference, and "outer" uses it twice.
// "amp" is expanded although it was never declared.
TEST(EntityExpansion, NestedPredefinedAndCharacters) {
    Table t;
    t.internal(u"inner", u"x&lt;y&#33;");
    t.internal(u"outer", u"[&inner;|&inner;]");
    TdomEntityExpander ex(t.lookup());
    WideString text;
    EXPECT_EQ(ex.expandEntity(u"outer", text), TdomExpansionResult::Ok);
    EXPECT_EQ(text, u"[x<y!|x<y!]");
    EXPECT_EQ(ex.expandEntity(u"amp", text), TdomExpansionResult::Ok);
    EXPECT_EQ(text, u"&");
    EXPECT_EQ(ex.expandText(u"a &lt; b &outer;", text), TdomExpansionResult::Ok);
    EXPECT_EQ(text, u"a < b [x<y!|x<y!]");
}

// Each failure gets a fresh expander so that no state from an earlier refusal carries over. Cases:
// a self-reference and a two-entity circle, state 1, an unparsed entity, an external entity in
// state 0, and an undeclared name reached through another entity.
TEST(EntityExpansion, Failures) {
    Table t;
    t.internal(u"self", u"a&self;");
    t.internal(u"ping", u"&pong;");
    t.internal(u"pong", u"&ping;");
    t.internal(u"bad", u"<a>", 1);
    t.external(u"pic", true, 2);
    t.external(u"chap", false, 0);
    t.external(u"chap2", false, 2);
    t.entities[u"chap2"].literalValue = u"text";
    t.internal(u"usesMissing", u"&missing;");
    WideString text;
    EXPECT_EQ(TdomEntityExpander(t.lookup()).expandEntity(u"self", text), TdomExpansionResult::Circular);
    EXPECT_EQ(TdomEntityExpander(t.lookup()).expandEntity(u"ping", text), TdomExpansionResult::Circular);
    EXPECT_EQ(TdomEntityExpander(t.lookup()).expandEntity(u"bad", text), TdomExpansionResult::Unusable);
    EXPECT_EQ(TdomEntityExpander(t.lookup()).expandEntity(u"pic", text), TdomExpansionResult::Unparsed);
    EXPECT_EQ(TdomEntityExpander(t.lookup()).expandEntity(u"chap", text), TdomExpansionResult::Unresolvable);
    EXPECT_EQ(TdomEntityExpander(t.lookup()).expandEntity(u"chap2", text), TdomExpansionResult::Ok);
    // With the third argument false, an external entity is refused even though it has a literal
    // value.
    EXPECT_EQ(TdomEntityExpander(t.lookup(), {}, false).expandEntity(u"chap2", text), TdomExpansionResult::External);
    TdomEntityExpander ex(t.lookup());
    EXPECT_EQ(ex.expandEntity(u"usesMissing", text), TdomExpansionResult::Undeclared);
    // The name reported is the innermost undeclared one, not the one asked for, and the output
    // text is left empty.
    EXPECT_EQ(ex.failedName(), u"missing");
    EXPECT_TRUE(text.empty());
}

// "lol12" would expand to 3 times 10^12 characters. It must be refused while producing at most
// twice maxChars and with at most 20 lookups for its 13 entities.
TEST(EntityExpansion, BillionLaughsIsRefusedWithinBudget) {
    Table t;
    t.internal(u"lol0", u"lol");
    for (int i = 1; i <= 12; ++i) {
        WideString v;
        for (int k = 0; k < 10; ++k) v += u"&lol" + num(i - 1) + u";";
        t.internal(u"lol" + num(i), v);
    }
    TdomEntityExpander ex(t.lookup());
    WideString text;
    EXPECT_EQ(ex.expandEntity(u"lol12", text), TdomExpansionResult::TooLarge);
    EXPECT_LE(ex.producedChars(), 2 * TdomExpansionLimits{}.maxChars);
    EXPECT_LE(t.lookups, 20u) << "each entity is looked up once per call";
    // A small one of the same shape works.
    EXPECT_EQ(TdomEntityExpander(t.lookup()).expandEntity(u"lol3", text), TdomExpansionResult::Ok);
    // "lol3" is 10^3 copies of "lol": 3000 characters.
    EXPECT_EQ(text.size(), 3000u);
}

// A chain of 5001 references is refused, while its last 101 links, from e4900 to "end", expand. So
// the depth bound lies between those two lengths.
TEST(EntityExpansion, DepthBudget) {
    Table t;
    constexpr int kChain = 5000;
    for (int i = 0; i < kChain; ++i) t.internal(u"e" + num(i), u"&e" + num(i + 1) + u";");
    t.internal(u"e" + num(kChain), u"end");
    WideString text;
    EXPECT_EQ(TdomEntityExpander(t.lookup()).expandEntity(u"e0", text), TdomExpansionResult::TooLarge);
    EXPECT_EQ(TdomEntityExpander(t.lookup()).expandEntity(u"e" + num(kChain - 100), text), TdomExpansionResult::Ok);
    EXPECT_EQ(text, u"end");
}

// Each kind asks whether anything reachable from the named entity has that property. LessThan also
// hits on state 1, as "viaBroken" shows. External hits both parsed and unparsed entities, while
// Unparsed hits only the unparsed one.
TEST(EntityTests, Kinds) {
    Table t;
    t.internal(u"plain", u"text &amp; &lt;");
    t.internal(u"lt", u"&#60;");  // a redeclared predefined entity is looked up like any other
    t.internal(u"tag", u"<b>bold</b>");
    t.internal(u"viaTag", u"x&tag;");
    t.internal(u"self", u"&viaSelf;");
    t.internal(u"viaSelf", u"&self;");
    t.external(u"file", false, 2);
    t.internal(u"viaFile", u"&file;");
    t.external(u"pic", true, 2);
    t.internal(u"viaPic", u"&pic;");
    t.internal(u"broken", u"x", 1);
    t.internal(u"viaBroken", u"&broken;");
    t.internal(u"undeclared", u"&nowhere;");
    auto lk = t.lookup();
    using K = TdomEntityTestKind;
    using R = TdomEntityTestResult;
    EXPECT_EQ(TestEntityReferences(K::LessThan, u"plain", false, lk), R::NoHit);
    EXPECT_EQ(TestEntityReferences(K::LessThan, u"viaTag", false, lk), R::Hit);
    EXPECT_EQ(TestEntityReferences(K::LessThan, u"viaBroken", false, lk), R::Hit);
    EXPECT_EQ(TestEntityReferences(K::Circular, u"self", false, lk), R::Hit);
    EXPECT_EQ(TestEntityReferences(K::Circular, u"viaTag", false, lk), R::NoHit);
    EXPECT_EQ(TestEntityReferences(K::External, u"viaFile", false, lk), R::Hit);
    EXPECT_EQ(TestEntityReferences(K::External, u"viaPic", false, lk), R::Hit);
    EXPECT_EQ(TestEntityReferences(K::Unparsed, u"viaPic", false, lk), R::Hit);
    EXPECT_EQ(TestEntityReferences(K::Unparsed, u"viaFile", false, lk), R::NoHit);
    EXPECT_EQ(TestEntityReferences(K::Unresolvable, u"viaBroken", false, lk), R::Hit);
    WideString missing;
    // An undeclared reference gives Undeclared, with its name written through the optional
    // pointer. When the fourth argument is true, the same reference counts as no hit.
    EXPECT_EQ(TestEntityReferences(K::External, u"undeclared", false, lk, &missing), R::Undeclared);
    EXPECT_EQ(missing, u"nowhere");
    EXPECT_EQ(TestEntityReferences(K::External, u"undeclared", true, lk), R::NoHit);
    // The non-circular tests end on a circle instead of walking it forever.
    EXPECT_EQ(TestEntityReferences(K::External, u"self", false, lk), R::NoHit);
}

// Without memoising entities, the 10^30 paths could never be walked. Five kinds times 31 entities,
// each looked up once, bounds the lookups at 155.
TEST(EntityTests, ChainOfTenfoldReferencesIsAnsweredOnce) {
    // 30 entities, each naming the previous one ten times: 10^30 paths, 30 entities.
    Table t;
    t.internal(u"c0", u"leaf");
    for (int i = 1; i <= 30; ++i) {
        WideString v;
        for (int k = 0; k < 10; ++k) v += u"&c" + num(i - 1) + u";";
        t.internal(u"c" + num(i), v);
    }
    t.lookups = 0;
    for (auto kind : {TdomEntityTestKind::Circular, TdomEntityTestKind::External, TdomEntityTestKind::LessThan,
                      TdomEntityTestKind::Unparsed, TdomEntityTestKind::Unresolvable})
        EXPECT_EQ(TestEntityReferences(kind, u"c30", false, t.lookup()), TdomEntityTestResult::NoHit);
    EXPECT_LE(t.lookups, 5u * 31u);
}

// 2000 calls, covering two kinds with different flags, are answered with 4 lookups in total: "big"
// and "small" once for each kind.
TEST(EntityTests, ARunAnswersEachTestOfAnEntityOnce) {
    // Validation asks the same tests at every reference to an entity; the run's memo walks
    // (and so cuts) the entity's value once, however many references ask.
    Table t;
    t.internal(u"big", WideString(50000, u'y') + u"&small;");
    t.internal(u"small", u"s");
    TdomEntityTestMemo memo;
    t.lookups = 0;
    for (int i = 0; i < 1000; ++i) {
        EXPECT_EQ(memo.test(TdomEntityTestKind::Unparsed, u"big", false, t.lookup()), TdomEntityTestResult::NoHit);
        EXPECT_EQ(memo.test(TdomEntityTestKind::Circular, u"big", true, t.lookup()), TdomEntityTestResult::NoHit);
    }
    EXPECT_EQ(t.lookups, 4u);
}

// The 200001 links close back on d0. A recursive walk this deep would exhaust the stack, so the
// circle must be found iteratively.
TEST(EntityTests, DeepChainWithoutRecursion) {
    Table t;
    constexpr int kChain = 200000;
    for (int i = 0; i < kChain; ++i) t.internal(u"d" + num(i), u"&d" + num(i + 1) + u";");
    t.internal(u"d" + num(kChain), u"&d0;");
    EXPECT_EQ(TestEntityReferences(TdomEntityTestKind::Circular, u"d0", false, t.lookup()), TdomEntityTestResult::Hit);
}

// Runs of spaces become one space and leading and trailing spaces are dropped; a tab is left as it
// is.
TEST(AttributeValues, CollapseSpaces) {
    EXPECT_EQ(CollapseSpaces(u"  a   b c  "), u"a b c");
    EXPECT_EQ(CollapseSpaces(u"   "), u"");
    EXPECT_EQ(CollapseSpaces(u"a\tb"), u"a\tb");
}

}  // namespace

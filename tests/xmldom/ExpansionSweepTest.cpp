// Documents that expand entities legitimately, generated here from 10 KB up (tables, notices,
// many small references, markup in entities, declared defaults on every element, expansion to
// ten times the document, external entities of text and of markup up to 10 MB, thousands of
// elements with dozens of declared defaults each), against what their expansion must give: the
// same tree as the document with every entity and default written out by hand, whatever ran
// before (copies of the root kept by the application first). And the hostile ones, refused.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "BoundCases.h"
#include "DomTestSupport.h"
#include "XmlDom.h"

using namespace domtest;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

/// A generated document and the same document with its entities and defaults written out;
/// its external entities by system identifier.
struct Generated {
    std::string text;
    std::string expanded;
    std::map<std::string, std::string> external;
};

/// Equal texts, or where they first differ: multi-megabyte texts are compared by their hash,
/// so that a failure reports a position, not both texts.
template <class Text>
::testing::AssertionResult sameText(const Text& actual, const Text& expected) {
    using Hash = std::hash<Text>;
    if (actual.size() == expected.size() && Hash{}(actual) == Hash{}(expected) && actual == expected)
        return ::testing::AssertionSuccess();
    size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
    const auto around = [at](const Text& t) {
        const size_t from = at > 20 ? at - 20 : 0;
        const Text part = t.substr(from, 60);
        return std::string(part.begin(), part.end());  // code units above 127 shown cut
    };
    return ::testing::AssertionFailure() << "lengths " << actual.size() << " and " << expected.size()
                                         << ", first difference at " << at << ": \"" << around(actual) << "\" where \""
                                         << around(expected) << "\" was expected";
}

/// A book whose chapters are external parsed entities of about `chapterBytes` each, `chapters`
/// of them: paragraphs of markup, or (markup false) plain text.
Generated externalBook(int chapters, size_t chapterBytes, bool markup) {
    Generated g;
    std::string dtd =
        "<!ELEMENT book (ch*)><!ELEMENT ch (#PCDATA|p)*><!ELEMENT p (#PCDATA|em)*><!ELEMENT em (#PCDATA)>";
    std::string body;
    for (int c = 0; c < chapters; ++c) {
        const std::string name = "c" + std::to_string(c);
        dtd += "<!ENTITY " + name + " SYSTEM '" + name + ".xml'>";
        std::string chapter;
        const std::string line = markup ? "<p>Torque the <em>wheel nuts</em> in a cross pattern, step @.</p>\n"
                                        : "Torque the wheel nuts in a cross pattern, then check again.\n";
        for (size_t i = 0; chapter.size() < chapterBytes; ++i) {
            const size_t at = line.find('@');
            chapter += at == std::string::npos ? line : line.substr(0, at) + std::to_string(i) + line.substr(at + 1);
        }
        g.external[name + ".xml"] = chapter;
        body += "<ch>&" + name + ";</ch>";
        g.expanded += "<ch>" + chapter + "</ch>";
    }
    g.text = "<?xml version='1.0'?>\n<!DOCTYPE book [" + dtd + "]>\n<book>" + body + "</book>";
    g.expanded = "<book>" + g.expanded + "</book>";
    return g;
}

/// `elements` elements, each given `attributes` declared defaults of `valueChars` characters.
Generated manyDefaults(int elements, int attributes, size_t valueChars) {
    Generated g;
    std::string dtd = "<!ELEMENT r (e*)><!ELEMENT e EMPTY><!ATTLIST e";
    std::string written;
    for (int a = 0; a < attributes; ++a) {
        const std::string value = std::string(valueChars - 1, static_cast<char>('a' + a % 26)) + "0";
        dtd += " a" + std::to_string(a) + " CDATA '" + value + "'";
        written += " a" + std::to_string(a) + "='" + value + "'";
    }
    dtd += ">";
    g.text = "<?xml version='1.0'?>\n<!DOCTYPE r [" + dtd + "]>\n<r>";
    g.expanded = "<r>";
    for (int i = 0; i < elements; ++i) {
        g.text += "<e/>";
        g.expanded += "<e" + written + "/>";
    }
    g.text += "</r>";
    g.expanded += "</r>";
    return g;
}

enum class Kind { Tables, Notices, SmallReferences, Markup, Defaults, TenTimes };

const char* nameOf(Kind kind) {
    switch (kind) {
    case Kind::Tables: return "tables";
    case Kind::Notices: return "notices";
    case Kind::SmallReferences: return "small references";
    case Kind::Markup: return "markup";
    case Kind::Defaults: return "defaults";
    case Kind::TenTimes: return "ten times";
    }
    return "";
}

/// A document of about `bytes` of the kind: declarations, then one line per item until the size ("@" in a line is its
/// number).
Generated generate(Kind kind, size_t bytes) {
    const std::string notice(200, 'n');
    const std::string hundred =
        "Check the level of the brake fluid, replace it every two years, and bleed the circuit after. ";
    std::string dtd, line, expandedLine;
    switch (kind) {
    case Kind::Tables:
        dtd = "<!ELEMENT doc (step*)><!ELEMENT step (t)><!ATTLIST step n CDATA #REQUIRED><!ELEMENT t (r+)>"
              "<!ELEMENT r (c+)><!ELEMENT c (#PCDATA)>"
              "<!ENTITY tbl '<t><r><c>torque</c><c>25 Nm</c></r><r><c>angle</c><c>90&#176;</c></r></t>'>";
        line = "<step n='@'>&tbl;</step>\n";
        expandedLine = "<step n='@'><t><r><c>torque</c><c>25 Nm</c></r><r><c>angle</c><c>90\xC2\xB0</c></r></t>"
                       "</step>\n";
        break;
    case Kind::Notices:
        dtd = "<!ELEMENT doc (p*)><!ELEMENT p (#PCDATA)><!ENTITY notice '" + notice + "'>";
        line = "<p>Step @: &notice;</p>\n";
        expandedLine = "<p>Step @: " + notice + "</p>\n";
        break;
    case Kind::SmallReferences:
        dtd = "<!ELEMENT doc (v*)><!ELEMENT v (#PCDATA)><!ENTITY t '25'><!ENTITY u 'Nm'><!ENTITY s ' '>"
              "<!ENTITY q '&t;&s;&u;'>";
        line = "<v>&t;&s;&u; &amp; &q;/@</v>\n";
        expandedLine = "<v>25 Nm &#38; 25 Nm/@</v>\n";
        break;
    case Kind::Markup:
        dtd = "<!ELEMENT doc (p*)><!ELEMENT p (#PCDATA|em|b)*><!ELEMENT em (#PCDATA)><!ELEMENT b (#PCDATA|em)*>"
              "<!ENTITY warn 'Disconnect the <em>battery</em> first. <b>Do <em>not</em> skip</b> &amp; wait.'>";
        line = "<p>@: &warn;</p>\n";
        expandedLine = "<p>@: Disconnect the <em>battery</em> first. <b>Do <em>not</em> skip</b> &#38; wait.</p>\n";
        break;
    case Kind::Defaults:
        dtd = "<!ELEMENT doc (e*)><!ELEMENT e (#PCDATA)><!ENTITY unit 'Nm'>"
              "<!ATTLIST e n CDATA #REQUIRED a CDATA '1' b CDATA 'two words' c (x|y) 'x' d CDATA '&unit;' "
              "f CDATA #FIXED 'F'>";
        line = "<e n='@'>v</e>\n";
        expandedLine = "<e n='@' a='1' b='two words' c='x' d='Nm' f='F'>v</e>\n";
        break;
    case Kind::TenTimes:
        dtd = "<!ELEMENT doc (p*)><!ELEMENT p (#PCDATA)><!ENTITY b '" + hundred + "'>";
        line = "<p>&b;</p>\n";
        expandedLine = "<p>" + hundred + "</p>\n";
        break;
    }
    Generated g;
    g.text = "<?xml version='1.0' encoding='UTF-8'?>\n<!DOCTYPE doc [" + dtd + "]>\n<doc>\n";
    g.expanded = "<doc>\n";
    auto numbered = [](const std::string& s, size_t i) {
        const size_t at = s.find('@');
        return at == std::string::npos ? s : s.substr(0, at) + std::to_string(i) + s.substr(at + 1);
    };
    for (size_t i = 0; g.text.size() < bytes; ++i) {
        g.text += numbered(line, i);
        g.expanded += numbered(expandedLine, i);
    }
    g.text += "</doc>\n";
    g.expanded += "</doc>\n";
    return g;
}

/// Reads documents and writes elements back, with every report kept.
class ExpansionSweep : public ::testing::Test {
protected:
    void SetUp() override {
        impl.OnError = [this](TObject*, TdomError* e, bool& go) {
            kinds.push_back(e->getKind());
            go = true;
        };
        impl.OnExternalParsedEntity = [this](TObject*, const WideString&, const WideString&, const WideString& systemId,
                                             std::unique_ptr<TStream>& stream, TXmlParserAction& action) {
            auto it = external->find(std::string(systemId.begin(), systemId.end()));
            if (it == external->end()) return;
            stream = std::make_unique<TStringStream>(it->second);
            action = PARSER_STREAM;
        };
    }
    TdomDocument* read(const std::string& text) {
        TXmlToDomParser parser;
        parser.SetDOMImpl(&impl);
        return parser.stringToDom(text);
    }
    std::string write(TdomNode* node) {
        TDomToXmlParser writer;
        writer.SetDOMImpl(&impl);
        std::string out;
        writer.writeToString(node, u"UTF-8", out);
        return out;
    }
    /// The generated document, copied `copies` times, validated in mode 0: valid, without a
    /// report, and the same tree as the one written out by hand.
    void expectAccepted(Kind kind, size_t bytes, int copies) {
        const Generated g = generate(kind, bytes);
        expectAccepted(g,
                       std::string(nameOf(kind)) + ", " + std::to_string(g.text.size()) + " bytes, " +
                           std::to_string(copies) + " copies",
                       copies);
    }
    void expectAccepted(const Generated& g, const std::string& where, int copies) {
        external = &g.external;
        TdomDocument* expected = read(g.expanded);
        const std::string expectedText = write(expected->getDocumentElement());
        const WideString expectedContent = expected->getDocumentElement()->getTextContent();
        impl.freeDocument(expected);
        kinds.clear();
        TdomDocument* doc = read(g.text);
        ASSERT_TRUE(doc->buildASModel()) << where;
        TdomElement* root = doc->getDocumentElement();
        for (int i = 0; i < copies; ++i) {
            TdomNode* copy = root->cloneNode(true);
            if (i == 0 || i == copies - 1) {
                EXPECT_TRUE(sameText(copy->getTextContent(), expectedContent)) << where << ", copy " << i;
            }
        }
        EXPECT_TRUE(doc->validateDocument(0)) << where;
        EXPECT_EQ(kinds, std::vector<int>{}) << where;
        EXPECT_TRUE(sameText(write(root), expectedText)) << where;
        impl.freeDocument(doc);
    }

    TDomImplementation impl;
    std::vector<int> kinds;
    const std::map<std::string, std::string> none;
    const std::map<std::string, std::string>* external = &none;  ///< what the entity handler delivers
};

const Kind kKinds[] = {Kind::Tables, Kind::Notices,  Kind::SmallReferences,
                       Kind::Markup, Kind::Defaults, Kind::TenTimes};

TEST_F(ExpansionSweep, LegitimateExpansionIsAcceptedWhateverRanBefore) {
    // Every kind at 10 KB after 100 copies of the root, at 100 KB after 10 and at 1 MB; tables
    // and defaults (the most nodes made) at 5 MB. Under the sanitizers, slower many times, fewer
    // copies and large documents.
    for (Kind kind : kKinds) {
        const bool most = kind == Kind::Tables || kind == Kind::Defaults;
        expectAccepted(kind, 10'000, kSanitized ? 20 : 100);
        expectAccepted(kind, 100'000, kSanitized ? 2 : 10);
        if (!kSanitized) expectAccepted(kind, 1'000'000, 2);
        else if (kind == Kind::Defaults) expectAccepted(kind, 1'000'000, 0);
        if (!kSanitized && most) expectAccepted(kind, 5'000'000, 1);
    }
    // The largest: 50 MB in the plain build, 2 MB under the sanitizers.
    expectAccepted(Kind::Notices, kSanitized ? 2'000'000 : 50'000'000, 0);
}

TEST_F(ExpansionSweep, ExternalEntitiesCountAsReadAndAreMadeOnce) {
    // Chapters read from outside are characters read as the document's own are, and making
    // them costs them once: a book of text or of markup from 1 to 10 MB is accepted and copied
    // whole, as is one chapter of 4.2 and of 5 million characters.
    const struct {
        int chapters;
        size_t bytes;
        bool markup;
    } books[] = {{1, 1'000'000, false}, {1, 4'200'000, false},  {1, 5'000'000, false}, {4, 250'000, true},
                 {12, 634'000, true},   {10, 1'000'000, false}, {10, 1'000'000, true}};
    for (const auto& b : books) {
        const size_t bytes = kSanitized ? b.bytes / 20 : b.bytes;
        expectAccepted(externalBook(b.chapters, bytes, b.markup),
                       std::to_string(b.chapters) + " external chapters of " + std::to_string(bytes) +
                           (b.markup ? " bytes of markup" : " bytes of text"),
                       1);
    }
}

TEST_F(ExpansionSweep, ManyDeclaredDefaultsAreAccepted) {
    // A default costs what its name and literal cost: thousands of elements with dozens of
    // declared defaults are accepted, each element given all of them.
    const struct {
        int elements, attributes;
        size_t chars;
    } cases[] = {{2'000, 40, 10}, {7'000, 14, 10}, {10'000, 13, 10}, {10'000, 16, 10}, {20'000, 11, 30}};
    for (const auto& c : cases) {
        const int elements = kSanitized ? c.elements / 10 : c.elements;
        expectAccepted(manyDefaults(elements, c.attributes, c.chars),
                       std::to_string(elements) + " elements of " + std::to_string(c.attributes) + " defaults of " +
                           std::to_string(c.chars) + " characters",
                       1);
    }
}

TEST_F(ExpansionSweep, TheBoundIsThatOfTheOperationsOwnDocument) {
    // A document that makes more than the fixed allowance, within 25 times its size: accepted
    // while an empty document uses its schema query, and after that document is gone (its
    // models kept: they are not the borrower's to clear).
    const Generated g = generate(Kind::TenTimes, kSanitized ? 400'000 : 1'000'000);
    for (bool freeOther : {false, true}) {
        TdomDocument* doc = read(g.text);
        ASSERT_TRUE(doc->buildASModel());
        TdomDocument* other = impl.createEmptyDocument(u"");
        other->setSchemaQuery(doc->getSchemaQuery());
        if (freeOther) impl.freeDocument(other);
        kinds.clear();
        EXPECT_TRUE(doc->validateDocument(0)) << freeOther;
        EXPECT_EQ(kinds, std::vector<int>{}) << freeOther;
        if (!freeOther) impl.freeDocument(other);
        impl.freeDocument(doc);
    }
    // Built by hand, its size is what it holds now: 600,000 characters of its own let one
    // reference make 10 million, however often it is expanded and its content freed; once
    // the text is gone, no more.
    WideString subset = u"<!ENTITY small '" + WideString(100'000, u's') + u"'><!ENTITY big '";
    for (int i = 0; i < 100; ++i) subset += u"&small;";
    subset += u"'>";
    TdomDocument* doc = impl.createEmptyDocument(u"");
    doc->appendChild(doc->createDocumentTypeDecl(u"r", u"", u"", subset));
    TdomElement* root = doc->createElement(u"r");
    doc->appendChild(root);
    TdomNode* own = root->appendChild(doc->createTextNode(WideString(500'000, u'x')));
    auto* ref = static_cast<TdomEntityReference*>(root->appendChild(doc->createEntityReference(u"big")));
    ASSERT_TRUE(doc->buildASModel());
    for (int i = 0; i < (kSanitized ? 2 : 5); ++i) {
        ref->expand();
        ASSERT_EQ(ref->getTextContent().size(), 10'000'000u) << i;
        ref->setIsReadonly(false);
        ref->clear();
        ref->setIsReadonly(true);
    }
    root->removeChild(own);
    EXPECT_THROW(ref->expand(), EInvalid_Access_Err);
    impl.freeDocument(doc);
}

TEST_F(ExpansionSweep, ARefusedExpansionLeavesWhatEarlierCallsMade) {
    // A reference expanded while its document held enough text; the text goes, so that the
    // same expansion is now past the bound. expand raises and puts the old content back; a
    // validation that expands references in place refuses and leaves it too.
    WideString subset = u"<!ENTITY small '" + WideString(100'000, u's') + u"'><!ENTITY big '";
    for (int i = 0; i < 100; ++i) subset += u"&small;";
    subset += u"'>";
    TdomDocument* doc = impl.createEmptyDocument(u"");
    doc->appendChild(doc->createDocumentTypeDecl(u"r", u"", u"", subset));
    TdomElement* root = doc->createElement(u"r");
    doc->appendChild(root);
    TdomNode* own = root->appendChild(doc->createTextNode(WideString(500'000, u'x')));
    auto* ref = static_cast<TdomEntityReference*>(root->appendChild(doc->createEntityReference(u"big")));
    ASSERT_TRUE(doc->buildASModel());
    ref->expand();
    ASSERT_EQ(ref->getTextContent().size(), 10'000'000u);
    root->removeChild(own);
    EXPECT_THROW(ref->expand(), EInvalid_Access_Err);
    EXPECT_EQ(ref->getTextContent().size(), 10'000'000u);
    kinds.clear();
    EXPECT_FALSE(doc->validateDocument(1));
    EXPECT_EQ(kinds.front(), 32);
    EXPECT_EQ(ref->getTextContent().size(), 10'000'000u);
    EXPECT_EQ(root->getChildCount(), 1);
    impl.freeDocument(doc);
}

TEST_F(ExpansionSweep, ARefusedValidationTakesBackTheDefaultsItAdded) {
    // Elements inside an entity's content get their defaults: past the node bound, no default
    // stays, and the same call refuses again.
    const std::string text = "<!DOCTYPE r [<!ELEMENT r ANY><!ELEMENT e EMPTY><!ATTLIST e a CDATA 'x' b CDATA 'y' "
                             "c CDATA 'z'><!ENTITY m '" +
                             std::string(400, 'e').replace(0, 400,
                                                           [] {
                                                               std::string s;
                                                               for (int i = 0; i < 100; ++i) s += "<e/>";
                                                               return s;
                                                           }()) +
                             "'>]><r>" +
                             [] {
                                 std::string s;
                                 for (int i = 0; i < 1000; ++i) s += "&m;";
                                 return s;
                             }() +
                             "</r>";
    TdomDocument* doc = read(text);
    ASSERT_TRUE(doc->buildASModel());
    auto defaulted = [doc] {
        int n = 0;
        std::vector<TdomNode*> stack{doc->getDocumentElement()};
        while (!stack.empty()) {
            TdomNode* node = stack.back();
            stack.pop_back();
            if (node->getNodeType() == ntElement_Node) n += static_cast<TdomElement*>(node)->getAttributeCount();
            for (TdomNode* c = node->getFirstChild(); c; c = c->getNextSibling()) stack.push_back(c);
        }
        return n;
    };
    for (int round = 0; round < 2; ++round) {
        kinds.clear();
        EXPECT_FALSE(doc->validateDocument(0)) << round;
        ASSERT_FALSE(kinds.empty());
        EXPECT_EQ(kinds.front(), 32);
        EXPECT_EQ(defaulted(), 0) << round;
    }
    impl.freeDocument(doc);
}

TEST_F(ExpansionSweep, DefaultsOfElementsInEntityContentAreCountedBeforeAnythingIsMade) {
    // The elements of an entity's content get declared defaults, through a reference to it or
    // through another entity's text: enough of them to pass the node bound, so the validation
    // is refused before it replaces a reference, and the same call answers the same again.
    std::string elements, refs;
    for (int i = 0; i < 100; ++i) elements += "<e a=\"1\"/>";
    for (int i = 0; i < 1000; ++i) refs += i % 2 ? "&m;." : "&n;.";
    const std::string text = "<!DOCTYPE r [<!ELEMENT r ANY><!ELEMENT e EMPTY><!ATTLIST e a CDATA 'x' b CDATA 'y' "
                             "c CDATA 'z' d CDATA 'w'><!ENTITY m '" +
                             elements + "'><!ENTITY n '<!--&m;--><e/>&m;'>]><r>" + refs + "</r>";
    TdomDocument* doc = read(text);
    ASSERT_TRUE(doc->buildASModel());
    const std::string before = write(doc->getDocumentElement());
    std::vector<int> first;
    for (int round = 0; round < 2; ++round) {
        kinds.clear();
        EXPECT_FALSE(doc->validateDocument(0)) << round;
        ASSERT_FALSE(kinds.empty());
        EXPECT_EQ(kinds.front(), 32);
        EXPECT_TRUE(sameText(write(doc->getDocumentElement()), before)) << round;
        if (round == 0) first.assign(kinds.begin(), kinds.end());
        else EXPECT_EQ(std::vector<int>(kinds.begin(), kinds.end()), first);
    }
    impl.freeDocument(doc);
}

TEST_F(ExpansionSweep, AmplifyingDocumentsAreRefused) {
    auto refs = [](const std::string& name, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += "&" + name + ";";
        return s;
    };
    std::string markup;
    for (int i = 0; i < 2500; ++i) markup += "<a/>";
    std::string laughs = "<!ENTITY l0 'ha'>";
    for (int i = 1; i <= 12; ++i)
        laughs += "<!ENTITY l" + std::to_string(i) + " '" + refs("l" + std::to_string(i - 1), 10) + "'>";
    std::string elements;
    for (int i = 0; i < 1000; ++i) elements += "<e/>";
    // Exponential entities in content, an attribute value and a declared default; markup 990
    // and 100,000 times; entity text in a declared default on every element.
    const std::string head = "<!DOCTYPE r [<!ELEMENT r ANY><!ELEMENT a EMPTY><!ELEMENT e EMPTY>";
    std::vector<std::string> hostile = {
        head + laughs + "]><r>&l12;</r>",
        head + laughs + "<!ATTLIST r v CDATA #IMPLIED>]><r v='&l12;'/>",
        head + laughs + "<!ATTLIST e v CDATA '&l12;'>]><r><e/></r>",
        head + "<!ENTITY m '" + markup + "'>]><r>" + refs("m", 990) + "</r>",
        head + "<!ENTITY m '" + markup + "'>]><r>" + refs("m", 100'000) + "</r>",
        head + "<!ENTITY b '" + std::string(1000, 'x') + "'><!ATTLIST e v CDATA '" + refs("b", 100) + "'>]><r>" +
            elements + "</r>",
    };
    // Empty elements buy no amplification: 3 MB of them and 300 references to an entity of a
    // million characters (the plain build only: large).
    if (!kSanitized) {
        std::string empties;
        for (int i = 0; i < 750'000; ++i) empties += "<a/>";
        hostile.push_back(head + "<!ENTITY m '" + std::string(1'000'000, 'x') + "'>]><r>" + empties + refs("m", 300) +
                          "</r>");
    }
    for (size_t i = 0; i < hostile.size(); ++i) {
        TdomDocument* doc = read(hostile[i]);
        ASSERT_TRUE(doc->buildASModel()) << i;
        kinds.clear();
        EXPECT_FALSE(doc->validateDocument(0)) << i;
        ASSERT_FALSE(kinds.empty()) << i;
        EXPECT_EQ(kinds.front(), 32) << i;
        impl.freeDocument(doc);
    }
}

TEST_F(ExpansionSweep, TheBoundDecidesTheWholeTableOneWayWhateverRanBefore) {
    // Every document of the table, accepted whole (the same tree as written out by hand) or
    // refused with kind 32 and the document left as it was, so that the same call answers the
    // same again.
    for (const boundcases::Case& c : boundcases::table(kSanitized)) {
        const boundcases::Document d = c.make();
        Generated g{d.text, d.expanded, d.external};
        external = &g.external;
        if (c.accept && c.operation == boundcases::Operation::Validate) {
            expectAccepted(g, c.name, 1);
            continue;
        }
        kinds.clear();
        TdomDocument* doc = read(d.text);
        ASSERT_TRUE(doc->buildASModel()) << c.name;
        if (c.accept) {
            // Imported into a document of the same declarations, then validated there.
            TdomDocument* target = impl.createEmptyDocument(u"");
            TdomDocumentTypeDecl* decl = doc->getDocTypeDecl();
            target->appendChild(target->createDocumentTypeDecl(decl->getName(), decl->getPublicId(),
                                                               decl->getSystemId(), decl->getInternalSubset()));
            target->appendChild(target->importNode(doc->getDocumentElement(), true));
            impl.freeDocument(doc);
            ASSERT_TRUE(target->buildASModel()) << c.name;
            EXPECT_TRUE(target->validateDocument(0)) << c.name;
            EXPECT_EQ(kinds, std::vector<int>{}) << c.name;
            TdomDocument* expected = read(d.expanded);
            EXPECT_TRUE(sameText(write(target->getDocumentElement()), write(expected->getDocumentElement()))) << c.name;
            impl.freeDocument(expected);
            impl.freeDocument(target);
            continue;
        }
        const std::string before = write(doc->getDocumentElement());
        for (int round = 0; round < 2; ++round) {
            kinds.clear();
            EXPECT_FALSE(doc->validateDocument(0)) << c.name << ", round " << round;
            ASSERT_FALSE(kinds.empty()) << c.name;
            EXPECT_EQ(kinds.front(), 32) << c.name;
            EXPECT_TRUE(sameText(write(doc->getDocumentElement()), before)) << c.name << ", round " << round;
        }
        impl.freeDocument(doc);
    }
}

}  // namespace

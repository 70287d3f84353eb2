// Tests of the schema road: the schema builder fed by hand and through the DTD parser component
// (content models, enumerations, duplicate kinds, attribute types and defaults, parameter
// entities in both subsets, attribute lists ahead of their elements, hostile DTDs), and the
// source-code operations of the reading component.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CodePages.h"
#include "DomExceptions.h"
#include "XmlDom.h"

using namespace xmldom;

namespace {

// Exercises the schema-building path with GoogleTest: a source-code container that joins text
// pieces, a schema builder driven by hand through its DTD event methods, and a DTD parser that
// turns external and internal subsets into a schema model. The ErrorLog helper hooks the
// implementation's error callback to record each reported error kind and clue, and its goOn flag
// decides whether a run continues after an error. The ASBuilding fixture wires a bare reader to a
// builder and a fresh model and opens an internal-subset run in SetUp, so hand-fired events arrive
// inside an active run. The DtdToAS fixture feeds text to a TDtdToASParser whose reader passes
// events through a test handler to the builder. External parameter entities are supplied through
// the implementation's OnExternalParsedEntity callback, and utf8 turns wide strings into readable
// assertion messages.
std::string utf8(const WideString& s) { return ToUtf8(s); }

/// An implementation that records the kinds and clues of the errors it is told of.
struct ErrorLog {
    // The implementation whose OnError callback is set in the constructor; tests hand its address
    // to readers and parsers so that their errors land in the two lists below.
    TDomImplementation impl;
    // Error kinds in the order they were reported; tests compare the whole vector, so an
    // unexpected extra error fails them as surely as a missing one.
    std::vector<int> kinds;
    // One clue per entry in kinds, at the same index, converted to UTF-8 so that it compares with
    // plain string literals.
    std::vector<std::string> clues;
    /// Whether the run goes on after an error (fatal ones included).
    bool goOn = true;
    // The lambda captures this, so an ErrorLog must stay where it was built: a copy or move would
    // keep a callback that writes into the old object.
    ErrorLog() {
        impl.OnError = [this](TObject*, TdomError* e, bool& go) {
            kinds.push_back(e->getKind());
            clues.push_back(utf8(e->getClue()));
            // goOn is read each time an error arrives, so a test can change it between calls and
            // thereby choose which errors stop the run.
            go = goOn;
        };
    }
};

}  // namespace

// ------------------------------------------------------------------ source code

TEST(SourceCode, PiecesJoinInOrder) {
    // A fresh container holds no pieces and answers a lookup of index 0 with nullptr instead of
    // failing.
    TXmlSourceCode code;
    EXPECT_EQ(code.getCount(), 0);
    EXPECT_EQ(code.item(0), nullptr);
    code.add(u"<a>");
    code.add(u"x");
    code.add(u"</a>");
    EXPECT_EQ(code.getCount(), 3);
    EXPECT_EQ(code.item(1)->getText(), u"x");
    // A negative index is out of range just like one past the end, and also yields nullptr.
    EXPECT_EQ(code.item(-1), nullptr);
    // The text is the pieces joined in the order they were added, with no separator between them.
    EXPECT_EQ(code.getText(), u"<a>x</a>");
    code.clear();
    EXPECT_EQ(code.getText(), u"");
}

// Parses the joined pieces of a source-code container into a new document, which the caller must
// free through the implementation.
TEST(SourceCode, SourceCodeToDomReadsTheJoinedText) {
    ErrorLog log;
    TXmlToDomParser parser;
    parser.SetDOMImpl(&log.impl);
    // The inner catch checks the message and then rethrows, so EXPECT_THROW still sees an
    // EAccessViolation and passes only when both the type and the text match.
    EXPECT_THROW(
        try { parser.sourceCodeToDom(nullptr); } catch (const EAccessViolation& e) {
            EXPECT_EQ(e.Message, "TXmlSourceCode not specified.");
            throw;
        },
        EAccessViolation);
    TXmlSourceCode code;
    code.add(u"<root a='1'>");
    // Holds a Latin letter and a Cyrillic one, so the check below shows that characters outside
    // ASCII come through the UTF-16 path unchanged.
    code.add(u"caf\u00e9 \u0416");
    code.add(u"</root>");
    TdomDocument* doc = parser.sourceCodeToDom(&code);
    ASSERT_NE(doc, nullptr);
    TdomElement* root = doc->getDocumentElement();
    ASSERT_NE(root, nullptr);
    // The root's first child is the text node that lies between the start and end tags built from
    // the three pieces.
    EXPECT_EQ(root->getFirstChild()->getNodeValue(), u"caf\u00e9 \u0416");
    // The document comes from the parser, so it is released through the implementation that was
    // handed to the parser.
    log.impl.freeDocument(doc);

    TXmlSourceCode empty;
    EXPECT_THROW(parser.sourceCodeToDom(&empty), EAccessViolation);  // "Empty string."
}

// Unlike sourceCodeToDom, parseSourceCodeInto adds the parsed nodes under an existing element and
// goes through the active code page.
TEST(SourceCode, ParseSourceCodeIntoNarrowsToTheCodePage) {
    ErrorLog log;
    TXmlToDomParser parser;
    parser.SetDOMImpl(&log.impl);
    // The document's element is named target and receives the parsed fragments as its children.
    TdomDocument* doc = log.impl.createDocument(u"target", nullptr);
    TdomElement* target = doc->getDocumentElement();
    try {
        // A null container gives the message "Stream not specified.", not the one sourceCodeToDom
        // gives for the same null argument.
        parser.parseSourceCodeInto(nullptr, u"", u"", target);
        FAIL();
    } catch (const EAccessViolation& e) {
        EXPECT_EQ(e.Message, "Stream not specified.");
    }
    TXmlSourceCode code;
    code.add(u"<p>ol\u00e9</p>");
    code.add(u"<q/>");
    // The two pieces form a fragment with two top-level elements, and both are appended to target.
    EXPECT_TRUE(parser.parseSourceCodeInto(&code, u"", u"", target));
    ASSERT_EQ(target->getChildNodes()->getLength(), 2);
    // The letter survives the trip through the code page's single bytes.
    EXPECT_EQ(target->getFirstChild()->getFirstChild()->getNodeValue(), u"ol\u00e9");

    // A character the code page cannot hold is refused, not turned into another one.
    TXmlSourceCode foreign;
    foreign.add(u"<p>\u0416</p>");
    // The letter cannot be narrowed to the current code page, so the conversion raises
    // EConvertError before any node is made.
    EXPECT_THROW(parser.parseSourceCodeInto(&foreign, u"", u"", target), EConvertError);
    // The refused call leaves target's children exactly as they were: two, from the earlier
    // successful call.
    EXPECT_EQ(target->getChildNodes()->getLength(), 2);

    // Another code page: its bytes are declared, so they read back as the same letters.
    ASSERT_TRUE(SetACP(1251));
    TXmlSourceCode cyrillic;
    cyrillic.add(u"<r>\u0416\u0436</r>");
    // With this code page in effect, both letters fit into single bytes and the fragment is
    // appended as target's third child.
    EXPECT_TRUE(parser.parseSourceCodeInto(&cyrillic, u"", u"", target));
    EXPECT_EQ(target->getLastChild()->getFirstChild()->getNodeValue(), u"\u0416\u0436");
    // Restores code page 1252 so that later tests narrow text the same way the earlier part of
    // this test did.
    SetACP(1252);
    log.impl.freeDocument(doc);
}

// ------------------------------------------------------------------ the builder fed by hand

namespace {

/// A schema builder behind a bare reader (the sender of the events) that reports to an
/// implementation; the events are fired by hand.
class ASBuilding : public ::testing::Test {
protected:
    // The order matters: the reader gets the implementation and the builder as its next handler
    // before the run starts, because processStartIntDtd refuses a sender without a DOM
    // implementation.
    void SetUp() override {
        reader.setDOMImpl(&log.impl);
        reader.setNextHandler(&builder);
        // A fresh, empty model is made for each test and receives all the declarations built by
        // hand.
        model = log.impl.createASModel();
        builder.setASModel(model);
        // Opens an internal-subset run, so each test begins with an active builder, as RunProtocol
        // shows.
        ASSERT_TRUE(builder.processStartIntDtd(&reader, nullptr));
    }

    // Fires one element type declaration at the builder, passing the reader as sender and no
    // locator; the spec is the raw content specification text.
    bool element(const WideString& name, const WideString& spec) {
        return builder.processElementTypeDeclaration(&reader, nullptr, name, spec);
    }
    bool startList(const WideString& name) { return builder.processStartAttListDeclaration(&reader, nullptr, name); }
    bool endList() { return builder.processEndAttListDeclaration(&reader, nullptr); }
    bool attribute(const WideString& name, const WideString& type, const WideString& bracket,
                   const WideString& defaultDecl, const WideString& value) {
        return builder.processAttributeDefinition(&reader, nullptr, name, type, bracket, defaultDecl, value);
    }
    /// A whole attribute list of one definition.
    bool attlist(const WideString& elementName, const WideString& name, const WideString& type,
                 const WideString& bracket, const WideString& defaultDecl, const WideString& value) {
        // The && chain stops at the first call that returns false, so a refused start skips both
        // the definition and the end of the list.
        return startList(elementName) && attribute(name, type, bracket, defaultDecl, value) && endList();
    }
    bool entity(const WideString& name, const WideString& value, const WideString& pubId = u"",
                const WideString& sysId = u"", const WideString& notation = u"") {
        return builder.processEntityDeclaration(&reader, nullptr, name, value, pubId, sysId, notation);
    }
    bool parameterEntity(const WideString& name, const WideString& value, const WideString& pubId = u"",
                         const WideString& sysId = u"") {
        return builder.processParameterEntityDeclaration(&reader, nullptr, name, value, pubId, sysId);
    }
    bool notation(const WideString& name, const WideString& pubId, const WideString& sysId) {
        return builder.processNotationDeclaration(&reader, nullptr, name, pubId, sysId);
    }
    /// The content model as text: leaves by name, groups in brackets with "," or "|", each
    /// followed by its frequency mark.
    static std::string show(const TdomASContentModel* m) {
        // Frequency values 0 to 3 index this table, so 0 prints nothing, and 1, 2 and 3 print ?, +
        // and *.
        static const char* const marks[] = {"", "?", "+", "*"};
        std::string s;
        // A leaf prints its element name; any other list operator is a group whose members are
        // shown recursively, joined by | for a choice and by , otherwise.
        if (m->getListOperator() == AS_ELEMENT_NAME) {
            s = utf8(m->getName());
        } else {
            s = "(";
            for (int i = 0; i < m->getSubModelCount(); ++i) {
                if (i) s += m->getListOperator() == AS_CHOICE ? "|" : ",";
                s += show(m->getSubModel(i));
            }
            s += ")";
        }
        // For example, a sequence of a, a choice of b and c with frequency 3, and d with frequency
        // 1, itself with frequency 2, prints as (a,(b|c)*,d?)+.
        return s + marks[m->getFrequency() & 3];
    }
    std::string modelOf(const WideString& name) {
        // Distinguishes an undeclared element from one declared without a content model, as EMPTY
        // and ANY are, so tests can tell the two cases apart.
        TdomASElementDecl* decl = model->findElementDecl(name);
        if (!decl) return "<none>";
        return decl->getContentModel() ? show(decl->getContentModel()) : "<no model>";
    }

    ErrorLog log;
    TXmlCustomReader reader;
    TXmlASBuilder builder;
    TdomASModel* model = nullptr;
};

// Runs f and returns the message of an exception of type E; exceptions of any other type
// propagate, and a call that throws nothing yields "<no exception>".
template <class E, class F>
std::string messageOf(F&& f) {
    try {
        f();
    } catch (const E& e) {
        return e.Message;
    }
    return "<no exception>";
}

}  // namespace

TEST_F(ASBuilding, RunProtocol) {
    // A builder with no run of its own is used to check the refusals that happen before a run
    // starts.
    TXmlASBuilder other;
    EXPECT_EQ(messageOf<EParserException>([&] { other.processStartExtDtd(nullptr, nullptr, u"", u"", u""); }),
              "Internal Parser Exception: Sender not specified");
    TXmlCustomReader bare;
    // A reader with no DOM implementation is refused as the sender of a start.
    EXPECT_EQ(messageOf<EParserException>([&] { other.processStartIntDtd(&bare, nullptr); }),
              "Internal Parser Exception: sender.DOMImpl not specified");
    // Every other DTD event needs a run.
    EXPECT_EQ(messageOf<EParserException>([&] { other.processDtdComment(&reader, nullptr, u"x"); }),
              "Internal Parser Exception");
    EXPECT_EQ(messageOf<EParserException>([&] { other.processEndIntDtd(&reader, nullptr); }),
              "Internal Parser Exception");

    // This builder's run is active: a second start is refused and the content model is busy.
    EXPECT_TRUE(builder.isActive());
    // A second start while the internal run is still active is refused, even when the start is for
    // the external subset.
    EXPECT_EQ(messageOf<EParserException>([&] { builder.processStartExtDtd(&reader, nullptr, u"", u"", u""); }),
              "Internal Parser Exception");
    EXPECT_EQ(messageOf<EParserException>([&] { builder.checkNoContentModelActive(); }),
              "TXmlASBuilder -- Content Model is active.");
    // References must come resolved.
    EXPECT_EQ(messageOf<EParserException>([&] { builder.processParameterEntityRef(&reader, nullptr, u"p"); }),
              "Parser error.");
    // Ending the run makes the builder inactive, after which the content-model check passes and a
    // new external run can start.
    EXPECT_TRUE(builder.processEndIntDtd(&reader, nullptr));
    EXPECT_FALSE(builder.isActive());
    EXPECT_NO_THROW(builder.checkNoContentModelActive());
    EXPECT_TRUE(builder.processStartExtDtd(&reader, nullptr, u"", u"1.0", u"UTF-8"));
    // reset also leaves the builder inactive, ending the external run that was just started.
    builder.reset();
    EXPECT_FALSE(builder.isActive());
}

TEST_F(ASBuilding, ContentTypesAndModels) {
    // Spaces around a keyword are tolerated: " EMPTY " is read as EMPTY.
    EXPECT_TRUE(element(u"e", u" EMPTY "));
    EXPECT_TRUE(element(u"any", u"ANY"));
    EXPECT_TRUE(element(u"seq", u"(a, (b | c)*, d?)+"));
    EXPECT_TRUE(element(u"one", u"(a)"));
    EXPECT_TRUE(element(u"choice", u"( a | b+ | (c,d) )?"));
    EXPECT_TRUE(element(u"text", u"(#PCDATA)"));
    EXPECT_TRUE(element(u"text2", u"( #PCDATA )*"));
    EXPECT_TRUE(element(u"mixed", u"(#PCDATA | a | b)*"));
    // None of these eight specifications reported an error.
    EXPECT_TRUE(log.kinds.empty());

    EXPECT_EQ(model->findElementDecl(u"e")->getContentType(), AS_CONTENT_EMPTY);
    // EMPTY, like ANY, is stored as a content type only, with no content model attached.
    EXPECT_EQ(model->findElementDecl(u"e")->getContentModel(), nullptr);
    EXPECT_EQ(model->findElementDecl(u"any")->getContentType(), AS_CONTENT_ANY);
    EXPECT_EQ(model->findElementDecl(u"seq")->getContentType(), AS_CONTENT_ELEMENT);
    EXPECT_EQ(model->findElementDecl(u"mixed")->getContentType(), AS_CONTENT_MIXED);
    EXPECT_EQ(modelOf(u"seq"), "(a,(b|c)*,d?)+");
    EXPECT_EQ(modelOf(u"one"), "(a)");
    EXPECT_EQ(modelOf(u"choice"), "(a|b+|(c,d))?");
    // A #PCDATA-only group is an empty group, and its frequency mark is kept: "( #PCDATA )*" shows
    // as ()*.
    EXPECT_EQ(modelOf(u"text"), "()");
    EXPECT_EQ(modelOf(u"text2"), "()*");
    // In mixed content #PCDATA is dropped from the model, leaving a choice of the named elements
    // with the star kept.
    EXPECT_EQ(modelOf(u"mixed"), "(a|b)*");

    // The models built match children as declared.
    const TdomASContentModel* seq = model->findElementDecl(u"seq")->getContentModel();
    // Traced against (a,(b|c)*,d?)+: the first pass takes a, then c and b through the starred
    // choice, and skips d? because a comes next; the + repeats the group, which takes a, no choice
    // members, then d.
    std::vector<WideString> names{u"a", u"c", u"b", u"a", u"d"};
    size_t index = 0;
    bool error = false;
    EXPECT_TRUE(seq->contentModelTestWithFrequency(names, index, error));
    // index ends at 5, the length of names, so every child was consumed by the model.
    EXPECT_EQ(index, names.size());
}

TEST_F(ASBuilding, MalformedContentDeclarationsAreKind69AndDeclareNothing) {
    // Each spec breaks the content grammar in its own way: a mixed separator, an empty member, an
    // unbalanced bracket, a bad name, a misplaced #PCDATA, a doubled frequency, or two keywords.
    const WideString bad[] = {u"(a,b|c)",     u"(a,)",         u"()",      u"(a",       u"a",           u"(a))",
                              u"((a)",        u"(1a)",         u"(a b)",   u"(a)(b)",   u"(#PCDATA|a)", u"(a|#PCDATA)*",
                              u"(#PCDATA|)*", u"(#PCDATA|1)*", u"(a,b)**", u"EMPTY ANY"};
    int i = 0;
    for (const WideString& spec : bad) {
        // Gives each spec its own element name, ea, eb and so on, so that no failure can come from
        // a duplicate declaration.
        const WideString name = u"e" + WideString(1, static_cast<char16_t>(u'a' + i++));
        log.kinds.clear();
        element(name, spec);
        // Each bad spec yields exactly one error, kind 69; the streamed spec text names the
        // failing case in the test output.
        ASSERT_EQ(log.kinds, std::vector<int>{69}) << utf8(spec);
        // The clue of the error is the spec text itself.
        EXPECT_EQ(log.clues.back(), utf8(spec));
        // A refused spec declares nothing, so the element stays unknown to the model.
        EXPECT_EQ(model->findElementDecl(name), nullptr) << utf8(spec);
    }
    log.kinds.clear();
    // An element name that starts with a digit is refused with the same kind as a bad spec.
    element(u"1bad", u"EMPTY");
    EXPECT_EQ(log.kinds, std::vector<int>{69});

    // Called directly, the parse operations raise and make nothing.
    TdomASElementDecl* decl = nullptr;
    // Makes an element declaration directly in the model, so the parse operations can be called
    // without going through the event path.
    model->addElementDecl(u"direct", AS_CONTENT_ELEMENT, decl);
    EXPECT_EQ(messageOf<EParserException>([&] { builder.parseContentParticle(decl, u"(a|)"); }), "Parser error.");
    EXPECT_EQ(messageOf<EParserException>([&] { builder.parseMixedContent(decl, u"(#PCDATA|a)"); }), "Parser error.");
    // Neither failed parse left a content model attached to the declaration.
    EXPECT_EQ(decl->getContentModels().getLength(), 0);
    // A successful parse returns the built model to the caller.
    TdomASContentModel* m = builder.parseContentParticle(decl, u"(x|y)*");
    EXPECT_EQ(show(m), "(x|y)*");
    // The returned model is not made the declaration's content model; only the event path does
    // that.
    EXPECT_EQ(decl->getContentModel(), nullptr);
}

TEST_F(ASBuilding, DeepParticlesAreKind69WithoutRecursingDeep) {
    auto nested = [](int depth) {
        // Builds depth opening brackets, the name a, then depth closing brackets; for depth 2 this
        // gives ((a)).
        WideString s(static_cast<size_t>(depth), u'(');
        s += u"a";
        s += WideString(static_cast<size_t>(depth), u')');
        return s;
    };
    // A nesting depth of 200 is accepted without errors.
    EXPECT_TRUE(element(u"ok", nested(200)));
    EXPECT_TRUE(log.kinds.empty());
    // A depth of 300 is already refused with kind 69, so the accepted depth lies between 200 and
    // 300.
    element(u"deep", nested(300));
    EXPECT_EQ(log.kinds, std::vector<int>{69});
    log.kinds.clear();
    // A million levels are refused the same way, with a single error and no declaration, instead
    // of running out of stack.
    element(u"deeper", nested(1'000'000));
    EXPECT_EQ(log.kinds, std::vector<int>{69});
    EXPECT_EQ(model->findElementDecl(u"deeper"), nullptr);
}

TEST_F(ASBuilding, DuplicateElementIsKind8AndKeepsTheFirst) {
    EXPECT_TRUE(element(u"e", u"(a)"));
    // The second declaration still returns true because the error callback allows the run to go
    // on.
    EXPECT_TRUE(element(u"e", u"EMPTY"));  // an error, not fatal: the run goes on
    EXPECT_EQ(log.kinds, std::vector<int>{8});
    // The clue names the element that was declared twice.
    EXPECT_EQ(log.clues.back(), "e");
    EXPECT_EQ(model->findElementDecl(u"e")->getContentType(), AS_CONTENT_ELEMENT);
    EXPECT_EQ(modelOf(u"e"), "(a)");
}

TEST_F(ASBuilding, AttributeListBeforeItsElement) {
    // An attribute list for an undeclared element makes a placeholder declaration for it.
    EXPECT_TRUE(attlist(u"late", u"x", u"CDATA", u"", u"#IMPLIED", u""));
    TdomASElementDecl* decl = model->findElementDecl(u"late");
    ASSERT_NE(decl, nullptr);
    // The placeholder's content type is undefined until a real element declaration arrives.
    EXPECT_EQ(decl->getContentType(), AS_CONTENT_UNDEFINED);
    EXPECT_TRUE(element(u"late", u"(a|b)*"));
    EXPECT_TRUE(log.kinds.empty());  // the later declaration completes the one the list made
    // The element declaration fills in the placeholder instead of making a new declaration object,
    // so the pointer stays the same and the attribute made earlier is kept.
    EXPECT_EQ(model->findElementDecl(u"late"), decl);
    EXPECT_EQ(decl->getContentType(), AS_CONTENT_ELEMENT);
    EXPECT_EQ(modelOf(u"late"), "(a|b)*");
    EXPECT_NE(decl->findAttributeDecl(u"x"), nullptr);
    // A third declaration is a double one.
    element(u"late", u"ANY");
    EXPECT_EQ(log.kinds, std::vector<int>{8});

    // An element that is never declared keeps its attribute list.
    log.kinds.clear();
    // Two separate lists for the same never-declared element add to the one placeholder.
    EXPECT_TRUE(attlist(u"ghost", u"y", u"ID", u"", u"#REQUIRED", u""));
    EXPECT_TRUE(attlist(u"ghost", u"z", u"NMTOKEN", u"", u"", u"v"));
    // Ending the run with a placeholder still undeclared reports no error.
    EXPECT_TRUE(builder.processEndIntDtd(&reader, nullptr));
    EXPECT_TRUE(log.kinds.empty());
    EXPECT_EQ(model->findAttributeDecl(u"ghost", u"y")->getAttrType(), AS_ID_DATATYPE);
    EXPECT_EQ(model->findAttributeDecl(u"ghost", u"z")->getDefaultValue(), u"v");
}

TEST_F(ASBuilding, EveryAttributeTypeAndDefault) {
    // One attribute definition with the type code and default kind the model is expected to store
    // for it.
    struct Case {
        const char16_t* name;
        const char16_t* type;
        const char16_t* bracket;
        const char16_t* defaultDecl;
        const char16_t* value;
        uint8_t attrType;
        uint8_t decl;
    } cases[] = {
        {u"c", u"CDATA", u"", u"", u"text", AS_STRING_DATATYPE, AS_DEFAULT},
        {u"i", u"ID", u"", u"#REQUIRED", u"", AS_ID_DATATYPE, AS_REQUIRED},
        {u"r", u"IDREF", u"", u"#IMPLIED", u"", AS_IDREF_DATATYPE, AS_IMPLIED},
        {u"rs", u"IDREFS", u"", u"#FIXED", u"a b", AS_IDREFS_DATATYPE, AS_FIXED},
        {u"en", u"ENTITY", u"", u"#IMPLIED", u"", AS_ENTITY_DATATYPE, AS_IMPLIED},
        {u"ens", u"ENTITIES", u"", u"#IMPLIED", u"", AS_ENTITIES_DATATYPE, AS_IMPLIED},
        {u"t", u"NMTOKEN", u"", u"", u"1x", AS_NMTOKEN_DATATYPE, AS_DEFAULT},
        {u"ts", u"NMTOKENS", u"", u"#IMPLIED", u"", AS_NMTOKENS_DATATYPE, AS_IMPLIED},
        {u"n", u"NOTATION", u"(gif | png)", u"#IMPLIED", u"", AS_NOTATION_DATATYPE, AS_IMPLIED},
        {u"enum", u"", u"( 1a|b-c | d )", u"", u"b-c", AS_NMTOKEN_DATATYPE, AS_DEFAULT},
    };
    ASSERT_TRUE(startList(u"e"));
    // Every definition goes into one list for element e, so the case names must be distinct.
    for (const Case& c : cases) EXPECT_TRUE(attribute(c.name, c.type, c.bracket, c.defaultDecl, c.value));
    ASSERT_TRUE(endList());
    EXPECT_TRUE(log.kinds.empty());
    for (const Case& c : cases) {
        const TdomASAttributeDecl* a = model->findAttributeDecl(u"e", c.name);
        ASSERT_NE(a, nullptr) << utf8(c.name);
        EXPECT_EQ(a->getAttrType(), c.attrType) << utf8(c.name);
        EXPECT_EQ(a->getDefaultDecl(), c.decl) << utf8(c.name);
        // Where no value was given, the stored default value is the empty string.
        EXPECT_EQ(a->getDefaultValue(), c.value) << utf8(c.name);
    }
    const TdomWideStringList& notations = model->findAttributeDecl(u"e", u"n")->getEnumeration();
    ASSERT_EQ(notations.getCount(), 2);
    // The notation names are stored trimmed, in the order they were written.
    EXPECT_EQ(notations.Get(0), u"gif");
    EXPECT_EQ(notations.Get(1), u"png");
    const TdomWideStringList& tokens = model->findAttributeDecl(u"e", u"enum")->getEnumeration();
    ASSERT_EQ(tokens.getCount(), 3);
    // A name token that starts with a digit is accepted in a plain enumeration, unlike in a
    // notation list.
    EXPECT_EQ(tokens.Get(0), u"1a");
    EXPECT_EQ(tokens.Get(2), u"d");
}

TEST_F(ASBuilding, AttributeFaults) {
    ASSERT_TRUE(startList(u"e"));
    // An unknown type keyword raises an exception that names it, rather than reporting an error
    // kind through the callback.
    EXPECT_EQ(messageOf<EParserException>([&] { attribute(u"a", u"STRING", u"", u"#IMPLIED", u""); }),
              "STRING is not a valid attribute type.");
    // A name token that is no name is refused in a notation list.
    EXPECT_EQ(messageOf<EParserException>([&] { attribute(u"b", u"NOTATION", u"(1a)", u"#IMPLIED", u""); }),
              "Parser error.");
    // An empty member between two bars is refused.
    EXPECT_EQ(messageOf<EParserException>([&] { attribute(u"c", u"", u"(a||b)", u"#IMPLIED", u""); }), "Parser error.");
    // Starting the list and having all three definitions refused made no placeholder for e.
    EXPECT_EQ(model->findElementDecl(u"e"), nullptr);  // nothing made by the refused definitions
    // A < in the default value is reported, but the call still returns true.
    EXPECT_TRUE(attribute(u"d", u"CDATA", u"", u"", u"a<b"));
    EXPECT_TRUE(attribute(u"f", u"CDATA", u"", u"#DEFAULT", u""));
    // The two definitions above reported kinds 53 and 66, in that order.
    EXPECT_EQ(log.kinds, (std::vector<int>{53, 66}));

    // The first definition of an attribute binds; a second one is kind 1.
    log.kinds.clear();
    EXPECT_TRUE(attribute(u"g", u"CDATA", u"", u"", u"first"));
    // The redefinition returns true, and the type and default of the first definition remain in
    // force.
    EXPECT_TRUE(attribute(u"g", u"ID", u"", u"#REQUIRED", u""));
    EXPECT_TRUE(endList());
    // The duplicate attribute is reported when the definition is made, and ending the list adds no
    // further error.
    EXPECT_EQ(log.kinds, std::vector<int>{1});
    EXPECT_EQ(model->findAttributeDecl(u"e", u"g")->getDefaultValue(), u"first");

    // Spaces around the brackets and the names are trimmed; the second argument is passed false
    // here.
    auto enumeration = builder.parseEnumeration(u" ( a | b ) ", false);
    EXPECT_EQ(enumeration, (std::vector<WideString>{u"a", u"b"}));
}

TEST_F(ASBuilding, AttributeListStateIsKind66) {
    // A definition with no open list reports kind 66, and so does an end with no list open.
    attribute(u"a", u"CDATA", u"", u"#IMPLIED", u"");
    endList();
    ASSERT_TRUE(startList(u"e"));
    // Starting another list while one is open also reports kind 66.
    startList(u"f");
    element(u"x", u"EMPTY");
    entity(u"x", u"v");
    notation(u"x", u"", u"x.exe");
    // Each of the six events fired out of place reported kind 66 exactly once.
    EXPECT_EQ(log.kinds, (std::vector<int>{66, 66, 66, 66, 66, 66}));
    // The element declaration fired inside the open list was not made.
    EXPECT_EQ(model->findElementDecl(u"x"), nullptr);
    // An error the implementation does not let pass stops the run: the chain is reset.
    log.goOn = false;
    // Ending the subset with the list still open reports a seventh error; with goOn false the run
    // stops and the call returns false.
    EXPECT_FALSE(builder.processEndIntDtd(&reader, nullptr));
    EXPECT_EQ(log.kinds.size(), 7u);
    // The stopped run leaves the builder inactive and out of its attribute list.
    EXPECT_FALSE(builder.isActive());
    EXPECT_FALSE(builder.getInAttList());
}

TEST_F(ASBuilding, EntitiesAndNotations) {
    EXPECT_TRUE(entity(u"ch", u"&#65;&#x42;c"));
    // Character references in the value, decimal and hexadecimal, are replaced when the entity is
    // declared, so the stored literal reads ABc.
    EXPECT_EQ(model->findEntityDecl(u"ch")->getLiteralValue(), u"ABc");
    // An entity with a system id is external.
    EXPECT_TRUE(entity(u"ext", u"", u"", u"file.xml"));
    EXPECT_TRUE(model->findEntityDecl(u"ext")->isExternal());
    // A notation name makes this an unparsed entity; the notation gif is used here before it has
    // been declared.
    EXPECT_TRUE(entity(u"pic", u"", u"-//X//Y", u"pic.gif", u"gif"));
    EXPECT_EQ(model->findEntityDecl(u"pic")->getNotationName(), u"gif");
    EXPECT_TRUE(log.kinds.empty());

    EXPECT_TRUE(entity(u"ch", u"other"));
    // The duplicate entity reports kind 2 and the first literal stays in place.
    EXPECT_EQ(log.kinds, std::vector<int>{2});
    EXPECT_EQ(model->findEntityDecl(u"ch")->getLiteralValue(), u"ABc");

    // A value that is no well-formed content makes an unusable entity: kind 4.
    log.kinds.clear();
    // The entity is still declared and the call returns true; the unusable value is only reported,
    // with the entity's name as its clue.
    EXPECT_TRUE(entity(u"broken", u"<a>"));
    EXPECT_EQ(log.kinds, std::vector<int>{4});
    EXPECT_EQ(log.clues.back(), "broken");

    log.kinds.clear();
    EXPECT_TRUE(notation(u"gif", u"", u"viewer.exe"));
    EXPECT_TRUE(notation(u"gif", u"-//Other//EN", u""));
    // The duplicate notation reports kind 13 and keeps the first system id.
    EXPECT_EQ(log.kinds, std::vector<int>{13});
    EXPECT_EQ(model->findNotationDecl(u"gif")->getSystemId(), u"viewer.exe");
    log.kinds.clear();
    // A public id holding é is reported with kind 71.
    EXPECT_TRUE(notation(u"bad", u"\u00e9", u""));
    EXPECT_EQ(log.kinds, std::vector<int>{71});
}

TEST_F(ASBuilding, ParameterEntities) {
    EXPECT_TRUE(parameterEntity(u"p", u"<!ELEMENT a EMPTY>"));
    // The duplicate is reported with kind 3, and, as the count checked below shows, the second
    // value is not stored.
    EXPECT_TRUE(parameterEntity(u"p", u"second"));
    EXPECT_EQ(log.kinds, std::vector<int>{3});
    WideString text;
    // Starts at 99 so that the checks below prove resolveParameterEntity sets the kind on success
    // as well as on failure.
    TXmlErrorType kind = 99;
    EXPECT_TRUE(builder.resolveParameterEntity(u"p", text, kind));
    EXPECT_EQ(kind, 0);
    EXPECT_EQ(text, u"<!ELEMENT a EMPTY>");
    // An unknown name returns false with kind 27 and clears text, which held the earlier value.
    EXPECT_FALSE(builder.resolveParameterEntity(u"q", text, kind));
    EXPECT_EQ(kind, 27);
    EXPECT_EQ(text, u"");
    // The map outlives the run.
    EXPECT_TRUE(builder.processEndIntDtd(&reader, nullptr));
    EXPECT_EQ(builder.getParameterEntityCount(), 1);
    builder.clearParameterEntities();
    EXPECT_EQ(builder.findParameterEntity(u"p"), nullptr);
}

TEST_F(ASBuilding, ExternalParameterEntitiesAreFetchedThroughTheImplementation) {
    // Counts callback invocations, so the test can show that a resolved entity is not fetched
    // again.
    int calls = 0;
    std::string lastSystemId;
    log.impl.OnExternalParsedEntity = [&](TObject*, const WideString&, const WideString&, const WideString& sysId,
                                          std::unique_ptr<TStream>& stream, TXmlParserAction& action) {
        ++calls;
        lastSystemId = utf8(sysId);
        if (sysId == u"decl.ent") {
            stream = std::make_unique<TStringStream>("<?xml encoding='UTF-8'?><!ELEMENT b ANY>");
            action = PARSER_STREAM;
        } else if (sysId == u"bare.ent") {
            stream = std::make_unique<TStringStream>("<!ELEMENT c ANY>");
            action = PARSER_STREAM;
        } else if (sysId == u"xmldecl.ent") {
            stream = std::make_unique<TStringStream>("<?xml version='1.0' standalone='yes'?><!ELEMENT d ANY>");
            action = PARSER_STREAM;
        } else if (sysId == u"latin.ent") {
            // Bytes in UTF-16 behind their mark that declare a single-byte set.
            std::string bytes = "\xFF\xFE";
            // Each ASCII character is followed by a zero byte, which gives UTF-16 in little-endian
            // order after the FF FE mark.
            for (char c : std::string("<?xml encoding='ISO-8859-1'?>x")) bytes += {c, '\0'};
            stream = std::make_unique<TStringStream>(bytes);
            action = PARSER_STREAM;
        } else if (sysId == u"empty.ent") {
            // Sets the action but gives no stream, which the resolve below treats as an empty
            // replacement text.
            action = PARSER_STREAM;
        }
    };
    parameterEntity(u"decl", u"", u"", u"decl.ent");
    parameterEntity(u"bare", u"", u"-//P//EN", u"bare.ent");
    parameterEntity(u"xmldecl", u"", u"", u"xmldecl.ent");
    parameterEntity(u"latin", u"", u"", u"latin.ent");
    parameterEntity(u"empty", u"", u"", u"empty.ent");
    // No branch matches missing.ent, so the callback leaves both the stream and the action
    // untouched.
    parameterEntity(u"missing", u"", u"", u"missing.ent");
    // Declaring an external parameter entity does not fetch it; fetching waits for the first
    // resolve.
    EXPECT_FALSE(builder.findParameterEntity(u"decl")->isResolved());

    WideString text;
    TXmlErrorType kind = 99;
    EXPECT_TRUE(builder.resolveParameterEntity(u"decl", text, kind));
    // The text declaration at the head of the fetched bytes is removed, leaving only the
    // declarations.
    EXPECT_EQ(text, u"<!ELEMENT b ANY>");  // after its text declaration
    EXPECT_EQ(lastSystemId, "decl.ent");
    EXPECT_TRUE(builder.resolveParameterEntity(u"decl", text, kind));
    // The second resolve of decl used the stored text without calling the callback again.
    EXPECT_EQ(calls, 1);  // fetched once
    EXPECT_TRUE(builder.resolveParameterEntity(u"bare", text, kind));
    EXPECT_EQ(text, u"<!ELEMENT c ANY>");
    // A version together with standalone is not accepted as a text declaration, and kind 51 is
    // reported.
    EXPECT_FALSE(builder.resolveParameterEntity(u"xmldecl", text, kind));
    EXPECT_EQ(kind, 51);
    // The UTF-16 bytes declare a single-byte encoding, and kind 78 is reported.
    EXPECT_FALSE(builder.resolveParameterEntity(u"latin", text, kind));
    EXPECT_EQ(kind, 78);
    EXPECT_TRUE(builder.resolveParameterEntity(u"empty", text, kind));
    EXPECT_EQ(text, u"");
    // The callback supplied nothing, and kind 33 is reported with text cleared.
    EXPECT_FALSE(builder.resolveParameterEntity(u"missing", text, kind));
    EXPECT_EQ(kind, 33);
    EXPECT_EQ(text, u"");

    // The entry itself raises the system's messages.
    TdomParameterEntityInfoObject lone(u"x", u"", u"x.ent");
    // With no implementation to fetch through, getValue raises instead of reporting a kind.
    EXPECT_EQ(messageOf<EParserException>([&] { lone.getValue(nullptr, u""); }), "Unresolveable parameter entity.");
    TdomParameterEntityInfoObject declared(u"y", u"", u"xmldecl.ent");
    // Fetched through log's callback, xmldecl.ent carries a standalone declaration, so getValue
    // raises this message.
    EXPECT_EQ(messageOf<EParserException>([&] { declared.getValue(&log.impl, u""); }), "Invalid text declaration.");
}

TEST_F(ASBuilding, WithoutAModelEventsAreCheckedAndForwarded) {
    // With no model, the builder still checks each event and passes it on to the next handler.
    builder.setASModel(nullptr);
    int forwarded = 0;
    TXmlCustomDTDHandler next;
    next.OnElementTypeDeclaration = [&](TObject*, TXmlCustomReader*, TdomLocator*, WideString&, WideString&) {
        ++forwarded;
    };
    builder.setNextHandler(&next);
    EXPECT_TRUE(element(u"a", u"(b,c)"));
    log.goOn = false;
    // With goOn false, the malformed spec stops the run and is not forwarded, so only the first
    // declaration reached the handler.
    EXPECT_FALSE(element(u"a", u"(b,"));
    EXPECT_EQ(forwarded, 1);
    log.goOn = true;
    // The stopped run ended the builder's activity, so a new run is needed before further events
    // are fired.
    ASSERT_TRUE(builder.processStartIntDtd(&reader, nullptr));
    EXPECT_TRUE(attlist(u"a", u"x", u"CDATA", u"", u"#IMPLIED", u""));
    EXPECT_TRUE(entity(u"e", u"v"));
    EXPECT_TRUE(notation(u"n", u"", u"n.exe"));
    // The only error recorded is the kind 69 from the malformed spec; attribute lists, entities
    // and notations pass without a model.
    EXPECT_EQ(log.kinds, std::vector<int>{69});
}

// ------------------------------------------------------------------ the DTD parser component

namespace {

class DtdToAS : public ::testing::Test {
protected:
    void SetUp() override {
        parser.SetDOMImpl(&log.impl);
        model = log.impl.createASModel();
    }
    bool external(const std::string& dtd, bool clear = true) {
        // The clear flag is passed straight through; InternalSubsetsResolveTheirParameterEntities
        // shows that true drops the parameter entities declared by earlier reads.
        return parser.stringToASModel(dtd, u"", u"ext.dtd", model, clear);
    }
    // Reads the text as an internal subset into the same model, naming doc.xml as the document's
    // system id.
    bool internal(const std::string& dtd) { return parser.parseStringInto(dtd, u"", u"doc.xml", model); }
    /// Runs a read that may be stopped by the reader; true when it was not.
    template <class F>
    static bool mayStop(F&& read) {
        try {
            return read();
        } catch (const EParserException&) {
            return false;
        }
    }

    ErrorLog log;
    TDtdToASParser parser;
    TdomASModel* model = nullptr;
};

}  // namespace

TEST_F(DtdToAS, PropertiesAndChecks) {
    // The default buffer size is 4096 and the default tab width is 1.
    EXPECT_EQ(parser.getBufferSize(), 4096);
    EXPECT_EQ(parser.getTabWidth(), 1);
    // A size below 1024 is refused and the old size stays in place.
    EXPECT_EQ(messageOf<ENot_Supported_Err>([&] { parser.SetBufferSize(1023); }),
              "BufferSize must not be less than 1024.");
    EXPECT_EQ(parser.getBufferSize(), 4096);
    parser.SetBufferSize(1024);
    EXPECT_EQ(parser.getBufferSize(), 1024);
    // The events travel from the DTD reader through the test handler to the AS builder.
    EXPECT_EQ(parser.getDtdReader()->getNextHandler(), parser.getTestHandler());
    EXPECT_EQ(parser.getTestHandler()->getNextHandler(), parser.getASBuilder());

    EXPECT_EQ(messageOf<EAccessViolation>([&] { parser.streamToASModel(nullptr, u"", u"", model, true); }),
              "Stream not specified.");
    EXPECT_EQ(messageOf<EAccessViolation>([&] { parser.parseSourceCodeInto(nullptr, u"", u"", model); }),
              "Stream not specified.");
    // Empty input is refused as "Empty string." for both the external and the internal entry
    // points.
    EXPECT_EQ(messageOf<EAccessViolation>([&] { parser.stringToASModel("", u"", u"", model, true); }), "Empty string.");
    EXPECT_EQ(messageOf<EAccessViolation>([&] { parser.parseWideStringInto(u"", u"", u"", model); }), "Empty string.");
    // The builder keeps no model once a parse call has returned, whether or not it succeeded.
    EXPECT_EQ(parser.getASBuilder()->getASModel(), nullptr);
}

TEST_F(DtdToAS, AllFourSourcesOfBothSubsets) {
    TXmlSourceCode code;
    code.add(u"<!ELEMENT s1 EMPTY>");
    code.add(u"<!ELEMENT s2 ANY>");
    // The external entry points are called with clear set to true, yet the declarations read
    // earlier remain in the model, as the loop below confirms.
    EXPECT_TRUE(parser.sourceCodeToASModel(&code, u"", u"", model, true));
    TStringStream stream("<!ELEMENT st (s1|s2)*>");
    EXPECT_TRUE(parser.streamToASModel(&stream, u"", u"", model, true));
    EXPECT_TRUE(parser.wideStringToASModel(u"<!ELEMENT w (#PCDATA)>", u"", u"", model, true));
    TXmlSourceCode code2;
    code2.add(u"<!ELEMENT i1 EMPTY>");
    EXPECT_TRUE(parser.parseSourceCodeInto(&code2, u"", u"", model));
    TStringStream stream2("<!ELEMENT i2 EMPTY>");
    EXPECT_TRUE(parser.parseStreamInto(&stream2, u"", u"", model));
    EXPECT_TRUE(parser.parseWideStringInto(u"<!ELEMENT i3 EMPTY>", u"", u"", model));
    EXPECT_TRUE(internal("<!ELEMENT i4 EMPTY>"));
    for (const char16_t* name : {u"s1", u"s2", u"st", u"w", u"i1", u"i2", u"i3", u"i4"})
        EXPECT_NE(model->findElementDecl(name), nullptr) << utf8(name);
    EXPECT_TRUE(log.kinds.empty());
}

TEST_F(DtdToAS, ExternalSubsetWithParameterEntitiesAndSections) {
    // %content; puts the two-member sequence into doc's declaration, and %yes; turns the
    // conditional section into an included one.
    EXPECT_TRUE(external("<?xml version='1.0' encoding='UTF-8'?>\n"
                         "<!ENTITY % content \"(title, para+)\">\n"
                         "<!ENTITY % yes 'INCLUDE'>\n"
                         "<!ELEMENT doc %content;>\n"
                         "<!ELEMENT title (#PCDATA)>\n"
                         "<![%yes;[ <!ELEMENT para (#PCDATA|em)*> <![IGNORE[ <!ELEMENT em ANY> ]]> ]]>\n"
                         "<!ATTLIST doc lang NMTOKEN 'en' kind (a|b) #REQUIRED>\n"
                         "<!NOTATION gif PUBLIC '-//GIF//EN'>\n"
                         "<!ENTITY logo SYSTEM 'logo.gif' NDATA gif>\n"
                         "<!ENTITY amp2 '&#38;#38;'>\n"));
    EXPECT_TRUE(log.kinds.empty());
    TdomASElementDecl* doc = model->findElementDecl(u"doc");
    ASSERT_NE(doc, nullptr);
    ASSERT_NE(doc->getContentModel(), nullptr);
    // The sequence brought in by %content; has two members: title and para+.
    EXPECT_EQ(doc->getContentModel()->getSubModelCount(), 2);
    EXPECT_NE(model->findElementDecl(u"para"), nullptr);
    // em is declared only inside the nested IGNORE section, so it is absent from the model.
    EXPECT_EQ(model->findElementDecl(u"em"), nullptr);
    // kind's enumeration (a|b) holds two values.
    EXPECT_EQ(model->findAttributeDecl(u"doc", u"kind")->getEnumeration().getCount(), 2);
    EXPECT_EQ(model->findNotationDecl(u"gif")->getPublicId(), u"-//GIF//EN");
    EXPECT_EQ(model->findEntityDecl(u"logo")->getNotationName(), u"gif");

    TdomASModelCollection collection(&log.impl);
    collection.appendASModel(model);
    // The model built from this subset validates as part of a collection.
    EXPECT_TRUE(collection.validate());
    collection.clear();
}

TEST_F(DtdToAS, QuotesAParameterEntityBringsIntoADeclarationDelimit) {
    // The first entity's quotes are data of the second's value; its replacement text (character
    // references replaced) then gives the attribute definition its quoted default.
    EXPECT_TRUE(external("<!ENTITY % e1 \"'v1'\"> <!ENTITY % e2 'a1 CDATA %e1;'> <!ELEMENT doc EMPTY>"
                         "<!ATTLIST doc %e2;> <!ENTITY % e3 'a2 CDATA &#34;v2&#34;'> <!ATTLIST doc %e3;>"));
    EXPECT_TRUE(log.kinds.empty());
    ASSERT_NE(model->findAttributeDecl(u"doc", u"a1"), nullptr);
    // The quotes brought in through the entity delimit the default value, so it is stored as v1
    // without them.
    EXPECT_EQ(model->findAttributeDecl(u"doc", u"a1")->getDefaultValue(), u"v1");
    ASSERT_NE(model->findAttributeDecl(u"doc", u"a2"), nullptr);
    EXPECT_EQ(model->findAttributeDecl(u"doc", u"a2")->getDefaultValue(), u"v2");
}

TEST_F(DtdToAS, IgnoredSectionContentIsNotMarkup) {
    // "<!--" without its end, inside ignored sections (also one named by a reference and one
    // nested in an included section), is nothing; the included declarations count.
    EXPECT_TRUE(external("<!ENTITY % no 'IGNORE'>"
                         "<![IGNORE[ <!-- ]]> <!ELEMENT a EMPTY>"
                         "<![%no;[ <!-- <![ x ]]> ]]> <!ELEMENT b EMPTY>"
                         "<![INCLUDE[ <!ELEMENT c EMPTY> <![IGNORE[ <!-- ]]> <!-- ]]> --> ]]>"));
    EXPECT_TRUE(log.kinds.empty());
    for (const char16_t* name : {u"a", u"b", u"c"}) EXPECT_NE(model->findElementDecl(name), nullptr) << utf8(name);
}

TEST_F(DtdToAS, InternalSubsetsResolveTheirParameterEntities) {
    EXPECT_TRUE(internal("<!ENTITY % decl '<!ELEMENT a EMPTY>'>\n%decl;\n<!ELEMENT b ANY>"));
    EXPECT_TRUE(log.kinds.empty());
    EXPECT_NE(model->findElementDecl(u"a"), nullptr);
    EXPECT_NE(model->findElementDecl(u"b"), nullptr);

    // An external subset read after it still knows its parameter entities, unless emptied.
    EXPECT_TRUE(internal("<!ENTITY % m '(#PCDATA)'>"));
    // Passing false keeps m from the internal read, and (#PCDATA) makes c mixed.
    EXPECT_TRUE(external("<!ELEMENT c %m;>", false));
    EXPECT_EQ(model->findElementDecl(u"c")->getContentType(), AS_CONTENT_MIXED);
    // Passing true drops m before the read, so %m; cannot be resolved and the reader may stop.
    mayStop([&] { return external("<!ELEMENT d %m;>", true); });
    EXPECT_FALSE(log.kinds.empty());
    // The first error is kind 27, the same kind an unknown name gives in resolveParameterEntity.
    EXPECT_EQ(log.kinds.front(), 27);
    EXPECT_EQ(model->findElementDecl(u"d"), nullptr);

    // A parameter entity declared twice keeps the first declaration.
    log.kinds.clear();
    // The second declaration of p reports kind 3, so %p; expands to the first value only.
    EXPECT_TRUE(internal("<!ENTITY % p '<!ELEMENT first EMPTY>'><!ENTITY % p '<!ELEMENT second EMPTY>'>%p;"));
    EXPECT_EQ(log.kinds, std::vector<int>{3});
    EXPECT_NE(model->findElementDecl(u"first"), nullptr);
    EXPECT_EQ(model->findElementDecl(u"second"), nullptr);
}

TEST_F(DtdToAS, ExternalParameterEntitiesComeThroughTheImplementation) {
    std::vector<std::string> asked;
    log.impl.OnExternalParsedEntity = [&](TObject*, const WideString&, const WideString&, const WideString& sysId,
                                          std::unique_ptr<TStream>& stream, TXmlParserAction& action) {
        asked.push_back(utf8(sysId));
        // Each branch gives a stream for one known system id; any other id returns before the
        // action is set, so the fetch fails.
        if (sysId == u"mod.ent")
            stream = std::make_unique<TStringStream>("<?xml encoding='UTF-8'?><!ELEMENT fromfile (#PCDATA)>");
        else if (sysId == u"bad.ent")
            stream = std::make_unique<TStringStream>("<?xml standalone='yes'?><!ELEMENT never EMPTY>");
        else return;
        action = PARSER_STREAM;
    };
    // The reference in the internal subset fetches mod.ent once, drops its text declaration and
    // declares fromfile.
    EXPECT_TRUE(internal("<!ENTITY % mod SYSTEM 'mod.ent'>%mod;"));
    EXPECT_TRUE(log.kinds.empty());
    EXPECT_NE(model->findElementDecl(u"fromfile"), nullptr);
    EXPECT_EQ(asked, std::vector<std::string>{"mod.ent"});

    log.goOn = false;
    // With goOn false the invalid text declaration stops the read, and the parser raises instead
    // of returning.
    EXPECT_THROW(internal("<!ENTITY % bad SYSTEM 'bad.ent'>%bad;"), EParserException);
    EXPECT_EQ(log.kinds, std::vector<int>{51});
    EXPECT_EQ(model->findElementDecl(u"never"), nullptr);
    log.kinds.clear();
    // gone.ent gets no stream from the callback; the read stops with a single kind 33.
    EXPECT_THROW(internal("<!ENTITY % gone SYSTEM 'gone.ent'>%gone;"), EParserException);
    EXPECT_EQ(log.kinds, std::vector<int>{33});
}

TEST_F(DtdToAS, AttributeListsBeforeTheirElements) {
    EXPECT_TRUE(internal("<!ATTLIST e a CDATA #IMPLIED>\n<!ELEMENT e (f)>\n<!ATTLIST f b ID #REQUIRED>"));
    EXPECT_TRUE(log.kinds.empty());
    EXPECT_EQ(model->findElementDecl(u"e")->getContentType(), AS_CONTENT_ELEMENT);
    EXPECT_NE(model->findAttributeDecl(u"e", u"a"), nullptr);
    // f is named only in an attribute list, so its content type stays undefined and no error is
    // reported.
    EXPECT_EQ(model->findElementDecl(u"f")->getContentType(), AS_CONTENT_UNDEFINED);
}

TEST_F(DtdToAS, StoppedRunsRaiseParserError) {
    log.goOn = false;
    // A malformed spec with goOn false stops the run, and the parser raises "Parser error.".
    EXPECT_EQ(messageOf<EParserException>([&] { internal("<!ELEMENT a (b,|c)>"); }), "Parser error.");
    EXPECT_EQ(log.kinds.front(), 69);
    // After the stop the builder holds no model and no active run, which is what lets the next
    // read start cleanly.
    EXPECT_EQ(parser.getASBuilder()->getASModel(), nullptr);
    EXPECT_FALSE(parser.getASBuilder()->isActive());
    // The parser is usable again afterwards.
    log.goOn = true;
    log.kinds.clear();
    EXPECT_TRUE(internal("<!ELEMENT ok EMPTY>"));
    EXPECT_TRUE(log.kinds.empty());
}

TEST_F(DtdToAS, HostileDtds) {
    // Content particles nested far too deep.
    const std::string deep = "<!ELEMENT x " + std::string(100'000, '(') + "a" + std::string(100'000, ')') + ">";
    // The first error must be kind 69, whether the read returned or threw.
    mayStop([&] { return internal(deep); });
    ASSERT_FALSE(log.kinds.empty());
    EXPECT_EQ(log.kinds.front(), 69);
    EXPECT_EQ(model->findElementDecl(u"x"), nullptr);

    // A parameter entity referring to itself (a reference written in a value is replaced when
    // the value is read, so the references here come from character references).
    log.kinds.clear();
    // &#37; becomes a percent sign when the value is read, so the stored replacement text is
    // %self;, and resolving it refers back to itself; kind 62 is expected first.
    mayStop([&] { return internal("<!ENTITY % self '&#37;self;'>%self;"); });
    ASSERT_FALSE(log.kinds.empty());
    EXPECT_EQ(log.kinds.front(), 62);
    log.kinds.clear();
    // a refers to b and b refers back to a, a loop two entities long, which is reported with the
    // same kind.
    mayStop([&] { return external("<!ENTITY % a '&#37;b;'><!ENTITY % b '<!ELEMENT z EMPTY> &#37;a;'>%a;"); });
    ASSERT_FALSE(log.kinds.empty());
    EXPECT_EQ(log.kinds.front(), 62);

    // Ten levels of ten references: far past the budget of replacement text, which ends the read.
    log.kinds.clear();
    // l0 holds 23 characters.
    std::string bomb = "<!ENTITY % l0 '<!-- ten characters -->'>\n";
    for (int i = 1; i <= 10; ++i) {
        std::string refs;
        for (int k = 0; k < 10; ++k) refs += "&#37;l" + std::to_string(i - 1) + ";";
        // Each level i holds ten references to level i - 1, so l10 would expand to 10^10 copies of
        // l0, about 230 billion characters.
        bomb += "<!ENTITY % l" + std::to_string(i) + " '" + refs + "'>\n";
    }
    bomb += "%l10;";
    mayStop([&] { return internal(bomb); });
    ASSERT_FALSE(log.kinds.empty());
    // The read is expected to end with kind 33 as the last error.
    EXPECT_EQ(log.kinds.back(), 33);
}

TEST_F(DtdToAS, ManyDeclarations) {
    std::string dtd;
    const int count = 100'000;
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        // Each round adds four declarations: an element, an attribute list for it, a general
        // entity and a parameter entity, all with names unique to the round.
        dtd += "<!ELEMENT e" + n + " (a|b)*><!ATTLIST e" + n + " id ID #IMPLIED><!ENTITY n" + n +
               " 'v'>"
               "<!ENTITY % p" +
               n + " 'x'>";
    }
    // 400,000 declarations in one internal subset are read without any error.
    EXPECT_TRUE(internal(dtd));
    EXPECT_TRUE(log.kinds.empty());
    EXPECT_EQ(model->getElementDecls().getLength(), count);
    EXPECT_EQ(model->getEntityDecls().getLength(), count);
    // Parameter entities are counted in the builder, since they are not part of the model's
    // declarations.
    EXPECT_EQ(parser.getASBuilder()->getParameterEntityCount(), count);
}

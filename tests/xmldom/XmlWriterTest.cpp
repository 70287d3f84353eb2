// Tests of the writing road: the writer component's properties and checks, the bytes written
// for each kind of node and encoding, the well-formedness checks under strict checking, and
// the free-notification links of components.

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "XmlDom.h"
#include "XmlDomReader.h"
#include "XmlEncodings.h"
#include "XmlMessages.h"
#include "XmlParsers.h"
#include "XmlStreamBuilder.h"

using namespace xmldom;

namespace {

// Each test gets a fresh implementation, a document built on it and a writer pointed at it;
// members are destroyed in reverse order, so writer and document go before the implementation.
class Writer : public ::testing::Test {
protected:
    void SetUp() override {
        impl = std::make_unique<TDomImplementation>();
        doc = std::make_unique<TdomDocument>(impl.get());
        writer.SetDOMImpl(impl.get());
    }

    // Creates the element in the fixture's document and appends it, returning it so attributes or
    // children can be added in the same expression.
    TdomElement* element(TdomNode* parent, const char16_t* name) {
        TdomElement* e = doc->createElement(name);
        parent->appendChild(e);
        return e;
    }

    // An empty encoding lets the writer choose: plain UTF-8 output, or the document's declared
    // encoding when it has one. A failed write is flagged, but the partial output is still
    // returned.
    std::string write(TdomNode* node, const WideString& encoding = u"") {
        std::string out;
        EXPECT_TRUE(writer.writeToString(node, encoding, out));
        return out;
    }

    /// Error kinds the implementation was told of, in order.
    std::vector<int> recordErrors() {
        // The hook records kinds and leaves the go-on flag as it came, so the default answer
        // decides whether writing stops; the returned vector is always empty, and the kinds go to
        // errors.
        impl->OnError = [this](TObject*, TdomError* error, bool&) { errors.push_back(error->getKind()); };
        return {};
    }

    std::unique_ptr<TDomImplementation> impl;
    std::unique_ptr<TdomDocument> doc;
    TDomToXmlParser writer;
    std::vector<int> errors;
};

template <class E>
std::string messageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const E& e) {
        return e.Message;
    }
    return "(nothing raised)";
}

}  // namespace

// ---------------------------------------------------------------- the component

TEST_F(Writer, DefaultsOfANewWriter) {
    TDomToXmlParser fresh;
    EXPECT_EQ(fresh.getBufferSize(), 4096);
    EXPECT_EQ(fresh.getNewLine(), nltCRLF);
    EXPECT_FALSE(fresh.GetStrictErrorChecking());
    EXPECT_FALSE(fresh.getUseActiveCodePage());
    EXPECT_FALSE(fresh.GetUseByteOrderMark());
    EXPECT_EQ(fresh.getDOMImpl(), nullptr);
    EXPECT_FALSE(fresh.getDomReader()->getPrefixMapping());
    EXPECT_FALSE(fresh.getDomReader()->getSuppressXmlns());
    // Without strict checking both the DOM reader and the test handler send their events to the
    // stream builder.
    EXPECT_EQ(fresh.getDomReader()->getNextHandler(), fresh.getStreamBuilder());
    EXPECT_EQ(fresh.getTestHandler()->getNextHandler(), fresh.getStreamBuilder());
    // A reader made on its own maps prefixes, while the writer's own reader has it turned off.
    TXmlStandardDomReader own;
    EXPECT_TRUE(own.getPrefixMapping());
}

TEST_F(Writer, BufferSizeBelow1024IsRefusedAndKept) {
    // A size below 1024 raises and leaves the old 4096; 1024 itself is accepted.
    EXPECT_EQ(messageOf<ENot_Supported_Err>([&] { writer.SetBufferSize(1023); }),
              "BufferSize must not be less than 1024.");
    EXPECT_EQ(writer.getBufferSize(), 4096);
    writer.SetBufferSize(1024);
    EXPECT_EQ(writer.getBufferSize(), 1024);
}

TEST_F(Writer, MissingArgumentsAreReportedInOrder) {
    // The checks run in a fixed order, implementation, then stream, then node, each raising before
    // anything is written, so the stream stays empty.
    TDomToXmlParser bare;
    TStringStream stream;
    EXPECT_EQ(messageOf<EAccessViolation>([&] { bare.writeToStream(nullptr, u"", nullptr); }),
              "DOMImplementation not specified.");
    bare.SetDOMImpl(impl.get());
    EXPECT_EQ(messageOf<EAccessViolation>([&] { bare.writeToStream(nullptr, u"", nullptr); }),
              "Destination stream not specified.");
    EXPECT_EQ(messageOf<EAccessViolation>([&] { bare.writeToStream(nullptr, u"", &stream); }),
              "Source node not specified.");
    EXPECT_EQ(stream.DataString(), "");
}

TEST_F(Writer, StrictCheckingSwitchesTheReadersNextHandler) {
    // Looped to show strict checking can be turned on again after being turned off: on, the reader
    // feeds the test handler; off, it feeds the builder again.
    for (int i = 0; i < 2; ++i) {
        writer.SetStrictErrorChecking(true);
        EXPECT_TRUE(writer.GetStrictErrorChecking());
        EXPECT_EQ(writer.getDomReader()->getNextHandler(), writer.getTestHandler());
        writer.SetStrictErrorChecking(false);
    }
    EXPECT_EQ(writer.getDomReader()->getNextHandler(), writer.getStreamBuilder());
}

TEST_F(Writer, FreeingTheImplementationClearsDOMImpl) {
    // The document is freed before its implementation; freeing the implementation clears the
    // writer's pointer and its reader's, so a later write raises as if none had been set.
    element(doc.get(), u"a");
    doc.reset();
    impl.reset();
    EXPECT_EQ(writer.getDOMImpl(), nullptr);
    EXPECT_EQ(writer.getDomReader()->getDOMImpl(), nullptr);
    auto other = std::make_unique<TDomImplementation>();
    TdomDocument d(other.get());
    std::string out;
    EXPECT_EQ(messageOf<EAccessViolation>([&] { writer.writeToString(&d, u"", out); }),
              "DOMImplementation not specified.");
}

TEST_F(Writer, FreeingAHandlerClearsTheLinksThatNameIt) {
    // Each freed handler clears the link to it in the component that named it, at every step of
    // the chain.
    auto first = std::make_unique<TXmlStandardHandler>();
    auto second = std::make_unique<TXmlStandardHandler>();
    TXmlStandardDomReader reader;
    reader.setNextHandler(first.get());
    first->setNextHandler(second.get());
    second.reset();
    EXPECT_EQ(first->getNextHandler(), nullptr);
    first.reset();
    EXPECT_EQ(reader.getNextHandler(), nullptr);
}

TEST_F(Writer, OwnedComponentsAreFreedWithTheirOwner) {
    auto owner = std::make_unique<TXmlStandardHandler>();
    // Constructing with an owner registers the handler as the owner's component, so freeing the
    // owner deletes it and the watcher is told.
    auto* owned = new TXmlStandardHandler(owner.get());
    TXmlStandardHandler watcher;
    watcher.setNextHandler(owned);
    EXPECT_EQ(owner->getComponentCount(), 1);
    owner.reset();  // frees owned, which tells the watcher
    EXPECT_EQ(watcher.getNextHandler(), nullptr);
}

// ---------------------------------------------------------------- bytes written

TEST_F(Writer, DocumentInUtf8WithDoctypeAndNoLineBreaks) {
    // With an empty public id only SYSTEM is written; the doubled space after the name and the
    // space before ">" are the builder's form.
    doc->appendChild(doc->createDocumentTypeDecl(u"checksheet", u"", u"cs.dtd", u""));
    TdomElement* root = element(doc.get(), u"checksheet");
    root->setAttribute(u"locale", u"en_GB");
    TdomElement* body = element(root, u"main-body");
    TdomElement* st = element(body, u"statement");
    // In text, "&", "<" and ">" become references and quotes stay; the carriage return becomes
    // &#xD; and the line feed is written as it stands, with no newline conversion in UTF-8 output.
    st->appendChild(doc->createTextNode(u"Oil & filter <5> \"ok\"\r\n"));
    element(st, u"answer")->setAttribute(u"length", u"5");
    // A value with a double quote and no apostrophe goes between apostrophes, and "&amp;" set by
    // the application is written as the reference it already is.
    element(root, u"brake-test")->setAttribute(u"weight", u"a&amp;b\"c");
    EXPECT_EQ(write(doc.get()),
              "<?xml version=\"1.0\"?>\n<!DOCTYPE checksheet  SYSTEM \"cs.dtd\" >"
              "<checksheet locale=\"en_GB\"><main-body><statement>Oil &amp; filter &lt;5&gt; \"ok\"&#xD;\n"
              "<answer length=\"5\"></answer></statement></main-body>"
              "<brake-test weight='a&amp;b\"c'></brake-test></checksheet>");
}

TEST_F(Writer, ElementWithOnlyAnEmptyTextIsStartAndEndTag) {
    TdomElement* root = element(doc.get(), u"r");
    // An empty text child still gives a start and an end tag, the form every element takes in this
    // output.
    root->appendChild(doc->createTextNode(u""));
    EXPECT_EQ(write(doc.get()), "<?xml version=\"1.0\"?>\n<r></r>");
}

TEST_F(Writer, DeclaredValuesOfTheDocumentAreWritten) {
    // Standalone "no" is declared; once an input encoding is set it is declared too, the output
    // uses that set, and the header line ends in CR LF.
    doc->setXmlVersion(u"1.0");
    doc->setXmlStandalone(STANDALONE_NO);
    element(doc.get(), u"r");
    EXPECT_EQ(write(doc.get()), "<?xml version=\"1.0\" standalone=\"no\"?>\n<r></r>");
    doc->setInputEncoding(u"ISO-8859-1");
    EXPECT_EQ(write(doc.get()), "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"no\"?>\r\n<r></r>");
}

TEST_F(Writer, OtherNodeKinds) {
    TdomElement* root = element(doc.get(), u"r");
    // A processing instruction with empty data gets no space before "?>", and the entity reference
    // is written as a reference.
    root->appendChild(doc->createCDATASection(u"a<b"));
    root->appendChild(doc->createComment(u" c "));
    root->appendChild(doc->createProcessingInstruction(u"pi", u""));
    root->appendChild(doc->createProcessingInstruction(u"pi", u"x y"));
    root->appendChild(doc->createEntityReference(u"amp"));
    EXPECT_EQ(write(doc.get()), "<?xml version=\"1.0\"?>\n<r><![CDATA[a<b]]><!-- c --><?pi?><?pi x y?>&amp;</r>");
}

TEST_F(Writer, ElementIsWrittenAsAFragment) {
    TdomElement* root = element(doc.get(), u"r");
    element(root, u"c");
    // An element source gives its markup with no XML declaration, while a fragment or an attribute
    // as source raises an internal parser error.
    EXPECT_EQ(write(root), "<r><c></c></r>");
    std::string out;
    TdomDocumentFragment* fragment = doc->createDocumentFragment();
    EXPECT_EQ(messageOf<EParserException>([&] { writer.writeToString(fragment, u"", out); }), "Internal Parser error.");
    TdomAttr* attr = root->setAttribute(u"a", u"1");
    EXPECT_EQ(messageOf<EParserException>([&] { writer.writeToString(attr, u"", out); }), "Internal Parser error.");
}

TEST_F(Writer, Utf16LabelsWriteTheMarkInTheirOrder) {
    element(doc.get(), u"r");
    writer.SetDOMImpl(impl.get());
    TStringStream le;
    ASSERT_TRUE(writer.writeToStream(doc.get(), u"UTF-16LE", &le));
    const std::string& bytes = le.DataString();
    ASSERT_GE(bytes.size(), 4u);
    // "UTF-16LE" is written high byte first, "UTF-16BE" in the machine's own order.
    EXPECT_EQ(bytes.substr(0, 4), std::string("\xFE\xFF\0<", 4));
    TStringStream be;
    ASSERT_TRUE(writer.writeToStream(doc.get(), u"UTF-16BE", &be));
    const char16_t mark = 0xFEFF, lt = u'<';
    // Copying the two char16_t values byte by byte gives the machine's order, whatever it is.
    std::string expected(reinterpret_cast<const char*>(&mark), 2);
    expected.append(reinterpret_cast<const char*>(&lt), 2);
    EXPECT_EQ(be.DataString().substr(0, 4), expected);

    WideString wide;
    // The wide string begins with the mark and declares UTF-16BE, though it holds char16_t values
    // rather than bytes.
    ASSERT_TRUE(writer.writeToWideString(doc.get(), wide));
    EXPECT_EQ(wide, u"\xFEFF<?xml version=\"1.0\" encoding=\"UTF-16BE\"?>\n<r></r>");
}

TEST_F(Writer, WideStringIsUtf16EvenWithTheActiveCodePage) {
    element(doc.get(), u"r")->appendChild(doc->createTextNode(u"\x0416"));
    // The active code page does not reach the wide string: the non-Latin character stays a
    // character and does not become a reference.
    writer.SetUseActiveCodePage(true);
    WideString wide;
    ASSERT_TRUE(writer.writeToWideString(doc.get(), wide));
    EXPECT_EQ(wide, u"\xFEFF<?xml version=\"1.0\" encoding=\"UTF-16BE\"?>\n<r>\x0416</r>");
}

TEST_F(Writer, Utf8ByteOrderMarkOnRequest) {
    element(doc.get(), u"r");
    // With the mark requested, the UTF-8 mark is written ahead of the declaration.
    writer.SetUseByteOrderMark(true);
    EXPECT_EQ(write(doc.get(), u"UTF-8"), "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r></r>");
}

TEST_F(Writer, SingleByteSetWithReferencesAndCrLf) {
    TdomElement* root = element(doc.get(), u"r");
    // Characters that ISO-8859-1 lacks become hexadecimal references, those it has are written as
    // single bytes, and a line feed in text becomes the CR LF newline, in the value as well.
    root->setAttribute(u"a", u"\x0416\x00E9");
    root->appendChild(doc->createTextNode(u"\x00E9\x0416\n"));
    EXPECT_EQ(write(doc.get(), u"ISO-8859-1"),
              "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<r a=\"&#x416;\xE9\">\xE9&#x416;\r\n</r>");
    // A lone carriage return in text becomes &#xD;, not a newline, so a reader cannot turn it into
    // a line feed.
    root->appendChild(doc->createTextNode(u"<&>\r"));
    EXPECT_EQ(write(doc.get(), u"ISO-8859-1"), "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n"
                                               "<r a=\"&#x416;\xE9\">\xE9&#x416;\r\n&lt;&amp;&gt;&#xD;</r>");
    // With the CR text removed and line feed chosen, both the header end and the text's line feed
    // become "\n".
    root->removeChild(root->getLastChild());
    writer.SetNewLine(ntlLF);
    EXPECT_EQ(write(doc.get(), u"ISO-8859-1"),
              "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<r a=\"&#x416;\xE9\">\xE9&#x416;\n</r>");
}

TEST_F(Writer, CDataSectionIsSplitAtItsEnd) {
    TdomElement* root = element(doc.get(), u"r");
    // Each "]]>" is split: the section closes after "]]" and a new one starts with ">", so no
    // section holds its own end marker.
    root->appendChild(doc->createCDATASection(u"ab]]>c]]]>>"));
    const std::string out = write(doc.get());
    EXPECT_EQ(out, "<?xml version=\"1.0\"?>\n<r><![CDATA[ab]]]]><![CDATA[>c]]]]]><![CDATA[>>]]></r>");
    // Read back, the sections hold the same characters.
    TXmlToDomParser parser;
    parser.SetDOMImpl(impl.get());
    // The parsed document belongs to the implementation and is given back with freeDocument.
    TdomDocument* again = parser.stringToDom(out);
    WideString data;
    // Reading back yields several adjacent CDATA nodes; their values joined equal the original
    // text.
    for (TdomNode* n = again->getDocumentElement()->getFirstChild(); n; n = n->getNextSibling()) {
        EXPECT_EQ(n->getNodeType(), ntCDATA_Section_Node);
        data += n->getNodeValue();
    }
    EXPECT_EQ(data, u"ab]]>c]]]>>");
    impl->freeDocument(again);
}

TEST_F(Writer, ValuesTheApplicationSetReadBackWithTheirValue) {
    // A value's text is its literal: tab, line feed and carriage return stand for spaces. Both
    // quotes: the double ones as references; a carriage return as the space it stands for (a
    // reader takes it as a line end); tab and line feed as they stand. Strict checking accepts
    // what is written.
    TdomElement* root = element(doc.get(), u"r");
    const std::vector<WideString> values = {u"He said \"don't\"", u"\r\n", u"x\ty", u"'\"\t\n\r\"'"};
    const char16_t* names[] = {u"t", u"a", u"b", u"c"};
    for (size_t i = 0; i < values.size(); ++i) root->setAttribute(names[i], values[i]);
    const std::string expected = "<?xml version=\"1.0\"?>\n<r t=\"He said &quot;don't&quot;\" a=\" \n\" "
                                 "b=\"x\ty\" c=\"'&quot;\t\n &quot;'\"></r>";
    // Both checking modes and both encodings must read back the same literals; only the UTF-8 text
    // is compared byte for byte, since the ISO-8859-1 output has another header.
    for (const bool strict : {false, true}) {
        writer.SetStrictErrorChecking(strict);
        for (const WideString encoding : {u"", u"ISO-8859-1"}) {
            const std::string out = write(doc.get(), encoding);
            if (encoding.empty()) {
                EXPECT_EQ(out, expected) << strict;
            }
            TXmlToDomParser parser;
            parser.SetDOMImpl(impl.get());
            TdomDocument* again = parser.stringToDom(out);
            // Literals are compared, not values, so a change in white space or references shows
            // even where normalisation would hide it.
            for (const char16_t* name : names)
                EXPECT_EQ(again->getDocumentElement()->getAttributeLiteral(name), root->getAttributeLiteral(name))
                    << ToUtf8(name) << " " << out;
            impl->freeDocument(again);
        }
    }
}

TEST_F(Writer, ValueSetToItsOwnTextKeepsItsValueAndValidity) {
    // Each white-space form, in the source (as it stands and as character references) and set
    // by the application, at the start, inside and at the end of a value of CDATA and tokenized
    // types in a document that declares them. The value is set to its own text, written and
    // read back: the same literal value and the same validity as in memory.
    const std::vector<std::string> forms = {"\t",    "\n",    "\r",         "\r\n",     "&#x9;",
                                            "&#xA;", "&#xD;", "&#xD;&#xA;", "&#9;&#10;"};
    const std::vector<std::string> types = {"CDATA", "NMTOKEN", "NMTOKENS", "ID", "(ab|abc|c)"};
    TXmlToDomParser parser;
    parser.SetDOMImpl(impl.get());
    // Every error is answered with go on, so an invalid value still yields a document to compare.
    impl->OnError = [](TObject*, TdomError*, bool& go) { go = true; };
    struct Seen {
        WideString literal;
        bool valid;
    };
    // Validity and literal together make up the state that must match before and after the write.
    const auto seen = [](TdomDocument* d) {
        const bool valid = d->validateDocument(1);
        return Seen{d->getDocumentElement()->getAttributeLiteral(u"t"), valid};
    };
    // Each document must build its model from the declarations, which the validity check in the
    // comparison relies on.
    const auto read = [&](const std::string& text) {
        TdomDocument* d = parser.stringToDom(text);
        EXPECT_TRUE(d->buildASModel()) << text;
        return d;
    };
    for (const std::string& type : types) {
        // An EMPTY root with one required attribute of the type under test.
        const std::string head = "<!DOCTYPE r [<!ELEMENT r EMPTY><!ATTLIST r t " + type + " #REQUIRED>]>";
        for (const std::string& form : forms) {
            // Each form goes at the start, in the middle and at the end of "abc", giving 9 × 3
            // values for each type.
            for (const std::string& value : {form + "abc", "ab" + form + "c", "abc" + form}) {
                for (const bool set : {false, true}) {
                    // When set, the source holds a plain "ab" and the form arrives by setAttribute
                    // as raw text; otherwise the value comes from the source and is set back to
                    // what getAttribute returns.
                    const std::string source = head + "<r t='" + (set ? "ab" : value) + "'/>";
                    TdomDocument* before = read(source);
                    TdomElement* r = before->getDocumentElement();
                    r->setAttribute(u"t", set ? WideString(value.begin(), value.end()) : r->getAttribute(u"t"));
                    // Validity and literal are taken after the set and before the write, so the
                    // text read back is compared with what memory held.
                    const Seen was = seen(before);
                    const std::string out = write(before);
                    TdomDocument* after = read(out);
                    const Seen is = seen(after);
                    EXPECT_EQ(ToUtf8(is.literal), ToUtf8(was.literal)) << source << (set ? " set" : " read") << "\n"
                                                                       << out;
                    EXPECT_EQ(is.valid, was.valid) << source << (set ? " set" : " read") << "\n" << out;
                    impl->freeDocument(after);
                    impl->freeDocument(before);
                }
            }
        }
    }
}

TEST_F(Writer, DocumentTypeWithBracketsInItsLiteralsReadsBack) {
    TXmlToDomParser parser;
    parser.SetDOMImpl(impl.get());
    // 6 system ids × 2 public ids × 2 subsets, 24 documents, each must parse back with the same
    // identifiers and subset, whichever quote the writer picks for a literal.
    for (const WideString sys : {u"a[b", u"a]b", u"a>b", u"a'b", u"a\"b", u"dtd[1]/checksheet.dtd"}) {
        for (const WideString pub : {u"", u"p'q"}) {
            for (const WideString subset : {u"", u"<!ELEMENT r ANY>"}) {
                // doc is replaced each round, and the element helper then uses the new document.
                doc = std::make_unique<TdomDocument>(impl.get());
                doc->appendChild(doc->createDocumentTypeDecl(u"r", pub, sys, subset));
                element(doc.get(), u"r");
                const std::string out = write(doc.get());
                TdomDocument* again = nullptr;
                ASSERT_NO_THROW(again = parser.stringToDom(out)) << out;
                TdomDocumentTypeDecl* decl = again->getDocTypeDecl();
                ASSERT_NE(decl, nullptr) << out;
                EXPECT_EQ(decl->getPublicId(), pub) << out;
                EXPECT_EQ(decl->getSystemId(), sys) << out;
                EXPECT_EQ(decl->getInternalSubset(), subset) << out;
                impl->freeDocument(again);
            }
        }
    }
}

TEST_F(Writer, NodesTheTextCannotCarryAreRefused) {
    // Each node alone under the root; the write fails with its kind even when the error path
    // answers go on, and nothing of the node is written.
    impl->OnError = [this](TObject*, TdomError* error, bool& go) {
        errors.push_back(error->getKind());
        go = true;
    };
    struct Case {
        const char* what;
        std::function<void(TdomElement*)> make;
        int kind;
    };
    // Each case pairs one node with the single error kind expected; the longer texts put the bad
    // character in the middle and at the end, past the first characters.
    const Case cases[] = {
        {"comment with --", [&](TdomElement* r) { r->appendChild(doc->createComment(u"a--b")); }, 45},
        {"comment ending in -", [&](TdomElement* r) { r->appendChild(doc->createComment(u"a-")); }, 45},
        {"comment with U+0001", [&](TdomElement* r) { r->appendChild(doc->createComment(u"a\u0001")); }, 43},
        {"text with U+0001", [&](TdomElement* r) { r->appendChild(doc->createTextNode(u"a\u0001")); }, 43},
        {"text with U+FFFE", [&](TdomElement* r) { r->appendChild(doc->createTextNode(u"a\uFFFE")); }, 43},
        {"text with U+FFFF", [&](TdomElement* r) { r->appendChild(doc->createTextNode(u"\uFFFF")); }, 43},
        {"text with U+0000", [&](TdomElement* r) { r->appendChild(doc->createTextNode(WideString(1, 0))); }, 43},
        {"long text with U+0001 inside",
         [&](TdomElement* r) {
             r->appendChild(doc->createTextNode(WideString(13, u'a') + u"\u0001" + WideString(9, u'\t')));
         },
         43},
        {"long text with U+FFFF at the end",
         [&](TdomElement* r) { r->appendChild(doc->createTextNode(WideString(15, u'\n') + u"\uFFFF")); }, 43},
        {"CDATA with U+001F", [&](TdomElement* r) { r->appendChild(doc->createCDATASection(u"\u001F")); }, 43},
        {"PI data with ?>", [&](TdomElement* r) { r->appendChild(doc->createProcessingInstruction(u"a", u"b?>")); },
         48},
        {"PI data with U+FFFE",
         [&](TdomElement* r) { r->appendChild(doc->createProcessingInstruction(u"a", u"\uFFFE")); }, 43},
        {"attribute with <", [&](TdomElement* r) { r->setAttribute(u"v", u"a<b"); }, 41},
        {"attribute with a bare &", [&](TdomElement* r) { r->setAttribute(u"v", u"a&b"); }, 41},
        {"attribute with U+0001", [&](TdomElement* r) { r->setAttribute(u"v", u"\u0001"); }, 41},
        {"attribute with a bad reference", [&](TdomElement* r) { r->setAttribute(u"v", u"&1x;"); }, 47},
        {"attribute with a reference to no character", [&](TdomElement* r) { r->setAttribute(u"v", u"&#0;"); }, 47},
    };
    // A new document each round keeps earlier nodes from adding errors; exactly one kind must be
    // reported, and with "</r>" absent the write has stopped before the root was closed.
    for (const Case& c : cases) {
        doc = std::make_unique<TdomDocument>(impl.get());
        TdomElement* root = element(doc.get(), u"r");
        c.make(root);
        errors.clear();
        std::string out;
        EXPECT_FALSE(writer.writeToString(doc.get(), u"", out)) << c.what;
        EXPECT_EQ(errors, std::vector<int>{c.kind}) << c.what;
        EXPECT_EQ(out.find("</r>"), std::string::npos) << c.what;
    }
    // The document type: its name, identifiers and subset.
    const std::array<std::array<const char16_t*, 4>, 7> doctypes = {{{u"r", u"", u"a'b\"c", u""},
                                                                     {u"r", u"a{b", u"s", u""},
                                                                     {u"r", u"p", u"", u""},
                                                                     {u"r", u"p", u"", u"<!ELEMENT r ANY>"},
                                                                     {u"r", u"", u"", u"\u0002"},
                                                                     {u"r", u"", u"", u"<!ELEMENT r"},
                                                                     {u"r", u"", u"", u"]><x"}}};
    for (const auto& d : doctypes) {
        doc = std::make_unique<TdomDocument>(impl.get());
        doc->appendChild(doc->createDocumentTypeDecl(d[0], d[1], d[2], d[3]));
        element(doc.get(), u"r");
        errors.clear();
        std::string out;
        EXPECT_FALSE(writer.writeToString(doc.get(), u"", out)) << ToUtf8(d[3]);
        EXPECT_FALSE(errors.empty()) << ToUtf8(d[3]);
        // Each refusal comes before the root start tag is written.
        EXPECT_EQ(out.find("<r>"), std::string::npos) << ToUtf8(d[3]);
    }
}

TEST(StreamBuilder, NamesTheTextCannotCarryAreRefused) {
    TDomImplementation impl;
    std::vector<int> kinds;
    impl.OnError = [&](TObject*, TdomError* e, bool& go) {
        kinds.push_back(e->getKind());
        go = true;
    };
    TXmlStandardDomReader reader;
    reader.setDOMImpl(&impl);
    TXmlStreamBuilder builder;
    // All positions are -1 and the URI is empty, as no source text is being read.
    TdomLocator loc(-1, -1, -1, -1, -1, u"", nullptr, nullptr, nullptr);
    TdomNameValueList attrs;
    attrs.Add(u"2b", u"x");
    // The builder checks names itself: an element name, an attribute name, an entity reference,
    // the PI targets "xml" and "a b", and a doctype name each give false and one report, in this
    // order.
    EXPECT_FALSE(builder.processStartElement(&reader, &loc, u"1a", nullptr));
    EXPECT_FALSE(builder.processStartElement(&reader, &loc, u"a", &attrs));
    EXPECT_FALSE(builder.processEntityRef(&reader, &loc, u"1x"));
    EXPECT_FALSE(builder.processProcessingInstruction(&reader, &loc, u"xml", u"d"));
    EXPECT_FALSE(builder.processProcessingInstruction(&reader, &loc, u"a b", u"d"));
    EXPECT_FALSE(builder.processDoctype(&reader, &loc, u"1r", u"", u"", u""));
    EXPECT_EQ(kinds, (std::vector<int>{46, 40, 47, 48, 48, 68}));
}

TEST_F(Writer, UnmappableCharacterOutsideTextIsRefused) {
    // A character the single-byte set lacks raises inside a comment, where no character reference
    // can be written.
    element(doc.get(), u"r")->appendChild(doc->createComment(u"\x0416"));
    std::string out;
    EXPECT_EQ(messageOf<EWriteError>([&] { writer.writeToString(doc.get(), u"ISO-8859-1", out); }),
              "Invalid Character");
}

TEST_F(Writer, EncodingNamesThatCannotBeWritten) {
    element(doc.get(), u"r");
    std::string out;
    // Byte output refuses the UTF-16 names and an unknown name by raising before any byte, so out
    // stays empty and the writer still works afterwards.
    for (const char16_t* name : {u"UTF-16LE", u"UTF-16BE", u"UTF-16", u"ISO-10646-UCS-2"})
        EXPECT_EQ(messageOf<ENot_Supported_Err>([&] { writer.writeToString(doc.get(), name, out); }),
                  "Encoding not supported error.");
    EXPECT_EQ(messageOf<ENot_Supported_Err>([&] { writer.writeToString(doc.get(), u"no-such-set", out); }),
              "Encoding not supported error.");
    EXPECT_EQ(out, "");
    EXPECT_EQ(write(doc.get()), "<?xml version=\"1.0\"?>\n<r></r>");
}

TEST_F(Writer, DeclaredEncodingWithoutConverterStopsTheRun) {
    // A declared encoding without a converter goes through the error path instead of raising: one
    // kind, false, and no output.
    recordErrors();
    doc->setInputEncoding(u"no-such-set");
    element(doc.get(), u"r");
    std::string out;
    EXPECT_FALSE(writer.writeToString(doc.get(), u"", out));
    EXPECT_EQ(out, "");
    EXPECT_EQ(errors, std::vector<int>{78});
}

TEST_F(Writer, UnpairedSurrogateInUtf8IsRefused) {
    // An unpaired surrogate cannot be written as UTF-8 and raises.
    element(doc.get(), u"r")->appendChild(doc->createTextNode(u"a\xD800"));
    std::string out;
    EXPECT_EQ(messageOf<EWriteError>([&] { writer.writeToString(doc.get(), u"", out); }), "Invalid Character");
}

namespace {
/// A stream that takes no byte.
class RefusingStream : public TStream {
public:
    // Write reports no bytes taken, which the writer turns into EWriteError.
    int64_t Read(void*, int64_t) override { return 0; }
    int64_t Write(const void*, int64_t) override { return 0; }
    int64_t Seek(int64_t, TSeekOrigin) override { return 0; }
};
}  // namespace

TEST_F(Writer, DestinationThatRefusesBytesRaises) {
    element(doc.get(), u"r");
    RefusingStream stream;
    EXPECT_EQ(messageOf<EWriteError>([&] { writer.writeToStream(doc.get(), u"", &stream); }), "Stream write error");
}

TEST_F(Writer, DeepTreeIsWrittenWithoutRecursion) {
    constexpr int kDepth = 200000;
    // A document without implementation (as the checksheet's) sends no insertion
    // notifications; built from the leaf up, each link is made while the parent is detached.
    TdomDocument deep;
    TdomElement* top = deep.createElement(u"e");
    // The first element is already made, so the loop adds kDepth - 1 parents.
    for (int i = 1; i < kDepth; ++i) {
        TdomElement* parent = deep.createElement(u"e");
        parent->appendChild(top);
        top = parent;
    }
    // Only the finished chain is attached to the document.
    deep.appendChild(top);
    std::string out = write(&deep);
    const std::string head = "<?xml version=\"1.0\"?>\n";
    // Header plus seven bytes for each of the 200000 elements; any missing or extra tag changes
    // the length.
    EXPECT_EQ(out.size(), head.size() + kDepth * std::string("<e></e>").size());
    EXPECT_EQ(out.substr(out.size() - 8), "</e></e>");
}

// ---------------------------------------------------------------- strict checking

TEST_F(Writer, StrictCheckingReportsKinds) {
    writer.SetStrictErrorChecking(true);
    recordErrors();
    std::string out;

    TdomElement* root = element(doc.get(), u"r");
    root->appendChild(doc->createComment(u"a--b"));
    EXPECT_FALSE(writer.writeToString(doc.get(), u"", out));
    EXPECT_EQ(errors, std::vector<int>{45});
    EXPECT_FALSE(writer.getTestHandler()->getInDocument());  // the chain was reset

    errors.clear();
    // Clearing the root removes the bad comment, so the attribute cases that follow are checked
    // alone.
    root->clear();
    root->setAttribute(u"v", u"a&b");
    EXPECT_FALSE(writer.writeToString(doc.get(), u"", out));
    EXPECT_EQ(errors, std::vector<int>{41});

    errors.clear();
    // References that are well formed pass the checks; "&1x;" does not, as its name begins with a
    // digit.
    root->setAttribute(u"v", u"a&amp;b&#x41;");
    EXPECT_TRUE(writer.writeToString(doc.get(), u"", out));
    EXPECT_TRUE(errors.empty());

    errors.clear();
    root->setAttribute(u"v", u"a&1x;b");
    EXPECT_FALSE(writer.writeToString(doc.get(), u"", out));
    EXPECT_EQ(errors, std::vector<int>{47});
}

TEST_F(Writer, StrictCheckingTwoRootsAndTextOutsideTheRoot) {
    // The document refuses a second root; the checks see it through the handler directly.
    TXmlWFTestContentHandler test;
    std::vector<int> kinds;
    TXmlStandardDomReader reader;
    reader.setDOMImpl(impl.get());
    impl->OnError = [&](TObject*, TdomError* e, bool& go) {
        kinds.push_back(e->getKind());
        go = true;
    };
    reader.setNextHandler(&test);
    TdomLocator loc(-1, -1, -1, -1, -1, u"", nullptr, nullptr, nullptr);
    // The reader is given the implementation, so reports reach impl.OnError, which answers go on
    // and lets every event return true.
    ASSERT_TRUE(test.processStartDocument(&reader, &loc, u"", u"", STANDALONE_UNSPECIFIED));
    EXPECT_TRUE(test.processPCDATA(&reader, &loc, u"x"));
    EXPECT_TRUE(test.processPCDATA(&reader, &loc, u" \n"));
    // The events include text before the root, a second root and an end tag "c" closing "b"; the
    // four expected kinds are checked in order.
    EXPECT_TRUE(test.processStartElement(&reader, &loc, u"a", nullptr));
    EXPECT_TRUE(test.processEndElement(&reader, &loc, u"a"));
    EXPECT_TRUE(test.processStartElement(&reader, &loc, u"b", nullptr));
    EXPECT_TRUE(test.processEndElement(&reader, &loc, u"c"));
    EXPECT_TRUE(test.processEndDocument(&reader, &loc));
    EXPECT_EQ(kinds, (std::vector<int>{59, 39, 57, 54}));
    // After the end of the document, further content or DTD events raise instead of reporting.
    EXPECT_THROW(test.processPCDATA(&reader, &loc, u"x"), EParserException);
    EXPECT_THROW(test.processStartIntDtd(&reader, &loc), EParserException);
}

TEST_F(Writer, StrictCheckingNamesOfEndTagsAndPlainValues) {
    TXmlWFTestContentHandler test;
    std::vector<int> kinds;
    TXmlStandardDomReader reader;
    reader.setDOMImpl(impl.get());
    impl->OnError = [&](TObject*, TdomError* e, bool& go) {
        kinds.push_back(e->getKind());
        go = true;
    };
    TdomLocator loc(-1, -1, -1, -1, -1, u"", nullptr, nullptr, nullptr);
    ASSERT_TRUE(test.processStartDocument(&reader, &loc, u"", u"", STANDALONE_UNSPECIFIED));
    EXPECT_TRUE(test.processStartElement(&reader, &loc, u"r", nullptr));
    // A bad name is reported at the start tag and again at the end tag that closes it.
    EXPECT_TRUE(test.processStartElement(&reader, &loc, u"1a", nullptr));
    EXPECT_TRUE(test.processStartElement(&reader, &loc, u"b", nullptr));
    EXPECT_TRUE(test.processEndElement(&reader, &loc, u"b"));
    EXPECT_TRUE(test.processEndElement(&reader, &loc, u"1a"));
    // The wrongly named element still counts as open and is closed by its end tag, which leaves
    // only r open.
    EXPECT_EQ(test.getOpenElementCount(), 1);
    EXPECT_EQ(kinds, (std::vector<int>{ET_INVALID_ELEMENT_NAME, ET_INVALID_ELEMENT_NAME}));
    kinds.clear();
    // Only the "<" and the control character are reported; a percent sign, an empty value, tab,
    // non-ASCII and either quote kind pass.
    TdomNameValueList attrs;
    attrs.Add(u"a", u"plain text, 100%");
    attrs.Add(u"b", u"");
    attrs.Add(u"c", u"tab\tand \u00e9t\u00e9");
    attrs.Add(u"d", u"say \"hi\"");  // fits between apostrophes
    attrs.Add(u"e", u"a<b");
    attrs.Add(u"f", u"nul\u0001");
    attrs.Add(u"g", u"it's \"hi\"");  // written between double quotes, its own as references
    EXPECT_TRUE(test.processStartElement(&reader, &loc, u"c", &attrs));
    EXPECT_EQ(kinds, (std::vector<int>{ET_INVALID_ATTRIBUTE_VALUE, ET_INVALID_ATTRIBUTE_VALUE}));
}

TEST_F(Writer, StrictCheckingDoctypeOrderAndDoubleAttributes) {
    TXmlWFTestContentHandler test;
    std::vector<int> kinds;
    test.OnStartDocument = nullptr;
    TdomLocator loc(-1, -1, -1, -1, -1, u"", nullptr, nullptr, nullptr);
    TXmlStandardDomReader reader;
    // No implementation is set on this reader; reports come through its own OnError hook, which
    // has no go-on flag.
    reader.OnError = [&](TObject*, TdomError* e) { kinds.push_back(e->getKind()); };
    ASSERT_TRUE(test.processStartDocument(&reader, &loc, u"", u"", STANDALONE_UNSPECIFIED));
    TdomNameValueList attrs;
    attrs.Add(u"a", u"1");
    attrs.Add(u"a", u"2");
    EXPECT_FALSE(test.processStartElement(&reader, &loc, u"r", &attrs));     // 37 is fatal: stop
    EXPECT_FALSE(test.processDoctype(&reader, &loc, u"r", u"", u"s", u""));  // root seen: 64
    EXPECT_EQ(kinds, (std::vector<int>{37, 64}));
    // A second start of document on this handler raises.
    EXPECT_EQ(messageOf<EParserException>(
                  [&] { test.processStartDocument(&reader, &loc, u"", u"", STANDALONE_UNSPECIFIED); }),
              "Internal Parser Exception");
}

// ---------------------------------------------------------------- the handler chain

TEST(HandlerChain, ForwardsTheValuesItReceived) {
    TXmlStandardHandler first, second;
    first.setNextHandler(&second);
    WideString seen;
    // The first handler's hook changes its copy, but the next handler gets the value the first one
    // received.
    first.OnPCDATA = [](TObject*, TXmlCustomReader*, TdomLocator*, WideString& data) { data = u"changed"; };
    second.OnPCDATA = [&](TObject*, TXmlCustomReader*, TdomLocator*, WideString& data) { seen = data; };
    EXPECT_TRUE(first.processPCDATA(nullptr, nullptr, u"original"));
    EXPECT_EQ(seen, u"original");
}

TEST(HandlerChain, WithoutNextHandlerEveryEventAnswersTrue) {
    TXmlStandardHandler h;
    EXPECT_TRUE(h.processEndDocument(nullptr, nullptr));
    EXPECT_TRUE(h.processAttributeDefinition(nullptr, nullptr, u"a", u"CDATA", u"", u"#IMPLIED", u""));
    WideString text = u"x";
    TXmlErrorType kind = 0;
    // With no next handler it still returns true but empties the text and sets a kind.
    EXPECT_TRUE(h.resolveParameterEntity(u"pe", text, kind));
    EXPECT_EQ(text, u"");
    EXPECT_EQ(kind, 33);
}

TEST(HandlerChain, ErrorNotificationWithoutReader) {
    TXmlStandardHandler h;
    // With no reader the answer depends only on the kind: two of the listed kinds give false, the
    // other two true.
    EXPECT_FALSE(h.sendErrorNotification(nullptr, 36, nullptr, u""));
    EXPECT_FALSE(h.sendErrorNotification(nullptr, 78, nullptr, u""));
    EXPECT_TRUE(h.sendErrorNotification(nullptr, 35, nullptr, u""));
    EXPECT_TRUE(h.sendErrorNotification(nullptr, 79, nullptr, u""));
}

TEST(HandlerChain, ReaderErrorPathResetsTheChainOnFalse) {
    TXmlStandardDomReader reader;
    TXmlWFTestContentHandler test;
    reader.setNextHandler(&test);
    TdomLocator loc(-1, -1, -1, -1, -1, u"", nullptr, nullptr, nullptr);
    test.processStartDocument(&reader, &loc, u"", u"", STANDALONE_UNSPECIFIED);
    EXPECT_TRUE(test.getInDocument());
    int told = 0;
    reader.OnError = [&](TObject*, TdomError*) { ++told; };
    // A report that is not fatal leaves the handler in its document; a false answer resets the
    // chain, so the test handler leaves it, and OnError is called both times.
    EXPECT_TRUE(reader.handleError(20, &loc, u""));  // an error, not fatal
    EXPECT_TRUE(test.getInDocument());
    EXPECT_FALSE(reader.handleError(43, &loc, u""));
    EXPECT_FALSE(test.getInDocument());
    EXPECT_EQ(told, 2);
}

TEST(HandlerChain, ContentAndDtdHandlersRefuseTheOtherKind) {
    TXmlCustomContentHandler content;
    TXmlCustomDTDHandler dtd;
    // Each handler kind raises the generic parser error for events of the other kind and accepts
    // its own.
    EXPECT_EQ(messageOf<EParserException>([&] { content.processDtdComment(nullptr, nullptr, u"x"); }), "Parser error.");
    EXPECT_EQ(messageOf<EParserException>([&] { dtd.processPCDATA(nullptr, nullptr, u"x"); }), "Parser error.");
    EXPECT_TRUE(content.processPCDATA(nullptr, nullptr, u"x"));
}

TEST(HandlerChain, DtdWellFormednessChecks) {
    TXmlWFTestDTDHandler test;
    TXmlStandardDomReader reader;
    std::vector<std::pair<int, std::string>> told;
    reader.OnError = [&](TObject*, TdomError* e) { told.emplace_back(e->getKind(), ToUtf8(e->getClue())); };
    TdomLocator loc(-1, -1, -1, -1, -1, u"", nullptr, nullptr, nullptr);
    EXPECT_EQ(messageOf<EParserException>([&] { test.processDtdComment(&reader, &loc, u"x"); }),
              "Internal Parser Exception");
    // A DTD event before any DTD start raises; once the internal subset has started, comments are
    // checked, and a second attribute-list start for "e" with no end between is refused.
    ASSERT_TRUE(test.processStartIntDtd(&reader, &loc));
    EXPECT_FALSE(test.processDtdComment(&reader, &loc, u"a--b"));
    EXPECT_FALSE(test.processDtdComment(&reader, &loc, u"ab-"));
    EXPECT_TRUE(test.processStartAttListDeclaration(&reader, &loc, u"e"));
    EXPECT_FALSE(test.processStartAttListDeclaration(&reader, &loc, u"e"));
    EXPECT_EQ(told, (std::vector<std::pair<int, std::string>>{{45, "--"}, {45, "-"}, {66, "e"}}));
    told.clear();
    // reset clears the attribute-list state; the external subset then checks names, an entity with
    // both a value and a system id, a notation's public id and a parameter reference, each report
    // carrying the offending text.
    test.reset();
    EXPECT_FALSE(test.getInAttListDeclaration());
    ASSERT_TRUE(test.processStartExtDtd(&reader, &loc, u"", u"1.0", u"UTF-8"));
    EXPECT_FALSE(test.processElementTypeDeclaration(&reader, &loc, u"1a", u"EMPTY"));
    EXPECT_FALSE(test.processEntityDeclaration(&reader, &loc, u"e", u"v", u"", u"s", u""));
    EXPECT_FALSE(test.processNotationDeclaration(&reader, &loc, u"n", u"\x00E9", u""));
    EXPECT_FALSE(test.processParameterEntityRef(&reader, &loc, u"1"));
    EXPECT_TRUE(test.processEndExtDtd(&reader, &loc));
    EXPECT_EQ(told, (std::vector<std::pair<int, std::string>>{{69, "1a"}, {70, "e"}, {71, "n"}, {47, "1"}}));
}

// ---------------------------------------------------------------- the stream builder

namespace {
// Members are built in order, so the source wraps the stream before the builder is wired to it;
// text() flushes first, as bytes wait in the source's 1024-byte buffer until then.
struct BuilderOutput {
    TStringStream stream;
    TXmlOutputSource source{&stream, 1024};
    TXmlStreamBuilder builder;
    TdomLocator loc{-1, -1, -1, -1, -1, u"", nullptr, nullptr, nullptr};
    BuilderOutput() { builder.setOutputSource(&source); }
    std::string text() {
        source.flush();
        return stream.DataString();
    }
};
}  // namespace

TEST(StreamBuilder, DtdEventsText) {
    BuilderOutput o;
    TXmlStreamBuilder& b = o.builder;
    // The external subset begins with its own declaration, and every later declaration starts on a
    // new line; an attribute with no type writes its enumeration, and a value holding double
    // quotes goes between apostrophes.
    b.processStartExtDtd(nullptr, &o.loc, u"", u"", u"UTF-8");
    b.processElementTypeDeclaration(nullptr, &o.loc, u"e", u"(#PCDATA)");
    b.processStartAttListDeclaration(nullptr, &o.loc, u"e");
    b.processAttributeDefinition(nullptr, &o.loc, u"a", u"CDATA", u"", u"#IMPLIED", u"");
    b.processAttributeDefinition(nullptr, &o.loc, u"b", u"", u"(x|y)", u"", u"x");
    b.processEndAttListDeclaration(nullptr, &o.loc);
    b.processEntityDeclaration(nullptr, &o.loc, u"i", u"say \"hi\"", u"", u"", u"");
    b.processEntityDeclaration(nullptr, &o.loc, u"x", u"", u"p", u"s\"q", u"");
    b.processEntityDeclaration(nullptr, &o.loc, u"u", u"", u"", u"pic.gif", u"gif");
    b.processParameterEntityDeclaration(nullptr, &o.loc, u"pe", u"", u"p", u"");
    b.processNotationDeclaration(nullptr, &o.loc, u"n", u"", u"");
    b.processParameterEntityRef(nullptr, &o.loc, u"pe");
    b.processDtdComment(nullptr, &o.loc, u"c");
    b.processDtdProcessingInstruction(nullptr, &o.loc, u"t", u"");
    b.processEndExtDtd(nullptr, &o.loc);
    EXPECT_EQ(o.text(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                        "\n<!ELEMENT e\t(#PCDATA)>"
                        "\n<!ATTLIST e          a\tCDATA\t\t#IMPLIED          b\t(x|y)\t\"x\"\n>"
                        "\n<!ENTITY i\t'say \"hi\"'>"
                        "\n<!ENTITY x\tPUBLIC \"p\" 's\"q'>"
                        "\n<!ENTITY u\tSYSTEM \"pic.gif\" NDATA gif>"
                        "\n<!ENTITY % pe\t PUBLIC \"p\">"
                        "\n<!NOTATION n\tSYSTEM \"\">"
                        "\n%pe;"
                        "\n<!--c-->"
                        "\n<?t?>");
}

TEST(StreamBuilder, DoctypeForms) {
    BuilderOutput o;
    // A public id with a system id, a system id with a double quote in apostrophes, and neither
    // id, which gives just the name.
    o.builder.processDoctype(nullptr, &o.loc, u"d", u"p", u"s", u"");
    o.builder.processDoctype(nullptr, &o.loc, u"d", u"", u"a\"b", u"");
    o.builder.processDoctype(nullptr, &o.loc, u"d", u"", u"", u"");
    EXPECT_EQ(o.text(), "<!DOCTYPE d  PUBLIC \"p\" \"s\" >"
                        "<!DOCTYPE d  SYSTEM 'a\"b' >"
                        "<!DOCTYPE d >");
}

TEST(StreamBuilder, WhatItsOwnEventChangesIsWrittenAndPassedOn) {
    BuilderOutput o;
    TXmlStandardHandler next;
    o.builder.setNextHandler(&next);
    WideString passed;
    next.OnEndElement = [&](TObject*, TXmlCustomReader*, TdomLocator*, WideString& tag) { passed = tag; };
    // Here the builder's own hook renames the end tag, so the new name is both written and passed
    // on.
    o.builder.OnEndElement = [](TObject*, TXmlCustomReader*, TdomLocator*, WideString& tag) { tag = u"new"; };
    EXPECT_TRUE(o.builder.processEndElement(nullptr, &o.loc, u"old"));
    EXPECT_EQ(o.text(), "</new>");
    EXPECT_EQ(passed, u"new");
}

TEST(StreamBuilder, EncodingIsReappliedAtTheEndOfADocument) {
    BuilderOutput o;
    // A document's encoding holds while it is open and its end restores UTF-8; an unknown name
    // raises.
    o.builder.processStartDocument(nullptr, &o.loc, u"", u"ISO-8859-1", STANDALONE_UNSPECIFIED);
    EXPECT_EQ(o.builder.currentOutputEncoding(), kEncodingISO8859_1);
    o.builder.processEndDocument(nullptr, &o.loc);
    EXPECT_EQ(o.builder.currentOutputEncoding(), kEncodingUTF8);
    EXPECT_EQ(messageOf<ENot_Supported_Err>([&] { o.builder.setEncodingName(u"nothing"); }),
              "Encoding not supported error.");
}

// ---------------------------------------------------------------- the DOM reader's events

TEST(DomReader, PrefixMappingsAreEndedInReverseOrder) {
    TDomImplementation impl;
    TdomDocument doc(&impl);
    TdomElement* root = doc.createElementNS(u"urn:a", u"a:r");
    doc.appendChild(root);
    root->setAttributeNS(u"http://www.w3.org/2000/xmlns/", u"xmlns:a", u"urn:a");
    root->setAttributeNS(u"http://www.w3.org/2000/xmlns/", u"xmlns", u"urn:d");
    TXmlStandardDomReader reader;
    TXmlStandardHandler recorder;
    reader.setNextHandler(&recorder);
    std::vector<std::string> events;
    // Two namespace declarations give two start-mapping events before the element and end events
    // in reverse order after it.
    recorder.OnStartPrefixMapping = [&](TObject*, TXmlCustomReader*, TdomLocator*, WideString& p, WideString& u) {
        events.push_back("start " + ToUtf8(p) + "=" + ToUtf8(u));
    };
    recorder.OnEndPrefixMapping = [&](TObject*, TXmlCustomReader*, TdomLocator*, WideString& p) {
        events.push_back("end " + ToUtf8(p));
    };
    recorder.OnStartElement = [&](TObject*, TXmlCustomReader*, TdomLocator* l, WideString& t, TdomNameValueList*& a) {
        // Suppressing xmlns removes the declarations from the attribute list only; the mapping
        // events still come, and the locator holds no source position.
        events.push_back("element " + ToUtf8(t) + " " + std::to_string(a->getCount()));
        EXPECT_EQ(l->getStartLine(), -1);
    };
    EXPECT_TRUE(reader.parse(&doc));
    reader.setSuppressXmlns(true);
    EXPECT_TRUE(reader.parse(&doc));
    EXPECT_EQ(events, (std::vector<std::string>{"start a=urn:a", "start =urn:d", "element a:r 2", "end ", "end a",
                                                "start a=urn:a", "start =urn:d", "element a:r 0", "end ", "end a"}));
}

namespace {
/// A builder that sees every piece written with references.
class PieceBuilder : public TXmlStreamBuilder {
public:
    std::vector<std::string> pieces;
    // Records each piece, then writes it as the builder would.
    bool writeTextWithReferences(TXmlCustomReader* Reader, TdomLocator* Locator, std::u16string_view Text) override {
        pieces.push_back(ToUtf8(Text));
        return TXmlStreamBuilder::writeTextWithReferences(Reader, Locator, Text);
    }
};
}  // namespace

TEST(StreamBuilder, ADescendantSeesCharacterDataPieceByPiece) {
    TStringStream stream;
    TXmlOutputSource source(&stream, 1024);
    PieceBuilder builder;
    builder.setOutputSource(&source);
    TdomLocator loc(-1, -1, -1, -1, -1, u"", nullptr, nullptr, nullptr);
    // Character data is cut at each character that needs a reference, and each reference is passed
    // on as its own piece.
    builder.processPCDATA(nullptr, &loc, u"a<b\r");
    source.flush();
    EXPECT_EQ(stream.DataString(), "a&lt;b&#xD;");
    EXPECT_EQ(builder.pieces, (std::vector<std::string>{"a", "&lt;", "b", "&#xD;"}));
}

// Tests of the error records: severities by kind, message assembly in each language with and
// without positions, URI and clue, the language check, and the input-source locator.
#include "XmlErrors.h"

#include <gtest/gtest.h>

#include <set>

#include "DomExceptions.h"

using namespace xmldom;

namespace {

// getMessage fills an out-parameter; returning the text lets each expectation compare a whole
// message against a UTF-16 literal in one call.
std::u16string messageOf(const TdomError& e) {
    WideString text;
    e.getMessage(text);
    return text;
}

// Only kind, span, URI and clue vary here: the byte offset is -1 and the three pointers are null.
// Passing -1 for all four positions yields the message form without a position, seen below.
TdomError at(TXmlErrorType kind, int startLine, int startColumn, int endLine, int endColumn,
             const WideString& uri = u"", const WideString& clue = u"") {
    return TdomError(kind, startLine, startColumn, endLine, endColumn, -1, uri, nullptr, nullptr, nullptr, clue);
}

}  // namespace

// Only the edges of each band are sampled: kinds 0 to 4 warn, 5 to 35 are errors, 36 to 78 are
// fatal, and kinds past 78, such as 79 and 255, fall back to a warning.
TEST(TdomError, SeverityByKind) {
    EXPECT_EQ(at(0, -1, -1, -1, -1).getSeverity(), DOM_SEVERITY_WARNING);
    EXPECT_EQ(at(4, -1, -1, -1, -1).getSeverity(), DOM_SEVERITY_WARNING);
    EXPECT_EQ(at(5, -1, -1, -1, -1).getSeverity(), DOM_SEVERITY_ERROR);
    EXPECT_EQ(at(35, -1, -1, -1, -1).getSeverity(), DOM_SEVERITY_ERROR);
    EXPECT_EQ(at(36, -1, -1, -1, -1).getSeverity(), DOM_SEVERITY_FATAL_ERROR);
    EXPECT_EQ(at(78, -1, -1, -1, -1).getSeverity(), DOM_SEVERITY_FATAL_ERROR);
    EXPECT_EQ(at(79, -1, -1, -1, -1).getSeverity(), DOM_SEVERITY_WARNING);
    EXPECT_EQ(at(255, -1, -1, -1, -1).getSeverity(), DOM_SEVERITY_WARNING);
}

// A message is the severity, "in document", the URI, the position part, " -- " and the kind's
// text, then ": " and the clue when one is given, or a full stop otherwise. Start and end in one
// column give "position 7", one line with two columns gives "between position 2 and 7", and two
// lines give the full pair.
TEST(TdomError, EnglishPositionForms) {
    EXPECT_EQ(messageOf(at(54, 3, 7, 3, 7, u"", u"x")),
              u"FATAL ERROR: in document  in line 3, position 7 -- Missing end-tag: x");
    EXPECT_EQ(messageOf(at(54, 3, 7, 3, 7)), u"FATAL ERROR: in document  in line 3, position 7 -- Missing end-tag.");
    EXPECT_EQ(messageOf(at(54, 3, 2, 3, 7)),
              u"FATAL ERROR: in document  in line 3, between position 2 and 7 -- Missing end-tag.");
    EXPECT_EQ(messageOf(at(11, 1, 4, 2, 9, u"file:///a.xml")),
              u"ERROR: in document file:///a.xml between line 1, position 4 and line 2, position 9 -- "
              u"Duplicate ID value.");
    // Without a position the space after the (empty) URI meets the separator's own space.
    EXPECT_EQ(messageOf(at(1, -1, -1, -1, -1, u"", u"id")),
              u"WARNING: in document   -- Double attribute defintion: id");
    // A kind past the table and kind 0 share one text, so an out-of-range kind still yields a
    // readable message.
    EXPECT_EQ(messageOf(at(79, -1, -1, -1, -1)), u"WARNING: in document   -- Invalid source-code.");
    EXPECT_EQ(messageOf(at(0, -1, -1, -1, -1)), u"WARNING: in document   -- Invalid source-code.");
}

// One error object is switched through the languages; only the wording changes, while line, column
// and clue stay as given. Letters outside ASCII are written as escapes.
TEST(TdomError, OtherLanguages) {
    TdomError e = at(54, 3, 7, 3, 7, u"", u"x");
    e.setLanguage(iso639_de);
    EXPECT_EQ(messageOf(e), u"KRITISCHER FEHLER: im Dokument  in Zeile 3, Position 7 -- Fehlendes End-Tag: x");
    e.setLanguage(iso639_nl);
    EXPECT_EQ(messageOf(e), u"FATALE FOUT: in document  in regel 3, positie 7 -- Eind-tag ontbreekt: x");
    e.setLanguage(iso639_fr);
    EXPECT_EQ(messageOf(e),
              u"ERREUR FATALE: dans le document  \x00E0 la ligne 3, position 7 -- Tag de fin manquant: x");
    e.setLanguage(iso639_it);
    EXPECT_EQ(messageOf(e), u"ERRORE CRITICO: nel documento  nella linea 3, posizione 7 -- Tag finale mancante: x");
    e.setLanguage(iso639_pt);
    EXPECT_EQ(messageOf(e), u"ERRO FATAL: no documento  na linha 3, posi\x00E7\x00E3o 7 -- Marca de fim faltando: x");
    e.setLanguage(iso639_es);
    EXPECT_EQ(messageOf(e),
              u"ERROR FATAL: en el documento  en la linea 3, posici\x00F3n 7 -- Tag de inicio sin tag final: x");
    // A fresh error speaks English, so this checks the two-line form without any setLanguage call.
    EXPECT_EQ(messageOf(at(43, 1, 1, 2, 2)), u"FATAL ERROR: in document  between line 1, position 1 and line 2, "
                                             u"position 2 -- Invalid character.");
    TdomError ranged = at(78, 5, 1, 5, 4);
    ranged.setLanguage(iso639_es);
    EXPECT_EQ(messageOf(ranged), u"ERROR FATAL: en el documento  en la linea 5, entre las posiciones 1 y 4 -- Tipo "
                                 u"de ENCODING no soportado.");
    TdomError warning = at(2, -1, -1, -1, -1);
    warning.setLanguage(iso639_de);
    EXPECT_EQ(messageOf(warning), u"WARNUNG: im Dokument   -- Doppelte Entit\x00E4tsdeklaration.");
}

// Every kind has its own text in every language, and no text is left empty.
TEST(TdomError, EveryKindHasATextInEveryLanguage) {
    // Each language is checked on its own; collecting from " -- " on means two kinds with the same
    // text would shrink the set below 79.
    for (TIso639Code language : {iso639_de, iso639_en, iso639_es, iso639_fr, iso639_it, iso639_nl, iso639_pt}) {
        std::set<std::u16string> texts;
        for (int kind = 0; kind <= 78; ++kind) {
            TdomError e = at(static_cast<TXmlErrorType>(kind), -1, -1, -1, -1);
            e.setLanguage(language);
            std::u16string m = messageOf(e);
            size_t dash = m.find(u" -- ");
            ASSERT_NE(dash, m.npos);
            // The size check demands at least two characters after the four-character separator,
            // so a bare full stop cannot pass as a text.
            ASSERT_GT(m.size(), dash + 5) << kind;
            texts.insert(m.substr(dash));
        }
        EXPECT_EQ(texts.size(), 79u) << int(language);
    }
}

TEST(TdomError, UnsupportedLanguageIsRefused) {
    TdomError e = at(54, -1, -1, -1, -1);
    try {
        e.setLanguage(25);  // a valid code, but no builder for it
        ADD_FAILURE();
    } catch (const ENot_Supported_Err& x) {
        EXPECT_STREQ(x.what(), "Not supported error.");
    }
    // Codes outside the table are refused the same way, and a refused switch leaves the language
    // at its English default.
    EXPECT_THROW(e.setLanguage(200), ENot_Supported_Err);
    EXPECT_EQ(e.getLanguage(), iso639_en);
}

TEST(TdomError, CreateFromLocatorTakesASnapshot) {
    TObject cm;
    // The first four numbers land in start line, start column, end line and end column, 77 is the
    // byte offset, and &cm is kept as the related object.
    TdomLocator where(2, 3, 4, 5, 77, u"u.xml", nullptr, &cm, nullptr);
    TdomError e(40, &where, u"clue");
    EXPECT_EQ(e.getLocation().getStartLine(), 2);
    EXPECT_EQ(e.getLocation().getEndColumn(), 5);
    EXPECT_EQ(e.getLocation().getByteOffset(), 77);
    EXPECT_EQ(e.getLocation().getUri(), u"u.xml");
    EXPECT_EQ(e.getLocation().getRelatedCMObject(), &cm);
    // The error holds its own locator at its own address, not the one it was made from.
    EXPECT_NE(&e.getLocation(), &where);

    TdomError none(40, nullptr, u"");
    EXPECT_EQ(none.getLocation().getStartLine(), 0);
    EXPECT_EQ(none.getLocation().getEndLine(), 0);
    EXPECT_EQ(none.getLocation().getByteOffset(), -1);
    EXPECT_EQ(messageOf(none), u"FATAL ERROR: in document  in line 0, position 0 -- Invalid attribute name.");
}

namespace {

// A source with a fixed byte offset and system id, so the locator's answers can be traced back to
// it.
struct FakeSource : TdomLocatorSource {
    int32_t getLocatorByteOffset() const override { return 12; }
    WideString getLocatorSystemId() const override { return u"sys.dtd"; }
};

}  // namespace

TEST(TdomInputSourceLocator, AdvanceAndMark) {
    TdomInputSourceLocator none(nullptr, 1, 1, 1, 1, 4);
    EXPECT_EQ(none.getByteOffset(), -1);
    EXPECT_EQ(none.getUri(), u"");
    none.advance(u'\t');
    EXPECT_EQ(none.getEndColumn(), 5);
    none.advance(u'\r');
    EXPECT_EQ(none.getEndColumn(), 6);
    none.advance(u'\n');
    EXPECT_EQ(none.getEndLine(), 2);
    EXPECT_EQ(none.getEndColumn(), 0);
    none.advance(0x10000);
    EXPECT_EQ(none.getEndColumn(), 1);
    EXPECT_EQ(none.getStartLine(), 1);
    none.markStart();
    EXPECT_EQ(none.getStartLine(), 2);
    EXPECT_EQ(none.getStartColumn(), 1);

    FakeSource source;
    // With a source the byte offset and URI are read from it, and an error made from this locator
    // carries the same URI.
    TdomInputSourceLocator located(&source, 1, 1, 1, 1, 8);
    EXPECT_EQ(located.getByteOffset(), 12);
    EXPECT_EQ(located.getUri(), u"sys.dtd");
    TdomError e(43, &located, u"");
    EXPECT_EQ(e.getLocation().getUri(), u"sys.dtd");
}

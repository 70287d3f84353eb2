// Error records of the XML document library: severity by kind, message assembly from the
// generated seven-language table (XmlErrorTexts.inc), and the input-source locator.
#include "XmlErrors.h"

#include "DomExceptions.h"

namespace xmldom {

namespace {

// Each language's messages array has one entry per kind from 0 to 78. buildMessage uses this count
// to send larger kinds to entry 0.
constexpr int kKindCount = 79;  // 0 (unknown) to 78

// One language row of kErrorTexts holds three severity prefixes, the text put before the URI,
// three Format patterns for the place (one position, a range on one line, a span over two lines)
// and the per-kind messages.
struct ErrorLanguageTexts {
    const char16_t* warning;
    const char16_t* error;
    const char16_t* fatal;
    const char16_t* document;
    const char16_t* singlePosition;
    const char16_t* sameLineRange;
    const char16_t* twoLines;
    const char16_t* messages[kKindCount];
};

#include "XmlErrorTexts.inc"

// Rows of kErrorTexts.
enum LanguageRow { rowEnglish, rowDutch, rowFrench, rowGerman, rowItalian, rowPortuguese, rowSpanish };

}  // namespace

// ---------------------------------------------------------------- TdomLocator

TdomLocator::TdomLocator(int32_t StartLine, int32_t StartColumn, int32_t EndLine, int32_t EndColumn, int32_t ByteOffset,
                         WideString Uri, TdomNode* RelatedNode, TObject* RelatedCMObject, TObject* RelatedASModel)
    : startLine_(StartLine), startColumn_(StartColumn), endLine_(EndLine), endColumn_(EndColumn),
      byteOffset_(ByteOffset), uri_(std::move(Uri)), relatedNode_(RelatedNode), relatedCMObject_(RelatedCMObject),
      relatedASModel_(RelatedASModel) {}

// ---------------------------------------------------------------- TdomInputSourceLocator

TdomInputSourceLocator::TdomInputSourceLocator(const TdomLocatorSource* InputSource, int32_t StartLine,
                                               int32_t StartColumn, int32_t EndLine, int32_t EndColumn,
                                               int32_t TabWidth)
    : TdomLocator(StartLine, StartColumn, EndLine, EndColumn, -1, WideString(), nullptr, nullptr, nullptr),
      inputSource_(InputSource), tabWidth_(TabWidth) {}

// The offset is read from the source at each call, so it follows the reading. The byteOffset_
// field, set to -1 by the constructor, is not consulted here.
int32_t TdomInputSourceLocator::getByteOffset() const {
    return inputSource_ ? inputSource_->getLocatorByteOffset() : -1;
}

WideString TdomInputSourceLocator::getUri() const {
    return inputSource_ ? inputSource_->getLocatorSystemId() : WideString();
}

// Start and end coincide after this, so an error made from the locator now uses the
// single-position pattern. For example, moveTo(12, 4) fills that pattern with 12 and 4.
void TdomInputSourceLocator::moveTo(int32_t Line, int32_t Column) {
    startLine_ = endLine_ = Line;
    startColumn_ = endColumn_ = Column;
}

// ---------------------------------------------------------------- TdomError

TdomError::TdomError(TXmlErrorType Kind, int32_t StartLine, int32_t StartColumn, int32_t EndLine, int32_t EndColumn,
                     int32_t ByteOffset, const WideString& Uri, TdomNode* RelatedNode, TObject* RelatedCMObject,
                     TObject* RelatedASModel, const WideString& Clue)
    : clue_(Clue), locator_(std::make_unique<TdomLocator>(StartLine, StartColumn, EndLine, EndColumn, ByteOffset, Uri,
                                                          RelatedNode, RelatedCMObject, RelatedASModel)),
      kind_(Kind) {
    // Only these seven codes are set. isSupportedLanguage compares the code with 136 first,
    // because bitset::test throws for an index out of range.
    for (TIso639Code code : {iso639_de, iso639_en, iso639_es, iso639_fr, iso639_it, iso639_nl, iso639_pt})
        supported_.set(code);
}

// The values are read through the locator's virtual getters, so an input-source locator supplies
// its source's byte offset and URI. They are copied into a new owned TdomLocator, so later
// advances of that locator leave this error unchanged.
TdomError::TdomError(TXmlErrorType Kind, const TdomLocator* Locator, const WideString& Clue)
    : TdomError(Kind, Locator ? Locator->getStartLine() : 0, Locator ? Locator->getStartColumn() : 0,
                Locator ? Locator->getEndLine() : 0, Locator ? Locator->getEndColumn() : 0,
                Locator ? Locator->getByteOffset() : -1, Locator ? Locator->getUri() : WideString(),
                Locator ? Locator->getRelatedNode() : nullptr, Locator ? Locator->getRelatedCMObject() : nullptr,
                Locator ? Locator->getRelatedASModel() : nullptr, Clue) {}

TdomSeverity TdomError::getSeverity() const {
    if (kind_ >= ET_FIRST_FATAL && kind_ <= ET_LAST_FATAL) return DOM_SEVERITY_FATAL_ERROR;
    // These are the literal bounds of the error range, checked after the fatal test. For example,
    // kind 40 is fatal, 20 is an error, and 2 or 100 is a warning.
    if (kind_ >= 5 && kind_ <= 35) return DOM_SEVERITY_ERROR;
    return DOM_SEVERITY_WARNING;
}

// The current language stays unchanged when the exception is raised.
void TdomError::setLanguage(TIso639Code Code) {
    if (!isSupportedLanguage(Code)) throw ENot_Supported_Err(msg::kNotSupportedErr);
    language_ = Code;
}

// languageRow indexes kErrorTexts directly, so LanguageRow must list the rows in the table's
// order.
WideString TdomError::buildMessage(int languageRow) const {
    const ErrorLanguageTexts& t = kErrorTexts[languageRow];
    const TdomLocator& at = *locator_;
    WideString text;
    switch (getSeverity()) {
    case DOM_SEVERITY_FATAL_ERROR: text = t.fatal; break;
    case DOM_SEVERITY_ERROR: text = t.error; break;
    default: text = t.warning; break;
    }
    text += t.document;
    text += at.getUri();
    text += u' ';
    // An end line of -1 marks an unknown place and drops the place text entirely. An error built
    // without a locator has 0 in all four positions and still uses the single-position pattern,
    // with 0 and 0.
    if (at.getEndLine() != -1) {
        // For start 3:5 and end 3:9, sameLineRange gets 3, 5, 9. For start 3:5 and end 4:1,
        // twoLines gets all four values.
        if (at.getStartLine() != at.getEndLine())
            text += Format(t.twoLines, {at.getStartLine(), at.getStartColumn(), at.getEndLine(), at.getEndColumn()});
        else if (at.getStartColumn() == at.getEndColumn())
            text += Format(t.singlePosition, {at.getEndLine(), at.getEndColumn()});
        else text += Format(t.sameLineRange, {at.getEndLine(), at.getStartColumn(), at.getEndColumn()});
    }
    text += u" -- ";
    // Kinds of 79 or more take entry 0 rather than reading past the array.
    text += t.messages[kind_ < kKindCount ? kind_ : 0];
    return text;
}

WideString TdomError::getDutchMessage() const { return buildMessage(rowDutch); }
WideString TdomError::getEnglishMessage() const { return buildMessage(rowEnglish); }
WideString TdomError::getFrenchMessage() const { return buildMessage(rowFrench); }
WideString TdomError::getGermanMessage() const { return buildMessage(rowGerman); }
WideString TdomError::getItalianMessage() const { return buildMessage(rowItalian); }
WideString TdomError::getPortugueseMessage() const { return buildMessage(rowPortuguese); }
WideString TdomError::getSpanishMessage() const { return buildMessage(rowSpanish); }

// language_ is always one of the seven codes, because it starts as English and setLanguage admits
// no others; the default branch therefore serves English.
void TdomError::getMessage(WideString& Text) const {
    switch (language_) {
    case iso639_nl: Text = getDutchMessage(); break;
    case iso639_fr: Text = getFrenchMessage(); break;
    case iso639_de: Text = getGermanMessage(); break;
    case iso639_it: Text = getItalianMessage(); break;
    case iso639_pt: Text = getPortugueseMessage(); break;
    case iso639_es: Text = getSpanishMessage(); break;
    default: Text = getEnglishMessage(); break;
    }
    // A clue "foo" ends the text with ": foo", while an empty clue ends it with a full stop.
    if (clue_.empty()) Text += u'.';
    else Text += u": " + clue_;
}

}  // namespace xmldom

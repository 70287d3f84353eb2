// The writer component: its properties and checks, the output source made for each write, and
// the string and wide-string forms on top of the stream form; the reading component with its two
// families of parse operations and their shared stream core.

#include "XmlParsers.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

#include "DomExceptions.h"
#include "XmlDocBuilder.h"
#include "XmlDocReader.h"
#include "XmlDomDecls.h"
#include "XmlDomDocument.h"
#include "XmlDomImpl.h"
#include "XmlDomReader.h"
#include "XmlDtdReader.h"
#include "XmlEncodings.h"
#include "XmlErrorKinds.h"
#include "XmlMessages.h"
#include "XmlSourceCode.h"
#include "XmlStreamBuilder.h"

namespace xmldom {

namespace {

/// Read-only stream over bytes the caller keeps for the read: a string is parsed without a copy.
class TByteViewStream : public TStream {
public:
    // Keeps only a view: the bytes must stay alive and unchanged until the stream is no longer
    // read.
    explicit TByteViewStream(std::string_view bytes) : bytes_(bytes) {}

    // Copies at most what lies between the position and the end: with 10 bytes at position 8, a
    // Count of 5 gives 2 and moves to 10, and the next call returns 0. A negative Count also gives
    // 0.
    int64_t Read(void* Buffer, int64_t Count) override {
        const int64_t available = static_cast<int64_t>(bytes_.size()) - position_;
        const int32_t n = static_cast<int32_t>(std::clamp<int64_t>(Count, 0, std::max<int64_t>(available, 0)));
        if (n > 0) std::memcpy(Buffer, bytes_.data() + position_, static_cast<size_t>(n));
        position_ += n;
        return n;
    }
    // Writing is refused by reporting 0 bytes written; the viewed bytes are never changed.
    int64_t Write(const void*, int64_t) override { return 0; }
    // Any origin other than soCurrent or soEnd counts from the start. The target is clamped to
    // 0..size, so with 10 bytes, soEnd with Offset -3 gives 7 and Offset +5 gives 10, never past
    // the end.
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
        const auto size = static_cast<int64_t>(bytes_.size());
        const int64_t base = Origin == soCurrent ? position_ : Origin == soEnd ? size : 0;
        position_ = std::clamp<int64_t>(base + Offset, 0, size);
        return position_;
    }

private:
    // Not owned; position_ indexes into it.
    std::string_view bytes_;
    int64_t position_ = 0;  ///< 0..size
};

}  // namespace

// ------------------------------------------------------------------ TXmlCustomParser

void TXmlCustomParser::SetDOMImpl(TDomImplementation* Value) {
    // Setting the same implementation again returns here, so its free notification is not
    // registered twice.
    if (FDOMImpl == Value) return;
    // The old implementation stops notifying this component before the link moves.
    if (FDOMImpl) RemoveFreeNotification(FDOMImpl);
    FDOMImpl = Value;
    // Registers so that Notification learns when this implementation is removed.
    if (Value) FreeNotification(Value);
}

void TXmlCustomParser::Notification(TdomBaseComponent* AComponent, TOperation Operation) {
    TdomBaseComponent::Notification(AComponent, Operation);
    // Drops the link on removal, so later calls raise "not specified" instead of using the removed
    // implementation.
    if (Operation == opRemove && AComponent == FDOMImpl) FDOMImpl = nullptr;
}

void TXmlCustomParser::SetBufferSize(int32_t Value) {
    // A refused value leaves the old size in place: 512 raises, 1024 is kept.
    if (Value < 1024) throw ENot_Supported_Err(msg::kBufferSizeTooSmall);
    FBufferSize = Value;
}

// Builds an error with an empty message. The implementation's handler decides whether the run goes
// on; without an implementation, only fatal severity stops it. runCore returns this answer as the
// run's result.
bool TXmlCustomParser::reportError(TXmlErrorType Kind, TdomLocator* Locator) {
    TdomError error(Kind, Locator, WideString());
    if (FDOMImpl) return FDOMImpl->handleError(this, &error);
    return error.getSeverity() != DOM_SEVERITY_FATAL_ERROR;
}

// ------------------------------------------------------------------ TDomToXmlParser

TDomToXmlParser::TDomToXmlParser(TdomBaseComponent* AOwner)
    : TXmlCustomParser(AOwner), FDomReader(new TXmlStandardDomReader(this)),
      FStreamBuilder(new TXmlStreamBuilder(this)), FTestHandler(new TXmlWFTestContentHandler(this)) {
    // The test handler always forwards to the stream builder. The reader starts wired straight to
    // the builder, which is what makes strict checking off by default.
    FDomReader->setPrefixMapping(false);
    FDomReader->setSuppressXmlns(false);
    FTestHandler->setNextHandler(FStreamBuilder);
    FDomReader->setNextHandler(FStreamBuilder);
}

// Strict checking has no flag of its own; it is read from the reader's current wiring.
bool TDomToXmlParser::GetStrictErrorChecking() const { return FDomReader->getNextHandler() == FTestHandler; }

void TDomToXmlParser::SetStrictErrorChecking(bool Value) {
    // Switching rewires the reader past or through the test handler; the test handler's own link
    // never changes.
    if (Value) FDomReader->setNextHandler(FTestHandler);
    else FDomReader->setNextHandler(FStreamBuilder);
}

bool TDomToXmlParser::GetUseByteOrderMark() const { return FStreamBuilder->getUseByteOrderMark(); }

void TDomToXmlParser::SetUseByteOrderMark(bool Value) { FStreamBuilder->setUseByteOrderMark(Value); }

// Checks run in this order, so a call lacking both an implementation and a destination reports the
// implementation.
bool TDomToXmlParser::writeToStream(TdomNode* SourceNode, const WideString& EncodingName, TStream* Destination) {
    if (!FDOMImpl) throw EAccessViolation(msg::kDomImplNotSpecified);
    if (!Destination) throw EAccessViolation(msg::kDestinationNotSpecified);
    if (!SourceNode) throw EAccessViolation(msg::kSourceNodeNotSpecified);
    // The reader takes the current implementation on each write, so a change through SetDOMImpl
    // applies to the next call.
    FDomReader->setDOMImpl(FDOMImpl);
    WideString name = EncodingName;
    // With the active code page on, its name replaces EncodingName, except during
    // writeToWideString, which must stay UTF-16BE.
    if (FUseActiveCodePage && !FWideOutput) {
        const std::string active = activeCodePageName();
        // Each byte of the code page name is widened to one UTF-16 unit.
        name.assign(active.begin(), active.end());
    }
    FStreamBuilder->setEncodingName(name);

    // The output source lives only for this call, so the builder must be detached before it goes
    // out of scope.
    TXmlOutputSource output(Destination, FBufferSize);
    output.setNewLine(FNewLine);
    FStreamBuilder->setOutputSource(&output);
    bool result;
    // On any exception the builder is detached, whatever was buffered is flushed as far as
    // possible, and the walk's exception is rethrown.
    try {
        result = FDomReader->parse(SourceNode);
    } catch (...) {
        FStreamBuilder->setOutputSource(nullptr);
        try {
            output.flush();
        } catch (...) {
            // The walk's own exception is the one the caller needs.
        }
        throw;
    }
    FStreamBuilder->setOutputSource(nullptr);
    // Flushed here, not in the destructor, so that a stream that refuses bytes raises.
    output.flush();
    // The reader's answer: false when a handler stopped the walk.
    return result;
}

bool TDomToXmlParser::writeToString(TdomNode* SourceNode, const WideString& EncodingName, std::string& S) {
    // S is cleared first, so it is empty even when the encoding is refused.
    S.clear();
    bool nameIsAscii = true;
    // A name with any unit at or above 0x80 is not looked up and counts as kEncodingNone, so it is
    // not refused here.
    for (char16_t c : EncodingName) nameIsAscii = nameIsAscii && c < 0x80;
    const uint8_t index = nameIsAscii ? encodingIndexOf(ToUtf8(EncodingName)) : kEncodingNone;
    // Refuses every index from kEncodingUTF16BE through kEncodingUCS2, for example "UTF-16BE",
    // before anything is written.
    if (index >= kEncodingUTF16BE && index <= kEncodingUCS2) throw ENot_Supported_Err(msg::kEncodingNotSupportedErr);
    TStringStream stream;
    const bool result = writeToStream(SourceNode, EncodingName, &stream);
    // Takes the stream's data only after writeToStream has flushed.
    S = stream.ReleaseDataString();
    return result;
}

bool TDomToXmlParser::writeToWideString(TdomNode* SourceNode, WideString& S) {
    S.clear();
    TdomWideStringStream stream;
    // Always UTF-16: the active code page would put single bytes into a wide string.
    FWideOutput = true;
    bool result;
    try {
        // The flag set above makes writeToStream keep this name even when the active code page is
        // on.
        result = writeToStream(SourceNode, u"UTF-16BE", &stream);
    } catch (...) {
        // Clearing the flag on failure too lets later writeToStream calls honour the active code
        // page again.
        FWideOutput = false;
        throw;
    }
    FWideOutput = false;
    S = stream.DataString();
    return result;
}

// ------------------------------------------------------------------ TXmlToDomParser

namespace {
constexpr char16_t kFilenameNotSpecified[] = u"Filename not specified.";
constexpr char16_t kSourceCodeNotSpecified[] = u"TXmlSourceCode not specified.";
}  // namespace

TXmlToDomParser::TXmlToDomParser(TdomBaseComponent* AOwner)
    : TXmlCustomParser(AOwner), FDocReader(new TXmlStandardDocReader(this)),
      FTestHandler(new TXmlWFTestContentHandler(this)), FDocBuilder(new TXmlDocBuilder(this)) {
    // Unlike the writer, the reading chain always passes through the well-formedness test.
    FDocReader->setNextHandler(FTestHandler);
    FTestHandler->setNextHandler(FDocBuilder);
    FDocReader->setPrefixMapping(false);
    FDocReader->setSuppressXmlns(false);
    FDocBuilder->setBuildNamespaceTree(false);
    // Each document start made by the builder runs startDocument; only the locator is used, and
    // the other arguments are ignored.
    FDocBuilder->OnStartDocument = [this](TObject*, TXmlCustomReader*, TdomLocator* Locator, WideString&, WideString&,
                                          TdomStandalone&) { startDocument(Locator); };
}

// Only a document still held in FBuiltDocument is freed; one already handed to a caller is not.
TXmlToDomParser::~TXmlToDomParser() { freeBuiltDocument(); }

void TXmlToDomParser::SetDOMImpl(TDomImplementation* Value) {
    TXmlCustomParser::SetDOMImpl(Value);
    // The reader reports through the same implementation the parser uses.
    FDocReader->setDOMImpl(Value);
}

bool TXmlToDomParser::getKeepCDATASections() const { return FDocBuilder->getKeepCDATASections(); }
void TXmlToDomParser::SetKeepCDATASections(bool Value) { FDocBuilder->setKeepCDATASections(Value); }
bool TXmlToDomParser::getKeepComments() const { return FDocBuilder->getKeepComments(); }
void TXmlToDomParser::SetKeepComments(bool Value) { FDocBuilder->setKeepComments(Value); }
bool TXmlToDomParser::getKeepEntityRefs() const { return FDocBuilder->getKeepEntityRefs(); }
void TXmlToDomParser::SetKeepEntityRefs(bool Value) { FDocBuilder->setKeepEntityRefs(Value); }

void TXmlToDomParser::startDocument(TdomLocator* Locator) {
    // A second start while a document is still held is treated as an internal error.
    if (FBuiltDocument) throw EParserException(msg::kInternalParserErrorDot);
    if (!FDOMImpl) throw EAccessViolation(msg::kDomImplNotSpecified);
    // The new document takes the locator's URI, or an empty one without a locator.
    FBuiltDocument = FDOMImpl->createEmptyDocument(Locator ? Locator->getUri() : WideString());
    // From here on, the builder adds the parsed nodes to the new document.
    FDocBuilder->setReferenceNode(FBuiltDocument);
}

void TXmlToDomParser::freeBuiltDocument() {
    if (!FBuiltDocument) return;
    TdomDocument* doc = FBuiltDocument;
    // The fields are cleared before freeing, so nothing keeps pointing at the document whatever
    // freeDocument does.
    FBuiltDocument = nullptr;
    FDocBuilder->setReferenceNode(nullptr);
    // Without an implementation the document is only dropped, not freed.
    if (FDOMImpl) FDOMImpl->freeDocument(doc);
}

bool TXmlToDomParser::runCore(TStream* Stream, const WideString& PublicId, const WideString& SystemId, bool Fragment) {
    std::unique_ptr<TXmlInputSource> source;
    try {
        // Constructing the source already decodes the start of the input. A decoding failure is
        // reported without a locator, and the handler's answer becomes the result.
        source = std::make_unique<TXmlInputSource>(Stream, FBufferSize, FTabWidth, PublicId, SystemId);
    } catch (const EConvertError&) {
        // Bytes that do not decode before the content begins.
        return reportError(ET_INVALID_CHARACTER, nullptr);
    }
    // When reading replacement text, carriage returns are kept as characters.
    source->setKeepCarriageReturns(FReplacementText);
    const uint8_t kind = source->getDeclarationKind();
    // Only an XML declaration, one that may be XML or text, or no declaration is accepted, and
    // only without a declaration fault. Everything else falls through to an invalid-declaration
    // report.
    if (!source->hasDeclarationFault() && (kind == kDeclXml || kind == kDeclXmlOrText || kind == kDeclNone)) {
        if (source->hasEncodingMismatch()) return reportError(ET_ENCODING_NOT_SUPPORTED, source->getLocator());
        return Fragment ? FDocReader->parseFragment(source.get()) : FDocReader->parseDocument(source.get());
    }
    return reportError(ET_INVALID_XML_DECLARATION, source->getLocator());
}

bool TXmlToDomParser::streamToDomCore(TStream* Stream, const WideString& PublicId, const WideString& SystemId) {
    return runCore(Stream, PublicId, SystemId, false);
}

bool TXmlToDomParser::parseStreamIntoCore(TStream* Stream, const WideString& PublicId, const WideString& SystemId) {
    return runCore(Stream, PublicId, SystemId, true);
}

TdomDocument* TXmlToDomParser::wholeDocument(TStream* Stream, const WideString& PublicId, const WideString& SystemId,
                                             size_t unitBytes) {
    bool ok;
    try {
        // The internal subset is tested only after the reader succeeded.
        ok = streamToDomCore(Stream, PublicId, SystemId) && internalSubsetWellFormed(SystemId);
    } catch (...) {
        // Any exception frees the partial document before it propagates.
        freeBuiltDocument();
        throw;
    }
    // A false result, or a run that never started a document, leaves nothing behind and raises.
    if (!ok || !FBuiltDocument) {
        // A failed run leaves no document behind.
        freeBuiltDocument();
        throw EParserException(msg::kParserError);
    }
    TdomDocument* result = FBuiltDocument;
    // Ownership passes to the caller: with the fields cleared, neither the destructor nor a later
    // run frees this document.
    FBuiltDocument = nullptr;
    FDocBuilder->setReferenceNode(nullptr);
    // The document's size bounds what operations may later make from its declarations: the
    // characters it was read from.
    int64_t read = 0;
    try {
        read = Stream->Position();
    } catch (const Exception&) {
        read = 0;  // a stream that cannot tell its position
    }
    // The byte position is turned into characters: position 102 with unitBytes 2 gives a size of
    // 51. An unknown position of 0 gives 0.
    result->setDocumentSize(read > 0 ? static_cast<size_t>(read) / unitBytes : 0);
    return result;
}

bool TXmlToDomParser::internalSubsetWellFormed(const WideString& SystemId) {
    // The document reader hands the internal subset on as text: a malformed one is no
    // well-formed document, so it is read here with the DTD test handler.
    if (!FBuiltDocument) return true;
    // Only the document's top-level children are examined, and every doctype declaration among
    // them is tested.
    for (TdomNode* n = FBuiltDocument->getFirstChild(); n; n = n->getNextSibling()) {
        if (n->getNodeType() != ntDocument_Type_Decl_Node) continue;
        const WideString subset = static_cast<TdomDocumentTypeDecl*>(n)->getInternalSubset();
        // An empty subset needs no test; the first malformed one ends the check with false.
        if (!subset.empty() && !XmlTestInternalSubset(FDOMImpl, subset, SystemId, FTabWidth)) return false;
    }
    return true;
}

TdomDocument* TXmlToDomParser::fileToDom(const WideString& FileName) {
    if (!FDOMImpl) throw EAccessViolation(msg::kDomImplNotSpecified);
    if (FileName.empty()) throw EAccessViolation(kFilenameNotSpecified);
    // The file is opened read-only, and its name goes on as the system id.
    TFileStream stream(ToUtf8(FileName), fmOpenRead);
    return wholeDocument(&stream, WideString(), FileName);
}

TdomDocument* TXmlToDomParser::sourceCodeToDom(TXmlSourceCode* SourceCode) {
    if (!SourceCode) throw EAccessViolation(kSourceCodeNotSpecified);
    // The DOMImpl and empty-text checks happen inside wideStringToDom.
    return wideStringToDom(SourceCode->getText());
}

TdomDocument* TXmlToDomParser::streamToDom(TStream* Stream) {
    if (!FDOMImpl) throw EAccessViolation(msg::kDomImplNotSpecified);
    if (!Stream) throw EAccessViolation(kStreamNotSpecified);
    return wholeDocument(Stream, WideString(), WideString());
}

TdomDocument* TXmlToDomParser::stringToDom(const std::string& Text) {
    if (!FDOMImpl) throw EAccessViolation(msg::kDomImplNotSpecified);
    if (Text.empty()) throw EAccessViolation(kEmptyString);
    // Text is parsed in place, so it must outlive the call, which it does as a reference argument.
    TByteViewStream stream(Text);
    return wholeDocument(&stream, WideString(), WideString());
}

TdomDocument* TXmlToDomParser::wideStringToDom(const WideString& Text) {
    if (!FDOMImpl) throw EAccessViolation(msg::kDomImplNotSpecified);
    if (Text.empty()) throw EAccessViolation(kEmptyString);
    // The mark is added when missing, so the readers see a byte-order mark in front.
    TdomWideStringStream stream(withMark(Text));
    // Each character takes two bytes, which scales the document size.
    return wholeDocument(&stream, WideString(), WideString(), sizeof(char16_t));
}

bool TXmlToDomParser::intoNode(TStream* Stream, const WideString& PublicId, const WideString& SystemId,
                               TdomNode* Node) {
    // Parsed nodes are attached under Node for this run only.
    FDocBuilder->setReferenceNode(Node);
    bool ok;
    try {
        ok = parseStreamIntoCore(Stream, PublicId, SystemId);
    } catch (...) {
        // The builder is detached from Node on every exit path, so a later run cannot add to it.
        FDocBuilder->setReferenceNode(nullptr);
        throw;
    }
    FDocBuilder->setReferenceNode(nullptr);
    // A stopped run raises here, so this method only ever returns true.
    if (!ok) throw EParserException(msg::kParserError);
    return true;
}

namespace {

/// Text in the system's code page as bytes the reader decodes correctly: a character the code
/// page cannot hold raises the encoder's EConvertError; bytes above US-ASCII are declared in an
/// XML declaration in front when the text has none (undeclared bytes are read as UTF-8).
std::string narrowToCodePage(const WideString& Text) {
    const std::string name = activeCodePageName();
    const uint8_t index = encodingIndexOf(name);
    // UTF-8 needs no encoder. Other code pages go through their encoder, which raises
    // EConvertError on a character they cannot hold.
    std::string bytes = index == kEncodingUTF8 ? utf16ToUTF8(Text) : wideToSingleByte(Text, encoderOf(index));
    bool ascii = true;
    for (char b : bytes) ascii = ascii && static_cast<unsigned char>(b) < 0x80;
    // Pure ASCII and UTF-8 bytes already read correctly without a declaration.
    if (ascii || index == kEncodingUTF8) return bytes;
    // "<?xml" counts as a declaration only when whitespace follows, so "<?xml-stylesheet" does not
    // count.
    const bool declared = bytes.size() > 5 && bytes.compare(0, 5, "<?xml") == 0 &&
                          (bytes[5] == ' ' || bytes[5] == '\t' || bytes[5] == '\r' || bytes[5] == '\n');
    if (declared) return bytes;
    // Prepends a declaration naming the code page, for example encoding="ISO-8859-1".
    return "<?xml version=\"1.0\" encoding=\"" + name + "\"?>" + bytes;
}

}  // namespace

bool TXmlToDomParser::parseSourceCodeInto(TXmlSourceCode* SourceCode, const WideString& PublicId,
                                          const WideString& SystemId, TdomNode* Node) {
    // Text that narrows to nothing raises in parseStringInto as an empty string.
    if (!SourceCode) throw EAccessViolation(kStreamNotSpecified);
    return parseStringInto(narrowToCodePage(SourceCode->getText()), PublicId, SystemId, Node);
}

bool TXmlToDomParser::parseStreamInto(TStream* Stream, const WideString& PublicId, const WideString& SystemId,
                                      TdomNode* Node) {
    // A null Node is not checked here; it goes on to the builder.
    if (!Stream) throw EAccessViolation(kStreamNotSpecified);
    return intoNode(Stream, PublicId, SystemId, Node);
}

bool TXmlToDomParser::parseStringInto(const std::string& Text, const WideString& PublicId, const WideString& SystemId,
                                      TdomNode* Node) {
    // An empty text is refused before any stream is made.
    if (Text.empty()) throw EAccessViolation(kEmptyString);
    TByteViewStream stream(Text);
    return intoNode(&stream, PublicId, SystemId, Node);
}

bool TXmlToDomParser::parseWideStringInto(const WideString& Text, const WideString& PublicId,
                                          const WideString& SystemId, TdomNode* Node) {
    if (Text.empty()) throw EAccessViolation(kEmptyString);
    // As in wideStringToDom, a missing mark is added in front.
    TdomWideStringStream stream(withMark(Text));
    return intoNode(&stream, PublicId, SystemId, Node);
}

}  // namespace xmldom

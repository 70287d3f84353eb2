// The handler chain: forwarding of events, the error path from handlers to the reader and its
// implementation, the refusals of the content-only and DTD-only handlers, and the DTD
// well-formedness checks.

#include "XmlHandlers.h"

#include <algorithm>

#include <memory>

#include "DomExceptions.h"
#include "XmlChars.h"
#include "XmlDomImpl.h"
#include "XmlMessages.h"

namespace xmldom {

// ------------------------------------------------------------------ TXmlCustomHandler

bool TXmlCustomHandler::sendErrorNotification(TXmlCustomReader* Reader, TXmlErrorType Kind, TdomLocator* Locator,
                                              const WideString& Clue) {
    // With a reader, its handleError decides and also resets the chain on a stop; without one,
    // only a kind inside the fatal range yields false and so stops the run.
    if (Reader) return Reader->handleError(Kind, Locator, Clue);
    return !(Kind >= ET_FIRST_FATAL && Kind <= ET_LAST_FATAL);
}

// ------------------------------------------------------------------ TXmlStandardHandler

#define XML_DEFINE_FORWARD(Name, Type, Params, Args)                                                                   \
    bool TXmlStandardHandler::process##Name(TXmlCustomReader* Reader, TdomLocator* Locator XML_UNPAREN Params) {       \
        fireEvent(On##Name, Reader, Locator XML_UNPAREN Args);                                                         \
        if (FNextHandler) return FNextHandler->process##Name(Reader, Locator XML_UNPAREN Args);                        \
        return true;                                                                                                   \
    }
// Expands to one forwarding process method for each of the 29 events. The event fires first on
// copies of the arguments, so a listener that edits its strings does not change what the next
// handler receives.
XML_ALL_EVENTS(XML_DEFINE_FORWARD)
#undef XML_DEFINE_FORWARD

bool TXmlStandardHandler::resolveParameterEntity(const WideString& Name, WideString& ReplacementText,
                                                 TXmlErrorType& ErrorKind) {
    // At the end of the chain the name is unknown: the text is emptied and the error kind is set,
    // but the call still returns true, so the caller learns of the failure from ErrorKind and not
    // from the result.
    if (FNextHandler) return FNextHandler->resolveParameterEntity(Name, ReplacementText, ErrorKind);
    ReplacementText.clear();
    ErrorKind = ET_UNRESOLVABLE_PARAMETER_ENTITY_REFERENCE;
    return true;
}

// The base has no entities to look up, so every name yields the empty address.
WideString TXmlCustomHandler::getParameterEntityAddress(const WideString&) { return {}; }

WideString TXmlStandardHandler::getParameterEntityAddress(const WideString& Name) {
    // The end of the chain answers with the empty address, the same answer as for an unknown name.
    return FNextHandler ? FNextHandler->getParameterEntityAddress(Name) : WideString();
}

void TXmlStandardHandler::reset() {
    // A standard handler keeps no state of its own, so a reset only travels down the chain.
    if (FNextHandler) FNextHandler->reset();
}

void TXmlStandardHandler::setNextHandler(TXmlCustomHandler* Value) {
    // The equality guard keeps a re-link of the same handler from dropping and then re-registering
    // its free notification.
    if (FNextHandler == Value) return;
    if (FNextHandler) RemoveFreeNotification(FNextHandler);
    FNextHandler = Value;
    // Registering for free notification makes Notification clear the pointer when the next handler
    // is destroyed, so the chain never forwards to a freed handler.
    if (Value) FreeNotification(Value);
}

void TXmlStandardHandler::Notification(TdomBaseComponent* AComponent, TOperation Operation) {
    TXmlCustomHandler::Notification(AComponent, Operation);
    // The base runs first; only the removal of the linked next handler clears the link, and other
    // components' removals are ignored.
    if (Operation == opRemove && AComponent == FNextHandler) FNextHandler = nullptr;
}

// ------------------------------------------------------------------ content-only and DTD-only

namespace {
// Marked noreturn, so the bool process methods generated below need no return statement.
[[noreturn]] void refuseEvent() { throw EParserException(msg::kParserError); }
}  // namespace

#define XML_DEFINE_REFUSE_DTD(Name, Type, Params, Args)                                                                \
    bool TXmlCustomDTDHandler::process##Name(TXmlCustomReader*, TdomLocator* XML_UNPAREN Params) { refuseEvent(); }
#define XML_DEFINE_REFUSE_CONTENT(Name, Type, Params, Args)                                                            \
    bool TXmlCustomContentHandler::process##Name(TXmlCustomReader*, TdomLocator* XML_UNPAREN Params) { refuseEvent(); }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
XML_CONTENT_EVENTS(XML_DEFINE_REFUSE_DTD)
XML_DTD_EVENTS(XML_DEFINE_REFUSE_CONTENT)
#pragma GCC diagnostic pop
#undef XML_DEFINE_REFUSE_DTD
#undef XML_DEFINE_REFUSE_CONTENT

// ------------------------------------------------------------------ TXmlCustomReader

bool TXmlCustomReader::handleError(TXmlErrorType Kind, TdomLocator* Locator, const WideString& Clue) {
    // The record is owned here and freed when handleError returns, so OnError and the
    // implementation must not keep the pointer beyond their call.
    auto error = std::make_unique<TdomError>(Kind, Locator, Clue);
    if (OnError) OnError(this, error.get());
    bool result;
    // The implementation's verdict decides when one is linked; without one, only fatal severity
    // stops the run.
    if (FDOMImpl) result = FDOMImpl->handleError(this, error.get());
    else result = error->getSeverity() != DOM_SEVERITY_FATAL_ERROR;
    // A stop resets the whole chain, which clears state such as the test handler's subset and
    // attribute-list flags before the next run.
    if (!result && FNextHandler) FNextHandler->reset();
    return result;
}

void TXmlCustomReader::setDOMImpl(TDomImplementation* Value) {
    if (FDOMImpl == Value) return;
    if (FDOMImpl) RemoveFreeNotification(FDOMImpl);
    FDOMImpl = Value;
    if (Value) FreeNotification(Value);
}

void TXmlCustomReader::setNextHandler(TXmlStandardHandler* Value) {
    if (FNextHandler == Value) return;
    if (FNextHandler) RemoveFreeNotification(FNextHandler);
    FNextHandler = Value;
    if (Value) FreeNotification(Value);
}

void TXmlCustomReader::Notification(TdomBaseComponent* AComponent, TOperation Operation) {
    // The base notification runs first; both links are then checked on their own, and only a
    // removal clears them.
    TdomBaseComponent::Notification(AComponent, Operation);
    if (Operation != opRemove) return;
    if (AComponent == FDOMImpl) FDOMImpl = nullptr;
    if (AComponent == FNextHandler) FNextHandler = nullptr;
}

// ------------------------------------------------------------------ shared checks

namespace wftest {

WideString commentFault(std::u16string_view data) {
    // "--" is looked for before a trailing "-": "a--b" yields "--", "---" yields "--", "ab-"
    // yields "-", and "a-b" yields the empty clue.
    if (data.find(u"--") != std::u16string_view::npos) return u"--";
    if (!data.empty() && data.back() == u'-') return u"-";
    return {};
}

// The test works on whole code points through IsXmlChars, which joins surrogate pairs.
bool allXmlChars(std::u16string_view data) { return IsXmlChars(data); }

namespace {

/// A value of printable ASCII without '&', '<' and '"': what the quoted test accepts at once.
bool plainAsciiValue(std::u16string_view Value) {
    // Space up to 0x7F passes, including the apostrophe: a value without '"' is quoted with double
    // quotes below, so an apostrophe cannot end it.
    for (char16_t c : Value)
        if (c < 0x20 || c >= 0x80 || c == u'&' || c == u'<' || c == u'"') return false;
    return true;
}

}  // namespace

TXmlErrorType attributeValueFault(const WideString& Value, WideString& Clue) {
    // Fast path: "abc 1" returns 0 at once without building a quoted copy.
    if (plainAsciiValue(Value)) return 0;
    if (Value.find(u'&') == WideString::npos) {
        // Tested between the quote it does not hold: a value read from apostrophes may hold
        // the double quote. A value holding both is written between double quotes with its
        // double quotes as references, for which apostrophes stand in the test.
        const bool doubleQuote = Value.find(u'"') != WideString::npos;
        const bool both = doubleQuote && Value.find(u'\'') != WideString::npos;
        // Example: say "hi" is tested as 'say "hi"'. A value holding it's and "x" is tested as
        // "it's 'x'", because the replace below turns only the inner double quotes into
        // apostrophes and leaves the outer pair alone.
        const char16_t quote = doubleQuote && !both ? u'\'' : u'"';
        WideString quoted;
        quoted.reserve(Value.size() + 2);
        quoted += quote;
        quoted += Value;
        quoted += quote;
        if (both) std::replace(quoted.begin() + 1, quoted.end() - 1, u'"', u'\'');
        if (IsXmlAttValue(quoted)) return 0;
        Clue = Value;
        // Without a reference the clue is the whole value.
        return ET_INVALID_ATTRIBUTE_VALUE;
    }
    // Values holding '&' are scanned by hand, one reference or character at a time; in this path
    // only '<', non-XML characters and malformed references are refused.
    size_t i = 0;
    const size_t n = Value.size();
    while (i < n) {
        char16_t c = Value[i];
        if (c == u'&') {
            size_t end = Value.find(u';', i + 1);
            // An '&' that no later ';' closes, as in "a&b", makes the whole value the clue and the
            // kind invalid attribute value.
            if (end == WideString::npos) {
                Clue = Value;
                return ET_INVALID_ATTRIBUTE_VALUE;
            }
            std::u16string_view body(Value.data() + i + 1, end - i - 1);
            bool good;
            // A body starting with '#' is rebuilt into "&#…;" form and must pass both the syntax
            // test and the conversion; a conversion that throws EConvertError, for example for a
            // value that is not an XML character, counts as a bad reference.
            if (!body.empty() && body[0] == u'#') {
                WideString ref = u"&" + WideString(body) + u";";
                good = IsXmlCharRef(ref);
                if (good) {
                    try {
                        XmlCharRefToInt(ref);
                    } catch (const EConvertError&) {
                        good = false;
                    }
                }
            } else {
                // Any other body must be an XML name: "a&amp;b" passes with the body "amp" and
                // resumes scanning at 'b'.
                good = IsXmlName(body);
            }
            if (!good) {
                // For a bad reference the clue is only the body between '&' and ';', not the whole
                // value.
                Clue = WideString(body);
                return ET_INVALID_ENTITY_NAME;
            }
            i = end + 1;
            continue;
        }
        // Surrogate pairs pass as one character; lone surrogates and "<" do not.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && Value[i + 1] >= 0xDC00 && Value[i + 1] <= 0xDFFF) {
            i += 2;
            continue;
        }
        if (c == u'<' || !IsXmlChar(static_cast<UCS4Char>(c))) {
            Clue = Value;
            return ET_INVALID_ATTRIBUTE_VALUE;
        }
        ++i;
    }
    return 0;
}

}  // namespace wftest

// ------------------------------------------------------------------ TXmlWFTestDTDHandler

void TXmlWFTestDTDHandler::requireSubset() const {
    // Equal flags mean that no subset is open or that both are, and either state breaks the order
    // the reader must keep.
    if (FInExtSubset == FInIntSubset) throw EParserException(msg::kInternalParserException);
}

bool TXmlWFTestDTDHandler::checkNotInAttList(TXmlCustomReader* Reader, TdomLocator* Locator, bool& ok) {
    // Reports only while an attribute-list declaration is open, and leaves that flag set. When no
    // report is made, ok comes back unchanged, so callers must set it to true first.
    if (FInAttList) ok = sendErrorNotification(Reader, ET_INVALID_ATTLIST_DECLARATION, Locator, {});
    return ok;
}

// The attribute-list test, the comment syntax test and the character test run in that order. A
// report that returns true lets the checks go on, so one comment can draw several reports.
bool TXmlWFTestDTDHandler::checkComment(TXmlCustomReader* Reader, TdomLocator* Locator, const WideString& data) {
    bool ok = true;
    if (!checkNotInAttList(Reader, Locator, ok)) return false;
    WideString clue = wftest::commentFault(data);
    if (!clue.empty() && !(ok = sendErrorNotification(Reader, ET_INVALID_COMMENT, Locator, clue))) return false;
    // The clue of a character report is the whole comment text.
    if (!wftest::allXmlChars(data)) ok = sendErrorNotification(Reader, ET_INVALID_CHARACTER, Locator, data);
    return ok;
}

bool TXmlWFTestDTDHandler::checkPI(TXmlCustomReader* Reader, TdomLocator* Locator, const WideString& targ,
                                   const WideString& data) {
    bool ok = true;
    if (!checkNotInAttList(Reader, Locator, ok)) return false;
    // The two syntax checks exclude each other: a bad target is reported and "?>" in the data is
    // then not looked for. The character check still runs after any report that did not stop the
    // run.
    if (!IsXmlPITarget(targ)) {
        if (!(ok = sendErrorNotification(Reader, ET_INVALID_PROCESSING_INSTRUCTION, Locator, targ))) return false;
    } else if (data.find(u"?>") != WideString::npos) {
        if (!(ok = sendErrorNotification(Reader, ET_INVALID_PROCESSING_INSTRUCTION, Locator, u"?>"))) return false;
    }
    if (!wftest::allXmlChars(data)) ok = sendErrorNotification(Reader, ET_INVALID_CHARACTER, Locator, data);
    return ok;
}

// The GNU ## form drops the comma for events without arguments; without a next handler the event
// counts as accepted.
#define XML_FORWARD(Name, ...) (FNextHandler ? FNextHandler->process##Name(Reader, Locator, ##__VA_ARGS__) : true)

bool TXmlWFTestDTDHandler::processStartExtDtd(TXmlCustomReader* Reader, TdomLocator* Locator, const WideString& pubId,
                                              const WideString& version, const WideString& encDl) {
    // The event fires before the state checks, so listeners see even an event that then throws.
    fireEvent(OnStartExtDtd, Reader, Locator, pubId, version, encDl);
    if (FInExtSubset || FInIntSubset) throw EParserException(msg::kInternalParserException);
    bool ok = true;
    // Whenever an encoding is given it is the clue, even when the bad part was the version:
    // version "x" with encoding "UTF-8" reports "UTF-8".
    if ((!version.empty() && !IsXmlVersionNum(version)) || (!encDl.empty() && !IsXmlEncName(encDl)))
        ok = sendErrorNotification(Reader, ET_INVALID_TEXT_DECLARATION, Locator, encDl.empty() ? version : encDl);
    // The flag is set even after a report, so the matching end event or a reset can balance it.
    FInExtSubset = true;
    return ok ? XML_FORWARD(StartExtDtd, pubId, version, encDl) : false;
}

bool TXmlWFTestDTDHandler::processStartIntDtd(TXmlCustomReader* Reader, TdomLocator* Locator) {
    fireEvent(OnStartIntDtd, Reader, Locator);
    if (FInExtSubset || FInIntSubset) throw EParserException(msg::kInternalParserException);
    // There is no text declaration to check, so this only marks the subset as open and passes the
    // event on.
    FInIntSubset = true;
    return XML_FORWARD(StartIntDtd);
}

bool TXmlWFTestDTDHandler::processEndExtDtd(TXmlCustomReader* Reader, TdomLocator* Locator) {
    fireEvent(OnEndExtDtd, Reader, Locator);
    if (!FInExtSubset || FInIntSubset) throw EParserException(msg::kInternalParserException);
    bool ok = true;
    // The result is ignored because ok already carries it; the subset closes whether or not the
    // report stopped the run.
    checkNotInAttList(Reader, Locator, ok);
    FInExtSubset = false;
    return ok ? XML_FORWARD(EndExtDtd) : false;
}

bool TXmlWFTestDTDHandler::processEndIntDtd(TXmlCustomReader* Reader, TdomLocator* Locator) {
    fireEvent(OnEndIntDtd, Reader, Locator);
    if (!FInIntSubset || FInExtSubset) throw EParserException(msg::kInternalParserException);
    bool ok = true;
    checkNotInAttList(Reader, Locator, ok);
    FInIntSubset = false;
    return ok ? XML_FORWARD(EndIntDtd) : false;
}

bool TXmlWFTestDTDHandler::processStartAttListDeclaration(TXmlCustomReader* Reader, TdomLocator* Locator,
                                                          const WideString& data) {
    fireEvent(OnStartAttListDeclaration, Reader, Locator, data);
    requireSubset();
    bool ok = true;
    // A nested attribute list or a bad element name is reported once. The flag is set in any case,
    // so the following attribute definitions are not also reported as outside a list.
    if (FInAttList || !IsXmlName(data))
        ok = sendErrorNotification(Reader, ET_INVALID_ATTLIST_DECLARATION, Locator, data);
    FInAttList = true;
    return ok ? XML_FORWARD(StartAttListDeclaration, data) : false;
}

bool TXmlWFTestDTDHandler::processAttributeDefinition(TXmlCustomReader* Reader, TdomLocator* Locator,
                                                      const WideString& name, const WideString& attType,
                                                      const WideString& bracket, const WideString& defaultDecl,
                                                      const WideString& attValue) {
    fireEvent(OnAttributeDefinition, Reader, Locator, name, attType, bracket, defaultDecl, attValue);
    requireSubset();
    bool ok = true;
    // Being outside a list and having a bad name are reported separately, each with the attribute
    // name as clue; a true answer lets the definition pass on.
    if (!FInAttList && !(ok = sendErrorNotification(Reader, ET_INVALID_ATTLIST_DECLARATION, Locator, name)))
        return false;
    if (!IsXmlName(name) && !(ok = sendErrorNotification(Reader, ET_INVALID_ATTLIST_DECLARATION, Locator, name)))
        return false;
    return XML_FORWARD(AttributeDefinition, name, attType, bracket, defaultDecl, attValue);
}

bool TXmlWFTestDTDHandler::processEndAttListDeclaration(TXmlCustomReader* Reader, TdomLocator* Locator) {
    fireEvent(OnEndAttListDeclaration, Reader, Locator);
    requireSubset();
    bool ok = true;
    // Closing a list that was never opened is reported, and the flag is cleared in any case.
    if (!FInAttList) ok = sendErrorNotification(Reader, ET_INVALID_ATTLIST_DECLARATION, Locator, {});
    FInAttList = false;
    return ok ? XML_FORWARD(EndAttListDeclaration) : false;
}

bool TXmlWFTestDTDHandler::processDtdComment(TXmlCustomReader* Reader, TdomLocator* Locator, const WideString& data) {
    fireEvent(OnDtdComment, Reader, Locator, data);
    requireSubset();
    return checkComment(Reader, Locator, data) ? XML_FORWARD(DtdComment, data) : false;
}

bool TXmlWFTestDTDHandler::processDtdProcessingInstruction(TXmlCustomReader* Reader, TdomLocator* Locator,
                                                           const WideString& targ, const WideString& data) {
    fireEvent(OnDtdProcessingInstruction, Reader, Locator, targ, data);
    requireSubset();
    return checkPI(Reader, Locator, targ, data) ? XML_FORWARD(DtdProcessingInstruction, targ, data) : false;
}

bool TXmlWFTestDTDHandler::processElementTypeDeclaration(TXmlCustomReader* Reader, TdomLocator* Locator,
                                                         const WideString& name, const WideString& data) {
    fireEvent(OnElementTypeDeclaration, Reader, Locator, name, data);
    requireSubset();
    bool ok = true;
    if (!checkNotInAttList(Reader, Locator, ok)) return false;
    // Only the element name is checked here; the content model in data passes on unchecked.
    if (!IsXmlName(name) && !sendErrorNotification(Reader, ET_INVALID_ELEMENT_DECLARATION, Locator, name)) return false;
    return XML_FORWARD(ElementTypeDeclaration, name, data);
}

namespace {

/// The identifier tests shared by entity, parameter-entity and notation declarations.
bool badIdentifiers(const WideString& pubId, const WideString& sysId) {
    // Empty identifiers count as absent and pass.
    return (!sysId.empty() && !IsXmlSystemChars(sysId)) || (!pubId.empty() && !IsXmlPubidChars(pubId));
}

}  // namespace

bool TXmlWFTestDTDHandler::processEntityDeclaration(TXmlCustomReader* Reader, TdomLocator* Locator,
                                                    const WideString& name, const WideString& entityValue,
                                                    const WideString& pubId, const WideString& sysId,
                                                    const WideString& notaName) {
    fireEvent(OnEntityDeclaration, Reader, Locator, name, entityValue, pubId, sysId, notaName);
    requireSubset();
    bool ok = true;
    if (!checkNotInAttList(Reader, Locator, ok)) return false;
    // Example: name "x" with an entity value and the system id "a.dtd" is bad, because an internal
    // value may not be combined with identifiers or a notation. An external entity may name a
    // notation, which must then be a name.
    bool bad = !IsXmlName(name) ||
               (!entityValue.empty() &&
                (!IsXmlEntityValue(entityValue) || !pubId.empty() || !sysId.empty() || !notaName.empty())) ||
               badIdentifiers(pubId, sysId) || (!notaName.empty() && !IsXmlName(notaName));
    // All faults share a single report, and the entity name is its clue.
    if (bad && !sendErrorNotification(Reader, ET_INVALID_ENTITY_DECLARATION, Locator, name)) return false;
    return XML_FORWARD(EntityDeclaration, name, entityValue, pubId, sysId, notaName);
}

bool TXmlWFTestDTDHandler::processParameterEntityDeclaration(TXmlCustomReader* Reader, TdomLocator* Locator,
                                                             const WideString& name, const WideString& entityValue,
                                                             const WideString& pubId, const WideString& sysId) {
    fireEvent(OnParameterEntityDeclaration, Reader, Locator, name, entityValue, pubId, sysId);
    requireSubset();
    bool ok = true;
    if (!checkNotInAttList(Reader, Locator, ok)) return false;
    // The same rules as for general entities, without the notation part.
    bool bad = !IsXmlName(name) ||
               (!entityValue.empty() && (!IsXmlEntityValue(entityValue) || !pubId.empty() || !sysId.empty())) ||
               badIdentifiers(pubId, sysId);
    if (bad && !sendErrorNotification(Reader, ET_INVALID_ENTITY_DECLARATION, Locator, name)) return false;
    return XML_FORWARD(ParameterEntityDeclaration, name, entityValue, pubId, sysId);
}

bool TXmlWFTestDTDHandler::processNotationDeclaration(TXmlCustomReader* Reader, TdomLocator* Locator,
                                                      const WideString& name, const WideString& pubId,
                                                      const WideString& sysId) {
    fireEvent(OnNotationDeclaration, Reader, Locator, name, pubId, sysId);
    requireSubset();
    bool ok = true;
    if (!checkNotInAttList(Reader, Locator, ok)) return false;
    // A bad name and bad identifiers share a single report with the notation name as clue.
    if ((!IsXmlName(name) || badIdentifiers(pubId, sysId)) &&
        !sendErrorNotification(Reader, ET_INVALID_NOTATION_DECLARATION, Locator, name))
        return false;
    return XML_FORWARD(NotationDeclaration, name, pubId, sysId);
}

bool TXmlWFTestDTDHandler::processParameterEntityRef(TXmlCustomReader* Reader, TdomLocator* Locator,
                                                     const WideString& data) {
    fireEvent(OnParameterEntityRef, Reader, Locator, data);
    requireSubset();
    bool ok = true;
    if (!checkNotInAttList(Reader, Locator, ok)) return false;
    // A reference whose name fails is reported with the name as clue; a true answer still forwards
    // it.
    if (!IsXmlName(data) && !sendErrorNotification(Reader, ET_INVALID_ENTITY_NAME, Locator, data)) return false;
    return XML_FORWARD(ParameterEntityRef, data);
}

#undef XML_FORWARD

void TXmlWFTestDTDHandler::reset() {
    // Its own flags are cleared first, then the base passes the reset down the chain.
    FInExtSubset = FInIntSubset = FInAttList = false;
    TXmlCustomDTDHandler::reset();
}

}  // namespace xmldom

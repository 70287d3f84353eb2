// The DOM reader walk (events per node kind, the element rule with its prefix mappings, an
// explicit stack in place of recursion) and the checks of the content well-formedness handler.

#include "XmlDomReader.h"

#include <memory>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "DomExceptions.h"
#include "XmlChars.h"
#include "XmlDomDecls.h"
#include "XmlDomDocument.h"
#include "XmlDomElements.h"
#include "XmlMessages.h"

namespace xmldom {

// ------------------------------------------------------------------ send operations

bool TXmlStandardDomReader::sendCDATA(TdomLocator* Locator, const WideString& Data) {
    // Every send operation passes its event to the next handler and returns its answer; with no
    // next handler it returns true, so the walk goes on as if the event had been accepted.
    return FNextHandler ? FNextHandler->processCDATA(this, Locator, Data) : true;
}

bool TXmlStandardDomReader::sendComment(TdomLocator* Locator, const WideString& Data) {
    return FNextHandler ? FNextHandler->processComment(this, Locator, Data) : true;
}

bool TXmlStandardDomReader::sendDoctype(TdomLocator* Locator, const WideString& Name, const WideString& PubId,
                                        const WideString& SysId, const WideString& Data) {
    return FNextHandler ? FNextHandler->processDoctype(this, Locator, Name, PubId, SysId, Data) : true;
}

bool TXmlStandardDomReader::sendEmptyElement(TdomLocator* Locator, const WideString& TagName,
                                             TdomNameValueList* Attributes) {
    // With no next handler, an empty element counts as sent, just as the other send operations do.
    if (!FNextHandler) return true;
    // An empty element becomes a start event followed by an end event with the same tag name; the
    // end is not sent when the handler refuses the start.
    if (!FNextHandler->processStartElement(this, Locator, TagName, Attributes)) return false;
    return FNextHandler->processEndElement(this, Locator, TagName);
}

bool TXmlStandardDomReader::sendEndDocument(TdomLocator* Locator) {
    return FNextHandler ? FNextHandler->processEndDocument(this, Locator) : true;
}

bool TXmlStandardDomReader::sendEndDocumentFragment(TdomLocator* Locator) {
    return FNextHandler ? FNextHandler->processEndDocumentFragment(this, Locator) : true;
}

bool TXmlStandardDomReader::sendEndElement(TdomLocator* Locator, const WideString& TagName) {
    return FNextHandler ? FNextHandler->processEndElement(this, Locator, TagName) : true;
}

bool TXmlStandardDomReader::sendEndPrefixMapping(TdomLocator* Locator, const WideString& Prefix) {
    return FNextHandler ? FNextHandler->processEndPrefixMapping(this, Locator, Prefix) : true;
}

bool TXmlStandardDomReader::sendEntityRef(TdomLocator* Locator, const WideString& Name) {
    return FNextHandler ? FNextHandler->processEntityRef(this, Locator, Name) : true;
}

bool TXmlStandardDomReader::sendPCDATA(TdomLocator* Locator, const WideString& Data) {
    // Empty text sends no event at all, so handlers never see zero-length character data.
    if (Data.empty()) return true;
    return FNextHandler ? FNextHandler->processPCDATA(this, Locator, Data) : true;
}

bool TXmlStandardDomReader::sendProcessingInstruction(TdomLocator* Locator, const WideString& Target,
                                                      const WideString& Data) {
    return FNextHandler ? FNextHandler->processProcessingInstruction(this, Locator, Target, Data) : true;
}

bool TXmlStandardDomReader::sendStartDocument(TdomLocator* Locator, const WideString& Version,
                                              const WideString& Encoding, TdomStandalone Standalone) {
    return FNextHandler ? FNextHandler->processStartDocument(this, Locator, Version, Encoding, Standalone) : true;
}

bool TXmlStandardDomReader::sendStartDocumentFragment(TdomLocator* Locator, const WideString& Version,
                                                      const WideString& Encoding, TdomStandalone Standalone) {
    return FNextHandler ? FNextHandler->processStartDocumentFragment(this, Locator, Version, Encoding, Standalone)
                        : true;
}

bool TXmlStandardDomReader::sendStartElement(TdomLocator* Locator, const WideString& TagName,
                                             TdomNameValueList* Attributes) {
    return FNextHandler ? FNextHandler->processStartElement(this, Locator, TagName, Attributes) : true;
}

bool TXmlStandardDomReader::sendStartPrefixMapping(TdomLocator* Locator, const WideString& Prefix,
                                                   const WideString& Uri) {
    return FNextHandler ? FNextHandler->processStartPrefixMapping(this, Locator, Prefix, Uri) : true;
}

void TXmlStandardDomReader::resetChain() {
    // Only the next handler is reset; each handler is expected to pass the reset further down its
    // own chain.
    if (FNextHandler) FNextHandler->reset();
}

// ------------------------------------------------------------------ the run

bool TXmlStandardDomReader::parse(TdomNode* Node) {
    // The owner document supplies the locator's URI and the XML declaration facts; a document node
    // is its own owner, and a null node leaves all of them empty or unspecified.
    TdomDocument* owner =
        Node ? (Node->getNodeType() == ntDocument_Node ? static_cast<TdomDocument*>(Node) : Node->getOwnerDocument())
             : nullptr;
    WideString uri = owner ? owner->getLocation() : WideString();
    // Every position in the locator is -1 because an in-memory tree has no source lines or
    // columns.
    TdomLocator locator(-1, -1, -1, -1, -1, uri, Node, nullptr, nullptr);
    WideString version, encoding;
    TdomStandalone standalone = STANDALONE_UNSPECIFIED;
    if (owner) {
        version = owner->getXmlVersion();
        encoding = owner->getInputEncoding();
        standalone = owner->getXmlStandalone();
    }
    try {
        // A document node is framed by start/end document events, and any other node by the
        // fragment events; a null node reaches walkNode after the fragment start and raises there.
        if (Node && Node->getNodeType() == ntDocument_Node) {
            return sendStartDocument(&locator, version, encoding, standalone) && walkNode(&locator, Node) &&
                   sendEndDocument(&locator);
        }
        // The && chain stops at the first refusal, so a refused start never walks the tree and a
        // failed walk never sends an end event.
        return sendStartDocumentFragment(&locator, version, encoding, standalone) && walkNode(&locator, Node) &&
               sendEndDocumentFragment(&locator);
    } catch (...) {
        resetChain();
        throw;
    }
}

namespace {

/// One open node of the walk: an element (or the document) whose children are being visited,
/// read straight from its child list.
struct WalkFrame {
    // The element or document whose children this frame visits; its end event is sent when the
    // frame is popped.
    TdomNode* node;
    // Points into the node's own child list rather than to a copy, so changes made to the list
    // during the walk are seen.
    const TdomNodeVector* children;
    // Starts at 0 and is advanced before the child is entered; when it reaches the list's size the
    // frame is finished.
    size_t next;  ///< index of the next child to visit
};

const TdomNodeVector& childrenOf(TdomNode* Node) { return Node->getChildVector(); }

// Raised for a null node and for any node type enterNode has no case for.
[[noreturn]] void raiseUnwritable() { throw EParserException(msg::kInternalParserErrorDot); }

}  // namespace

bool TXmlStandardDomReader::fillAttributes(TdomLocator* Locator, TdomElement* Element, TdomNameValueList& Attributes) {
    // Attributes are read from the map's viewed node list; an element without a map yields an
    // empty list.
    TdomNamedNodeMap* map = Element->getAttributes();
    const TdomNodeVector* nodes = map ? map->viewedNodes() : nullptr;
    const size_t count = nodes ? nodes->size() : 0;
    // The list is refilled in the storage it has from the last element: no allocation per pair
    // (a handler may have sorted it, which refilling cannot keep).
    if (Attributes.getSorted()) {
        // Refilling by index keeps no sort order, so a list left sorted by a handler is emptied
        // and marked unsorted before it is filled again.
        Attributes.Clear();
        Attributes.setSorted(false);
    }
    int filled = 0;
    for (size_t i = 0; i < count && i < nodes->size(); ++i) {
        auto* attr = static_cast<TdomAttr*>((*nodes)[i]);
        if (FPrefixMapping) {
            // Kind 0 maps the empty prefix and kind 1 maps the local part of the attribute's name;
            // in both cases the attribute's value is the URI, sent before the element's start
            // event.
            uint8_t kind = attr->getNamespaceDeclarationKind();
            if (kind == 0) {
                if (!sendStartPrefixMapping(Locator, WideString(), attr->getValue())) return false;
            } else if (kind == 1) {
                if (!sendStartPrefixMapping(Locator, XmlExtractLocalName(attr->getNodeName()), attr->getValue()))
                    return false;
            }
            // When FSuppressXmlns is set, kind 2 is the only kind passed on as an attribute, so
            // namespace declarations are left out of the list.
            if (kind != 2 && FSuppressXmlns) continue;
        }
        // Pairs are written over the slots of the previous element, and filled counts only the
        // kept ones; for example, 3 attributes of which 1 is suppressed fill slots 0 and 1.
        Attributes.SetPair(filled++, attr->getNameRef(), attr->getValue());
    }
    // Truncate drops slots still left from a previous element with more attributes.
    Attributes.Truncate(filled);
    return true;
}

bool TXmlStandardDomReader::endPrefixMappings(TdomLocator* Locator, TdomElement* Element) {
    TdomNamedNodeMap* map = Element->getAttributes();
    // Mappings are ended in reverse attribute order, so with declarations a then b the ends are b
    // then a, the reverse of their starts.
    for (int i = map ? map->getLength() - 1 : -1; i >= 0; --i) {
        auto* attr = static_cast<TdomAttr*>(map->item(i));
        uint8_t kind = attr->getNamespaceDeclarationKind();
        if (kind == 0) {
            if (!sendEndPrefixMapping(Locator, WideString())) return false;
        } else if (kind == 1) {
            if (!sendEndPrefixMapping(Locator, XmlExtractLocalName(attr->getNodeName()))) return false;
        }
    }
    return true;
}

bool TXmlStandardDomReader::enterNode(TdomLocator* Locator, TdomNode* Node, TdomNameValueList& Attributes,
                                      bool& Descend) {
    // Descend is cleared first, so every case that does not set it leaves the node a leaf for
    // walkNode.
    Descend = false;
    switch (Node->getNodeType()) {
    case ntElement_Node: {
        auto* element = static_cast<TdomElement*>(Node);
        // The list is filled, and its prefix mappings are started, before the element's own start
        // event.
        if (!fillAttributes(Locator, element, Attributes)) return false;
        const WideString& tagName = element->getTagNameRef();
        if (element->hasChildNodes()) {
            // Only an element with children gets a frame; its end event and the end of its prefix
            // mappings are sent when that frame is popped in walkNode.
            Descend = true;
            return sendStartElement(Locator, tagName, &Attributes);
        }
        if (!sendEmptyElement(Locator, tagName, &Attributes)) return false;
        // A childless element gets no frame, so its prefix mappings are ended here, right after
        // its end event.
        return !FPrefixMapping || endPrefixMappings(Locator, element);
    }
    case ntText_Node: return sendPCDATA(Locator, Node->getNodeValueRef());
    case ntCDATA_Section_Node: return sendCDATA(Locator, Node->getNodeValue());
    case ntEntity_Reference_Node: return sendEntityRef(Locator, Node->getNodeName());
    case ntProcessing_Instruction_Node:
        return sendProcessingInstruction(Locator, Node->getNodeName(), Node->getNodeValue());
    case ntComment_Node: return sendComment(Locator, Node->getNodeValue());
    // The document node sends no event of its own here; parse frames it with the start and end
    // document events.
    case ntDocument_Node: Descend = Node->hasChildNodes(); return true;
    case ntDocument_Type_Decl_Node: {
        auto* decl = static_cast<TdomDocumentTypeDecl*>(Node);
        return sendDoctype(Locator, decl->getNodeName(), decl->getPublicId(), decl->getSystemId(),
                           decl->getInternalSubset());
    }
    // Any other node type cannot be written as reader events and raises instead of returning.
    default: raiseUnwritable();
    }
}

bool TXmlStandardDomReader::walkNode(TdomLocator* Locator, TdomNode* Node) {
    if (!Node) raiseUnwritable();
    // One attribute list is shared by every element of the walk, and its contents are valid only
    // during the start event that receives it.
    TdomNameValueList attributes;
    bool descend = false;
    if (!enterNode(Locator, Node, attributes, descend)) return false;
    if (!descend) return true;
    std::vector<WalkFrame> stack;
    // Depth is limited by the heap rather than by the call stack; reserving 64 frames spares
    // reallocations for ordinary nesting.
    stack.reserve(64);
    stack.push_back({Node, &childrenOf(Node), 0});
    while (!stack.empty()) {
        // top is read afresh on each pass, because pushing a frame may reallocate the vector and
        // leave a previous reference dangling.
        WalkFrame& top = stack.back();
        // The size is read at every step, so a handler that changes the list is never read past.
        if (top.next < top.children->size()) {
            TdomNode* child = (*top.children)[top.next++];
            if (!enterNode(Locator, child, attributes, descend)) return false;
            // The new frame is visited on the next pass before the rest of its parent's children,
            // which gives document order.
            if (descend) stack.push_back({child, &childrenOf(child), 0});
            continue;
        }
        TdomNode* done = top.node;
        stack.pop_back();
        // Only an element frame sends an end event, because the only non-element frame is the
        // document node.
        if (done->getNodeType() != ntElement_Node) continue;  // the document has no end event here
        auto* element = static_cast<TdomElement*>(done);
        if (!sendEndElement(Locator, element->getTagNameRef())) return false;
        // The mappings are ended after the end element event, mirroring their starts, which came
        // before the start event.
        if (FPrefixMapping && !endPrefixMappings(Locator, element)) return false;
    }
    return true;
}

// ------------------------------------------------------------------ TXmlWFTestContentHandler

void TXmlWFTestContentHandler::requireDocument() const {
    // Every content event except the two starts requires an open document and throws otherwise.
    if (!FInDocument) throw EParserException(msg::kInternalParserException);
}

bool TXmlWFTestContentHandler::startDocument(TXmlCustomReader* Reader, TdomLocator* Locator, const WideString& version,
                                             const WideString& encDl, bool checkOutsideRoot) {
    // A start inside an open document is an internal error, not a well-formedness report.
    if (FInDocument) throw EParserException(msg::kInternalParserException);
    FOpenDepth = 0;
    // Both lists are cleared rather than reused, and this is also what resets the depth
    // bookkeeping left over from an unbalanced previous run.
    FOpenElements.clear();  // no storage kept from one document to the next
    FOpenNameValid.clear();
    FInDocument = true;
    FDoctypeSeen = false;
    FRootSeen = false;
    // Only a full document checks content outside the root; fragments pass false and may hold text
    // and several top-level elements.
    FCheckOutsideRoot = checkOutsideRoot;
    // Empty version and encoding strings are not checked, since a document may have no XML
    // declaration.
    if ((!encDl.empty() && !IsXmlEncName(encDl)) || (!version.empty() && !IsXmlVersionNum(version)))
        return sendErrorNotification(Reader, ET_INVALID_XML_DECLARATION, Locator, {});
    return true;
}

// The ##__VA_ARGS__ form (a GNU extension) drops the trailing comma when no arguments follow, as
// in XML_FORWARD(EndDocument).
#define XML_FORWARD(Name, ...) (FNextHandler ? FNextHandler->process##Name(Reader, Locator, ##__VA_ARGS__) : true)

bool TXmlWFTestContentHandler::processStartDocument(TXmlCustomReader* Reader, TdomLocator* Locator,
                                                    const WideString& version, const WideString& encDl,
                                                    TdomStandalone sdDl) {
    fireEvent(OnStartDocument, Reader, Locator, version, encDl, sdDl);
    if (!startDocument(Reader, Locator, version, encDl, true)) return false;
    return XML_FORWARD(StartDocument, version, encDl, sdDl);
}

bool TXmlWFTestContentHandler::processStartDocumentFragment(TXmlCustomReader* Reader, TdomLocator* Locator,
                                                            const WideString& version, const WideString& encDl,
                                                            TdomStandalone sdDl) {
    fireEvent(OnStartDocumentFragment, Reader, Locator, version, encDl, sdDl);
    if (!startDocument(Reader, Locator, version, encDl, false)) return false;
    return XML_FORWARD(StartDocumentFragment, version, encDl, sdDl);
}

bool TXmlWFTestContentHandler::processDoctype(TXmlCustomReader* Reader, TdomLocator* Locator, const WideString& name,
                                              const WideString& pubId, const WideString& sysId,
                                              const WideString& data) {
    fireEvent(OnDoctype, Reader, Locator, name, pubId, sysId, data);
    requireDocument();
    // A second doctype is reported by its name; it is still marked seen and checked like the
    // first.
    if (FDoctypeSeen && !sendErrorNotification(Reader, ET_DOUBLE_DOCTYPE, Locator, name)) return false;
    FDoctypeSeen = true;
    // A doctype after the root element has been seen is reported as being out of order.
    if (FRootSeen && !sendErrorNotification(Reader, ET_WRONG_ORDER, Locator, name)) return false;
    bool sysOk = sysId.empty() || IsXmlSystemChars(sysId);
    bool pubOk = pubId.empty() || IsXmlPubidChars(pubId);
    if ((!IsXmlName(name) || !pubOk || !sysOk) && !sendErrorNotification(Reader, ET_INVALID_DOCTYPE, Locator, name))
        return false;
    return XML_FORWARD(Doctype, name, pubId, sysId, data);
}

bool TXmlWFTestContentHandler::checkAttributeValue(TXmlCustomReader* Reader, TdomLocator* Locator,
                                                   const WideString& Value) {
    WideString clue;
    const TXmlErrorType kind = wftest::attributeValueFault(Value, clue);
    return kind == 0 || sendErrorNotification(Reader, kind, Locator, clue);
}

bool TXmlWFTestContentHandler::processStartElement(TXmlCustomReader* Reader, TdomLocator* Locator,
                                                   const WideString& tagName, TdomNameValueList* attributes) {
    fireEvent(OnStartElement, Reader, Locator, tagName, attributes);
    requireDocument();
    const bool nameValid = IsXmlName(tagName);
    if (!nameValid && !sendErrorNotification(Reader, ET_INVALID_ELEMENT_NAME, Locator, tagName)) return false;
    // A second top-level element is an error only in documents; for fragments FCheckOutsideRoot is
    // false.
    if (FOpenDepth == 0 && FCheckOutsideRoot && FRootSeen &&
        !sendErrorNotification(Reader, ET_DOUBLE_ROOT_ELEMENT, Locator, tagName))
        return false;
    FRootSeen = true;
    // Slots are added only when the depth reaches a new maximum, and assign reuses a slot's
    // existing string storage at lower depths.
    if (FOpenDepth == static_cast<int>(FOpenElements.size())) {
        FOpenElements.emplace_back();
        FOpenNameValid.push_back(0);
    }
    // Stores whether the start name was valid, so the end event can skip checking a name that is
    // already known to be good.
    FOpenNameValid[static_cast<size_t>(FOpenDepth)] = nameValid;
    FOpenElements[static_cast<size_t>(FOpenDepth++)].assign(tagName);
    int count = attributes ? attributes->getCount() : 0;
    // Long attribute lists are checked for doubles through a hash set, so they stay linear.
    std::optional<std::unordered_set<std::u16string_view>> seen;
    // Above 16 attributes a hash set of views into the list's names is used; at or below 16 the
    // pairwise scan costs at most 120 comparisons.
    if (count > 16) seen.emplace().reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const WideString& name = attributes->getName(i);
        bool isDouble = false;
        if (count > 16) {
            isDouble = !seen->insert(name).second;
        } else {
            for (int j = 0; j < i && !isDouble; ++j) isDouble = SameUnits(attributes->getName(j), name);
        }
        // Every repeated occurrence is reported: three equal names give two reports, for the
        // second and the third.
        if (isDouble && !sendErrorNotification(Reader, ET_DOUBLE_ATTRIBUTE_NAME, Locator, name)) return false;
        if (!IsXmlName(name) && !sendErrorNotification(Reader, ET_INVALID_ATTRIBUTE_NAME, Locator, name)) return false;
        if (!checkAttributeValue(Reader, Locator, attributes->getValue(i))) return false;
    }
    return XML_FORWARD(StartElement, tagName, attributes);
}

bool TXmlWFTestContentHandler::processEndElement(TXmlCustomReader* Reader, TdomLocator* Locator,
                                                 const WideString& tagName) {
    fireEvent(OnEndElement, Reader, Locator, tagName);
    requireDocument();
    int last = FOpenDepth - 1;
    // The name of the open element it closes was checked at its start.
    bool closesOpen = last >= 0 && SameUnits(FOpenElements[static_cast<size_t>(last)], tagName);
    // The name is checked only when the tag does not close the open element or that element's
    // start name was invalid.
    if ((!closesOpen || !FOpenNameValid[static_cast<size_t>(last)]) && !IsXmlName(tagName)) {
        if (!sendErrorNotification(Reader, ET_INVALID_ELEMENT_NAME, Locator, tagName)) return false;
        // last and closesOpen are read again after the report, so the test below uses the state as
        // it stands once the notification returns.
        last = FOpenDepth - 1;
        closesOpen = last >= 0 && SameUnits(FOpenElements[static_cast<size_t>(last)], tagName);
    }
    if (!closesOpen) {
        // A tag that does not match the innermost open element is reported and leaves the depth
        // unchanged; a matching tag pops one level.
        if (!sendErrorNotification(Reader, ET_END_TAG_WITHOUT_START_TAG, Locator, tagName)) return false;
    } else {
        --FOpenDepth;
    }
    return XML_FORWARD(EndElement, tagName);
}

bool TXmlWFTestContentHandler::processPCDATA(TXmlCustomReader* Reader, TdomLocator* Locator, const WideString& data) {
    fireEvent(OnPCDATA, Reader, Locator, data);
    requireDocument();
    // Text the reader marks as already checked skips the character test.
    const bool checked = Reader && Reader->isCheckedText(data);
    if (!checked && !IsXmlChars(data) && !sendErrorNotification(Reader, ET_INVALID_CHARACTER, Locator, data))
        return false;
    // Whitespace before the root is allowed; any other text there is reported.
    if (!FRootSeen && FCheckOutsideRoot && !IsXmlS(data) &&
        !sendErrorNotification(Reader, ET_CHARACTERS_OUTSIDE_ROOT, Locator, data))
        return false;
    return XML_FORWARD(PCDATA, data);
}

bool TXmlWFTestContentHandler::processCDATA(TXmlCustomReader* Reader, TdomLocator* Locator, const WideString& data) {
    fireEvent(OnCDATA, Reader, Locator, data);
    requireDocument();
    if (!IsXmlCData(data) && !sendErrorNotification(Reader, ET_INVALID_CDATA_SECTION, Locator, data)) return false;
    // Unlike text, a CDATA section before the root is reported even if it holds only whitespace.
    if (!FRootSeen && FCheckOutsideRoot && !sendErrorNotification(Reader, ET_CHARACTERS_OUTSIDE_ROOT, Locator, data))
        return false;
    return XML_FORWARD(CDATA, data);
}

bool TXmlWFTestContentHandler::processComment(TXmlCustomReader* Reader, TdomLocator* Locator, const WideString& data) {
    fireEvent(OnComment, Reader, Locator, data);
    requireDocument();
    WideString clue = wftest::commentFault(data);
    if (!clue.empty() && !sendErrorNotification(Reader, ET_INVALID_COMMENT, Locator, clue)) return false;
    if (!wftest::allXmlChars(data) && !sendErrorNotification(Reader, ET_INVALID_CHARACTER, Locator, data)) return false;
    return XML_FORWARD(Comment, data);
}

bool TXmlWFTestContentHandler::processProcessingInstruction(TXmlCustomReader* Reader, TdomLocator* Locator,
                                                            const WideString& targ, const WideString& data) {
    fireEvent(OnProcessingInstruction, Reader, Locator, targ, data);
    requireDocument();
    // The "?>" test runs only for a valid target, so each instruction gets at most one instruction
    // report before the character check.
    if (!IsXmlPITarget(targ)) {
        if (!sendErrorNotification(Reader, ET_INVALID_PROCESSING_INSTRUCTION, Locator, targ)) return false;
    } else if (data.find(u"?>") != WideString::npos) {
        if (!sendErrorNotification(Reader, ET_INVALID_PROCESSING_INSTRUCTION, Locator, u"?>")) return false;
    }
    if (!wftest::allXmlChars(data) && !sendErrorNotification(Reader, ET_INVALID_CHARACTER, Locator, data)) return false;
    return XML_FORWARD(ProcessingInstruction, targ, data);
}

bool TXmlWFTestContentHandler::processEntityRef(TXmlCustomReader* Reader, TdomLocator* Locator,
                                                const WideString& data) {
    fireEvent(OnEntityRef, Reader, Locator, data);
    requireDocument();
    if (!IsXmlName(data) && !sendErrorNotification(Reader, ET_INVALID_ENTITY_NAME, Locator, data)) return false;
    if (!FRootSeen && FCheckOutsideRoot &&
        !sendErrorNotification(Reader, ET_CHARACTERS_OUTSIDE_ROOT, Locator, u"&" + data + u";"))
        return false;
    return XML_FORWARD(EntityRef, data);
}

bool TXmlWFTestContentHandler::processSkippedEntity(TXmlCustomReader* Reader, TdomLocator* Locator,
                                                    const WideString& data) {
    fireEvent(OnSkippedEntity, Reader, Locator, data);
    requireDocument();
    return XML_FORWARD(SkippedEntity, data);
}

bool TXmlWFTestContentHandler::processStartPrefixMapping(TXmlCustomReader* Reader, TdomLocator* Locator,
                                                         const WideString& prefix, const WideString& uri) {
    fireEvent(OnStartPrefixMapping, Reader, Locator, prefix, uri);
    requireDocument();
    return XML_FORWARD(StartPrefixMapping, prefix, uri);
}

bool TXmlWFTestContentHandler::processEndPrefixMapping(TXmlCustomReader* Reader, TdomLocator* Locator,
                                                       const WideString& data) {
    fireEvent(OnEndPrefixMapping, Reader, Locator, data);
    requireDocument();
    return XML_FORWARD(EndPrefixMapping, data);
}

bool TXmlWFTestContentHandler::processEndDocument(TXmlCustomReader* Reader, TdomLocator* Locator) {
    fireEvent(OnEndDocument, Reader, Locator);
    requireDocument();
    // The document is closed before any report, so a failed report still leaves the handler ready
    // for the next start.
    FInDocument = false;
    bool ok = true;
    if (FOpenDepth > 0) ok = sendErrorNotification(Reader, ET_MISSING_END_TAG, Locator, {});
    // The missing root is reported only when the missing-end-tag report did not already stop the
    // run.
    if (ok && !FRootSeen) ok = sendErrorNotification(Reader, ET_ROOT_NOT_FOUND, Locator, {});
    FDoctypeSeen = FRootSeen = false;
    return ok ? XML_FORWARD(EndDocument) : false;
}

bool TXmlWFTestContentHandler::processEndDocumentFragment(TXmlCustomReader* Reader, TdomLocator* Locator) {
    fireEvent(OnEndDocumentFragment, Reader, Locator);
    requireDocument();
    FInDocument = false;
    bool ok = true;
    // A fragment has no root requirement, so only unclosed elements are reported.
    if (FOpenDepth > 0) ok = sendErrorNotification(Reader, ET_MISSING_END_TAG, Locator, {});
    FDoctypeSeen = FRootSeen = false;
    return ok ? XML_FORWARD(EndDocumentFragment) : false;
}

#undef XML_FORWARD

void TXmlWFTestContentHandler::reset() {
    // Unlike startDocument, reset also clears FCheckOutsideRoot and marks the handler as outside
    // any document before the base class resets itself.
    FInDocument = FDoctypeSeen = FRootSeen = FCheckOutsideRoot = false;
    FOpenDepth = 0;
    FOpenElements.clear();  // no storage kept from one document to the next
    FOpenNameValid.clear();
    TXmlCustomContentHandler::reset();
}

}  // namespace xmldom

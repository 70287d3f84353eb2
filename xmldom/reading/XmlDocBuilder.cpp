// The document builder's work per content event: elements with or without namespace URIs,
// text joined in place, kept or dropped CDATA sections, comments and entity references, the
// document type declaration node.

#include "XmlDocBuilder.h"

#include <algorithm>
#include <typeinfo>

#include "XmlChars.h"
#include "XmlDomCharData.h"
#include "XmlDomDecls.h"
#include "XmlDomDocument.h"
#include "XmlDomElements.h"
#include "XmlDomInternal.h"

namespace xmldom {

namespace {

// The document that makes new nodes under Node: Node itself when it is the document, its owner
// otherwise. This lets one builder serve both a new document and a node inside one.
TdomDocument* ownerOf(TdomNode* Node) {
    return Node->getNodeType() == ntDocument_Node ? static_cast<TdomDocument*>(Node) : Node->getOwnerDocument();
}

// Returns true for empty text too, so an empty run at document level never raises an error.
bool allWhiteSpace(std::u16string_view s) {
    for (char16_t c : s)
        if (!IsXmlWhiteSpace(c)) return false;
    return true;
}

/// The prefix of a qualified name (empty without a colon).
WideString prefixOf(std::u16string_view qname) {
    // Only the first colon counts: "a:b:c" gives the prefix "a". A name that begins with a colon
    // gives an empty prefix, the same as a name without one.
    size_t colon = qname.find(u':');
    return colon == std::u16string_view::npos ? WideString() : WideString(qname.substr(0, colon));
}

}  // namespace

// Passes the event on to the next handler, with Reader and Locator before the event's own
// arguments. Without a next handler the event counts as handled (true). The ## before __VA_ARGS__
// drops the comma for events that have no arguments of their own, such as EndDocument.
#define XML_FORWARD(Name, ...) (FNextHandler ? FNextHandler->process##Name(Reader, Locator, ##__VA_ARGS__) : true)

namespace {
// Slots must be a power of two, since the mask stands for a modulo. Name must not be empty,
// because front and back are read. Example for "ab" (units 97, 98): 14 + 97 + 294 + 98*13 = 1679,
// and 1679 & 127 = 15.
size_t nameSlot(const WideString& Name, size_t Slots) {
    // The middle unit too: names of one vocabulary often share their first and last letters.
    return (Name.size() * 7 + Name.front() + Name.back() * 3 + Name[Name.size() / 2] * 13) & (Slots - 1);
}
}  // namespace

// One slot per hash with no probing, so two names in one slot replace each other. A hit therefore
// needs the stored shared copy to equal Name unit for unit. A miss falls back to the usual
// check-and-create path.
const TXmlDocBuilder::KnownName* TXmlDocBuilder::knownName(const KnownNames& Known, const WideString& Name) {
    if (Name.empty()) return nullptr;
    const KnownName& known = Known.slots[nameSlot(Name, kKnownNameSlots)];
    return known.shared && SameUnits(*known.shared, Name) ? &known : nullptr;
}

// Overwrites whatever name held the slot and marks it in the filled bits so forget can clear it
// later. Slot 15 sets bit 15 of word 0; slot 70 sets bit 6 of word 1.
void TXmlDocBuilder::rememberName(KnownNames& Known, const WideString& Name, const WideString* Shared,
                                  uint8_t DeclarationKind) {
    if (Name.empty()) return;
    const size_t slot = nameSlot(Name, kKnownNameSlots);
    Known.slots[slot] = {Shared, DeclarationKind};
    Known.filled[slot / 64] |= uint64_t{1} << (slot % 64);
}

// Walks only the set bits: bits &= bits - 1 drops the lowest one, and its trailing-zero count
// gives the slot. Clearing thus costs one step per filled slot instead of 128.
void TXmlDocBuilder::forget(KnownNames& Known) {
    for (size_t word = 0; word < kKnownNameSlots / 64; ++word)
        for (uint64_t bits = Known.filled[word]; bits; bits &= bits - 1)
            Known.slots[word * 64 + static_cast<size_t>(__builtin_ctzll(bits))] = {};
    for (uint64_t& word : Known.filled) word = 0;
}

// Clearing FKnownNamesOf makes the next startPlainElement treat its document as new and test its
// class again.
void TXmlDocBuilder::forgetKnownNames() {
    forget(FKnownTags);
    forget(FKnownAttributes);
    FKnownNamesOf = nullptr;
}

// FPlainPath goes with the known names, since its entries describe elements entered in the run
// that ends here.
void TXmlDocBuilder::reset() {
    forgetKnownNames();
    FPlainPath.clear();
    FPrefixMappings.Clear();
    TXmlCustomContentHandler::reset();
}

bool TXmlDocBuilder::atDocumentLevel() const { return FReferenceNode->getNodeType() == ntDocument_Node; }

// While the builder is inside elements it entered, the last FPlainPath entry answers without a
// type test. At the node it began at (empty path), the node's class and its document's class are
// tested instead.
bool TXmlDocBuilder::plainTarget() const {
    if (!FPlainPath.empty()) return FPlainPath.back() != 0;
    if (typeid(*FReferenceNode) != typeid(TdomElement)) return false;
    TdomDocument* doc = FReferenceNode->getOwnerDocument();
    return doc && typeid(*doc) == typeid(TdomDocument);
}

void TXmlDocBuilder::appendMade(TdomNode* Node) {
    if (plainTarget()) FReferenceNode->appendNewChild(Node);
    else FReferenceNode->appendChild(Node);
}

// Joining into an existing last text node keeps neighbouring text as one node. Example with entity
// references not kept: "a", then "&amp;" as "&", then "b" give the single text node "a&b".
bool TXmlDocBuilder::addText(TXmlCustomReader*, TdomLocator*, const WideString& Text) {
    if (!FReferenceNode) return true;
    TdomNode* last = FReferenceNode->getLastChild();
    if (last && last->getNodeType() == ntText_Node) {
        static_cast<TdomText*>(last)->appendData(Text);
    } else {
        appendMade(ownerOf(FReferenceNode)->createTextNode(Text));
    }
    return true;
}

// Known names hold pointers to name copies owned by elements of the previous document, so they and
// the path are dropped at each start. Only a document reference node takes the version, encoding,
// standalone flag and the locator's URI (empty without a locator). Always returns true.
bool TXmlDocBuilder::startDocument(TdomLocator* Locator, const WideString& version, const WideString& encDl,
                                   TdomStandalone sdDl) {
    forgetKnownNames();
    FPlainPath.clear();
    if (!FReferenceNode || FReferenceNode->getNodeType() != ntDocument_Node) return true;
    auto* doc = static_cast<TdomDocument*>(FReferenceNode);
    doc->setInputEncoding(encDl);
    doc->setXmlStandalone(sdDl);
    doc->setXmlVersion(version);
    doc->storeDocumentURI(Locator ? Locator->getUri() : WideString());
    return true;
}

// The order is the same for every event here: the user's event first, then the builder's own work,
// then the next handler. A false from the work stops the chain before forwarding.
bool TXmlDocBuilder::processStartDocument(TXmlCustomReader* Reader, TdomLocator* Locator, const WideString& version,
                                          const WideString& encDl, TdomStandalone sdDl) {
    fireEvent(OnStartDocument, Reader, Locator, version, encDl, sdDl);
    if (!startDocument(Locator, version, encDl, sdDl)) return false;
    return XML_FORWARD(StartDocument, version, encDl, sdDl);
}

bool TXmlDocBuilder::processStartDocumentFragment(TXmlCustomReader* Reader, TdomLocator* Locator,
                                                  const WideString& version, const WideString& encDl,
                                                  TdomStandalone sdDl) {
    fireEvent(OnStartDocumentFragment, Reader, Locator, version, encDl, sdDl);
    if (!startDocument(Locator, version, encDl, sdDl)) return false;
    return XML_FORWARD(StartDocumentFragment, version, encDl, sdDl);
}

bool TXmlDocBuilder::processEndDocument(TXmlCustomReader* Reader, TdomLocator* Locator) {
    fireEvent(OnEndDocument, Reader, Locator);
    return XML_FORWARD(EndDocument);
}

bool TXmlDocBuilder::processEndDocumentFragment(TXmlCustomReader* Reader, TdomLocator* Locator) {
    fireEvent(OnEndDocumentFragment, Reader, Locator);
    return XML_FORWARD(EndDocumentFragment);
}

// Searches from the newest mapping backwards, so an inner binding of a prefix hides an outer one
// until its end mapping removes it. The empty prefix is looked up like any other.
bool TXmlDocBuilder::lookupPrefix(const WideString& Prefix, WideString& Uri) const {
    for (int i = FPrefixMappings.getCount() - 1; i >= 0; --i) {
        if (FPrefixMappings.getName(i) == Prefix) {
            Uri = FPrefixMappings.getValue(i);
            return true;
        }
    }
    return false;
}

// The element becomes the reference node before its attributes are checked. An error on an
// attribute therefore leaves the element appended and entered, and the end tag will still close
// it.
bool TXmlDocBuilder::startElement(TXmlCustomReader* Reader, TdomLocator* Locator, const WideString& tagName,
                                  TdomNameValueList* attributes) {
    if (!FReferenceNode) return true;
    TdomDocument* doc = ownerOf(FReferenceNode);
    const int count = attributes ? attributes->getCount() : 0;
    if (!FBuildNamespaceTree) return startPlainElement(Reader, Locator, doc, tagName, attributes);
    if (!IsXmlQName(tagName)) return sendErrorNotification(Reader, ET_INVALID_QUALIFIED_NAME, Locator, tagName);
    WideString prefix = prefixOf(tagName);
    WideString uri;
    // An unbound prefix is an error only when it is non-empty; an unprefixed name with no default
    // binding gets an empty URI.
    if (!lookupPrefix(prefix, uri) && !prefix.empty())
        return sendErrorNotification(Reader, ET_NAMESPACE_URI_NOT_FOUND, Locator, tagName);
    TdomElement* element = doc->createElementNS(uri, tagName);
    FReferenceNode->appendChild(element);
    FReferenceNode = element;
    // 0 marks that children of this element are appended through appendChild with its checks.
    FPlainPath.push_back(0);
    for (int i = 0; i < count; ++i) {
        const WideString& name = attributes->getName(i);
        if (!IsXmlQName(name)) return sendErrorNotification(Reader, ET_INVALID_QUALIFIED_NAME, Locator, name);
        WideString attPrefix = prefixOf(name);
        WideString attUri;
        // xmlns and xmlns:p attributes take the xmlns namespace, and xml:... attributes the XML
        // namespace, without a lookup. An unprefixed attribute keeps the empty URI even under a
        // default binding, since lookupPrefix is not called for it.
        if (name == u"xmlns" || attPrefix == u"xmlns") {
            attUri = detail::kXmlnsNamespace;
        } else if (attPrefix == u"xml") {
            attUri = detail::kXmlNamespace;
        } else if (!attPrefix.empty() && !lookupPrefix(attPrefix, attUri)) {
            return sendErrorNotification(Reader, ET_NAMESPACE_URI_NOT_FOUND, Locator, name);
        }
        element->setAttributeNS(attUri, name, attributes->getValue(i));
    }
    return true;
}

// Every name is checked, and every node is made through the document's factories and setAttribute;
// nothing is remembered. It pushes 0, so this element's children go through appendChild.
bool TXmlDocBuilder::startElementByFactories(TXmlCustomReader* Reader, TdomLocator* Locator, TdomDocument* Doc,
                                             const WideString& TagName, TdomNameValueList* Attributes) {
    if (!IsXmlName(TagName)) return sendErrorNotification(Reader, ET_INVALID_ELEMENT_NAME, Locator, TagName);
    TdomElement* element = Doc->createElement(TagName);
    FReferenceNode->appendChild(element);
    FReferenceNode = element;
    FPlainPath.push_back(0);
    const int count = Attributes ? Attributes->getCount() : 0;
    for (int i = 0; i < count; ++i) {
        const WideString& name = Attributes->getName(i);
        if (!IsXmlName(name)) return sendErrorNotification(Reader, ET_INVALID_ATTRIBUTE_NAME, Locator, name);
        element->setAttribute(name, Attributes->getValue(i));
    }
    return true;
}

bool TXmlDocBuilder::startPlainElement(TXmlCustomReader* Reader, TdomLocator* Locator, TdomDocument* Doc,
                                       const WideString& TagName, TdomNameValueList* Attributes) {
    // Known names are kept per document: switching documents drops them, since their shared copies
    // belong to the old one.
    if (Doc != FKnownNamesOf) {
        forgetKnownNames();
        FKnownNamesOf = Doc;
        // A document class of an implementation's own may have factories of its own: those
        // are always called.
        FKnownNamesUsable = typeid(*Doc) == typeid(TdomDocument);
    }
    TdomElement* element;
    if (!FKnownNamesUsable) return startElementByFactories(Reader, Locator, Doc, TagName, Attributes);
    // A known tag skips the name check (it was checked when first remembered) and reuses the
    // document's shared copy of the name. It also passes along the last closed element's child
    // count and this element's attribute count.
    if (const KnownName* known = knownName(FKnownTags, TagName)) {
        // Elements of one name tend to have as many children as the last one had.
        element = Doc->createElementShared(*known->shared, known->childCount, Attributes ? Attributes->getCount() : 0);
    } else {
        if (!IsXmlName(TagName)) return sendErrorNotification(Reader, ET_INVALID_ELEMENT_NAME, Locator, TagName);
        element = Doc->createElement(TagName);
        // Only the shared copy and the child count are read back for tags; the declaration kind 2
        // is stored but unused here.
        rememberName(FKnownTags, TagName, &element->getTagNameRef(), 2);
    }
    appendMade(element);
    FReferenceNode = element;
    FPlainPath.push_back(1);  // made by the library's own document class: an element of its own class
    const int count = Attributes ? Attributes->getCount() : 0;
    // A known name not yet on the element (the shared copies compare by address) is added
    // directly; the rest (new names, repeated names, long lists) take setAttribute.
    constexpr int kDirect = 16;
    // The shared name copies added directly to this element. A repeated attribute name finds its
    // copy here and goes through setAttribute instead.
    const WideString* added[kDirect];
    int direct = 0;
    for (int i = 0; i < count; ++i) {
        const WideString& name = Attributes->getName(i);
        // The direct path holds only while every earlier attribute was recorded in added (direct
        // == i) and i < 16. Example with a and b known and the attributes a, b, a: a and b go
        // direct, while the second a finds its copy and takes setAttribute.
        const KnownName* known = direct == i && i < kDirect ? knownName(FKnownAttributes, name) : nullptr;
        if (known && std::find(added, added + direct, known->shared) == added + direct) {
            Doc->addAttributeShared(element, *known->shared, known->declarationKind, Attributes->getValue(i));
            added[direct++] = known->shared;
            continue;
        }
        if (!IsXmlName(name)) return sendErrorNotification(Reader, ET_INVALID_ATTRIBUTE_NAME, Locator, name);
        // When setAttribute gives back no attribute, nothing is remembered and direct falls behind
        // i. That ends the direct path for the rest of this element.
        if (TdomAttr* attr = element->setAttribute(name, Attributes->getValue(i))) {
            rememberName(FKnownAttributes, name, &attr->getNameRef(), attr->getNamespaceDeclarationKind());
            if (direct == i && i < kDirect) added[direct++] = &attr->getNameRef();
        }
    }
    return true;
}

bool TXmlDocBuilder::processStartElement(TXmlCustomReader* Reader, TdomLocator* Locator, const WideString& tagName,
                                         TdomNameValueList* attributes) {
    fireEvent(OnStartElement, Reader, Locator, tagName, attributes);
    if (!startElement(Reader, Locator, tagName, attributes)) return false;
    return XML_FORWARD(StartElement, tagName, attributes);
}

bool TXmlDocBuilder::processEndElement(TXmlCustomReader* Reader, TdomLocator* Locator, const WideString& tagName) {
    fireEvent(OnEndElement, Reader, Locator, tagName);
    if (FReferenceNode) {
        // Only an end tag with the same units as the current element's name closes it. Otherwise
        // the error notification decides: if it returns true, the reference node stays and the
        // event is still forwarded.
        if (FReferenceNode->getNodeType() == ntElement_Node &&
            SameUnits(static_cast<TdomElement*>(FReferenceNode)->getTagNameRef(), tagName)) {
            const WideString& name = static_cast<TdomElement*>(FReferenceNode)->getTagNameRef();
            // The child count is stored only when the slot still holds this element's own name
            // copy. Slots taken over by another name are left alone, as are elements made on the
            // namespace or factory paths.
            KnownName& known = FKnownTags.slots[nameSlot(name, kKnownNameSlots)];
            if (known.shared == &name) {
                // The room the next element of this name starts with, within reason: a hint
                // must not make every later element of a name as large as one huge list.
                constexpr int kMostRoom = 256;
                // An element closed with 1000 children leaves 256; one with 3 leaves 3.
                known.childCount = static_cast<uint32_t>(std::min(FReferenceNode->getChildCount(), kMostRoom));
            }
            // FPlainPath pops in step with the reference node; it is empty at the starting node,
            // hence the guard.
            FReferenceNode = FReferenceNode->getParentNode();
            if (!FPlainPath.empty()) FPlainPath.pop_back();
        } else if (!sendErrorNotification(Reader, ET_END_TAG_WITHOUT_START_TAG, Locator, tagName)) {
            return false;
        }
    }
    return XML_FORWARD(EndElement, tagName);
}

bool TXmlDocBuilder::processStartPrefixMapping(TXmlCustomReader* Reader, TdomLocator* Locator, const WideString& prefix,
                                               const WideString& uri) {
    fireEvent(OnStartPrefixMapping, Reader, Locator, prefix, uri);
    if (FReferenceNode) {
        // The empty prefix (the default binding) is always accepted. The prefix xmlns is accepted
        // only with the xmlns namespace URI.
        bool prefixOk =
            prefix.empty() || (IsXmlPrefix(prefix) && (prefix != u"xmlns" || uri == detail::kXmlnsNamespace));
        if (!prefixOk) return sendErrorNotification(Reader, ET_INVALID_PREFIX, Locator, prefix);
        // The URI must form a valid attribute value in double or single quotes, so it may hold one
        // kind of quote but not both.
        if (!IsXmlAttValue(u"\"" + uri + u"\"") && !IsXmlAttValue(u"'" + uri + u"'"))
            return sendErrorNotification(Reader, ET_INVALID_NAMESPACE_URI, Locator, uri);
        // The mappings form a stack: pushed here, searched from the top by lookupPrefix, popped by
        // processEndPrefixMapping.
        FPrefixMappings.Add(prefix, uri);
    }
    return XML_FORWARD(StartPrefixMapping, prefix, uri);
}

bool TXmlDocBuilder::processEndPrefixMapping(TXmlCustomReader* Reader, TdomLocator* Locator, const WideString& data) {
    fireEvent(OnEndPrefixMapping, Reader, Locator, data);
    if (FReferenceNode) {
        // End mappings must come in reverse order of their starts: only the top mapping, with the
        // same prefix, may be removed.
        int last = FPrefixMappings.getCount() - 1;
        if (last < 0 || FPrefixMappings.getName(last) != data)
            return sendErrorNotification(Reader, ET_WRONG_PREFIX_MAPPING_NESTING, Locator, data);
        FPrefixMappings.Delete(last);
    }
    return XML_FORWARD(EndPrefixMapping, data);
}

bool TXmlDocBuilder::processPCDATA(TXmlCustomReader* Reader, TdomLocator* Locator, const WideString& data) {
    fireEvent(OnPCDATA, Reader, Locator, data);
    if (FReferenceNode) {
        // Inside an element the text joins the content. At document level whitespace is dropped
        // quietly; other text raises ET_CHARACTERS_OUTSIDE_ROOT and, if the notification allows,
        // is dropped too.
        if (!atDocumentLevel()) {
            if (!addText(Reader, Locator, data)) return false;
        } else if (!allWhiteSpace(data)) {
            if (!sendErrorNotification(Reader, ET_CHARACTERS_OUTSIDE_ROOT, Locator, data)) return false;
        }
    }
    return XML_FORWARD(PCDATA, data);
}

bool TXmlDocBuilder::processCDATA(TXmlCustomReader* Reader, TdomLocator* Locator, const WideString& data) {
    fireEvent(OnCDATA, Reader, Locator, data);
    if (FReferenceNode) {
        // A kept CDATA section becomes its own node, even at document level, and is never joined
        // to neighbouring text. When not kept it is handled like PCDATA.
        if (FKeepCDATASections) {
            FReferenceNode->appendChild(ownerOf(FReferenceNode)->createCDATASection(data));
        } else if (!atDocumentLevel()) {
            if (!addText(Reader, Locator, data)) return false;
        } else if (!allWhiteSpace(data)) {
            if (!sendErrorNotification(Reader, ET_CHARACTERS_OUTSIDE_ROOT, Locator, data)) return false;
        }
    }
    return XML_FORWARD(CDATA, data);
}

bool TXmlDocBuilder::processComment(TXmlCustomReader* Reader, TdomLocator* Locator, const WideString& data) {
    fireEvent(OnComment, Reader, Locator, data);
    // Dropped comments still fire the event and are forwarded.
    if (FReferenceNode && FKeepComments) FReferenceNode->appendChild(ownerOf(FReferenceNode)->createComment(data));
    return XML_FORWARD(Comment, data);
}

bool TXmlDocBuilder::processProcessingInstruction(TXmlCustomReader* Reader, TdomLocator* Locator,
                                                  const WideString& targ, const WideString& data) {
    fireEvent(OnProcessingInstruction, Reader, Locator, targ, data);
    // Processing instructions are always kept, at any level.
    if (FReferenceNode) FReferenceNode->appendChild(ownerOf(FReferenceNode)->createProcessingInstruction(targ, data));
    return XML_FORWARD(ProcessingInstruction, targ, data);
}

bool TXmlDocBuilder::processEntityRef(TXmlCustomReader* Reader, TdomLocator* Locator, const WideString& data) {
    fireEvent(OnEntityRef, Reader, Locator, data);
    if (FReferenceNode) {
        // The five predefined entities become their character only when entity references are not
        // kept. Every other name, and all five when kept, becomes an entity reference node. A
        // predefined reference at document level with references not kept is dropped without an
        // error.
        const char16_t* predefined = nullptr;
        if (data == u"lt") predefined = u"<";
        else if (data == u"gt") predefined = u">";
        else if (data == u"amp") predefined = u"&";
        else if (data == u"apos") predefined = u"'";
        else if (data == u"quot") predefined = u"\"";
        if (FKeepEntityRefs || !predefined) {
            appendMade(ownerOf(FReferenceNode)->createEntityReference(data));
        } else if (!atDocumentLevel()) {
            if (!addText(Reader, Locator, predefined)) return false;
        }
    }
    return XML_FORWARD(EntityRef, data);
}

bool TXmlDocBuilder::processSkippedEntity(TXmlCustomReader* Reader, TdomLocator* Locator, const WideString& data) {
    fireEvent(OnSkippedEntity, Reader, Locator, data);
    return XML_FORWARD(SkippedEntity, data);
}

bool TXmlDocBuilder::processDoctype(TXmlCustomReader* Reader, TdomLocator* Locator, const WideString& name,
                                    const WideString& pubId, const WideString& sysId, const WideString& data) {
    fireEvent(OnDoctype, Reader, Locator, name, pubId, sysId, data);
    if (FReferenceNode) {
        TdomDocument* doc = ownerOf(FReferenceNode);
        TdomNode* decl = nullptr;
        // decl stays null if creation raises, so only a node that was actually made, and perhaps
        // appended, is detached and freed before the notification.
        try {
            decl = doc->createDocumentTypeDecl(name, pubId, sysId, data);
            FReferenceNode->appendChild(decl);
        } catch (const Exception&) {
            if (decl) {
                if (decl->getParentNode()) decl->getParentNode()->removeChild(decl);
                doc->freeTreeNode(decl);
            }
            if (!sendErrorNotification(Reader, ET_INVALID_DOCTYPE, Locator, name)) return false;
        }
    }
    return XML_FORWARD(Doctype, name, pubId, sysId, data);
}

#undef XML_FORWARD

}  // namespace xmldom

// Character data nodes: the data operations with their read-only and index checks, text
// splitting, the white-space-in-element-content test and processing instructions.

#include "XmlDomCharData.h"

#include "XmlDomDocument.h"
#include "XmlDomInternal.h"

namespace xmldom {

using namespace detail;

namespace {
[[noreturn]] void raiseIndexSize() { throw EIndex_Size_Err(msg::kIndexSizeErr); }
}  // namespace

void TdomCharacterData::setData(const WideString& data) {
    setNodeValue(data);
    doCharacterDataModified(this);
}

// Count is clipped to what follows offset: length 5, offset 3, count 10 yields 2 units. Offset
// equal to length yields empty, while a negative offset or count, or an offset past the end,
// raises EIndex_Size_Err.
WideString TdomCharacterData::substringData(int offset, int count) const {
    int length = getLength();
    if (offset < 0 || offset > length || count < 0) raiseIndexSize();
    if (count > length - offset) count = length - offset;
    return nodeValue_.substr(static_cast<size_t>(offset), static_cast<size_t>(count));
}

// Unlike replaceData, it changes the value in place and notifies afterwards without going through
// setData.
void TdomCharacterData::appendData(const WideString& arg) {
    if (getIsReadonly()) raiseNoModification();
    nodeValue_ += arg;  // in place: repeated appends stay linear
    doCharacterDataModified(this);
}

// Insert and delete are replaceData with a zero count or empty text, so they share its read-only
// and index checks.
void TdomCharacterData::insertData(int offset, const WideString& arg) { replaceData(offset, 0, arg); }

void TdomCharacterData::deleteData(int offset, int count) { replaceData(offset, count, WideString()); }

void TdomCharacterData::replaceData(int offset, int count, const WideString& arg) {
    if (getIsReadonly()) raiseNoModification();
    int length = getLength();
    if (offset < 0 || offset > length || count < 0) raiseIndexSize();
    if (count > length - offset) count = length - offset;
    // Head, new text and tail are joined, then stored once through setData: "hello" with offset 1,
    // count 3 and arg "EY" becomes "h"+"EY"+"o" = "hEYo".
    WideString data = nodeValue_.substr(0, static_cast<size_t>(offset));
    data += arg;
    data += nodeValue_.substr(static_cast<size_t>(offset + count));
    setData(data);
}

TdomText* TdomText::splitText(int offset) {
    if (getIsReadonly()) raiseNoModification();
    int length = getLength();
    if (offset < 0 || offset > length) raiseIndexSize();
    // The tail is made before deleteData so that it takes its text from the untouched value;
    // without a parent it is returned unattached.
    TdomText* tail = ownerDocument_->createTextNode(nodeValue_.substr(static_cast<size_t>(offset)));
    deleteData(offset, length - offset);
    if (TdomNode* parent = getParentNode()) {
        if (TdomNode* next = getNextSibling()) parent->insertBefore(tail, next);
        else parent->appendChild(tail);
    }
    return tail;
}

bool TdomText::isWhitespaceInElementContent() const {
    if (!nodeValue_.empty() && !IsXmlS(nodeValue_)) return false;
    // Enclosing entity references are climbed past, so text inside a reference is judged by the
    // element that holds the reference.
    const TdomNode* n = getParentNode();
    while (n && n->getNodeType() == ntEntity_Reference_Node) n = n->getParentNode();
    if (!n || n->getNodeType() != ntElement_Node || !ownerDocument_) return false;
    uint8_t contentType;
    // True only when the schema finds the element type and its content type is element content.
    return ownerDocument_->getSchemaQuery()->findElementContentType(n->getNodeName(), contentType) &&
           contentType == kContentTypeElement;
}

TdomProcessingInstruction::TdomProcessingInstruction(TdomDocument* ownerDocument, const WideString& target)
    : TdomNode(ownerDocument, ntProcessing_Instruction_Node, kNoChildTypes) {
    // The target is tested before it is stored, so a bad target leaves the constructor by
    // exception.
    if (!IsXmlPITarget(target)) raiseInvalidCharacter();
    target_ = target;
}

void TdomProcessingInstruction::setData(const WideString& data) {
    setNodeValue(data);
    doCharacterDataModified(this);
}

}  // namespace xmldom

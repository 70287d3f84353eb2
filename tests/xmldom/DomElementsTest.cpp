// Attribute maps in insertion order, namespace operations and rules, literal resolution,
// normalization, prefixes and character data indices.

#include "DomTestSupport.h"

using namespace domtest;

namespace {

// Tests check TdomElement attribute maps (replacement in place, insertion order, owner links,
// change notices) and the refusals for bad names, read-only nodes, foreign or in-use attributes
// and namespace mixing. They also cover prefixes, literal resolution of attribute values,
// normalize, live tag-name lists, and the index rules, notices and splitText of character data.
// ElementsTest gives each test a fresh document and an element e created by it but never linked;
// the character data tests build their own document. Node counts from getRegisteredNodeCount show
// what a step created or freed.
class ElementsTest : public ::testing::Test {
protected:
    TdomDocument doc;
    // Members are built in declaration order, so doc exists before e is created from it.
    TdomElement* e = doc.createElement(u"e");
};

TEST_F(ElementsTest, SetAttributeReplacesInPlaceAndAppendsNew) {
    std::vector<int> kinds;
    // The handler checks that e is the source of each change and records its kind.
    e->setOnAttrModified([&](TdomNode*, TdomNode* source, TdomAttrChange kind, TdomAttr*) {
        EXPECT_EQ(source, e);
        kinds.push_back(kind);
    });
    TdomAttr* first = e->setAttribute(u"a", u"1");
    ASSERT_NE(first, nullptr);
    e->setAttribute(u"b", u"2");
    // Changing an existing attribute returns null, since only an added attribute is returned; the
    // node keeps its place and identity.
    EXPECT_EQ(e->setAttribute(u"a", u"3"), nullptr);
    EXPECT_EQ(e->getAttributes()->item(0), first);
    EXPECT_EQ(e->getAttribute(u"a"), u"3");
    EXPECT_EQ(e->getAttributes()->item(1)->getNodeName(), u"b");
    // Two additions, then a modification for the changed value.
    EXPECT_EQ(kinds, (std::vector<int>{AC_ADDITION, AC_ADDITION, AC_MODIFICATION}));
    EXPECT_EQ(first->getOwnerElement(), e);
    // An attribute knows its owner but has no parent node.
    EXPECT_EQ(first->getParentNode(), nullptr);
    EXPECT_TRUE(e->hasAttributes());
    // A missing name gives an empty string rather than an exception.
    EXPECT_EQ(e->getAttribute(u"missing"), u"");
}

TEST_F(ElementsTest, RefusedSetAttributeChangesNothing) {
    size_t count = doc.getRegisteredNodeCount();
    EXPECT_TRUE(
        raises<EInvalid_Character_Err>([&] { e->setAttribute(u"bad name", u"v"); }, u"Invalid character error."));
    e->setIsReadonly(true);
    EXPECT_TRUE(
        raises<ENo_Modification_Allowed_Err>([&] { e->setAttribute(u"a", u"v"); }, u"No modification allowed error."));
    // Neither refusal registered a node or added an attribute.
    EXPECT_EQ(doc.getRegisteredNodeCount(), count);
    EXPECT_FALSE(e->hasAttributes());
    // The element's read-only flag shows on its attribute map too.
    EXPECT_TRUE(e->getAttributes()->getReadonly());
}

TEST_F(ElementsTest, SetAttributeNodeChecks) {
    TdomElement* other = doc.createElement(u"o");
    TdomAttr* held = other->setAttribute(u"h", u"1");
    // An attribute owned by another element must be removed there first.
    EXPECT_TRUE(raises<EInuse_Err>([&] { e->setAttributeNode(held); }, u"Inuse attribute error."));
    TdomAttr* attr = doc.createAttribute(u"x");
    EXPECT_EQ(e->setAttributeNode(attr), nullptr);
    // Setting the attribute the element already holds returns null and changes nothing.
    EXPECT_EQ(e->setAttributeNode(attr), nullptr);  // already here: nothing changes
    EXPECT_EQ(e->getAttributeCount(), 1);
    TdomAttr* second = doc.createAttribute(u"x");
    // A different node with the same name replaces attr, which is returned with its owner cleared.
    EXPECT_EQ(e->setAttributeNode(second), attr);
    EXPECT_EQ(attr->getOwnerElement(), nullptr);
    TdomDocument foreign;
    EXPECT_TRUE(raises<EWrong_Document_Err>([&] { e->setAttributeNode(foreign.createAttribute(u"f")); },
                                            u"Wrong document error."));
    TdomElement* ns = doc.createElementNS(u"urn:a", u"n");
    // A plain attribute on an element made with a namespace is refused.
    EXPECT_TRUE(raises<ENamespace_Err>([&] { ns->setAttributeNode(doc.createAttribute(u"p")); }, u"Namespace error."));
    // So is a namespaced attribute on a plain element.
    EXPECT_TRUE(raises<ENamespace_Err>([&] { e->setAttributeNodeNS(doc.createAttributeNS(u"urn:a", u"p")); },
                                       u"Namespace error."));
}

TEST_F(ElementsTest, RemoveAttribute) {
    TdomAttr* a = e->setAttribute(u"a", u"1");
    // Removing a name that is not there throws rather than passing silently.
    EXPECT_TRUE(raises<ENot_Found_Err>([&] { e->removeAttribute(u"zz"); }, u"Node not found error."));
    EXPECT_TRUE(
        raises<ENot_Found_Err>([&] { e->removeAttributeNode(doc.createAttribute(u"a")); }, u"Node not found error."));
    e->removeAttribute(u"a");
    // Removal clears the owner; the unlinked attribute is then the caller's to free.
    EXPECT_EQ(a->getOwnerElement(), nullptr);
    EXPECT_FALSE(e->hasAttribute(u"a"));
    doc.freeTreeNode(a);
}

TEST_F(ElementsTest, NamespaceAttributes) {
    TdomElement* ns = doc.createElementNS(u"urn:a", u"p:n");
    ns->setAttributeNS(u"urn:b", u"q:x", u"1");
    // URI and local name decide the match, so the existing attribute is updated and null is
    // returned.
    EXPECT_EQ(ns->setAttributeNS(u"urn:b", u"r:x", u"2"), nullptr);  // same URI and local name
    EXPECT_EQ(ns->getAttributeNS(u"urn:b", u"x"), u"2");
    EXPECT_TRUE(ns->hasAttributeNS(u"urn:b", u"x"));
    // On a namespaced element, the plain-name accessors are refused.
    EXPECT_TRUE(raises<ENamespace_Err>([&] { ns->getAttribute(u"q:x"); }, u"Namespace error."));
    // An xmlns prefix needs the xmlns namespace URI.
    EXPECT_TRUE(raises<ENamespace_Err>([&] { ns->setAttributeNS(u"urn:b", u"xmlns:z", u""); }, u"Namespace error."));
    TdomAttr* decl = ns->setAttributeNS(u"http://www.w3.org/2000/xmlns/", u"xmlns:z", u"urn:z");
    EXPECT_EQ(decl->getNamespaceDeclarationKind(), 1);
    ns->removeAttributeNS(u"urn:b", u"x");
    EXPECT_FALSE(ns->hasAttributeNS(u"urn:b", u"x"));
    // On a plain element, the namespace accessors are refused.
    EXPECT_TRUE(raises<ENamespace_Err>([&] { e->getAttributeNodeNS(u"urn:b", u"x"); }, u"Namespace error."));
}

TEST_F(ElementsTest, Prefixes) {
    TdomElement* ns = doc.createElementNS(u"urn:a", u"p:n");
    // A new prefix rewrites the node name and keeps the local name.
    ns->setPrefix(u"q");
    EXPECT_EQ(ns->getNodeName(), u"q:n");
    EXPECT_TRUE(raises<EInvalid_Character_Err>([&] { ns->setPrefix(u"1"); }, u"Invalid character error."));
    EXPECT_TRUE(raises<ENamespace_Err>([&] { ns->setPrefix(u"a:b"); }, u"Namespace error."));
    // xml as a prefix is refused on a node in the urn:a namespace.
    EXPECT_TRUE(raises<ENamespace_Err>([&] { ns->setPrefix(u"xml"); }, u"Namespace error."));
    // A node created without a namespace takes no prefix.
    EXPECT_TRUE(raises<ENamespace_Err>([&] { e->setPrefix(u"p"); }, u"Namespace error."));
    TdomAttr* xmlns = doc.createAttributeNS(u"http://www.w3.org/2000/xmlns/", u"xmlns");
    // The default declaration xmlns takes no prefix, and it reports kind 0.
    EXPECT_TRUE(raises<ENamespace_Err>([&] { xmlns->setPrefix(u"x"); }, u"Namespace error."));
    EXPECT_EQ(xmlns->getNamespaceDeclarationKind(), 0);
}

TEST_F(ElementsTest, ResolveLiteral) {
    TdomAttr* a = doc.createAttribute(u"a");
    WideString out;
    a->resolveLiteral(u"x&lt;y", out);
    EXPECT_EQ(out, u"x<y");
    // Tab, newline and carriage return each become a space; decimal and hex character references
    // and the five predefined entities become their characters.
    a->resolveLiteral(u"t\tl\nc\r&#65;&#x42;&amp;&quot;&apos;&gt;", out);
    EXPECT_EQ(out, u"t l c AB&\"'>");
    // A reference without its closing semicolon is malformed.
    EXPECT_TRUE(
        raises<EConvertError>([&] { a->resolveLiteral(u"ab&lt", out); }, u"Malformed literal attribute value."));
    // An unknown entity is named in the message.
    EXPECT_TRUE(raises<EConvertError>([&] { a->resolveLiteral(u"&nope;", out); }, u"&nope; cannot be resolved."));
    EXPECT_EQ(out, u"t l c AB&\"'>");  // a refused literal leaves the result alone
    // setNodeValue stores the text as given; getLiteralValue gives the resolved form.
    a->setNodeValue(u"&amp;x");
    EXPECT_EQ(a->getNodeValue(), u"&amp;x");  // stored unchanged
    EXPECT_EQ(a->getLiteralValue(), u"&x");
    e->setAttributeNode(a);
    EXPECT_EQ(e->getAttributeLiteral(u"a"), u"&x");
    e->setAttribute(u"b", u"&bad;");
    // The element-level call reports an unresolvable value with its own message.
    EXPECT_TRUE(
        raises<EConvertError>([&] { e->getAttributeLiteral(u"b"); }, u"Literal attribute value cannot be resolved."));
    EXPECT_FALSE(a->refersToExternalEntity());
    // Asking whether an unresolvable value refers to a less-than character throws instead of
    // answering.
    EXPECT_TRUE(raises<EConvertError>([&] { e->getAttributeNode(u"b")->refersToEntityWithLessThan(); },
                                      u"Entity reference cannot be resolved."));
    EXPECT_FALSE(a->isIdAttribute());
}

TEST_F(ElementsTest, NormalizeJoinsAdjacentTexts) {
    e->appendChild(doc.createTextNode(u"a"));
    e->appendChild(doc.createTextNode(u"b"));
    e->appendChild(doc.createTextNode(u"c"));
    e->appendChild(doc.createCDATASection(u"d"));
    TdomElement* inner = doc.createElement(u"i");
    inner->appendChild(doc.createTextNode(u"x"));
    inner->appendChild(doc.createTextNode(u"y"));
    e->appendChild(inner);
    size_t before = doc.getRegisteredNodeCount();
    // Adjacent text nodes merge, the CDATA section stays apart and ends the run, and the child
    // element is normalized in turn.
    e->normalize();
    EXPECT_EQ(childNames(e), "#text,#cdata-section,i");
    EXPECT_EQ(e->getFirstChild()->getNodeValue(), u"abc");
    EXPECT_EQ(inner->getFirstChild()->getNodeValue(), u"xy");
    // Three nodes are freed: b and c merged into a, and y into x.
    EXPECT_EQ(doc.getRegisteredNodeCount(), before - 3);
}

TEST_F(ElementsTest, ElementListsAreLiveAndIncludeTheRoot) {
    e->appendChild(doc.createElement(u"e"));
    TdomElement* x = doc.createElement(u"x");
    e->appendChild(x);
    TdomNodeList* list = e->getElementsByTagName(u"e");
    // A second call with the same name returns the same list object.
    EXPECT_EQ(list, e->getElementsByTagName(u"e"));  // cached
    EXPECT_EQ(list->getLength(), 2);
    // The list includes e itself, also named e, as its first item.
    EXPECT_EQ(list->item(0), e);
    x->appendChild(doc.createElement(u"e"));
    // The list is live: an element added under x shows up without a new call.
    EXPECT_EQ(list->getLength(), 3);
    EXPECT_EQ(list->item(3), nullptr);
    // x is not named e, so it is not in the list.
    EXPECT_EQ(list->indexOf(x), -1);
    // The name * matches every element: e, its child e, x and the e under x.
    EXPECT_EQ(e->getElementsByTagName(u"*")->getLength(), 4);
}

// ---- character data ---------------------------------------------------------------------

TEST(CharacterData, IndexChecks) {
    TdomDocument doc;
    TdomText* t = doc.createTextNode(u"hello");
    // An offset equal to the length is allowed and gives an empty string; a count past the end is
    // cut at the end.
    EXPECT_EQ(t->substringData(5, 5), u"");
    EXPECT_EQ(t->substringData(1, 100), u"ello");
    // An offset beyond the length is refused, as are a negative offset and a negative count below.
    EXPECT_TRUE(raises<EIndex_Size_Err>([&] { t->substringData(6, 0); }, u"Index size error."));
    EXPECT_TRUE(raises<EIndex_Size_Err>([&] { t->substringData(-1, 0); }, u"Index size error."));
    EXPECT_TRUE(raises<EIndex_Size_Err>([&] { t->replaceData(0, -1, u""); }, u"Index size error."));
    // Inserting at offset 5, the length, appends.
    t->insertData(5, u"!");
    t->deleteData(0, 1);
    EXPECT_EQ(t->getData(), u"ello!");
    // As in substringData, a count past the end is cut, so the whole data is replaced.
    t->replaceData(0, 99, u"new");
    EXPECT_EQ(t->getData(), u"new");
    t->appendData(u"er");
    // new plus er makes five characters.
    EXPECT_EQ(t->getLength(), 5);
    t->setIsReadonly(true);
    EXPECT_TRUE(raises<ENo_Modification_Allowed_Err>([&] { t->deleteData(0, 1); }, u"No modification allowed error."));
    // Read-only is refused before the indices are looked at.
    EXPECT_TRUE(
        raises<ENo_Modification_Allowed_Err>([&] { t->replaceData(99, 0, u""); }, u"No modification allowed error."));
    // Reads still work on a read-only node.
    EXPECT_EQ(t->substringData(0, 1), u"n");
}

TEST(CharacterData, OneNotificationPerChange) {
    TdomDocument doc;
    TdomElement* e = doc.initDocumentElement(u"e");
    TdomText* t = doc.createTextNode(u"");
    EXPECT_EQ(t->getLength(), 0);
    e->appendChild(t);
    int count = 0;
    // The handler is set on the document, yet it reports the text node changed inside the element.
    doc.setOnCharacterDataModified([&](TdomNode*, TdomNode* n) {
        EXPECT_EQ(n, t);
        ++count;
    });
    t->replaceData(0, 0, u"abc");
    t->appendData(u"d");
    // Each call gives exactly one notice, two in all.
    EXPECT_EQ(count, 2);
}

TEST(CharacterData, SplitText) {
    TdomDocument doc;
    TdomElement* e = doc.createElement(u"e");
    TdomText* t = doc.createTextNode(u"abcdef");
    e->appendChild(t);
    e->appendChild(doc.createComment(u"after"));
    // The tail is linked as t's next sibling, ahead of the comment.
    TdomText* tail = t->splitText(2);
    EXPECT_EQ(t->getData(), u"ab");
    EXPECT_EQ(tail->getData(), u"cdef");
    EXPECT_EQ(childNames(e), "#text,#text,#comment");
    EXPECT_EQ(t->getNextSibling(), tail);
    // Splitting at the end gives an empty tail.
    TdomText* empty = tail->splitText(4);
    EXPECT_EQ(empty->getData(), u"");
    TdomText* loose = doc.createTextNode(u"xy");
    // A split at 0 moves all the data; the tail of an unlinked node stays unlinked.
    TdomText* all = loose->splitText(0);
    EXPECT_EQ(loose->getData(), u"");
    EXPECT_EQ(all->getData(), u"xy");
    EXPECT_EQ(all->getParentNode(), nullptr);
    // loose now holds nothing, so offset 1 lies beyond its length.
    EXPECT_TRUE(raises<EIndex_Size_Err>([&] { loose->splitText(1); }, u"Index size error."));
    TdomCDATASection* cdata = doc.createCDATASection(u"12");
    EXPECT_EQ(cdata->splitText(1)->getNodeType(), ntText_Node);
    EXPECT_FALSE(doc.createTextNode(u" \n")->isWhitespaceInElementContent());  // no declaration
}

}  // namespace

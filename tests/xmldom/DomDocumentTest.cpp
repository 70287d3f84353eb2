// Document rules (one element, one declaration, their order), factory name checks, freeing
// of linked and unlinked nodes, import, ID lookup, the document URI and entity references.

#include "DomTestSupport.h"

#include <sys/resource.h>

using namespace domtest;

namespace {

// Tests drive TdomDocument through the rules for its own children (one document type declaration,
// then one element whose name the declaration must match) and the name checks of its create
// methods. They cover freeTreeNode on linked, foreign, unlinked and deep subtrees, importNode, the
// ID map and URI, entity references, validation reported through TDomImplementation::OnError, and
// clear. Many steps compare getRegisteredNodeCount before and after to count the nodes created or
// freed. A last group counts minor page faults and spare pool bytes to check that freed node
// memory serves the next document or goes back.
TEST(DocumentRules, DeclarationThenElementIsTheProgramsOrder) {
    TdomDocument doc;
    TdomDocumentTypeDecl* decl = doc.createDocumentTypeDecl(u"checksheet", u"", u"cs.dtd", u"");
    doc.appendChild(decl);
    TdomElement* root = doc.createElement(u"checksheet");
    doc.appendChild(root);
    EXPECT_EQ(doc.getDocTypeDecl(), decl);
    EXPECT_EQ(doc.getDocumentElement(), root);
    EXPECT_EQ(decl->getPublicId(), u"");
    EXPECT_EQ(decl->getSystemId(), u"cs.dtd");
    // With an element already in place, a second one is refused whatever its name.
    EXPECT_TRUE(raises<EHierarchy_Request_Err>([&] { doc.appendChild(doc.createElement(u"second")); },
                                               u"Hierarchy request error."));
    // A second declaration is refused too, even with the same name as the first.
    EXPECT_TRUE(raises<EHierarchy_Request_Err>(
        [&] { doc.appendChild(doc.createDocumentTypeDecl(u"checksheet", u"", u"", u"")); },
        u"Hierarchy request error."));
    // Both refusals left the tree alone; a declaration's node name is its declared name, so
    // declaration and element both show as checksheet.
    EXPECT_EQ(childNames(&doc), "checksheet,checksheet");
}

TEST(DocumentRules, DeclarationAfterElementIsRefused) {
    TdomDocument doc;
    doc.appendChild(doc.createElement(u"r"));
    // Once the element exists, no declaration may follow it.
    EXPECT_TRUE(raises<EHierarchy_Request_Err>(
        [&] { doc.appendChild(doc.createDocumentTypeDecl(u"r", u"", u"", u"")); }, u"Hierarchy request error."));
    // A null reference makes insertBefore append, so it meets the same refusal as appendChild.
    EXPECT_TRUE(raises<EHierarchy_Request_Err>(
        [&] { doc.insertBefore(doc.createDocumentTypeDecl(u"r", u"", u"", u""), nullptr); },
        u"Hierarchy request error."));
    // Before the element it is accepted, and its name must match.
    EXPECT_TRUE(raises<EInvalid_Character_Err>(
        [&] { doc.insertBefore(doc.createDocumentTypeDecl(u"other", u"", u"", u""), doc.getDocumentElement()); },
        u"Invalid character error."));
    // The name r matches the element, so the insert goes through and the declaration becomes the
    // first child.
    doc.insertBefore(doc.createDocumentTypeDecl(u"r", u"", u"", u""), doc.getDocumentElement());
    EXPECT_EQ(childNames(&doc), "r,r");
    EXPECT_EQ(doc.getFirstChild()->getNodeType(), ntDocument_Type_Decl_Node);
}

TEST(DocumentRules, InsertElementAfterDeclarationWithNilReference) {
    TdomDocument doc;
    doc.appendChild(doc.createDocumentTypeDecl(u"r", u"", u"", u""));
    // The declaration names r, so an element named x is refused as an invalid character error
    // rather than a hierarchy error.
    EXPECT_TRUE(raises<EInvalid_Character_Err>([&] { doc.insertBefore(doc.createElement(u"x"), nullptr); },
                                               u"Invalid character error."));
    // An element may not go before the declaration, even with the matching name.
    EXPECT_TRUE(raises<EHierarchy_Request_Err>([&] { doc.insertBefore(doc.createElement(u"r"), doc.getFirstChild()); },
                                               u"Hierarchy request error."));
    // A null reference places the element after the declaration, where it becomes the document
    // element.
    doc.insertBefore(doc.createElement(u"r"), nullptr);
    EXPECT_EQ(doc.getLastChild(), doc.getDocumentElement());
}

TEST(DocumentRules, FragmentWithTwoElementsLinksTheFirstOnly) {
    TdomDocument doc;
    TdomDocumentFragment* frag = doc.createDocumentFragment();
    frag->appendChild(doc.createElement(u"one"));
    frag->appendChild(doc.createElement(u"two"));
    // The fragment's children are moved one by one: the first element is linked, the second is
    // refused, and the exception leaves it in the fragment without undoing the first move.
    EXPECT_TRUE(raises<EHierarchy_Request_Err>([&] { doc.appendChild(frag); }, u"Hierarchy request error."));
    EXPECT_EQ(childNames(&doc), "one");
    EXPECT_EQ(childNames(frag), "two");
}

TEST(DocumentRules, ReplaceChildRules) {
    TdomDocument doc;
    TdomComment* comment = doc.createComment(u"c");
    doc.appendChild(comment);
    TdomElement* root = doc.createElement(u"r");
    doc.appendChild(root);
    // Replacing the comment with an element would leave two elements beside root, so it is
    // refused.
    EXPECT_TRUE(raises<EHierarchy_Request_Err>([&] { doc.replaceChild(doc.createElement(u"s"), comment); },
                                               u"Hierarchy request error."));
    // Replacing the element itself is allowed and returns the old node.
    EXPECT_EQ(doc.replaceChild(doc.createElement(u"s"), root), root);
    EXPECT_EQ(doc.getDocumentElement()->getNodeName(), u"s");
    // Text is refused as a direct child of the document.
    EXPECT_TRUE(raises<EHierarchy_Request_Err>([&] { doc.replaceChild(doc.createTextNode(u"t"), comment); },
                                               u"Hierarchy request error."));
    // A declaration named q cannot precede the element s, so the name mismatch gives an invalid
    // character error.
    EXPECT_TRUE(raises<EInvalid_Character_Err>(
        [&] { doc.replaceChild(doc.createDocumentTypeDecl(u"q", u"", u"", u""), comment); },
        u"Invalid character error."));
}

TEST(DocumentFactories, NameChecks) {
    TdomDocument doc;
    // Taken first so the last check can show that the refused factory calls registered no node.
    size_t count = doc.getRegisteredNodeCount();
    EXPECT_TRUE(raises<EInvalid_Character_Err>([&] { doc.createElement(u"1bad"); }, u"Invalid character error."));
    EXPECT_TRUE(raises<EInvalid_Character_Err>([&] { doc.createAttribute(u""); }, u"Invalid character error."));
    // A target spelled xml in mixed case is refused, while xml-stylesheet below passes.
    EXPECT_TRUE(raises<EInvalid_Character_Err>([&] { doc.createProcessingInstruction(u"XmL", u""); },
                                               u"Invalid character error."));
    EXPECT_TRUE(
        raises<EInvalid_Character_Err>([&] { doc.createEntityReference(u"a b"); }, u"Invalid character error."));
    // The public identifier is checked against its allowed characters; a brace is refused.
    EXPECT_TRUE(
        raises<EInvalid_Character_Err>([&] { doc.createNotation(u"n", u"{", u""); }, u"Invalid character error."));
    // A system literal holding both quote kinds could be enclosed by neither, so it is refused.
    EXPECT_TRUE(raises<EInvalid_Character_Err>([&] { doc.createEntity(u"e", u"", u"a'b\"", u""); },
                                               u"Invalid character error."));
    // A prefix needs a non-empty namespace URI.
    EXPECT_TRUE(raises<ENamespace_Err>([&] { doc.createElementNS(u"", u"p:x"); }, u"Namespace error."));
    // A qualified name may hold at most one colon.
    EXPECT_TRUE(raises<ENamespace_Err>([&] { doc.createElementNS(u"urn:x", u"a:b:c"); }, u"Namespace error."));
    EXPECT_TRUE(
        raises<EInvalid_Character_Err>([&] { doc.createElementNS(u"urn:x", u"1a"); }, u"Invalid character error."));
    // The xml prefix is refused when bound to urn:x.
    EXPECT_TRUE(raises<ENamespace_Err>([&] { doc.createElementNS(u"urn:x", u"xml:x"); }, u"Namespace error."));
    // An attribute named xmlns must carry the xmlns namespace URI.
    EXPECT_TRUE(raises<ENamespace_Err>([&] { doc.createAttributeNS(u"urn:x", u"xmlns"); }, u"Namespace error."));
    EXPECT_EQ(doc.getRegisteredNodeCount(), count);  // refused names register nothing
    EXPECT_EQ(doc.createProcessingInstruction(u"xml-stylesheet", u"d")->getData(), u"d");
    TdomElement* ns = doc.createElementNS(u"urn:x", u"p:local");
    EXPECT_EQ(ns->getPrefix(), u"p");
    EXPECT_EQ(ns->getLocalName(), u"local");
    EXPECT_EQ(ns->getNamespaceURI(), u"urn:x");
    EXPECT_TRUE(ns->getIsNamespaceNode());
    // Created in the xmlns namespace, a prefixed declaration reports kind 1.
    EXPECT_EQ(doc.createAttributeNS(u"http://www.w3.org/2000/xmlns/", u"xmlns:p")->getNamespaceDeclarationKind(), 1);
}

TEST(DocumentFactories, InitDocumentElement) {
    TdomDocument doc;
    // An invalid name is refused, and the success of the next call shows that no element was
    // linked.
    EXPECT_TRUE(raises<EInvalid_Character_Err>([&] { doc.initDocumentElement(u"<"); }, u"Invalid character error."));
    TdomElement* root = doc.initDocumentElement(u"root");
    EXPECT_EQ(doc.getDocumentElement(), root);
    // A document that already has its element refuses a second one, as appendChild does.
    EXPECT_TRUE(
        raises<EHierarchy_Request_Err>([&] { doc.initDocumentElement(u"again"); }, u"Hierarchy request error."));
    TdomDocument doc2;
    // The namespace variant applies the namespace rules: a prefix without a URI is refused.
    EXPECT_TRUE(raises<ENamespace_Err>([&] { doc2.initDocumentElementNS(u"", u"p:r"); }, u"Namespace error."));
    EXPECT_EQ(doc2.initDocumentElementNS(u"urn:a", u"p:r")->getLocalName(), u"r");
}

TEST(DocumentFreeing, LinkedNodesAreRefused) {
    TdomDocument doc;
    TdomElement* root = doc.initDocumentElement(u"r");
    // appendChild returns the node it linked, so child points into the tree.
    TdomNode* child = root->appendChild(doc.createElement(u"c"));
    TdomNode* self = &doc;
    // A linked node is in use; the refused call leaves the caller's pointer set.
    EXPECT_TRUE(raises<EInuse_Err>([&] { doc.freeTreeNode(child); }, u"Inuse node error."));
    EXPECT_NE(child, nullptr);
    // The document cannot be freed through its own freeTreeNode.
    EXPECT_TRUE(
        raises<ENo_Modification_Allowed_Err>([&] { doc.freeTreeNode(self); }, u"No modification allowed error."));
    root->setAttribute(u"a", u"1");
    TdomAttr* attr = root->getAttributeNode(u"a");
    // An attribute still owned by an element counts as in use, with its own message.
    EXPECT_TRUE(raises<EInuse_Err>([&] { doc.freeTreeNode(attr); }, u"Inuse attribute error."));
    TdomDocument other;
    TdomNode* foreign = other.createElement(u"f");
    // Nodes of another document are refused.
    EXPECT_TRUE(raises<EWrong_Document_Err>([&] { doc.freeTreeNode(foreign); }, u"Wrong document error."));
    TdomNode* none = nullptr;
    // A null pointer is accepted without an exception.
    doc.freeTreeNode(none);
}

TEST(DocumentFreeing, RemovedSubtreeIsFreedWithAttributes) {
    TdomDocument doc;
    TdomElement* root = doc.initDocumentElement(u"r");
    TdomElement* branch = doc.createElement(u"b");
    root->appendChild(branch);
    for (int i = 0; i < 3; ++i) {
        TdomElement* leaf = doc.createElement(u"leaf");
        leaf->setAttribute(u"n", u"v");
        leaf->appendChild(doc.createTextNode(u"text"));
        branch->appendChild(leaf);
    }
    // Counted after the build: branch plus three leaves, each with one attribute and one text
    // node, gives 1 + 3 × 3 = 10 nodes.
    size_t before = doc.getRegisteredNodeCount();
    // The subtree is unlinked first, since freeing a linked node throws.
    root->removeChild(branch);
    doc.freeTreeNode(branch);
    // On success the caller's pointer is set to null.
    EXPECT_EQ(branch, nullptr);
    // All ten nodes, attributes included, leave the registry.
    EXPECT_EQ(doc.getRegisteredNodeCount(), before - 10);
    EXPECT_FALSE(root->hasChildNodes());
}

TEST(DocumentFreeing, NotifiedFreeingRunsRemovals) {
    TdomDocument doc;
    TdomElement* branch = doc.createElement(u"b");
    branch->appendChild(doc.createElement(u"x"));
    branch->appendChild(doc.createElement(u"y"));
    branch->setAttribute(u"a", u"1");
    std::vector<std::string> log;
    branch->setOnNodeRemoved([&](TdomNode*, TdomNode* n) { log.push_back(u8(n->getNodeName())); });
    branch->setOnAttrModified([&](TdomNode*, TdomNode*, TdomAttrChange kind, TdomAttr* a) {
        // Each entry joins the attribute name with the change kind as a number, so a with kind 2
        // logs a2.
        log.push_back(u8(a->getName()) + std::to_string(kind));
    });
    // Freeing an unlinked element that has handlers reports each child's removal in order, then
    // the attribute, while the nodes can still be read.
    doc.freeTreeNode(branch);
    EXPECT_EQ(log, (std::vector<std::string>{"x", "y", "a2"}));
}

TEST(DocumentFreeing, DeepTreesDoNotExhaustTheStack) {
    // Built from the leaf upwards: each append then checks a parent without ancestors, so the
    // build stays linear and the test measures only the freeing.
    TdomDocument doc;
    TdomElement* top = doc.createElement(u"d");
    // With the first leaf, this builds a chain of 200,001 elements, none linked to the document.
    for (int i = 0; i < 200000; ++i) {
        TdomElement* parent = doc.createElement(u"d");
        parent->appendChild(top);
        top = parent;
    }
    // Freeing the top frees every level below it.
    doc.freeTreeNode(top);
    // Zero also shows that the document held no node besides this chain.
    EXPECT_EQ(doc.getRegisteredNodeCount(), 0u);
}

TEST(DocumentImport, CopiesKindsAndRefusesDocuments) {
    TdomDocument source, target;
    TdomElement* e = source.createElement(u"e");
    e->setAttribute(u"a", u"1");
    e->appendChild(source.createTextNode(u"t"));
    // A shallow import copies the attributes but not the children, and the copy belongs to the
    // target.
    TdomNode* shallow = target.importNode(e, false);
    EXPECT_EQ(shallow->getOwnerDocument(), &target);
    EXPECT_EQ(static_cast<TdomElement*>(shallow)->getAttribute(u"a"), u"1");
    EXPECT_FALSE(shallow->hasChildNodes());
    // A deep import also copies the text child.
    TdomNode* deep = target.importNode(e, true);
    EXPECT_EQ(deep->getTextContent(), u"t");
    // Unlike importNode, cloneNode keeps the copy in the source document.
    EXPECT_EQ(e->cloneNode(true)->getOwnerDocument(), &source);
    TdomDocument another;
    // A document cannot be imported.
    EXPECT_TRUE(raises<ENot_Supported_Err>([&] { target.importNode(&another, true); }, u"Not supported error."));
    EXPECT_TRUE(raises<ENot_Supported_Err>(
        [&] { target.importNode(source.createDocumentTypeDecl(u"x", u"", u"", u""), true); }, u"Not supported error."));
    TdomElement* ns = source.createElementNS(u"urn:a", u"p:e");
    ns->setAttributeNS(u"urn:b", u"q:at", u"v");
    auto* nsCopy = static_cast<TdomElement*>(target.importNode(ns, true));
    // In the copy, the namespaced attribute is found by URI and local name, and the element keeps
    // its prefix.
    EXPECT_EQ(nsCopy->getAttributeNS(u"urn:b", u"at"), u"v");
    EXPECT_EQ(nsCopy->getPrefix(), u"p");
    TdomNode* ref = target.importNode(source.createEntityReference(u"amp"), false);
    // Even a shallow import of a reference to the predefined amp gets its content in the target:
    // one ampersand.
    EXPECT_EQ(ref->getTextContent(), u"&");
}

TEST(DocumentLookups, ElementByIdAndUri) {
    TdomDocument doc;
    TdomElement* root = doc.initDocumentElement(u"r");
    // An unknown ID gives null, not an exception.
    EXPECT_EQ(doc.getElementById(u"nobody"), nullptr);
    root->setAttribute(u"id", u"k1");
    // add registers the value with the attribute and returns true; the same value again returns
    // false.
    EXPECT_TRUE(doc.getIdMap().add(u"k1", root->getAttributeNode(u"id")));
    EXPECT_FALSE(doc.getIdMap().add(u"k1", root->getAttributeNode(u"id")));
    // The stored attribute's owner, root, is returned.
    EXPECT_EQ(doc.getElementById(u"k1"), root);
    doc.setDocumentURI(u"file:///tmp/x.xml");
    // A string that does not parse as a URI is refused, and the previous URI is kept.
    EXPECT_TRUE(raises<ESyntax_Err>([&] { doc.setDocumentURI(u"not a uri"); }, u"Syntax error."));
    EXPECT_EQ(doc.getDocumentURI(), u"file:///tmp/x.xml");
    // With no other base set, the base URI equals the document URI.
    EXPECT_EQ(doc.getBaseURI(), u"file:///tmp/x.xml");
}

TEST(DocumentLookups, IdMapKeepsEveryValueAcrossGrowth) {
    // Short values and long ones (kept outside their slot), many of them so the table grows
    // several times; each stays findable and a second entry of a value is refused.
    TdomDocument doc;
    TdomElement* root = doc.initDocumentElement(u"r");
    root->setAttribute(u"id", u"x");
    TdomAttr* attr = root->getAttributeNode(u"id");
    TdomIdMap& ids = doc.getIdMap();
    // Each value is i, then i % 40 letters z, then the digits of i; 41 gives iz41. Digits never
    // hold a z, so all 5,000 values differ, and their lengths run from 2 to 44.
    auto value = [](int i) {
        WideString v = u"i" + WideString(static_cast<size_t>(i % 40), u'z');
        for (char c : std::to_string(i)) v.push_back(static_cast<char16_t>(c));
        return v;
    };
    constexpr int kCount = 5000;
    // Odd values map to attr and even ones to null, so contains must tell a stored null apart from
    // absence.
    for (int i = 0; i < kCount; ++i) ASSERT_TRUE(ids.add(value(i), i % 2 ? attr : nullptr));
    EXPECT_EQ(ids.size(), static_cast<size_t>(kCount));
    for (int i = 0; i < kCount; ++i) {
        EXPECT_TRUE(ids.contains(value(i)));
        EXPECT_EQ(ids.find(value(i)), i % 2 ? attr : nullptr);
        // A value already present is refused, even with a different attribute.
        EXPECT_FALSE(ids.add(value(i), attr));
    }
    EXPECT_FALSE(ids.contains(u"absent"));
    EXPECT_FALSE(ids.contains(u""));
    // clear drops every entry; a cleared value can then be added again.
    ids.clear();
    EXPECT_EQ(ids.size(), 0u);
    EXPECT_FALSE(ids.contains(value(1)));
    EXPECT_TRUE(ids.add(value(1), attr));
}

TEST(EntityReferences, ReadOnlyFromCreationYetExpandableAndFreeable) {
    TdomDocument doc;
    TdomEntityReference* ref = doc.createEntityReference(u"amp");
    // The reference is read-only from creation, so callers cannot append to it.
    EXPECT_TRUE(ref->getIsReadonly());
    EXPECT_TRUE(raises<ENo_Modification_Allowed_Err>([&] { ref->appendChild(doc.createTextNode(u"x")); },
                                                     u"No modification allowed error."));
    // expand still fills it: the predefined amp becomes one read-only text child holding an
    // ampersand.
    ref->expand();
    ASSERT_EQ(ref->getChildCount(), 1);
    EXPECT_EQ(ref->getFirstChild()->getNodeValue(), u"&");
    EXPECT_TRUE(ref->getFirstChild()->getIsReadonly());
    EXPECT_TRUE(ref->getIsReadonly());
    ref->expand();  // again: the old content goes, the new one comes
    EXPECT_EQ(ref->getChildCount(), 1);
    size_t before = doc.getRegisteredNodeCount();
    doc.freeTreeNode(ref);
    // Freeing the reference removes it and its one text child, hence before - 2.
    EXPECT_EQ(doc.getRegisteredNodeCount(), before - 2);
    TdomEntityReference* unknown = doc.createEntityReference(u"nothing");
    // A name with no declaration and no predefined meaning expands to nothing, without an
    // exception.
    unknown->expand();
    EXPECT_FALSE(unknown->hasChildNodes());
}

TEST(EntityReferences, ResolvingPredefinedReferencesInAnElement) {
    TdomDocument doc;
    TdomElement* e = doc.initDocumentElement(u"e");
    e->appendChild(doc.createTextNode(u"a"));
    e->appendChild(doc.createEntityReference(u"lt"));
    e->appendChild(doc.createTextNode(u"b"));
    // The lt reference becomes text, and the three adjacent texts merge into one node, a<b.
    EXPECT_TRUE(e->resolveEntityReferences(0));
    ASSERT_EQ(e->getChildCount(), 1);
    EXPECT_EQ(e->getFirstChild()->getNodeValue(), u"a<b");
    e->appendChild(doc.createEntityReference(u"undeclared"));
    // An undeclared reference cannot be resolved, so the document-wide call returns false.
    EXPECT_FALSE(doc.resolveEntityReferences(0));
}

TEST(Entities, ExternalEntitiesRefuseChildren) {
    TdomDocument doc;
    TdomEntity* external = doc.createEntity(u"ext", u"", u"file.ent", u"");
    TdomEntity* internal = doc.createEntity(u"int", u"", u"", u"");
    // A system identifier makes the entity external, and an external entity refuses children.
    EXPECT_TRUE(raises<ENo_Modification_Allowed_Err>([&] { external->appendChild(doc.createTextNode(u"x")); },
                                                     u"No modification allowed error."));
    // An entity without one accepts children.
    internal->appendChild(doc.createTextNode(u"x"));
    EXPECT_EQ(internal->getTextContent(), u"x");
}

TEST(DocumentValidation, NoDeclarationsReportThroughTheImplementation) {
    TDomImplementation impl;
    // createDocument gives a document whose element is named r.
    TdomDocument* doc = impl.createDocument(u"r", nullptr);
    std::vector<int> kinds;
    // Each reported error kind is logged, and setting go lets processing continue past it.
    impl.OnError = [&](TObject*, TdomError* error, bool& go) {
        kinds.push_back(error->getKind());
        go = true;
    };
    // With no declarations at all, the bare document validates.
    EXPECT_TRUE(doc->validateDocument(0));
    // Nothing is declared, so an attribute is no more undeclared than its element.
    doc->getDocumentElement()->setAttribute(u"a", u"1");
    EXPECT_TRUE(doc->validateDocument(0));
    EXPECT_TRUE(kinds.empty());
    // &undeclared; names an entity that nothing declares.
    doc->getDocumentElement()->setAttribute(u"b", u"&undeclared;");
    EXPECT_FALSE(doc->validateDocument(0));
    EXPECT_EQ(kinds, std::vector<int>{23});  // the value cannot be built
    // Building the model succeeds even with nothing declared.
    EXPECT_TRUE(doc->buildASModel());
}

TEST(DocumentValidation, DeclarationsFromTheDocumentTypeDeclaration) {
    TDomImplementation impl;
    std::vector<int> kinds;
    impl.OnError = [&](TObject*, TdomError* error, bool& go) {
        kinds.push_back(error->getKind());
        go = true;
    };
    TdomDocument* doc = impl.createDocument(u"r", nullptr);
    // The internal subset declares r with text content, a required ID attribute id, and entity
    // sig. The character reference &#38; is replaced when the entity is read, so the replacement
    // text holds &amp;, which expands to a single ampersand.
    doc->insertBefore(doc->createDocumentTypeDecl(u"r", u"", u"",
                                                  u"<!ELEMENT r (#PCDATA)><!ATTLIST r id ID #REQUIRED>"
                                                  u"<!ENTITY sig 'by &#38;amp; for'>"),
                      doc->getDocumentElement());
    // buildASModel reads these declarations into the model that validation then uses.
    ASSERT_TRUE(doc->buildASModel());
    TdomElement* r = doc->getDocumentElement();
    r->setAttribute(u"id", u"one");
    EXPECT_TRUE(doc->validateDocument(0));
    EXPECT_TRUE(doc->validateDocument(1));  // the same IDs are no duplicates the second time
    // add was never called here, so validation registered the declared ID itself.
    EXPECT_EQ(doc->getElementById(u"one"), r);
    // An imported reference takes its content from this document's declarations.
    TdomDocument source;
    // The reference comes from a document without declarations, yet gets its text from this one.
    TdomNode* ref = doc->importNode(source.createEntityReference(u"sig"), false);
    EXPECT_EQ(ref->getTextContent(), u"by & for");
    EXPECT_FALSE(source.importNode(ref, true)->hasChildNodes());  // undeclared over there
    // Linked into r, whose content is #PCDATA, the reference still validates.
    r->appendChild(ref);
    EXPECT_TRUE(doc->validateDocument(1));
    EXPECT_TRUE(kinds.empty());
    // clear forgets the models with the tree: a new declaration can be read again.
    doc->clear();
    EXPECT_EQ(doc->getASModels()->getLength(), 0);
    // After clear, a new declaration and element can be added.
    doc->appendChild(doc->createDocumentTypeDecl(u"s", u"", u"", u"<!ELEMENT s EMPTY>"));
    doc->appendChild(doc->createElement(u"s"));
    EXPECT_TRUE(doc->buildASModel());
    EXPECT_TRUE(doc->validateDocument(0));
    doc->getDocumentElement()->appendChild(doc->createTextNode(u"x"));
    // Text inside an element declared EMPTY is an error, reported as kind 19.
    EXPECT_FALSE(doc->validateDocument(0));
    EXPECT_EQ(kinds, std::vector<int>{19});
}

TEST(DocumentClear, FreesEverythingAndAllowsReuse) {
    TdomDocument doc;
    TdomElement* root = doc.initDocumentElement(u"r");
    root->appendChild(doc.createTextNode(u"t"));
    // An unlinked element, a cached list and a tree walker are left for clear to deal with.
    doc.createElement(u"loose");
    doc.getElementsByTagName(u"*");
    doc.createTreeWalker(root, show_all, nullptr, false);
    doc.clear();
    // Zero shows that clear also freed the unlinked element, not only the tree.
    EXPECT_EQ(doc.getRegisteredNodeCount(), 0u);
    EXPECT_EQ(doc.getDocumentElement(), nullptr);
    doc.initDocumentElement(u"again");
    // The list built after reuse sees only the new element.
    EXPECT_EQ(doc.getElementsByTagName(u"*")->getLength(), 1);
}

}  // namespace

namespace {

// ru_minflt counts the process's page faults served without disk I/O; the difference between two
// readings is what the code between them caused.
long MinorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

/// Builds and frees a document of 20,000 elements (a few MB); the page faults that took.
long FaultsOfALargeDocument() {
    const long before = MinorFaults();
    {
        // The block ends the document's life before the second reading, so the figure includes the
        // freeing.
        TdomDocument doc;
        TdomElement* root = doc.createElement(u"checksheet");
        doc.appendChild(root);
        // Root, 200 sections and 100 operations in each give 1 + 200 + 20,000 = 20,201 elements.
        for (int s = 0; s < 200; ++s) {
            TdomElement* section = doc.createElement(u"section");
            root->appendChild(section);
            for (int o = 0; o < 100; ++o) section->appendChild(doc.createElement(u"operation"));
        }
    }
    return MinorFaults() - before;
}

}  // namespace

TEST(NodePages, FreedDocumentLeavesItsPagesToTheNext) {
#if defined(__SANITIZE_ADDRESS__)
    // Under AddressSanitizer, reuse cannot be seen; GCC marks it with __SANITIZE_ADDRESS__, Clang
    // through __has_feature.
    GTEST_SKIP() << "the sanitizer's allocator holds freed memory back on purpose";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "the sanitizer's allocator holds freed memory back on purpose";
#endif
#endif
    // The first run fills the page pool; its fault count is discarded.
    FaultsOfALargeDocument();
    // The second document lives in the first one's memory, which the system need not hand out
    // again page by page (some 1,000 faults when it has to).
    EXPECT_LT(FaultsOfALargeDocument(), 300);
}

TEST(NodePages, AFreedLargeDocumentGivesMostOfItsPagesBack) {
    // Some 60 MB of nodes: what the next documents of a batch reuse stays, the rest goes back.
    {
        TdomDocument doc;
        TdomElement* root = doc.createElement(u"r");
        doc.appendChild(root);
        // 600,000 children plus root are built, then freed when the block ends.
        for (int i = 0; i < 600'000; ++i) root->appendChild(doc.createElement(u"e"));
    }
    // 8u << 20 is 8,388,608 bytes, the most freed node memory that may stay kept for reuse.
    EXPECT_LE(TdomNodePages::spareBytes(), 8u << 20);
}

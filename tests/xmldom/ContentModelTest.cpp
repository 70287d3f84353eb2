// The content model: factories and their checks, child-list rules, freeing and copying, the
// model check with its error kinds, matching of element content, declaration text, parameter
// entities through the implementation, and hostile shapes (deep nesting, wide choices).

#include <string>

#include "DomTestSupport.h"

using namespace domtest;

namespace {

// Each test gets a fresh implementation and one content model object made from it, and the handler
// installed in SetUp records every error reported during a test. The recorded kinds are kept in
// report order, next to the content model node each error names. `answer` is handed back to the
// reporter as its "go on" flag.
struct CMFixture : ::testing::Test {
    TDomImplementation impl;
    // Created from `impl` when the fixture is built. The factories and model checks in every test
    // run against this object.
    TdomCMObject* cm = impl.createCMObject();
    // Error kinds in the order they were reported. Tests compare this against literal lists.
    std::vector<int> kinds;
    // Parallel to `kinds`: entry i is the related content model object of error i, so a test can
    // check which node each report points at.
    std::vector<TObject*> related;
    // Stays true so a check reports every problem. ModelCheckStopsOnFalseAnswer sets it false so
    // the check stops after its first report.
    bool answer = true;

    // Installed per test so that `kinds`, `related` and `answer` belong to the fixture instance
    // being run.
    void SetUp() override {
        impl.OnError = [this](TObject*, TdomError* error, bool& go) {
            kinds.push_back(error->getKind());
            related.push_back(error->getLocation().getRelatedCMObject());
            go = answer;
        };
    }

    // Makes an attribute list for `element` and hangs it in the internal subset, or in the
    // external one when asked. The cast gives both branches of the conditional a common node type,
    // because the two subset getters return different types.
    TdomCMAttrList* attList(const WideString& element, bool external = false) {
        auto* list = cm->createAttributeList(element);
        (external ? static_cast<TdomCMNode*>(cm->getExternalSubset()) : cm->getInternalSubset())->appendChild(list);
        return list;
    }
    // Adds a definition to `list` and gives it its token children. NOTATION attributes take name
    // particles and every other type takes NMTOKEN particles. An empty `type` with tokens is how
    // the tests spell an enumeration. AttributeDefinitionChildrenByType shows that the wrong
    // particle kind is refused.
    TdomCMAttrDefinition* def(TdomCMAttrList* list, const WideString& name, const WideString& type,
                              const WideString& decl, const WideString& value,
                              std::initializer_list<const char16_t*> tokens = {}) {
        auto* d = cm->createAttributeDefinition(name, type, decl, value);
        for (const char16_t* t : tokens)
            d->appendChild(type == u"NOTATION" ? static_cast<TdomCMNode*>(cm->createNameParticle(t))
                                               : cm->createNmtokenParticle(t));
        list->appendChild(d);
        return d;
    }
};

// Builds the element-name list that the matching tests feed to a particle.
TdomCMNameList names(std::initializer_list<const char16_t*> list) {
    TdomCMNameList out;
    for (auto* n : list) out.emplace_back(n);
    return out;
}

// ------------------------------------------------------------------ factories

TEST_F(CMFixture, FactoriesCheckTheirArguments) {
    // Every refused argument raises the same exception with the same message, whatever the
    // factory.
    const char16_t* bad = u"Invalid character error.";
    EXPECT_TRUE(raises<EInvalid_Character_Err>([&] { cm->createAttributeList(u"1a"); }, bad));
    EXPECT_TRUE(raises<EInvalid_Character_Err>([&] { cm->createChoiceParticle(u"**"); }, bad));
    EXPECT_TRUE(raises<EInvalid_Character_Err>([&] { cm->createElementParticle(u"a b", u""); }, bad));
    EXPECT_TRUE(raises<EInvalid_Character_Err>([&] { cm->createProcessingInstruction(u"XmL", u"d"); }, bad));
    EXPECT_TRUE(raises<EInvalid_Character_Err>([&] { cm->createNmtokenParticle(u"a b"); }, bad));
    EXPECT_TRUE(raises<EInvalid_Character_Err>([&] { cm->createNotationDeclaration(u"n", u"bad{pubid}", u""); }, bad));
    EXPECT_TRUE(raises<EInvalid_Character_Err>(
        [&] { cm->createExternalEntityDeclaration(u"e", u"", u"x.ent", u"1notation"); }, bad));
    // Counts nodes before the refused calls of createAttributeDefinition, so the test can show
    // that a refusal leaves no half-built node behind.
    size_t before = cm->getNodeCount();
    EXPECT_TRUE(
        raises<EInvalid_Character_Err>([&] { cm->createAttributeDefinition(u"a", u"CDATA", u"#IMPLIED", u"x"); }, bad));
    EXPECT_TRUE(raises<EInvalid_Character_Err>(
        [&] { cm->createAttributeDefinition(u"a", u"CDATA", u"", u"it's \"both\""); }, bad));
    EXPECT_TRUE(raises<EInvalid_Character_Err>([&] { cm->createAttributeDefinition(u"a", u"STRING", u"", u""); }, bad));
    EXPECT_TRUE(
        raises<EInvalid_Character_Err>([&] { cm->createAttributeDefinition(u"a", u"CDATA", u"#DEFAULT", u""); }, bad));
    EXPECT_TRUE(
        raises<EInvalid_Character_Err>([&] { cm->createAttributeDefinition(u"a", u"CDATA", u"", u"a<b"); }, bad));
    EXPECT_EQ(cm->getNodeCount(), before) << "a refused factory call creates nothing";
    // A value holding only single quotes is accepted and kept as given.
    EXPECT_EQ(cm->createAttributeDefinition(u"a", u"CDATA", u"", u"it's")->getDefaultValue(), u"it's");
    EXPECT_EQ(cm->createPcdataChoiceParticle()->getFrequency(), u"*");
    EXPECT_EQ(cm->createComment(u"c")->getNodeName(), u"#comment");
    EXPECT_EQ(cm->getInternalSubset()->getNodeName(), u"#cm-internal-object");
    EXPECT_EQ(cm->getExternalSubset()->getNodeType(), ntCMExternalObject);
}

// A rejected setFrequency keeps the indicator the particle already had.
TEST_F(CMFixture, OccurrenceIndicator) {
    auto* p = cm->createElementParticle(u"a", u"+");
    EXPECT_TRUE(raises<EInvalid_Character_Err>([&] { p->setFrequency(u"**"); }, u"Invalid character error."));
    EXPECT_EQ(p->getFrequency(), u"+");
    p->setFrequency(u"?");
    EXPECT_EQ(p->getFrequency(), u"?");
}

// ------------------------------------------------------------------ child lists

TEST_F(CMFixture, ChildListRules) {
    // An EMPTY declaration takes no particle children.
    auto* empty = cm->createElementTypeDeclaration(u"e", ctEmpty);
    EXPECT_TRUE(raises<EHierarchy_Request_Err>([&] { empty->appendChild(cm->createElementParticle(u"a", u"")); },
                                               u"Hierarchy request error."));
    // A fragment can't go into a subset, and it takes no comment either.
    auto* frag = cm->createFragment();
    EXPECT_TRUE(raises<EHierarchy_Request_Err>([&] { cm->getInternalSubset()->appendChild(frag); },
                                               u"Hierarchy request error."));
    EXPECT_TRUE(raises<EHierarchy_Request_Err>([&] { frag->appendChild(cm->createComment(u"")); },
                                               u"Hierarchy request error."));
    // Appending a null child is reported as not supported rather than ignored.
    EXPECT_TRUE(
        raises<ENot_Supported_Err>([&] { cm->getInternalSubset()->appendChild(nullptr); }, u"Not supported error."));

    // A node made by another content model object is refused here.
    TdomCMObject* other = impl.createCMObject();
    EXPECT_TRUE(raises<EWrong_Document_Err>([&] { cm->getInternalSubset()->appendChild(other->createComment(u"")); },
                                            u"Wrong document error."));

    auto* seq = cm->createSequenceParticle(u"");
    auto* inner = cm->createChoiceParticle(u"");
    seq->appendChild(inner);
    // Cycles are refused three ways: adding an ancestor under its descendant, adding a node to
    // itself, and inserting a node before itself.
    EXPECT_TRUE(raises<EHierarchy_Request_Err>([&] { inner->appendChild(seq); }, u"Hierarchy request error."));
    EXPECT_TRUE(raises<EHierarchy_Request_Err>([&] { seq->appendChild(seq); }, u"Hierarchy request error."));
    EXPECT_TRUE(raises<EHierarchy_Request_Err>([&] { seq->insertBefore(inner, inner); }, u"Hierarchy request error."));

    auto* a = cm->createElementParticle(u"a", u"");
    auto* b = cm->createElementParticle(u"b", u"");
    auto* stray = cm->createElementParticle(u"s", u"");
    // The reference node must be a child of `seq`. `stray` has no parent at all.
    EXPECT_TRUE(raises<ENot_Found_Err>([&] { seq->insertBefore(a, stray); }, u"Node not found error."));
    seq->insertBefore(a, inner);
    inner->appendChild(b);
    EXPECT_EQ(seq->getChildNodes()->getLength(), 2);
    EXPECT_EQ(seq->getFirstChild(), a);
    EXPECT_EQ(a->getNextSibling(), inner);
    EXPECT_EQ(inner->getPreviousSibling(), a);
    // Out-of-range indexes give nullptr rather than raising.
    EXPECT_EQ(seq->getChildNodes()->item(5), nullptr);
    EXPECT_EQ(seq->getChildNodes()->indexOf(inner), 1);

    // Moving b from inner to seq takes it out of its old parent.
    seq->appendChild(b);
    EXPECT_FALSE(inner->hasChildNodes());
    EXPECT_EQ(b->getParentNode(), seq);

    // replaceChild hands back the old child and detaches it. Replacing a child with itself returns
    // it unchanged.
    EXPECT_EQ(seq->replaceChild(stray, a), a);
    EXPECT_EQ(seq->getFirstChild(), stray);
    EXPECT_EQ(a->getParentNode(), nullptr);
    EXPECT_EQ(seq->replaceChild(stray, stray), stray);

    seq->setIsReadonly(true);
    EXPECT_TRUE(raises<ENo_Modification_Allowed_Err>([&] { seq->appendChild(a); }, u"No modification allowed error."));
    // `inner` itself is writable, but `b` currently sits in read-only `seq`, and taking it out of
    // `seq` is what gets refused.
    EXPECT_TRUE(raises<ENo_Modification_Allowed_Err>([&] { inner->appendChild(b); }, u"No modification allowed error."))
        << "the new child's parent is read-only";
    EXPECT_TRUE(raises<ENo_Modification_Allowed_Err>([&] { seq->removeChild(b); }, u"No modification allowed error."));
    EXPECT_TRUE(raises<ENo_Modification_Allowed_Err>([&] { seq->clear(); }, u"No modification allowed error."));
    seq->setIsReadonly(false);
    // After `a` was replaced by `stray`, `a` is no longer a child of `seq`.
    EXPECT_TRUE(raises<ENot_Found_Err>([&] { seq->removeChild(a); }, u"Node not found error."));
    EXPECT_EQ(seq->removeChild(b), b);
}

// The type string decides which token children a definition accepts. An empty type takes NMTOKENs
// such as "1x", which is not a valid name. NOTATION takes names, and CDATA takes neither.
TEST_F(CMFixture, AttributeDefinitionChildrenByType) {
    auto* en = cm->createAttributeDefinition(u"a", u"", u"", u"");
    auto* no = cm->createAttributeDefinition(u"b", u"NOTATION", u"", u"");
    auto* cd = cm->createAttributeDefinition(u"c", u"CDATA", u"", u"");
    en->appendChild(cm->createNmtokenParticle(u"1x"));
    EXPECT_THROW(en->appendChild(cm->createNameParticle(u"x")), EHierarchy_Request_Err);
    no->appendChild(cm->createNameParticle(u"gif"));
    EXPECT_THROW(no->appendChild(cm->createNmtokenParticle(u"x")), EHierarchy_Request_Err);
    EXPECT_THROW(cd->appendChild(cm->createNmtokenParticle(u"x")), EHierarchy_Request_Err);
    auto* mixed = cm->createElementTypeDeclaration(u"m", ctMixed);
    // Mixed content takes the #PCDATA choice but no sequence.
    mixed->appendChild(cm->createPcdataChoiceParticle());
    EXPECT_THROW(mixed->appendChild(cm->createSequenceParticle(u"")), EHierarchy_Request_Err);
}

// freeNode takes the pointer by reference and sets it to nullptr once the node is gone. Freeing
// `seq` also frees its two element particles, so the count drops by 3. A node that still has a
// parent, or that belongs to another object, is refused and the pointer is left as it was.
TEST_F(CMFixture, FreeNodeAndClear) {
    auto* seq = cm->createSequenceParticle(u"");
    seq->appendChild(cm->createElementParticle(u"a", u""));
    seq->appendChild(cm->createElementParticle(u"b", u""));
    auto* decl = cm->createElementTypeDeclaration(u"e", ctChildren);
    decl->appendChild(seq);
    size_t before = cm->getNodeCount();
    TdomCMNode* node = seq;
    EXPECT_TRUE(raises<EInuse_Err>([&] { cm->freeNode(node); }, u"Inuse node error."));
    decl->removeChild(seq);
    cm->freeNode(node);
    EXPECT_EQ(node, nullptr);
    EXPECT_EQ(cm->getNodeCount(), before - 3);

    TdomCMObject* other = impl.createCMObject();
    TdomCMNode* foreign = other->createComment(u"x");
    EXPECT_TRUE(raises<EWrong_Document_Err>([&] { cm->freeNode(foreign); }, u"Wrong document error."));
    EXPECT_NE(foreign, nullptr);

    cm->getInternalSubset()->appendChild(cm->createComment(u"1"));
    cm->getInternalSubset()->appendChild(cm->createComment(u"2"));
    before = cm->getNodeCount();
    // clear frees the subset's children rather than only detaching them, so the count drops by the
    // 2 comments.
    cm->getInternalSubset()->clear();
    EXPECT_EQ(cm->getNodeCount(), before - 2);
}

// A deep clone keeps the whole particle tree, as its content-spec text shows, but it has no
// parent. A shallow clone has no children.
TEST_F(CMFixture, CloneAndImport) {
    auto* decl = cm->createElementTypeDeclaration(u"e", ctChildren);
    auto* seq = cm->createSequenceParticle(u"+");
    auto* ch = cm->createChoiceParticle(u"?");
    ch->appendChild(cm->createElementParticle(u"x", u""));
    ch->appendChild(cm->createElementParticle(u"y", u"*"));
    seq->appendChild(cm->createElementParticle(u"a", u""));
    seq->appendChild(ch);
    decl->appendChild(seq);
    auto* copy = static_cast<TdomCMElementTypeDeclaration*>(decl->cloneNode(true));
    EXPECT_EQ(copy->getContentSpec(), u"(a, (x | y*)?)+");
    EXPECT_EQ(copy->getParentNode(), nullptr);
    EXPECT_FALSE(decl->cloneNode(false)->hasChildNodes());

    TdomCMObject* other = impl.createCMObject();
    auto* ent = cm->createExternalEntityDeclaration(u"pic", u"-//X//Y", u"pic.gif", u"gif");
    // importNode copies the declaration into `other` and keeps its identifiers and notation. A
    // subset object can't be imported.
    auto* imported = static_cast<TdomCMEntityDeclaration*>(other->importNode(ent));
    EXPECT_EQ(imported->getOwnerCMObject(), other);
    EXPECT_EQ(imported->getNotationName(), u"gif");
    EXPECT_EQ(imported->getSystemId(), u"pic.gif");
    EXPECT_FALSE(imported->isInternal());
    EXPECT_TRUE(
        raises<ENot_Supported_Err>([&] { other->importNode(cm->getInternalSubset()); }, u"Not supported error."));
}

// substringData clamps the count at the end of the data. An offset equal to the length gives "",
// an offset past it raises, and so does any negative offset or count. Trace: "hello" becomes
// "hello!", then "Jello!", then deleteData(4, 99) clamps to "Jell", and appending gives "Jelly".
TEST_F(CMFixture, CommentCharacterData) {
    auto* c = cm->createComment(u"hello");
    EXPECT_EQ(c->substringData(1, 100), u"ello");
    EXPECT_EQ(c->substringData(5, 1), u"");
    EXPECT_TRUE(raises<EIndex_Size_Err>([&] { c->substringData(6, 1); }, u"Index size error."));
    EXPECT_TRUE(raises<EIndex_Size_Err>([&] { c->deleteData(-1, 1); }, u"Index size error."));
    EXPECT_TRUE(raises<EIndex_Size_Err>([&] { c->replaceData(0, -1, u""); }, u"Index size error."));
    c->insertData(5, u"!");
    c->replaceData(0, 1, u"J");
    c->deleteData(4, 99);
    c->appendData(u"y");
    EXPECT_EQ(c->getData(), u"Jelly");
    EXPECT_EQ(c->getLength(), 5);
    c->setIsReadonly(true);
    EXPECT_THROW(c->appendData(u"x"), ENo_Modification_Allowed_Err);
    auto* pi = cm->createProcessingInstruction(u"app", u"data");
    EXPECT_EQ(pi->getTarget(), u"app");
    pi->setData(u"more");
    EXPECT_EQ(pi->getData(), u"more");
}

// ------------------------------------------------------------------ declaration text

TEST_F(CMFixture, WriteTextOfEveryParticleKind) {
    // Mixed text is written with spaces around each bar. Grouped particles use ", " and " | " with
    // the frequency after the parenthesis. An empty sequence can't be written, but an empty choice
    // writes "()". EMPTY and ANY carry a trailing space.
    auto* mixed = cm->createPcdataChoiceParticle();
    mixed->appendChild(cm->createElementParticle(u"a", u""));
    mixed->appendChild(cm->createElementParticle(u"b", u""));
    EXPECT_EQ(mixed->writeText(), u"( #PCDATA | a | b )*");
    auto* seq = cm->createSequenceParticle(u"");
    EXPECT_TRUE(raises<ENot_Supported_Err>([&] { seq->writeText(); }, u"Not supported error."));
    seq->appendChild(cm->createElementParticle(u"head", u"?"));
    auto* ch = cm->createChoiceParticle(u"*");
    ch->appendChild(cm->createElementParticle(u"p", u""));
    ch->appendChild(cm->createElementParticle(u"list", u"+"));
    seq->appendChild(ch);
    EXPECT_EQ(seq->writeText(), u"(head?, (p | list+)*)");
    EXPECT_EQ(cm->createChoiceParticle(u"")->writeText(), u"()");
    EXPECT_EQ(cm->createElementTypeDeclaration(u"e", ctEmpty)->getContentSpec(), u"EMPTY ");
    EXPECT_EQ(cm->createElementTypeDeclaration(u"e", ctAny)->getContentSpec(), u"ANY ");
}

// ------------------------------------------------------------------ matching

struct Match {
    // Whether the particle matched, how many names it consumed from position 0, and whether more
    // than one alternative could consume.
    bool ok;
    size_t consumed;
    bool ambiguous;
};

// Starts every match at the front of the list with ambiguity cleared, and copies out the final
// position as the consumed count.
Match match(const TdomCMParticle* p, const TdomCMNameList& list) {
    size_t pos = 0;
    bool amb = false;
    bool ok = p->contentModelTestWithOccurrence(list, pos, amb);
    return {ok, pos, amb};
}

// The expected counts trace each indicator. A plain `a` takes one name. `?` may take none, as on
// "b". `+` needs at least one and takes all three leading a's. `*` succeeds on an empty list.
TEST_F(CMFixture, MatchingOccurrences) {
    auto* a = cm->createElementParticle(u"a", u"");
    EXPECT_TRUE(match(a, names({u"a", u"b"})).ok);
    EXPECT_EQ(match(a, names({u"a", u"b"})).consumed, 1u);
    EXPECT_FALSE(match(a, names({u"b"})).ok);
    a->setFrequency(u"?");
    EXPECT_TRUE(match(a, names({u"b"})).ok);
    EXPECT_EQ(match(a, names({u"b"})).consumed, 0u);
    a->setFrequency(u"+");
    EXPECT_EQ(match(a, names({u"a", u"a", u"a", u"b"})).consumed, 3u);
    EXPECT_FALSE(match(a, names({})).ok);
    a->setFrequency(u"*");
    EXPECT_TRUE(match(a, names({})).ok);

    // A sequence hands back its consumption only when every child matched.
    auto* seq = cm->createSequenceParticle(u"");
    seq->appendChild(cm->createElementParticle(u"x", u""));
    seq->appendChild(cm->createElementParticle(u"y", u""));
    EXPECT_EQ(match(seq, names({u"x", u"y", u"z"})).consumed, 2u);
    // On a failed sequence match the position is left at 0, not at the 1 name `x` had taken.
    size_t pos = 0;
    bool amb = false;
    EXPECT_FALSE(seq->contentModelTestWithOccurrence(names({u"x", u"z"}), pos, amb));
    EXPECT_EQ(pos, 0u);
}

// An alternative that matches without consuming does not count as a second match, so only a
// consuming rival makes a choice ambiguous.
TEST_F(CMFixture, ChoiceAmbiguityAndEmptyAlternatives) {
    // ((a,b)|c*) matches "a b": the empty match of c* is no second match.
    auto* ch = cm->createChoiceParticle(u"");
    auto* ab = cm->createSequenceParticle(u"");
    ab->appendChild(cm->createElementParticle(u"a", u""));
    ab->appendChild(cm->createElementParticle(u"b", u""));
    ch->appendChild(ab);
    ch->appendChild(cm->createElementParticle(u"c", u"*"));
    Match m = match(ch, names({u"a", u"b"}));
    EXPECT_TRUE(m.ok);
    EXPECT_EQ(m.consumed, 2u);
    EXPECT_FALSE(m.ambiguous);
    EXPECT_TRUE(match(ch, names({})).ok);

    // (a|b?) on "a".
    auto* ch2 = cm->createChoiceParticle(u"");
    ch2->appendChild(cm->createElementParticle(u"a", u""));
    ch2->appendChild(cm->createElementParticle(u"b", u"?"));
    EXPECT_TRUE(match(ch2, names({u"a"})).ok);

    // (a|a) is ambiguous: two alternatives both consume.
    auto* ch3 = cm->createChoiceParticle(u"");
    ch3->appendChild(cm->createElementParticle(u"a", u""));
    ch3->appendChild(cm->createElementParticle(u"a", u"+"));
    m = match(ch3, names({u"a"}));
    // Both `a` and `a+` consume the single name. The match fails and raises the ambiguity flag.
    EXPECT_FALSE(m.ok);
    EXPECT_TRUE(m.ambiguous);
}

// A repeated group whose child matches empty would loop forever if the repetition kept accepting
// zero-length passes. On "b b" the result is success with 0 consumed. With `+` on "a a b", two
// passes consume and the third consumes nothing, giving 2.
TEST_F(CMFixture, RepetitionOfAnEmptyMatchEnds) {
    // (a?)* on "b": every pass matches without consuming; the loop must end.
    auto* seq = cm->createSequenceParticle(u"*");
    seq->appendChild(cm->createElementParticle(u"a", u"?"));
    Match m = match(seq, names({u"b", u"b"}));
    EXPECT_TRUE(m.ok);
    EXPECT_EQ(m.consumed, 0u);
    seq->setFrequency(u"+");
    EXPECT_EQ(match(seq, names({u"a", u"a", u"b"})).consumed, 2u);
}

// The mixed choice repeats over its element alternatives and stops at the first name it doesn't
// list: "b i b" is consumed, "u" is not.
TEST_F(CMFixture, MixedContentMatching) {
    auto* mixed = cm->createPcdataChoiceParticle();
    mixed->appendChild(cm->createElementParticle(u"b", u""));
    mixed->appendChild(cm->createElementParticle(u"i", u""));
    EXPECT_EQ(match(mixed, names({u"b", u"i", u"b", u"u"})).consumed, 3u);
}

// A particle that only implements makeCopy falls back on the base content test. The occurrence
// test must turn that into a false result instead of letting it escape.
TEST_F(CMFixture, ContentSpecOfAbstractParticleRaisesInside) {
    // The abstract test raises; the occurrence test turns that into a failed match.
    struct Bare : TdomCMParticle {
        explicit Bare(TdomCMObject* o) : TdomCMParticle(o, ntCMParticle, u"bare", 0, u"") {}
        TdomCMNode* makeCopy(TdomCMObject*) const override { return nullptr; }
    } bare(cm);
    size_t pos = 0;
    bool amb = false;
    EXPECT_FALSE(bare.contentModelTestWithOccurrence(names({u"a"}), pos, amb));
}

// ------------------------------------------------------------------ model check

TEST_F(CMFixture, ValidModelReportsNothing) {
    // Each definition is well formed. The notation token names the declared `gif`, the enumeration
    // default is one of its tokens, and the IDREFS and NMTOKENS defaults are valid lists, so
    // validate returns true without reporting.
    cm->getInternalSubset()->appendChild(cm->createNotationDeclaration(u"gif", u"", u"viewer"));
    auto* list = attList(u"img");
    def(list, u"id", u"ID", u"#REQUIRED", u"");
    def(list, u"kind", u"NOTATION", u"#IMPLIED", u"", {u"gif"});
    def(list, u"align", u"", u"", u"left", {u"left", u"right"});
    def(list, u"refs", u"IDREFS", u"", u"a b");
    def(list, u"tok", u"NMTOKENS", u"", u"1 2");
    EXPECT_TRUE(cm->validate());
    EXPECT_TRUE(kinds.empty());
}

// The expected kinds are listed in report order, each paired with the node in `related` that it
// names. The reports tie to the second ID, jpg (which neither subset declares), the repeated png,
// n1 and n2, the enumeration default outside its tokens, rep's repeated x, and the IDREF and
// NMTOKEN defaults. related[5] is not checked.
TEST_F(CMFixture, ModelCheckErrorKinds) {
    // Notation declared in the external subset counts too.
    cm->getExternalSubset()->appendChild(cm->createNotationDeclaration(u"png", u"", u""));
    cm->getInternalSubset()->appendChild(cm->createElementTypeDeclaration(u"e", ctEmpty));
    auto* list = attList(u"e");
    // The comma operator creates id1 first, then id2, and keeps only id2 for the comparison.
    auto* id2 = (def(list, u"id1", u"ID", u"#IMPLIED", u""), def(list, u"id2", u"ID", u"#IMPLIED", u""));
    auto* n1 = def(list, u"n1", u"NOTATION", u"", u"", {u"png", u"jpg", u"png"});
    auto* n2 = def(list, u"n2", u"NOTATION", u"", u"", {u"png"});
    auto* en = def(list, u"en", u"", u"", u"z", {u"x", u"y"});
    auto* rep = def(list, u"rep", u"", u"", u"z", {u"x", u"x", u"z"});
    auto* ref = def(list, u"ref", u"IDREF", u"", u"1bad");
    auto* nm = def(list, u"nm", u"NMTOKEN", u"", u"a b");
    EXPECT_FALSE(cm->validate());
    std::vector<int> want{10, 31, 15, 26, 14, 26, 5, 9, 5, 5};
    EXPECT_EQ(kinds, want);
    ASSERT_EQ(related.size(), want.size());
    EXPECT_EQ(related[0], id2);
    EXPECT_EQ(related[1], n1->getChildNodes()->item(1));
    EXPECT_EQ(related[2], n1->getChildNodes()->item(2));
    EXPECT_EQ(related[3], n1);
    EXPECT_EQ(related[4], n2);
    EXPECT_EQ(related[6], en);
    EXPECT_EQ(related[7], rep->getChildNodes()->item(1));
    EXPECT_EQ(related[8], ref);
    EXPECT_EQ(related[9], nm);
}

// With the handler answering false, the check stops at the first report, the second ID, so the
// third ID and any later problem are never reported.
TEST_F(CMFixture, ModelCheckStopsOnFalseAnswer) {
    auto* list = attList(u"e");
    def(list, u"a", u"ID", u"#IMPLIED", u"");
    def(list, u"b", u"ID", u"#IMPLIED", u"");
    def(list, u"c", u"ID", u"#IMPLIED", u"");
    answer = false;
    EXPECT_FALSE(cm->validate());
    EXPECT_EQ(kinds.size(), 1u);
}

// validate on a single definition reports through the same handler: an ID with #FIXED fails, and
// so does an enumeration with a repeated token. An ID with #REQUIRED passes.
TEST_F(CMFixture, AttrDefinitionValidate) {
    auto* idDef = cm->createAttributeDefinition(u"id", u"ID", u"#FIXED", u"x");
    EXPECT_FALSE(idDef->validate());
    auto* en = cm->createAttributeDefinition(u"e", u"", u"", u"");
    en->appendChild(cm->createNmtokenParticle(u"a"));
    en->appendChild(cm->createNmtokenParticle(u"a"));
    EXPECT_FALSE(en->validate());
    EXPECT_EQ(kinds, (std::vector<int>{18, 9}));
    EXPECT_TRUE(cm->createAttributeDefinition(u"id", u"ID", u"#REQUIRED", u"")->validate());
}

// The external declaration is found while it is the only one. Once the internal subset has a
// declaration of the same name, that one wins. An unknown name gives nullptr.
TEST_F(CMFixture, FindDeclarationPrefersInternalSubset) {
    auto* ext = cm->createElementTypeDeclaration(u"e", ctAny);
    auto* in = cm->createElementTypeDeclaration(u"e", ctEmpty);
    cm->getExternalSubset()->appendChild(ext);
    EXPECT_EQ(cm->findDeclaration(u"e"), ext);
    cm->getInternalSubset()->appendChild(in);
    EXPECT_EQ(cm->findDeclaration(u"e"), in);
    EXPECT_EQ(cm->findDeclaration(u"f"), nullptr);
    EXPECT_FALSE(cm->isDeclared(u"gif"));
}

// ------------------------------------------------------------------ parameter entities

TEST_F(CMFixture, ResolveParameterEntity) {
    // Results come back through `text` and `kind`, and kind 0 means success. Failures clear
    // `text`, as the undeclared "p" shows by wiping "old". The location set here is what the
    // handler later receives as its parent identifier.
    auto* subset = cm->getInternalSubset();
    subset->setLocation(u"file:///doc.dtd");
    WideString text = u"old";
    uint8_t kind = 0;
    subset->resolveParameterEntity(u"p", text, kind);
    EXPECT_EQ(kind, 27);
    EXPECT_TRUE(text.empty());

    subset->appendChild(cm->createParameterEntityDeclaration(u"p", u"<!ELEMENT a EMPTY>"));
    subset->resolveParameterEntity(u"p", text, kind);
    EXPECT_EQ(kind, 0);
    EXPECT_EQ(text, u"<!ELEMENT a EMPTY>");

    // An external declaration with no OnExternalParsedEntity handler gives another nonzero kind.
    subset->appendChild(cm->createExternalParameterEntityDeclaration(u"x", u"", u"x.ent"));
    subset->resolveParameterEntity(u"x", text, kind);
    EXPECT_EQ(kind, 33) << "no handler";

    std::string payload;
    WideString seenParent;
    // The handler supplies the payload as a stream. The leading text declaration is stripped,
    // leaving only the declarations.
    impl.OnExternalParsedEntity = [&](TObject*, const WideString& parent, const WideString&, const WideString& sys,
                                      std::unique_ptr<TStream>& stream, TXmlParserAction& action) {
        seenParent = parent;
        EXPECT_EQ(sys, u"x.ent");
        stream = std::make_unique<TStringStream>(payload);
        action = PARSER_STREAM;
    };
    payload = "<?xml encoding=\"UTF-8\"?><!ENTITY q 'v'>";
    subset->resolveParameterEntity(u"x", text, kind);
    EXPECT_EQ(kind, 0);
    EXPECT_EQ(text, u"<!ENTITY q 'v'>");
    EXPECT_EQ(seenParent, u"file:///doc.dtd");

    // A declaration with version and standalone, or an encoding without a value, is refused and
    // leaves `text` empty.
    payload = "<?xml version=\"1.0\" standalone=\"yes\"?>x";
    subset->resolveParameterEntity(u"x", text, kind);
    EXPECT_EQ(kind, 51) << "an XML declaration is no text declaration";
    EXPECT_TRUE(text.empty());

    payload = "<?xml encoding=?>x";
    subset->resolveParameterEntity(u"x", text, kind);
    EXPECT_EQ(kind, 51);

    // A handler that sets the action but leaves the stream empty yields an empty entity with kind
    // 0.
    impl.OnExternalParsedEntity = [&](TObject*, const WideString&, const WideString&, const WideString&,
                                      std::unique_ptr<TStream>&, TXmlParserAction& action) { action = PARSER_STREAM; };
    subset->resolveParameterEntity(u"x", text, kind);
    EXPECT_EQ(kind, 0) << "an answer without stream is an empty entity";
    EXPECT_TRUE(text.empty());
}

// ------------------------------------------------------------------ implementation

TEST(CMImplementation, CreateAndFreeCMObjects) {
    // The implementation keeps a list of the objects it created. freeCMObject nulls the caller's
    // pointer. An object it did not create is refused with the pointer untouched, and a null
    // pointer passes silently. clear drops every object, even one that still has content.
    TDomImplementation impl;
    TdomCMObject* a = impl.createCMObject();
    TdomCMObject* b = impl.createCMObject();
    EXPECT_EQ(impl.getCMObjects().size(), 2u);
    EXPECT_EQ(a->getDomImplementation(), &impl);
    impl.freeCMObject(a);
    EXPECT_EQ(a, nullptr);
    TdomCMObject outside(nullptr);
    TdomCMObject* stray = &outside;
    EXPECT_TRUE(raises<ENot_Found_Err>([&] { impl.freeCMObject(stray); }, u"Content model not found error."));
    EXPECT_EQ(stray, &outside);
    TdomCMObject* none = nullptr;
    impl.freeCMObject(none);
    b->getInternalSubset()->appendChild(b->createComment(u"kept until clear"));
    impl.clear();
    EXPECT_TRUE(impl.getCMObjects().empty());
}

// ------------------------------------------------------------------ hostile shapes

TEST_F(CMFixture, DeeplyNestedGroupsAreRefusedNotOverflowed) {
    // Nesting alternates choice and sequence 100,000 levels deep. The match must fail rather than
    // run the stack out, while writing, cloning and freeing still handle the full depth.
    constexpr int kDepth = 100000;
    TdomCMParticle* top = cm->createSequenceParticle(u"");
    TdomCMParticle* cur = top;
    for (int i = 0; i < kDepth; ++i) {
        TdomCMParticle* next =
            (i % 2) ? static_cast<TdomCMParticle*>(cm->createSequenceParticle(u"")) : cm->createChoiceParticle(u"");
        cur->appendChild(next);
        cur = next;
    }
    cur->appendChild(cm->createElementParticle(u"leaf", u""));
    Match m = match(top, names({u"leaf"}));
    EXPECT_FALSE(m.ok);
    WideString text = top->writeText();
    // The top group plus kDepth nested groups each have one child, so each adds just "(" and ")",
    // and "leaf" adds 4: 2 × 100,001 + 4.
    EXPECT_EQ(text.size(), size_t(kDepth + 1) * 2 + 4);
    TdomCMNode* copy = top->cloneNode(true);
    TdomCMNode* topNode = top;
    cm->freeNode(topNode);
    cm->freeNode(copy);
    // Freeing the tree and its clone removes every node made in this test, leaving a count of 2.
    EXPECT_EQ(cm->getNodeCount(), 2u);

    // A nesting within the bound matches.
    TdomCMParticle* shallow = cm->createSequenceParticle(u"");
    cur = shallow;
    for (int i = 0; i < 200; ++i) {
        auto* next = cm->createSequenceParticle(u"");
        cur->appendChild(next);
        cur = next;
    }
    cur->appendChild(cm->createElementParticle(u"leaf", u""));
    EXPECT_TRUE(match(shallow, names({u"leaf"})).ok);
}

// 10,000 alternatives named e0 to e9999, with every hundredth name put in the list, giving 100
// names that the repeated choice must consume in full. A million x's against `x*` check that long
// content is consumed completely.
TEST_F(CMFixture, WideChoiceAndLongContent) {
    auto* ch = cm->createChoiceParticle(u"*");
    TdomCMNameList list;
    for (int i = 0; i < 10000; ++i) {
        WideString n = u"e";
        for (char c : std::to_string(i)) n += static_cast<char16_t>(c);
        ch->appendChild(cm->createElementParticle(n, u""));
        if (i % 100 == 0) list.push_back(n);
    }
    Match m = match(ch, list);
    EXPECT_TRUE(m.ok);
    EXPECT_EQ(m.consumed, list.size());
    auto* many = cm->createElementParticle(u"x", u"*");
    TdomCMNameList xs(1000000, u"x");
    EXPECT_EQ(match(many, xs).consumed, xs.size());
}

}  // namespace

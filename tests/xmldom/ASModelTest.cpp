// The declaration store: lists and named maps, element declarations and their content models,
// attribute, entity and notation declarations, and the implementation's model registry.
#include <gtest/gtest.h>

#include "DomTestSupport.h"

using namespace xmldom;
using domtest::raises;

namespace {

// Each test gets a fresh implementation and one model created through it, so declarations from one
// test never reach another. The registry test below shows that a model made this way appears in
// impl's getASModels list.
struct Store : ::testing::Test {
    TDomImplementation impl;
    TdomASModel* model = impl.createASModel();
};

}  // namespace

// ------------------------------------------------------------------ maps and lists

TEST_F(Store, NamedMapKeepsOrderAndReplacesByName) {
    TdomASNamedObjectMap map;
    // a and a2 share the name "a", so setting a2 replaces a rather than adding a third item. The
    // last string only makes the three objects differ.
    TdomASNotationDecl a(model, u"a", u"", u"x"), b(model, u"b", u"", u"y"), a2(model, u"a", u"", u"z");
    EXPECT_EQ(map.setNamedItem(&a), nullptr);
    EXPECT_EQ(map.setNamedItem(&b), nullptr);
    // The replacement keeps a's slot: a2 is found at index 0 and the length stays 2, so order
    // follows the first insertion of a name.
    EXPECT_EQ(map.setNamedItem(&a2), &a) << "the replaced item is handed back";
    EXPECT_EQ(map.getLength(), 2);
    EXPECT_EQ(map.item(0), &a2);
    EXPECT_EQ(map.getNamedItem(u"b"), &b);
    EXPECT_EQ(map.getNamedItem(u"c"), nullptr);
    // Removing a missing name raises an error, while getNamedItem on a missing name returns null.
    EXPECT_TRUE(raises<ENot_Found_Err>([&] { map.removeNamedItem(u"c"); }, u"Not found error."));
    // Removing "a" shifts b from index 1 to 0. The name lookup on the next lines must still find b
    // at its new position.
    EXPECT_EQ(map.removeNamedItem(u"a"), &a2);
    EXPECT_EQ(map.item(0), &b);
    EXPECT_EQ(map.getNamedItem(u"b"), &b) << "indexes follow a removal";
    // An index past the end returns null instead of raising.
    EXPECT_EQ(map.item(5), nullptr);
}

// Builds 3000 distinct names, "n0" to "n2999", in the model's element map and then removes every
// third one, so the lookups run on a map that has grown large and lost entries spread across it.
TEST_F(Store, NamedMapIndexSurvivesGrowthAndRemovals) {
    TdomASElementDecl* e = nullptr;
    std::vector<WideString> names;
    for (int i = 0; i < 3000; ++i) {
        std::string n = "n" + std::to_string(i);
        // Each ASCII byte of the name widens to one char16_t, so "n12" becomes the same three
        // units in the WideString.
        names.emplace_back(n.begin(), n.end());
        ASSERT_TRUE(model->addElementDecl(names.back(), AS_CONTENT_EMPTY, e));
    }
    // Removes i = 0, 3, ..., 2999 - 2, which is 1000 names, leaving 3000 - 1000 = 2000.
    for (int i = 0; i < 3000; i += 3) ASSERT_TRUE(model->removeElementDecl(names[i]));
    // A reference to the model's own map, so the re-add below is visible through it.
    const TdomASNamedObjectMap& map = model->getElementDecls();
    EXPECT_EQ(map.getLength(), 2000);
    for (int i = 0; i < 3000; ++i) {
        TdomASObject* found = map.getNamedItem(names[i]);
        if (i % 3 == 0) EXPECT_EQ(found, nullptr) << i;
        else ASSERT_TRUE(found && found->getName() == names[i]) << i;
    }
    // n0 was removed, so n1 moves to index 0: a removal closes the gap without reordering the
    // rest.
    EXPECT_EQ(map.item(0)->getName(), u"n1") << "order kept";
    // The re-added n0 goes to the end, not back to its old slot. addElementDecl writes the new
    // declaration into e, which the next line compares with the last item.
    EXPECT_TRUE(model->addElementDecl(names[0], AS_CONTENT_EMPTY, e)) << "a removed name is free again";
    EXPECT_EQ(map.item(map.getLength() - 1), e);
}

TEST_F(Store, ObjectListInsertsBeforeOrAppends) {
    TdomASObjectList list;
    TdomASNotationDecl a(model, u"a", u"", u""), b(model, u"b", u"", u""), c(model, u"c", u"", u"");
    EXPECT_EQ(list.appendASObject(&a), &a);
    // With a as the reference, b lands at index 0 and a moves to 1.
    list.insertBefore(&b, &a);
    // A null reference appends, giving the order b, a, c.
    list.insertBefore(&c, nullptr);
    EXPECT_EQ(list.item(0), &b);
    EXPECT_EQ(list.item(2), &c);
    EXPECT_EQ(list.indexOf(&a), 1);
    list.removeASObject(&a);
    EXPECT_EQ(list.getLength(), 2);
    // The index is signed. After removing a, the list is b, c, so both -1 and 2 are out of range
    // and give null.
    EXPECT_EQ(list.item(-1), nullptr);
    EXPECT_EQ(list.item(2), nullptr);
}

// ------------------------------------------------------------------ model

TEST_F(Store, AddFindRemoveDeclarations) {
    TdomASElementDecl* e = nullptr;
    // Returns true only when a new declaration is made, and writes it into the out-parameter.
    EXPECT_TRUE(model->addElementDecl(u"a", AS_CONTENT_UNDEFINED, e));
    TdomASElementDecl* again = nullptr;
    // A taken name returns false but still fills the out-parameter with the existing declaration.
    EXPECT_FALSE(model->addElementDecl(u"a", AS_CONTENT_EMPTY, again));
    EXPECT_EQ(again, e) << "a taken name hands back the existing declaration";
    EXPECT_EQ(model->findElementDecl(u"a"), e);
    EXPECT_EQ(e->getObjectType(), AS_ELEMENT_DECLARATION);
    EXPECT_EQ(e->getOwnerASModel(), model);

    TdomASEntityDecl* ent = nullptr;
    EXPECT_TRUE(model->addEntityDecl(u"e", u"text", ent));
    EXPECT_EQ(model->findEntityDecl(u"e"), ent);
    TdomASNotationDecl* n = nullptr;
    EXPECT_TRUE(model->addNotationDecl(u"gif", u"-//x//y", u"viewer.exe", n));
    EXPECT_EQ(model->findNotationDecl(u"gif"), n);

    TdomASAttributeDecl* at = nullptr;
    // Attribute declarations hang off an element declaration. The model finds one by the pair of
    // element name and attribute name.
    EXPECT_TRUE(e->addAttributeDecl(u"id", at));
    EXPECT_EQ(model->findAttributeDecl(u"a", u"id"), at);
    EXPECT_EQ(at->getOwnerElementDecl(), e);
    // A fresh attribute declaration starts as string type with an implied default.
    EXPECT_EQ(at->getAttrType(), AS_STRING_DATATYPE);
    EXPECT_EQ(at->getDefaultDecl(), AS_IMPLIED);
    EXPECT_TRUE(e->removeAttributeDecl(u"id"));
    // A second removal returns false rather than raising, unlike removeNamedItem on a map.
    EXPECT_FALSE(e->removeAttributeDecl(u"id"));

    EXPECT_TRUE(model->removeElementDecl(u"a"));
    EXPECT_FALSE(model->removeElementDecl(u"a"));
    EXPECT_TRUE(model->removeEntityDecl(u"e"));
    EXPECT_TRUE(model->removeNotationDecl(u"gif"));
    EXPECT_EQ(model->getElementDecls().getLength(), 0);
}

TEST_F(Store, NamesAndIdentifiersAreChecked) {
    TdomASElementDecl* e = nullptr;
    TdomASEntityDecl* ent = nullptr;
    TdomASNotationDecl* n = nullptr;
    const char16_t* bad = u"Invalid character error.";
    // "1a" starts with a digit, so it cannot begin a name.
    EXPECT_TRUE(raises<EInvalid_Character_Err>([&] { model->addElementDecl(u"1a", 2, e); }, bad));
    // The space splits "a b" into two names.
    EXPECT_TRUE(raises<EInvalid_Character_Err>([&] { model->addEntityDecl(u"a b", u"", ent); }, bad));
    EXPECT_TRUE(raises<EInvalid_Character_Err>([&] { model->addNotationDecl(u"n", u"{", u"", n); }, bad));
    // The value holds both ' and ", so no single quote character could delimit it.
    EXPECT_TRUE(raises<EInvalid_Character_Err>([&] { model->addNotationDecl(u"n", u"", u"'\"", n); }, bad));
    // This five-argument form declares an external entity. Its third string is the system
    // identifier, as the resolve test shows, and here it holds the control character U+0001.
    EXPECT_TRUE(raises<EInvalid_Character_Err>([&] { model->addEntityDecl(u"x", u"", u"a\x01", u"", ent); }, bad));
    // A rejected call leaves no partial declaration behind in either map.
    EXPECT_EQ(model->getNotationDecls().getLength(), 0);
    EXPECT_EQ(model->getEntityDecls().getLength(), 0);
}

TEST_F(Store, ContentTypeIsSetOnce) {
    TdomASElementDecl* e = nullptr;
    // UNDEFINED lets the content type be chosen once later. The second set below raises instead of
    // overwriting.
    model->addElementDecl(u"a", AS_CONTENT_UNDEFINED, e);
    e->setContentType(AS_CONTENT_ELEMENT);
    EXPECT_EQ(e->getContentType(), AS_CONTENT_ELEMENT);
    EXPECT_TRUE(raises<ENo_Modification_Allowed_Err>([&] { e->setContentType(AS_CONTENT_MIXED); },
                                                     u"No modification allowed error."));
}

TEST_F(Store, SetContentModelSteps) {
    TdomASElementDecl *e = nullptr, *other = nullptr;
    model->addElementDecl(u"a", AS_CONTENT_UNDEFINED, e);
    model->addElementDecl(u"b", AS_CONTENT_ELEMENT, other);
    // Only AS_ELEMENT_NAME models keep the name passed in. An operator model such as a sequence
    // drops it.
    TdomASContentModel* seq = e->createContentModel(u"ignored", AS_SEQUENCE);
    EXPECT_TRUE(seq->getName().empty()) << "only element-name models keep the name";
    // The content type is still UNDEFINED at this point, so no model may be attached.
    EXPECT_TRUE(raises<ENot_Supported_Err>([&] { e->setContentModel(seq); }, u"Not supported error."))
        << "no operator is allowed before the content type is set";
    e->setContentType(AS_CONTENT_ELEMENT);
    TdomASContentModel* leaf = e->createContentModel(u"x", AS_ELEMENT_NAME);
    EXPECT_EQ(leaf->getName(), u"x");
    // An element-name leaf cannot be the top model of a declaration.
    EXPECT_TRUE(raises<ENot_Supported_Err>([&] { e->setContentModel(leaf); }, u"Not supported error."));
    // Made by the declaration of "b", so attaching it to "a" raises a wrong-declaration error.
    TdomASContentModel* foreign = other->createContentModel(u"", AS_CHOICE);
    EXPECT_TRUE(
        raises<EAS_Wrong_Element_Decl_Err>([&] { e->setContentModel(foreign); }, u"Wrong element declaration error."));
    // Returns the previous model, which is null the first time. Attaching marks seq as in use.
    EXPECT_EQ(e->setContentModel(seq), nullptr);
    EXPECT_TRUE(seq->isInUse());
    EXPECT_EQ(e->setContentModel(seq), seq) << "the current model is handed back";
    TdomASContentModel* choice = e->createContentModel(u"", AS_CHOICE);
    seq->appendSubModel(choice);
    // choice already sits inside seq, so it is in use and cannot also become the top model.
    EXPECT_TRUE(raises<EInuse_Err>([&] { e->setContentModel(choice); }, u"Content model in use error."));
    seq->removeSubModel(choice);
    // Once detached, choice replaces seq, which is returned and no longer in use.
    EXPECT_EQ(e->setContentModel(choice), seq);
    EXPECT_FALSE(seq->isInUse());
    // Passing null clears the top model and releases the one it replaces.
    EXPECT_EQ(e->setContentModel(nullptr), choice);
    EXPECT_FALSE(choice->isInUse());
    EXPECT_EQ(e->getContentModel(), nullptr);

    TdomASElementDecl* any = nullptr;
    model->addElementDecl(u"any", AS_CONTENT_ANY, any);
    TdomASContentModel* c2 = any->createContentModel(u"", AS_CHOICE);
    // ANY content takes no content model, even one made by the same declaration.
    EXPECT_TRUE(raises<ENot_Supported_Err>([&] { any->setContentModel(c2); }, u"Not supported error."));
}

TEST_F(Store, SubModelsAreMarkedAndChecked) {
    TdomASElementDecl *e = nullptr, *other = nullptr;
    model->addElementDecl(u"a", AS_CONTENT_ELEMENT, e);
    model->addElementDecl(u"b", AS_CONTENT_ELEMENT, other);
    TdomASContentModel* seq = e->createContentModel(u"", AS_SEQUENCE);
    TdomASContentModel* x = e->createContentModel(u"x", AS_ELEMENT_NAME);
    TdomASContentModel* y = e->createContentModel(u"y", AS_ELEMENT_NAME);
    EXPECT_EQ(seq->appendSubModel(y), y);
    // Puts x ahead of y, giving the order x, y.
    EXPECT_EQ(seq->insertSubModelBefore(x, y), x);
    EXPECT_EQ(seq->getSubModel(0), x);
    EXPECT_TRUE(x->isInUse());
    // A model may sit in only one place, so appending x a second time raises.
    EXPECT_TRUE(raises<EInuse_Err>([&] { seq->appendSubModel(x); }, u"Content model in use error."));
    // The z model is created but never attached, because the leaf refuses it.
    EXPECT_TRUE(raises<ENot_Supported_Err>([&] { x->appendSubModel(e->createContentModel(u"z", AS_ELEMENT_NAME)); },
                                           u"Not supported error."))
        << "an element-name model takes no sub-models";
    // A sub-model must come from the same declaration as its parent.
    EXPECT_TRUE(raises<EAS_Wrong_Element_Decl_Err>(
        [&] { seq->appendSubModel(other->createContentModel(u"", AS_CHOICE)); }, u"Wrong element declaration error."));
    // A model never contains itself, directly or through others.
    TdomASContentModel* inner = e->createContentModel(u"", AS_CHOICE);
    seq->appendSubModel(inner);
    TdomASContentModel* top = e->createContentModel(u"", AS_SEQUENCE);
    // A model appended to itself is the direct case of a cycle.
    EXPECT_TRUE(raises<EHierarchy_Request_Err>([&] { top->appendSubModel(top); }, u"Hierarchy request error."));
    seq->removeSubModel(inner);
    inner->appendSubModel(top);
    // top is already inside inner, so appending inner under top would close the loop inner, top,
    // inner.
    EXPECT_TRUE(raises<EHierarchy_Request_Err>([&] { top->appendSubModel(inner); }, u"Hierarchy request error."));
    // top is not a child of seq. The message differs from the map's "Not found error."
    EXPECT_TRUE(raises<ENot_Found_Err>([&] { seq->removeSubModel(top); }, u"Node not found error."));
    EXPECT_EQ(seq->removeSubModel(x), x);
    EXPECT_FALSE(x->isInUse());
}

TEST_F(Store, RemoveContentModelReleasesSubModels) {
    TdomASElementDecl* e = nullptr;
    model->addElementDecl(u"a", AS_CONTENT_ELEMENT, e);
    TdomASContentModel* seq = e->createContentModel(u"", AS_SEQUENCE);
    TdomASContentModel* x = e->createContentModel(u"x", AS_ELEMENT_NAME);
    seq->appendSubModel(x);
    // x is in use as a sub-model of seq, so it cannot be removed.
    EXPECT_TRUE(raises<EInuse_Err>([&] { e->removeContentModel(x); }, u"Content model in use error."));
    // The pointer is passed by reference and set to null on removal. Removing seq also releases x,
    // so the declaration's model list drops from 2 to 1.
    e->removeContentModel(seq);
    EXPECT_EQ(seq, nullptr);
    EXPECT_FALSE(x->isInUse());
    EXPECT_EQ(e->getContentModels().getLength(), 1);
    e->setContentModel(e->createContentModel(u"", AS_CHOICE));
    TdomASContentModel* current = e->getContentModel();
    // The attached top model counts as in use and cannot be removed either.
    EXPECT_TRUE(raises<EInuse_Err>([&] { e->removeContentModel(current); }, u"Content model in use error."));
}

// ------------------------------------------------------------------ entities

TEST_F(Store, InternalEntityStatesAndParts) {
    TdomASEntityDecl* d = nullptr;
    // An empty replacement text is usable and yields no parts.
    model->addEntityDecl(u"empty", u"", d);
    EXPECT_EQ(d->getState(), AS_USABLE);
    EXPECT_EQ(d->getPartCount(), 0);
    EXPECT_FALSE(d->isExternal());

    // The "&" before " d" starts no reference. That alone makes the whole value unusable, and no
    // parts are kept even for the valid references before it.
    model->addEntityDecl(u"mix", u"a&#65;b&#x10000;&other;&amp;c & d", d);
    EXPECT_EQ(d->getState(), AS_UNUSABLE) << "a lone & is not well-formed content";
    EXPECT_EQ(d->getPartCount(), 0);

    // Four parts: text "a", reference &#65; with value "A", the markup "<b>x</b>" kept whole, and
    // a reference to "other". "other" is undeclared here, yet the value is still usable.
    model->addEntityDecl(u"ok", u"a&#65;<b>x</b>&other;", d);
    ASSERT_EQ(d->getState(), AS_USABLE);
    ASSERT_EQ(d->getPartCount(), 4);
    EXPECT_EQ(d->getPart(0)->getKind(), AS_TEXT_PART);
    EXPECT_EQ(d->getPart(0)->getValue(), u"a");
    EXPECT_EQ(d->getPart(1)->getKind(), AS_CHARREF_PART);
    EXPECT_EQ(d->getPart(1)->getValue(), u"A");
    EXPECT_EQ(d->getPart(2)->getValue(), u"<b>x</b>");
    EXPECT_EQ(d->getPart(3)->getKind(), AS_ENTITYREF_PART);
    EXPECT_EQ(d->getPart(3)->getName(), u"other");

    // An unclosed element makes the value unusable.
    model->addEntityDecl(u"open", u"<a>", d);
    EXPECT_EQ(d->getState(), AS_UNUSABLE);
}

TEST_F(Store, TestParseIsSilent) {
    int errors = 0;
    // Counts every error the implementation reports through OnError.
    impl.OnError = [&](TObject*, TdomError*, bool&) { ++errors; };
    TdomASEntityDecl* d = nullptr;
    model->addEntityDecl(u"bad", u"<a><b></a>", d);
    EXPECT_EQ(d->getState(), AS_UNUSABLE);
    EXPECT_EQ(errors, 0) << "the test parse reports to nobody";
    // Whatever document the check parses is gone from impl's document list afterwards.
    EXPECT_EQ(impl.getDocuments()->getLength(), 0) << "no scratch document stays registered";
}

TEST_F(Store, ExternalEntityWaitsForResolve) {
    TdomASEntityDecl* d = nullptr;
    // A system identifier with an empty notation makes this an external parsed entity.
    model->addEntityDecl(u"ext", u"", u"x.ent", u"", d);
    EXPECT_TRUE(d->isExternal());
    EXPECT_TRUE(d->isParsed());
    EXPECT_EQ(d->getState(), AS_UNRESOLVED);
    // No OnExternalParsedEntity handler is set yet, so resolve fails and the state stays
    // unresolved.
    EXPECT_FALSE(d->resolve()) << "no handler delivers it";
    EXPECT_EQ(d->getState(), AS_UNRESOLVED);

    model->setLocation(u"file:///base.dtd");
    WideString parent, system;
    std::string payload = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>t<i>x</i>";
    impl.OnExternalParsedEntity = [&](TObject*, const WideString& p, const WideString&, const WideString& sys,
                                      std::unique_ptr<TStream>& stream, TXmlParserAction& action) {
        parent = p;
        system = sys;
        stream = std::make_unique<TStringStream>(payload);
        action = PARSER_STREAM;
    };
    EXPECT_TRUE(d->resolve());
    EXPECT_EQ(parent, u"file:///base.dtd");
    EXPECT_EQ(system, u"x.ent");
    EXPECT_EQ(d->getState(), AS_USABLE);
    // The text declaration is stripped, and only the content after it becomes the literal value.
    EXPECT_EQ(d->getLiteralValue(), u"t<i>x</i>");
    EXPECT_TRUE(d->resolve()) << "a resolved entity counts as resolved";

    TdomASEntityDecl* bad = nullptr;
    model->addEntityDecl(u"bad", u"", u"y.ent", u"", bad);
    // payload is captured by reference, so the same handler now delivers this text. A declaration
    // carrying standalone belongs to a document, not to a parsed entity.
    payload = "<?xml version=\"1.0\" standalone=\"yes\"?>t";  // a document's declaration
    EXPECT_FALSE(bad->resolve());
    // Content that was delivered but rejected moves the state to UNUSABLE instead of leaving it
    // UNRESOLVED.
    EXPECT_EQ(bad->getState(), AS_UNUSABLE) << "delivered, but no parsed entity";

    TdomASEntityDecl* unparsed = nullptr;
    // Naming a notation makes the entity unparsed.
    model->addEntityDecl(u"pic", u"", u"p.gif", u"gif", unparsed);
    EXPECT_FALSE(unparsed->isParsed());
    EXPECT_FALSE(unparsed->resolve()) << "only parsed entities are fetched";
}

// ------------------------------------------------------------------ implementation registry

TEST(ASModelRegistry, CreateFreeAndFreeUnused) {
    // Two implementations, so a model made by one can be offered to the other.
    TDomImplementation impl, otherImpl;
    TdomASModel* a = impl.createASModel();
    TdomASModel* b = impl.createASModel();
    TdomASModel* foreign = otherImpl.createASModel();
    EXPECT_EQ(a->getDomImplementation(), &impl);
    EXPECT_TRUE(a->getLocation().empty());
    EXPECT_TRUE(raises<ENot_Found_Err>([&] { impl.freeASModel(foreign); }, u"ASModel not found error."));
    EXPECT_NE(foreign, nullptr) << "a refused call keeps the variable";
    TdomASModel* none = nullptr;
    // A null model is accepted without error.
    impl.freeASModel(none);

    {
        // Appending b to the collection marks it as used. freeUnusedASModels then frees a, which
        // nothing uses, and only b remains.
        TdomASModelCollection collection(&impl);
        collection.appendASModel(b);
        impl.freeUnusedASModels();
        ASSERT_EQ(impl.getASModels().size(), 1u) << "a model a collection uses stays";
        EXPECT_EQ(impl.getASModels()[0], b);
    }
    // Leaving the scope destroys the collection, which drops its use of b, so b can then be freed.
    EXPECT_FALSE(b->isUsed()) << "a collection leaves its models when it goes";
    impl.freeASModel(b);
    EXPECT_EQ(b, nullptr);
    EXPECT_TRUE(impl.getASModels().empty());
    impl.createASModel();
    // clear also empties the model registry.
    impl.clear();
    EXPECT_TRUE(impl.getASModels().empty());
    (void)a;
}

// ------------------------------------------------------------------ hostile entity values

TEST_F(Store, HostileEntityValuesAreJudgedNotFatal) {
    TdomASEntityDecl* d = nullptr;
    WideString deep;
    // 200000 nested opening tags followed by the matching closing tags.
    for (int i = 0; i < 200000; ++i) deep += u"<a>";
    for (int i = 0; i < 200000; ++i) deep += u"</a>";
    model->addEntityDecl(u"deep", deep, d);
    EXPECT_EQ(d->getState(), AS_USABLE) << "deep markup is parsed without exhausting the stack";
    // The whole nested markup stays one part.
    EXPECT_EQ(d->getPartCount(), 1);

    // Drops the last "</a>", which is 4 units, so one element is left unclosed.
    deep.resize(deep.size() - 4);
    model->addEntityDecl(u"unclosed", deep, d);
    EXPECT_EQ(d->getState(), AS_UNUSABLE);

    // 0xD800 is a high surrogate with no low surrogate after it.
    model->addEntityDecl(u"surrogate", WideString(u"a") + char16_t(0xD800) + u"b", d);
    EXPECT_EQ(d->getState(), AS_UNUSABLE) << "a lone surrogate is no character";
    // The explicit length 3 keeps the embedded U+0000, which a plain literal would cut off.
    model->addEntityDecl(u"nul", WideString(u"a\0b", 3), d);
    EXPECT_EQ(d->getState(), AS_UNUSABLE);
    // 0xD83D followed by 0xDE00 is a valid surrogate pair, so it forms one character.
    model->addEntityDecl(u"pair", WideString(u"x") + char16_t(0xD83D) + char16_t(0xDE00), d);
    EXPECT_EQ(d->getState(), AS_USABLE);

    // Five million characters followed by an empty element, with impl's document list checked
    // empty afterwards.
    WideString big(5'000'000, u'x');
    big += u"<b/>";
    model->addEntityDecl(u"big", big, d);
    EXPECT_EQ(d->getState(), AS_USABLE);
    EXPECT_EQ(impl.getDocuments()->getLength(), 0);
}

TEST_F(Store, CharacterReferencesInParts) {
    TdomASEntityDecl* d = nullptr;
    // Three references give three parts. &#x1F600; lies above U+FFFF and becomes the pair D83D
    // DE00. &#38; yields a literal "&" inside the part, not the start of a reference. &#0065; with
    // its leading zero still means 65, which is "A".
    model->addEntityDecl(u"refs", u"&#x1F600;&#38;&#0065;", d);
    ASSERT_EQ(d->getState(), AS_USABLE);
    ASSERT_EQ(d->getPartCount(), 3);
    EXPECT_EQ(d->getPart(0)->getValue(), (WideString{char16_t(0xD83D), char16_t(0xDE00)}));
    EXPECT_EQ(d->getPart(1)->getValue(), u"&");
    EXPECT_EQ(d->getPart(2)->getValue(), u"A");
    // An index one past the last part returns null.
    EXPECT_EQ(d->getPart(3), nullptr);
}

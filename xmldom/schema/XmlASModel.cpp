// The declaration store: object lists and named maps, element declarations with their
// content models and attribute declarations, entity declarations with their silent test
// parse and replacement parts, notations, and the model that owns them all.
#include "XmlASModel.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string_view>

#include "DomExceptions.h"
#include "XmlChars.h"
#include "XmlDomContentMatch.h"
#include "XmlDomDocument.h"
#include "XmlDomElements.h"
#include "XmlDomEntityExpansion.h"
#include "XmlDomImpl.h"
#include "XmlParsers.h"
#include "XmlSources.h"
#include "XmlStrings.h"

namespace xmldom {

namespace {

// Each helper throws and never returns, so a one-line check such as "if (...)
// raiseNotSupported();" ends the call there.
[[noreturn]] void raiseInvalidCharacter() { throw EInvalid_Character_Err(msg::kInvalidCharacterErr); }
[[noreturn]] void raiseModelInUse() { throw EInuse_Err(msg::kContentModelInUseErr); }
[[noreturn]] void raiseNotSupported() { throw ENot_Supported_Err(msg::kNotSupportedErr); }

// The implementation of the test parse: errors stop the parse as they would for the user,
// but reach no error event.
class TdomSilentImplementation : public TDomImplementation {
public:
    // The base handler is not called, so nothing reaches an error event. Only a fatal error sets
    // go to false and stops the parse; warnings and other errors let it run on.
    void doError(TObject*, TdomError* error, bool& go) override {
        go = error->getSeverity() != DOM_SEVERITY_FATAL_ERROR;
    }
};

}  // namespace

// ---------------------------------------------------------------- TdomASObjectList

TdomASObject* TdomASObjectList::appendASObject(TdomASObject* object) {
    // No duplicate check is made: the same object can be appended twice. The argument is returned
    // so the call can be chained.
    items_.push_back(object);
    return object;
}

void TdomASObjectList::removeASObjectAt(int index) {
    // An index outside 0..length-1, such as the -1 from indexOf, is ignored without an exception.
    if (index >= 0 && index < getLength()) items_.erase(items_.begin() + index);
}

// Linear search by pointer identity; the first match wins, and -1 means absent.
int TdomASObjectList::indexOf(const TdomASObject* object) const {
    auto it = std::find(items_.begin(), items_.end(), object);
    return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

void TdomASObjectList::insertBefore(TdomASObject* object, const TdomASObject* ref) {
    // A null ref, or a ref not in the list, appends at the end. Otherwise the object takes ref's
    // position and ref moves one place right.
    int at = ref ? indexOf(ref) : -1;
    if (at < 0) items_.push_back(object);
    else items_.insert(items_.begin() + at, object);
}

// An absent object gives -1, which removeASObjectAt ignores, so removing a missing object does
// nothing.
void TdomASObjectList::removeASObject(const TdomASObject* object) { removeASObjectAt(indexOf(object)); }

// Out-of-range indexes give nullptr rather than an exception.
TdomASObject* TdomASObjectList::item(int index) const {
    return index >= 0 && index < getLength() ? items_[static_cast<size_t>(index)] : nullptr;
}

// ---------------------------------------------------------------- TdomASNamedObjectMap

namespace {
// FNV-1a over the units, with the high bits folded down for the slot mask: declaration names
// are short, and the general byte hash cost more than the lookup around it.
size_t hashName(std::u16string_view name) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (char16_t c : name) h = (h ^ c) * 0x100000001b3ull;
    // The xor with the value shifted down by 29 bits moves high bits into the low bits that "hash
    // & mask" uses. The unmasked value is kept in hashes_ for comparison.
    return static_cast<size_t>(h ^ (h >> 29));
}
}  // namespace

// Open addressing with linear probing: a slot holds an item's index plus one, and 0 marks an empty
// slot. The result is either the slot holding the name or the first empty slot met. The slot count
// is 16 or a doubling of it, so "& mask" wraps. The table is kept at most half full, so the probe
// always meets an empty slot and ends. Example: 16 slots and hash ending in 0x23 start at slot 3,
// then try 4, 5, and so on.
size_t TdomASNamedObjectMap::findSlot(std::u16string_view name, size_t hash) const {
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        uint32_t s = slots_[i];
        if (s == 0) return i;
        // The stored hash is compared first, so the name comparison runs only on a likely match.
        if (hashes_[s - 1] == hash && SameUnits(items_[s - 1]->getName(), name)) return i;
    }
}

// The table is rebuilt from hashes_ alone, so each slot again holds the current position plus one.
// This is needed whenever positions in items_ shift.
void TdomASNamedObjectMap::rebuildIndex(size_t slotCount) {
    std::vector<uint32_t> slots(slotCount, 0);
    slots_.swap(slots);
    const size_t mask = slotCount - 1;
    for (size_t k = 0; k < items_.size(); ++k) {
        size_t i = hashes_[k] & mask;
        while (slots_[i] != 0) i = (i + 1) & mask;
        slots_[i] = static_cast<uint32_t>(k + 1);
    }
}

// An empty map or an absent name throws NotFound rather than returning null.
TdomASObject* TdomASNamedObjectMap::removeNamedItem(const WideString& name) {
    if (slots_.empty()) throw ENot_Found_Err(msg::kNotFoundErr);
    size_t slot = findSlot(name, hashName(name));
    if (slots_[slot] == 0) throw ENot_Found_Err(msg::kNotFoundErr);
    size_t at = slots_[slot] - 1;
    TdomASObject* object = items_[at];
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(at));
    hashes_.erase(hashes_.begin() + static_cast<std::ptrdiff_t>(at));
    // Erasing shifts every later item down one place, and a plain emptied slot would cut other
    // names' probe chains. So the whole index is rebuilt at the same size.
    rebuildIndex(slots_.size());
    return object;
}

// An existing name is replaced in place: it keeps its position and hash, and the old object goes
// back to the caller. A new name returns nullptr.
TdomASObject* TdomASNamedObjectMap::setNamedItem(TdomASObject* object) {
    const size_t hash = hashName(object->getName());
    if (!slots_.empty()) {
        size_t slot = findSlot(object->getName(), hash);
        if (slots_[slot] != 0) {
            TdomASObject* old = items_[slots_[slot] - 1];
            items_[slots_[slot] - 1] = object;
            return old;
        }
    }
    // Room first, so nothing below can fail half-way; the index stays at most half full.
    if (items_.size() == items_.capacity()) {
        // Item storage grows 8, 16, 32 and so on, and hashes_ grows in step, so the two push_backs
        // below do not reallocate.
        size_t cap = items_.empty() ? 8 : items_.capacity() * 2;
        items_.reserve(cap);
        hashes_.reserve(cap);
    }
    // Keeps slots at most half full. Example: with 16 slots and 8 items, adding a ninth gives 9*2
    // = 18 > 16, so the table is rebuilt with 32 slots. The first insert, with no slots, builds
    // 16.
    if ((items_.size() + 1) * 2 > slots_.size()) rebuildIndex(slots_.empty() ? 16 : slots_.size() * 2);
    items_.push_back(object);
    hashes_.push_back(hash);
    // The name was found absent above, so findSlot returns an empty slot. It gets the new item's
    // position plus one, which is the new size.
    slots_[findSlot(object->getName(), hash)] = static_cast<uint32_t>(items_.size());
    return nullptr;
}

TdomASObject* TdomASNamedObjectMap::getNamedItem(const WideString& name) const {
    // findSlot needs a non-empty table for its mask, so an empty map answers here.
    if (slots_.empty()) return nullptr;
    uint32_t s = slots_[findSlot(name, hashName(name))];
    return s ? items_[s - 1] : nullptr;
}

// Positions follow insertion order, and later items move down after a removal.
TdomASObject* TdomASNamedObjectMap::item(int index) const {
    return index >= 0 && index < getLength() ? items_[static_cast<size_t>(index)] : nullptr;
}

// Only the map's storage is dropped; the objects are not deleted (freeAll deletes them first).
void TdomASNamedObjectMap::clear() {
    items_.clear();
    hashes_.clear();
    slots_.clear();
}

// ---------------------------------------------------------------- TdomASContentModel

namespace {

// The shared matcher's view of the store's content models.
struct TdomASMatchAdapter {
    using M = const TdomASContentModel*;
    // The matcher reads models only through these forwarding calls and never touches the model
    // class directly.
    uint8_t listOperator(M m) const { return m->getListOperator(); }
    uint8_t frequency(M m) const { return m->getFrequency(); }
    const WideString& name(M m) const { return m->getName(); }
    size_t subModelCount(M m) const { return static_cast<size_t>(m->getSubModelCount()); }
    M subModel(M m, size_t i) const { return m->getSubModel(static_cast<int>(i)); }
};

using TdomASMatcher = TdomContentMatcher<TdomASMatchAdapter, const TdomASContentModel*>;
using TdomASPointerMatcher =
    TdomContentMatcher<TdomASMatchAdapter, const TdomASContentModel*, std::vector<const WideString*>>;

// Runs one matching entry point with the caller's error flag.
template <class F, class Names>
bool runMatch(const Names& names, bool& error, F f) {
    TdomASMatchAdapter adapter;
    TdomContentMatcher<TdomASMatchAdapter, const TdomASContentModel*, Names> matcher(adapter, names);
    TdomContentMatchState st;
    // Each call gets a fresh matcher and a fresh state, so nothing carries over between tests.
    bool r = f(matcher, st);
    // A matcher error or too-deep state is reported through the flag. In that case a true result
    // from f still counts as no match.
    error = st.error || st.tooDeep;
    return r && !error;
}

}  // namespace

// Only an AS_ELEMENT_NAME model keeps the name; choice and sequence models get an empty one. The
// owner model is read from ownerElementDecl, so it must not be null.
TdomASContentModel::TdomASContentModel(TdomASElementDecl* ownerElementDecl, const WideString& name,
                                       uint8_t listOperator)
    : TdomASObject(ownerElementDecl->getOwnerASModel(), listOperator == AS_ELEMENT_NAME ? name : WideString(),
                   AS_CONTENT_MODEL),
      ownerElementDecl_(ownerElementDecl), listOperator_(listOperator) {}

// Only a choice or sequence can hold sub-models, and only of operators up to AS_SEQUENCE.
bool TdomASContentModel::allowsSubModelOperator(uint8_t op) const {
    return (listOperator_ == AS_CHOICE || listOperator_ == AS_SEQUENCE) && op <= AS_SEQUENCE;
}

// The cast holds because appendSubModel and insertSubModelBefore only ever add content models.
TdomASContentModel* TdomASContentModel::getSubModel(int index) const {
    return static_cast<TdomASContentModel*>(subModels_.item(index));
}

// index is both in and out: the position in names where matching starts and where it stopped.
bool TdomASContentModel::choiceTest(const std::vector<WideString>& names, size_t& index, bool& error,
                                    bool optional) const {
    return runMatch(names, error, [&](const TdomASMatcher& m, TdomContentMatchState& st) {
        return m.choiceTest(this, index, st, optional, 0);
    });
}

bool TdomASContentModel::nameTest(const std::vector<WideString>& names, size_t& index, bool& error,
                                  bool optional) const {
    // nameTest takes no state, so the error flag comes from the untouched fresh state.
    return runMatch(names, error,
                    [&](const TdomASMatcher& m, TdomContentMatchState&) { return m.nameTest(this, index, optional); });
}

bool TdomASContentModel::sequenceTest(const std::vector<WideString>& names, size_t& index, bool& error,
                                      bool optional) const {
    return runMatch(names, error, [&](const TdomASMatcher& m, TdomContentMatchState& st) {
        return m.sequenceTest(this, index, st, optional, 0);
    });
}

bool TdomASContentModel::contentModelTest(const std::vector<WideString>& names, size_t& index, bool& error,
                                          bool optional) const {
    return runMatch(names, error, [&](const TdomASMatcher& m, TdomContentMatchState& st) {
        return m.test(this, index, st, optional, 0);
    });
}

// Unlike contentModelTest, this entry applies the model's own frequency and takes no optional
// flag.
bool TdomASContentModel::contentModelTestWithFrequency(const std::vector<WideString>& names, size_t& index,
                                                       bool& error) const {
    return runMatch(names, error, [&](const TdomASMatcher& m, TdomContentMatchState& st) {
        return m.withFrequency(this, index, st, 0);
    });
}

// Same match as contentModelTestWithFrequency, but over pointers to names the caller already
// holds.
bool TdomASContentModel::testChildNames(const std::vector<const WideString*>& names, size_t& index, bool& error) const {
    return runMatch(names, error, [&](const TdomASPointerMatcher& m, TdomContentMatchState& st) {
        return m.withFrequency(this, index, st, 0);
    });
}

// The checks run in this order: null gives NotSupported, in use gives InUse, another element's
// model gives WrongElementDecl, and a disallowed operator gives NotSupported. A cycle then gives
// HierarchyRequest. Any failure leaves both models unchanged.
void TdomASContentModel::checkNewSubModel(TdomASContentModel* model) const {
    if (!model) raiseNotSupported();
    if (model->inUse_) raiseModelInUse();
    if (model->ownerElementDecl_ != ownerElementDecl_) throw EAS_Wrong_Element_Decl_Err(msg::kWrongElementDeclErr);
    if (!allowsSubModelOperator(model->listOperator_)) raiseNotSupported();
    // A model may not contain itself: the walk up from here must not meet it.
    for (const TdomASContentModel* p = this; p; p = p->parent_)
        if (p == model) throw EHierarchy_Request_Err(msg::kHierarchyRequestErr);
}

TdomASContentModel* TdomASContentModel::appendSubModel(TdomASContentModel* model) {
    checkNewSubModel(model);
    // The in-use flag and parent are set only after the list holds the model. A model in use is
    // refused by checkNewSubModel, so a model has at most one parent.
    subModels_.appendASObject(model);
    model->inUse_ = true;
    model->parent_ = this;
    return model;
}

TdomASContentModel* TdomASContentModel::insertSubModelBefore(TdomASContentModel* model, TdomASContentModel* ref) {
    checkNewSubModel(model);
    // A null ref, or one that is not a child here, appends at the end.
    subModels_.insertBefore(model, ref);
    model->inUse_ = true;
    model->parent_ = this;
    return model;
}

// A null model or a model that is not a child throws NotFound. On success the flag and parent are
// cleared, so the model can be attached again or removed.
TdomASContentModel* TdomASContentModel::removeSubModel(TdomASContentModel* model) {
    int at = model ? subModels_.indexOf(model) : -1;
    if (at < 0) throw ENot_Found_Err(msg::kNodeNotFoundErr);
    subModels_.removeASObjectAt(at);
    model->inUse_ = false;
    model->parent_ = nullptr;
    return model;
}

// ---------------------------------------------------------------- TdomASAttributeDecl

TdomASAttributeDecl::TdomASAttributeDecl(TdomASElementDecl* ownerElement, const WideString& name)
    : TdomASObject(ownerElement->getOwnerASModel(), name, AS_ATTRIBUTE_DECLARATION), ownerElement_(ownerElement) {
    // The enumeration keeps duplicate values rather than rejecting them.
    enumeration_.setDuplicates(dupAccept);
}

// ---------------------------------------------------------------- TdomASElementDecl

TdomASElementDecl::TdomASElementDecl(TdomASModel* ownerModel, const WideString& name, uint8_t contentType)
    : TdomASObject(ownerModel, name, AS_ELEMENT_DECLARATION), contentType_(contentType) {}

// The decl owns every attribute decl and every content model it created. That covers nested models
// and the one set as content model, since all are listed in contentModels_.
TdomASElementDecl::~TdomASElementDecl() {
    for (int i = 0; i < attributeDecls_.getLength(); ++i) delete attributeDecls_.item(i);
    for (int i = 0; i < contentModels_.getLength(); ++i) delete contentModels_.item(i);
}

void TdomASElementDecl::setContentType(uint8_t value) {
    // The content type can be set once, and only while it is still AS_CONTENT_UNDEFINED.
    if (contentType_ != AS_CONTENT_UNDEFINED) throw ENo_Modification_Allowed_Err(msg::kNoModificationAllowedErr);
    contentType_ = value;
}

// Only element, mixed and strict mixed content take a top-level model, and it must be a choice or
// sequence. An AS_ELEMENT_NAME model can only be a sub-model.
bool TdomASElementDecl::allowsContentModelOperator(uint8_t op) const {
    switch (contentType_) {
    case AS_CONTENT_ELEMENT:
    case AS_CONTENT_MIXED:
    case AS_CONTENT_STRICT_MIXED: return op == AS_CHOICE || op == AS_SEQUENCE;
    default: return false;
    }
}

// The model is listed in contentModels_ before release, so the decl owns it. If the append throws,
// the unique_ptr frees it. The new model is not in use.
TdomASContentModel* TdomASElementDecl::createContentModel(const WideString& name, uint8_t listOperator) {
    if (listOperator > AS_SEQUENCE) raiseNotSupported();
    auto model = std::make_unique<TdomASContentModel>(this, name, listOperator);
    contentModels_.appendASObject(model.get());
    return model.release();
}

// A model still in use, as content model or as a child, throws InUse. On success the caller's
// pointer is set to null.
void TdomASElementDecl::removeContentModel(TdomASContentModel*& model) {
    if (!model) return;
    if (model->inUse_) raiseModelInUse();
    int at = contentModels_.indexOf(model);
    if (at < 0) throw ENot_Found_Err(msg::kNodeNotFoundErr);
    while (model->getSubModelCount() > 0) model->removeSubModel(model->getSubModel(model->getSubModelCount() - 1));
    // The children were detached from the last one back. They stay listed in contentModels_ as
    // free models, so they are not deleted with their parent.
    contentModels_.removeASObjectAt(at);
    delete model;
    model = nullptr;
}

// Setting the current model again changes nothing. Null detaches the current one. The old model is
// marked free and returned, not deleted; it is still owned through contentModels_.
TdomASContentModel* TdomASElementDecl::setContentModel(TdomASContentModel* model) {
    TdomASContentModel* old = contentModel_;
    if (model == old) return old;
    if (!model) {
        if (old) old->inUse_ = false;
        contentModel_ = nullptr;
        return old;
    }
    // All checks come before any flag changes, so a refused model leaves the current one in place.
    if (model->ownerElementDecl_ != this) throw EAS_Wrong_Element_Decl_Err(msg::kWrongElementDeclErr);
    if (!allowsContentModelOperator(model->listOperator_)) raiseNotSupported();
    if (model->inUse_) raiseModelInUse();
    model->inUse_ = true;
    if (old) old->inUse_ = false;
    contentModel_ = model;
    return old;
}

TdomASAttributeDecl* TdomASElementDecl::findAttributeDecl(const WideString& name) const {
    return static_cast<TdomASAttributeDecl*>(attributeDecls_.getNamedItem(name));
}

// Returns false with decl set to the existing declaration when the name is taken. It returns true
// with a new one otherwise. A name that is not an XML name throws.
bool TdomASElementDecl::addAttributeDecl(const WideString& name, TdomASAttributeDecl*& decl) {
    if (!IsXmlName(name)) raiseInvalidCharacter();
    if ((decl = findAttributeDecl(name))) return false;
    auto made = std::make_unique<TdomASAttributeDecl>(this, name);
    attributeDecls_.setNamedItem(made.get());
    // The change is announced only once the map holds the new decl.
    EntityDeclarationsChanged();
    decl = made.release();
    return true;
}

// Returns false for an absent name. Otherwise the change is announced, and the decl is removed and
// deleted.
bool TdomASElementDecl::removeAttributeDecl(const WideString& name) {
    if (!attributeDecls_.getNamedItem(name)) return false;
    EntityDeclarationsChanged();
    delete attributeDecls_.removeNamedItem(name);
    return true;
}

// ---------------------------------------------------------------- TdomASEntityDecl

TdomASEntityDecl::TdomASEntityDecl(TdomASModel* ownerModel, const WideString& name, const WideString& value,
                                   const WideString& publicId, const WideString& systemId,
                                   const WideString& notationName)
    : TdomASObject(ownerModel, name, AS_ENTITY_DECLARATION), publicId_(publicId), systemId_(systemId),
      notationName_(notationName) {
    // Only an internal entity has its value parsed now; an external one keeps no value until
    // resolve().
    if (!isExternal()) setLiteralValue(value);
}

TdomASEntityDecl::~TdomASEntityDecl() { clearParts(); }

void TdomASEntityDecl::clearParts() {
    // The decl owns its parts and deletes them whenever its value is replaced or it is destroyed.
    for (TdomASEntityModel* p : parts_) delete p;
    parts_.clear();
}

TdomASEntityModel* TdomASEntityDecl::getPart(int index) const {
    return index >= 0 && index < getPartCount() ? parts_[static_cast<size_t>(index)] : nullptr;
}

namespace {

// Text that is plainly well-formed content: XML characters only, no markup and no "]]>".
bool isPlainContent(std::u16string_view text) {
    // Example: "a]]>b" fails at the "]". A high surrogate must be followed by a low one, and the
    // pair is skipped as one. A lone low surrogate fails below, as does any unit IsXmlCharUnit
    // rejects.
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c == u'<' || c == u'&') return false;
        if (c == u']' && text.substr(i, 3) == u"]]>") return false;
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
            ++i;
            continue;
        }
        if (!IsXmlCharUnit(c) || (c >= 0xDC00 && c <= 0xDFFF)) return false;
    }
    return true;
}

// Parses the text as element content into a scratch document; false on any exception.
bool parsesAsContent(TXmlToDomParser& parser, const WideString& text) {
    TDomImplementation* impl = parser.getDOMImpl();
    // The scratch document gets the document element "dummy" as a parent for the parsed content.
    // It is freed whether the parse succeeded or threw.
    TdomDocument* scratch = nullptr;
    bool ok = true;
    try {
        scratch = impl->createDocument(u"dummy", nullptr);
        parser.parseWideStringInto(text, WideString(), WideString(), scratch->getDocumentElement());
    } catch (...) {
        ok = false;
    }
    if (scratch) impl->freeDocument(scratch);
    return ok;
}

}  // namespace

void TdomASEntityDecl::setLiteralValue(const WideString& value) {
    // The change is announced first, and the old parts and attribute fitness are dropped. An empty
    // value then needs nothing more: it is usable and has no parts.
    EntityDeclarationsChanged();
    literalValue_ = value;
    clearParts();
    attributeUsable_ = false;
    if (value.empty()) {
        state_ = AS_USABLE;
        return;
    }
    // Plain text needs no parse; everything else is parsed silently on the model's own
    // implementation, so a value unfit as content never reaches the user's error events.
    bool wellFormed = isPlainContent(value);
    if (!wellFormed) {
        // The fallback implementation is declared before its parser, so the parser is destroyed
        // first and never outlives the implementation it points to. The fallback is built only
        // when no owner model supplies a test parser.
        std::optional<TdomSilentImplementation> impl;
        std::optional<TXmlToDomParser> own;
        TXmlToDomParser* parser = ownerModel_ ? ownerModel_->getTestParser() : nullptr;
        if (!parser) {
            impl.emplace();
            own.emplace();
            own->SetDOMImpl(&*impl);
            parser = &*own;
        }
        wellFormed = parsesAsContent(*parser, value);
        // Unfit as content only for a "]]>" in its text, and free of "<" (which no attribute
        // value may hold): fit for attribute values.
        if (!wellFormed && value.find(u'<') == WideString::npos && value.find(u"]]>") != WideString::npos) {
            // Each "]]>" gets its ">" replaced by "&gt;". Example: "a]]>b" becomes "a]]&gt;b". The
            // search goes on from the replaced position.
            WideString escaped = value;
            for (size_t at = escaped.find(u"]]>"); at != WideString::npos; at = escaped.find(u"]]>", at + 2))
                escaped.replace(at + 2, 1, u"&gt;");
            attributeUsable_ = parsesAsContent(*parser, escaped);
        }
    }
    // attributeUsable_ is only set by the escaped test above, so a usable value keeps it false.
    state_ = wellFormed ? AS_USABLE : AS_UNUSABLE;
    if (state_ != AS_USABLE) return;
    // Each cut part becomes an entity model. Ownership moves into parts_ only after push_back
    // succeeds, so a failing push still frees the model.
    for (TdomEntityPart& part : CutLiteralValue(value)) {
        auto made = std::make_unique<TdomASEntityModel>(ownerModel_, static_cast<uint8_t>(part.kind), part.text);
        parts_.push_back(made.get());
        made.release();
    }
}

bool TdomASEntityDecl::resolve() {
    // Any state other than AS_UNRESOLVED counts as settled and returns true, unusable included.
    // Only an external parsed entity can be fetched.
    if (state_ != AS_UNRESOLVED) return true;
    if (!isExternal() || !isParsed()) return false;
    TDomImplementation* impl = ownerModel_ ? ownerModel_->getDomImplementation() : nullptr;
    if (!impl) return false;
    std::unique_ptr<TStream> stream;
    TXmlParserAction action = PARSER_NONE;
    // With no base URI of its own, the model's location serves as the base.
    impl->doExternalParsedEntity(baseUri_.empty() ? ownerModel_->getLocation() : baseUri_, publicId_, systemId_, stream,
                                 action);
    // When the implementation's handler delivers nothing, the state stays AS_UNRESOLVED, so a
    // later call tries again.
    if (action == PARSER_NONE || !stream) return false;
    // Text that was delivered but is no parsed entity (bytes that are not characters of its
    // encoding, a faulty or foreign declaration) is unusable, as content that does not parse
    // is: a reference to it is a fatal error, not one that could not be resolved.
    const auto unusable = [this] {
        EntityDeclarationsChanged();
        literalValue_.clear();
        clearParts();
        state_ = AS_UNUSABLE;
        return false;
    };
    try {
        // Unusable covers a faulty declaration, a mismatched encoding, or a declaration kind other
        // than text, XML-or-text or none.
        TXmlInputSource source(stream.get(), 4096, 1, publicId_, systemId_);
        const uint8_t kind = source.getDeclarationKind();
        if (source.hasDeclarationFault() || source.hasEncodingMismatch() ||
            !(kind == kDeclText || kind == kDeclXmlOrText || kind == kDeclNone))
            return unusable();
        WideString text;
        source.getRemainingText(text);
        // The text is the entity's input: its line ends are normalized as a document's are.
        XmlNormalizeLineEnds(text);
        // setLiteralValue sets the state to usable or unusable, and the return value reads it
        // back.
        setLiteralValue(text);
    } catch (const EConvertError&) {
        return unusable();
    } catch (const Exception&) {
        return false;
    }
    return state_ == AS_USABLE;
}

// ---------------------------------------------------------------- TdomASModel

TdomASModel::TdomASModel(TDomImplementation* domImpl) : TdomCustomASModel(domImpl) {}

TdomASModel::~TdomASModel() { clear(); }

namespace {
void freeAll(TdomASNamedObjectMap& map) {
    for (int i = 0; i < map.getLength(); ++i) delete map.item(i);
    map.clear();
}
}  // namespace

// The change is announced, and the model is taken out of every collection that lists it, each
// occurrence removed. Then all declarations are deleted.
void TdomASModel::clear() {
    EntityDeclarationsChanged();
    while (!collections_.empty()) {
        TdomASModelCollection* c = collections_.back();
        collections_.pop_back();
        c->models_.erase(std::remove(c->models_.begin(), c->models_.end(), this), c->models_.end());
    }
    freeAll(elementDecls_);
    freeAll(entityDecls_);
    freeAll(notationDecls_);
}

// Built once and reused for every test parse for the model's lifetime. Its silent implementation
// is owned by the model too.
TXmlToDomParser* TdomASModel::getTestParser() {
    if (!testParser_) {
        if (!silentImpl_) silentImpl_ = std::make_unique<TdomSilentImplementation>();
        auto parser = std::make_unique<TXmlToDomParser>();
        parser->SetDOMImpl(silentImpl_.get());
        testParser_ = std::move(parser);
    }
    return testParser_.get();
}

TdomASAttributeDecl* TdomASModel::findAttributeDecl(const WideString& elementName, const WideString& name) const {
    TdomASElementDecl* e = findElementDecl(elementName);
    return e ? e->findAttributeDecl(name) : nullptr;
}

TdomASElementDecl* TdomASModel::findElementDecl(const WideString& name) const {
    return static_cast<TdomASElementDecl*>(elementDecls_.getNamedItem(name));
}

TdomASEntityDecl* TdomASModel::findEntityDecl(const WideString& name) const {
    return static_cast<TdomASEntityDecl*>(entityDecls_.getNamedItem(name));
}

TdomASNotationDecl* TdomASModel::findNotationDecl(const WideString& name) const {
    return static_cast<TdomASNotationDecl*>(notationDecls_.getNamedItem(name));
}

namespace {
// Presence is checked first, so removeNamedItem never throws NotFound here and a missing name just
// gives false.
bool removeAndFree(TdomASNamedObjectMap& map, const WideString& name) {
    if (!map.getNamedItem(name)) return false;
    delete map.removeNamedItem(name);
    return true;
}
}  // namespace

// The change is announced even when no declaration of that name exists.
bool TdomASModel::removeElementDecl(const WideString& name) {
    EntityDeclarationsChanged();
    return removeAndFree(elementDecls_, name);
}
bool TdomASModel::removeEntityDecl(const WideString& name) {
    EntityDeclarationsChanged();
    return removeAndFree(entityDecls_, name);
}
// Removing a notation announces no change, unlike removing an element or entity.
bool TdomASModel::removeNotationDecl(const WideString& name) { return removeAndFree(notationDecls_, name); }

// Adding an element declaration announces no change; an existing name returns false with decl set
// to it.
bool TdomASModel::addElementDecl(const WideString& name, uint8_t contentType, TdomASElementDecl*& decl) {
    if (!IsXmlName(name)) raiseInvalidCharacter();
    if ((decl = findElementDecl(name))) return false;
    auto made = std::make_unique<TdomASElementDecl>(this, name, contentType);
    elementDecls_.setNamedItem(made.get());
    decl = made.release();
    return true;
}

// An internal entity: its value is tested and cut into parts by the constructor, before the change
// is announced.
bool TdomASModel::addEntityDecl(const WideString& name, const WideString& value, TdomASEntityDecl*& decl) {
    if (!IsXmlName(name)) raiseInvalidCharacter();
    if ((decl = findEntityDecl(name))) return false;
    auto made = std::make_unique<TdomASEntityDecl>(this, name, value, WideString(), WideString(), WideString());
    entityDecls_.setNamedItem(made.get());
    EntityDeclarationsChanged();
    decl = made.release();
    return true;
}

bool TdomASModel::addEntityDecl(const WideString& name, const WideString& publicId, const WideString& systemId,
                                const WideString& notationName, TdomASEntityDecl*& decl) {
    // An empty notation name skips its name check; the identifiers must hold only characters
    // allowed in system and public identifiers.
    if (!IsXmlName(name) || !IsXmlSystemChars(systemId) || !IsXmlPubidChars(publicId) ||
        (!notationName.empty() && !IsXmlName(notationName)))
        raiseInvalidCharacter();
    if ((decl = findEntityDecl(name))) return false;
    auto made = std::make_unique<TdomASEntityDecl>(this, name, WideString(), publicId, systemId, notationName);
    entityDecls_.setNamedItem(made.get());
    EntityDeclarationsChanged();
    decl = made.release();
    return true;
}

bool TdomASModel::addNotationDecl(const WideString& name, const WideString& publicId, const WideString& systemId,
                                  TdomASNotationDecl*& decl) {
    // The name and both identifiers are checked before the duplicate lookup, so a bad name throws
    // even if a notation of that name exists.
    if (!IsXmlName(name) || !IsXmlSystemChars(systemId) || !IsXmlPubidChars(publicId)) raiseInvalidCharacter();
    if ((decl = findNotationDecl(name))) return false;
    auto made = std::make_unique<TdomASNotationDecl>(this, name, publicId, systemId);
    notationDecls_.setNamedItem(made.get());
    decl = made.release();
    return true;
}

}  // namespace xmldom

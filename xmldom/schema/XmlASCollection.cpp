// The collection of schema models one document uses: look-ups across its models, entity
// resolution and attribute-value normalization on the shared expansion engine (one budget per
// call, or the owner document's run), the entities' shapes kept while their declarations stay
// unchanged, the entity tests, error reports and the check of the models themselves.
#include <algorithm>
#include <optional>
#include <unordered_set>

#include "DomExceptions.h"
#include "XmlASMessages.h"
#include "XmlASModel.h"
#include "XmlChars.h"
#include "XmlDomDocument.h"
#include "XmlDomEntityExpansion.h"
#include "XmlDomImpl.h"
#include "XmlDomSchema.h"
#include "XmlErrorKinds.h"

namespace xmldom {

// A null implementation is refused, so domImpl_ is never null afterwards. The owner document may
// be null: resolveEntity then keeps the default expansion limits, normalizeAttributeValue passes
// no budget, and error reports go to domImpl_.
TdomASModelCollection::TdomASModelCollection(TDomImplementation* domImpl, TdomDocument* ownerDocument)
    : domImpl_(domImpl), ownerDocument_(ownerDocument) {
    if (!domImpl) throw ENot_Supported_Err(msg::kNotSupportedErr);
}

// Clearing removes this collection from each model's list of collections, so no model keeps a link
// to the destroyed collection.
TdomASModelCollection::~TdomASModelCollection() { clear(); }

// Everything is checked before anything changes. A null model, a model of another implementation
// and one already held are refused, so each model is held at most once.
void TdomASModelCollection::checkNewModel(TdomASModel* model) const {
    if (!model) throw ENot_Supported_Err(msg::kNotSupportedErr);
    if (model->getDomImplementation() != domImpl_) throw EWrong_DOM_Implementation_Err(msg::kWrongDOMImplementationErr);
    for (TdomASModel* m : models_)
        if (m == model) throw EInuse_Err(msg::kInuseASModelErr);
}

void TdomASModelCollection::appendASModel(TdomASModel* model) {
    checkNewModel(model);
    EntityDeclarationsChanged();
    // Room is reserved first so the final push_back cannot throw. If reserving or the model's
    // back-link fails, neither list has changed, so the two lists never disagree.
    models_.reserve(models_.size() + 1);
    model->collections_.push_back(this);
    models_.push_back(model);
}

void TdomASModelCollection::insertASModel(int index, TdomASModel* model) {
    checkNewModel(model);
    EntityDeclarationsChanged();
    // The index may equal the length, which appends. Any index outside 0..length throws and leaves
    // both lists as they were.
    if (index < 0 || index > getLength()) throw EIndex_Size_Err(msg::kIndexSizeErr);
    models_.reserve(models_.size() + 1);
    model->collections_.push_back(this);
    models_.insert(models_.begin() + index, model);
}

void TdomASModelCollection::clear() {
    EntityDeclarationsChanged();
    // std::erase removes every link from the model to this collection before the list is emptied.
    for (TdomASModel* m : models_) std::erase(m->collections_, this);
    models_.clear();
}

TdomASModel* TdomASModelCollection::item(int index) const {
    // An index out of range, including a negative one, yields null rather than an exception.
    return index >= 0 && index < getLength() ? models_[static_cast<size_t>(index)] : nullptr;
}

TdomASAttributeDecl* TdomASModelCollection::findAttributeDecl(const WideString& elementName,
                                                              const WideString& name) const {
    // Models are searched in list order, so a declaration in an earlier model hides one of the
    // same name in a later model. The three look-ups below keep the same order.
    for (TdomASModel* m : models_)
        if (TdomASAttributeDecl* d = m->findAttributeDecl(elementName, name)) return d;
    return nullptr;
}

TdomASElementDecl* TdomASModelCollection::findElementDecl(const WideString& name) const {
    for (TdomASModel* m : models_)
        if (TdomASElementDecl* d = m->findElementDecl(name)) return d;
    return nullptr;
}

TdomASEntityDecl* TdomASModelCollection::findEntityDecl(const WideString& name) const {
    for (TdomASModel* m : models_)
        if (TdomASEntityDecl* d = m->findEntityDecl(name)) return d;
    return nullptr;
}

TdomASNotationDecl* TdomASModelCollection::findNotationDecl(const WideString& name) const {
    for (TdomASModel* m : models_)
        if (TdomASNotationDecl* d = m->findNotationDecl(name)) return d;
    return nullptr;
}

bool TdomASModelCollection::getReplacementText(const WideString& name, WideString& text) const {
    TdomASEntityDecl* d = findEntityDecl(name);
    if (!d) return false;
    // The literal value is handed back as declared: references inside it are not expanded here,
    // unlike in resolveEntity.
    text = d->getLiteralValue();
    return true;
}

// ---------------------------------------------------------------- expansion

namespace {

void fillFacts(const TdomASEntityDecl* d, TdomEntityFacts& facts) {
    facts.external = d->isExternal();
    facts.unparsed = !d->isParsed();
    facts.state = d->getState();
    facts.attributeUsable = d->isAttributeUsable();
    facts.literalValue = d->getLiteralValue();
}

/// The collection's declarations as the expansion engine looks them up, without fetching.
TdomEntityLookup declaredIn(const TdomASModelCollection* collection) {
    // The boolean the engine passes is ignored, so a declaration is reported in whatever state it
    // has and is never resolved here. The lookup built in refersToXyz differs in this.
    return [collection](const WideString& n, bool, TdomEntityFacts& facts) {
        TdomASEntityDecl* d = collection->findEntityDecl(n);
        if (!d) return false;
        fillFacts(d, facts);
        return true;
    };
}

}  // namespace

TdomEntityShapes& TdomASModelCollection::entityShapes() const {
    // The shapes belong to one generation of the declarations. When the generation has moved on
    // since they were filled, they are dropped and refilled by later questions.
    if (shapesGeneration_ != EntityDeclarationsGeneration()) {
        shapes_.clear();
        shapesGeneration_ = EntityDeclarationsGeneration();
    }
    return shapes_;
}

namespace {

bool isSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

/// Follows a replacement text part after part as the parser will read it, to find the start
/// tags of its elements. Stops (Broken) where what follows cannot be told from this text alone:
/// a "<" at the end of a part, a reference where no data may be.
class StartTagScan {
public:
    // Broken is final: no method leaves it, and text returns at once. Once set, the scan reports
    // no more tags.
    enum State : uint8_t { Content, Tag, EndTag, Comment, CData, PI, Broken };
    State state() const { return state_; }
    void stop() { state_ = Broken; }
    /// A character reference or predefined entity: data where it stands, kept as a reference.
    void data() {
        // Inside a tag, the reference becomes a placeholder "&" in the gathered tag text. In an
        // end tag, comment, CDATA section or processing instruction, the scan cannot tell how the
        // reference is read, so it breaks.
        if (state_ == Tag) tag_ += u'&';
        else if (state_ != Content) state_ = Broken;
    }
    /// A declared entity referenced inside a tag: its text may hold quotes, so the tag is not
    /// counted.
    void taint() { tainted_ = true; }
    /// Markup text; onTag is given each start tag met whole (between "<" and ">").
    template <class OnTag>
    void text(std::u16string_view t, OnTag&& onTag) {
        size_t i = 0;
        const size_t n = t.size();
        // When the closing string is not in this part, the rest of the part is consumed and the
        // state stays, so the search goes on in the next part.
        auto skipPast = [&](std::u16string_view close) {
            const size_t end = t.find(close, i);
            if (end == std::u16string_view::npos) {
                i = n;
                return;
            }
            i = end + close.size();
            state_ = Content;
        };
        while (i < n && state_ != Broken) {
            switch (state_) {
            // Text before the next "<" is skipped, and the characters after "<" pick the state. A
            // "<" as the last character of a part is Broken, since the next part decides what it
            // opens. A "<!" that opens neither a comment nor a CDATA section is Broken as well.
            case Content: {
                const size_t lt = t.find(u'<', i);
                if (lt == std::u16string_view::npos) return;
                const std::u16string_view rest = t.substr(lt);
                if (rest.size() < 2) {
                    state_ = Broken;
                } else if (rest[1] == u'/') {
                    state_ = EndTag;
                    i = lt + 2;
                } else if (rest[1] == u'?') {
                    state_ = PI;
                    i = lt + 2;
                } else if (rest.starts_with(u"<!--")) {
                    state_ = Comment;
                    i = lt + 4;
                } else if (rest.starts_with(u"<![CDATA[")) {
                    state_ = CData;
                    i = lt + 9;
                } else if (rest[1] == u'!') {
                    state_ = Broken;
                } else {
                    // A new start tag clears the gathered text, the open quote and the taint left
                    // from the previous tag.
                    state_ = Tag;
                    tag_.clear();
                    quote_ = 0;
                    tainted_ = false;
                    i = lt + 1;
                }
                break;
            }
            case Tag: {
                const size_t from = i;
                // A ">" ends the tag only outside quotes. An open quote is kept in quote_ across
                // parts, so the tag text a x='>' ends only at the ">" after the closing quote.
                for (; i < n; ++i) {
                    const char16_t c = t[i];
                    if (quote_) {
                        if (c == quote_) quote_ = 0;
                    } else if (c == u'"' || c == u'\'') {
                        quote_ = c;
                    } else if (c == u'>') {
                        break;
                    }
                }
                std::u16string_view whole = t.substr(from, i - from);
                // A tag begun in an earlier part is gathered; one within this part is read in place.
                if (!tag_.empty() || i == n) {
                    tag_.append(whole);
                    whole = tag_;
                }
                if (i == n) return;  // goes on in the next part
                ++i;
                state_ = Content;
                if (!tainted_) onTag(whole);
                break;
            }
            case EndTag: skipPast(u">"); break;
            case Comment: skipPast(u"-->"); break;
            case CData: skipPast(u"]]>"); break;
            case PI: skipPast(u"?>"); break;
            case Broken: return;
            }
        }
    }

private:
    State state_ = Content;
    char16_t quote_ = 0;
    bool tainted_ = false;
    WideString tag_;
};

/// The element type and attribute names of a start tag's text (between "<" and ">"); false
/// when it is no well-formed start tag.
bool readStartTag(std::u16string_view tag, std::u16string_view& type, std::vector<std::u16string_view>& names) {
    // Example: b c='1' d="2"/ gives type b and names c and d. The text b c fails for want of "=",
    // and b/x fails because "/" may stand only last. Names and values are cut apart, not checked
    // as XML names.
    names.clear();
    const size_t n = tag.size();
    size_t k = 0;
    while (k < n && !isSpace(tag[k]) && tag[k] != u'/') ++k;
    type = tag.substr(0, k);
    if (type.empty()) return false;
    for (;;) {
        while (k < n && isSpace(tag[k])) ++k;
        if (k == n) return true;
        if (tag[k] == u'/') return k + 1 == n;
        const size_t from = k;
        while (k < n && !isSpace(tag[k]) && tag[k] != u'=' && tag[k] != u'/') ++k;
        if (k == from) return false;
        names.push_back(tag.substr(from, k - from));
        while (k < n && isSpace(tag[k])) ++k;
        if (k == n || tag[k] != u'=') return false;
        ++k;
        while (k < n && isSpace(tag[k])) ++k;
        if (k == n || (tag[k] != u'"' && tag[k] != u'\'')) return false;
        // A value ends at the next quote of its own kind, so the other kind of quote may stand
        // inside it.
        const size_t close = tag.find(tag[k], k + 1);
        if (close == std::u16string_view::npos) return false;
        k = close + 1;
    }
}

// Counts are capped at a quarter of SIZE_MAX.
constexpr size_t kMaxCount = SIZE_MAX / 4;

// b is capped before the sum, so when a is no larger than the cap, the sum stays below half of
// SIZE_MAX and cannot wrap. For example, addSaturated(kMaxCount, SIZE_MAX) yields kMaxCount.
size_t addSaturated(size_t a, size_t b) { return std::min(kMaxCount, a + std::min(kMaxCount, b)); }

}  // namespace

bool TdomASModelCollection::contentMade(const WideString& entity, TdomContentMade& made) const {
    // made is zeroed first, so every true return that sets no counts reports nothing made.
    made = {};
    TdomASEntityDecl* decl = findEntityDecl(entity);
    // Undeclared and unparsed entities make no content and report zero.
    if (!decl || !decl->isParsed()) return true;
    const TdomEntityShapes::Shape shape = entityShapes().of(entity, declaredIn(this));
    // Only a circular chain, or one with an entity not yet fetched, gives false, because its
    // counts are unknown.
    if (shape.circular || shape.unfetched) return false;
    // Content that cannot be made is not made: undeclared inside, too deep, unusable.
    if (shape.undeclared || shape.height > TdomExpansionLimits{}.maxDepth || decl->getState() != AS_USABLE) return true;
    // Characters from external entities are not counted, and the subtraction is clamped. Length
    // 120 with 20 external gives 100; length 100 with 150 external gives 0.
    made.chars = shape.length - std::min(shape.length, shape.external);
    made.nodes = shape.nodes;
    made.external = decl->isExternal();
    return true;
}

size_t TdomASModelCollection::defaultsMade(const WideString& entity) const {
    // The gates match contentMade's, except that a circular or unfetched chain gives 0 here rather
    // than false.
    TdomASEntityDecl* decl = findEntityDecl(entity);
    if (!decl || !decl->isParsed()) return 0;
    const TdomEntityShapes::Shape shape = entityShapes().of(entity, declaredIn(this));
    if (shape.circular || shape.unfetched || shape.undeclared || shape.height > TdomExpansionLimits{}.maxDepth ||
        decl->getState() != AS_USABLE)
        return 0;
    bool unbalanced = false;
    // Whether the content is unbalanced does not matter here; only the counted default nodes are
    // returned.
    return contentDefaults(entity, unbalanced);
}

size_t TdomASModelCollection::textChars(const WideString& entity) const {
    TdomContentMade made;
    // A circular or unfetched chain counts as zero characters.
    return contentMade(entity, made) ? made.chars : 0;
}

const std::vector<std::pair<WideString, size_t>>& TdomASModelCollection::typeDefaults(const WideString& type) const {
    // One list per element type is built once and reused. Its caller here, contentDefaults, drops
    // all lists when the declarations' generation moves on, before it reads any of them.
    auto [it, fresh] = typeDefaults_.try_emplace(type);
    if (!fresh) return it->second;
    std::vector<std::pair<WideString, size_t>>& list = it->second;
    // An attribute declared in several models counts once, from the first model, matching
    // findAttributeDecl.
    std::unordered_set<WideString> seen;
    for (const TdomASModel* model : models_) {
        TdomASElementDecl* element = model->findElementDecl(type);
        if (!element) continue;
        const TdomASNamedObjectMap& attrs = element->getAttributeDecls();
        for (int j = 0; j < attrs.getLength(); ++j) {
            auto* a = static_cast<const TdomASAttributeDecl*>(attrs.item(j));
            if (!seen.insert(a->getName()).second) continue;
            // Only attributes with a default or fixed value add nodes to an element whose start
            // tag leaves them out.
            if (a->getDefaultDecl() != AS_DEFAULT && a->getDefaultDecl() != AS_FIXED) continue;
            // A CDATA value by its length with its references' texts; the others (their spaces
            // may collapse) as one node.
            size_t chars = 0;
            if (a->getAttrType() == 0) {
                for (const TdomEntityPart& part : CutLiteralValue(a->getDefaultValue()))
                    chars = addSaturated(chars, part.kind != TdomEntityPart::EntityRef ? part.text.size()
                                                                                       : textChars(part.text));
            }
            list.emplace_back(a->getName(), TdomExpansionBudget::defaultNodes(chars));
        }
    }
    return list;
}

size_t TdomASModelCollection::contentDefaults(const WideString& entity, bool& unbalanced) const {
    // Both caches belong to one generation of the declarations and are dropped together when it
    // moves on.
    if (defaultsGeneration_ != EntityDeclarationsGeneration()) {
        contentDefaults_.clear();
        typeDefaults_.clear();
        defaultsGeneration_ = EntityDeclarationsGeneration();
    }
    // An entity already counted is answered from the cache, its balance included.
    if (auto it = contentDefaults_.find(entity); it != contentDefaults_.end()) {
        unbalanced = it->second.unbalanced;
        return it->second.nodes;
    }
    // Met again while it is counted (no usable entity is): nothing is counted of it.
    contentDefaults_[entity] = {0, true};
    ContentDefaults result;
    TdomASEntityDecl* decl = findEntityDecl(entity);
    StartTagScan scan;
    std::u16string_view type;
    std::vector<std::u16string_view> names;
    // For each whole, untainted start tag, every defaulted attribute of its element type that the
    // tag does not name adds its nodes. For example, "<p>x</p>", where p declares class with a
    // default, adds class's nodes once.
    auto onTag = [&](std::u16string_view tag) {
        if (!readStartTag(tag, type, names)) return;
        for (const auto& [name, nodes] : typeDefaults(WideString(type)))
            if (std::find(names.begin(), names.end(), std::u16string_view(name)) == names.end())
                result.nodes = addSaturated(result.nodes, nodes);
    };
    if (decl) {
        for (const TdomEntityPart& part : CutLiteralValue(decl->getLiteralValue())) {
            // Once the scan is Broken, later parts cannot change the count, so the walk ends.
            if (scan.state() == StartTagScan::Broken) break;
            if (part.kind == TdomEntityPart::Text) {
                scan.text(part.text, onTag);
            } else if (part.kind == TdomEntityPart::CharRef || IsXmlPredefinedEntityName(part.text)) {
                scan.data();
            } else if (TdomASEntityDecl* sub = findEntityDecl(part.text);
                       !sub || !sub->isParsed() || sub->getState() != AS_USABLE) {
                // An undeclared, unparsed or unusable entity cannot be followed, so nothing after
                // it is counted.
                scan.stop();
            } else if (scan.state() == StartTagScan::Tag) {
                scan.taint();
            } else if (scan.state() == StartTagScan::Content) {
                // The nested content goes where the reference stands.
                bool open = false;
                result.nodes = addSaturated(result.nodes, contentDefaults(part.text, open));
                // Nested content left open leaves this scan unable to place what follows, so it
                // stops. Examples are text ending inside a tag, or the {0, true} entry met again
                // while the entity is being counted.
                if (open) scan.stop();
            } else {
                // A reference inside an end tag, comment, CDATA section or processing instruction
                // stops the scan.
                scan.stop();
            }
        }
    }
    // The text is unbalanced when the scan does not end in content: "<p" ends in a tag and "<!--
    // x" in a comment. A text whose scan broke is unbalanced too.
    result.unbalanced = scan.state() != StartTagScan::Content;
    contentDefaults_[entity] = result;
    unbalanced = result.unbalanced;
    return result.nodes;
}

TdomContentMade TdomASModelCollection::mostMadePerNode(bool defaults) const {
    // Bounds what TdomDocument::surelyPastBound counts of one node: an entity's content, or an
    // element's declared defaults. Walked once per change of the declarations.
    if (mostMadeGeneration_ != EntityDeclarationsGeneration()) {
        TdomContentMade most;
        size_t entityNodes = 0, defaultNodes = 0;
        // Each entity's made characters and nodes, and each element's sum of default nodes, are
        // maxima over all models. A name declared in several models is measured through the
        // declaration in force.
        for (const TdomASModel* model : models_) {
            const TdomASNamedObjectMap& entities = model->getEntityDecls();
            for (int i = 0; i < entities.getLength(); ++i) {
                const WideString& name = static_cast<const TdomASEntityDecl*>(entities.item(i))->getName();
                const TdomEntityShapes::Shape shape = entityShapes().of(name, declaredIn(this));
                most.chars = std::max(most.chars, shape.length - std::min(shape.length, shape.external));
                most.unfetched = most.unfetched || shape.unfetched;
                entityNodes = std::max(entityNodes, shape.nodes);
            }
            const TdomASNamedObjectMap& elements = model->getElementDecls();
            for (int i = 0; i < elements.getLength(); ++i) {
                const TdomASNamedObjectMap& attrs =
                    static_cast<const TdomASElementDecl*>(elements.item(i))->getAttributeDecls();
                size_t sum = 0;
                for (int j = 0; j < attrs.getLength(); ++j) {
                    auto* a = static_cast<const TdomASAttributeDecl*>(attrs.item(j));
                    if (a->getDefaultDecl() != AS_DEFAULT && a->getDefaultDecl() != AS_FIXED) continue;
                    // Defaults are measured here by the raw length of their declared values, with
                    // references left as written.
                    sum += TdomExpansionBudget::defaultNodes(a->getDefaultValue().size());
                }
                defaultNodes = std::max(defaultNodes, sum);
            }
        }
        // Example: if the largest entity makes 5 nodes and the largest element default sum is 3,
        // one node may make at most 8, of which 3 are defaults.
        most.nodes = entityNodes + defaultNodes;
        most.defaults = defaultNodes;  // the elements' part; the entities' is added when asked
        mostMade_ = most;
        mostMadeGeneration_ = EntityDeclarationsGeneration();
    }
    TdomContentMade most = mostMade_;
    // Without defaults, the kept maxima are returned as they are.
    if (!defaults) return most;
    // The entities' content with its elements' defaults: asked by operations that make
    // defaults only, once per change of the declarations too.
    if (mostWithDefaultsGeneration_ != EntityDeclarationsGeneration()) {
        size_t entityNodes = 0;
        for (const TdomASModel* model : models_) {
            const TdomASNamedObjectMap& entities = model->getEntityDecls();
            for (int i = 0; i < entities.getLength(); ++i) {
                const WideString& name = static_cast<const TdomASEntityDecl*>(entities.item(i))->getName();
                const TdomEntityShapes::Shape shape = entityShapes().of(name, declaredIn(this));
                // Each entity counts its own nodes plus the default attributes its start tags
                // would gain, and the largest such sum is added to the elements' part. Example: 5
                // entity nodes and 2 gained defaults give 7, so defaults rises from 3 to 10.
                entityNodes = std::max(entityNodes, addSaturated(shape.nodes, defaultsMade(name)));
            }
        }
        mostWithDefaults_ = entityNodes;
        mostWithDefaultsGeneration_ = EntityDeclarationsGeneration();
    }
    most.defaults += mostWithDefaults_;
    return most;
}

void TdomASModelCollection::resolveEntity(const WideString& name, WideString& text) const {
    TdomASEntityDecl* decl = findEntityDecl(name);
    if (!decl) {
        // The five predefined entities need no declaration.
        TdomEntityExpander predefined([](const WideString&, bool, TdomEntityFacts&) { return false; });
        if (IsXmlPredefinedEntityName(name) && predefined.expandEntity(name, text) == TdomExpansionResult::Ok) return;
        throw ENot_Found_Err(msg::kEntityDeclNotFoundErr);
    }
    // The shape of the entity is known from earlier questions, or found once for its whole
    // chain: a text too long or too deep for an expansion is refused before it is built.
    const TdomEntityShapes::Shape shape = entityShapes().of(name, declaredIn(this));
    // A circular chain is refused from the kept shape before any expansion runs.
    if (shape.circular) throw EInvalid_Access_Err(msg::kCircularEntityRef);
    // The text may be as long as one operation on the owner document may make.
    TdomExpansionLimits limits;
    // With an owner document, the character limit follows that document's expansion base;
    // otherwise the default limits hold.
    if (ownerDocument_) limits.maxChars = TdomExpansionBudget::limitFor(ownerDocument_->getExpansionBase().chars);
    // Refusing by shape avoids building a text that the limits rule out.
    if (shape.height > limits.maxDepth || shape.length > limits.maxChars)
        throw EInvalid_Access_Err(msg::kUnresolvableEntity);
    // External entities are refused before their state matters, so nothing is fetched here.
    TdomEntityExpander expander(declaredIn(this), limits, false);
    WideString result;
    // The result is built in a local string, so text changes only when the expansion is Ok and
    // stays as it was whenever an exception is thrown.
    switch (expander.expandEntity(name, result)) {
    case TdomExpansionResult::Ok: text = std::move(result); return;
    case TdomExpansionResult::Undeclared: throw ENot_Found_Err(msg::kEntityDeclNotFoundErr);
    case TdomExpansionResult::Unparsed: throw EInvalid_Access_Err(msg::kUnparsedEntity);
    case TdomExpansionResult::External: throw EInvalid_Access_Err(msg::kExternalEntity);
    case TdomExpansionResult::Unresolvable: throw EInvalid_Access_Err(msg::kUnresolvableEntity);
    case TdomExpansionResult::Unusable: throw EInvalid_Access_Err(msg::kUnusableEntity);
    case TdomExpansionResult::Circular: throw EInvalid_Access_Err(msg::kCircularEntityRef);
    // Past the budget or the depth of expansion.
    case TdomExpansionResult::TooLarge: throw EInvalid_Access_Err(msg::kUnresolvableEntity);
    }
}

void TdomASModelCollection::normalizeAttributeValue(const TdomASAttributeDecl* attrDecl, TXmlErrorType& errorKind,
                                                    WideString& value) const {
    // Both outputs are reset first, so a null declaration yields kind 0 with an empty value.
    errorKind = 0;
    value.clear();
    if (!attrDecl) return;
    WideString out;
    // The owner document's run in force, or one of this call, gives the budget.
    std::optional<TdomExpansionScope> scope;
    // The scope exists only with an owner document and ends when the call returns.
    if (ownerDocument_) scope.emplace(*ownerDocument_->getSchemaQuery(), ownerDocument_);
    errorKind = NormalizeDeclaredValue(attrDecl->getDefaultValue(), declaredIn(this),
                                       scope ? &scope->run().budget : nullptr, out);
    // On an error, the value stays empty.
    if (errorKind == 0) value = std::move(out);
}

// ---------------------------------------------------------------- entity tests

bool TdomASModelCollection::refersToXyz(uint8_t kind, const TdomASEntityDecl* entity, bool ignoreUndeclared) const {
    TdomEntityTestKind test;
    // The kind is checked before the entity, so an unknown kind throws ESyntax_Err even for a null
    // entity. A null entity with a known kind answers false.
    switch (kind) {
    case AS_TEST_CIRCULAR: test = TdomEntityTestKind::Circular; break;
    case AS_TEST_EXTERNAL: test = TdomEntityTestKind::External; break;
    case AS_TEST_LESS_THAN: test = TdomEntityTestKind::LessThan; break;
    case AS_TEST_UNPARSED: test = TdomEntityTestKind::Unparsed; break;
    case AS_TEST_UNRESOLVABLE: test = TdomEntityTestKind::Unresolvable; break;
    default: throw ESyntax_Err(msg::kRefersToXyzSyntaxErr);
    }
    if (!entity) return false;
    // The kept-shape answer is used only for the declaration in force under its name. A
    // declaration hidden by an earlier model takes the walk below.
    if (test == TdomEntityTestKind::Circular && findEntityDecl(entity->getName()) == entity) {
        // Answered from the entities' kept shapes: a chain asked about entity by entity is
        // walked once.
        const TdomEntityShapes::Shape shape = entityShapes().of(entity->getName(), declaredIn(this));
        if (shape.circular) return true;
        // An undeclared entity in the chain throws EConvertError unless ignoreUndeclared is set,
        // just as the walk's Undeclared result does.
        if (shape.undeclared && !ignoreUndeclared) throw EConvertError(msg::kEntityRefCannotBeResolved);
        return false;
    }
    // The walk starts at the given declaration, whatever other models declare under its name.
    TdomEntityLookup lookup = [this, entity](const WideString& n, bool resolve, TdomEntityFacts& facts) {
        // The given declaration stands for its own name. When the engine asks for resolution, an
        // unresolved declaration is resolved before its facts are read, so, unlike declaredIn,
        // this walk may change declarations.
        TdomASEntityDecl* d = n == entity->getName() ? const_cast<TdomASEntityDecl*>(entity) : findEntityDecl(n);
        if (!d) return false;
        if (resolve && d->getState() == AS_UNRESOLVED) d->resolve();
        fillFacts(d, facts);
        return true;
    };
    switch (TestEntityReferences(test, entity->getName(), ignoreUndeclared, lookup)) {
    case TdomEntityTestResult::Hit: return true;
    case TdomEntityTestResult::NoHit: return false;
    case TdomEntityTestResult::Undeclared: break;
    }
    // Only the Undeclared result reaches this throw.
    throw EConvertError(msg::kEntityRefCannotBeResolved);
}

bool TdomASModelCollection::refersToCircularEntity(const TdomASEntityDecl* entity, bool ignoreUndeclared) const {
    // Each of these five wrappers is refersToXyz with its own fixed test kind.
    return refersToXyz(AS_TEST_CIRCULAR, entity, ignoreUndeclared);
}
bool TdomASModelCollection::refersToExternalEntity(const TdomASEntityDecl* entity, bool ignoreUndeclared) const {
    return refersToXyz(AS_TEST_EXTERNAL, entity, ignoreUndeclared);
}
bool TdomASModelCollection::refersToEntityWithLessThan(const TdomASEntityDecl* entity, bool ignoreUndeclared) const {
    return refersToXyz(AS_TEST_LESS_THAN, entity, ignoreUndeclared);
}
bool TdomASModelCollection::refersToUnparsedEntity(const TdomASEntityDecl* entity, bool ignoreUndeclared) const {
    return refersToXyz(AS_TEST_UNPARSED, entity, ignoreUndeclared);
}
bool TdomASModelCollection::refersToUnresolvableEntity(const TdomASEntityDecl* entity, bool ignoreUndeclared) const {
    return refersToXyz(AS_TEST_UNRESOLVABLE, entity, ignoreUndeclared);
}

// ---------------------------------------------------------------- reports and validation

bool TdomASModelCollection::sendErrorNotification(TXmlErrorType kind, TdomASObject* declaration) {
    // The report carries the declaration it concerns.
    TdomError error(kind, 0, 0, 0, 0, -1, WideString(), nullptr, nullptr, declaration, WideString());
    // The owner document's implementation takes precedence over the collection's.
    TDomImplementation* impl = ownerDocument_ ? ownerDocument_->getDomImplementation() : domImpl_;
    if (impl) return impl->handleError(this, &error);
    // With no implementation to ask, the walk goes on unless the kind is fatal.
    return error.getSeverity() != DOM_SEVERITY_FATAL_ERROR;
}

bool TdomASModelCollection::validate() {
    // Three passes run in order: mixed content, the notations of unparsed entities, then attribute
    // declarations. Each pass stops at the first report the error path answers false, while ok
    // records that any report was made.
    bool ok = true;
    // Each report makes the result false; a false answer ends the walk.
    auto report = [&](TXmlErrorType kind, TdomASObject* decl) {
        ok = false;
        return sendErrorNotification(kind, decl);
    };
    // 1. Mixed content: a choice of distinct element names.
    for (TdomASModel* m : models_) {
        const TdomASNamedObjectMap& elements = m->getElementDecls();
        for (int i = 0; i < elements.getLength(); ++i) {
            auto* e = static_cast<TdomASElementDecl*>(elements.item(i));
            if (e->getContentType() != AS_CONTENT_MIXED) continue;
            TdomASContentModel* cm = e->getContentModel();
            // Mixed content must be a choice. Anything else, or a missing content model, is
            // reported once for the element.
            if (!cm || cm->getListOperator() != AS_CHOICE) {
                if (!report(ET_MIXED_CONTENT_MISMATCH, e)) return false;
                continue;
            }
            std::unordered_set<WideString> seen;
            for (int j = 0; j < cm->getSubModelCount(); ++j) {
                TdomASContentModel* sub = cm->getSubModel(j);
                // Each sub-model that is not a name gives its own report, and each repeat of a
                // name gives another. For example, (#PCDATA|a|b|a) gives one duplicate report.
                if (sub->getListOperator() != AS_ELEMENT_NAME) {
                    if (!report(ET_MIXED_CONTENT_MISMATCH, e)) return false;
                } else if (!seen.insert(sub->getName()).second) {
                    if (!report(ET_DUPLICATE_NAME_IN_MIXED_CONTENT, e)) return false;
                }
            }
        }
    }
    // 2. Unparsed entities name a declared notation.
    for (TdomASModel* m : models_) {
        const TdomASNamedObjectMap& entities = m->getEntityDecls();
        for (int i = 0; i < entities.getLength(); ++i) {
            auto* d = static_cast<TdomASEntityDecl*>(entities.item(i));
            // The notation is looked up across all models, so a notation declared in any held
            // model serves an entity in any other.
            if (!d->getNotationName().empty() && !findNotationDecl(d->getNotationName()))
                if (!report(ET_UNDECLARED_NOTATION_NAME, d)) return false;
        }
    }
    // 3. Attribute declarations by type.
    std::unordered_set<WideString> withNotation, withId;
    // The first model that gives the element a defined content type decides whether it is EMPTY.
    // An element declared in no model counts as not EMPTY.
    auto declaredEmpty = [this](const WideString& elementName) {
        for (TdomASModel* m : models_) {
            TdomASElementDecl* e = m->findElementDecl(elementName);
            if (e && e->getContentType() != AS_CONTENT_UNDEFINED) return e->getContentType() == AS_CONTENT_EMPTY;
        }
        return false;
    };
    // Each repeated token of an enumeration gives the kind once per repeat.
    auto checkRepeats = [&](TdomASAttributeDecl* a, TXmlErrorType kind) {
        // Example: the enumeration (a|b|a|a) reports the kind twice.
        std::unordered_set<WideString> tokens;
        const TdomWideStringList& list = a->getEnumeration();
        for (int t = 0; t < list.getCount(); ++t)
            if (!tokens.insert(list.Get(t)).second && !report(kind, a)) return false;
        return true;
    };
    for (TdomASModel* m : models_) {
        const TdomASNamedObjectMap& elements = m->getElementDecls();
        for (int i = 0; i < elements.getLength(); ++i) {
            auto* e = static_cast<TdomASElementDecl*>(elements.item(i));
            const TdomASNamedObjectMap& attrs = e->getAttributeDecls();
            for (int j = 0; j < attrs.getLength(); ++j) {
                auto* a = static_cast<TdomASAttributeDecl*>(attrs.item(j));
                // A redeclaration of an attribute an earlier model declares is not in force:
                // it is neither a second ID or NOTATION attribute nor checked itself.
                if (m != models_.front() && findAttributeDecl(e->getName(), a->getName()) != a) continue;
                const uint8_t type = a->getAttrType();
                // A NOTATION attribute is checked four ways: each listed notation must be
                // declared, tokens must not repeat, an element type may have only one such
                // attribute across all models, and an EMPTY element may have none.
                if (type == AS_NOTATION_DATATYPE) {
                    const TdomWideStringList& list = a->getEnumeration();
                    for (int t = 0; t < list.getCount(); ++t)
                        if (!findNotationDecl(list.Get(t)) && !report(ET_UNDECLARED_NOTATION_NAME, a)) return false;
                    if (!checkRepeats(a, ET_DUPLICATE_NOTATION_TOKEN)) return false;
                    // withNotation and withId are keyed by element type name and span all models,
                    // so a second such attribute in a later model is reported too.
                    if (!withNotation.insert(e->getName()).second && !report(ET_DUPLICATE_NOTATION_ATTRIBUTE, a))
                        return false;
                    if (declaredEmpty(e->getName()) && !report(ET_NOTATION_ON_EMPTY_ELEMENT, a)) return false;
                } else if (type == AS_ID_DATATYPE) {
                    if (!withId.insert(e->getName()).second && !report(ET_DUPLICATE_ID_ATTRIBUTE, a)) return false;
                    // An ID attribute may not have a default value: only #IMPLIED and #REQUIRED
                    // pass.
                    if (a->getDefaultDecl() != AS_IMPLIED && a->getDefaultDecl() != AS_REQUIRED &&
                        !report(ET_ID_NEITHER_IMPLIED_NOR_REQUIRED, a))
                        return false;
                } else if (type >= AS_IDREF_DATATYPE && type <= AS_NMTOKENS_DATATYPE) {
                    TXmlErrorType kind = 0;
                    WideString value;
                    // The default value is first normalized with its entity references. A failure
                    // reports the kind that normalization gave.
                    normalizeAttributeValue(a, kind, value);
                    if (kind != 0) {
                        if (!report(kind, a)) return false;
                    } else {
                        // The lexical check runs on the value with its spaces collapsed, and an
                        // empty value passes for every type.
                        WideString v = CollapseSpaces(value);
                        bool good = true;
                        if (!v.empty()) {
                            switch (type) {
                            case AS_IDREF_DATATYPE:
                            case AS_ENTITY_DATATYPE: good = IsXmlName(v); break;
                            case AS_IDREFS_DATATYPE:
                            case AS_ENTITIES_DATATYPE: good = IsXmlNames(v); break;
                            case AS_NMTOKEN_DATATYPE: good = IsXmlNmtoken(v); break;
                            default: good = IsXmlNmtokens(v); break;
                            }
                        }
                        if (!good && !report(ET_ATTRIBUTE_TYPE_MISMATCH, a)) return false;
                    }
                    // Enumerations (type 7) get the repeat check too.
                    if ((type == AS_NMTOKEN_DATATYPE || type == AS_NMTOKENS_DATATYPE) &&
                        !checkRepeats(a, ET_DUPLICATE_ENUMERATION_TOKEN))
                        return false;
                }
            }
        }
    }
    // The result is true only when no report was made.
    return ok;
}

}  // namespace xmldom

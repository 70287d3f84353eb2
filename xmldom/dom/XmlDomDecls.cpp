// Declaration-type nodes: identifier checks of entities and notations, the external-entity
// child refusal, entity-reference expansion (declared or predefined) and fragments.

#include "XmlDomDecls.h"

#include <vector>

#include "XmlDomDocument.h"
#include "XmlDomEntityContent.h"
#include "XmlErrorKinds.h"
#include "XmlDomInternal.h"
#include "XmlASMessages.h"
#include "DomExceptions.h"

namespace xmldom {

using namespace detail;

namespace {

// Any one of the three failing raises EInvalid_Character_Err, before the calling constructors
// store anything.
void checkDeclarationNames(const WideString& name, const WideString& publicId, const WideString& systemId) {
    if (!IsXmlName(name) || !IsXmlPubidChars(publicId) || !IsXmlSystemChars(systemId)) raiseInvalidCharacter();
}

// Only the five predefined names map to text; any other gives nullptr. makeContent asks this only
// after no declared entity was found, so a declaration wins.
const char16_t* predefinedText(const WideString& name) {
    if (name == u"lt") return u"<";
    if (name == u"gt") return u">";
    if (name == u"amp") return u"&";
    if (name == u"apos") return u"'";
    if (name == u"quot") return u"\"";
    return nullptr;
}

/// Whether an internal subset holds a parameter-entity reference: a "%" that begins a name,
/// outside literals, comments and processing instructions.
bool holdsParameterEntityReference(std::u16string_view subset) {
    // quote holds the delimiter of the open literal, 0 outside one; inside a literal only the
    // matching quote matters, so "%x" in a quoted value is skipped.
    char16_t quote = 0;
    for (size_t i = 0; i < subset.size(); ++i) {
        const char16_t c = subset[i];
        if (quote) {
            if (c == quote) quote = 0;
            continue;
        }
        if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'<' && subset.substr(i, 4) == u"<!--") {
            // Jumps to the terminator's start, and the loop's increment moves on from there; an
            // unclosed comment or instruction ends the scan with false.
            i = subset.find(u"-->", i + 4);
            if (i == subset.npos) return false;
        } else if (c == u'<' && subset.substr(i, 2) == u"<?") {
            i = subset.find(u"?>", i + 2);
            if (i == subset.npos) return false;
        } else if (c == u'%' && i + 1 < subset.size() &&
                   (IsXmlLetter(subset[i + 1]) || subset[i + 1] == u'_' || subset[i + 1] == u':')) {
            // A "%" needs a name-start character after it: "%name;" counts, while "<!ENTITY %
            // name" does not, as a space follows its "%".
            return true;
        }
    }
    return false;
}

}  // namespace

namespace detail {

// Fatal when the document says standalone yes or has no DOCTYPE declaration; an external
// identifier makes it non-fatal; otherwise it is fatal only when the internal subset holds no
// parameter-entity reference.
bool undeclaredEntityIsFatal(TdomDocument* document) {
    if (document->getXmlStandalone() == STANDALONE_YES) return true;
    const TdomDocumentTypeDecl* decl = document->getDocTypeDecl();
    if (!decl) return true;
    if (!decl->getPublicId().empty() || !decl->getSystemId().empty()) return false;
    return !holdsParameterEntityReference(decl->getInternalSubset());
}

}  // namespace detail

TdomDocumentTypeDecl::TdomDocumentTypeDecl(TdomDocument* ownerDocument, const WideString& name,
                                           const WideString& publicId, const WideString& systemId,
                                           const WideString& internalSubset)
    : TdomNode(ownerDocument, ntDocument_Type_Decl_Node, kNoChildTypes), internalSubset_(internalSubset), name_(name),
      publicId_(publicId), systemId_(systemId) {}

// Made with no owner document; TdomDocument attaches itself later through setOwnerDocument. Each
// map gets one node-type bit and its own vector.
TdomDocumentType::TdomDocumentType(TDomImplementation* implementation, const WideString& name,
                                   const WideString& publicId, const WideString& systemId)
    : TdomNode(nullptr, ntDocument_Type_Node, kNoChildTypes), implementation_(implementation),
      entities_(this, 1u << ntEntity_Node, &entityList_), name_(name),
      notations_(this, 1u << ntNotation_Node, &notationList_), publicId_(publicId), systemId_(systemId) {}

TdomNotation::TdomNotation(TdomDocument* ownerDocument, const WideString& name, const WideString& publicId,
                           const WideString& systemId)
    : TdomNode(ownerDocument, ntNotation_Node, kNoChildTypes) {
    checkDeclarationNames(name, publicId, systemId);
    name_ = name;
    publicId_ = publicId;
    systemId_ = systemId;
}

// The owner document's base URI, empty without an owner.
WideString TdomNotation::getBaseURI() const { return ownerDocument_ ? ownerDocument_->getBaseURI() : WideString(); }

TdomEntity::TdomEntity(TdomDocument* ownerDocument, const WideString& name, const WideString& publicId,
                       const WideString& systemId, const WideString& notationName)
    : TdomNode(ownerDocument, ntEntity_Node, kElementChildTypes) {
    checkDeclarationNames(name, publicId, systemId);
    name_ = name;
    notationName_ = notationName;
    publicId_ = publicId;
    systemId_ = systemId;
}

WideString TdomEntity::getBaseURI() const { return ownerDocument_ ? ownerDocument_->getBaseURI() : WideString(); }

TdomNode* TdomEntity::appendChild(TdomNode* newChild) {
    // External means a non-empty public or system identifier; such an entity keeps its children as
    // they are.
    if (isExternal()) raiseNoModification();
    return TdomNode::appendChild(newChild);
}

TdomNode* TdomEntity::insertBefore(TdomNode* newChild, TdomNode* refChild) {
    if (isExternal()) raiseNoModification();
    return TdomNode::insertBefore(newChild, refChild);
}

TdomNode* TdomEntity::replaceChild(TdomNode* newChild, TdomNode* oldChild) {
    if (isExternal()) raiseNoModification();
    return TdomNode::replaceChild(newChild, oldChild);
}

TdomEntityReference::TdomEntityReference(TdomDocument* ownerDocument, const WideString& name)
    : TdomNode(ownerDocument, ntEntity_Reference_Node, kElementChildTypes) {
    if (!IsXmlName(name)) raiseInvalidCharacter();
    name_ = name;
    // Read-only from creation, so users cannot change its children; remakeContent lifts the flag
    // only while it makes them.
    setIsReadonly(true);
}

TdomNode* TdomEntityReference::cloneNode(bool deep) { return TdomNode::cloneNode(deep); }

template <class Stopped>
bool TdomEntityReference::remakeContent(TdomEntityContentBuilder& builder, Stopped stopped) {
    // The reference is read-only for its users; its own content is made with the flag lifted.
    // The old content is set aside (last first: each removal costs nothing) and comes back when
    // the new one is stopped: what an earlier expansion made stays as it was.
    setIsReadonly(false);
    // Children are taken from the end into old, so old lists them last first: children A, B, C
    // give old = [C, B, A].
    std::vector<TdomNode*> old;
    old.reserve(children_.size());
    bool made = false;
    try {
        while (TdomNode* last = getLastChild()) {
            last->setIsReadonly(false);
            removeChild(last);
            old.push_back(last);
        }
        made = makeContent(builder, this);
        if (!made && stopped(old.empty())) {
            // Walking old backwards appends A, B, C again in their first order; clearing old keeps
            // them from being freed below.
            for (size_t i = old.size(); i-- > 0;) appendChild(old[i]);
            old.clear();
        }
        makeChildrenReadonly();
    } catch (...) {
        // The reference is made read-only again whatever happened, before the exception goes on.
        setIsReadonly(true);
        throw;
    }
    setIsReadonly(true);
    // The replaced children, already detached, are freed only after the flag is back; freeTreeNode
    // refuses a node that still has a parent.
    for (TdomNode* node : old) ownerDocument_->freeTreeNode(node);
    return made;
}

void TdomEntityReference::expand() {
    TdomEntityContentBuilder builder(ownerDocument_);
    bool stopped = false;
    // Called only when makeContent failed: it records whether the builder refused the entity, then
    // reportSpentBudget runs either way.
    remakeContent(builder, [&](bool) {
        stopped = builder.refused(this, name_);
        builder.reportSpentBudget(this);
        return stopped;
    });
    // Raised after remakeContent has returned, so the old children are back and the reference is
    // read-only again.
    if (stopped) throw EInvalid_Access_Err(msg::kUnresolvableEntity);
}

bool TdomEntityReference::makeContent(TdomEntityContentBuilder& builder, TdomNode* target) {
    TdomEntityFacts facts;
    // A declared entity comes first: an unparsed one makes nothing and a parsed one is built by
    // the builder. A predefined name is used only when no declaration is found.
    if (ownerDocument_->getSchemaQuery()->lookupEntity(name_, false, facts))
        return !facts.unparsed && builder.buildInto(name_, target);
    if (const char16_t* text = predefinedText(name_)) {
        target->appendChild(ownerDocument_->createTextNode(text));
        return true;
    }
    return false;
}

// Unlike expand, it raises and reports nothing itself. The old children come back only when there
// were some and the builder refused the entity; otherwise the reference keeps whatever makeContent
// appended.
bool TdomEntityReference::expandWith(TdomEntityContentBuilder& builder) {
    // Stopped by a limit or a fault of the entity (the caller reports it); a reference that held
    // nothing has nothing to keep.
    return remakeContent(builder, [&](bool nothingOld) { return !nothingOld && builder.refused(this, name_); });
}

bool TdomEntityReference::validate() {
    bool result = true;
    // Each failing test reports its kind with this reference as source and makes the result false;
    // later tests still run.
    auto report = [&](uint8_t kind) {
        sendErrorNotification(kind, this);
        result = false;
    };
    const TdomSchemaQuery* schema = ownerDocument_->getSchemaQuery();
    const TdomExpansionRun* run = schema->activeRun();
    // A fault already reported for this reference during the run counts as failure without a
    // second report.
    if (run && !run->faultReported.empty() && run->faultReported.count(this)) {
        // Its entity's fault was reported, fatal, when the run resolved the reference.
        result = false;
    } else if (!IsXmlPredefinedEntityName(name_)) {
        TdomEntityFacts facts;
        // lookupEntity is asked first without, then with true; a state of 0 after the second ask
        // is reported as unresolvable.
        if (!schema->lookupEntity(name_, false, facts)) {
            report(ET_ENTITY_DECLARATION_NOT_FOUND);
        } else if (facts.unparsed) {
            report(ET_UNPARSED_ENTITY_REFERENCED);
        } else if (!schema->lookupEntity(name_, true, facts) || facts.state == 0) {
            report(ET_UNRESOLVABLE_ENTITY_REFERENCE);
        } else {
            // The tests of an entity are walked once per run, however often it is referenced.
            TdomExpansionScope scope(*schema, ownerDocument_);
            TdomEntityTestMemo& tests = scope.run().tests;
            TdomEntityLookup lookup = schema->entityLookup();
            // The unparsed test also reports undeclared entities within the content; that result
            // takes the place of all the other tests.
            TdomEntityTestResult unparsed = tests.test(TdomEntityTestKind::Unparsed, name_, false, lookup);
            if (unparsed == TdomEntityTestResult::Undeclared) {
                // Its content refers to an undeclared entity: where XML wants every entity
                // declared, the entity is no well-formed content.
                report(undeclaredEntityIsFatal(ownerDocument_) ? ET_NO_PROPER_MARKUP_REFERENCED
                                                               : ET_UNRESOLVABLE_ENTITY_REFERENCE);
            } else {
                // One reference can draw several reports: an unparsed entity within, a circular
                // reference and a state of 1 each add their own.
                if (unparsed == TdomEntityTestResult::Hit) report(ET_UNPARSED_ENTITY_REFERENCED);
                if (tests.test(TdomEntityTestKind::Circular, name_, true, lookup) == TdomEntityTestResult::Hit)
                    report(ET_RECURSIVE_REFERENCE);
                if (facts.state == 1) report(ET_NO_PROPER_MARKUP_REFERENCED);
            }
        }
    }
    // Children are validated even after a failure here, so every fault below is reported.
    for (size_t i = 0; i < children_.size(); ++i)
        if (!children_[i]->validate()) result = false;
    return result;
}

// Every child is resolved even after one fails, so each reports its own faults; one failure makes
// the result false.
bool TdomDocumentFragment::resolveEntityReferences(uint8_t option) {
    bool result = true;
    for (size_t i = 0; i < children_.size(); ++i)
        if (!children_[i]->resolveEntityReferences(option)) result = false;
    return result;
}

}  // namespace xmldom

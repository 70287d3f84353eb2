// Entity content: the replacement text is expanded textually first (each entity built once,
// under the budget, circular paths refused), so a hostile declaration is refused before a single
// node is made; the resulting text is then parsed once. Plain text skips the parser.

#include "XmlDomEntityContent.h"

#include <algorithm>

#include "XmlChars.h"
#include "XmlDomDocument.h"
#include "XmlDomInternal.h"
#include "XmlErrorKinds.h"
#include "XmlParsers.h"

namespace xmldom {

TdomEntityContentBuilder::TdomEntityContentBuilder(TdomDocument* document)
    : document_(document), scope_(*document->getSchemaQuery(), document) {
    TdomExpansionRun& run = scope_.run();
    if (!run.content) {
        run.content = std::make_unique<TdomEntityExpander>(document->getSchemaQuery()->entityLookup());
        run.content->setKeepPredefinedReferences(true);
        run.content->shareBudget(&run.budget);
    }
}

void TdomEntityContentBuilder::reportSpentBudget(TdomNode* node) {
    TdomExpansionRun& run = scope_.run();
    const bool spent = run.budget.spent();
    if ((!spent && deepAt_.empty()) || run.spentReported) return;
    run.spentReported = true;
    node->sendErrorNotification(ET_UNRESOLVABLE_ENTITY_REFERENCE, node,
                                ExpansionLimitClue(!spent, spent ? spentAt_ : deepAt_));
}

bool TdomEntityContentBuilder::refused(TdomNode* reference, const WideString& name) {
    TdomExpansionRun& run = scope_.run();
    uint8_t kind = 0;
    TdomEntityFacts facts;
    if (!document_->getSchemaQuery()->lookupEntity(name, false, facts)) {
        // Undeclared itself: told by the check of the reference (kind 23).
    } else if (facts.unparsed) {
        kind = ET_UNPARSED_ENTITY_REFERENCED;
    } else {
        // Declared and parsed: buildInto was asked for it just now.
        switch (lastFailure_) {
        case TdomExpansionResult::Ok:  // its text did not parse as content
        case TdomExpansionResult::Unusable: kind = ET_NO_PROPER_MARKUP_REFERENCED; break;
        case TdomExpansionResult::Circular: kind = ET_RECURSIVE_REFERENCE; break;
        case TdomExpansionResult::Unparsed: kind = ET_UNPARSED_ENTITY_REFERENCED; break;
        case TdomExpansionResult::Undeclared:
            if (detail::undeclaredEntityIsFatal(document_)) kind = ET_NO_PROPER_MARKUP_REFERENCED;
            break;
        case TdomExpansionResult::TooLarge: return true;  // reported by reportSpentBudget
        default: break;                                   // not delivered: not a fault of XML
        }
    }
    if (!kind) {
        run.unreportedFailure = true;
        return false;
    }
    if (run.faultReported.insert(reference).second)
        reference->sendErrorNotification(kind, reference, u"&" + name + u";");
    return true;
}

TdomEntityContentBuilder::~TdomEntityContentBuilder() = default;

namespace {

// Whether the parser would turn the text into exactly one text node with the same characters.
bool isPlainText(const WideString& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c == u'<' || c == u'&') return false;
        if (c == u'>' && i >= 2 && text[i - 1] == u']' && text[i - 2] == u']') return false;
        if (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') return false;
        if (c >= 0xD800 && c <= 0xDFFF) return false;  // pairs are left to the parser's check
        if (c == 0xFFFE || c == 0xFFFF) return false;
    }
    return true;
}

}  // namespace

bool TdomEntityContentBuilder::buildInto(const WideString& name, TdomNode* target) {
    lastFailure_ = TdomExpansionResult::Ok;
    TdomExpansionBudget& budget = scope_.run().budget;
    // Once the run's budget is spent, nothing more is expanded (or copied) in it.
    TdomExpansionResult r = budget.spent() ? TdomExpansionResult::TooLarge : TdomExpansionResult::Ok;
    WideString text;
    bool built = false;
    if (r == TdomExpansionResult::Ok) r = scope_.run().content->expandEntity(name, text, &built);
    // The text, markup included, is charged before a node is made: as it was built when it was
    // built now, else here, so each reference costs its characters once.
    if (r == TdomExpansionResult::Ok && !built && !budget.charge(text.size())) r = TdomExpansionResult::TooLarge;
    if (r != TdomExpansionResult::Ok) {
        lastFailure_ = r;
        if (r == TdomExpansionResult::TooLarge) {
            WideString& at = budget.spent() ? spentAt_ : deepAt_;
            if (at.empty()) at = name;
        }
        return false;
    }
    if (text.empty()) return true;
    // The nodes the text becomes are charged before one is made, but for one: the reference
    // read stands for it, so a text per reference amplifies nothing. An external entity's are
    // read the first time the run makes them.
    TdomEntityExpander& expander = *scope_.run().content;
    const size_t nodes = expander.lastContentNodes();
    const bool firstRead = expander.lastExternal() && scope_.run().externalNodesRead.insert(name).second;
    if (nodes > 1 && !firstRead && !budget.chargeNodes(nodes - 1)) {
        lastFailure_ = TdomExpansionResult::TooLarge;
        if (spentAt_.empty()) spentAt_ = name;
        return false;
    }
    // Content made outside a reference (a reference replaced by it) becomes the document's own.
    if (target->getNodeType() != ntEntity_Reference_Node) budget.notePlaced(text.size(), nodes);
    if (isPlainText(text)) {
        target->appendChild(document_->createTextNode(text));
        return true;
    }
    if (!parser_) {
        parser_ = std::make_unique<TXmlToDomParser>();
        parser_->SetDOMImpl(document_->getDomImplementation());
        parser_->SetKeepEntityRefs(false);
        parser_->setReadsReplacementText(true);
    }
    // A failed parse leaves no half content behind.
    int before = target->getChildCount();
    try {
        // A U+FEFF that begins the text is a character: the mark goes before it.
        parser_->parseWideStringInto(text[0] == 0xFEFF ? u"\uFEFF" + text : text, WideString(), WideString(), target);
        return true;
    } catch (const Exception&) {
        while (target->getChildCount() > before) {
            TdomNode* last = target->getLastChild();
            last->setIsReadonly(false);
            target->removeChild(last);
            document_->freeTreeNode(last);
        }
        return false;
    }
}

}  // namespace xmldom

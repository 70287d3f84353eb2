// Validates a service-manual document (default about 100 MB, VETRA_XML_MB to change) against its
// internal DTD: 50 element types with element, mixed and empty content, ID, IDREF and IDREFS
// attributes, defaulted and #FIXED attributes, enumerations, a NOTATION attribute and general
// entities referred to in content and in attribute values. Two contenders, each in a child process
// of its own so that its peak memory is its own:
//   ours     the document read by TXmlToDomParser, buildASModel (the schema model from the
//            document type declaration), then validateDocument;
//   libxml2  as its documentation recommends: validation while it reads (XML_PARSE_DTDVALID),
//            compact nodes (XML_PARSE_COMPACT); its DTD figure is the time that validating read
//            spent on the document's own declarations, its parse figure a plain read of the
//            same document (in a process of its own), its validation figure what the validating
//            read took beyond that.
// Both must find the document valid: a refusal is printed and the benchmark fails. The best of
// VETRA_XML_RUNS runs (default 3) counts; VETRA_XML_ONLY=ours (or libxml2) runs one contender in
// this process, for profiling.
// First small hostile documents (one entity referenced thousands of times in an attribute value,
// a declared default, content), while this process holds nothing large: ours must refuse each
// within a second and 100 MB. Last an entity of markup referenced 100,000 times, deep import
// and clone of a document full of references, a 1,000-character entity used 100 times in a
// declared default on 1,000 and on 20,000 elements, 1,000 plain defaults on 10,000 elements, 3 MB of empty elements
// with 300 references to a 1,000,000-character entity, and
// expand or cloneNode called on each of 500 references to an entity past the bound, one after
// the other, each in a fresh process of this program: the same bounds. Then external DTDs of conditional sections
// nested 10,000 and 30,000 deep, also each in a fresh process: accepted within the same bounds.

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/valid.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "XmlDom.h"

using namespace xmldom;
using Clock = std::chrono::steady_clock;

namespace {

// ---- the document ---------------------------------------------------------------------------

const char* const kDtd =
    "<!ENTITY company \"Vetra Service and Parts\">\n"
    "<!ENTITY rev \"B\">\n"
    "<!ENTITY torque \"25\">\n"
    "<!ENTITY imgdir \"img/service\">\n"
    "<!ENTITY warn \"Disconnect the battery before working on the <em>electrical</em> system.\">\n"
    "<!NOTATION png SYSTEM \"image/png\">\n"
    "<!NOTATION svg SYSTEM \"image/svg+xml\">\n"
    "<!ELEMENT manual (front, chapter+, back?)>\n"
    "<!ATTLIST manual id ID #REQUIRED version CDATA #FIXED \"1.0\" lang (en|de|fr|sv) \"en\">\n"
    "<!ELEMENT front (title, subtitle?, issuer, date, revision*)>\n"
    "<!ELEMENT title (#PCDATA|em|term)*>\n"
    "<!ELEMENT subtitle (#PCDATA)>\n"
    "<!ELEMENT issuer (#PCDATA)>\n"
    "<!ELEMENT date (#PCDATA)>\n"
    "<!ELEMENT revision (#PCDATA)>\n"
    "<!ATTLIST revision level CDATA #REQUIRED by CDATA #IMPLIED>\n"
    "<!ELEMENT chapter (title, intro?, section+)>\n"
    "<!ATTLIST chapter id ID #REQUIRED status (draft|review|final) \"final\" class CDATA #FIXED \"chapter\">\n"
    "<!ELEMENT intro (para+)>\n"
    "<!ELEMENT section (title, (para|list|table|procedure|note|warning|figure)*, subsection*)>\n"
    "<!ATTLIST section id ID #REQUIRED level (1|2|3) \"1\" xref IDREFS #IMPLIED>\n"
    "<!ELEMENT subsection (title, (para|list|procedure|note)+)>\n"
    "<!ATTLIST subsection id ID #IMPLIED>\n"
    "<!ELEMENT para (#PCDATA|em|strong|term|xref|part|value|code|sup|sub)*>\n"
    "<!ATTLIST para role (normal|hint|legal) \"normal\">\n"
    "<!ELEMENT em (#PCDATA)>\n"
    "<!ELEMENT strong (#PCDATA)>\n"
    "<!ELEMENT sup (#PCDATA)>\n"
    "<!ELEMENT sub (#PCDATA)>\n"
    "<!ELEMENT term (#PCDATA)>\n"
    "<!ATTLIST term glossref IDREF #IMPLIED>\n"
    "<!ELEMENT xref EMPTY>\n"
    "<!ATTLIST xref target IDREF #REQUIRED kind (see|seealso) \"see\">\n"
    "<!ELEMENT part (#PCDATA)>\n"
    "<!ATTLIST part number NMTOKEN #REQUIRED qty CDATA \"1\">\n"
    "<!ELEMENT value (#PCDATA)>\n"
    "<!ATTLIST value unit (Nm|mm|bar|l|kg|V) #REQUIRED>\n"
    "<!ELEMENT code (#PCDATA)>\n"
    "<!ELEMENT list (item+)>\n"
    "<!ATTLIST list type (bullet|number|dash) \"bullet\">\n"
    "<!ELEMENT item (#PCDATA|em|part|value)*>\n"
    "<!ELEMENT table (caption?, thead?, tbody)>\n"
    "<!ATTLIST table id ID #IMPLIED frame (all|none|top) \"all\">\n"
    "<!ELEMENT caption (#PCDATA)>\n"
    "<!ELEMENT thead (row)>\n"
    "<!ELEMENT tbody (row+)>\n"
    "<!ELEMENT row (cell+)>\n"
    "<!ELEMENT cell (#PCDATA|value|part)*>\n"
    "<!ATTLIST cell align (left|center|right) \"left\" span NMTOKEN \"1\">\n"
    "<!ELEMENT procedure (prereq?, step+, result?)>\n"
    "<!ATTLIST procedure id ID #REQUIRED interval NMTOKEN #IMPLIED tools IDREFS #IMPLIED>\n"
    "<!ELEMENT prereq (para+)>\n"
    "<!ELEMENT step (action, check*, (note|warning)?)>\n"
    "<!ATTLIST step n NMTOKEN #REQUIRED>\n"
    "<!ELEMENT action (#PCDATA|part|value|tool)*>\n"
    "<!ELEMENT check (#PCDATA|value)*>\n"
    "<!ATTLIST check type (visual|measure|function) \"visual\">\n"
    "<!ELEMENT tool EMPTY>\n"
    "<!ATTLIST tool ref IDREF #REQUIRED>\n"
    "<!ELEMENT result (#PCDATA)>\n"
    "<!ELEMENT note (para+)>\n"
    "<!ELEMENT warning (para+)>\n"
    "<!ATTLIST warning severity (low|high|critical) \"high\">\n"
    "<!ELEMENT figure (graphic, legend?)>\n"
    "<!ATTLIST figure id ID #IMPLIED format NOTATION (png|svg) \"png\">\n"
    "<!ELEMENT graphic EMPTY>\n"
    "<!ATTLIST graphic file CDATA #REQUIRED width NMTOKEN #IMPLIED>\n"
    "<!ELEMENT legend (#PCDATA)>\n"
    "<!ELEMENT back (glossary?, toollist?, index?)>\n"
    "<!ELEMENT glossary (gentry+)>\n"
    "<!ELEMENT gentry (gterm, gdef)>\n"
    "<!ATTLIST gentry id ID #REQUIRED>\n"
    "<!ELEMENT gterm (#PCDATA)>\n"
    "<!ELEMENT gdef (#PCDATA|em)*>\n"
    "<!ELEMENT toollist (tooldef+)>\n"
    "<!ELEMENT tooldef (#PCDATA)>\n"
    "<!ATTLIST tooldef id ID #REQUIRED>\n"
    "<!ELEMENT index (ientry*)>\n"
    "<!ELEMENT ientry (#PCDATA)>\n"
    "<!ATTLIST ientry refs IDREFS #REQUIRED>\n";

constexpr int kGlossary = 200;
constexpr int kTools = 50;
constexpr int kSectionsPerChapter = 8;

/// One section: paragraphs with inline markup, a list, a procedure with steps, a table, a note
/// or warning, a figure and a subsection; n numbers its IDs.
void appendSection(std::string& s, long n, long chapter) {
    const std::string id = std::to_string(n);
    const std::string g = std::to_string(n % kGlossary), t1 = std::to_string(n % kTools),
                      t2 = std::to_string((n + 7) % kTools);
    s += "  <section id=\"s" + id + "\"";
    if (n % 3 == 1) s += " level=\"2\"";
    if (n % kSectionsPerChapter) s += " xref=\"s" + std::to_string(n - 1) + " c" + std::to_string(chapter) + "\"";
    s += ">\n   <title>Brake system, part " + id + "</title>\n";
    s += "   <para role=\"hint\">Check the <term glossref=\"g" + g + "\">fluid</term> level, see <xref target=\"p" +
         id +
         "\"/>, and tighten the caliper bolts to <value unit=\"Nm\">&torque;</value> Nm. Replace the <part "
         "number=\"PN-" +
         id + "\" qty=\"2\">seal ring</part> when worn (\xC3\xA9t\xC3\xA9 &amp; hiver).</para>\n";
    s += "   <para>The reservoir holds <value unit=\"l\">0.9</value> of DOT<sub>4</sub> fluid; note<sup>1</sup>: "
         "<code>ERR-" +
         id + "</code> <strong>must</strong> be cleared &#x2013; <em>always</em>.</para>\n";
    s += "   <list type=\"number\">\n    <item>Lift the vehicle <em>safely</em></item>\n    <item>Remove the <part "
         "number=\"W" +
         g +
         "\">wheel</part></item>\n    <item>Measure the pad: <value unit=\"mm\">3</value> "
         "minimum</item>\n   </list>\n";
    s += "   <procedure id=\"p" + id + "\" interval=\"60000\" tools=\"t" + t1 + " t" + t2 + "\">\n";
    s += "    <prereq><para>Vehicle on a lift, ignition off.</para></prereq>\n";
    for (int st = 1; st <= 3; ++st) {
        s += "    <step n=\"" + std::to_string(st) + "\">\n     <action>Loosen the <part number=\"B" +
             std::to_string(st) + "\">bolt</part> with <tool ref=\"t" + t1 +
             "\"/> to <value unit=\"Nm\">&torque;</value></action>\n";
        s += "     <check type=\"measure\">Play below <value unit=\"mm\">0.2</value></check>\n";
        if (st == 3) s += "     <warning severity=\"critical\"><para>&warn;</para></warning>\n";
        s += "    </step>\n";
    }
    s += "    <result>Brakes work without noise.</result>\n   </procedure>\n";
    s += "   <table id=\"tb" + id + "\" frame=\"top\">\n    <caption>Tightening torques</caption>\n";
    s += "    <thead><row><cell>Bolt</cell><cell align=\"right\">Torque</cell></row></thead>\n    <tbody>\n";
    for (int r = 0; r < 4; ++r)
        s += "     <row><cell><part number=\"M" + std::to_string(8 + 2 * r) + "\">M" + std::to_string(8 + 2 * r) +
             "</part></cell><cell align=\"right\" span=\"1\"><value "
             "unit=\"Nm\">" +
             std::to_string(20 + 15 * r) + "</value></cell></row>\n";
    s += "    </tbody>\n   </table>\n";
    s += "   <note><para role=\"legal\">Work by &company; staff only.</para></note>\n";
    s += "   <figure id=\"f" + id + "\"><graphic file=\"&imgdir;/f" + id +
         ".png\" width=\"400\"/><legend>Caliper, exploded view</legend></figure>\n";
    s += "   <subsection id=\"ss" + id + "\">\n    <title>Bleeding <term>the circuit</term></title>\n";
    s += "    <para>Open the bleed screw until the fluid runs clear.</para>\n   </subsection>\n  </section>\n";
}

std::string makeDocument(size_t targetBytes) {
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE manual [\n";
    s += kDtd;
    s += "]>\n<manual id=\"m1\" lang=\"en\">\n <front>\n  <title>Service manual <em>V70</em></title>\n";
    s += "  <issuer>&company;</issuer>\n  <date>2026-12-09</date>\n";
    s += "  <revision level=\"&rev;\" by=\"&company;\">First issue</revision>\n </front>\n";
    long n = 0;
    long chapter = 0;
    // The back matter is a fixed small tail; chapters fill the rest.
    while (s.size() + 40000 < targetBytes || chapter == 0) {
        const std::string c = std::to_string(chapter);
        s += " <chapter id=\"c" + c + "\"";
        if (chapter % 2) s += " status=\"review\" class=\"chapter\"";
        s += ">\n  <title>Chapter " + c + " <term glossref=\"g" + std::to_string(chapter % kGlossary) +
             "\">brakes</term></title>\n";
        s += "  <intro><para>This chapter covers the brakes. &warn;</para></intro>\n";
        for (int k = 0; k < kSectionsPerChapter; ++k, ++n) appendSection(s, n, chapter);
        s += " </chapter>\n";
        ++chapter;
    }
    s += " <back>\n  <glossary>\n";
    for (int i = 0; i < kGlossary; ++i)
        s += "   <gentry id=\"g" + std::to_string(i) + "\"><gterm>Term " + std::to_string(i) +
             "</gterm><gdef>Meaning of <em>term</em> " + std::to_string(i) + "</gdef></gentry>\n";
    s += "  </glossary>\n  <toollist>\n";
    for (int i = 0; i < kTools; ++i)
        s += "   <tooldef id=\"t" + std::to_string(i) + "\">Wrench size " + std::to_string(i) + "</tooldef>\n";
    s += "  </toollist>\n  <index>\n";
    for (long i = 0; i < std::min(n, 200L); ++i)
        s += "   <ientry refs=\"s" + std::to_string(i) + " p" + std::to_string(i) + "\">Entry " + std::to_string(i) +
             "</ientry>\n";
    s += "  </index>\n </back>\n</manual>\n";
    return s;
}

// ---- the contenders -------------------------------------------------------------------------

struct Figures {
    double parseMs = 0, modelMs = 0, validateMs = 0, peakMb = 0;
    bool ok = false;         ///< read, modelled and validated without an error
    char failure[160] = {};  ///< what refused the document, when not ok
};

double ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

/// Schema model of the document from its type declaration.
bool buildModel(TdomDocument* doc) {
    return doc->getDocTypeDecl() && doc->buildASModel() && doc->getASModels()->getLength() == 1;
}

Figures runOurs(const std::string& text) {
    Figures f;
    TDomImplementation impl;
    int errors = 0;
    impl.OnError = [&](TObject*, TdomError* error, bool& go) {
        if (++errors == 1)
            std::snprintf(f.failure, sizeof f.failure, "error kind %d", static_cast<int>(error->getKind()));
        go = true;
    };
    TXmlToDomParser parser;
    parser.SetDOMImpl(&impl);
    const auto t0 = Clock::now();
    TdomDocument* doc = parser.stringToDom(text);
    const auto t1 = Clock::now();
    const bool modelled = buildModel(doc);
    const auto t2 = Clock::now();
    const bool valid = modelled && doc->validateDocument(0);
    const auto t3 = Clock::now();
    f.parseMs = ms(t0, t1);
    f.modelMs = ms(t1, t2);
    f.validateMs = ms(t2, t3);
    f.ok = valid && errors == 0;
    if (!modelled) std::snprintf(f.failure, sizeof f.failure, "no schema model");
    else if (!f.ok && errors > 1)
        std::snprintf(f.failure + std::char_traits<char>::length(f.failure),
                      sizeof f.failure - std::char_traits<char>::length(f.failure), " (%d errors)", errors);
    impl.freeDocument(doc);
    return f;
}

struct Libxml2Errors {
    Figures* figures;
    int count = 0;
    std::string text;
};

void XMLCDECL onValidityError(void* data, const char* message, ...) {
    auto* e = static_cast<Libxml2Errors*>(data);
    if (e->count++ > 0) return;
    va_list args;
    va_start(args, message);
    std::vsnprintf(e->figures->failure, sizeof e->figures->failure, message, args);
    va_end(args);
    std::string& text = e->text;
    text = e->figures->failure;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    std::snprintf(e->figures->failure, sizeof e->figures->failure, "%s", text.c_str());
}

/// When libxml2's reading met the document type declaration and when it had read the whole
/// declaration (internal subset included, its DTD built): the DTD figure of the validating read.
struct SubsetTimes {
    Clock::time_point start, end;
    bool seen = false;
};
SubsetTimes subsetTimes;

void onInternalSubset(void* ctx, const xmlChar* name, const xmlChar* externalId, const xmlChar* systemId) {
    subsetTimes.start = Clock::now();
    subsetTimes.seen = true;
    xmlSAX2InternalSubset(ctx, name, externalId, systemId);
}

void onExternalSubset(void* ctx, const xmlChar* name, const xmlChar* externalId, const xmlChar* systemId) {
    xmlSAX2ExternalSubset(ctx, name, externalId, systemId);
    subsetTimes.end = Clock::now();
}

constexpr int kLibxml2Options = XML_PARSE_HUGE | XML_PARSE_NONET | XML_PARSE_COMPACT;

/// libxml2 as its documentation recommends for a document with its DTD: validation while it
/// reads (XML_PARSE_DTDVALID; the ID references are checked at the end of the document), nodes
/// compacted. The DTD figure is the time the read spent on the document type declaration; the
/// rest of the read is its parse figure until libxml2Plain has told apart parsing and validation.
Figures runLibxml2(const std::string& text) {
    Figures f;
    Libxml2Errors errors{&f, 0, {}};
    xmlParserCtxtPtr context = xmlNewParserCtxt();
    context->sax->internalSubset = onInternalSubset;
    context->sax->externalSubset = onExternalSubset;
    context->vctxt.userData = &errors;
    context->vctxt.error = onValidityError;
    context->vctxt.warning = onValidityError;
    subsetTimes = {};
    const auto t0 = Clock::now();
    xmlDocPtr doc = xmlCtxtReadMemory(context, text.data(), static_cast<int>(text.size()), "bench.xml", nullptr,
                                      kLibxml2Options | XML_PARSE_DTDVALID);
    const auto t1 = Clock::now();
    const bool valid = doc && context->wellFormed && context->valid;
    xmlFreeParserCtxt(context);
    f.modelMs = subsetTimes.seen ? ms(subsetTimes.start, subsetTimes.end) : 0;
    f.parseMs = ms(t0, t1) - f.modelMs;
    f.ok = subsetTimes.seen && valid && errors.count == 0;
    if (!doc) std::snprintf(f.failure, sizeof f.failure, "document not read");
    else if (!subsetTimes.seen) std::snprintf(f.failure, sizeof f.failure, "no document type declaration");
    else if (!valid && errors.count == 0) std::snprintf(f.failure, sizeof f.failure, "not valid");
    xmlFreeDoc(doc);
    return f;
}

/// libxml2 reading the same document without validating, in a process of its own (a second read
/// in one process would find its memory warm): the parse share of the validating read.
Figures runLibxml2Plain(const std::string& text) {
    Figures f;
    const auto t0 = Clock::now();
    xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "bench.xml", nullptr, kLibxml2Options);
    f.parseMs = ms(t0, Clock::now());
    f.ok = doc != nullptr;
    xmlFreeDoc(doc);
    return f;
}

/// The validating read's figures split by the plain read: parse is the plain read without the
/// DTD, validation what the validating read took beyond the plain one.
Figures splitLibxml2(Figures validating, const Figures& plain) {
    const double read = validating.parseMs + validating.modelMs;
    validating.parseMs = plain.parseMs - validating.modelMs;
    validating.validateMs = read - plain.parseMs;
    validating.ok = validating.ok && plain.ok;
    return validating;
}

/// Runs the contender in a child process; its figures come back through a pipe, its peak
/// memory from the child's resource usage.
Figures inChild(Figures (*run)(const std::string&), const std::string& doc) {
    int fds[2];
    if (pipe(fds) != 0) std::exit(2);
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        Figures f;
        try {
            f = run(doc);
        } catch (const std::exception& e) {
            std::snprintf(f.failure, sizeof f.failure, "exception: %s", e.what());
        } catch (...) {
            std::snprintf(f.failure, sizeof f.failure, "exception");
        }
        if (write(fds[1], &f, sizeof f) != static_cast<ssize_t>(sizeof f)) _exit(3);
        _exit(0);
    }
    close(fds[1]);
    Figures f;
    if (read(fds[0], &f, sizeof f) != static_cast<ssize_t>(sizeof f)) {
        f.ok = false;
        std::snprintf(f.failure, sizeof f.failure, "child process died");
    }
    close(fds[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    f.peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return f;
}

struct Contender {
    const char* name;
    Figures (*run)(const std::string&);
};

double total(const Figures& f) { return f.parseMs + f.modelMs + f.validateMs; }

/// A document of about `bytes` whose one entity of `entityChars` characters is referenced
/// `references` times where `where` says: "attribute", "default" or "content".
std::string hostileDocument(const std::string& where, size_t entityChars, int references) {
    std::string refs;
    for (int i = 0; i < references; ++i) refs += "&e;";
    std::string doc = "<!DOCTYPE r [<!ELEMENT r ANY><!ENTITY e '" + std::string(entityChars, 'x') + "'>";
    doc += where == "default" ? "<!ATTLIST r v CDATA '" + refs + "'>" : std::string("<!ATTLIST r v CDATA #IMPLIED>");
    doc += "]>";
    if (where == "attribute") return doc + "<r v='" + refs + "'/>";
    if (where == "content") return doc + "<r>" + refs + "</r>";
    return doc + "<r/>";
}

/// Ours on the hostile documents: each refused within a second and 100 MB.
bool hostileDocumentsAreRefusedQuickly() {
    struct Case {
        const char* where;
        size_t entityChars;
        int references;
    };
    const Case cases[] = {{"attribute", 100'000, 10'000},
                          {"default", 100'000, 10'000},
                          {"content", 100'000, 10'000},
                          {"content", 50'000, 18'000}};
    std::printf("hostile documents (ours must refuse each within 1 s and 100 MB)\n");
    std::printf("  %-10s %8s %8s %9s %9s\n", "where", "KB", "refs", "total ms", "peak MB");
    bool within = true;
    for (const Case& c : cases) {
        const std::string doc = hostileDocument(c.where, c.entityChars, c.references);
        const Figures f = inChild(runOurs, doc);
        const double ms = total(f);
        const bool ok = !f.ok && ms < 1000 && f.peakMb < 100;
        within = within && ok;
        std::printf("  %-10s %8zu %8d %9.0f %9.0f   %s\n", c.where, doc.size() / 1024, c.references, ms, f.peakMb,
                    ok     ? "refused"
                    : f.ok ? "ACCEPTED"
                           : "TOO COSTLY");
    }
    return within;
}

// ---- hostile expansions of markup and copies, each in a fresh process -------------------------

/// A document of a few hundred kilobytes for one hostile case: "markup" is an entity of 2,500
/// empty elements referenced 100,000 times, validated; "import" and "clone" copy the document
/// element of one whose 100,000-character entity is referenced 10,000 times, deep; "default-1k"
/// and "default-20k" validate 1,000 or 20,000 elements whose declared default uses a
/// 1,000-character entity 100 times; "plain-defaults" validates 10,000 elements with 1,000
/// declared plain defaults each; "dense" validates 3 MB of empty elements followed by 300
/// references to a 1,000,000-character entity; "expand-each" and "clone-each" call expand or
/// cloneNode on each of 500 references, one after the other, to an entity of 1,000 times the
/// markup entity (10 million characters): each
/// call an operation of its own, each past the bound alone (an application that keeps what
/// many calls within the bound made keeps its own memory).
std::string hostileCaseDocument(const std::string& which) {
    if (which.starts_with("default")) {
        std::string refs;
        for (int i = 0; i < 100; ++i) refs += "&b;";
        const int elements = which == "default-1k" ? 1'000 : 20'000;
        std::string doc = "<!DOCTYPE r [<!ELEMENT r (e*)><!ELEMENT e EMPTY><!ENTITY b '" + std::string(1000, 'x') +
                          "'><!ATTLIST e a CDATA '" + refs + "'>]><r>";
        for (int i = 0; i < elements; ++i) doc += "<e/>";
        return doc + "</r>";
    }
    if (which.starts_with("dense")) {
        // 3 MB of empty elements buy no amplification: 300 references to an entity of a
        // million characters after them are refused.
        std::string doc =
            "<!DOCTYPE r [<!ELEMENT r ANY><!ELEMENT a EMPTY><!ENTITY m '" + std::string(1'000'000, 'x') + "'>]><r>";
        for (int i = 0; i < 750'000; ++i) doc += "<a/>";
        for (int i = 0; i < 300; ++i) doc += "&m;";
        return doc + "</r>";
    }
    if (which == "plain-defaults") {
        std::string doc = "<!DOCTYPE r [<!ELEMENT r (e*)><!ELEMENT e EMPTY><!ATTLIST e";
        for (int i = 0; i < 1000; ++i) doc += " a" + std::to_string(i) + " CDATA 'v'";
        doc += ">]><r>";
        for (int i = 0; i < 10'000; ++i) doc += "<e/>";
        return doc + "</r>";
    }
    const bool each = which.ends_with("-each");
    const bool markup = which == "markup" || each;
    std::string refs;
    const int references = each ? 500 : markup ? 100'000 : 10'000;
    for (int i = 0; i < references; ++i) refs += each ? "&h;" : "&e;";
    std::string value;
    if (markup)
        for (int i = 0; i < 2500; ++i) value += "<a/>";
    else value.assign(100'000, 'x');
    std::string h;
    for (int i = 0; i < 1000; ++i) h += "&e;";
    return "<!DOCTYPE r [<!ELEMENT r ANY><!ELEMENT a EMPTY><!ENTITY e '" + value + "'><!ENTITY h '" + h + "'>]><r>" +
           refs + "</r>";
}

/// Runs one hostile case in this process (started for it alone) and prints its figures: the
/// milliseconds of the operation and whether it was refused (an error reported).
int runHostileCase(const std::string& which) {
    const std::string text = hostileCaseDocument(which);
    TDomImplementation impl;
    int errors = 0;
    impl.OnError = [&](TObject*, TdomError*, bool& go) {
        ++errors;
        go = true;
    };
    TXmlToDomParser parser;
    parser.SetDOMImpl(&impl);
    const auto t0 = Clock::now();
    TdomDocument* doc = parser.stringToDom(text);
    bool done = buildModel(doc);
    if (which == "markup" || which.starts_with("default") || which == "plain-defaults") {
        done = done && doc->validateDocument(0);
    } else if (which == "import" || which == "clone") {
        // A copy past the bound is not returned: the library's exception says so.
        try {
            if (which == "import") doc->importNode(doc->getDocumentElement(), true);
            else doc->getDocumentElement()->cloneNode(true);
        } catch (const EDomException&) {
            ++errors;
        }
    } else if (which == "dense-read") {
        // Read only: what the dense document's nodes take, the base of its memory figure.
    } else if (which == "dense") {
        done = done && doc->validateDocument(0);
    } else {
        // One reference after the other, each call an operation of its own.
        std::vector<TdomNode*> references;
        for (TdomNode* n = doc->getDocumentElement()->getFirstChild(); n; n = n->getNextSibling())
            references.push_back(n);
        int refused = 0;
        for (TdomNode* n : references) {
            const int before = errors;
            try {
                if (which == "expand-each") static_cast<TdomEntityReference*>(n)->expand();
                else n->cloneNode(true);
            } catch (const EDomException&) {
                ++errors;
            }
            refused += errors > before;
        }
        // Refused only when every call was.
        if (refused < static_cast<int>(references.size())) done = true, errors = 0;
    }
    std::printf("%.1f %d %zu\n", ms(t0, Clock::now()), done && errors == 0 ? 0 : 1, text.size());
    impl.freeDocument(doc);
    return 0;
}

/// What a case run in a fresh process of this program printed ("<ms> <flag> <bytes>"), with the
/// process's peak memory.
struct ChildCase {
    bool parsed = false;  ///< false: the process died or printed nothing readable
    double millis = 0;
    int flag = 0;
    size_t bytes = 0;
    double peakMb = 0;
};

/// Runs this program again with `variable` set to `value`, so that the case it names runs in a
/// process that holds only its own document.
ChildCase runChildCase(const char* variable, const char* value) {
    int fds[2];
    if (pipe(fds) != 0) std::exit(2);
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        setenv(variable, value, 1);
        execl("/proc/self/exe", "bench_xmldom_validate", static_cast<char*>(nullptr));
        _exit(3);
    }
    close(fds[1]);
    char line[128] = {};
    const ssize_t got = read(fds[0], line, sizeof line - 1);
    close(fds[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    ChildCase c;
    c.parsed = got > 0 && std::sscanf(line, "%lf %d %zu", &c.millis, &c.flag, &c.bytes) == 3;
    c.peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return c;
}

/// Ours on hostile expansions of markup and on deep copies, each case in a new process of this
/// program that holds only its own document: refused (kind 32) within a second and 100 MB.
bool hostileMarkupAndCopiesAreBounded() {
    std::printf("hostile markup and copies (ours must refuse each within 1 s and 100 MB, own process)\n");
    std::printf("  %-10s %8s %9s %9s\n", "case", "KB", "total ms", "peak MB");
    bool within = true;
    for (const char* which : {"markup", "import", "clone", "default-1k", "default-20k", "plain-defaults", "dense",
                              "expand-each", "clone-each"}) {
        ChildCase c = runChildCase("VETRA_XML_HOSTILE_CASE", which);
        // The dense document's 750,000 elements take more than 100 MB read alone: its refusal
        // must cost less than 100 MB beyond that.
        if (std::string(which) == "dense") c.peakMb -= runChildCase("VETRA_XML_HOSTILE_CASE", "dense-read").peakMb;
        const bool ok = c.parsed && c.flag && c.millis < 1000 && c.peakMb < 100;
        within = within && ok;
        std::printf("  %-10s %8zu %9.0f %9.0f   %s\n", which, c.bytes / 1024, c.millis, c.peakMb,
                    ok          ? "refused"
                    : !c.parsed ? "DIED"
                    : !c.flag   ? "ACCEPTED"
                                : "TOO COSTLY");
    }
    return within;
}

// ---- deeply nested conditional sections, each depth in a fresh process -----------------------

/// An external DTD whose one declaration lies inside `depth` nested included sections.
std::string nestedSectionsDtd(int depth) {
    std::string dtd;
    dtd.reserve(static_cast<size_t>(depth) * 14 + 32);
    for (int i = 0; i < depth; ++i) dtd += "<![INCLUDE[";
    dtd += "<!ELEMENT r EMPTY>";
    for (int i = 0; i < depth; ++i) dtd += "]]>";
    return dtd;
}

/// Reads a document whose external DTD nests `depth` sections, builds its model and validates it
/// in this process (started for it alone); prints the milliseconds, whether it was accepted and
/// the DTD's size.
int runNestedSectionsCase(int depth) {
    const std::string dtd = nestedSectionsDtd(depth);
    TDomImplementation impl;
    int errors = 0;
    impl.OnError = [&](TObject*, TdomError*, bool& go) {
        ++errors;
        go = true;
    };
    impl.OnExternalParsedEntity = [&](TObject*, const WideString&, const WideString&, const WideString&,
                                      std::unique_ptr<TStream>& stream, TXmlParserAction& action) {
        stream = std::make_unique<TStringStream>(dtd);
        action = PARSER_STREAM;
    };
    TXmlToDomParser parser;
    parser.SetDOMImpl(&impl);
    const auto t0 = Clock::now();
    TdomDocument* doc = parser.stringToDom("<!DOCTYPE r SYSTEM 'deep.dtd'><r/>");
    const bool valid = doc->buildASModel() && doc->validateDocument(0) && errors == 0;
    std::printf("%.1f %d %zu\n", ms(t0, Clock::now()), valid ? 1 : 0, dtd.size());
    impl.freeDocument(doc);
    return 0;
}

/// Conditional sections nested 10,000 and 30,000 deep in an external DTD: read in time and
/// memory linear in the depth, so each is accepted within a second and 100 MB, in a process of
/// its own.
bool nestedSectionsAreLinear() {
    std::printf("nested conditional sections (ours must accept each within 1 s and 100 MB, own process)\n");
    std::printf("  %-10s %8s %9s %9s\n", "depth", "KB", "total ms", "peak MB");
    bool within = true;
    for (const char* depth : {"10000", "30000"}) {
        const ChildCase c = runChildCase("VETRA_XML_SECTIONS_CASE", depth);
        const bool ok = c.parsed && c.flag && c.millis < 1000 && c.peakMb < 100;
        within = within && ok;
        std::printf("  %-10s %8zu %9.0f %9.0f   %s\n", depth, c.bytes / 1024, c.millis, c.peakMb,
                    ok          ? "accepted"
                    : !c.parsed ? "DIED"
                    : !c.flag   ? "REFUSED"
                                : "TOO COSTLY");
    }
    return within;
}

void print(const char* name, const Figures& f, double mb) {
    std::printf("  %-8s %9.0f %8.1f %9.1f %9.0f %8.1f %9.0f %9.0f   %s%s\n", name, f.parseMs, mb / (f.parseMs / 1000.0),
                f.modelMs, f.validateMs, mb / (f.validateMs / 1000.0), total(f), f.peakMb,
                f.ok ? "valid" : "REFUSED: ", f.ok ? "" : f.failure);
}

}  // namespace

int main() {
    if (const char* which = std::getenv("VETRA_XML_HOSTILE_CASE")) return runHostileCase(which);
    if (const char* depth = std::getenv("VETRA_XML_SECTIONS_CASE")) return runNestedSectionsCase(std::atoi(depth));
    size_t mb = 100;
    if (const char* env = std::getenv("VETRA_XML_MB")) mb = static_cast<size_t>(std::max(1, std::atoi(env)));
    int runs = 3;
    if (const char* env = std::getenv("VETRA_XML_RUNS")) runs = std::max(1, std::atoi(env));
    const char* only = std::getenv("VETRA_XML_ONLY");

    // The hostile documents first, while this process holds nothing large: a child's peak memory
    // counts what it shares with its parent at the fork.
    const bool hostileRefused = only || hostileDocumentsAreRefusedQuickly();

    const std::string doc = makeDocument(mb * 1024 * 1024);
    const double size = static_cast<double>(doc.size()) / (1024.0 * 1024.0);
    std::printf("service manual with internal DTD: %.1f MB, best of %d\n", size, only ? 1 : runs);
    std::printf("  %-8s %9s %8s %9s %9s %8s %9s %9s\n", "", "parse ms", "MB/s", "DTD ms", "valid ms", "MB/s",
                "total ms", "peak MB");
    // The third runs beside the others only to split libxml2's validating read.
    const Contender contenders[] = {{"ours", runOurs}, {"libxml2", runLibxml2}, {"libxml2-plain", runLibxml2Plain}};
    Figures best[std::size(contenders)];
    bool allValid = true;
    if (only) {
        for (size_t i = 0; i < std::size(contenders); ++i) {
            if (std::string(only) != contenders[i].name) continue;
            best[i] = contenders[i].run(doc);
            print(contenders[i].name, best[i], size);
            allValid = allValid && best[i].ok;
        }
        return allValid ? 0 : 1;
    }

    // The contenders take turns, so a busy machine hurts them alike; the fastest run (parse, DTD
    // and validation together) counts, with its figures.
    for (int r = 0; r < runs; ++r)
        for (size_t i = 0; i < std::size(contenders); ++i) {
            Figures f = inChild(contenders[i].run, doc);
            if (r == 0 || !f.ok || (best[i].ok && total(f) < total(best[i]))) best[i] = f;
        }
    best[1] = splitLibxml2(best[1], best[2]);
    for (size_t i = 0; i < 2; ++i) {
        print(contenders[i].name, best[i], size);
        allValid = allValid && best[i].ok;
    }
    const Figures& o = best[0];
    const Figures& l = best[1];
    std::printf("  ours/libxml2 time: parse %.2fx, DTD %.2fx, validate %.2fx, parse+DTD+validate %.2fx; peak memory "
                "%.2fx\n",
                o.parseMs / l.parseMs, o.modelMs / l.modelMs, o.validateMs / l.validateMs, total(o) / total(l),
                o.peakMb / l.peakMb);
    if (!allValid) {
        std::printf("FAILED: a contender refused the document\n");
        return 1;
    }
    if (!hostileRefused) {
        std::printf("FAILED: a hostile document cost too much or was accepted\n");
        return 1;
    }
    if (!hostileMarkupAndCopiesAreBounded()) {
        std::printf("FAILED: a hostile expansion of markup or a copy cost too much or was accepted\n");
        return 1;
    }
    if (!nestedSectionsAreLinear()) {
        std::printf("FAILED: nested conditional sections cost too much or were refused\n");
        return 1;
    }
    return 0;
}

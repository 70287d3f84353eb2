// Reads a checksheet-shaped document (default about 100 MB, VETRA_XML_MB to change) from memory
// into a tree three ways: our reading component, libxml2's xmlReadMemory (with XML_PARSE_COMPACT,
// as its documentation recommends), and expat with callbacks that build a plain tree. Each contender runs in a child
// process of its own, so its peak memory is its own; parse and free are timed apart, the best of a few runs counts. A
// second document carries a large DTD.

#include <expat.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "XmlDom.h"

using namespace xmldom;
using Clock = std::chrono::steady_clock;

namespace {

std::string makeDocument(size_t targetBytes, bool withDtd) {
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    if (withDtd) {
        s += "<!DOCTYPE checksheet [\n";
        for (int i = 0; i < 20000; ++i)
            s += "<!ELEMENT e" + std::to_string(i) + " (#PCDATA|b)*>\n<!ATTLIST e" + std::to_string(i) +
                 " id ID #REQUIRED kind (x|y|z) \"x\">\n<!ENTITY n" + std::to_string(i) + " \"value " +
                 std::to_string(i) + "\">\n";
        s += "]>\n";
    }
    s += "<checksheet vehicle=\"V70\" interval=\"60000\">\n";
    int n = 0;
    while (s.size() < targetBytes) {
        s += " <section main-heading=\"Engine compartment &amp; body\">\n";
        for (int op = 0; op < 40; ++op, ++n) {
            s += "  <operation type=\"check\" level=\"" + std::to_string(op % 3) + "\" id=\"op" + std::to_string(n) +
                 "\">\n   <sub-heading>Brakes &lt;front&gt;</sub-heading>\n";
            for (int st = 0; st < 6; ++st)
                s += "   <statement>Check the level of the fluid, top up when needed (\xC3\xA9t\xC3\xA9) "
                     "&#233;</statement>\n";
            s += "  </operation>\n";
        }
        s += " </section>\n";
    }
    s += "</checksheet>\n";
    return s;
}

struct Figures {
    double parseMs = 0, freeMs = 0, peakMb = 0;
    bool ok = false;
};

double ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

Figures runOurs(const std::string& doc) {
    Figures f;
    TDomImplementation impl;
    TXmlToDomParser parser;
    parser.SetDOMImpl(&impl);
    auto t0 = Clock::now();
    TdomDocument* d = parser.stringToDom(doc);
    auto t1 = Clock::now();
    impl.freeDocument(d);
    auto t2 = Clock::now();
    f.parseMs = ms(t0, t1);
    f.freeMs = ms(t1, t2);
    f.ok = true;
    return f;
}

Figures runLibxml2(const std::string& doc) {
    Figures f;
    auto t0 = Clock::now();
    // As libxml2's documentation recommends for reading into a tree: small nodes compacted.
    xmlDocPtr d = xmlReadMemory(doc.data(), static_cast<int>(doc.size()), "bench.xml", nullptr,
                                XML_PARSE_HUGE | XML_PARSE_COMPACT);
    auto t1 = Clock::now();
    f.ok = d != nullptr;
    xmlFreeDoc(d);
    auto t2 = Clock::now();
    f.parseMs = ms(t0, t1);
    f.freeMs = ms(t1, t2);
    return f;
}

/// The plain tree expat's callbacks build.
struct PlainNode {
    std::string name, text;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<std::unique_ptr<PlainNode>> children;
    PlainNode* parent = nullptr;
};

struct ExpatState {
    PlainNode root;
    PlainNode* current = &root;
};

void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** atts) {
    auto* st = static_cast<ExpatState*>(data);
    auto node = std::make_unique<PlainNode>();
    node->name = name;
    for (int i = 0; atts[i]; i += 2) node->attributes.emplace_back(atts[i], atts[i + 1]);
    node->parent = st->current;
    PlainNode* raw = node.get();
    st->current->children.push_back(std::move(node));
    st->current = raw;
}

void XMLCALL onEnd(void* data, const XML_Char*) {
    auto* st = static_cast<ExpatState*>(data);
    st->current = st->current->parent;
}

void XMLCALL onText(void* data, const XML_Char* s, int len) {
    auto* st = static_cast<ExpatState*>(data);
    auto& kids = st->current->children;
    if (kids.empty() || !kids.back()->name.empty()) {
        kids.push_back(std::make_unique<PlainNode>());
        kids.back()->parent = st->current;
    }
    kids.back()->text.append(s, static_cast<size_t>(len));
}

Figures runExpat(const std::string& doc) {
    Figures f;
    auto* st = new ExpatState;
    auto t0 = Clock::now();
    XML_Parser p = XML_ParserCreate(nullptr);
    XML_SetUserData(p, st);
    XML_SetElementHandler(p, onStart, onEnd);
    XML_SetCharacterDataHandler(p, onText);
    f.ok = XML_Parse(p, doc.data(), static_cast<int>(doc.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(p);
    auto t1 = Clock::now();
    // The plain tree is freed iteratively: deep documents must not exhaust the stack.
    std::vector<std::unique_ptr<PlainNode>> pending;
    for (auto& c : st->root.children) pending.push_back(std::move(c));
    while (!pending.empty()) {
        auto n = std::move(pending.back());
        pending.pop_back();
        for (auto& c : n->children) pending.push_back(std::move(c));
    }
    delete st;
    auto t2 = Clock::now();
    f.parseMs = ms(t0, t1);
    f.freeMs = ms(t1, t2);
    return f;
}

/// Runs the contender in a child process; its figures come back through a pipe, its peak
/// memory from the child's resource usage.
Figures inChild(Figures (*run)(const std::string&), const std::string& doc) {
    int fds[2];
    if (pipe(fds) != 0) std::exit(2);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        Figures f = run(doc);
        if (write(fds[1], &f, sizeof f) != static_cast<ssize_t>(sizeof f)) _exit(3);
        _exit(0);
    }
    close(fds[1]);
    Figures f;
    if (read(fds[0], &f, sizeof f) != static_cast<ssize_t>(sizeof f)) f.ok = false;
    close(fds[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    f.peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return f;
}

void report(const char* title, const std::string& doc) {
    const double mb = static_cast<double>(doc.size()) / (1024.0 * 1024.0);
    std::printf("%s: %.1f MB\n", title, mb);
    std::printf("  %-8s %10s %10s %10s %12s\n", "reader", "parse ms", "MB/s", "free ms", "peak RSS MB");
    struct {
        const char* name;
        Figures (*run)(const std::string&);
    } contenders[] = {{"ours", runOurs}, {"libxml2", runLibxml2}, {"expat", runExpat}};
    double oursMs = 0;
    // VETRA_XML_ONLY=ours (or libxml2, expat) runs one contender, in this process: for profiling.
    const char* only = std::getenv("VETRA_XML_ONLY");
    // Each contender runs VETRA_XML_RUNS times (default 3, in turn with the others, so a busy
    // machine hurts them alike); the fastest parse counts, with its free time and peak memory.
    int runs = 3;
    if (const char* env = std::getenv("VETRA_XML_RUNS")) runs = std::max(1, std::atoi(env));
    std::vector<Figures> best(std::size(contenders));
    for (int r = 0; r < runs && !only; ++r)
        for (size_t i = 0; i < std::size(contenders); ++i) {
            Figures f = inChild(contenders[i].run, doc);
            if (r == 0 || (f.ok && f.parseMs < best[i].parseMs)) best[i] = f;
        }
    for (size_t i = 0; i < std::size(contenders); ++i) {
        auto& c = contenders[i];
        if (only && std::string(only) != c.name) continue;
        if (only) {
            Figures f = c.run(doc);
            std::printf("  %-8s %10.0f %10.1f %10.0f\n", c.name, f.parseMs, mb / (f.parseMs / 1000.0), f.freeMs);
            continue;
        }
        Figures f = best[i];
        if (c.run == runOurs) oursMs = f.parseMs;
        std::printf("  %-8s %10.0f %10.1f %10.0f %12.0f %s", c.name, f.parseMs, mb / (f.parseMs / 1000.0), f.freeMs,
                    f.peakMb, f.ok ? "" : "(failed)");
        if (c.run != runOurs) std::printf("  ours/%s parse %.2fx", c.name, oursMs / f.parseMs);
        std::printf("\n");
    }
}

}  // namespace

int main() {
    size_t mb = 100;
    if (const char* env = std::getenv("VETRA_XML_MB")) mb = static_cast<size_t>(std::atoi(env));
    report("checksheet document", makeDocument(mb * 1024 * 1024, false));
    if (!std::getenv("VETRA_XML_ONLY"))
        report("document with a 20,000-element DTD", makeDocument(4 * 1024 * 1024, true));
    return 0;
}

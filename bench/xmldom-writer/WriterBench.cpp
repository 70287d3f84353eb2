// Writes a checksheet-shaped document of about 50 MB (VETRA_XML_MB to change; sections, operations with attributes,
// statements whose text needs escaping) with the writer component in UTF-8, into memory and
// into a file; libxml2 serialises the same tree, built in libxml2, in the same run. A second,
// markup-heavy document of the same size (a parts list: small elements, most of them empty,
// with four to six short attributes each and little text) is written into memory by both, where
// names and tags rather than text make the cost. Before the timings the outputs are compared
// byte for byte (libxml2's final line feed dropped; it writes empty elements as start and end
// tags, as ours does). Into memory, each side's timing ends with the document in a std::string.

#include <benchmark/benchmark.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "XmlDom.h"
#include "XmlParsers.h"
#include "XmlStreams.h"

using namespace xmldom;

namespace {

/// About 26 sections make a megabyte.
int sections() {
    // Computed once, on the first call. VETRA_XML_MB is read with atoi, so a zero, negative or
    // non-numeric value becomes 1 MB through std::max, and an unset variable gives 50 MB: 26 * 50
    // = 1,300 sections, or 260 sections for VETRA_XML_MB=10.
    static const int count = [] {
        const char* env = std::getenv("VETRA_XML_MB");
        return 26 * (env ? std::max(1, std::atoi(env)) : 50);
    }();
    return count;
}
// With the default 1,300 sections this gives 52,000 operations and, at six statements each,
// 312,000 statements.
constexpr int kOperations = 40;  // per section
constexpr int kStatements = 6;   // per operation

// Each byte becomes the char16_t of the same value, which matches UTF-16 only for ASCII; every
// name and text passed in here is ASCII.
std::u16string wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The text carries &, < and >, so both writers must escape it; i % 97 gives 97 variants, and i =
// 100 writes "<max 3>".
std::string statementText(int i) {
    return "Check level of fluid & top up <max " + std::to_string(i % 97) +
           "> with approved grade; inspect hoses, clamps & seals for leaks";
}

/// The same tree in both models. Attribute values of the object model hold the literal form
/// (references written as such), which is what the writer sends out unchanged.
struct Trees {
    // Handed to every TDomToXmlParser through SetDOMImpl, including the writer of the markup-heavy
    // tree.
    TDomImplementation impl;
    std::unique_ptr<TdomDocument> ours;
    xmlDocPtr theirs = nullptr;

    // Both trees are built in lock step, with the same element order and the same attribute order,
    // so that their serialisations can match byte for byte.
    Trees() {
        ours = std::make_unique<TdomDocument>();
        theirs = xmlNewDoc(BAD_CAST "1.0");
        TdomElement* root = ours->createElement(u"checksheet");
        ours->appendChild(root);
        root->setAttribute(u"locale", u"en_GB");
        xmlNodePtr xroot = xmlNewDocNode(theirs, nullptr, BAD_CAST "checksheet", nullptr);
        xmlDocSetRootElement(theirs, xroot);
        xmlSetProp(xroot, BAD_CAST "locale", BAD_CAST "en_GB");
        TdomElement* body = ours->createElement(u"main-body");
        root->appendChild(body);
        xmlNodePtr xbody = xmlNewChild(xroot, nullptr, BAD_CAST "main-body", nullptr);
        // Counts operations across all sections, so each operation's id is unique; its statements
        // use id + k, so neighbouring operations share texts shifted by one.
        int id = 0;
        for (int s = 0; s < sections(); ++s) {
            TdomElement* section = ours->createElement(u"section");
            body->appendChild(section);
            xmlNodePtr xsection = xmlNewChild(xbody, nullptr, BAD_CAST "section", nullptr);
            const std::string heading = "Engine & gearbox " + std::to_string(s);
            addText(section, xsection, "main-heading", heading);
            for (int o = 0; o < kOperations; ++o, ++id) {
                TdomElement* op = ours->createElement(u"operation");
                section->appendChild(op);
                xmlNodePtr xop = xmlNewChild(xsection, nullptr, BAD_CAST "operation", nullptr);
                setAttr(op, xop, "type", "service", "service");
                setAttr(op, xop, "level", "1", "1");
                setAttr(op, xop, "parts", "true", "true");
                // Ours stores the escaped literal, which the writer sends out unchanged; libxml2
                // gets the raw value and escapes & and < itself on saving, so both write
                // a&amp;b&lt;c.
                setAttr(op, xop, "note", "a&amp;b&lt;c", "a&b<c");
                setAttr(op, xop, "id", std::to_string(id), std::to_string(id));
                addText(op, xop, "sub-heading", "Oil & filter <" + std::to_string(o) + ">");
                for (int k = 0; k < kStatements; ++k) addText(op, xop, "statement", statementText(id + k));
            }
        }
    }
    // Only the libxml2 document needs freeing here; the object-model document goes with its
    // unique_ptr.
    ~Trees() { xmlFreeDoc(theirs); }

    void addText(TdomElement* parent, xmlNodePtr xparent, const char* name, const std::string& text) {
        TdomElement* e = ours->createElement(wide(name));
        parent->appendChild(e);
        e->appendChild(ours->createTextNode(wide(text)));
        xmlNodePtr x = xmlNewChild(xparent, nullptr, BAD_CAST name, nullptr);
        // libxml2 gets the raw text and escapes it when the document is saved.
        xmlAddChild(x, xmlNewText(BAD_CAST text.c_str()));
    }
    // Takes two forms of one value: the escaped literal for the object model and the raw text for
    // libxml2.
    void setAttr(TdomElement* e, xmlNodePtr x, const char* name, const std::string& literal, const std::string& raw) {
        e->setAttribute(wide(name), wide(literal));
        xmlSetProp(x, BAD_CAST name, BAD_CAST raw.c_str());
    }
};

// Built on the first call and shared by all benchmarks; main's first comparison makes that call,
// so the build stays out of the timings.
Trees& trees() {
    static Trees t;
    return t;
}

/// About 5,300 parts make a megabyte.
int parts() {
    // Computed once in the same way as sections(): the default is 5,300 * 50 = 265,000 parts.
    static const int count = [] {
        const char* env = std::getenv("VETRA_XML_MB");
        return 5300 * (env ? std::max(1, std::atoi(env)) : 50);
    }();
    return count;
}

/// The markup-heavy tree in both models: a parts list of groups, each part with its fixings.
struct MarkupTrees {
    std::unique_ptr<TdomDocument> ours;
    xmlDocPtr theirs = nullptr;

    MarkupTrees() {
        ours = std::make_unique<TdomDocument>();
        theirs = xmlNewDoc(BAD_CAST "1.0");
        TdomElement* root = ours->createElement(u"parts-list");
        ours->appendChild(root);
        xmlNodePtr xroot = xmlNewDocNode(theirs, nullptr, BAD_CAST "parts-list", nullptr);
        xmlDocSetRootElement(theirs, xroot);
        attr(root, xroot, "model", "107");
        attr(root, xroot, "market", "GB");
        // Both stay null until p = 0 opens the first group, since 0 % 50 == 0; after that, every
        // 50 parts open a new group, so part 120 goes into G2.
        TdomElement* group = nullptr;
        xmlNodePtr xgroup = nullptr;
        for (int p = 0; p < parts(); ++p) {
            if (p % 50 == 0) {
                group = child(root, xroot, xgroup, "group");
                attr(group, xgroup, "code", "G" + std::to_string(p / 50));
            }
            xmlNodePtr xpart;
            // child() fills xpart through its reference parameter.
            TdomElement* part = child(group, xgroup, xpart, "part");
            attr(part, xpart, "id", "P" + std::to_string(p));
            // A nonzero p % 3 gives "bolt", so two parts in three are bolts; p = 3 is a clip.
            attr(part, xpart, "kind", p % 3 ? "bolt" : "clip");
            // Read as (p % 5) * 2, which gives M6 to M14 in steps of two; p = 7 gives 7 % 5 = 2
            // and so M10.
            attr(part, xpart, "size", "M" + std::to_string(6 + p % 5 * 2));
            attr(part, xpart, "grade", "8.8");
            xmlNodePtr x;
            TdomElement* e = child(part, xpart, x, "torque");
            attr(e, x, "value", std::to_string(10 + p % 40));
            attr(e, x, "unit", "Nm");
            e = child(part, xpart, x, "fit");
            attr(e, x, "axle", p % 2 ? "front" : "rear");
            // p % 4 of 0 or 1 gives "left", and 2 or 3 gives "right"; with the axle rule above,
            // this cycles through all four combinations.
            attr(e, x, "side", p % 4 < 2 ? "left" : "right");
            attr(e, x, "qty", std::to_string(1 + p % 8));
            e = child(part, xpart, x, "name");
            // The text follows the same p % 3 rule as "kind", so a part's name always agrees with
            // its kind.
            e->appendChild(ours->createTextNode(p % 3 ? u"Bolt" : u"Clip"));
            xmlAddChild(x, xmlNewText(BAD_CAST(p % 3 ? "Bolt" : "Clip")));
            e = child(part, xpart, x, "ref");
            attr(e, x, "sheet", std::to_string(p % 97));
            attr(e, x, "line", std::to_string(p % 13));
        }
    }
    ~MarkupTrees() { xmlFreeDoc(theirs); }

    // Appends the new element to both trees, returns ours, and hands back the libxml2 node through
    // x.
    TdomElement* child(TdomElement* parent, xmlNodePtr xparent, xmlNodePtr& x, const char* name) {
        TdomElement* e = ours->createElement(wide(name));
        parent->appendChild(e);
        x = xmlNewChild(xparent, nullptr, BAD_CAST name, nullptr);
        return e;
    }
    // Static because it needs neither document, only the two nodes.
    static void attr(TdomElement* e, xmlNodePtr x, const char* name, const std::string& value) {
        e->setAttribute(wide(name), wide(value));
        xmlSetProp(x, BAD_CAST name, BAD_CAST value.c_str());
    }
};

MarkupTrees& markupTrees() {
    static MarkupTrees t;
    return t;
}

// Each call uses a fresh writer and stream; ReleaseDataString hands over the result as a
// std::string, which is where each timing into memory ends.
std::string oursToMemory() {
    TDomToXmlParser writer;
    writer.SetDOMImpl(&trees().impl);
    TStringStream stream;
    writer.writeToStream(trees().ours.get(), u"", &stream);
    return stream.ReleaseDataString();
}

std::string markupOursToMemory() {
    TDomToXmlParser writer;
    // Calling trees() here also builds the checksheet tree if it does not exist yet.
    writer.SetDOMImpl(&trees().impl);
    TStringStream stream;
    writer.writeToStream(markupTrees().ours.get(), u"", &stream);
    return stream.ReleaseDataString();
}

// The default argument is evaluated on each call that omits it. XML_SAVE_NO_EMPTY writes empty
// elements as start and end tags, as ours does. The copy into std::string is timed, so both sides
// end with the document in the same form.
std::string theirsToMemory(xmlDocPtr doc = trees().theirs) {
    xmlBufferPtr buffer = xmlBufferCreate();
    xmlSaveCtxtPtr ctxt = xmlSaveToBuffer(buffer, nullptr, XML_SAVE_NO_EMPTY);
    xmlSaveDoc(ctxt, doc);
    xmlSaveClose(ctxt);
    std::string out(reinterpret_cast<const char*>(xmlBufferContent(buffer)), xmlBufferLength(buffer));
    xmlBufferFree(buffer);
    return out;
}

// The process id in the name keeps concurrent runs from sharing a file. The path is computed once,
// and main removes the file after the benchmarks.
const std::string& tempFile() {
    static const std::string path =
        (std::filesystem::temp_directory_path() / ("bench_xml_writer_" + std::to_string(::getpid()) + ".xml")).string();
    return path;
}

/// User and system CPU time and minor page faults per iteration, beside the benchmark's own
/// figures: where the time of a run goes (the encoding, the system's writing, fresh pages).
class Usage {
public:
    // Samples getrusage at construction; the destructor runs at the end of the benchmark function,
    // so the figures cover the whole loop, including setup done outside it.
    explicit Usage(benchmark::State& state) : state_(state) { getrusage(RUSAGE_SELF, &start_); }
    ~Usage() {
        rusage end{};
        getrusage(RUSAGE_SELF, &end);
        // Converts the difference between two timevals to milliseconds: 1 s and 500,000 µs give
        // 1,500 ms.
        const auto ms = [](const timeval& a, const timeval& b) {
            return (static_cast<double>(b.tv_sec - a.tv_sec) * 1e6 + static_cast<double>(b.tv_usec - a.tv_usec)) / 1e3;
        };
        // Clamped to at least 1, so that a run with no iterations divides by one rather than by
        // zero.
        const double n = static_cast<double>(std::max<benchmark::IterationCount>(state_.iterations(), 1));
        state_.counters["user_ms"] = ms(start_.ru_utime, end.ru_utime) / n;
        state_.counters["sys_ms"] = ms(start_.ru_stime, end.ru_stime) / n;
        // Minor faults are pages touched for the first time, such as the fresh memory of a growing
        // output buffer.
        state_.counters["faults"] = static_cast<double>(end.ru_minflt - start_.ru_minflt) / n;
    }
    Usage(const Usage&) = delete;
    Usage& operator=(const Usage&) = delete;

private:
    benchmark::State& state_;
    rusage start_{};
};

void BM_WriterToMemory(benchmark::State& state) {
    Usage usage(state);
    size_t bytes = 0;
    for (auto _ : state) {
        std::string out = oursToMemory();
        // Only the size from the last iteration is kept; every iteration writes the same tree, so
        // the sizes are equal.
        bytes = out.size();
        // Keeps the compiler from dropping the unused output.
        benchmark::DoNotOptimize(out.data());
    }
    // Five iterations of about 52 MB are reported as about 260 MB processed, from which the
    // library derives throughput.
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
}

void BM_Libxml2ToMemory(benchmark::State& state) {
    Usage usage(state);
    size_t bytes = 0;
    for (auto _ : state) {
        std::string out = theirsToMemory();
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
}

void BM_WriterMarkupToMemory(benchmark::State& state) {
    Usage usage(state);
    size_t bytes = 0;
    for (auto _ : state) {
        std::string out = markupOursToMemory();
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
}

void BM_Libxml2MarkupToMemory(benchmark::State& state) {
    Usage usage(state);
    size_t bytes = 0;
    for (auto _ : state) {
        std::string out = theirsToMemory(markupTrees().theirs);
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
}

void BM_WriterToFile(benchmark::State& state) {
    Usage usage(state);
    // One writer serves every iteration; each iteration opens a new TFileStream with fmCreate, so
    // the file is recreated, and the stream's destruction falls inside the timed loop.
    TDomToXmlParser writer;
    writer.SetDOMImpl(&trees().impl);
    for (auto _ : state) {
        TFileStream file(tempFile(), fmCreate);
        writer.writeToStream(trees().ours.get(), u"", &file);
    }
    // The size is read once, after the loop, from the file the last iteration wrote.
    state.SetBytesProcessed(static_cast<int64_t>(std::filesystem::file_size(tempFile())) * state.iterations());
}

void BM_Libxml2ToFile(benchmark::State& state) {
    Usage usage(state);
    for (auto _ : state) {
        // The outputs written to file are not compared with each other; only the in-memory outputs
        // are checked in main.
        xmlSaveCtxtPtr ctxt = xmlSaveToFilename(tempFile().c_str(), nullptr, 0);
        xmlSaveDoc(ctxt, trees().theirs);
        xmlSaveClose(ctxt);
    }
    state.SetBytesProcessed(static_cast<int64_t>(std::filesystem::file_size(tempFile())) * state.iterations());
}

}  // namespace

// Every benchmark runs exactly five iterations, without the library's calibration, and reports in
// milliseconds.
BENCHMARK(BM_WriterToMemory)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Libxml2ToMemory)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_WriterMarkupToMemory)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Libxml2MarkupToMemory)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_WriterToFile)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Libxml2ToFile)->Unit(benchmark::kMillisecond)->Iterations(5);

/// Prints whether the two outputs are the same bytes (libxml2's final line feed dropped).
static bool compareOutputs(const char* what, const std::string& ours, std::string theirs) {
    // libxml2 ends the document with a line feed and ours does not, so it is dropped before
    // comparing.
    if (!theirs.empty() && theirs.back() == '\n') theirs.pop_back();
    std::printf("%s: %zu bytes; outputs %s\n", what, ours.size(), ours == theirs ? "identical" : "DIFFER");
    if (ours == theirs) return true;
    size_t i = 0;
    while (i < ours.size() && i < theirs.size() && ours[i] == theirs[i]) ++i;
    // %.80s shows at most 80 bytes of each side from the first difference onward.
    std::printf("first difference at byte %zu:\n ours:   %.80s\n theirs: %.80s\n", i, ours.c_str() + i,
                theirs.c_str() + std::min(i, theirs.size()));
    return false;
}

// Benchmark flags are parsed first; then both comparisons build the two trees and return 1 on any
// mismatch, so that no timings are reported for outputs that differ.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!compareOutputs("document", oursToMemory(), theirsToMemory())) return 1;
    if (!compareOutputs("markup-heavy document", markupOursToMemory(), theirsToMemory(markupTrees().theirs))) return 1;
    benchmark::RunSpecifiedBenchmarks();
    std::remove(tempFile().c_str());
    benchmark::Shutdown();
    return 0;
}

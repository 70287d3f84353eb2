// The expansion bound's table (tests/xmldom/BoundCases.h), each document in a fresh process of
// this program: read, models built, then the operation (validateDocument(0), or an import into a
// document of the same declarations validated there). Prints, for each case, what it must be,
// what it was, the CPU time of the operation and the peak memory above what generating and
// reading the document took (measured by a second process that stops after reading), and
// whether an accepted document came out whole (its written tree equal to the one written out by
// hand). Fails when a case goes the other way, comes out short, or a refusal costs more than a
// second of CPU or 100 MB.
//   bench_xmldom_bound            the table (the plain build's sizes)
//   bench_xmldom_bound small      the smaller table the sanitizer build runs
//   bench_xmldom_bound declarations   the cost of copies beside many declared, unused entities:
//                                 20,000 rows cloned one by one, and 200,000 nodes imported,
//                                 with 0 to 10,000 entities declared (printed, never judged)
//   bench_xmldom_bound dump DIR   writes each case's files into DIR/<n>/ (doc.xml, its external
//                                 files, expanded.xml) for other tools to read
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "BoundCases.h"
#include "XmlDom.h"

using namespace xmldom;

namespace {

double cpuMs() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

/// Runs one case in this process; prints "<accepted> <cpu ms> <whole>".
int runCase(const boundcases::Case& c, bool readOnly, const char* outFile) {
    const boundcases::Document d = c.make();
    TDomImplementation impl;
    int reports32 = 0;
    impl.OnError = [&](TObject*, TdomError* e, bool& go) {
        if (e->getKind() == 32) ++reports32;
        go = true;
    };
    impl.OnExternalParsedEntity = [&](TObject*, const WideString&, const WideString&, const WideString& systemId,
                                      std::unique_ptr<TStream>& stream, TXmlParserAction& action) {
        auto it = d.external.find(std::string(systemId.begin(), systemId.end()));
        if (it == d.external.end()) return;
        stream = std::make_unique<TStringStream>(it->second);
        action = PARSER_STREAM;
    };
    auto write = [&](TdomNode* node) {
        TDomToXmlParser writer;
        writer.SetDOMImpl(&impl);
        std::string out;
        writer.writeToString(node, u"UTF-8", out);
        return out;
    };
    TXmlToDomParser parser;
    parser.SetDOMImpl(&impl);
    TdomDocument* doc = parser.stringToDom(d.text);
    if (!doc->buildASModel()) return 4;
    if (readOnly) {
        std::printf("0 0 0\n");
        return 0;
    }
    const double t0 = cpuMs();
    bool accepted = false;
    TdomDocument* result = doc;
    try {
        if (c.operation == boundcases::Operation::Validate) {
            accepted = doc->validateDocument(0);
        } else {
            TdomDocument* target = impl.createEmptyDocument(u"");
            TdomDocumentTypeDecl* decl = doc->getDocTypeDecl();
            target->appendChild(target->createDocumentTypeDecl(decl->getName(), decl->getPublicId(),
                                                               decl->getSystemId(), decl->getInternalSubset()));
            target->appendChild(target->importNode(doc->getDocumentElement(), true));
            result = target;
            accepted = target->buildASModel() && target->validateDocument(0);
        }
    } catch (const Exception&) {
        accepted = false;
    }
    const double ms = cpuMs() - t0;
    bool whole = false;
    if (accepted && !d.expanded.empty()) {
        const std::string ours = write(result->getDocumentElement());
        if (outFile) std::ofstream(outFile, std::ios::binary) << ours;
        TdomDocument* expected = parser.stringToDom(d.expanded);
        whole = ours == write(expected->getDocumentElement());
    }
    std::printf("%d %.0f %d\n", accepted && reports32 == 0 ? 1 : 0, ms, whole ? 1 : 0);
    return 0;
}

struct Child {
    bool ok = false;
    int accepted = 0, whole = 0;
    double ms = 0, peakMb = 0;
};

Child runChild(size_t index, bool small, bool readOnly) {
    int fds[2];
    if (pipe(fds) != 0) std::exit(2);
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        const std::string i = std::to_string(index);
        setenv("VETRA_BOUND_CASE", i.c_str(), 1);
        setenv("VETRA_BOUND_SMALL", small ? "1" : "0", 1);
        setenv("VETRA_BOUND_READ", readOnly ? "1" : "0", 1);
        execl("/proc/self/exe", "bench_xmldom_bound", static_cast<char*>(nullptr));
        _exit(3);
    }
    close(fds[1]);
    char line[128] = {};
    const ssize_t got = read(fds[0], line, sizeof line - 1);
    close(fds[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    Child c;
    c.ok = got > 0 && std::sscanf(line, "%d %lf %d", &c.accepted, &c.ms, &c.whole) == 3;
    c.peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return c;
}

/// Clones each of 20,000 rows one by one, then imports the whole table into an empty document,
/// with `entities` entities declared and none used. Prints the CPU time of each.
void declarationsCost(int entities) {
    std::string dtd = "<!ELEMENT t (row*)><!ELEMENT row (c*)><!ELEMENT c (#PCDATA)>";
    for (int i = 0; i < entities; ++i)
        dtd += "<!ENTITY e" + std::to_string(i) + " 'text of entity " + std::to_string(i) + "'>";
    std::string body;
    for (int i = 0; i < 20'000; ++i) body += "<row><c>" + std::to_string(i) + "</c><c>x</c><c>y</c><c>z</c></row>";
    TDomImplementation impl;
    TXmlToDomParser parser;
    parser.SetDOMImpl(&impl);
    TdomDocument* doc = parser.stringToDom("<!DOCTYPE t [" + dtd + "]><t>" + body + "</t>");
    doc->buildASModel();
    double t0 = cpuMs();
    for (TdomNode* row = doc->getDocumentElement()->getFirstChild(); row; row = row->getNextSibling()) {
        TdomNode* copy = row->cloneNode(true);
        doc->freeTreeNode(copy);
    }
    const double cloneMs = cpuMs() - t0;
    TdomDocument* target = impl.createEmptyDocument(u"");
    t0 = cpuMs();
    for (int i = 0; i < 1; ++i) target->appendChild(target->importNode(doc->getDocumentElement(), true));
    const double importMs = cpuMs() - t0;
    std::printf("  %6d entities: 20,000 rows cloned one by one %6.0f ms, 180,001 nodes imported %6.0f ms\n", entities,
                cloneMs, importMs);
    impl.freeDocument(target);
    impl.freeDocument(doc);
}

}  // namespace

int main(int argc, char** argv) {
    if (const char* index = std::getenv("VETRA_BOUND_CASE")) {
        const char* small = std::getenv("VETRA_BOUND_SMALL");
        const char* readOnly = std::getenv("VETRA_BOUND_READ");
        const auto cases = boundcases::table(small && *small == '1');
        return runCase(cases.at(std::stoul(index)), readOnly && *readOnly == '1', std::getenv("VETRA_BOUND_OUT"));
    }
    if (argc > 1 && std::string(argv[1]) == "declarations") {
        for (int entities : {0, 250, 2'000, 10'000}) declarationsCost(entities);
        return 0;
    }
    const bool small = argc > 1 && std::string(argv[1]) == "small";
    const auto cases = boundcases::table(small);
    if (argc > 2 && std::string(argv[1]) == "dump") {
        const std::string dir = argv[2];
        for (size_t i = 0; i < cases.size(); ++i) {
            const std::string at = dir + "/" + std::to_string(i);
            mkdir(dir.c_str(), 0755);
            mkdir(at.c_str(), 0755);
            const boundcases::Document d = cases[i].make();
            std::ofstream(at + "/doc.xml", std::ios::binary) << d.text;
            if (!d.expanded.empty()) std::ofstream(at + "/expanded.xml", std::ios::binary) << d.expanded;
            for (const auto& [name, text] : d.external) std::ofstream(at + "/" + name, std::ios::binary) << text;
            std::ofstream(at + "/name", std::ios::binary) << (cases[i].accept ? "accept " : "refuse ") << cases[i].name;
        }
        return 0;
    }
    std::printf("%-3s %-58s %-7s %-8s %8s %10s %6s\n", "#", "case", "must", "was", "op ms", "MB > read", "whole");
    bool pass = true;
    for (size_t i = 0; i < cases.size(); ++i) {
        const Child run = runChild(i, small, false);
        const Child read = runChild(i, small, true);
        const double above = run.peakMb - read.peakMb;
        const bool accepted = run.ok && run.accepted;
        bool ok = run.ok && accepted == cases[i].accept;
        if (ok && cases[i].accept) ok = run.whole;
        if (ok && !cases[i].accept) ok = run.ms < 1000 && above < 100;
        pass = pass && ok;
        std::printf("%-3zu %-58s %-7s %-8s %8.0f %10.0f %6s %s\n", i, cases[i].name.c_str(),
                    cases[i].accept ? "accept" : "refuse",
                    !run.ok    ? "DIED"
                    : accepted ? "accepted"
                               : "refused",
                    run.ms, above, cases[i].accept ? (run.whole ? "yes" : "NO") : "-", ok ? "" : "  <-- FAILS");
    }
    return pass ? 0 : 1;
}

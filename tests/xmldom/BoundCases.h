// The documents that decide the expansion bound, both ways: the legitimate ones that expand
// far past the fixed allowance (external entities used many times or once each, entity sets
// read through parameter entities or an external subset, many declared defaults, documents
// imported into another and validated there) and the hostile ones that make many times what
// they read (exponential and quadratic entities, markup used many times from inside and from
// outside, empty elements beside long entities, thousands of defaults on each element).
// Generated, with what the legitimate ones expand to written out by hand. Shared by the
// sweep test and the side-by-side probe.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace boundcases {

struct Document {
    std::string text;      ///< the document
    std::string expanded;  ///< the same with every entity and default written out (accepted ones)
    std::map<std::string, std::string> external;  ///< external entities and subsets by system identifier
};

enum class Operation {
    Validate,        ///< read, build the models, validateDocument(0)
    ImportValidate,  ///< read, import the root into a document of the same declarations, validate that
};

struct Case {
    std::string name;
    bool accept;
    Operation operation;
    std::function<Document()> make;
};

inline std::string repeat(const std::string& s, size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

/// Text of exactly `chars` characters, lines of words.
inline std::string prose(size_t chars, char seed = 'a') {
    const std::string line = std::string("Torque the wheel nuts of axle ") + seed + " in a cross pattern, then check. ";
    std::string out;
    while (out.size() < chars) out += line;
    out.resize(chars);
    return out;
}

/// `n` paragraphs "Item i. &boiler;", boiler an external file of `chars` characters of text.
inline Document boiler(size_t n, size_t chars) {
    Document d;
    const std::string text = prose(chars);
    d.external["boiler.txt"] = text;
    std::string body, expanded;
    for (size_t i = 0; i < n; ++i) {
        body += "<p>Item " + std::to_string(i) + ". &boiler;</p>\n";
        expanded += "<p>Item " + std::to_string(i) + ". " + text + "</p>\n";
    }
    const std::string dtd = "<!ELEMENT doc (p*)><!ELEMENT p (#PCDATA)><!ENTITY boiler SYSTEM 'boiler.txt'>";
    d.text = "<?xml version='1.0'?>\n<!DOCTYPE doc [" + dtd + "]>\n<doc>\n" + body + "</doc>";
    d.expanded = "<doc>\n" + expanded + "</doc>";
    return d;
}

/// `elements` empty elements, each given `attributes` declared defaults of `chars` characters.
inline Document defaults(size_t elements, int attributes, size_t chars) {
    Document d;
    std::string dtd = "<!ELEMENT r (e*)><!ELEMENT e EMPTY><!ATTLIST e", written;
    for (int a = 0; a < attributes; ++a) {
        const std::string value = std::string(chars - 1, static_cast<char>('a' + a % 26)) + "0";
        dtd += " a" + std::to_string(a) + " CDATA '" + value + "'";
        written += " a" + std::to_string(a) + "='" + value + "'";
    }
    dtd += ">";
    d.text = "<?xml version='1.0'?>\n<!DOCTYPE r [" + dtd + "]>\n<r>" + repeat("<e/>", elements) + "</r>";
    d.expanded = "<r>" + repeat("<e" + written + "/>", elements) + "</r>";
    return d;
}

/// A set of `entities` entities of `chars` characters each, declared in an external file read
/// through a parameter entity (or as the external subset), `uses` references to them.
inline Document entitySet(size_t entities, size_t chars, size_t uses, bool asSubset) {
    Document d;
    std::string set;
    std::vector<std::string> texts;
    for (size_t i = 0; i < entities; ++i) {
        texts.push_back(prose(chars - 8) + std::to_string(10'000'000 + i));
        set += "<!ENTITY t" + std::to_string(i) + " '" + texts.back() + "'>\n";
    }
    std::string body, expanded;
    for (size_t i = 0; i < uses; ++i) {
        const size_t e = (i * 7919) % entities;
        body += "<v>&t" + std::to_string(e) + ";</v>\n";
        expanded += "<v>" + texts[e] + "</v>\n";
    }
    const std::string elements = "<!ELEMENT doc (v*)><!ELEMENT v (#PCDATA)>";
    if (asSubset) {
        d.external["set.dtd"] = elements + set;
        d.text = "<?xml version='1.0'?>\n<!DOCTYPE doc SYSTEM 'set.dtd'>\n<doc>\n" + body + "</doc>";
    } else {
        d.external["cat.dtd"] = set;
        d.text = "<?xml version='1.0'?>\n<!DOCTYPE doc [" + elements + "<!ENTITY % c SYSTEM 'cat.dtd'>%c;]>\n<doc>\n" +
                 body + "</doc>";
    }
    d.expanded = "<doc>\n" + expanded + "</doc>";
    return d;
}

/// A book of `chapters` external chapters of about `bytes` each: paragraphs of markup or text.
inline Document book(int chapters, size_t bytes, bool markup) {
    Document d;
    std::string dtd =
        "<!ELEMENT book (ch*)><!ELEMENT ch (#PCDATA|p)*><!ELEMENT p (#PCDATA|em)*><!ELEMENT em (#PCDATA)>";
    std::string body;
    for (int c = 0; c < chapters; ++c) {
        const std::string name = "c" + std::to_string(c);
        dtd += "<!ENTITY " + name + " SYSTEM '" + name + ".xml'>";
        std::string chapter;
        for (size_t i = 0; chapter.size() < bytes; ++i)
            chapter +=
                markup ? "<p>Torque the <em>wheel nuts</em> in a cross pattern, step " + std::to_string(i) + ".</p>\n"
                       : "Torque the wheel nuts in a cross pattern, then check again " + std::to_string(i) + ".\n";
        d.external[name + ".xml"] = chapter;
        body += "<ch>&" + name + ";</ch>";
        d.expanded += "<ch>" + chapter + "</ch>";
    }
    d.text = "<?xml version='1.0'?>\n<!DOCTYPE book [" + dtd + "]>\n<book>" + body + "</book>";
    d.expanded = "<book>" + d.expanded + "</book>";
    return d;
}

/// Paragraphs each holding one reference to an internal entity `times` times the paragraph's size.
inline Document internalTimes(size_t bytes, size_t times) {
    Document d;
    const std::string line = "<p>&b;</p>\n";
    const std::string text = prose(line.size() * times);
    std::string body, expanded;
    while (body.size() < bytes) {
        body += line;
        expanded += "<p>" + text + "</p>\n";
    }
    const std::string dtd = "<!ELEMENT doc (p*)><!ELEMENT p (#PCDATA)><!ENTITY b '" + text + "'>";
    d.text = "<?xml version='1.0'?>\n<!DOCTYPE doc [" + dtd + "]>\n<doc>\n" + body + "</doc>";
    d.expanded = "<doc>\n" + expanded + "</doc>";
    return d;
}

/// One external entity of `chars` characters of text, used once.
inline Document externalText(size_t chars) {
    Document d;
    d.external["big.txt"] = prose(chars);
    d.text = "<?xml version='1.0'?>\n<!DOCTYPE doc [<!ELEMENT doc (#PCDATA)><!ENTITY big SYSTEM 'big.txt'>]>\n"
             "<doc>&big;</doc>";
    d.expanded = "<doc>" + d.external["big.txt"] + "</doc>";
    return d;
}

inline const std::string kHead =
    "<?xml version='1.0'?>\n<!DOCTYPE r [<!ELEMENT r ANY><!ELEMENT a EMPTY><!ELEMENT e EMPTY>";

/// A document with nothing external and nothing to compare (a refused one).
inline Document only(std::string text) {
    Document d;
    d.text = std::move(text);
    return d;
}

inline std::string refs(const std::string& name, size_t n) { return repeat("&" + name + ";", n); }

inline std::string laughs() {
    std::string s = "<!ENTITY l0 'ha'>";
    for (int i = 1; i <= 12; ++i)
        s += "<!ENTITY l" + std::to_string(i) + " '" + refs("l" + std::to_string(i - 1), 10) + "'>";
    return s;
}

/// Markup of `elements` empty elements used `uses` times, declared inside or read from outside.
inline Document markupUsed(size_t elements, size_t uses, bool external) {
    Document d;
    const std::string markup = repeat("<a/>", elements);
    if (external) {
        d.external["m.xml"] = markup;
        d.text = kHead + "<!ENTITY m SYSTEM 'm.xml'>]><r>" + refs("m", uses) + "</r>";
    } else {
        d.text = kHead + "<!ENTITY m '" + markup + "'>]><r>" + refs("m", uses) + "</r>";
    }
    return d;
}

/// The whole table. Sanitized, the largest legitimate documents are made smaller where they
/// stay past the fixed allowance and keep their direction, and the dense document is read
/// with fewer empty elements (still making more than 25 times what it reads).
inline std::vector<Case> table(bool sanitized) {
    const Operation V = Operation::Validate, I = Operation::ImportValidate;
    std::vector<Case> cases;
    auto add = [&](std::string name, bool accept, Operation op, std::function<Document()> make) {
        cases.push_back({std::move(name), accept, op, std::move(make)});
    };
    // Accepted.
    for (size_t n : sanitized ? std::vector<size_t>{4'200} : std::vector<size_t>{4'200, 10'000, 20'000})
        add("external 2,000-char text x " + std::to_string(n), true, V, [n] { return boiler(n, 2'000); });
    for (auto [e, a] : {std::pair<size_t, int>{40'000, 11}, {100'000, 13}})
        if (!sanitized || e == 40'000)
            add(std::to_string(e) + " elements x " + std::to_string(a) + " defaults of 30", true, V,
                [e, a] { return defaults(e, a, 30); });
    for (auto [e, a] : {std::pair<size_t, int>{2'000, 40}, {7'000, 14}, {10'000, 13}, {10'000, 16}, {20'000, 11}})
        add(std::to_string(e) + " elements x " + std::to_string(a) + " defaults of 30", true, V,
            [e, a] { return defaults(e, a, 30); });
    {
        const size_t n = sanitized ? 1'000 : 2'500, uses = sanitized ? 5'000 : 10'000;
        add("catalogue " + std::to_string(n) + " x 2,000 through %c;, " + std::to_string(uses) + " used", true, V,
            [n, uses] { return entitySet(n, 2'000, uses, false); });
        add("external subset " + std::to_string(n) + " x 2,000, " + std::to_string(uses) + " used", true, V,
            [n, uses] { return entitySet(n, 2'000, uses, true); });
    }
    if (!sanitized)
        add("external subset of 1 MB, 2,000 used", true, V, [] { return entitySet(500, 2'000, 2'000, true); });
    for (auto [e, a] : {std::pair<size_t, int>{40'000, 11}, {100'000, 13}, {10'000, 16}})
        if (!sanitized || e != 100'000)
            add("import, then validate: " + std::to_string(e) + " x " + std::to_string(a) + " defaults", true, I,
                [e, a] { return defaults(e, a, 30); });
    add("import, then validate: internal entity x15", true, I,
        [sanitized] { return internalTimes(sanitized ? 700'000 : 1'000'000, 15); });
    add("internal entity x15", true, V, [sanitized] { return internalTimes(sanitized ? 700'000 : 1'000'000, 15); });
    for (size_t m : sanitized ? std::vector<size_t>{1, 5} : std::vector<size_t>{1, 5, 10, 20})
        add("one external entity of " + std::to_string(m) + " M characters", true, V,
            [m] { return externalText(m * 1'000'000); });
    for (auto [c, bytes, markup] : {std::tuple<int, size_t, bool>{5, 2'000'000, false},
                                    {5, 2'000'000, true},
                                    {12, 634'000, true},
                                    {40, 250'000, true},
                                    {40, 500'000, false}})
        add("book of " + std::to_string(c) + " external chapters of " + std::to_string(bytes) +
                (markup ? " markup" : " text"),
            true, V, [c, bytes, markup, sanitized] { return book(c, sanitized ? bytes / 4 : bytes, markup); });
    // Refused.
    add("exponential entities in content", false, V, [] { return only(kHead + laughs() + "]><r>&l12;</r>"); });
    add("exponential entities in an attribute", false, V,
        [] { return only(kHead + laughs() + "<!ATTLIST r v CDATA #IMPLIED>]><r v='&l12;'/>"); });
    add("exponential entities in a default", false, V,
        [] { return only(kHead + laughs() + "<!ATTLIST e v CDATA '&l12;'>]><r><e/></r>"); });
    add("quadratic: 50,000 characters x 50,000", false, V,
        [] { return only(kHead + "<!ENTITY q '" + prose(50'000) + "'>]><r>" + refs("q", 50'000) + "</r>"); });
    add("markup 2,500 <a/> x 990", false, V, [] { return markupUsed(2'500, 990, false); });
    add("markup 2,500 <a/> x 100,000", false, V, [] { return markupUsed(2'500, 100'000, false); });
    add("external markup 2,500 <a/> x 990", false, V, [] { return markupUsed(2'500, 990, true); });
    add("external markup 2,500 <a/> x 100,000", false, V, [] { return markupUsed(2'500, 100'000, true); });
    add("internal 600 <a/> x 3,400 (12.7 KB)", false, V, [] { return markupUsed(600, 3'400, false); });
    add("dense: <a/> x 750,000 and 300 x 1 M", false, V, [sanitized] {
        return only(kHead + "<!ENTITY m '" + std::string(1'000'000, 'x') + "'>]><r>" +
                    repeat("<a/>", sanitized ? 200'000 : 750'000) + refs("m", 300) + "</r>");
    });
    add("1,000 elements x 10,000 plain defaults", false, V, [] {
        std::string dtd = "<!ATTLIST e";
        for (int a = 0; a < 10'000; ++a) dtd += " a" + std::to_string(a) + " CDATA 'v'";
        return only(kHead + dtd + ">]><r>" + repeat("<e/>", 1'000) + "</r>");
    });
    add("1,000 elements x a default of 100 x 1,000-char entity", false, V, [] {
        return only(kHead + "<!ENTITY b '" + std::string(1'000, 'x') + "'><!ATTLIST e v CDATA '" + refs("b", 100) +
                    "'>]><r>" + repeat("<e/>", 1'000) + "</r>");
    });
    return cases;
}

}  // namespace boundcases

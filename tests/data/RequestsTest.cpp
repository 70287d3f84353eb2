// Checks the sample XML request file: every line a well-formed request of existing
// codes, and all markets and languages of the code conversion table covered.
#include "TestDb.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

namespace {

// One line of requests.txt: its 1-based line number, used in failure messages, and its
// comma-separated fields in order. The tests expect eight fields per line.
struct Request {
    int line = 0;
    std::vector<std::string> fields;
};

// Splits each line of requests.txt at commas, with no trimming or unquoting. A missing file
// records a non-fatal failure and yields an empty list, which the first test then rejects.
std::vector<Request> ReadRequests() {
    std::ifstream in(testdata::SampleSourceDir() + "/requests.txt", std::ios::binary);
    EXPECT_TRUE(in) << "requests.txt missing";
    std::vector<Request> requests;
    std::string line;
    for (int no = 1; std::getline(in, line); ++no) {
        Request r;
        r.line = no;
        std::stringstream s(line);
        std::string field;
        while (std::getline(s, field, ',')) r.fields.push_back(field);
        // std::getline drops an empty last field, so "GB,EN,12,3,Y,N,N," would give only seven
        // fields. The empty eighth field is added back here so that the count check sees it.
        if (!line.empty() && line.back() == ',') r.fields.push_back("");
        requests.push_back(r);
    }
    return requests;
}

// True only for a non-empty run of ASCII digits, so signs, spaces and empty fields are rejected
// before std::stoi reads them.
bool IsDecimal(const std::string& s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos; }

TEST(SampleRequests, EveryLineIsAWellFormedRequest) {
    auto requests = ReadRequests();
    ASSERT_FALSE(requests.empty());
    for (const auto& r : requests) {
        ASSERT_EQ(r.fields.size(), 8u) << "line " << r.line;
        EXPECT_FALSE(r.fields[0].empty()) << "line " << r.line;
        EXPECT_FALSE(r.fields[1].empty()) << "line " << r.line;
        ASSERT_TRUE(IsDecimal(r.fields[2])) << "line " << r.line;
        ASSERT_TRUE(IsDecimal(r.fields[3])) << "line " << r.line;
        // The interval is a 0-based position in a link string. 20 is the last of the 21 positions
        // that every INTERVALS value has at least.
        EXPECT_LE(std::stoi(r.fields[3]), 20) << "line " << r.line;
        bool anyYes = false;
        // Fields 5 to 8 are Y/N flags; i + 1 reports them 1-based, as a reader counts them.
        for (int i = 4; i < 8; ++i) {
            EXPECT_TRUE(r.fields[i] == "Y" || r.fields[i] == "N") << "line " << r.line << " field " << i + 1;
            anyYes = anyYes || r.fields[i] == "Y";
        }
        // A request with every flag N asks for nothing, so at least one Y is required.
        EXPECT_TRUE(anyYes) << "line " << r.line;
    }
}

TEST(SampleRequests, RequestsNameKnownCodesAndLinkedIntervals) {
    testdata::Db db(testdata::BuiltDatabasePath());
    for (const auto& r : ReadRequests()) {
        // Range and interval go through stoi and to_string, so "012" is looked up as 12. SQL
        // substr counts from 1, hence interval + 1: interval 0 reads the first character of
        // INTERVALS.
        ASSERT_EQ(r.fields.size(), 8u);
        EXPECT_TRUE(db.Exists("SELECT 1 FROM XMLConv WHERE ISOMarket = ?", {r.fields[0]})) << "line " << r.line;
        EXPECT_TRUE(db.Exists("SELECT 1 FROM XMLConv WHERE ISOLanguage = ?", {r.fields[1]})) << "line " << r.line;
        EXPECT_TRUE(
            db.Exists("SELECT 1 FROM Mranges WHERE MODEL_RANGE_CODE = " + std::to_string(std::stoi(r.fields[2]))))
            << "line " << r.line;
        // The requested interval has operations on the checksheet.
        EXPECT_TRUE(db.Exists("SELECT 1 FROM CSLINKS WHERE MODEL_RANGE_CODE = ? AND substr(INTERVALS, ?, 1) = 'Y'",
                              {std::to_string(std::stoi(r.fields[2])), std::to_string(std::stoi(r.fields[3]) + 1)}))
            << "line " << r.line;
    }
}

TEST(SampleRequests, CoverEveryMarketAndLanguage) {
    testdata::Db db(testdata::BuiltDatabasePath());
    std::set<std::string> markets, languages, wantMarkets, wantLanguages;
    for (const auto& r : ReadRequests()) {
        // Lines too short to index are skipped here; the well-formedness test reports them.
        if (r.fields.size() < 2) continue;
        markets.insert(r.fields[0]);
        languages.insert(r.fields[1]);
    }
    for (const auto& row : db.Query("SELECT ISOMarket, ISOLanguage FROM XMLConv")) {
        wantMarkets.insert(*row[0]);
        wantLanguages.insert(*row[1]);
    }
    // Set equality fails in both directions: a request market missing from XMLConv, and an XMLConv
    // market that no request uses.
    EXPECT_EQ(markets, wantMarkets);
    EXPECT_EQ(languages, wantLanguages);
}

// Walks the structure for a request as the report does (market GB or the request's,
// language EN or the request's; operations by type, model-range link and interval;
// every extended-period operation taken, as in unattended runs) and counts what prints.
struct WalkResult {
    // Included operation rows.
    int operations = 0;
    // Heading rows counted only when an included operation follows them.
    int headings = 0;
    // One message per heading code that has no MAINHEAD text in the checksheet language.
    std::vector<std::string> faults;
};

// Maps the ISO codes to the table's own codes, then takes structure rows in sequence order,
// keeping each operation whose type and link pass the request's flags. Headings are counted
// lazily, so that a heading with nothing under it does not count.
WalkResult WalkChecksheet(const testdata::Db& db, const Request& r) {
    WalkResult w;
    std::string market = db.Scalar("SELECT VETRAMarket FROM XMLConv WHERE ISOMarket = ?", {r.fields[0]});
    // Ordering by rowid fixes which conversion row is read when several share one ISO language.
    std::string lang =
        db.Scalar("SELECT VETRALanguage FROM XMLConv WHERE ISOLanguage = ? ORDER BY rowid", {r.fields[1]});
    std::string range = std::to_string(std::stoi(r.fields[2]));
    size_t interval = static_cast<size_t>(std::stoi(r.fields[3]));  // 0-based position in INTERVALS
    // Only the service (field 5) and pre-test (field 6) flags change what is walked; fields 7 and
    // 8 play no part here.
    bool service = r.fields[4] == "Y", preTest = r.fields[5] == "Y";
    std::string pending;
    // Rows of GB and EN come with the request's own market and language. Sorting by SEQUENCE_NO
    // keeps each heading before the operations it covers.
    for (const auto& row : db.Query("SELECT SEQUENCE_NO, MARKET_CODE, LANG_CODE, MH_CODE, OP_CODE FROM Csstruct "
                                    "WHERE MARKET_CODE IN ('GB', ?) AND LANG_CODE IN ('EN', ?) ORDER BY SEQUENCE_NO",
                                    {market, lang})) {
        // A non-zero MH_CODE marks a heading row. It is held until an included operation shows
        // that it will print, and a later heading replaces one that never printed. Example:
        // heading 3, excluded operation, heading 5, included operation counts heading 5 only.
        if (*row[3] != "0") {
            pending = *row[3];
            continue;
        }
        std::string type =
            db.Scalar("SELECT OP_TYPE FROM SERVOPS WHERE LANG_CODE = ? AND OP_CODE = ?", {lang, *row[4]});
        // An operation with no type in the walked language is skipped and counted nowhere.
        if (type.empty()) continue;
        bool included;
        // With pre-test only, P and B are taken unlinked. With both flags, P and B are taken
        // unlinked and S goes to the link check. With service only, P is dropped and S and B go to
        // the link check. With neither flag, nothing is taken.
        if (preTest && !service) {
            included = type != "S";
        } else if (preTest && service && (type == "P" || type == "B")) {
            included = true;
        } else if (service && !(type == "P" && !preTest)) {
            // The structure row's SEQUENCE_NO is the CS_CODE of its link. Example: link "NYN…"
            // with interval 1 includes the row, and interval 0 excludes it.
            std::string links =
                db.Scalar("SELECT INTERVALS FROM CSLINKS WHERE MODEL_RANGE_CODE = ? AND CS_CODE = ?", {range, *row[0]});
            // A missing link, or a position past the end of the string, excludes the operation.
            included = interval < links.size() && links[interval] == 'Y';
        } else {
            included = false;
        }
        if (!included) continue;
        ++w.operations;
        if (!pending.empty()) {
            if (!db.Exists("SELECT 1 FROM MAINHEAD WHERE LANG_CODE = ? AND MH_CODE = ?", {lang, pending}))
                w.faults.push_back("heading " + pending + " missing in " + lang);
            ++w.headings;
            pending.clear();
        }
    }
    return w;
}

TEST(SampleRequests, EveryRequestGivesAChecksheetWithHeadingsAndOperations) {
    testdata::Db db(testdata::BuiltDatabasePath());
    for (const auto& r : ReadRequests()) {
        ASSERT_EQ(r.fields.size(), 8u);
        if (r.fields[4] != "Y" && r.fields[5] != "Y") continue;  // emission or brake test alone prints no structure
        WalkResult w = WalkChecksheet(db, r);
        // Lower bounds only: every printed request must give a sizeable sheet split under several
        // headings.
        EXPECT_GE(w.operations, 10) << "line " << r.line;
        EXPECT_GE(w.headings, 3) << "line " << r.line;
        EXPECT_TRUE(w.faults.empty()) << "line " << r.line << ": " << w.faults.front();
    }
}

}  // namespace

// Speed of the data-access layer on the sample service database: opening every table, text
// look-ups, single key searches, and the report's inner loop (a walk of the checksheet
// structure with a key search on the operations and the model-range links per row).
// Usage: bench_db [benchmark flags] [path of klv3data.sqlite]
#include "Database.h"
#include "Tables.h"
#include "TolmLib.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Folder of the database file with a trailing slash. main sets it before any benchmark runs, and
// every Alias reads it when it is built, so that order matters.
std::string gFolder;
// Table names read straight from the SQLite file. BM_OpenEveryTable opens each one under its name
// with ".DB" added.
std::vector<std::string> gTableNames;

// Lists the tables by querying sqlite_master read-only. When the open or the prepare fails, the
// list comes back empty, and finalize and close still run.
std::vector<std::string> ListTables(const std::string& file) {
    std::vector<std::string> names;
    sqlite3* db = nullptr;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type='table'", -1, &st, nullptr) == SQLITE_OK)
        while (sqlite3_step(st) == SQLITE_ROW)
            names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return names;
}

// Gives the database the name "KLV3Data", with its folder as PATH; that is the name the tables
// use. Each benchmark keeps one alive for its whole run.
struct Alias {
    Alias() {
        db.DatabaseName = "KLV3Data";
        db.Params = {"PATH=" + gFolder};
    }
    TDatabase db;
};

void BM_OpenEveryTable(benchmark::State& state) {
    Alias alias;
    for (auto _ : state) {
        // Holds every table of the round. Leaving the iteration destroys them all, so freeing the
        // tables is timed too.
        std::vector<std::unique_ptr<TTable>> open;
        for (const std::string& name : gTableNames) {
            auto t = std::make_unique<TTable>();
            t->SetDatabaseName("KLV3Data");
            t->SetTableName(name + ".DB");
            t->Open();
            open.push_back(std::move(t));
        }
        alias.db.Close();  // the next round opens the file again too
    }
    // Reported beside the time, so a round's cost can be divided by the number of tables opened.
    state.counters["tables"] = double(gTableNames.size());
}

void BM_LText(benchmark::State& state) {
    Alias alias;
    TfrmTables tables;
    // LText reaches the tables through the global frmTables, so it must point at this local form
    // before the first call.
    frmTables = &tables;
    tables.tblLangText->Open();
    Language = "EN";
    int n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(LText(n));
        // Cycles n through 0, 1, ..., 200 and back to 0, so 201 different text numbers are looked
        // up.
        n = n == 200 ? 0 : n + 1;
    }
    state.SetItemsProcessed(state.iterations());
    // Cleared because the form it points at is destroyed when the function returns.
    frmTables = nullptr;
}

void BM_FindKey(benchmark::State& state) {
    Alias alias;
    TfrmTables tables;
    TTable* ops = tables.tblServOps.get();
    ops->Open();
    std::vector<int> codes;
    // The keys are gathered once before timing, in table order: the OP_CODE of each row whose
    // LANG_CODE is "EN".
    for (ops->First(); !ops->Eof(); ops->Next())
        if (ops->FieldByName("LANG_CODE")->AsString() == "EN")
            codes.push_back(ops->FieldByName("OP_CODE")->AsInteger());
    if (codes.empty()) return state.SkipWithError("no English operations");
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ops->FindKey({"EN", codes[i]}));
        // Wraps to the first code after the last, so each key is searched in turn.
        i = i + 1 == codes.size() ? 0 : i + 1;
    }
    state.SetItemsProcessed(state.iterations());
}

// The report's inner loop: Csstruct in SEQUENCE_NO order, per row a search of SERVOPS by
// (language, operation) and of CSLINKS by (model range, sequence number).
void BM_StructureWalk(benchmark::State& state) {
    Alias alias;
    TfrmTables tables;
    TTable* structure = tables.tblStructure.get();
    TTable* ops = tables.tblServOps.get();
    TTable* links = tables.tblCSLinks.get();
    structure->Open();
    ops->Open();
    links->Open();
    links->First();
    // The model range of the first CSLINKS row serves every search; an empty table gives 0.
    const int modelRange = links->Eof() ? 0 : links->FieldByName("MODEL_RANGE_CODE")->AsInteger();
    // Fields are looked up once outside the loop and read per row as the cursor moves.
    TField* seq = structure->FieldByName("SEQUENCE_NO");
    TField* op = structure->FieldByName("OP_CODE");
    int64_t rows = 0, found = 0;
    for (auto _ : state) {
        for (structure->First(); !structure->Eof(); structure->Next()) {
            found += ops->FindKey({"EN", op->AsInteger()});
            found += links->FindKey({modelRange, seq->AsInteger()});
            ++rows;
        }
    }
    // rows counts the rows of every walk, so items per second is rows visited, each costing two
    // FindKey calls.
    state.SetItemsProcessed(rows);
    state.counters["rows"] = double(structure->RecordCount());
    // Hits summed over all walks, divided by the number of walks.
    state.counters["found"] = benchmark::Counter(double(found) / double(state.iterations()));
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::string file = argc > 1 ? argv[1] : std::string(VETRA_BIN_DIR) + "klv3data.sqlite";
    // A missing database is not an error: the run says so and ends with 0, as a run that measured
    // nothing.
    if (!std::filesystem::exists(file)) {
        std::printf("bench_db: no database at %s; nothing measured\n", file.c_str());
        return 0;
    }
    // The trailing slash matters because Alias puts this folder after "PATH=" exactly as it
    // stands.
    gFolder = std::filesystem::path(file).parent_path().string() + "/";
    gTableNames = ListTables(file);
    benchmark::RegisterBenchmark("OpenEveryTable", BM_OpenEveryTable)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("LText", BM_LText);
    benchmark::RegisterBenchmark("FindKey", BM_FindKey);
    benchmark::RegisterBenchmark("StructureWalk", BM_StructureWalk)->Unit(benchmark::kMicrosecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// The data module on the sample service database: every component opens under its name, the
// English views show English rows only, the secondary index and the queries work.
#include "Tables.h"
#include "Database.h"
#include "TolmLib.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

class DataModule : public ::testing::Test {
protected:
    // Each test is skipped when the sample file is missing, but fails instead when the CI variable
    // is set, so a build server cannot pass by skipping; FAIL() returns from SetUp, so the skip is
    // not reached after it.
    void SetUp() override {
        if (!std::filesystem::exists(std::string(VETRA_BIN_DIR) + "klv3data.sqlite")) {
            if (std::getenv("CI")) FAIL() << "sample database not built";
            GTEST_SKIP() << "sample database not built";
        }
        // The file path above and the PATH parameter here both glue VETRA_BIN_DIR directly to
        // text, so that macro must end in a path separator.
        db.DatabaseName = "KLV3Data";
        db.Params = {"PATH=" VETRA_BIN_DIR};
        tables = std::make_unique<TfrmTables>();
    }
    // Declared before `tables`, so the module's components are destroyed before the database they
    // were set up against.
    TDatabase db;
    std::unique_ptr<TfrmTables> tables;
};

TEST_F(DataModule, EveryTableOpensAndNoneIsEverWritten) {
    // The file's modification time is taken first so the test can show that opening all components
    // and closing the database wrote nothing to the file.
    auto stamp = std::filesystem::last_write_time(std::string(VETRA_BIN_DIR) + "klv3data.sqlite");
    std::vector<TTable*> all = {tables->tblLanguage.get(),   tables->tblLanguage2.get(),   tables->tblMarket.get(),
                                tables->tblMarket2.get(),    tables->tblModels.get(),      tables->tblModels2.get(),
                                tables->tblEngines.get(),    tables->tblEngines2.get(),    tables->tblInterval.get(),
                                tables->tblInterval2.get(),  tables->tblMRanges.get(),     tables->tblMRanges2.get(),
                                tables->tblMainHead.get(),   tables->tblMainHead2.get(),   tables->tblGBMainHead.get(),
                                tables->tblSubHead.get(),    tables->tblSubHead2.get(),    tables->tblGBSubHead.get(),
                                tables->tblServOps.get(),    tables->tblServOps2.get(),    tables->tblGBServOps.get(),
                                tables->tblLangText.get(),   tables->tblCodes.get(),       tables->tblStructure.get(),
                                tables->tblStructure2.get(), tables->tblGBStructure.get(), tables->tblCSLinks.get(),
                                tables->tblParams.get(),     tables->tblVINDates.get(),    tables->tblVersion.get(),
                                tables->tblErrMess.get(),    tables->tblAltBDate.get(),    tables->tblPKXMap.get(),
                                tables->tblPDIOps.get(),     tables->tblPDIOps2.get(),     tables->tblGBPDIOps.get(),
                                tables->tblPDIStruct.get(),  tables->tblPDILinks.get(),    tables->tblSACOps.get(),
                                tables->tblSACOps2.get(),    tables->tblGBSACOps.get(),    tables->tblSACStruct.get(),
                                tables->tblSACLinks.get(),   tables->tblAVSCodes.get(),    tables->tblAVSCodes2.get(),
                                tables->tblXMLConv.get()};
    // The size check makes an edit that drops or adds an entry in this list fail here, instead of
    // quietly changing what the test covers.
    ASSERT_EQ(all.size(), 46u);
    for (TTable* t : all) {
        // Each component must be closed right after the module is created and then open without
        // throwing; its name in the message tells which one failed.
        EXPECT_FALSE(t->Active()) << t->Name();  // nothing opens at creation
        EXPECT_NO_THROW(t->Open()) << t->Name();
    }
    // The database is closed before the time is read again, so a write still pending at close
    // would already show in the stamp.
    db.Close();
    EXPECT_EQ(std::filesystem::last_write_time(std::string(VETRA_BIN_DIR) + "klv3data.sqlite"), stamp);
}

// Every row of the four GB views and of tblEngines must carry LANG_CODE "EN"; the row count must
// be above zero so an empty view cannot pass the loop without checking anything.
TEST_F(DataModule, EnglishViewsShowOnlyEnglishRows) {
    for (TTable* t : {tables->tblGBMainHead.get(), tables->tblGBSubHead.get(), tables->tblGBServOps.get(),
                      tables->tblGBStructure.get(), tables->tblEngines.get()}) {
        t->Open();
        EXPECT_GT(t->RecordCount(), 0) << t->Name();
        for (t->First(); !t->Eof(); t->Next()) EXPECT_EQ(t->FieldByName("LANG_CODE")->AsString(), "EN") << t->Name();
    }
    tables->tblMainHead->Open();
    // The unfiltered main-head table must hold more rows than its English view, which shows that
    // the view really narrows the rows.
    EXPECT_GT(tables->tblMainHead->RecordCount(), tables->tblGBMainHead->RecordCount());
}

TEST_F(DataModule, EnginesFilterSwitchedOffShowsEveryLanguage) {
    TTable* e = tables->tblEngines.get();
    e->Open();
    int english = e->RecordCount();
    // tblEngines starts filtered (checked in ComponentSettings); switching the filter off and
    // refreshing must bring in the other languages' rows.
    e->SetFiltered(false);
    e->Refresh();
    EXPECT_GT(e->RecordCount(), english);
    // A one-value key matches only the leading index field, so any German engine row satisfies it.
    ASSERT_TRUE(e->FindKey({"DE"}));  // searched by (LANG_CODE, ENGINE_CODE) from now on
    EXPECT_EQ(e->FieldByName("LANG_CODE")->AsString(), "DE");
}

TEST_F(DataModule, ModelRangeIndexByNameInAnyCase) {
    TTable* r = tables->tblMRanges.get();
    // The index is chosen by name before Open; the walk below then checks that MODEL_RANGE_CODE
    // never decreases.
    r->SetIndexName("MRange");
    r->Open();
    // Starting at -1 lets a first code of 0 or more pass the ordering check.
    int last = -1;
    for (r->First(); !r->Eof(); r->Next()) {
        int code = r->FieldByName("MODEL_RANGE_CODE")->AsInteger();
        EXPECT_GE(code, last);
        last = code;
    }
}

TEST_F(DataModule, QueriesRunWithTheirParameters) {
    TQuery* q = tables->qryMRanges.get();
    // The parameter is set before Open, since the query runs at Open.
    q->ParamByName("Language")->SetAsString("EN");
    q->Open();
    EXPECT_GT(q->RecordCount(), 0);
    EXPECT_FALSE(q->FieldByName("Description_1")->AsString().empty());
    EXPECT_GT(q->FieldByName("kmDistance")->AsInteger(), 0);

    TQuery* m = tables->qryMarkets.get();
    m->ParamByName("InLang")->SetAsString("EN");
    m->Open();
    EXPECT_GT(m->RecordCount(), 0);
    // The parameter is changed only after Close; reopening with a language that has no rows must
    // give an empty result that is at Eof at once.
    m->Close();
    m->ParamByName("InLang")->SetAsString("XX");
    m->Open();
    EXPECT_TRUE(m->Eof());

    for (TQuery* d : {tables->qryDistinctOil.get(), tables->qryDistinctRPM.get(), tables->qryDistinctCO.get(),
                      tables->qryDistinctHC.get(), tables->qryDistinctLambda.get(), tables->qryDistinctWeight.get(),
                      tables->qryDistinct_FastRPM.get(), tables->qryDistinct_fastCO.get(),
                      tables->qryDistinctNTSmoke.get(), tables->qryDistinctTSmoke.get()}) {
        // Each distinct-value query must open and return exactly one column.
        EXPECT_NO_THROW(d->Open()) << d->Name();
        EXPECT_EQ(d->FieldCount(), 1) << d->Name();
    }
}

// Checks the settings the components carry from creation: a read-only key, a required description,
// the language index fields, no default index, the engine filter and a live query.
TEST_F(DataModule, ComponentSettings) {
    tables->tblModels->Open();
    EXPECT_TRUE(tables->tblModels->FieldByName("MODEL_CODE")->ReadOnly());
    tables->tblModels2->Open();
    EXPECT_TRUE(tables->tblModels2->FieldByName("DESCRIPTION")->Required());
    EXPECT_EQ(tables->tblLanguage->IndexFieldNames(), "LANG_CODE");
    EXPECT_FALSE(tables->tblGBMainHead->DefaultIndex());
    EXPECT_TRUE(tables->tblEngines->Filtered());
    EXPECT_TRUE(tables->qryMRanges->RequestLive);
}

TEST_F(DataModule, PicturesAreStretchedAsPrintedAndThePageHolderStartsEmpty) {
    EXPECT_TRUE(tables->imMakerLogo->Stretch());
    EXPECT_TRUE(tables->imCTLogo->Stretch());
    EXPECT_TRUE(tables->imInverseLogo->Stretch());
    EXPECT_FALSE(tables->imTick->Stretch());
    // The pre-print image holds no picture when the module is created.
    EXPECT_EQ(tables->imPrePrint->Picture().Graphic(), nullptr);
    EXPECT_EQ(tables->imMakerLogo->Name, "imMakerLogo");
}

TEST(Artwork, MissingPictureLeavesTheImageEmpty) {
    TImage image(nullptr);
    // A missing file must neither throw nor assign a graphic.
    LoadArtwork(image, "no-such-picture.bmp");
    EXPECT_EQ(image.Picture().Graphic(), nullptr);
}

TEST_F(DataModule, LTextOnTheSampleTexts) {
    // LText reads through the global frmTables, so it is pointed at this module here and set back
    // to nullptr at the end, so no later test reaches a destroyed module.
    frmTables = tables.get();
    tables->tblLangText->Open();
    Language = "EN";
    // "*" is what LText gives for a missing or empty text, so each of these numbers must exist in
    // English.
    for (int n : {9, 110, 134, 161}) EXPECT_NE(LText(n), "*") << n;
    Language = "DE";
    EXPECT_NE(LText(9), "*");
    frmTables = nullptr;
}

}  // namespace

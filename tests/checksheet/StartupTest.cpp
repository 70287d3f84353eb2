// Start-up of the interactive run: reading PARAMS (missing, empty, damaged, holding old codes),
// the first installation and the main form's captions.
#include <iterator>
#include <memory>

#include "ChecksheetFixture.h"
#include "FirstIns.h"
#include "SetUp.h"
#include "Printers.h"
#include "vetrav3.h"
#include "ImageReaders.h"

#include <algorithm>

namespace {

// Queued actions receive a plain TForm&, so this casts it to reach the dialog's flags and buttons.
TfrmFirstInstall& FirstInstall(TForm& f) { return static_cast<TfrmFirstInstall&>(f); }

/// Script: choose a flag in the first installation and confirm.
void ChooseMarket(const std::string& market) {
    // The market is captured by value because the action runs later, after ChooseMarket has
    // returned.
    FormsScript::OnForm("frmFirstInstall", [market](TForm& f) {
        EXPECT_TRUE(FormsScript::Click(*FirstInstall(f).FlagOf(market)));
        EXPECT_TRUE(FormsScript::Click(*FirstInstall(f).btnOK));
    });
}

void AcceptSettings() {
    // Enter confirms the settings dialog as it stands.
    FormsScript::OnForm("frmSetup", [](TForm& f) { EXPECT_TRUE(FormsScript::PressEnter(f)); });
}

using Startup = ChecksheetFixture;

}  // namespace

TEST_F(Startup, OldCodesAreMappedAndWrittenBack) {
    // Both stored codes are old forms: KDW maps to DX and GB to EN, and both are written back to
    // PARAMS.
    Exec("UPDATE PARAMS SET MARKET_CODE='KDW', LANG_CODE='GB'");
    // FormShow is called directly, so start-up runs without a modal loop that would need an exit
    // action.
    frmMain->FormShow(frmMain);
    EXPECT_EQ(Market, "DX");
    EXPECT_EQ(Language, "EN");
    EXPECT_EQ(Value("SELECT MARKET_CODE FROM PARAMS"), "DX");
    EXPECT_EQ(Value("SELECT LANG_CODE FROM PARAMS"), "EN");
    EXPECT_EQ(frmMain->Caption(), "Service Checksheet System");
    EXPECT_EQ(frmMain->lblVersion->Caption(), "Program version 3.0");
    // The German market has its own training caption on two lines.
    EXPECT_EQ(frmMain->lblTraining->Caption(), "Anleitung zur");
    EXPECT_TRUE(frmMain->lblTraining2->Visible());
    EXPECT_TRUE(FormsScript::Messages().empty());
}

TEST_F(Startup, CodeMappingsLeaveOtherCodesAlone) {
    // The mapping matches exact case only: lower-case "kdw" and unknown codes come back unchanged.
    EXPECT_EQ(MapOldMarketCode("SV"), "SX");
    EXPECT_EQ(MapOldMarketCode("kdw"), "kdw");
    EXPECT_EQ(MapOldMarketCode("GB"), "GB");
    EXPECT_EQ(MapOldLanguageCode("HU"), "HV");
    EXPECT_EQ(MapOldLanguageCode("DE"), "DE");
}

TEST_F(Startup, MissingParamsIsCreatedByTheFirstInstallation) {
    // With no PARAMS table, NeedCreateParams is set. The first installation and then the settings
    // dialog create the row.
    Exec("DROP TABLE PARAMS");
    ChooseMarket("DX");
    AcceptSettings();
    frmMain->FormShow(frmMain);
    EXPECT_TRUE(NeedCreateParams);
    EXPECT_EQ(Market, "DX");
    EXPECT_EQ(Language, "DE");
    // The DX market gives language DE, and the new row gets a page margin of 1.
    EXPECT_EQ(Value("SELECT MARKET_CODE || '/' || LANG_CODE || '/' || PAGE_MARGIN FROM PARAMS"), "DX/DE/1");
    EXPECT_EQ(Value("SELECT COUNT(*) FROM PARAMS"), "1");
    EXPECT_EQ(frmMain->Caption(), "Wartungslisten-System");
    // After a successful start Timer1 stays off. When the installation is left, it is on and
    // closes the form.
    EXPECT_FALSE(frmMain->Timer1->Enabled());
    EXPECT_EQ(FormsScript::PendingActions(), 0);
}

TEST_F(Startup, EmptyParamsRunsTheFirstInstallation) {
    Exec("DELETE FROM PARAMS");
    ChooseMarket("GB");
    AcceptSettings();
    frmMain->FormShow(frmMain);
    // The table still exists after DELETE, so NeedCreateParams stays false even though the
    // installation runs.
    EXPECT_FALSE(NeedCreateParams);
    EXPECT_EQ(Value("SELECT MARKET_CODE || '/' || LANG_CODE FROM PARAMS"), "GB/EN");
    EXPECT_EQ(FormsScript::PendingActions(), 0);
}

TEST_F(Startup, LeavingTheFirstInstallationEndsTheProgram) {
    Exec("DROP TABLE PARAMS");
    FormsScript::OnForm("frmFirstInstall", [](TForm& f) {
        FormsScript::Click(*FirstInstall(f).FlagOf("FX"));
        EXPECT_TRUE(FormsScript::Click(*FirstInstall(f).btnExit));
    });
    EXPECT_EQ(frmMain->ShowModal(), mrCancel);  // closed by its 1 ms timer
    EXPECT_TRUE(Market.empty());
    EXPECT_TRUE(frmMain->Timer1->Enabled());
    // Leaving the installation creates no PARAMS table.
    EXPECT_EQ(Value("SELECT name FROM sqlite_master WHERE name='PARAMS'"), "");
}

TEST_F(Startup, DamagedParamsIsShownAndNeverOverwritten) {
    // Renaming a column makes PARAMS unreadable. Start-up must fail with one error and exit code,
    // and leave the row as it was.
    Exec("ALTER TABLE PARAMS RENAME COLUMN MARKET_CODE TO MKT");
    EXPECT_EQ(frmMain->ShowModal(), mrCancel);
    ASSERT_EQ(FormsScript::Messages().size(), 1u);
    EXPECT_EQ(FormsScript::Messages()[0].Kind, "Error");
    EXPECT_EQ(frmMain->ExitCode(), kExitStartFailed);
    EXPECT_EQ(Value("SELECT NAME FROM PARAMS"), "HARBOURSIDE MOTORS LTD");
    EXPECT_EQ(Value("SELECT MKT FROM PARAMS"), "GB");
}

TEST_F(Startup, MissingDatabaseIsShownAndNotMadeUp) {
    // The database the fixture placed in folder is removed. Start-up must not create an empty one
    // there.
    std::filesystem::remove(folder / "klv3data.sqlite");
    EXPECT_EQ(frmMain->ShowModal(), mrCancel);
    ASSERT_EQ(FormsScript::Messages().size(), 1u);
    EXPECT_EQ(frmMain->ExitCode(), kExitStartFailed);
    EXPECT_FALSE(std::filesystem::exists(folder / "klv3data.sqlite"));
    EXPECT_EQ(FormsScript::PendingActions(), 0);
}

TEST_F(Startup, FirstInstallationKeepsTheDealerAndResetsTheOptions) {
    ChooseMarket("DX");
    {
        auto dialog = std::make_unique<TfrmFirstInstall>(nullptr);
        EXPECT_EQ(dialog->ShowModal(), mrOk);
    }
    EXPECT_EQ(Value("SELECT NAME FROM PARAMS"), "HARBOURSIDE MOTORS LTD");
    // The four option columns are set to 0 while the dealer name already stored is kept.
    EXPECT_EQ(Value("SELECT PRINT_DETAILS || CUSTOMER_DETAILS || EMTEST_EQUIP || BRTEST_EQUIP FROM PARAMS"), "0000");
    // This is the concatenation of margin 1, market DX and language DE.
    EXPECT_EQ(Value("SELECT PAGE_MARGIN || MARKET_CODE || LANG_CODE FROM PARAMS"), "1DXDE");
}

TEST_F(Startup, MarketThatMarketTableLacksIsWrittenWithoutLanguage) {
    Exec("DELETE FROM PARAMS");
    // SF loses its MARKET row, so no language can be found. IFNULL makes a NULL and an empty code
    // compare alike.
    Exec("DELETE FROM MARKET WHERE MARKET_CODE='SF'");
    ChooseMarket("SF");
    {
        auto dialog = std::make_unique<TfrmFirstInstall>(nullptr);
        EXPECT_EQ(dialog->ShowModal(), mrOk);
    }
    EXPECT_EQ(Value("SELECT MARKET_CODE || '/' || IFNULL(LANG_CODE, '') FROM PARAMS"), "SF/");
}

TEST_F(Startup, FinlandTakesTheFirstLanguageOfItsMarket) {
    // SF is given two languages. The result below takes LANG1, not LANG2.
    Exec("UPDATE MARKET SET LANG1='EN', LANG2='DE' WHERE MARKET_CODE='SF'");
    ChooseMarket("SF");
    AcceptSettings();
    Exec("UPDATE PARAMS SET MARKET_CODE=''");
    frmMain->FormShow(frmMain);
    EXPECT_EQ(Value("SELECT MARKET_CODE || '/' || LANG_CODE FROM PARAMS"), "SF/EN");
    // Finland has no pre-printed forms.
    EXPECT_FALSE(frmMain->btnPrePrinted->Enabled());
    // The disabled button still sits in group 2.
    EXPECT_EQ(frmMain->btnPrePrinted->GroupIndex(), 2);
    EXPECT_FALSE(frmMain->lblPrePrinted1->Enabled());
}

TEST_F(Startup, CancelInTheFlagViewShowsTheFlagsAgain) {
    auto dialog = std::make_unique<TfrmFirstInstall>(nullptr);
    FormsScript::OnForm("frmFirstInstall", [](TForm& f) {
        auto& d = FirstInstall(f);
        EXPECT_FALSE(FormsScript::Click(*d.btnOK));  // disabled until a flag is chosen
        FormsScript::Click(*d.FlagOf("IX"));
        // Choosing a flag hides the other flags and shows the choice in imSelected.
        EXPECT_FALSE(d.FlagOf("GB")->Visible());
        EXPECT_TRUE(d.imSelected->Visible());
        EXPECT_TRUE(FormsScript::PressEscape(f));  // Cancel answers Escape once it is enabled
        EXPECT_TRUE(d.FlagOf("GB")->Visible());
        EXPECT_FALSE(d.btnOK->Enabled());
        // With the flags shown again, Cancel is off, so Escape reaches Exit and the dialog closes
        // with mrCancel.
        EXPECT_TRUE(FormsScript::PressEscape(f));  // now Exit
    });
    EXPECT_EQ(dialog->ShowModal(), mrCancel);
    EXPECT_TRUE(Market.empty());
}

TEST_F(Startup, DataVersionShowsTheMonthName) {
    Exec("UPDATE Version SET MonthNo=3, YearNo=2001");
    frmMain->FormShow(frmMain);
    // Month 3 becomes "March", both on the label and in the global DataVersion.
    EXPECT_EQ(frmMain->lblDataVersion->Caption(), "March 2001");
    EXPECT_EQ(DataVersion, "March 2001");
    // Month 0 is no month, so the caption falls back to the number written with two digits, "00".
    // The table is closed before Set_Captions so the caption is rebuilt from the changed row.
    Exec("UPDATE Version SET MonthNo=0");
    frmTables->tblVersion->Close();
    frmMain->Set_Captions();
    EXPECT_EQ(frmMain->lblDataVersion->Caption(), "00 2001");
}

TEST_F(Startup, WideMenuTextsAreSplitOverTwoLabels) {
    std::string first, second;
    // A split after a hyphen keeps the hyphen on the first part, and a split at a blank keeps the
    // blank there. A text with neither cannot be split.
    EXPECT_TRUE(SplitMenuText("Wartungs-Checklisten", first, second));
    EXPECT_EQ(first, "Wartungs-");
    EXPECT_EQ(second, "Checklisten");
    EXPECT_TRUE(SplitMenuText("Service Check Sheets", first, second));
    EXPECT_EQ(first, "Service ");
    EXPECT_EQ(second, "Check Sheets");
    EXPECT_FALSE(SplitMenuText("Servicechecksheets", first, second));

    // Text 4, with no blank or hyphen, stays on one label and the second label is hidden. Text 173
    // splits at its first hyphen, although blanks follow.
    Exec("UPDATE LANGTEXT SET LTEXT='Servicechecksheetsandmanymoreverylongwordswithoutanyblank' "
         "WHERE LANG_CODE='EN' AND TEXT_NO=4");
    Exec("UPDATE LANGTEXT SET LTEXT='Pre-printed forms for every workshop in the land' "
         "WHERE LANG_CODE='EN' AND TEXT_NO=173");
    frmMain->FormShow(frmMain);
    EXPECT_FALSE(frmMain->lblChecksheet2->Visible());
    EXPECT_EQ(frmMain->lblPrePrinted1->Caption(), "Pre-");
    EXPECT_EQ(frmMain->lblPrePrinted2->Caption(), "printed forms for every workshop in the land");
    EXPECT_TRUE(frmMain->lblPrePrinted2->Visible());
}

TEST_F(Startup, TrainingPrintStopsQuietlyWithoutItsPages) {
    frmMain->FormShow(frmMain);
    FormsScript::AnswerDialog(false);
    frmMain->btnTrainingClick(frmMain);  // print dialog cancelled: nothing happens
    FormsScript::AnswerDialog(true);
    frmMain->btnTrainingClick(frmMain);  // no ENTRAIN1.TIF in the folder: no message
    EXPECT_TRUE(FormsScript::Messages().empty());
    // The cursor is back to default and no print job was left open.
    EXPECT_EQ(Screen->Cursor(), crDefault);
    EXPECT_FALSE(Printer()->Printing());
}

TEST_F(Startup, MissingVersionOrLanguageTextsEndTheProgram) {
    for (const char* table : {"Version", "LANGTEXT"}) {
        SCOPED_TRACE(table);
        // Each table needs a fresh database, so the fixture is torn down and set up by hand within
        // the loop.
        TearDown();
        SetUp();
        Exec(std::string("DROP TABLE ") + table);
        EXPECT_EQ(frmMain->ShowModal(), mrCancel);
        ASSERT_EQ(FormsScript::Messages().size(), 1u);
        EXPECT_EQ(FormsScript::Messages()[0].Kind, "Error");
        EXPECT_EQ(frmMain->ExitCode(), kExitStartFailed);
        EXPECT_FALSE(frmMain->Visible());
        // The failed start leaves the stored market code untouched.
        EXPECT_EQ(Value("SELECT MARKET_CODE FROM PARAMS"), "GB");
    }
}

TEST_F(Startup, SettingsRowIsLeftAsItIsWhenNoCodeIsMapped) {
    // Values the settings dialog cannot read exactly stay exactly as stored.
    const std::string longName(120, 'N');
    Exec("UPDATE PARAMS SET PAGE_MARGIN='abc', PRINT_DETAILS='yes', NAME='" + longName +
         "', ADD1=CAST(X'4142004344' AS TEXT)");
    // quote() shows the stored type as well as the value, and hex() covers every byte of ADD1. A
    // rewrite that changed either would alter this text.
    const std::string before = Value("SELECT quote(PAGE_MARGIN) || quote(PRINT_DETAILS) || NAME || hex(ADD1) || "
                                     "MARKET_CODE || LANG_CODE FROM PARAMS");
    frmMain->FormShow(frmMain);
    EXPECT_EQ(frmMain->ExitCode(), 0);
    EXPECT_EQ(Market, "GB");
    EXPECT_EQ(Value("SELECT quote(PAGE_MARGIN) || quote(PRINT_DETAILS) || NAME || hex(ADD1) || "
                    "MARKET_CODE || LANG_CODE FROM PARAMS"),
              before);
}

TEST_F(Startup, MappedCodesAreTheOnlyValuesWrittenBack) {
    // Only GRC is an old code, so only MARKET_CODE changes. The real margin 2.5 and the text 'yes'
    // must keep both value and type.
    Exec("UPDATE PARAMS SET MARKET_CODE='GRC', LANG_CODE='EN', PAGE_MARGIN=2.5, PRINT_DETAILS='yes'");
    frmMain->FormShow(frmMain);
    EXPECT_EQ(Market, "GR");
    EXPECT_EQ(Value("SELECT MARKET_CODE || '/' || LANG_CODE FROM PARAMS"), "GR/EN");
    EXPECT_EQ(Value("SELECT quote(PAGE_MARGIN) || quote(PRINT_DETAILS) FROM PARAMS"), "2.5'yes'");
}

TEST_F(Startup, EveryMarketOfTheFirstInstallationGetsRealCaptions) {
    const char* const markets[] = {"GB", "BX", "DX", "AX", "FX", "EX", "PX", "IX", "NL", "CH", "NX", "DK", "SF",
                                   "SX", "HR", "BG", "RO", "SI", "UA", "CS", "GR", "PL", "HX", "TR", "RU"};
    // This ties the list to FlagCount, so a flag added to the dialog fails compilation until it is
    // listed here.
    static_assert(std::size(markets) == TfrmFirstInstall::FlagCount);
    for (const char* market : markets) {
        SCOPED_TRACE(market);
        Exec("DELETE FROM PARAMS");
        // The table is closed after the DELETE so start-up reads the emptied table again.
        frmTables->tblParams->Close();
        ChooseMarket(market);
        AcceptSettings();
        frmMain->FormShow(frmMain);
        EXPECT_EQ(Market, market);
        EXPECT_FALSE(Language.empty());
        // Every market's first installation takes LANG1 of its MARKET row as the language.
        EXPECT_EQ(Value("SELECT LANG_CODE FROM PARAMS"),
                  Value("SELECT LANG1 FROM MARKET WHERE MARKET_CODE='" + std::string(market) + "'"));
        EXPECT_NE(frmMain->Caption(), "*");
        EXPECT_NE(frmMain->lblSetup->Caption(), "*");
        EXPECT_EQ(FormsScript::PendingActions(), 0);
    }
    EXPECT_EQ(frmMain->ExitCode(), 0);
}

TEST(StartupImages, PageImagesLoadByExtensionOnceTheProgramHasStarted) {
    // A command-line run that ends at once (no database beside the tests) still runs the
    // program's start-up.
    FormsScript::Reset();
    // ResetRun lets RunVetra run the application again inside this test program.
    Application->ResetRun();
    EXPECT_EQ(RunVetra({"x", "GB,EN,123,21,Y,N,N,N"}), kExitStartFailed);
    // After start-up the TIFF format is registered with its description and graphic class.
    const auto formats = TPicture::FileFormats();
    const auto tif =
        std::find_if(formats.begin(), formats.end(), [](const TFileFormat& f) { return f.Extension == "tif"; });
    ASSERT_NE(tif, formats.end());
    EXPECT_EQ(tif->Description, "TIFF images");
    EXPECT_EQ(tif->GraphicClass, TIFFGraphicClass());
}

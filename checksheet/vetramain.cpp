// The main form: start-up reading of the settings, the code mappings, captions from LANGTEXT
// and the menu's tasks.
#include "vetramain.h"

#include <memory>

#include "Chksheet.h"
#include "Dialogs.h"
#include "DocPrint.h"
#include "Files.h"
#include "FirstIns.h"
#include "Printout.h"
#include "SetUp.h"
#include "cal.h"
#include "charconv.h"
#include "SysUtils.h"
#include "Tables.h"
#include "TolmLib.h"
#include "TRPrint.h"
#include "vetrav3.h"

TfrmMain* frmMain = nullptr;

namespace {

struct CodeMapping {
    const char* Old;
    const char* New;
};

// Old market codes and the codes that replace them. A code not in the Old column is kept as it is,
// so "DNK" becomes "DK" while a stored "DK" stays "DK".
constexpr CodeMapping kMarketMappings[] = {
    {"AUS", "AX"}, {"BEL", "BX"}, {"CZE", "CS"}, {"DNK", "DK"}, {"ESP", "EX"}, {"FIN", "SF"},
    {"KDW", "DX"}, {"FRA", "FX"}, {"GRC", "GR"}, {"HUN", "HX"}, {"IRL", "IR"}, {"ITA", "IX"},
    {"NLD", "NL"}, {"NOR", "NX"}, {"POL", "PL"}, {"PRT", "PX"}, {"SV", "SX"},
};

// Language codes are mapped separately from markets: "DK" as a language becomes "DA", although
// "DK" is a current market code.
constexpr CodeMapping kLanguageMappings[] = {{"GB", "EN"}, {"DK", "DA"}, {"GR", "GK"}, {"HU", "HV"}};

// Walks the table in order and returns the New code of the first exact, case-sensitive match, or
// the code itself when nothing matches (an empty code stays empty).
template <std::size_t N>
std::string Map(const CodeMapping (&table)[N], const std::string& code) {
    for (const CodeMapping& m : table)
        if (code == m.Old) return m.New;
    return code;
}

/// Fixed wording of the main form beside the LANGTEXT captions.
constexpr const char* kMakerTitle = "Corven Motor Company - Service Information";
// Used only for market "DX", in place of LText(8), across the two training labels; the second line
// is 8-bit text in code page 1252.
constexpr const char* kTrainingGerman1 = "Anleitung zur";
constexpr const char* kTrainingGerman2 = "HU-Vorpr\xFC"
                                         "fung";  // code page 1252

}  // namespace

std::string MapOldMarketCode(const std::string& code) { return Map(kMarketMappings, code); }
std::string MapOldLanguageCode(const std::string& code) { return Map(kLanguageMappings, code); }

// Splits at the first hyphen, or at the first space when there is no hyphen. The separator stays
// at the end of the first part: "Pre-Printed Forms" gives "Pre-" and "Printed Forms". Returns
// false, leaving both outputs untouched, when there is neither.
bool SplitMenuText(const std::string& text, std::string& first, std::string& second) {
    std::size_t at = text.find('-');
    if (at == std::string::npos) at = text.find(' ');
    if (at == std::string::npos) return false;
    first = text.substr(0, at + 1);
    second = text.substr(at + 1);
    return true;
}

// Builds every control in code. The caption set here is replaced once Set_Captions runs after the
// settings are loaded.
TfrmMain::TfrmMain(TComponent* AOwner) : TForm(AOwner) {
    Name = "frmMain";
    SetCaption("LText(1)");
    SetBounds(0, 0, 675, 500);
    Position = TPosition::poScreenCenter;
    BorderStyle = TFormBorderStyle::bsSingle;
    BorderIcons = biSystemMenu | biMinimize;
    SetColor(clWhite);
    Font.Name = "Arial";
    Font.SetSize(10);

    imTolmLogo = Place<TImage>(this, this, "imTolmLogo", 16, 12, 150, 50);
    imTolmLogo->SetStretch(true);
    LoadArtwork(*imTolmLogo, "imTolmLogo.bmp");
    lblScreenTitle = Place<TLabel>(this, this, "lblScreenTitle", 184, 14, 470, 24);
    lblTolmTitle = Place<TLabel>(this, this, "lblTolmTitle", 184, 46, 470, 16);
    lblScreenTitle->Font.Name = "Arial";
    lblScreenTitle->Font.SetSize(16);
    lblScreenTitle->Font.Style = fsBold;
    lblScreenTitle->SetHeight(30);
    lblTolmTitle->SetCaption(kMakerTitle);
    lblTolmTitle->Font = Font;
    lblTolmTitle->Font.Style = fsItalic;
    imSplash = Place<TImage>(this, this, "imSplash", 330, 110, 320, 213);
    imSplash->SetStretch(true);
    LoadArtwork(*imSplash, "imSplash.bmp");

    pnlMenu = Place<TPanel>(this, this, "pnlMenu", 16, 96, 296, 300);
    pnlMenu->BevelOuter = TPanelBevel::bvNone;
    pnlMenu->SetColor(clWhite);
    struct MenuRow {
        TSpeedButton** Button;
        const char* ButtonName;
        TLabel** First;
        const char* FirstName;
        TLabel** Second;
        const char* SecondName;
    };
    // A row without a second label places its single label 13 px down instead of 4, so one line
    // sits level with the middle of the 44 px button where two lines would.
    const MenuRow rows[] = {
        {&btnChecksheet, "btnChecksheet", &lblChecksheet1, "lblChecksheet1", &lblChecksheet2, "lblChecksheet2"},
        {&btnPrePrinted, "btnPrePrinted", &lblPrePrinted1, "lblPrePrinted1", &lblPrePrinted2, "lblPrePrinted2"},
        {&btnTraining, "btnTraining", &lblTraining, "lblTraining", &lblTraining2, "lblTraining2"},
        {&btnSetup, "btnSetup", &lblSetup, "lblSetup", nullptr, nullptr},
        {&btnExit, "btnExit", &lblExit, "lblExit", nullptr, nullptr},
    };
    // Each row takes 56 px (a 44 px button plus a 12 px gap), so the fifth button starts at 232
    // and ends at 276, inside the 300 px panel.
    int y = 8;
    for (const MenuRow& row : rows) {
        TSpeedButton* b = Place<TSpeedButton>(this, pnlMenu, row.ButtonName, 8, y, 44, 44);
        b->SetGroupIndex(1);
        b->AllowAllUp = true;
        LoadArtwork(*b, std::string(row.ButtonName) + ".bmp");
        *row.Button = b;
        *row.First = Place<TLabel>(this, pnlMenu, row.FirstName, 64, y + (row.Second ? 4 : 13), 220, 18);
        (*row.First)->Font = Font;
        // The second label starts hidden; Set_Captions shows it only when the caption is split.
        if (row.Second) {
            *row.Second = Place<TLabel>(this, pnlMenu, row.SecondName, 64, y + 22, 220, 18);
            (*row.Second)->Font = Font;
            (*row.Second)->Hide();
        }
        y += 56;
    }
    lblVersion = Place<TLabel>(this, this, "lblVersion", 16, 440, 300, 16);
    lblDataVersion = Place<TLabel>(this, this, "lblDataVersion", 330, 440, 320, 16);
    lblDataVersion->Alignment = TAlignment::taRightJustify;

    // Stays disabled unless First_Install ends with no market. The tick then closes the form after
    // FormShow has returned.
    Timer1 = new TTimer(this);
    Timer1->Name = "Timer1";
    Timer1->SetEnabled(false);
    Timer1->SetInterval(1);
    Timer1->OnTimer = [this](TObject* s) { Timer1Timer(s); };
    printDialog1.Copies = 1;

    btnChecksheet->OnClick = [this](TObject* s) { btnChecksheetClick(s); };
    btnPrePrinted->OnClick = [this](TObject* s) { btnPrePrintedClick(s); };
    btnTraining->OnClick = [this](TObject* s) { btnTrainingClick(s); };
    btnSetup->OnClick = [this](TObject* s) { btnSetupClick(s); };
    btnExit->OnClick = [this](TObject* s) { btnExitClick(s); };
    OnCreate = [this](TObject* s) { FormCreate(s); };
    OnShow = [this](TObject* s) { FormShow(s); };

    dbKLV3Data.DatabaseName = "KLV3Data";
    dbKLV3Data.DriverName = "STANDARD";
    dbKLV3Data.LoginPrompt = false;
    dbKLV3Data.SessionName = "Default";
}

TfrmMain::~TfrmMain() = default;

// The parameter list is cleared first, so a second call does not add the same entries twice.
void TfrmMain::FormCreate(TObject*) {
    dbKLV3Data.Params.clear();
    dbKLV3Data.Params.push_back("PATH=" + ProgramFolder());
    dbKLV3Data.Params.push_back("DEFAULT DRIVER=PARADOX");
    dbKLV3Data.Params.push_back("ENABLE BCD=FALSE");
}

void TfrmMain::FormShow(TObject*) {
    // Every fault of start-up is shown and ends the program with its own exit code, so that no
    // run goes on without its main form.
    FExitCode = kExitOk;
    // Each showing starts with a fresh outcome, which the menu tasks then add to.
    FOutcome = TWriteOutcome();
    try {
        Start();
    } catch (const EAbort&) {
        FExitCode = kExitStartFailed;
        Close();
    } catch (const std::exception& e) {
        MessageDlg(e.what(), TMsgDlgType::mtError, {mrOk});
        FExitCode = kExitStartFailed;
        Close();
    }
}

void TfrmMain::Start() {
    NeedCreateParams = false;
    Market.clear();
    TTable& params = *frmTables->tblParams;
    // Only a missing PARAMS table in a readable database means a first installation; any other
    // fault ends the program, so that the dealer's settings are never overwritten and no
    // database is made up in place of one that is missing or damaged.
    const bool missing = !params.Exists();
    if (missing) {
        OpenIfClosed(*frmTables->tblLangText);
    } else {
        OpenIfClosed(params);
        params.First();
        // An empty PARAMS table gives an empty market, which sends the run into First_Install just
        // as a missing table does.
        Market = params.IsEmpty() ? std::string() : params.FieldByName("MARKET_CODE")->AsString();
    }
    if (missing) NeedCreateParams = true;
    if (missing || Market.empty()) First_Install();
    // Still no market after First_Install: the settings are not loaded, and the enabled timer
    // closes the form.
    if (Market.empty()) return;
    // Group index 2 takes the pre-printed button out of the menu's group before it and its labels
    // are disabled.
    if (Market == "SF") {
        btnPrePrinted->SetGroupIndex(2);
        btnPrePrinted->SetTransparent(false);
        btnPrePrinted->SetEnabled(false);
        lblPrePrinted1->SetEnabled(false);
        lblPrePrinted2->SetEnabled(false);
    }
    Load_Settings();
}

// The dialog is freed at the end of its block, before the market is checked.
void TfrmMain::First_Install() {
    {
        auto dialog = std::make_unique<TfrmFirstInstall>(nullptr);
        dialog->ShowModal();
    }
    if (Market.empty()) {
        Timer1->SetEnabled(true);
        return;
    }
    // When a market is set, the settings load here and the setup dialog follows; Start then calls
    // Load_Settings again after this returns.
    Load_Settings();
    btnSetupClick(this);
}

// Reads the first PARAMS row, after opening the text and version tables that the captions need.
void TfrmMain::Load_Settings() {
    TTable& params = *frmTables->tblParams;
    OpenIfClosed(*frmTables->tblLangText);
    OpenIfClosed(*frmTables->tblVersion);
    OpenIfClosed(params);
    params.First();
    const std::string storedMarket = params.FieldByName("MARKET_CODE")->AsString();
    const std::string storedLanguage = params.FieldByName("LANG_CODE")->AsString();
    Market = MapOldMarketCode(storedMarket);
    UseLanguage(MapOldLanguageCode(storedLanguage));
    // Only a code that was mapped is written back, and nothing else of the row: a settings row
    // is left exactly as it is (and a read-only installation starts) when no old code is in it.
    if (Market != storedMarket || Language != storedLanguage) {
        params.Edit();
        if (Market != storedMarket) params.FieldByName("MARKET_CODE")->SetAsString(Market);
        if (Language != storedLanguage) params.FieldByName("LANG_CODE")->SetAsString(Language);
        params.Post();
    }
    Set_Captions();
}

void TfrmMain::Set_Captions() {
    SetCaption(LText(1));
    lblScreenTitle->SetCaption(LText(1));
    lblVersion->SetCaption(LText(2) + " " + kProgramVersion);

    DataVersion = ReadDataVersion();
    lblDataVersion->SetCaption(DataVersion);

    // Splits the caption over two labels only when its width reaches the label width less the
    // slack and SplitMenuText finds a separator; otherwise it stays on one line. With a 220 px
    // label and a slack of 10, a caption 210 px wide or more is split.
    const auto twoLines = [this](TLabel* first, TLabel* second, const std::string& caption, int slack) {
        first->SetCaption(caption);
        second->Hide();
        std::string a, b;
        if (TextWidth(caption) >= first->Width() - slack && SplitMenuText(caption, a, b)) {
            first->SetCaption(a);
            second->SetCaption(b);
            second->Show();
        }
    };
    twoLines(lblChecksheet1, lblChecksheet2, LText(4), 0);
    twoLines(lblPrePrinted1, lblPrePrinted2, LText(173), 10);

    // The second training label is hidden first, so a change away from "DX" in setup removes the
    // German second line.
    lblTraining2->Hide();
    if (Market != "DX") {
        lblTraining->SetCaption(LText(8));
    } else {
        lblTraining->SetCaption(kTrainingGerman1);
        lblTraining2->SetCaption(kTrainingGerman2);
        lblTraining2->Show();
    }
    lblSetup->SetCaption(LText(5));
    lblExit->SetCaption(LText(6));
}

void TfrmMain::btnChecksheetClick(TObject*) {
    // Cleared before the checksheet form is made, so that form does not run in hand-off mode.
    HandOffMode = false;
    auto form = std::make_unique<TfrmChecksheet>(this);
    form->ShowModal();
    FOutcome.Add(form->Outcome());
}

// Set_Captions runs after the dialog is freed, so the labels follow any market or language the
// setup changed.
void TfrmMain::btnSetupClick(TObject*) {
    {
        auto dialog = std::make_unique<TfrmSetup>(nullptr);
        dialog->ShowModal();
    }
    Set_Captions();
}

void TfrmMain::btnPrePrintedClick(TObject*) {
    auto form = std::make_unique<TfrmPrint>(nullptr);
    form->ShowModal();
    FOutcome.Add(form->Outcome());
}

void TfrmMain::btnTrainingClick(TObject*) {
    FOutcome.Write([this] {
        // The wait window stays up, without waiting for it, until the print has ended, and is
        // freed whatever happened.
        auto wait = std::make_unique<TfrmTrainingSheet>(nullptr);
        // The wait window is freed when the lambda ends, whether the print dialog is cancelled,
        // all pages print or an exception leaves.
        wait->Show();
        if (!printDialog1.Execute()) return;
        Screen->SetCursor(crHourGlass);
        // The cursor is restored before the exception goes on, so a failed print does not leave
        // the hourglass showing.
        try {
            // Page files are found in the database folder whatever their letter case; the first
            // missing page ends the print without a message.
            for (int n = 1; n <= 9; ++n)
                if (!PrintPageImage(Language + "TRAIN" + IntToStr(n) + ".TIF")) break;
        } catch (...) {
            Screen->SetCursor(crDefault);
            throw;
        }
        Screen->SetCursor(crDefault);
    });
}

void TfrmMain::btnExitClick(TObject*) { Close(); }

// Fires only after First_Install enabled the timer, closing a run that has no market.
void TfrmMain::Timer1Timer(TObject*) { Close(); }

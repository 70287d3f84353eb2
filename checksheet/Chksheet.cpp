// The checksheet form: its controls and their design settings, the reset, the captions, the
// cascade of model, variant and interval lists, the option rules, the VIN build-date code and the
// two date fields. Printing, previewing and the XML requests are handled by the form's print unit.
#include "Chksheet.h"

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <unordered_set>

#include "CustDet.h"
#include "Dialogs.h"
#include "SpecInst.h"
#include "SysUtils.h"
#include "Tables.h"
#include "TolmLib.h"
#include "cal.h"
#include "charconv.h"
#include "vetrav3.h"

// Drives a service checksheet form. The constructor lays out and wires the controls, and FormShow
// opens the tables, reads language and market, resets and captions the form, then fills the model
// list or starts hand-off input. Choices flow down a cascade: a model fills the variant list from
// the model-range table, a variant enables the emission test by engine type and fills the interval
// list, and an interval enables printing and viewing. List items carry a numeric key after
// ItemSep, which ItemCode and ItemText split off again. The two-character build-date code limits
// variants to those whose build window contains it.
std::string ItemSep;
// Indexed 1 to 21 by interval position; entry 0 is never set. FillIntervalList rebuilds it for
// each range from the INTERVALS flag texts.
std::array<bool, 22> IntervalFlags{};
// Holds the code as it stood when the field was entered. edtVinDateExit compares against it to
// decide whether the dependent lists must be cleared.
std::string VinDateOnEnter;
// Set by ApplyMarketLayout and read by the reset, the captions and the interval wording, so it
// must be set before those run.
bool IsGermanMarket = false;
// FillVariantList searches only entries 1 onward, so entry 0 is never matched. A zero range code
// is skipped before the search.
std::array<int, 51> HandOffRangeCodes{};
// True while a hand-off file read at show time is due to be deleted when the form closes.
bool HandOffOpen = false;
std::string HandOffFileName;

namespace {

// Separates an item's visible text from its numeric key inside combo-box items. ItemCode and
// ItemText both split at its last occurrence.
constexpr char kSeparatorChar = '\xB6';
// These blanks precede the separator in ItemSep. ItemText removes at most this many, so a text's
// own trailing blanks survive.
constexpr int kItemSepBlanks = 120;
// The number of flag positions read from a link's INTERVALS text, matching IntervalFlags entries 1
// to 21.
constexpr int kIntervalPositions = 21;
constexpr int kVinLabelWidth = 124;  // room left of the build-date code field

/// Two digits with a leading zero.
std::string TwoDigits(int value) {
    // Only one-digit results are padded: 3 gives "03", while 12 stays "12".
    std::string s = IntToStr(value);
    return s.size() < 2 ? "0" + s : s;
}

/// MM/YYYY as YYYYMM; an empty date-to stands for an open end.
std::string WindowKey(const std::string& monthYear, bool isTo) {
    // The open end maps to a key above every six-digit YYYYMM key, so the upper bound in
    // DescribeVariant never excludes a code.
    if (isTo && monthYear.empty()) return "999999";
    return BuildDateKey(monthYear);
}

/// The user's first message of a failed check: an error box with OK.
void ErrorBox(int textNo) { MessageDlg(LText(textNo), TMsgDlgType::mtError, {mrOk}); }

}  // namespace

int ItemCode(const std::string& item) {
    // Up to five characters after the last separator are trimmed and parsed. For a text, ItemSep
    // and "17" the result is 17; a missing separator or a non-numeric key gives 0.
    const std::size_t p = item.rfind(kSeparatorChar);
    if (p == std::string::npos) return 0;
    int code = 0;
    return TryStrToInt(Trim(item.substr(p + 1, 5)), code) ? code : 0;
}

std::string ItemText(const std::string& item) {
    const std::size_t p = item.rfind(kSeparatorChar);
    if (p == std::string::npos) return item;
    // Only the separator's own blanks go: a visible text may end in a blank of its own.
    std::size_t end = p;
    while (end > 0 && p - end < std::size_t(kItemSepBlanks) && item[end - 1] == ' ') --end;
    // Example: for "Oil " followed by ItemSep and a key, the loop stops once 120 blanks are gone,
    // so "Oil " keeps its own trailing blank.
    return item.substr(0, end);
}

// --- construction ------------------------------------------------------------------------------

TfrmChecksheet::TfrmChecksheet(TComponent* AOwner) : TForm(AOwner) {
    // These are the form's design settings; SetChecksheetCaptions later replaces the caption with
    // the language text.
    Name = "frmChecksheet";
    SetCaption("LText(52)");
    SetBounds(0, 0, 720, 590);
    BorderStyle = TFormBorderStyle::bsSingle;
    BorderIcons = biSystemMenu | biMinimize;
    Position = TPosition::poScreenCenter;
    Font.Name = "Arial";
    Font.SetSize(9);

    // Each control is placed with this form as the first argument and its containing control
    // second, at left, top, width and height.
    imNormalLogo = Place<TImage>(this, this, "imNormalLogo", 560, 8, 150, 50);
    imNormalLogo->SetStretch(true);
    imNormalLogo->SetTransparent(true);
    LoadArtwork(*imNormalLogo, "imTolmLogo.bmp");
    lblAsAtDate = Place<TLabel>(this, this, "lblAsAtDate", 560, 70, 150, 16);
    cmbAsAtDate = Place<TComboBox>(this, this, "cmbAsAtDate", 560, 88, 150, 22);
    // Ten characters hold a DD/MM/YYYY date in the short date format that FormShow sets.
    cmbAsAtDate->SetMaxLength(10);
    lblRepNo = Place<TLabel>(this, this, "lblRepNo", 560, 118, 150, 16);
    edtRepairNo = Place<TEdit>(this, this, "edtRepairNo", 560, 136, 150, 22);
    edtRepairNo->SetMaxLength(16);

    gbVehicle = Place<TGroupBox>(this, this, "gbVehicle", 8, 8, 540, 156);
    lblRegNo = Place<TLabel>(this, gbVehicle, "lblRegNo", 12, 24, 124, 16);
    edtRegNo = Place<TEdit>(this, gbVehicle, "edtRegNo", 140, 20, 110, 22);
    edtRegNo->SetCharCase(TEditCharCase::ecUpperCase);
    edtRegNo->SetMaxLength(10);
    lblRegDate = Place<TLabel>(this, gbVehicle, "lblRegDate", 12, 52, 124, 16);
    edtRegDate = Place<TEdit>(this, gbVehicle, "edtRegDate", 140, 48, 70, 22);
    edtRegDate->SetCharCase(TEditCharCase::ecUpperCase);
    // Seven characters hold an MM/YYYY date, the same length that edtRegDateExit truncates to.
    edtRegDate->SetMaxLength(7);
    lblMMYY = Place<TLabel>(this, gbVehicle, "lblMMYY", 216, 52, 70, 16);
    lblMileage = Place<TLabel>(this, gbVehicle, "lblMileage", 12, 80, 124, 16);
    edtMileage = Place<TEdit>(this, gbVehicle, "edtMileage", 140, 76, 90, 22);
    edtMileage->SetCharCase(TEditCharCase::ecUpperCase);
    edtMileage->SetMaxLength(7);
    lblRadio = Place<TLabel>(this, gbVehicle, "lblRadio", 12, 108, 124, 16);
    edtRadioCode = Place<TEdit>(this, gbVehicle, "edtRadioCode", 140, 104, 140, 22);
    edtRadioCode->SetCharCase(TEditCharCase::ecUpperCase);
    edtRadioCode->SetMaxLength(16);
    btnCustomer = Place<TBitBtn>(this, gbVehicle, "btnCustomer", 300, 18, 110, 26);
    edtCustomerName = Place<TEdit>(this, gbVehicle, "edtCustomerName", 300, 50, 226, 22);
    edtCustomerName->SetReadOnly(true);
    // ApplyMarketLayout shows this panel only for the German market. Its text is the footnote for
    // the asterisk that SetChecksheetCaptions adds to two labels.
    pnlGerman = Place<TPanel>(this, gbVehicle, "pnlGerman", 300, 80, 226, 64);
    pnlGerman->BevelOuter = TPanelBevel::bvNone;
    lblGerman1 = Place<TLabel>(this, pnlGerman, "lblGerman1", 4, 2, 218, 16);
    lblGerman1->SetCaption("* Diese Angaben sind");
    lblGerman2 = Place<TLabel>(this, pnlGerman, "lblGerman2", 4, 20, 218, 16);
    lblGerman2->SetCaption("nicht ma\xDF"
                           "gebend");  // code page 1252
    lblGerman3 = Place<TLabel>(this, pnlGerman, "lblGerman3", 4, 38, 218, 16);
    lblGerman3->SetCaption("f\xFCr die Wartungsliste.");

    gbService = Place<TGroupBox>(this, this, "gbService", 8, 170, 702, 178);
    // SetChecksheetCaptions also uses kVinLabelWidth to decide whether this caption wraps.
    lblVinDate = Place<TLabel>(this, gbService, "lblVinDate", 12, 24, kVinLabelWidth, 16);
    edtVinDate = Place<TEdit>(this, gbService, "edtVinDate", 140, 20, 36, 22);
    edtVinDate->SetCharCase(TEditCharCase::ecUpperCase);
    // The code is exactly two characters. Its first character keys a tblVINDates row, and its
    // second is looked up in that row's MONTH_CODES.
    edtVinDate->SetMaxLength(2);
    // The worked example of where the code sits in an identification number, and below its
    // start the decoded build date.
    lblVineg1 = Place<TLabel>(this, gbService, "lblVineg1", 190, 14, 78, 16);
    lblVineg1->SetCaption("CMXXXXGAB");
    lblVINeg2 = Place<TLabel>(this, gbService, "lblVINeg2", 268, 14, 20, 16);
    lblVINeg2->SetCaption("SJ");
    lblVINeg2->Font.Name = "Arial";
    lblVINeg2->Font.SetSize(9);
    lblVINeg2->Font.Style = fsBold;
    lblVINeg3 = Place<TLabel>(this, gbService, "lblVINeg3", 288, 14, 50, 16);
    lblVINeg3->SetCaption("52127");
    // Stays hidden until edtVinDateExit decodes a valid code; that handler moves it back under the
    // example's start on each exit.
    lblVINResult = Place<TLabel>(this, gbService, "lblVINResult", 190, 31, 120, 16);
    lblVINResult->Hide();
    lblModel = Place<TLabel>(this, gbService, "lblModel", 12, 56, 124, 16);
    cmbModels = Place<TComboBox>(this, gbService, "cmbModels", 140, 52, 200, 22);
    cmbModels->SetStyle(TComboBoxStyle::csDropDownList);
    cmbModels->SetSorted(true);
    cmbModels->DropDownCount = 10;
    lblVariant = Place<TLabel>(this, gbService, "lblVariant", 12, 86, 124, 16);
    cmbVariants = Place<TComboBox>(this, gbService, "cmbVariants", 140, 82, 548, 22);
    cmbVariants->SetStyle(TComboBoxStyle::csDropDownList);
    cmbVariants->SetSorted(true);
    lblInterval = Place<TLabel>(this, gbService, "lblInterval", 12, 116, 124, 16);
    // Not sorted, so intervals keep the position order in which FillIntervalList adds them.
    cmbInterval = Place<TComboBox>(this, gbService, "cmbInterval", 140, 112, 300, 22);
    cmbInterval->SetStyle(TComboBoxStyle::csDropDownList);
    cmbInterval->DropDownCount = 7;
    lblIntType = Place<TLabel>(this, gbService, "lblIntType", 12, 148, 124, 16);
    // ApplyMarketLayout changes this caption to ml for the GB and IR markets.
    rbmlkm = Place<TRadioButton>(this, gbService, "rbmlkm", 140, 146, 70, 20);
    rbmlkm->SetCaption("km");
    rbmlkm->SetChecked(true);
    rbYears = Place<TRadioButton>(this, gbService, "rbYears", 220, 146, 150, 20);
    lblGermanIntLegend = Place<TLabel>(this, gbService, "lblGermanIntLegend", 450, 116, 240, 16);
    lblGermanIntLegend->SetCaption("(Auswahl nur bei Vielfahrer)");

    gbOptions = Place<TGroupBox>(this, this, "gbOptions", 8, 354, 702, 146);
    cbService = Place<TCheckBox>(this, gbOptions, "cbService", 12, 22, 200, 20);
    cbService->SetChecked(true);
    cbPreTest = Place<TCheckBox>(this, gbOptions, "cbPreTest", 12, 50, 200, 20);
    cbEmissionTest = Place<TCheckBox>(this, gbOptions, "cbEmissionTest", 12, 78, 200, 20);
    cbBrakeTest = Place<TCheckBox>(this, gbOptions, "cbBrakeTest", 12, 106, 200, 20);
    cbVOREX = Place<TCheckBox>(this, gbOptions, "cbVOREX", 240, 22, 300, 20);
    lblVorexText2 = Place<TLabel>(this, gbOptions, "lblVorexText2", 258, 42, 282, 16);
    lblVorexText3 = Place<TLabel>(this, gbOptions, "lblVorexText3", 258, 58, 282, 16);
    cbPaintBodyWith = Place<TCheckBox>(this, gbOptions, "cbPaintBodyWith", 240, 88, 450, 20);
    cbPaintBodyWithout = Place<TCheckBox>(this, gbOptions, "cbPaintBodyWithout", 240, 112, 450, 20);

    btnPrint = Place<TBitBtn>(this, this, "btnPrint", 8, 516, 120, 32);
    btnView = Place<TBitBtn>(this, this, "btnView", 136, 516, 120, 32);
    btnNew = Place<TBitBtn>(this, this, "btnNew", 264, 516, 120, 32);
    btnSpecInst = Place<TBitBtn>(this, this, "btnSpecInst", 392, 516, 190, 32);
    btnExit = Place<TBitBtn>(this, this, "btnExit", 590, 516, 120, 32);
    // Cancel lets the Escape key close the form through btnExitClick.
    btnExit->Cancel = true;

    // A separately named model-range table is defined here with its six fields. The cascade in
    // this file reads frmTables->tblMRanges instead.
    tblMRangesMR.SetName("tblMRangesMR");
    tblMRangesMR.SetDatabaseName("KLV3Data");
    tblMRangesMR.SetTableName("Mranges.DB");
    tblMRangesMR.SetIndexName("mrange");
    for (const char* field :
         {"MODEL_CODE", "ENGINE_CODE", "BUILD_DATE_FROM", "MODEL_RANGE_CODE", "BUILD_DATE_TO", "INTERVAL_CODE"})
        tblMRangesMR.DefineField(field);

    OnShow = [this](TObject* s) { FormShow(s); };
    OnClose = [this](TObject* s, TCloseAction& a) { FormClose(s, a); };
    btnExit->OnClick = [this](TObject* s) { btnExitClick(s); };
    btnNew->OnClick = [this](TObject* s) { btnNewClick(s); };
    btnCustomer->OnClick = [this](TObject* s) { btnCustomerClick(s); };
    btnSpecInst->OnClick = [this](TObject* s) { btnSpecInstClick(s); };
    btnPrint->OnClick = [this](TObject* s) { btnPrintClick(s); };
    btnView->OnClick = [this](TObject* s) { btnViewClick(s); };
    cmbModels->OnChange = [this](TObject* s) { cmbModelsChange(s); };
    cmbVariants->OnChange = [this](TObject* s) { cmbVariantsChange(s); };
    cmbInterval->OnChange = [this](TObject* s) { cmbIntervalChange(s); };
    cbService->OnClick = [this](TObject* s) { cbServiceClick(s); };
    cbPreTest->OnClick = [this](TObject* s) { cbPreTestClick(s); };
    cbPaintBodyWith->OnClick = [this](TObject* s) { cbPaintBodyWithClick(s); };
    cbPaintBodyWithout->OnClick = [this](TObject* s) { cbPaintBodyWithoutClick(s); };
    rbmlkm->OnClick = [this](TObject* s) { rbmlkmClick(s); };
    rbYears->OnClick = [this](TObject* s) { rbYearsClick(s); };
    edtVinDate->OnEnter = [this](TObject* s) { edtVinDateEnter(s); };
    edtVinDate->OnExit = [this](TObject* s) { edtVinDateExit(s); };
    edtRegDate->OnExit = [this](TObject* s) { edtRegDateExit(s); };
    edtMileage->OnExit = [this](TObject* s) { edtMileageExit(s); };
    cmbAsAtDate->OnDropDown = [this](TObject* s) { cmbAsAtDateDropDown(s); };
    cmbAsAtDate->OnExit = [this](TObject* s) { cmbAsAtDateExit(s); };
    // DoCreate comes last, once every control exists and every handler is bound.
    DoCreate();
}

TfrmChecksheet::~TfrmChecksheet() {
    // The controls go before the cursor and dialog members they might still reach.
    DestroyComponents();
}

// --- showing and closing -----------------------------------------------------------------------

void TfrmChecksheet::ApplyMarketLayout() {
    // Only DX counts as German; GB and IR take the ml caption.
    IsGermanMarket = Market == "DX";
    pnlGerman->SetVisible(IsGermanMarket);
    lblGermanIntLegend->SetVisible(IsGermanMarket);
    rbmlkm->SetCaption(Market == "GB" || Market == "IR" ? "ml" : "km");
}

void TfrmChecksheet::FormShow(TObject*) {
    const char sep = FormatSettings.DateSeparator;
    // The DD MM YYYY format with the locale separator is what edtRegDateExit relies on when it
    // reads the month and year from index 3 of the as-at date.
    FormatSettings.ShortDateFormat = std::string("DD") + sep + "MM" + sep + "YYYY";
    // The layout follows the market of the settings just read (a run without the main menu has
    // no market before them).
    OpenChecksheetData();
    // A sheet printed without the main menu (hand-off or XML mode) carries the data version too.
    DataVersion = ReadDataVersion();
    ApplyMarketLayout();
    // In XML mode the market and language start as the settings' own codes. They are replaced
    // through tblXMLConv when a row matches.
    if (XMLMode) {
        XMLMarket = Market;
        XMLLanguage = Language;
        TTable& conv = *frmTables->tblXMLConv;
        // Every row is visited: the last one that matches wins.
        for (conv.First(); !conv.Eof(); conv.Next()) {
            if (conv.FieldByName("VETRAMarket")->AsString() == Market)
                XMLMarket = conv.FieldByName("ISOMarket")->AsString();
            if (conv.FieldByName("VETRALanguage")->AsString() == Language)
                XMLLanguage = conv.FieldByName("ISOLanguage")->AsString();
        }
    }
    // The reset runs after the layout because it hides options according to IsGermanMarket and
    // Market.
    ResetChecksheetForm();
    // ItemSep is built before any later list fill appends it to variant and interval items.
    ItemSep = std::string(kItemSepBlanks, ' ') + kSeparatorChar;
    // Only a run that started in hand-off mode owns a file to delete on close.
    HandOffOpen = HandOffMode;
    if (HandOffMode) {
        StartHandOffInput();
        if (HandOffNeedsDisplay && !Application->HasWindows()) {
            HandOffOpen = false;  // the file stays for a run that has a display
            throw EHandOffWithoutDisplay();
        }
        // The layout is applied again so it follows Market as it stands after the hand-off input.
        ApplyMarketLayout();
    }
    SetChecksheetCaptions();
    AsAtDate = DateToStr(Date());
    cmbAsAtDate->SetText(AsAtDate);
    if (!HandOffMode) {
        FillModelList();
        edtRepairNo->SetFocus();
    }
}

void TfrmChecksheet::FormClose(TObject*, TCloseAction&) {
    // Undoes the MRange index that OpenChecksheetData set on the shared table.
    frmTables->tblMRanges->SetIndexName("");
    // The hand-off file read at the start goes with the form, also after New; after a print of
    // this form that failed (the run ends with kExitNotWritten) it stays, so that its sender can
    // try again.
    if (HandOffOpen) {
        HandOffOpen = false;
        if (!FOutcome.FileNotWritten()) ::unlink(HandOffFileName.c_str());
    }
}

void TfrmChecksheet::OpenChecksheetData() {
    TfrmTables& t = *frmTables;
    OpenIfClosed(*t.tblLangText);
    OpenIfClosed(*t.tblParams);
    // The settings table is read from its first row, which supplies the language and the market.
    t.tblParams->First();
    UseLanguage(t.tblParams->FieldByName("LANG_CODE")->AsString());
    Market = t.tblParams->FieldByName("MARKET_CODE")->AsString();
    // The index is set before the table is opened and refreshed, so later FindKey calls by range
    // code search it.
    t.tblMRanges->SetIndexName("MRange");
    OpenIfClosed(*t.tblMRanges);
    t.tblMRanges->Refresh();
    OpenIfClosed(*t.tblModels);
    OpenIfClosed(*t.tblEngines);
    // Engines are unfiltered and refreshed so that DescribeVariant and cmbVariantsChange can find
    // any engine code.
    t.tblEngines->SetFiltered(false);
    t.tblEngines->Refresh();
    for (TTable* table :
         {t.tblCSLinks.get(), t.tblMarket.get(), t.tblInterval.get(), t.tblGBMainHead.get(), t.tblMainHead.get(),
          t.tblGBSubHead.get(), t.tblSubHead.get(), t.tblVINDates.get(), t.tblAltBDate.get()})
        OpenIfClosed(*table);
    // Only FormShow's XML branch needs the conversion table.
    if (XMLMode) OpenIfClosed(*t.tblXMLConv);
}

// --- reset and captions ------------------------------------------------------------------------

void TfrmChecksheet::ResetChecksheetForm() {
    // Clears the nine customer values that btnCustomerClick copies to and from its dialog.
    for (std::string* s : {&CustName, &CustCompany, &CustAddr1, &CustAddr2, &CustAddr3, &CustAddr4, &CustPhone,
                           &CustOtherPhone, &CustContact})
        s->clear();
    for (TEdit* e : {edtRepairNo, edtCustomerName, edtRegNo, edtRegDate, edtMileage, edtRadioCode, edtVinDate})
        e->SetText("");

    gbService->SetEnabled(true);
    for (TComboBox* c : {cmbModels, cmbVariants, cmbInterval}) c->SetStyle(TComboBoxStyle::csDropDownList);
    FillModelList();
    cmbModels->SetItemIndex(-1);
    cmbVariants->Items.Clear();
    cmbInterval->Items.Clear();
    // The reset selects the years wording, although the constructor checks the other button.
    rbYears->SetChecked(true);
    for (TComboBox* c : {cmbModels, cmbVariants, cmbInterval}) c->SetItemIndex(-1);

    TTable& params = *frmTables->tblParams;
    OpenIfClosed(params);
    params.First();
    cbService->SetChecked(true);
    cbEmissionTest->SetChecked(false);
    // The emission test is offered only when the settings report the equipment. cmbVariantsChange
    // may later disable it again by engine type.
    cbEmissionTest->SetEnabled(params.FieldByName("EMTEST_EQUIP")->AsBoolean());
    for (TCheckBox* c : {cbPreTest, cbBrakeTest, cbVOREX, cbPaintBodyWith, cbPaintBodyWithout}) c->SetChecked(false);
    cbBrakeTest->SetEnabled(false);

    // Every control in the service group is disabled, and then only the build-date code and model
    // controls are re-enabled, so the cascade opens one step at a time.
    for (int i = 0; i < gbService->ControlCount(); ++i) gbService->Controls(i)->SetEnabled(false);
    for (TControl* c : std::initializer_list<TControl*>{lblVinDate, edtVinDate, lblModel, cmbModels})
        c->SetEnabled(true);
    // Printing and viewing stay disabled until cmbIntervalChange, cmbVariantsChange or
    // UpdateOptionState finds a complete choice.
    for (TControl* c : std::initializer_list<TControl*>{btnNew, btnPrint, btnView}) c->SetEnabled(false);

    const bool customer = params.FieldByName("CUSTOMER_DETAILS")->AsBoolean();
    btnCustomer->SetEnabled(customer);
    edtCustomerName->SetEnabled(customer);

    // The special-instructions form may not exist. Its memo and the SpecInstr lines are cleared
    // together.
    if (frmSpecInst) frmSpecInst->MemInst->Lines.Clear();
    for (std::string& line : SpecInstr) line.clear();
    for (TControl* c : std::initializer_list<TControl*>{lblVineg1, lblVINeg2, lblVINeg3, lblVINResult})
        c->SetEnabled(true);

    // Painting without the option is offered only in the German market. German markets and markets
    // without test options also lose the emission and brake tests.
    cbPaintBodyWithout->Hide();
    if (IsGermanMarket) {
        cbEmissionTest->Hide();
        cbBrakeTest->Hide();
        cbPaintBodyWithout->Show();
    } else if (MarketWithoutTestOptions(Market)) {
        cbEmissionTest->Hide();
        cbBrakeTest->Hide();
    }
}

void TfrmChecksheet::SetChecksheetCaptions() {
    SetCaption(LText(52));
    lblAsAtDate->SetCaption(LText(9));
    lblRepNo->SetCaption(LText(10));
    gbVehicle->SetCaption(LText(28));
    btnCustomer->SetCaption(LText(85));
    // The asterisk links the registration date and mileage labels to the German panel's footnote.
    const std::string mark = IsGermanMarket ? " *" : "";
    lblRegNo->SetCaption(LText(17));
    lblRegDate->SetCaption(LText(18) + mark);
    lblMileage->SetCaption(LText(19) + mark);
    lblRadio->SetCaption(LText(102));
    lblMMYY->SetCaption("(" + UpperCase(LText(83)) + ")");
    gbOptions->SetCaption(LText(22));
    cbService->SetCaption(LText(31));
    cbPreTest->SetCaption(LText(36));
    cbEmissionTest->SetCaption(LText(66));
    cbBrakeTest->SetCaption(LText(74));
    WrapVorexCaption(LText(179));
    cbPaintBodyWithout->SetCaption(LText(185));
    cbPaintBodyWith->SetCaption(LText(IsGermanMarket ? 184 : 183));
    btnNew->SetCaption(LText(73));
    btnPrint->SetCaption(LText(25));
    btnView->SetCaption(LText(26));
    btnExit->SetCaption(LText(6));
    btnSpecInst->SetCaption(LText(24));
    gbService->SetCaption(LText(16));
    lblVinDate->SetCaption(LText(51));
    // A caption wider than its place (Greek, say) wraps onto a second line beside the field,
    // starting level with the field's top: higher up the group box's frame line would cross it.
    const bool vinWraps = TextWidth(LText(51)) > kVinLabelWidth;
    lblVinDate->WordWrap = vinWraps;
    // A wrapped caption gets two lines of height (32 pixels) and starts at the field's top instead
    // of at 24.
    lblVinDate->SetBounds(12, vinWraps ? edtVinDate->Top() : 24, kVinLabelWidth, vinWraps ? 32 : 16);
    lblModel->SetCaption(LText(20));
    lblVariant->SetCaption(LText(21));
    lblInterval->SetCaption(LText(56));
    lblIntType->SetCaption(LText(186));
    rbYears->SetCaption(LText(174));
}

namespace {

/// The longest head of `text` that fits `room` pixels, shortened further to end in a blank when
/// it has one; a head without a blank is cut where it fits.
std::size_t FittingHead(TForm& form, const std::string& text, int room) {
    std::size_t len = text.size();
    while (len > 0 && form.TextWidth(text.substr(0, len)) > room) --len;
    // Example: if the first 12 characters of "Check the fluid" fit, the head backs up to "Check
    // the ", which is 10 characters.
    std::size_t atBlank = len;
    while (atBlank > 0 && text[atBlank - 1] != ' ') --atBlank;
    // With no blank in the fitting head, the cut falls where the text fits. At least one character
    // is always taken, so the caller's remainder always shrinks.
    return atBlank > 0 ? atBlank : std::max<std::size_t>(len, 1);
}

}  // namespace

void TfrmChecksheet::WrapVorexCaption(const std::string& text) {
    // The box's caption has its width less the box itself.
    constexpr int kBoxGlyph = 18;
    // Clearing the two extra lines first means a short caption leaves no earlier text behind.
    lblVorexText2->SetCaption("");
    lblVorexText3->SetCaption("");
    if (TextWidth(text) <= cbVOREX->Width() - kBoxGlyph) {
        cbVOREX->SetCaption(text);
        return;
    }
    const std::size_t first = FittingHead(*this, text, cbVOREX->Width() - kBoxGlyph);
    cbVOREX->SetCaption(text.substr(0, first));
    // The remainder continues on the label under the box with a leading blank. If it is too wide,
    // it is split again and the rest goes unmeasured onto the third line.
    std::string second = " " + text.substr(first);
    if (TextWidth(second) > lblVorexText2->Width()) {
        const std::size_t cut = FittingHead(*this, second, lblVorexText2->Width());
        lblVorexText3->SetCaption(" " + second.substr(cut));
        second.resize(cut);
    }
    lblVorexText2->SetCaption(second);
}

// --- the cascade -------------------------------------------------------------------------------

void TfrmChecksheet::FillModelList() {
    TTable& ranges = *frmTables->tblMRanges;
    TTable& models = *frmTables->tblModels;
    OpenIfClosed(ranges);
    OpenIfClosed(models);
    cmbModels->Items.Clear();
    TField* modelCode = ranges.FieldByName("MODEL_CODE");
    TField* description = models.FieldByName("DESCRIPTION");
    // Each model is looked up once; a description is offered once, in any letter case.
    std::unordered_set<int> seenCodes;
    std::unordered_set<std::string> seenTexts;
    for (ranges.First(); !ranges.Eof(); ranges.Next()) {
        const int code = modelCode->AsInteger();
        // Model codes repeat across ranges, so only the first range of each code leads to a model
        // lookup.
        if (!seenCodes.insert(code).second) continue;
        if (!models.FindKey({code})) continue;
        std::string text = description->AsString();
        // ZEB is shown as Zeb. cmbModelsChange upper-cases the chosen text, so it still matches
        // the stored description.
        if (text == "ZEB") text = "Zeb";
        // Descriptions that differ only in case, such as Abc and ABC, appear once, and the first
        // one read is kept.
        if (seenTexts.insert(UpperCase(text)).second) cmbModels->Items.Add(text);
    }
    cmbModels->SetItemIndex(-1);
}

void TfrmChecksheet::cmbModelsChange(TObject*) {
    TTable& models = *frmTables->tblModels;
    const std::string wanted = UpperCase(cmbModels->Text());
    // SelModelCode is cleared first, so a choice with no matching description leaves it 0 and the
    // variant list gets no rows.
    SelModelCode = 0;
    TField* description = models.FieldByName("DESCRIPTION");
    for (models.First(); !models.Eof(); models.Next())
        if (description->AsString() == wanted) {
            SelModelCode = models.FieldByName("MODEL_CODE")->AsInteger();
            break;
        }
    // In hand-off mode only SelModelCode is updated, and the lists below are left alone.
    if (HandOffMode || cmbModels->ItemIndex() < 0) return;
    cmbVariants->SetEnabled(true);
    cmbInterval->Items.Clear();
    cmbInterval->SetEnabled(false);
    for (TControl* c : std::initializer_list<TControl*>{rbmlkm, rbYears, lblGermanIntLegend}) c->SetEnabled(false);
    lblVariant->SetEnabled(true);
    // Mode 'U' lists every range of the chosen model; any other mode lists the hand-off ranges.
    FillVariantList('U');
    btnPrint->SetEnabled(false);
    btnView->SetEnabled(false);
}

void TfrmChecksheet::FillVariantList(char mode) {
    TTable& ranges = *frmTables->tblMRanges;
    cmbVariants->Items.Clear();
    TField* modelCode = ranges.FieldByName("MODEL_CODE");
    TField* rangeCode = ranges.FieldByName("MODEL_RANGE_CODE");
    bool first = true;
    for (ranges.First(); !ranges.Eof(); ranges.Next()) {
        if (mode == 'U') {
            if (modelCode->AsInteger() == SelModelCode) DescribeVariant();
            continue;
        }
        // Outside mode 'U', only nonzero range codes found in HandOffRangeCodes from entry 1 are
        // kept.
        const int code = rangeCode->AsInteger();
        if (code == 0 ||
            std::find(HandOffRangeCodes.begin() + 1, HandOffRangeCodes.end(), code) == HandOffRangeCodes.end())
            continue;
        if (first) {
            // The hand-off ranges belong to one model: it becomes the whole model list.
            first = false;
            cmbModels->Items.Clear();
            TTable& models = *frmTables->tblModels;
            // If the model is not found, the model list stays empty while its variants are still
            // added.
            if (models.FindKey({modelCode->AsInteger()})) {
                std::string text = models.FieldByName("DESCRIPTION")->AsString();
                if (text == "ZEB") text = "Zeb";
                cmbModels->Items.Add(text);
                cmbModels->SetItemIndex(0);
            }
        }
        DescribeVariant();
    }
}

void TfrmChecksheet::DescribeVariant() {
    TTable& ranges = *frmTables->tblMRanges;
    TTable& alt = *frmTables->tblAltBDate;
    TTable& engines = *frmTables->tblEngines;
    const int rangeCode = ranges.FieldByName("MODEL_RANGE_CODE")->AsInteger();
    std::string dateFrom = ranges.FieldByName("BUILD_DATE_FROM")->AsString();
    std::string dateTo = ranges.FieldByName("BUILD_DATE_TO")->AsString();
    // A market-specific window from tblAltBDate, keyed by range and market, replaces the range's
    // own build window.
    if (alt.FindKey({rangeCode, Market})) {
        dateFrom = alt.FieldByName("DateFrom")->AsString();
        dateTo = alt.FieldByName("DateTo")->AsString();
    }
    const std::string vin = edtVinDate->Text();
    if (!vin.empty()) {
        // A code whose year or month is unknown fits no window.
        TTable& vinDates = *frmTables->tblVINDates;
        if (vin.size() != 2 || !vinDates.FindKey({vin.substr(0, 1)})) return;
        const std::size_t month = vinDates.FieldByName("MONTH_CODES")->AsString().find(vin[1]);
        if (month == std::string::npos) return;
        // Example: a YEAR of 2019 and a month letter at index 2 of MONTH_CODES give the key
        // 201903.
        const std::string key = IntToStr(vinDates.FieldByName("YEAR")->AsInteger()) + TwoDigits(int(month) + 1);
        // The keys are equal-length digit strings, so string comparison orders them by date; an
        // open date-to never excludes.
        if (key < WindowKey(dateFrom, false) || key > WindowKey(dateTo, true)) return;
    }
    TTable& params = *frmTables->tblParams;
    // Engine rows are keyed by the settings' language and the range's engine code. A range without
    // an engine row is not listed.
    if (!engines.FindKey({params.FieldByName("LANG_CODE")->AsString(), ranges.FieldByName("ENGINE_CODE")->AsInteger()}))
        return;
    // The visible text is the engine description, a non-cat note when CATALYST is N, and the
    // window. ItemSep and the range code follow for ItemCode.
    std::string text = StripTrailingDollars(engines.FieldByName("DESCRIPTION")->AsString());
    if (engines.FieldByName("CATALYST")->AsString() == "N") text += "  ( Non Cat )";
    text += " : " + dateFrom + " - " + dateTo;
    cmbVariants->Items.Add(text + ItemSep + IntToStr(rangeCode));
}

void TfrmChecksheet::cmbVariantsChange(TObject*) {
    btnPrint->SetEnabled(false);
    btnView->SetEnabled(false);
    if (cmbVariants->ItemIndex() >= 0) {
        // The item's key becomes ModelRange, and FindKey positions tblMRanges on that range, which
        // FillIntervalList then reads.
        ModelRange = ItemCode(cmbVariants->Text());
        TTable& ranges = *frmTables->tblMRanges;
        TTable& engines = *frmTables->tblEngines;
        std::string engineType;
        const bool rangeFound = ranges.FindKey({ModelRange});
        if (rangeFound && engines.FindKey({Language, ranges.FieldByName("ENGINE_CODE")->AsInteger()}))
            engineType = engines.FieldByName("ENGINE_TYPE")->AsString();
        // Only engine types P and D allow the emission test. Any other type, or a range or engine
        // not found, unticks and disables it.
        if (engineType == "P" || engineType == "D") {
            cbEmissionTest->SetEnabled(true);
        } else {
            cbEmissionTest->SetChecked(false);
            cbEmissionTest->SetEnabled(false);
        }
        // With service on, an interval must still be chosen. With service off, printing and
        // viewing are enabled here at once.
        if (cbService->Checked()) {
            lblInterval->SetEnabled(true);
            EnableIntervalControls(true);
            if (rangeFound) FillIntervalList();
            else cmbInterval->Items.Clear();
        } else {
            cmbInterval->SetItemIndex(-1);
            lblInterval->SetEnabled(false);
            btnView->SetEnabled(true);
            btnPrint->SetEnabled(true);
        }
    }
    // This flag is raised on every variant change, whether or not a variant is chosen.
    ResetExtPerChecks = true;
}

void TfrmChecksheet::EnableIntervalControls(bool enabled) {
    for (TControl* c :
         std::initializer_list<TControl*>{lblInterval, cmbInterval, lblIntType, rbmlkm, rbYears, lblGermanIntLegend})
        c->SetEnabled(enabled);
}

void TfrmChecksheet::FillIntervalList() {
    TfrmTables& t = *frmTables;
    cmbInterval->Items.Clear();
    // The flags are rebuilt from scratch, so one range's flags never carry over to the next.
    IntervalFlags.fill(false);
    const int rangeCode = t.tblMRanges->FieldByName("MODEL_RANGE_CODE")->AsInteger();
    TTable& links = *t.tblCSLinks;
    // Consecutive link rows with this range code are merged: a position is on if any of those rows
    // has Y there.
    if (links.FindKey({rangeCode})) {
        TField* linkRange = links.FieldByName("MODEL_RANGE_CODE");
        TField* intervals = links.FieldByName("INTERVALS");
        for (; !links.Eof() && linkRange->AsInteger() == rangeCode; links.Next()) {
            const std::string flags = intervals->AsString();
            // Positions beyond a short text count as "N".
            const std::size_t n = std::min<std::size_t>(flags.size(), kIntervalPositions);
            for (std::size_t p = 0; p < n; ++p)
                if (flags[p] == 'Y') IntervalFlags[p + 1] = true;
        }
    }
    // Without the range's interval row or the market row the list stays empty, though
    // IntervalFlags keeps the merged flags.
    if (!t.tblInterval->FindKey({t.tblMRanges->FieldByName("INTERVAL_CODE")->AsInteger()})) return;
    if (!t.tblMarket->FindKey({t.tblParams->FieldByName("MARKET_CODE")->AsString()})) return;
    const std::string unit = t.tblMarket->FieldByName("INTERVAL_TYPE")->AsString();
    // The market's INTERVAL_TYPE picks the distance column: km reads KMDISTANCE, and anything else
    // reads MLDISTANCE.
    const int distance = t.tblInterval->FieldByName(unit == "km" ? "KMDISTANCE" : "MLDISTANCE")->AsInteger();
    // Position 1 has its own text and key 1, and it carries no distance.
    if (IntervalFlags[1]) cmbInterval->Items.Add(LText(61) + ItemSep + "1");
    const std::string service = LText(174);
    const std::string afterNumber = IsGermanMarket ? ". " : " ";
    for (int p = 2; p <= kIntervalPositions; ++p) {
        if (!IntervalFlags[p]) continue;
        // Position p is service number p - 1. Example: p = 4 with a distance of 15000 and unit km
        // gives service 3 at 45000 km, keyed 4.
        const int n = p - 1;
        const std::string number = IntToStr(n) + afterNumber + service;
        // The product is formed in 64 bits, so a large distance times up to 20 cannot overflow an
        // int.
        const std::string way = IntToStr(int64_t(n) * distance) + " " + unit;
        // With years checked the service number leads; otherwise the distance leads and the number
        // goes in brackets.
        const std::string text = rbYears->Checked() ? number + "    (" + way + ")" : way + "    (" + number + ")";
        cmbInterval->Items.Add(text + ItemSep + IntToStr(p));
    }
}

void TfrmChecksheet::cmbIntervalChange(TObject*) {
    if (cmbInterval->ItemIndex() < 0) return;
    // IntervalNo is the flag position, not the service number: the third service has key 4.
    IntervalNo = ItemCode(cmbInterval->Text());
    btnSpecInst->SetEnabled(true);
    btnPrint->SetEnabled(true);
    btnView->SetEnabled(true);
}

void TfrmChecksheet::UpdateOptionState() {
    const bool variant = cmbVariants->ItemIndex() >= 0;
    const bool interval = cmbInterval->ItemIndex() >= 0;
    const bool service = cbService->Checked();
    const bool preTest = cbPreTest->Checked();
    // Ready needs a variant, service or pre-test, and an interval whenever service is on. Example:
    // a variant with service off and pre-test on is ready; service on without an interval is not.
    const bool ready = variant && (!service || interval) && (service || preTest);
    btnPrint->SetEnabled(ready);
    btnView->SetEnabled(ready);
    // Pre-test without service greys the interval controls. Service with a variant re-enables them
    // and refills the list when no interval is chosen.
    if (preTest && !service) EnableIntervalControls(false);
    if (service && variant) {
        EnableIntervalControls(true);
        if (!interval) FillIntervalList();
    }
}

void TfrmChecksheet::cbServiceClick(TObject*) { UpdateOptionState(); }

void TfrmChecksheet::cbPreTestClick(TObject*) {
    if (cbPreTest->Checked()) {
        // The brake test can be ticked only with pre-test and the settings' brake equipment;
        // unticking pre-test also unticks it.
        cbBrakeTest->SetEnabled(frmTables->tblParams->FieldByName("BRTEST_EQUIP")->AsBoolean());
    } else {
        cbBrakeTest->SetEnabled(false);
        cbBrakeTest->SetChecked(false);
    }
    UpdateOptionState();
}

void TfrmChecksheet::cbPaintBodyWithClick(TObject*) {
    // The two paint options exclude each other, and unticking one leaves the other as it is.
    if (cbPaintBodyWith->Checked()) cbPaintBodyWithout->SetChecked(false);
}

void TfrmChecksheet::cbPaintBodyWithoutClick(TObject*) {
    if (cbPaintBodyWithout->Checked()) cbPaintBodyWith->SetChecked(false);
}

void TfrmChecksheet::rbmlkmClick(TObject*) {
    if (cmbVariants->ItemIndex() < 0) return;  // no variant: no interval list to word
    // The choice is remembered by its key, because the refill rewrites every item's text.
    const int chosen = cmbInterval->ItemIndex() >= 0 ? ItemCode(cmbInterval->Text()) : 0;
    FillIntervalList();
    // The same interval stays chosen in the other wording.
    for (int i = 0; chosen && i < cmbInterval->Items.Count(); ++i)
        if (ItemCode(cmbInterval->Items[i]) == chosen) cmbInterval->SetItemIndex(i);
}

// Both radio buttons reword the list in the same way.
void TfrmChecksheet::rbYearsClick(TObject* Sender) { rbmlkmClick(Sender); }

// --- VIN build-date code and the dates ---------------------------------------------------------

void TfrmChecksheet::edtVinDateEnter(TObject*) { VinDateOnEnter = edtVinDate->Text(); }

void TfrmChecksheet::ShowVinDateError(int textNo) {
    // An invalid code empties all three cascade lists before the message, and focus returns to the
    // code field.
    for (TComboBox* c : {cmbModels, cmbVariants, cmbInterval}) c->Items.Clear();
    ErrorBox(textNo);
    edtVinDate->SetFocus();
}

void TfrmChecksheet::edtVinDateExit(TObject*) {
    lblVINResult->SetCaption("");
    lblVINResult->SetLeft(lblVineg1->Left());
    const std::string text = edtVinDate->Text();
    // Only a changed code clears and disables the lists below the model list, so leaving the field
    // unchanged keeps the user's choices.
    if (text != VinDateOnEnter) {
        cmbVariants->Items.Clear();
        cmbInterval->Items.Clear();
        for (TControl* c : std::initializer_list<TControl*>{cmbVariants, cmbInterval, rbmlkm, rbYears,
                                                            lblGermanIntLegend, btnPrint, btnView})
            c->SetEnabled(false);
    }
    if (text.empty()) {
        // Emptying a previously filled code refills the model list; a field that was already empty
        // needs nothing more.
        if (!VinDateOnEnter.empty()) FillModelList();
        return;
    }
    // Message 63 is for a wrong length, 64 for an unknown year or month letter, and 65 when the
    // model list comes out empty.
    if (text.size() != 2) return ShowVinDateError(63);
    TTable& vinDates = *frmTables->tblVINDates;
    if (!vinDates.FindKey({text.substr(0, 1)})) return ShowVinDateError(64);
    const std::size_t month = vinDates.FieldByName("MONTH_CODES")->AsString().find(text[1]);
    if (month == std::string::npos) return ShowVinDateError(64);
    // The label shows month, date separator and year, so a month letter at index 0 shows as 01.
    lblVINResult->SetCaption(TwoDigits(int(month) + 1) + FormatSettings.DateSeparator +
                             IntToStr(vinDates.FieldByName("YEAR")->AsInteger()));
    lblVINResult->Show();
    FillModelList();
    if (cmbModels->Items.Count() == 0) ShowVinDateError(65);
}

void TfrmChecksheet::edtRegDateExit(TObject*) {
    std::string text = edtRegDate->Text();
    // Only the first seven characters, the width of MM/YYYY, are checked.
    if (text.size() > 7) text.resize(7);
    std::string result;
    const bool valid = ValidMonthYear(text, result);
    const std::string asAt = cmbAsAtDate->Text();
    // For a DD/MM/YYYY as-at date, indexes 3 to 9 hold MM/YYYY: "15/06/2024" gives "06/2024". A
    // text of three characters or fewer gives an empty month-year.
    const std::string asAtKey = BuildDateKey(asAt.size() > 3 ? asAt.substr(3, 7) : std::string());
    // A registration after the as-at month is refused. With as-at 15/06/2024, a registration of
    // 07/2024 fails.
    if (!valid || asAtKey < BuildDateKey(result)) {
        // A refused entry stays in the field, cut to seven characters, and focus returns to it.
        edtRegDate->SetText(text);
        ErrorBox(50);
        edtRegDate->SetFocus();
        return;
    }
    edtRegDate->SetText(result);
    // RegDate keeps the value ValidMonthYear produced, the same text the field now shows.
    RegDate = result;
}

// Mileage is stored as typed, without a check.
void TfrmChecksheet::edtMileageExit(TObject*) { Mileage = edtMileage->Text(); }

void TfrmChecksheet::cmbAsAtDateDropDown(TObject*) {
    // The calendar opens on the field's date, or on today when the field holds no valid date.
    std::string text = cmbAsAtDate->Text();
    const std::string saved = AsAtDate;
    const bool valid = !text.empty() && ValidDate(text);
    AsAtDate = saved;
    const std::optional<TDateTime> chosen = SelectDate(valid ? text : std::string());
    if (!chosen) return;  // closed without a choice: the field keeps its date
    AsAtDate = DateToStr(*chosen);
    cmbAsAtDate->SetText(AsAtDate);
    // After a choice, focus moves on to the repair number.
    edtRepairNo->SetFocus();
}

void TfrmChecksheet::cmbAsAtDateExit(TObject*) {
    std::string text = cmbAsAtDate->Text();
    if (ValidDate(text)) {
        // A valid date is written back from the copy that ValidDate was given. An invalid one
        // shows message 49 and keeps focus in the field.
        cmbAsAtDate->SetText(text);
        return;
    }
    ErrorBox(49);
    cmbAsAtDate->SetFocus();
}

// --- buttons -----------------------------------------------------------------------------------

void TfrmChecksheet::btnExitClick(TObject*) { Close(); }

void TfrmChecksheet::btnNewClick(TObject*) {
    // Clearing HandOffMode makes cmbModelsChange run the full cascade again. HandOffOpen is
    // unchanged, so the hand-off file is still deleted on close.
    HandOffMode = false;
    ResetChecksheetForm();
}

void TfrmChecksheet::btnCustomerClick(TObject*) {
    // The dialog is freed when the handler returns.
    auto dialog = std::make_unique<TfrmCustDetails>(this);
    // fields and values pair up by index, nine of each, and both loops below rely on that order.
    TEdit* fields[] = {dialog->edtCustName,  dialog->edtCompanyName, dialog->edtAddr1,
                       dialog->edtAddr2,     dialog->edtAddr3,       dialog->edtAddr4,
                       dialog->edtMainPhone, dialog->edtOtherPhone,  dialog->edtContact};
    std::string* values[] = {&CustName,  &CustCompany, &CustAddr1,      &CustAddr2,  &CustAddr3,
                             &CustAddr4, &CustPhone,   &CustOtherPhone, &CustContact};
    for (int i = 0; i < 9; ++i) fields[i]->SetText(*values[i]);
    dialog->ShowModal();
    // Whatever closed the dialog, what it holds is taken.
    for (int i = 0; i < 9; ++i) *values[i] = fields[i]->Text();
    // Of the nine values, only the customer name is shown on the form.
    edtCustomerName->SetText(CustName);
}

void TfrmChecksheet::btnSpecInstClick(TObject*) {
    // Nothing happens when the special-instructions form does not exist.
    if (frmSpecInst) frmSpecInst->ShowModal();
}

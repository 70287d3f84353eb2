// The pre-printed forms dialog, the training print and the page-image routines, headless:
// page images are written into each test's own folder, pages go to a recording printer that
// notes the cursor and the wait window at the start of every job, message boxes are scripted.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <typeinfo>

#include "ChecksheetFixture.h"
#include "DocPrint.h"
#include "ImageReaders.h"
#include "PageImages.h"
#include "PdfPrinter.h"
#include "RecordingPrinter.h"
#include "Streams.h"
#include "TRPrint.h"
#include "imagereaders/TiffWriter.h"

namespace {

/// A recording printer that also notes, when each job starts, the screen cursor and whether
/// the training wait window is up.
class SpyPrinter : public TRecordingPrinter {
public:
    // Appends one entry to Cursors and one to WaitWindowShown on each BeginJob call, in call
    // order, before the recording printer opens the job. A training window that does not exist
    // counts as not shown, the same as one that is hidden.
    TCanvasBackend* BeginJob(const std::string& title, TPrinterOrientation orientation, int copies) override {
        Cursors.push_back(Screen->Cursor());
        WaitWindowShown.push_back(frmTrainingSheet != nullptr && frmTrainingSheet->Visible());
        return TRecordingPrinter::BeginJob(title, orientation, copies);
    }
    // One cursor per job start. ExpectCleanEnd requires each of them to be crHourGlass.
    std::vector<TCursor> Cursors;
    std::vector<bool> WaitWindowShown;
};

/// Today's month as MM/YYYY, and a month later.
std::string MonthText(int monthsAhead) {
    // Splits today's date, then rolls any month past 12 into the following year. For example,
    // December with monthsAhead 1 gives m 13, which becomes 01 of the next year.
    int y = 0, m = 0, d = 0;
    DecodeDate(Date(), y, m, d);
    m += monthsAhead;
    while (m > 12) {
        m -= 12;
        ++y;
    }
    char text[32];
    // Zero-pads both fields. Month 4 of 2025 gives "04/2025", the form that BCRDATES rows take in
    // these tests.
    std::snprintf(text, sizeof text, "%02d/%04d", m, y);
    return text;
}

// Swaps the global printer for one whose only device is the SpyPrinter, and puts the previous
// printer back in TearDown. Tests write page files into the fixture's folder and read back what
// was printed through Printed().
class DocPrint : public ChecksheetFixture {
protected:
    // The base fixture is set up first, then the picture readers, then the printer swap. TearDown
    // undoes these in reverse order.
    void SetUp() override {
        ChecksheetFixture::SetUp();
        RegisterImageReaders();
        auto printer = std::make_unique<TPrinter>();
        std::vector<std::unique_ptr<TPrinterDevice>> devices;
        auto spy = std::make_unique<SpyPrinter>();
        // The raw pointer stays usable only while the swapped-in printer owns the device. TearDown
        // drops that printer when it hands back Saved.
        Spy = spy.get();
        devices.push_back(std::move(spy));
        printer->SetDevices(std::move(devices), 0);
        // SetPrinter returns the printer it replaces. Saved holds it until TearDown.
        Saved = SetPrinter(std::move(printer));
        // The language text table is opened here, before any test builds a dialog.
        frmTables->tblLangText->Open();
        // Each test starts in GB/EN with the default cursor, so ExpectCleanEnd compares against a
        // known starting state.
        Market = "GB";
        Language = "EN";
        Screen->SetCursor(crDefault);
    }

    // Restores the saved printer before the readers and the base fixture are torn down.
    void TearDown() override {
        SetPrinter(std::move(Saved));
        UnregisterImageReaders();
        ChecksheetFixture::TearDown();
    }

    /// Writes a small page image under `name`; its pixel width tells it apart when printed.
    void Page(const std::string& name, int bits = 1, artwork::TiffCoding coding = artwork::TiffCoding::LZW) {
        // Each written page gets a new width: 40 for the first, 44 for the second, 48 for the
        // third. Rewriting a name, as the damaged-page test does, adds a fresh width and leaves
        // the old entry in the map.
        const int width = 40 + 4 * int(Widths.size());
        Widths[width] = name;
        artwork::writeTiff(artwork::paintFormPage("PAGE", "", width, 56), bits, coding, 150, (folder / name).string());
    }
    void Pages(std::initializer_list<const char*> names) {
        for (const char* n : names) Page(n);
    }
    // Streaming the literal stops at its embedded NUL, so the file holds only its first three
    // characters. That is too short to be a readable picture.
    void Damaged(const std::string& name) { std::ofstream(folder / name, std::ios::binary) << "II*\0garbage"; }

    /// The page files printed, one per job, in order; every job is checked to be one ended
    /// portrait page whose only drawing is the bitmap over the whole printer page.
    std::vector<std::string> Printed() {
        std::vector<std::string> names;
        TPrinter& printer = *Printer();
        for (const TRecordedJob& job : Spy->Jobs()) {
            EXPECT_TRUE(job.Ended);
            EXPECT_FALSE(job.Aborted);
            EXPECT_EQ(job.Orientation, poPortrait);
            EXPECT_EQ(job.Pages.size(), 1u);
            if (job.Pages.size() != 1) continue;
            const auto& records = job.Pages[0]->Records();
            EXPECT_EQ(records.size(), 1u);
            if (records.empty()) continue;
            const TCanvasRecord& r = records[0];
            EXPECT_EQ(r.Kind, TRecordKind::Bitmap);
            // The bitmap must be stretched from the origin over the printer's full page.
            EXPECT_EQ(r.Logical, (TRect{0, 0, printer.PageWidth(), printer.PageHeight()}));
            auto it = Widths.find(r.Picture.Width());
            names.push_back(it == Widths.end() ? "?" : it->second);
            // The job is named after the page file as the program asks for it.
            std::string asked = names.back().substr(0, names.back().rfind('.'));
            for (char& c : asked) c = char(std::toupper(static_cast<unsigned char>(c)));
            std::string title = job.Title;
            for (char& c : title) c = char(std::toupper(static_cast<unsigned char>(c)));
            EXPECT_EQ(title, asked);
        }
        return names;
    }

    /// Shows the dialog; `act` runs with it shown, then it is closed.
    void RunDialog(const std::function<void(TfrmPrint&)>& act) {
        // Two actions are scripted for frmPrint in this order: first the test's act, then a click
        // on Exit. The dialog must close with mrCancel, and no scripted action may be left over.
        auto form = std::make_unique<TfrmPrint>(nullptr);
        // act is captured by reference; this holds because ShowModal returns before RunDialog
        // does.
        FormsScript::OnForm("frmPrint", [&](TForm& f) { act(static_cast<TfrmPrint&>(f)); });
        FormsScript::OnForm("frmPrint", [](TForm& f) { FormsScript::Click(*static_cast<TfrmPrint&>(f).btnExit); });
        EXPECT_EQ(form->ShowModal(), mrCancel);
        EXPECT_EQ(FormsScript::PendingActions(), 0);
    }

    /// Chooses a kind and prints it.
    std::vector<std::string> PrintKind(TRadioButton* TfrmPrint::*button) {
        RunDialog([&](TfrmPrint& f) {
            EXPECT_TRUE(FormsScript::Click(*(f.*button)));
            EXPECT_TRUE(FormsScript::Click(*f.btnPrint));
        });
        return Printed();
    }

    // After a print the cursor is back to default and no document is open, and every job began
    // under the hourglass.
    void ExpectCleanEnd() {
        EXPECT_EQ(Screen->Cursor(), crDefault);
        EXPECT_FALSE(Printer()->Printing());
        for (TCursor c : Spy->Cursors) EXPECT_EQ(c, crHourGlass);
    }

    using Names = std::vector<std::string>;
    SpyPrinter* Spy = nullptr;
    std::unique_ptr<TPrinter> Saved;
    // Maps a page's pixel width to the file name it was written under.
    std::map<int, std::string> Widths;
};

}  // namespace

// ---- series: file names, order, substitutes, end ----

TEST_F(DocPrint, PdiSeriesTakesEnglishStandInsForTheFirstTwoPagesOnly) {
    // German outside Germany. Pages 1 and 2 fall back to the English files, and page 3 is the
    // German one.
    Market = "AX";
    Language = "DE";
    Pages({"ENPDI1.TIF", "ENPDI2.TIF", "DEPDI3.TIF", "ENPDI4.TIF", "DEPDI5.TIF"});
    // DEPDI4 is missing and from page 3 a missing page ends the series: no English page 4.
    EXPECT_EQ(PrintKind(&TfrmPrint::rbPDI), (Names{"ENPDI1.TIF", "ENPDI2.TIF", "DEPDI3.TIF"}));
    ExpectCleanEnd();
    EXPECT_TRUE(FormsScript::Messages().empty());
}

TEST_F(DocPrint, PdiSeriesPrintsUpToNinePagesInOrder) {
    // Odd pages are 1-bit and even pages 8-bit. Pages 3, 6 and 9 use PackBits and the rest LZW, so
    // each depth and coding appears within one series.
    for (int n = 1; n <= 9; ++n)
        Page("ENPDI" + std::to_string(n) + ".TIF", n % 2 ? 1 : 8,
             n % 3 ? artwork::TiffCoding::LZW : artwork::TiffCoding::PackBits);
    const Names printed = PrintKind(&TfrmPrint::rbPDI);
    ASSERT_EQ(printed.size(), 9u);
    for (int n = 1; n <= 9; ++n) EXPECT_EQ(printed[n - 1], "ENPDI" + std::to_string(n) + ".TIF");
}

// DEPDI1 and ENPDI1 exist too, but German in CH and BX must take the BX files.
TEST_F(DocPrint, GermanPdiOfBelgiumAndSwitzerlandUsesTheBelgianPages) {
    Pages({"BXPDI1.TIF", "BXPDI2.TIF", "DEPDI1.TIF", "ENPDI1.TIF"});
    for (const char* market : {"CH", "BX"}) {
        SCOPED_TRACE(market);
        Market = market;
        Language = "DE";
        // Printed() is cumulative, so only the jobs after this count belong to this market.
        const std::size_t before = Spy->Jobs().size();
        PrintKind(&TfrmPrint::rbPDI);
        const Names all = Printed();
        EXPECT_EQ(Names(all.begin() + long(before), all.end()), (Names{"BXPDI1.TIF", "BXPDI2.TIF"}));
    }
    // English in Belgium and German elsewhere keep the language's pages.
    Market = "BX";
    Language = "EN";
    const std::size_t before = Spy->Jobs().size();
    PrintKind(&TfrmPrint::rbPDI);
    const Names all = Printed();
    EXPECT_EQ(Names(all.begin() + long(before), all.end()), (Names{"ENPDI1.TIF"}));
}

TEST_F(DocPrint, ModelButtonsFollowTheirFirstPageAndSeriesEndAtTheFirstGap) {
    // GBENMD2 exists without GBENMD1, so the diesel button stays hidden. The petrol series stops
    // after page 2 because page 3 is absent, which leaves page 4 unprinted.
    Pages({"GBENMP1.TIF", "GBENMP2.TIF", "GBENMP4.TIF", "GBENMD2.TIF"});
    RunDialog([](TfrmPrint& f) {
        EXPECT_TRUE(f.rbModelPetrol->Visible());
        EXPECT_FALSE(f.rbModelDiesel->Visible());
        EXPECT_EQ(f.rbModelPetrol->Caption(), "Service Checksheet  -  Pellor Petrol - 03/1998");
        EXPECT_EQ(f.rbModelDiesel->Caption(), "Service Checksheet  -  Pellor Diesel - 03/1998");
        FormsScript::Click(*f.rbModelPetrol);
        FormsScript::Click(*f.btnPrint);
    });
    EXPECT_EQ(Printed(), (Names{"GBENMP1.TIF", "GBENMP2.TIF"}));
    ExpectCleanEnd();
}

TEST_F(DocPrint, DamagedModelPageOneHidesItsButtonAndTheDialogOpens) {
    // The unreadable first page only hides its button. No message appears, and PDI stays the
    // default choice.
    Damaged("GBENMP1.TIF");
    Page("GBENMD1.TIF");
    RunDialog([](TfrmPrint& f) {
        EXPECT_FALSE(f.rbModelPetrol->Visible());
        EXPECT_TRUE(f.rbModelDiesel->Visible());
        EXPECT_TRUE(f.rbPDI->Checked());
    });
    EXPECT_TRUE(FormsScript::Messages().empty());
}

TEST_F(DocPrint, BodyPaintAndBudgetTakeTheEnglishFirstPageAndEndThere) {
    Language = "DE";
    Market = "AX";  // German language outside Germany: body and paint is offered
    // A BCRDATES row for the current month makes the budget button visible for AX.
    Exec("INSERT OR REPLACE INTO BCRDATES VALUES ('AX', '" + MonthText(0) + "')");
    Pages({"ENBP1.TIF", "ENBP2.TIF", "ENBCS1.TIF", "ENBCS2.TIF"});
    EXPECT_EQ(PrintKind(&TfrmPrint::rbBodyPaint), (Names{"ENBP1.TIF"}));
    EXPECT_EQ(PrintKind(&TfrmPrint::rbBudgetCS), (Names{"ENBP1.TIF", "ENBCS1.TIF"}));
    ExpectCleanEnd();
    EXPECT_TRUE(FormsScript::Messages().empty());
}

TEST_F(DocPrint, BodyPaintAndBudgetOwnPagesEndAtTheFirstGap) {
    // The current month for GB shows the budget button.
    Exec("INSERT OR REPLACE INTO BCRDATES VALUES ('GB', '" + MonthText(0) + "')");
    Pages({"ENBP1.TIF", "ENBP2.TIF", "ENBP4.TIF", "ENBCS1.TIF", "ENBCS3.TIF"});
    // Page 3 is absent, so ENBP4 is not printed. The budget print adds only ENBCS1, because ENBCS2
    // is absent and ENBCS3 comes after the gap.
    EXPECT_EQ(PrintKind(&TfrmPrint::rbBodyPaint), (Names{"ENBP1.TIF", "ENBP2.TIF"}));
    EXPECT_EQ(PrintKind(&TfrmPrint::rbBudgetCS), (Names{"ENBP1.TIF", "ENBP2.TIF", "ENBCS1.TIF"}));
}

TEST_F(DocPrint, SeasonChecksPrintTheirSeriesAndAMissingFirstPagePrintsNothing) {
    Market = "DX";
    Language = "DE";
    Pages({"DXChkF1.TIF", "DXChkF2.TIF", "DXChkW1.TIF"});
    // The lists are cumulative. The U check adds nothing because DXChkU1 is absent, and it shows
    // no message; the W check then adds DXChkW1.
    EXPECT_EQ(PrintKind(&TfrmPrint::rbFCheck), (Names{"DXChkF1.TIF", "DXChkF2.TIF"}));
    EXPECT_EQ(PrintKind(&TfrmPrint::rbUCheck), (Names{"DXChkF1.TIF", "DXChkF2.TIF"}));
    EXPECT_EQ(PrintKind(&TfrmPrint::rbWCheck), (Names{"DXChkF1.TIF", "DXChkF2.TIF", "DXChkW1.TIF"}));
    EXPECT_TRUE(FormsScript::Messages().empty());
    ExpectCleanEnd();
}

TEST_F(DocPrint, PageFilesAreFoundWhateverTheirLetterCase) {
    Market = "DX";
    Language = "DE";
    // Mixed-case names on disk are found for upper- and lower-case requests alike.
    Pages({"AnnProt.tif", "dxchkf1.TIF", "DXCHKF2.tif"});
    // The annual protection print comes first, as the default choice in DX/DE, and then the F
    // check series, both from one showing of the dialog.
    RunDialog([](TfrmPrint& f) {
        EXPECT_TRUE(f.rbAnnProt->Checked());
        FormsScript::Click(*f.btnPrint);
        FormsScript::Click(*f.rbFCheck);
        FormsScript::Click(*f.btnPrint);
    });
    EXPECT_EQ(Printed(), (Names{"AnnProt.tif", "dxchkf1.TIF", "DXCHKF2.tif"}));
}

// ---- faults ----

TEST_F(DocPrint, MissingAnnualProtectionPageShowsItsMessageOnceAndLeavesNoJob) {
    Market = "DX";
    Language = "DE";
    // No page files exist at all; the print uses the default annual protection choice.
    RunDialog([](TfrmPrint& f) { FormsScript::Click(*f.btnPrint); });
    ASSERT_EQ(FormsScript::Messages().size(), 1u);
    EXPECT_EQ(FormsScript::Messages()[0].Kind, "Error");
    EXPECT_NE(FormsScript::Messages()[0].Text.find("Cannot open file"), std::string::npos);
    // The message names the file in upper case, as the program asks for it.
    EXPECT_NE(FormsScript::Messages()[0].Text.find("ANNPROT.TIF"), std::string::npos);
    EXPECT_TRUE(Spy->Jobs().empty());
    ExpectCleanEnd();
}

TEST_F(DocPrint, MissingEnglishStandInIsReportedOnce) {
    Language = "DE";
    Market = "AX";
    RunDialog([](TfrmPrint& f) {
        FormsScript::Click(*f.rbBodyPaint);
        FormsScript::Click(*f.btnPrint);
    });
    ASSERT_EQ(FormsScript::Messages().size(), 1u);
    EXPECT_NE(FormsScript::Messages()[0].Text.find("ENBP1.TIF"), std::string::npos);
    EXPECT_TRUE(Spy->Jobs().empty());
    ExpectCleanEnd();
}

TEST_F(DocPrint, DamagedPageStopsThePrintWithTheReadersMessageAndTheNextPrintWorks) {
    // The widths go to ENPDI1, then ENPDI3, then to the rewritten ENPDI2 inside the second action,
    // so every printed page can still be told apart.
    Page("ENPDI1.TIF");
    Damaged("ENPDI2.TIF");
    Page("ENPDI3.TIF");
    auto form = std::make_unique<TfrmPrint>(nullptr);
    // First action: the print stops at the damaged page 2 after page 1 has gone out.
    FormsScript::OnForm("frmPrint", [](TForm& f) { FormsScript::Click(*static_cast<TfrmPrint&>(f).btnPrint); });
    // Second action, run while the same dialog is shown: the cursor and the printer must already
    // be back to rest. ENPDI2 is then rewritten as a good page, and the print is repeated in full.
    FormsScript::OnForm("frmPrint", [this](TForm& f) {
        EXPECT_EQ(Screen->Cursor(), crDefault);
        EXPECT_FALSE(Printer()->Printing());
        Page("ENPDI2.TIF");
        FormsScript::Click(*static_cast<TfrmPrint&>(f).btnPrint);
        f.Close();
    });
    form->ShowModal();
    ASSERT_EQ(FormsScript::Messages().size(), 1u);
    EXPECT_EQ(FormsScript::Messages()[0].Text,
              "Cannot read the page image \"" + (folder / "ENPDI2.TIF").string() + "\". Stream read error");
    // One ENPDI1 from the failed print, then the whole repeated series.
    EXPECT_EQ(Printed(), (Names{"ENPDI1.TIF", "ENPDI1.TIF", "ENPDI2.TIF", "ENPDI3.TIF"}));
}

TEST_F(DocPrint, EveryRefusedPageImageIsNamedAndKeepsTheReadersFault) {
    // Each way the picture reader refuses a file: the page image's message names the file as
    // found on disk before the reader's own words, and the fault keeps its class, so that only a
    // file that cannot be opened ends a series quietly. The menu's print shows it so.
    tiffwriter::Image good;
    // A valid 4 by 2 grey image with eight mid-grey pixels. Each case below copies it and changes
    // one thing.
    good.Width = 4;
    good.Height = 2;
    good.Pixels.assign(8, 0x80);
    // Copies the good image, applies one change, and returns the encoded bytes.
    const auto with = [&](const std::function<void(tiffwriter::Image&)>& change) {
        tiffwriter::Image im = good;
        change(im);
        return tiffwriter::Write(im);
    };
    std::vector<std::pair<std::string, std::vector<uint8_t>>> refused;
    std::vector<uint8_t> bytes = tiffwriter::Write(good);
    bytes[2] = 43;
    refused.emplace_back("version not 42", bytes);
    refused.emplace_back("zero width", with([](tiffwriter::Image& im) {
                             im.Width = 0;
                             im.Pixels.clear();
                         }));
    refused.emplace_back("unknown compression", with([](tiffwriter::Image& im) { im.Compression = 7; }));
    bytes = with([](tiffwriter::Image& im) { im.Compression = tiffwriter::kLZW; });
    // The strip starts right after the header in this layout, so these two bytes are the first LZW
    // code.
    bytes[8] = 0x81;  // the strip's first code is not a literal
    bytes[9] = 0x00;
    refused.emplace_back("bad LZW code", bytes);
    refused.emplace_back("unsupported layout", with([](tiffwriter::Image& im) { im.Bits = {2}; }));
    refused.emplace_back("no colour map", with([](tiffwriter::Image& im) { im.Photometric = 3; }));
    refused.emplace_back("beyond the pixel budget", with([](tiffwriter::Image& im) {
                             // 1,048,576 by 1,048,576 is over 10^12 pixels, with no pixel data
                             // behind them.
                             im.Width = im.Height = 1u << 20;
                             im.Pixels.clear();
                         }));
    refused.emplace_back("wider than a bitmap", with([](tiffwriter::Image& im) {
                             // A single row 2^31 pixels wide.
                             im.Width = 0x80000000u;
                             im.Height = 1;
                             im.Pixels.clear();
                         }));
    refused.emplace_back("a strip shorter than its rows", with([](tiffwriter::Image& im) {
                             im.Compression = tiffwriter::kPackBits;
                             // Five pixels where a 4 by 2 image needs eight.
                             im.Pixels.resize(5);
                         }));
    bytes = tiffwriter::Write(good);
    // Drops the last six bytes of a good file. The next case keeps only the first eight.
    bytes.resize(bytes.size() - 6);
    refused.emplace_back("the end cut off", bytes);
    bytes.resize(8);
    refused.emplace_back("the header alone", bytes);
    refused.emplace_back("not a picture", std::vector<uint8_t>{'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'});
    // The file on disk has a lower-case name while the program asks in upper case. The message
    // must quote the lower-case path as found.
    const std::string file = (folder / "enpdi1.tif").string();
    for (const auto& [why, content] : refused) {
        SCOPED_TRACE(why);
        // Clears the scripted messages, so each case sees only its own.
        FormsScript::Reset();
        std::ofstream(file, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(content.data()), std::streamsize(content.size()));
        // The reader's own fault, read from the bytes.
        std::string readers;
        const std::type_info* kind = nullptr;
        // Loads the same bytes straight through the reader to learn its message and its
        // exception's dynamic type.
        try {
            TMemoryStream stream(content);
            TTIFFGraphic().LoadFromStream(stream);
        } catch (const Exception& e) {
            readers = e.Message;
            kind = &typeid(e);
        }
        // Guards each case: a file the reader accepted would test nothing. This also ensures kind
        // was set in the catch.
        ASSERT_FALSE(readers.empty());
        const std::string expected = "Cannot read the page image \"" + file + "\". " + readers;
        try {
            LoadPageImage("ENPDI1.TIF");
            ADD_FAILURE() << "loaded";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message, expected);
            // typeid of a reference gives the dynamic type, so the page loader must rethrow the
            // reader's exception class and not a general one.
            EXPECT_EQ(typeid(e), *kind);
        }
        // No case prints anything, so the cumulative list stays empty across every iteration.
        EXPECT_EQ(PrintKind(&TfrmPrint::rbPDI), Names{});
        ASSERT_EQ(FormsScript::Messages().size(), 1u);
        EXPECT_EQ(FormsScript::Messages()[0].Text, expected);
    }
}

TEST_F(DocPrint, AFailureWhilePrintingAbortsTheJob) {
    Page("ENPDI1.TIF");
    // A printer whose pages cannot be drawn: the job must be dropped, not left open.
    class FailingPrinter : public TRecordingPrinter {
    public:
        void EndJob() override { throw EPrinter("Printer went away"); }
    };
    auto printer = std::make_unique<TPrinter>();
    std::vector<std::unique_ptr<TPrinterDevice>> devices;
    devices.push_back(std::make_unique<FailingPrinter>());
    printer->SetDevices(std::move(devices), 0);
    // spy holds the fixture's printer and is restored at the end of the test.
    auto spy = SetPrinter(std::move(printer));
    ASSERT_TRUE(TryLoadPageImage("ENPDI1.TIF"));
    // The printer's error must pass out of Print_Page unchanged.
    EXPECT_THROW(Print_Page(), EPrinter);
    EXPECT_FALSE(Printer()->Printing());
    // Opening a new document succeeds only once the failed job has been dropped. Abort then closes
    // this probe job.
    EXPECT_NO_THROW(Printer()->BeginDoc());
    Printer()->Abort();
    SetPrinter(std::move(spy));
}

TEST_F(DocPrint, PageNamesNeverLeaveThePageFolder) {
    // A damaged settings row must not make the program print files from elsewhere.
    std::filesystem::create_directories(folder / "sub");
    // Creates a real file under a subfolder, and a real file of the same name in the page folder
    // itself.
    Page("sub/ENMP1.TIF");
    Page("ENMP1.TIF");
    // With Market "../", page names built from the market point up out of the page folder.
    Market = "../";
    Language = "EN";
    // The file exists, but a name containing a folder is refused.
    EXPECT_FALSE(TryLoadPageImage("sub/ENMP1.TIF"));
    RunDialog([](TfrmPrint& f) { EXPECT_FALSE(f.rbModelPetrol->Visible()); });
    Market = "GB";
    // This path leads back into the page folder to an existing file, yet it is refused as
    // unopenable.
    EXPECT_THROW(LoadPageImage("../" + folder.filename().string() + "/ENMP1.TIF"), EFOpenError);
}

TEST_F(DocPrint, CancelledPrintDialogPrintsNothing) {
    Pages({"ENPDI1.TIF"});
    RunDialog([](TfrmPrint& f) {
        // The print dialog will be answered with cancel.
        FormsScript::AnswerDialog(false);
        FormsScript::Click(*f.btnPrint);
    });
    EXPECT_TRUE(Spy->Jobs().empty());
    EXPECT_EQ(Screen->Cursor(), crDefault);
}

// ---- dialog layout ----

TEST_F(DocPrint, CaptionsInEnglishAndGerman) {
    // GB/EN defaults: PDI is checked, annual protection and all season controls are hidden, and
    // body and paint is offered.
    RunDialog([](TfrmPrint& f) {
        EXPECT_EQ(f.Caption(), "Pre-printed Forms");
        EXPECT_EQ(f.lblTitle->Caption(), "Pre-printed Forms");
        EXPECT_EQ(f.rbPDI->Caption(), "PDI Checksheet");
        EXPECT_EQ(f.rbBodyPaint->Caption(), "Paint and body check");
        EXPECT_EQ(f.rbBudgetCS->Caption(), "Budget Checksheet");
        EXPECT_EQ(f.rbAnnProt->Caption(), "Annual protection check");
        EXPECT_EQ(f.btnPrint->Caption(), "Print");
        EXPECT_EQ(f.btnExit->Caption(), "Exit");
        EXPECT_TRUE(f.rbPDI->Checked());
        EXPECT_FALSE(f.rbAnnProt->Visible());
        EXPECT_TRUE(f.rbBodyPaint->Visible());
        for (TControl* c :
             {(TControl*)f.lblSeasonCheck, (TControl*)f.rbFCheck, (TControl*)f.rbUCheck, (TControl*)f.rbWCheck})
            EXPECT_FALSE(c->Visible());
    });
    Market = "AX";
    Language = "DE";
    RunDialog([](TfrmPrint& f) {
        EXPECT_EQ(f.Caption(), "Vordruck-Formulare");
        EXPECT_EQ(f.rbPDI->Caption(), "Auslieferungsinspektion");
        EXPECT_EQ(f.rbModelDiesel->Caption(), "Wartungs-Checkliste  -  Pellor Diesel - 03/1998");
        EXPECT_EQ(f.btnPrint->Caption(), "Drucken");
        EXPECT_EQ(f.btnExit->Caption(), "Beenden");
    });
}

// The DX market shows annual protection, checked by default, and the season checks; body and paint
// is hidden.
TEST_F(DocPrint, GermanMarketOffersAnnualProtectionAndTheSeasonChecks) {
    Market = "DX";
    Language = "DE";
    RunDialog([](TfrmPrint& f) {
        EXPECT_TRUE(f.rbAnnProt->Visible());
        EXPECT_TRUE(f.rbAnnProt->Checked());
        EXPECT_FALSE(f.rbPDI->Checked());
        EXPECT_FALSE(f.rbBodyPaint->Visible());
        EXPECT_TRUE(f.lblSeasonCheck->Visible());
        // The literal is split because "f" is a hex digit and would otherwise be read as part of
        // the \xFC escape.
        EXPECT_EQ(f.lblSeasonCheck->Caption(), "SaisonCheck - Pr\xFC"
                                               "fberichte");
        EXPECT_TRUE(f.rbFCheck->Visible());
        EXPECT_EQ(f.rbFCheck->Caption(), "Fr\xFC"
                                         "hjahrsCheck");
        EXPECT_TRUE(f.rbUCheck->Visible());
        EXPECT_TRUE(f.rbWCheck->Visible());
        EXPECT_EQ(f.rbAnnProt->Caption(), "J\xE4hrlicher Korrosionsschutz-Check");
    });
}

TEST_F(DocPrint, BudgetButtonFromTheFirstDayOfTheReleaseMonth) {
    // Replaces GB's BCRDATES row (an empty row text inserts none), opens the dialog, and reports
    // whether the budget button was visible.
    const auto shown = [&](const std::string& row) {
        Exec("DELETE FROM BCRDATES WHERE Market_Code='GB'");
        if (!row.empty()) Exec("INSERT INTO BCRDATES VALUES ('GB', '" + row + "')");
        bool visible = false;
        RunDialog([&](TfrmPrint& f) { visible = f.rbBudgetCS->Visible(); });
        return visible;
    };
    EXPECT_TRUE(shown(MonthText(0)));
    EXPECT_TRUE(shown("04/2025"));
    // Next month has not been released yet.
    EXPECT_FALSE(shown(MonthText(1)));
    // Malformed rows, and a market without a row, hide the button without any message.
    EXPECT_FALSE(shown("13/2025"));
    EXPECT_FALSE(shown("4-2025"));
    EXPECT_FALSE(shown("garbage"));
    EXPECT_FALSE(shown(""));  // no row for the market
    // A missing table also hides the button quietly, as the empty message list at the end shows.
    Exec("DROP TABLE BCRDATES");
    bool visible = true;
    RunDialog([&](TfrmPrint& f) { visible = f.rbBudgetCS->Visible(); });
    EXPECT_FALSE(visible);
    EXPECT_TRUE(FormsScript::Messages().empty());
}

TEST(ReleaseMonth, IsReadAsMonthAndYearWhateverTheDateFormat) {
    TDateTime first = 0;
    // Turns "MM/YYYY" into the first day of that month. A one-digit month is accepted too, as the
    // next check shows.
    ASSERT_TRUE(ReleaseMonthStart("09/2025", first));
    EXPECT_EQ(first, EncodeDate(2025, 9, 1));
    // The first day of the month counts as released, the day before does not.
    EXPECT_TRUE(EncodeDate(2025, 9, 1) >= first);
    EXPECT_FALSE(EncodeDate(2025, 8, 31) >= first);
    ASSERT_TRUE(ReleaseMonthStart("9/2025", first));
    EXPECT_EQ(first, EncodeDate(2025, 9, 1));
    // Rejected forms: month 00 or 13, a two- or five-digit year, another separator, a non-digit,
    // year 0000, no separator, a leading slash, and a three-digit month.
    for (const char* bad : {"", "/", "00/2025", "13/2025", "09/25", "09/20255", "09.2025", "0a/2025", "09/0000",
                            "092025", "/09/2025", "009/2025"})
        EXPECT_FALSE(ReleaseMonthStart(bad, first)) << bad;
}

TEST(Accelerator, OnlyTheFirstAmpersandGoes) {
    // Only the first "&" is removed; later ones stay as written.
    EXPECT_EQ(WithoutAccelerator("&Pre-printed Forms"), "Pre-printed Forms");
    EXPECT_EQ(WithoutAccelerator("Pre-&printed & more"), "Pre-printed & more");
    EXPECT_EQ(WithoutAccelerator("none"), "none");
}

// ---- training sheets and the main menu ----

TEST_F(DocPrint, TrainingSheetsPrintWithTheWaitWindowShown) {
    // Page 3 is absent, so the series ends after entrain2.tif and ENTRAIN4 is not printed.
    Pages({"ENTRAIN1.TIF", "entrain2.tif", "ENTRAIN4.TIF"});
    frmMain->btnTrainingClick(frmMain);
    EXPECT_EQ(Printed(), (Names{"ENTRAIN1.TIF", "entrain2.tif"}));
    // The wait window is up at the start of both jobs and is freed once printing is done.
    EXPECT_EQ(Spy->WaitWindowShown, (std::vector<bool>{true, true}));
    EXPECT_EQ(frmTrainingSheet, nullptr);
    ExpectCleanEnd();
}

TEST_F(DocPrint, TrainingWaitWindowIsCaptionedAndFreedWhenTheDialogIsCancelled) {
    Language = "DE";
    Page("DETRAIN1.TIF");
    std::string caption;
    bool hidden = false;
    // The hook stands in for the print dialog. It inspects the wait window while the dialog would
    // be up, then returns false to cancel.
    TPrintDialog::SetExecuteHook([&](TPrintDialog&) {
        EXPECT_NE(frmTrainingSheet, nullptr);
        if (frmTrainingSheet) {
            caption = frmTrainingSheet->Caption();
            EXPECT_EQ(frmTrainingSheet->lblTitle->Caption(), caption);
            hidden = !frmTrainingSheet->Label1->Visible();
        }
        return false;
    });
    frmMain->btnTrainingClick(frmMain);
    // Cleared at once, so later code gets the normal dialog back.
    TPrintDialog::SetExecuteHook(nullptr);
    EXPECT_EQ(caption, "Schulungsbl\xE4tter");
    EXPECT_TRUE(hidden);
    EXPECT_EQ(frmTrainingSheet, nullptr);
    EXPECT_TRUE(Spy->Jobs().empty());
}

TEST_F(DocPrint, DamagedTrainingPageIsRaisedWithTheWindowFreedAndNoJobOpen) {
    Page("ENTRAIN1.TIF");
    Damaged("ENTRAIN2.TIF");
    // The damaged page's exception leaves the click handler. The window is still freed, and page 1
    // has already printed.
    EXPECT_THROW(frmMain->btnTrainingClick(frmMain), Exception);
    EXPECT_EQ(frmTrainingSheet, nullptr);
    EXPECT_EQ(Printed(), (Names{"ENTRAIN1.TIF"}));
    ExpectCleanEnd();
}

TEST_F(DocPrint, MainMenuOpensTheDialogAndFinlandHasNone) {
    Pages({"ENPDI1.TIF"});
    bool opened = false;
    // Scripts the main form in turn: open the forms dialog, print PDI and exit it, then close the
    // main form.
    FormsScript::OnForm("frmMain", [](TForm& f) { FormsScript::Click(*static_cast<TfrmMain&>(f).btnPrePrinted); });
    FormsScript::OnForm("frmPrint", [&](TForm& f) {
        opened = true;
        FormsScript::Click(*static_cast<TfrmPrint&>(f).btnPrint);
        FormsScript::Click(*static_cast<TfrmPrint&>(f).btnExit);
    });
    FormsScript::OnForm("frmMain", [](TForm& f) { f.Close(); });
    frmMain->ShowModal();
    EXPECT_TRUE(opened);
    EXPECT_EQ(Printed(), (Names{"ENPDI1.TIF"}));
    EXPECT_EQ(FormsScript::PendingActions(), 0);

    // Resets the fixture so the second half starts from fresh data and a fresh printer.
    TearDown();
    SetUp();
    // With market SF, the pre-printed forms button is disabled, and a scripted click on it does
    // nothing.
    Exec("UPDATE PARAMS SET MARKET_CODE='SF'");
    FormsScript::OnForm("frmMain", [](TForm& f) {
        auto& m = static_cast<TfrmMain&>(f);
        EXPECT_FALSE(m.btnPrePrinted->Enabled());
        EXPECT_FALSE(FormsScript::Click(*m.btnPrePrinted));
        f.Close();
    });
    frmMain->ShowModal();
    EXPECT_EQ(FormsScript::PendingActions(), 0);
}

// ---- the sample pages and the page writer ----

TEST(PageWriter, PagesReadBackPixelForPixelInEveryDepthAndCoding) {
    // This test has no fixture, so it registers and unregisters the readers itself.
    RegisterImageReaders();
    // Noise defeats the LZW table, so the coder clears and starts over many times.
    artwork::GreyPage page{301, 203, {}};
    // A simple linear congruential sequence gives repeatable noise. Every seventh pixel is forced
    // to white.
    uint32_t seed = 12345;
    for (int i = 0; i < page.Width * page.Height; ++i) {
        seed = seed * 1103515245 + 12345;
        page.Pixels.push_back(i % 7 == 0 ? 255 : uint8_t(seed >> 16));
    }
    const std::string file = ::testing::TempDir() + "roundtrip.tif";
    for (int bits : {1, 8})
        for (auto coding : {artwork::TiffCoding::LZW, artwork::TiffCoding::PackBits}) {
            // Labels each depth and coding pair: bits times ten plus the coding's value.
            SCOPED_TRACE(bits * 10 + int(coding));
            artwork::writeTiff(page, bits, coding, 150, file);
            TPicture picture;
            picture.LoadFromFile(file);
            TBitmap& bitmap = picture.Bitmap();
            ASSERT_EQ(bitmap.Width(), page.Width);
            ASSERT_EQ(bitmap.Height(), page.Height);
            int wrong = 0;
            for (int y = 0; y < page.Height; ++y)
                for (int x = 0; x < page.Width; ++x) {
                    const uint8_t grey = page.Pixels[y * page.Width + x];
                    // 8-bit pages must come back exact. 1-bit pages are thresholded at 128, so 127
                    // reads back 0 and 128 reads back 255.
                    const uint8_t want = bits == 8 ? grey : (grey < 128 ? 0 : 255);
                    const TColor c = bitmap.Pixel(x, y);
                    // Only the lowest byte of each colour is compared with the grey value.
                    wrong += (c & 0xFF) != want;
                }
            EXPECT_EQ(wrong, 0);
        }
    std::remove(file.c_str());
    UnregisterImageReaders();
}

TEST_F(DocPrint, SamplePagesPrintOnThePdfPrinter) {
    // The program folder's own pages: the German PDI series has the English page 2 in it.
    for (const artwork::PageFile& p : artwork::samplePageFiles())
        std::filesystem::copy_file(std::string(VETRA_BIN_DIR) + p.File, folder / p.File);
    const std::filesystem::path pdfs = folder / "pdf";
    std::filesystem::create_directories(pdfs);
    auto printer = std::make_unique<TPrinter>();
    std::vector<std::unique_ptr<TPrinterDevice>> devices;
    // The PDF printer writes one file per job into pdfs, named after the job followed by "_" and
    // further text.
    devices.push_back(std::make_unique<TPdfPrinter>(pdfs.string()));
    printer->SetDevices(std::move(devices), 0);
    auto spy = SetPrinter(std::move(printer));
    Market = "DX";
    Language = "DE";
    RunDialog([](TfrmPrint& f) {
        FormsScript::Click(*f.rbPDI);
        FormsScript::Click(*f.btnPrint);
    });
    SetPrinter(std::move(spy));
    EXPECT_TRUE(FormsScript::Messages().empty());
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(pdfs)) files.push_back(e.path().filename().string());
    std::sort(files.begin(), files.end());
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0].substr(0, 7), "DEPDI1_");
    EXPECT_EQ(files[1].substr(0, 7), "DEPDI3_");
    EXPECT_EQ(files[2].substr(0, 7), "ENPDI2_");
    for (const std::string& f : files) {
        const std::string pdf = (pdfs / f).string();
        const std::string png = (pdfs / "page").string();
        // Each PDF must hold one A4 page, 595 by 842 points.
        ASSERT_EQ(std::system(("pdfinfo '" + pdf + "' > '" + png + ".txt'").c_str()), 0);
        std::ifstream info(png + ".txt");
        std::string all((std::istreambuf_iterator<char>(info)), {});
        EXPECT_NE(all.find("Pages:           1\n"), std::string::npos) << all;
        EXPECT_NE(all.find("595 x 842 pts (A4)"), std::string::npos) << all;
        // The page is a picture: no text, and a dark frame near the sheet's edge.
        ASSERT_EQ(std::system(("pdftotext '" + pdf + "' '" + png + ".txt'").c_str()), 0);
        std::ifstream text(png + ".txt");
        std::string words((std::istreambuf_iterator<char>(text)), {});
        EXPECT_EQ(words.find_first_not_of(" \n\f"), std::string::npos);
        // Rasterises at 75 dpi in grey to a binary PGM. The header is read as magic, width, height
        // and maximum, and one byte of whitespace is skipped before the pixels.
        ASSERT_EQ(std::system(("pdftoppm -r 75 -gray '" + pdf + "' '" + png + "'").c_str()), 0);
        std::ifstream pgm(png + "-1.pgm", std::ios::binary);
        std::string magic;
        int w = 0, h = 0, max = 0;
        pgm >> magic >> w >> h >> max;
        pgm.get();
        std::vector<unsigned char> pixels(std::size_t(w) * h);
        pgm.read(reinterpret_cast<char*>(pixels.data()), std::streamsize(pixels.size()));
        ASSERT_EQ(magic, "P5");
        int dark = 0;
        for (unsigned char p : pixels) dark += p < 128;
        // Between 1% and 50% of pixels dark: drawn lines, but not a filled page.
        EXPECT_GT(dark, w * h / 100) << f;  // frame, rules and boxes
        EXPECT_LT(dark, w * h / 2) << f;    // but a blank form
        // The form's frame runs down the sheet 70/1240 of the picture in, the picture covering
        // the printable area inside the 4.23 mm border.
        const int frameX = int((4.23 + 70.0 / 1240 * (210 - 2 * 4.23)) / 210 * w);
        int best = 0;
        // Searches three columns either side to absorb rounding. Each column counts pixels under
        // 200 over the middle half of the rows, so a frame running the full height scores h/2.
        for (int x = frameX - 3; x <= frameX + 3; ++x) {
            int column = 0;
            for (int y = h / 4; y < 3 * h / 4; ++y) column += pixels[std::size_t(y) * w + x] < 200;
            best = std::max(best, column);
        }
        EXPECT_EQ(best, h / 2) << f;
        // Removes the raster so the next file's pdftoppm output cannot be confused with it. The
        // .txt file is simply overwritten.
        std::filesystem::remove(png + "-1.pgm");
    }
}

// Runs each page kind of the shipped sample data through the main menu as a user would, on a fresh
// fixture, and compares the PDF files' job names.
TEST_F(DocPrint, EveryKindOfTheSampleDataPrintsFromTheMainMenu) {
    struct Case {
        const char* Market;
        const char* Language;
        TRadioButton* TfrmPrint::*Kind;  // nullptr: the training sheets of the menu
        Names Files;                     // the jobs' names, sorted
    };
    const std::vector<Case> cases = {
        {"GB", "EN", &TfrmPrint::rbPDI, {"ENPDI1", "ENPDI2", "ENPDI3"}},
        {"GB", "EN", &TfrmPrint::rbModelPetrol, {"GBENMP1", "GBENMP2"}},
        {"GB", "EN", &TfrmPrint::rbModelDiesel, {"GBENMD1"}},
        {"GB", "EN", &TfrmPrint::rbBodyPaint, {"ENBP1", "ENBP2"}},
        {"GB", "EN", &TfrmPrint::rbBudgetCS, {"ENBCS1", "ENBCS2"}},
        {"GB", "EN", nullptr, {"ENTRAIN1", "ENTRAIN2", "ENTRAIN3"}},
        {"DX", "DE", &TfrmPrint::rbAnnProt, {"ANNPROT"}},
        {"DX", "DE", &TfrmPrint::rbPDI, {"DEPDI1", "DEPDI3", "ENPDI2"}},
        {"DX", "DE", &TfrmPrint::rbBudgetCS, {"DEBCS1"}},
        {"DX", "DE", &TfrmPrint::rbFCheck, {"DXChkF1", "DXChkF2"}},
        {"DX", "DE", &TfrmPrint::rbUCheck, {"DXChkU1"}},
        {"DX", "DE", &TfrmPrint::rbWCheck, {"DXChkW1"}},
        {"DX", "DE", nullptr, {"DETRAIN1", "DETRAIN2"}},
        {"CH", "DE", &TfrmPrint::rbPDI, {"BXPDI1", "BXPDI2"}},
        {"AX", "DE", &TfrmPrint::rbBodyPaint, {"ENBP1"}},
    };
    for (const Case& c : cases) {
        // The first expected name is added to the trace so cases with the same market and language
        // can be told apart.
        SCOPED_TRACE(std::string(c.Market) + " " + c.Language + " " + c.Files[0]);
        // A fresh SetUp gives each case an empty folder and its own printer, so the PDFs counted
        // are this case's only.
        TearDown();
        SetUp();
        for (const artwork::PageFile& p : artwork::samplePageFiles())
            std::filesystem::copy_file(std::string(VETRA_BIN_DIR) + p.File, folder / p.File);
        // The market and language are set in PARAMS, where the program reads them when the main
        // form starts.
        Exec(std::string("UPDATE PARAMS SET MARKET_CODE='") + c.Market + "', LANG_CODE='" + c.Language + "'");
        const std::filesystem::path pdfs = folder / "pdf";
        std::filesystem::create_directories(pdfs);
        auto printer = std::make_unique<TPrinter>();
        std::vector<std::unique_ptr<TPrinterDevice>> devices;
        devices.push_back(std::make_unique<TPdfPrinter>(pdfs.string()));
        printer->SetDevices(std::move(devices), 0);
        auto spy = SetPrinter(std::move(printer));
        FormsScript::OnForm("frmMain", [&c](TForm& f) {
            auto& m = static_cast<TfrmMain&>(f);
            // A null Kind means the training sheets, which print from the main menu without the
            // forms dialog.
            FormsScript::Click(c.Kind ? *m.btnPrePrinted : *m.btnTraining);
        });
        if (c.Kind)
            FormsScript::OnForm("frmPrint", [&c](TForm& f) {
                auto& d = static_cast<TfrmPrint&>(f);
                EXPECT_TRUE(FormsScript::Click(*(d.*c.Kind)));
                FormsScript::Click(*d.btnPrint);
                FormsScript::Click(*d.btnExit);
            });
        FormsScript::OnForm("frmMain", [](TForm& f) { f.Close(); });
        frmMain->ShowModal();
        SetPrinter(std::move(spy));
        EXPECT_EQ(FormsScript::PendingActions(), 0);
        EXPECT_TRUE(FormsScript::Messages().empty());
        Names files;
        for (const auto& e : std::filesystem::directory_iterator(pdfs)) {
            const std::string name = e.path().filename().string();
            // Cuts each PDF name at its last "_", leaving the job name that was printed.
            files.push_back(name.substr(0, name.rfind('_')));
        }
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, c.Files);
    }
}

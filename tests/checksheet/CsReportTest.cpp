// The checksheet report on the recording printer with the sample database: header and footer
// geometry, the structure walk and its inclusion rule, operation lines and their text markers, the
// closing sections, the XML calls of a run, and hostile data that must still give a finished job.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Chksheet.h"
#include "ExtPer.h"
#include "FormsScript.h"
#include "Metafile.h"
#include "SpecInst.h"
#include "PdfPrinter.h"
#include "charconv.h"
#include "ReportFixture.h"

namespace {

using Report = ReportFixture;

// The solid brush colour of the grey bands; the German-layout test lets it stand only on
// rectangles narrower than the printable width, so it fails on any full-width band.
constexpr TColor kGrey = RGB(192, 192, 192);
// The shadow colour. The first-page test finds a shadow rectangle 5 units past the vehicle box in
// both coordinates, and the German-layout test fails on any solid rectangle in this colour.
constexpr TColor kShadow = RGB(128, 128, 128);

/// A canvas measuring as the recording printer does, in the report's mapping mode.
struct MeasuringCanvas {
    // The members are declared page, caps, canvas, so the metafile and the A4 portrait caps are
    // built before the canvas that takes them. MM_LOMETRIC makes one logical unit a tenth of a
    // millimetre, the unit every record position in these tests is compared in.
    MeasuringCanvas() : caps(TPdfPrinter::A4Caps(poPortrait)), canvas(page, &caps) {
        canvas.SetMapMode(MM_LOMETRIC);
        canvas.Font.Name = "Arial";
    }
    // Gives the line height the report uses for a font of this many points. The size is converted
    // to tenths of a millimetre: 12 points gives 12 * 254 / 72 = 42.3, rounded to 42, and 10
    // points gives 35.3, rounded to 35. The negative height asks for a character height rather
    // than a cell height, and the height of "M" is measured at that size.
    int LineHeight(int points) {
        canvas.Font.Height = -static_cast<int>(std::lround(points * 254 / 72.0));
        return canvas.TextHeight("M");
    }
    // The metafile collects what the canvas draws, as the report's pages do.
    TMetafile page;
    TDeviceCaps caps;
    TMetafileCanvas canvas;
};

/// Every page carries its footer once; the last one the closing text.
void ExpectFinishedJob(const std::vector<std::unique_ptr<TMetafile>>& pages, const std::string& closing) {
    ASSERT_FALSE(pages.empty());
    for (std::size_t i = 0; i < pages.size(); ++i) {
        EXPECT_EQ(ReportFixture::CountText(*pages[i], LText(53) + "  " + std::to_string(i + 1)), 1) << "page " << i + 1;
        EXPECT_EQ(ReportFixture::CountText(*pages[i], closing), i + 1 == pages.size() ? 1 : 0) << "page " << i + 1;
    }
}

// A linear scan that returns the first rectangle record whose logical left and top both match
// exactly, or nullptr. A box and its shadow start at different corners, so each can be looked up
// on its own.
const TCanvasRecord* FindRect(const TMetafile& page, int left, int top) {
    for (const TCanvasRecord& r : page.Records())
        if (r.Kind == TRecordKind::Rectangle && r.Logical.Left == left && r.Logical.Top == top) return &r;
    return nullptr;
}

}  // namespace

// ---- text helpers ------------------------------------------------------------------------------------

TEST(ReportText, WrapBreaksAtBlanksAndKeepsEveryWord) {
    // Font height -25 selects a character height of 25 units, the size the operation text is
    // measured in by these text tests.
    MeasuringCanvas m;
    m.canvas.Font.Height = -25;
    const std::string text =
        "Check operation of all warning lamps, gauges and the instrument illumination in every mode";
    // Each line with its trailing blanks trimmed must fit in 600 units, and the lines joined must
    // give back the input exactly. Blanks at a break therefore stay at the end of the line before
    // it and are never dropped.
    const auto lines = WrapColumnText(m.canvas, text, 600);
    ASSERT_GT(lines.size(), 1u);
    std::string joined;
    for (const std::string& line : lines) {
        EXPECT_LE(m.canvas.TextWidth(TrimRight(line)), 600) << line;
        joined += line;
    }
    EXPECT_EQ(joined, text);
}

// A caret forces a break and leaves a blank at the end of the line before it. Leading carets, a
// text made only of carets and an empty text give no empty lines, and a run of carets inside the
// text gives only one break.
TEST(ReportText, CaretForcesABreakAndLeadingCaretsAreSkipped) {
    MeasuringCanvas m;
    m.canvas.Font.Height = -25;
    EXPECT_EQ(WrapColumnText(m.canvas, "FIRST PART^SECOND PART", 2000),
              (std::vector<std::string>{"FIRST PART ", "SECOND PART"}));
    EXPECT_EQ(WrapColumnText(m.canvas, "^^LEADING", 2000), (std::vector<std::string>{"LEADING"}));
    EXPECT_TRUE(WrapColumnText(m.canvas, std::string(50, '^'), 2000).empty());
    EXPECT_TRUE(WrapColumnText(m.canvas, "", 2000).empty());
    EXPECT_EQ(WrapColumnText(m.canvas, "A^^^B", 2000), (std::vector<std::string>{"A ", "B"}));
}

// A word with no blank in it is cut wherever the next character would no longer fit, so each piece
// is narrower than 400 and there are more than five of them.
TEST(ReportText, WordWiderThanTheColumnIsBrokenAtTheColumnWidth) {
    MeasuringCanvas m;
    m.canvas.Font.Height = -25;
    const std::string word(300, 'W');
    const auto lines = WrapColumnText(m.canvas, word, 400);
    ASSERT_GT(lines.size(), 5u);
    std::string joined;
    for (const std::string& line : lines) {
        EXPECT_LT(m.canvas.TextWidth(line), 400);
        joined += line;
    }
    EXPECT_EQ(joined, word);
    // A column narrower than one character still ends, one character a line.
    EXPECT_EQ(WrapColumnText(m.canvas, "WWW", 1).size(), 3u);
}

// Each piece carries two flags and its text. A tilde starts a piece with both flags set, but at
// the very start of the text only the second flag is set. A blank just after a tilde is dropped, a
// blank before it stays, and empty pieces are dropped.
TEST(ReportText, StatementsSplitAtCaretsAndTildes) {
    using P = StatementPiece;
    EXPECT_EQ(SplitStatements("one^two"), (std::vector<P>{{false, false, "one"}, {false, false, "two"}}));
    EXPECT_EQ(SplitStatements("left~right"), (std::vector<P>{{false, false, "left"}, {true, true, "right"}}));
    EXPECT_EQ(SplitStatements("~ right"), (std::vector<P>{{false, true, "right"}}));
    EXPECT_EQ(SplitStatements("a ~ b ~ c"),
              (std::vector<P>{{false, false, "a "}, {true, true, "b "}, {true, true, "c"}}));
    EXPECT_TRUE(SplitStatements("^~^~~^").empty());
    EXPECT_TRUE(SplitStatements("").empty());
}

// Only a fraction made of zeros is removed: "3.00" becomes "3", while "1.05" keeps its zero
// because the fraction as a whole is not zero. Integers and the empty text pass through unchanged.
TEST(ReportText, SmokeLimitsLoseOnlyAZeroFraction) {
    EXPECT_EQ(TrimSmokeLimit("3.0"), "3");
    EXPECT_EQ(TrimSmokeLimit("3.00"), "3");
    EXPECT_EQ(TrimSmokeLimit("2.5"), "2.5");
    EXPECT_EQ(TrimSmokeLimit("1.05"), "1.05");
    EXPECT_EQ(TrimSmokeLimit("12"), "12");
    EXPECT_EQ(TrimSmokeLimit(""), "");
}

// The separator comes from the caller, so the same number prints as "12,000" or "12.000". Values
// below 1000 print as they are. StripTrailingDollars removes only the dollars at the end, so the
// one inside "$5" stays.
TEST(ReportText, DistancesGetOneThousandsSeparator) {
    EXPECT_EQ(FormatDistance(12000, ','), "12,000");
    EXPECT_EQ(FormatDistance(12000, '.'), "12.000");
    EXPECT_EQ(FormatDistance(1000, ','), "1,000");
    EXPECT_EQ(FormatDistance(999, ','), "999");
    EXPECT_EQ(FormatDistance(0, ','), "0");
    EXPECT_EQ(StripTrailingDollars("COST $5$$"), "COST $5");
}

// ---- header and footer ---------------------------------------------------------------------------

TEST_F(Report, FirstPageWithDealerAndCustomerBlocks) {
    // These fixture globals are the values a run reads for the customer block and the repair order
    // field.
    CustName = "J SMITH";
    CustAddr1 = "1 HIGH STREET";
    CustPhone = "0123";
    RepairNo = "RO-77";
    // Print runs the report on the recording printer and returns its pages; Page gives the
    // printable margins in logical units.
    const auto& pages = Print();
    const Geometry g = Page();
    const TMetafile& p1 = *pages[0];

    // The dealer block starts at an absolute x of 900 and the customer block at the left margin.
    // Both start 150 below the top margin, so they share their first row.
    const TCanvasRecord* dealer = FindText(p1, "HARBOURSIDE MOTORS LTD");
    ASSERT_NE(dealer, nullptr);
    EXPECT_EQ(dealer->Logical.Left, 900);
    EXPECT_EQ(dealer->Logical.Top, g.Top - 150);
    // Nothing on the page starts with this prefix, so the VAT number held for the dealer does not
    // print.
    EXPECT_EQ(FindTextStarting(p1, "GB 496"), nullptr) << "VAT number is not printed";
    const TCanvasRecord* customer = FindText(p1, LText(15));
    ASSERT_NE(customer, nullptr);
    EXPECT_EQ(customer->Logical.Left, g.Left);
    EXPECT_EQ(customer->Logical.Top, g.Top - 150);
    // Customer lines are 42 apart: the name at Top - 192 and the first address line at Top - 234.
    // The phone line is 84 further down, at Top - 318.
    EXPECT_EQ(FindText(p1, "J SMITH")->Logical.Top, g.Top - 192);
    EXPECT_EQ(FindText(p1, "1 HIGH STREET")->Logical.Top, g.Top - 234);
    EXPECT_EQ(FindText(p1, LText(14) + ":  0123")->Logical.Top, g.Top - 318);

    // Nine dealer lines end at Top - 528; the option line stands at the block bottom below them.
    const int optionY = g.Top - 150 - 9 * 42 - 50;
    const TCanvasRecord* vorex = FindText(p1, LText(179));
    ASSERT_NE(vorex, nullptr);
    EXPECT_EQ(vorex->Logical.Top, optionY);
    // The option line is right-aligned 60 units inside the right margin.
    EXPECT_EQ(vorex->Logical.Right, g.Right - 60);
    // The vehicle block starts 100 below the option line, its boxes 20 above that.
    EXPECT_NE(FindRect(p1, g.Left + 970, optionY - 100 + 20), nullptr);
    EXPECT_NE(FindRect(p1, g.Left, optionY - 100 + 20), nullptr);
    EXPECT_EQ(FindText(p1, LText(10))->Logical.Top, optionY - 100);
    // The repair order number prints 1500 units from the left margin.
    EXPECT_EQ(FindText(p1, "RO-77")->Logical.Left, g.Left + 1500);
    // Shadows outside the German layout.
    EXPECT_NE(FindRect(p1, g.Left + 975, optionY - 100 + 25), nullptr);
}

// Texts as long as their fields allow, in the widest letters, stay in their columns: no header
// text overprints another or leaves the printable width, with the dealer's details or without,
// on the first page and on a continuation page.
TEST_F(Report, LongHeaderTextsStayInTheirColumns) {
    // W is used as the widest letter. The substrings cut each value to the length its column in
    // PARAMS is given here: 50 for the name, 40 for address, email and web, 20 for the phone and
    // fax.
    const std::string wide(60, 'W');
    Exec("UPDATE PARAMS SET NAME = '" + wide.substr(0, 50) + "', ADD1 = '" + wide.substr(0, 40) + "', ADD2 = '" +
         wide.substr(0, 40) + "', ADD3 = '" + wide.substr(0, 40) + "', ADD4 = '" + wide.substr(0, 40) +
         "', TELEPHONE = '" + wide.substr(0, 20) + "', FAX = '" + wide.substr(0, 20) + "', EMAIL = '" +
         wide.substr(0, 40) + "', WEB = '" + wide.substr(0, 40) + "'");
    RunChoices choices;
    choices.PreTest = choices.Emission = choices.Brake = true;
    // Run once with the dealer block printed and once without it, because the customer and vehicle
    // blocks lay out differently in each case.
    for (bool dealer : {true, false}) {
        SCOPED_TRACE(dealer ? "with the dealer's details" : "without them");
        Exec(std::string("UPDATE PARAMS SET PRINT_DETAILS = ") + (dealer ? "1" : "0"));
        // The params table is refreshed so that the run reads the updated row rather than the
        // cached one.
        frmTables->tblParams->Refresh();
        Choose(choices);
        DoPaintBodyWith = true;
        CustName = CustCompany = CustAddr1 = CustAddr2 = CustAddr3 = CustAddr4 = CustPhone = wide;
        RepairNo = RadioCode = wide.substr(0, 16);
        RegNo = wide.substr(0, 10);
        RegDate = wide.substr(0, 7);
        Mileage = "9999999";
        ModelText = wide;
        VariantText = wide + " : " + wide;
        IntervalText = wide;
        const auto& pages = Print();
        // A second page is needed because the continuation header is checked as well as the first.
        ASSERT_GE(pages.size(), 2u);
        const Geometry g = Page();
        for (std::size_t p = 0; p < 2; ++p) {
            SCOPED_TRACE("page " + std::to_string(p + 1));
            std::vector<const TCanvasRecord*> texts;
            for (const TCanvasRecord& r : pages[p]->Records())
                if (r.Kind == TRecordKind::Text && !r.Text.empty() && r.Text != " " && r.Logical.Top > g.Top - 1000)
                    texts.push_back(&r);
            for (const TCanvasRecord* a : texts) {
                EXPECT_GE(a->Logical.Left, g.Left) << a->Text;
                EXPECT_LE(a->Logical.Right, g.Right) << a->Text;
                // A text stands 30 units (the height of 9-point capitals) below its top.
                for (const TCanvasRecord* b : texts)
                    if (a < b && a->Logical.Left < b->Logical.Right && b->Logical.Left < a->Logical.Right &&
                        a->Logical.Top - 30 < b->Logical.Top && b->Logical.Top - 30 < a->Logical.Top)
                        ADD_FAILURE() << "\"" << a->Text << "\" overprints \"" << b->Text << "\"";
            }
        }
    }
}

// Every header field (dealer, customer, vehicle block, repair order) at realistic and at limit
// lengths, for every market and language of the sample database with each of the fifteen tick
// combinations, on the first page and a continuation page: no header text overprints another or
// crosses a box edge or the margin; realistic texts print whole in their own size; a text too long
// for its room prints whole in a smaller size, or at the smallest (70 %) cut with a mark after as
// many characters as have room. A text gives way only to what stands on its own line.
TEST_F(Report, HeaderTextsGiveWayOnlyToWhatStandsBesideThem) {
    // Every language filled in across the columns LANG1 to LANG6 of each market is paired with
    // that market, and the sample database is expected to give at least 30 pairs.
    std::vector<std::pair<std::string, std::string>> pairs;  // market, language
    TTable& markets = *frmTables->tblMarket;
    for (markets.First(); !markets.Eof(); markets.Next())
        for (int i = 1; i <= 6; ++i)
            if (const std::string l = markets.FieldByName("LANG" + std::to_string(i))->AsString(); !l.empty())
                pairs.emplace_back(markets.FieldByName("MARKET_CODE")->AsString(), l);
    ASSERT_GE(pairs.size(), 30u);
    const std::string w(200, 'W');
    // The first pass keeps the sample dealer row, and the second fills the dealer fields with W up
    // to their column lengths. The refresh runs on both passes, so the email read next is the
    // value that pass prints.
    for (bool limit : {false, true}) {
        if (limit)
            Exec("UPDATE PARAMS SET NAME = '" + w.substr(0, 50) + "', ADD1 = '" + w.substr(0, 40) + "', ADD2 = '" +
                 w.substr(0, 40) + "', ADD3 = '" + w.substr(0, 40) + "', ADD4 = '" + w.substr(0, 40) +
                 "', TELEPHONE = '" + w.substr(0, 20) + "', FAX = '" + w.substr(0, 20) + "', EMAIL = '" +
                 w.substr(0, 40) + "', WEB = '" + w.substr(0, 40) + "'");
        frmTables->tblParams->Refresh();
        const std::string dealerEmail = frmTables->tblParams->FieldByName("EMAIL")->AsString();
        for (const auto& [market, language] : pairs) {
            // The four bits of ticks choose the kinds: 8 for service, 4 for pre-test, 2 for
            // emission and 1 for brake. For example, ticks 10 gives service with the emission
            // test.
            for (int ticks = 1; ticks <= 15; ++ticks) {
                const std::string trace = market + "," + language + " ticks " + std::to_string(ticks) +
                                          (limit ? " at limit lengths" : " at realistic lengths");
                SCOPED_TRACE(trace);
                RunChoices choices;
                choices.Market = market;
                choices.Language = language;
                choices.Service = ticks & 8;
                choices.PreTest = ticks & 4;
                choices.Emission = ticks & 2;
                choices.Brake = ticks & 1;
                Choose(choices);
                // The process code page is set to the language's own code page, as a run in that
                // language would have it.
                SetACP(CodePageOfLanguage(language));
                DoPaintBodyWith = ticks == 15;
                // Hand-off values are not limited; the typed ones by their fields.
                CustName = limit ? w.substr(0, 40) : "JANE SMITH";
                CustCompany = limit ? w.substr(0, 40) : "KELMOUTH FLEET SERVICES";
                // CustAddr1 and RepairNo get all 200 characters at the limit because hand-off
                // values are not cut to a field; the other fields are cut to the lengths used
                // here.
                CustAddr1 = limit ? w : "12 HARBOUR ROAD";
                CustAddr2 = limit ? w.substr(0, 40) : "";
                CustPhone = limit ? w.substr(0, 20) : "01632 960555";
                RepairNo = limit ? w : "RO-123456789012345678901234";
                RegNo = limit ? w.substr(0, 40) : "KM51 XYZ 1234";
                RegDate = limit ? w.substr(0, 7) : "03/2001";
                Mileage = limit ? w.substr(0, 20) : "123456789012345";
                RadioCode = limit ? w.substr(0, 16) : "4711";
                AsAtDate = limit ? w.substr(0, 10) : "15/03/2026";
                const auto& pages = Print();
                ASSERT_GE(pages.size(), 1u);
                const Geometry g = Page();
                // The size of a nine-point text: the customer block's heading.
                const TCanvasRecord* heading = FindText(*pages[0], LText(15));
                ASSERT_NE(heading, nullptr);
                // The customer heading is always a nine-point text, so its pixel size is the unit
                // against which the smaller and cut sizes below are checked.
                const int nine = heading->Font.PixelSize;
                for (std::size_t p = 0; p < std::min<std::size_t>(2, pages.size()); ++p) {
                    SCOPED_TRACE("page " + std::to_string(p + 1));
                    std::vector<const TCanvasRecord*> texts, boxes;
                    for (const TCanvasRecord& r : pages[p]->Records()) {
                        // Records whose top lies more than 1000 units below the top margin are
                        // outside the header and are skipped.
                        if (r.Logical.Top < g.Top - 1000) continue;
                        if (r.Kind == TRecordKind::Text && !r.Text.empty() && r.Text != " ") texts.push_back(&r);
                        if (r.Kind == TRecordKind::Rectangle) boxes.push_back(&r);
                    }
                    for (const TCanvasRecord* a : texts) {
                        EXPECT_GE(a->Logical.Left, g.Left) << a->Text;
                        EXPECT_LE(a->Logical.Right, g.Right) << a->Text;
                        // The byte '\x85' at the end of a text is the mark a text gets when it is
                        // cut.
                        const bool cut = a->Text.back() == '\x85';
                        if (!limit) {
                            EXPECT_FALSE(cut) << a->Text;
                        }
                        // A cut text is at the smallest size and ends where its room ends: at most
                        // two letters short of the next thing on its line, a box edge or the margin.
                        int room = g.Right;
                        for (const TCanvasRecord* b : texts)
                            if (b != a && b->Logical.Left >= a->Logical.Right && a->Logical.Top - 36 < b->Logical.Top &&
                                b->Logical.Top - 40 < a->Logical.Top + 10)  // rows are 40 high; a smaller text
                                room = std::min(room, b->Logical.Left);     // stands up to 10 lower
                        // A box starting right of the text limits the room the same way, when its
                        // top is within 36 below the text's top and its bottom is below the text's
                        // top plus 10.
                        for (const TCanvasRecord* b : boxes)
                            if (b->Logical.Left >= a->Logical.Right && a->Logical.Top - 36 < b->Logical.Top &&
                                b->Logical.Bottom < a->Logical.Top + 10)
                                room = std::min(room, b->Logical.Left);
                        // Only boxes that span the text's top line vertically are checked here;
                        // their left and right edges must not fall strictly inside the text.
                        for (const TCanvasRecord* b : boxes) {
                            if (b->Logical.Top < a->Logical.Top || b->Logical.Bottom > a->Logical.Top) continue;
                            for (int edge : {b->Logical.Left, b->Logical.Right}) {
                                // Nothing crosses a box edge.
                                EXPECT_FALSE(a->Logical.Left < edge && edge < a->Logical.Right)
                                    << "\"" << a->Text << "\" crosses a box edge at " << edge;
                                if (edge >= a->Logical.Right) room = std::min(room, edge);
                            }
                        }
                        if (cut) {
                            // Traced with nine = 30: 30 * 12 * 7 / 10 + 10 = 262, so a cut text
                            // may be at most 26 pixels high. The 10 allows for rounding.
                            EXPECT_LE(a->Font.PixelSize * 10, nine * 12 * 7 / 10 + 10) << a->Text;
                            // 90 units is about two W at the cut size, so a cut text ends close to
                            // its room and never past it.
                            EXPECT_LE(room - a->Logical.Right, 90)
                                << a->Text << " ends at " << a->Logical.Right << ", its room at " << room;
                        }
                        // A text stands 30 units (the height of 9-point capitals) below its top.
                        for (const TCanvasRecord* b : texts)
                            if (a < b && a->Logical.Left < b->Logical.Right && b->Logical.Left < a->Logical.Right &&
                                a->Logical.Top - 30 < b->Logical.Top && b->Logical.Top - 30 < a->Logical.Top)
                                ADD_FAILURE() << "\"" << a->Text << "\" overprints \"" << b->Text << "\"";
                    }
                }
                // Only realistic lengths are checked for whole values, because limit values may be
                // cut by design.
                if (!limit) {
                    // Every realistic value prints whole: in its own size, or, the hand-off values
                    // longer than their fields, in a smaller one.
                    const std::pair<const std::string*, bool> values[] = {
                        {&CustName, true},  {&CustCompany, true}, {&CustAddr1, true},  {&CustPhone, true},
                        {&RepairNo, false}, {&RegNo, false},      {&RegDate, true},    {&Mileage, false},
                        {&RadioCode, true}, {&AsAtDate, true},    {&dealerEmail, true}};
                    // The true flag marks values that must print at full nine-point size; the
                    // others may shrink to 70 %. With nine = 30 that means a pixel size of at
                    // least 30 against at least 21.
                    for (const auto& [v, own] : values) {
                        const TCanvasRecord* shown = nullptr;
                        // The loop keeps the last matching record. Matching is by containment,
                        // because a value may be printed after a label in the same text.
                        for (const TCanvasRecord& r : pages[0]->Records())
                            if (r.Kind == TRecordKind::Text && r.Text.find(*v) != std::string::npos) shown = &r;
                        ASSERT_NE(shown, nullptr) << *v;
                        EXPECT_GE(shown->Font.PixelSize * 10, own ? nine * 10 : nine * 7) << *v;
                    }
                }
                // There are at least 900 runs, so the test stops at the first failing combination
                // instead of repeating the same failures for each of them.
                if (HasFatalFailure() || testing::Test::HasFailure()) return;
            }
        }
    }
}

TEST_F(Report, FirstPageWithoutDealerOrCustomerBlock) {
    // Both blocks are switched off in the settings, so the customer name set below must not reach
    // the page.
    Exec("UPDATE PARAMS SET PRINT_DETAILS = 0, CUSTOMER_DETAILS = 0");
    frmTables->tblParams->Refresh();
    CustName = "NOT SHOWN";
    const auto& pages = Print();
    const Geometry g = Page();
    const TMetafile& p1 = *pages[0];
    EXPECT_EQ(FindText(p1, "HARBOURSIDE MOTORS LTD"), nullptr);
    EXPECT_EQ(FindText(p1, LText(15)), nullptr);
    // Only "Service" is ticked: one strip row at Top - 150, the option line where the next would go.
    const TCanvasRecord* service = FindText(p1, LText(31));
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(service->Logical.Top, g.Top - 150);
    EXPECT_EQ(service->Logical.Right, g.Right - 60);
    EXPECT_EQ(FindText(p1, LText(36)), nullptr);
    // The option line stands 50 below the strip row and the next field a further 100 below, at Top
    // - 200 and Top - 300.
    EXPECT_EQ(FindText(p1, LText(179))->Logical.Top, g.Top - 200);
    EXPECT_EQ(FindText(p1, LText(20) + " :    ")->Logical.Top, g.Top - 300);
    // Title: LText(52) without tests, centred; the as-at line.
    const TCanvasRecord* title = FindText(p1, LText(52));
    ASSERT_NE(title, nullptr);
    // Centring is checked by the formula: the left edge lies half the unused printable width in
    // from the left margin.
    EXPECT_EQ(title->Logical.Left, g.Left + (g.Right - g.Left - (title->Logical.Right - title->Logical.Left)) / 2);
    EXPECT_EQ(title->Logical.Top, g.Top - 25);
    // The as-at date prints 1700 units from the left margin.
    EXPECT_EQ(FindText(p1, "15/03/2026")->Logical.Left, g.Left + 1700);
    // The variant prints cut at ":" on its first line and at the hidden mark on its second.
    EXPECT_NE(FindText(p1, "1.2 8V 44KW"), nullptr);
    EXPECT_NE(FindText(p1, "01/1994 -"), nullptr);
    EXPECT_NE(FindText(p1, "2. service"), nullptr);
}

TEST_F(Report, ContinuationPagesShowTheIdentificationLines) {
    // With the fixture's defaults the body needs more than one page, so pages[1] is a continuation
    // page.
    const auto& pages = Print();
    const Geometry g = Page();
    ASSERT_GE(pages.size(), 2u);
    const TMetafile& p2 = *pages[1];
    EXPECT_EQ(FindText(p2, LText(10)), nullptr);
    EXPECT_EQ(FindText(p2, "HARBOURSIDE MOTORS LTD"), nullptr);
    // A continuation page has no vehicle block heading and no dealer block. It shows model,
    // variant and variant detail joined in one line at Top - 150, and no registration line when
    // there is no registration number.
    const TCanvasRecord* model = FindText(p2, "ARDEN - 1.2 8V 44KW:01/1994 -");
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->Logical.Left, g.Left);
    EXPECT_EQ(model->Logical.Top, g.Top - 200 + 50);
    EXPECT_EQ(FindTextStarting(p2, LText(17)), nullptr);

    // Restart is called before the second Print so that the customer name and registration set
    // here are used for the new run.
    CustName = "J SMITH";
    RegNo = "KM04 ABC";
    Restart();
    const auto& again = Print();
    EXPECT_NE(FindText(*again[1], LText(85) + "  :  J SMITH"), nullptr);
    const TCanvasRecord* reg = FindText(*again[1], LText(17) + "  :  KM04 ABC");
    ASSERT_NE(reg, nullptr);
    // The registration line is two 42-unit rows below the identification line: 150 + 84 = 234
    // below the top.
    EXPECT_EQ(reg->Logical.Top, g.Top - 150 - 84);
}

TEST_F(Report, GermanLayoutHasNoShadowsTestRowsOrGreyBands) {
    // Market DX with language DE is the combination that selects the German layout here.
    RunChoices c;
    c.Market = "DX";
    c.Language = "DE";
    c.Emission = c.Brake = true;
    Choose(c);
    const auto& pages = Print();
    const Geometry g = Page();
    for (const auto& page : pages) {
        for (const TCanvasRecord& r : page->Records()) {
            // Only solidly filled rectangles are checked; outlines carry no brush colour.
            if (r.Kind != TRecordKind::Rectangle || !r.BrushSolid) continue;
            EXPECT_NE(r.BrushColor, kShadow) << "shadow at " << r.Logical.Left << "," << r.Logical.Top;
            // Only the emission test and smoke table bands stay grey.
            if (r.BrushColor == kGrey) {
                EXPECT_LT(r.Logical.Right - r.Logical.Left, g.Right - g.Left);
            }
        }
    }
    // On the German layout LText(66) and LText(74) are absent from the first page, while LText(31)
    // still prints.
    EXPECT_EQ(FindText(*pages[0], LText(66)), nullptr);
    EXPECT_EQ(FindText(*pages[0], LText(74)), nullptr);
    EXPECT_NE(FindText(*pages[0], LText(31)), nullptr);
    // The inverse logo, 25 mm wide, at the top left.
    const TBitmap& inverse = frmTables->imInverseLogo->Picture().Bitmap();
    // The logo is the bitmap record whose corner is the top-left corner of the printable area.
    const TCanvasRecord* logo = nullptr;
    for (const TCanvasRecord& r : pages[0]->Records())
        if (r.Kind == TRecordKind::Bitmap && r.Logical.Left == g.Left && r.Logical.Top == g.Top) logo = &r;
    ASSERT_NE(logo, nullptr);
    // 250 units are 25 mm in MM_LOMETRIC, and the height follows the bitmap's aspect ratio.
    // Traced: a 400 × 200 bitmap gives 250 * 200 / 400 = 125, so its bottom is at Top - 125.
    EXPECT_EQ(logo->Logical.Right, g.Left + 250);
    EXPECT_EQ(logo->Logical.Bottom, g.Top - 250 * inverse.Height() / inverse.Width());
    // Comparing the first pixel with the inverse logo's shows that the inverse logo was drawn and
    // not another image.
    EXPECT_EQ(logo->Picture.Pixel(0, 0), inverse.Pixel(0, 0));
    // The German date form on the next-service line.
    EXPECT_NE(AllText(pages).find("03/2027"), std::string::npos);
}

TEST_F(Report, FooterOnEveryPageAtItsPlaces) {
    const auto& pages = Print();
    const Geometry g = Page();
    // LText(134) is the closing text, which must stand on the last page only.
    ExpectFinishedJob(pages, LText(134));
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const TCanvasRecord* label = FindText(*pages[i], LText(53) + "  " + std::to_string(i + 1));
        EXPECT_EQ(label->Logical.Left, g.Left);
        EXPECT_EQ(label->Logical.Top, g.Bottom);
        // The version text is right-aligned to the right margin on the footer's line.
        const TCanvasRecord* version = FindText(*pages[i], "11/2026");
        ASSERT_NE(version, nullptr);
        EXPECT_EQ(version->Logical.Right, g.Right);
        EXPECT_EQ(version->Logical.Top, g.Bottom);
        // Nothing but the footer reaches the bottom margin.
        for (const TCanvasRecord& r : pages[i]->Records())
            if (r.Kind == TRecordKind::Text) {
                EXPECT_GE(r.Logical.Top, g.Bottom) << r.Text;
            }
    }
    const TCanvasRecord* closing = FindText(*pages.back(), LText(134));
    const int width = closing->Logical.Right - closing->Logical.Left;
    EXPECT_EQ(closing->Logical.Left, (g.Right - g.Left - width) / 2);
}

// Each case gives the kinds ticked, the x of the vertical tick line, and whether the mark column
// and its marks appear.
TEST_F(Report, ColumnsFollowTheKindsChosen) {
    const Geometry g = Page();
    struct Case {
        bool service, preTest;
        int tickX;
        bool marks;
    } cases[] = {
        {true, false, g.Right - 270, false}, {false, true, g.Right - 150, false}, {true, true, g.Right - 270, true}};
    for (const Case& k : cases) {
        RunChoices c;
        c.Service = k.service;
        c.PreTest = k.preTest;
        Choose(c);
        const auto& pages = Print();
        const TMetafile& p1 = *pages[0];
        bool tickLine = false, markColumn = false, textColumn = false;
        int marks = 0;
        for (const TCanvasRecord& r : p1.Records()) {
            // A vertical line is recognised by a line record whose left and right x are equal.
            if (r.Kind == TRecordKind::Line && r.Logical.Left == k.tickX && r.Logical.Right == k.tickX) tickLine = true;
            if (r.Kind == TRecordKind::Line && r.Logical.Left == g.Left + 50 && r.Logical.Right == g.Left + 50)
                markColumn = true;
            // The divider before the operation texts stands at the absolute x of 790, with the
            // texts starting 10 to its right at 800.
            if (r.Kind == TRecordKind::Line && r.Logical.Left == 790 && r.Logical.Right == 790) textColumn = true;
            // Marks are drawn as Wingdings text records, so counting them shows whether the mark
            // column has content.
            if (r.Kind == TRecordKind::Text && r.Font.Name == "Wingdings") ++marks;
        }
        EXPECT_TRUE(tickLine) << k.service << k.preTest;
        EXPECT_TRUE(textColumn);
        EXPECT_EQ(markColumn, k.marks);
        EXPECT_EQ(marks > 0, k.marks);
        // Operation texts start at OpTextX.
        EXPECT_EQ(FindTextStarting(p1, "Check horn operation")->Logical.Left, 800);
        // Parts and labour boxes only on service sheets.
        EXPECT_EQ(FindText(p1, "L") != nullptr, k.service);
    }
}

TEST_F(Report, PartsAndLabourBoxesAndMarksOfAnOperation) {
    RunChoices c;
    c.PreTest = true;
    Choose(c);
    const auto& pages = Print();
    const Geometry g = Page();
    // The tick line's x, from which the parts and labour boxes are placed.
    const int tickX = g.Right - 270;
    // Row 130 (pollen filter, op 106, type S) carries parts and labour.
    const TCanvasRecord* op = FindText(*pages[0], "Renew pollen filter");
    ASSERT_NE(op, nullptr);
    // Boxes on an operation's line start 6 above the text top.
    const int y = op->Logical.Top + 6;
    // The parts box starts 20 right of the tick line and is 42 high; the labour box starts 80
    // right of it and is 40 high. The "P" label stands 30 right of the tick line.
    const TCanvasRecord* parts = FindRect(*pages[0], tickX + 20, y);
    ASSERT_NE(parts, nullptr);
    EXPECT_EQ(parts->Logical.Bottom, y - 42);
    const TCanvasRecord* labour = FindRect(*pages[0], tickX + 80, y);
    ASSERT_NE(labour, nullptr);
    EXPECT_EQ(labour->Logical.Bottom, y - 40);
    EXPECT_EQ(FindText(*pages[0], "P")->Logical.Left, tickX + 30);
    // Type "B" gets "p", type "P" gets "n", in the mark column.
    const TCanvasRecord* horn = FindText(*pages[0], "Check horn operation");
    bool bothMark = false;
    // The mark of a type B operation is a Wingdings "p" 15 units inside the left margin, with its
    // top 10 below the line's box top (text top + 6 - 10).
    for (const TCanvasRecord& r : pages[0]->Records())
        if (r.Font.Name == "Wingdings" && r.Text == "p" && r.Logical.Top == horn->Logical.Top + 6 - 10 &&
            r.Logical.Left == g.Left + 15)
            bothMark = true;
    EXPECT_TRUE(bothMark);
}

// ---- the walk ----------------------------------------------------------------------------------------

class Inclusion : public ReportFixture {
protected:
    // Positions the structure table on the row with this sequence number, makes it the current row
    // for the report, and asks whether that operation is included. The EXPECT fails when the row
    // is absent, but the call still asks.
    bool Included(int seq) {
        EXPECT_TRUE(frmTables->tblStructure->FindKey({seq}));
        CurSeqNo = seq;
        return modReporting->IsOperationIncluded();
    }
};

TEST_F(Inclusion, ByKindOfSheet) {
    // 20: op 101 type B; 50: op 107 type S; 190: op 110 type P.
    DoService = true, DoPreTest = false;
    // Type B is included whenever either kind is ticked, type S only on service sheets, and type P
    // only on pre-test sheets. With neither kind ticked nothing is included.
    EXPECT_TRUE(Included(20));
    EXPECT_TRUE(Included(50));
    EXPECT_FALSE(Included(190));
    DoService = false, DoPreTest = true;
    EXPECT_TRUE(Included(20));
    EXPECT_FALSE(Included(50));
    EXPECT_TRUE(Included(190));
    DoService = true, DoPreTest = true;
    EXPECT_TRUE(Included(20));
    EXPECT_TRUE(Included(50));
    EXPECT_TRUE(Included(190));
    DoService = false, DoPreTest = false;
    EXPECT_FALSE(Included(20));
}

TEST_F(Inclusion, ByIntervalAndModelRange) {
    // 100: op 119 (S), intervals NNNY...: only every third service from the fourth position.
    IntervalNo = 3;
    EXPECT_FALSE(Included(100));
    IntervalNo = 4;
    EXPECT_TRUE(Included(100));
    IntervalNo = 40;
    EXPECT_FALSE(Included(100)) << "beyond the intervals";
    // Pre-test only never looks at the intervals.
    DoService = false, DoPreTest = true;
    // The operation's type is changed to X, and the pre-test-only run still includes it: on that
    // sheet the intervals are not consulted, so the changed type does not exclude it either.
    Exec("UPDATE SERVOPS SET OP_TYPE = 'X' WHERE OP_CODE = 119");
    frmTables->tblServOps->Refresh();
    EXPECT_TRUE(Included(100));
    DoService = true, DoPreTest = false;
    IntervalNo = 4;
    // A model range with no link to the operation excludes it even at an included interval.
    ModelRange = 999;
    EXPECT_FALSE(Included(100)) << "no link for the model range";
}

TEST_F(Inclusion, ExtendedPeriodOperations) {
    // 1190: op 601, extended period, L1 sub-heading 12, intervals NY...
    IntervalNo = 3;
    EXPECT_FALSE(Included(1190));
    // Each entry of ExtPerOps chosen as text names sub-heading, a point, and operation code.
    // "12.601" matches the row's sub-heading 12 and operation 601, and includes it at an interval
    // where its flags alone would not.
    ExtPerOps[1] = "0";
    ExtPerOps[2] = "12.601";
    EXPECT_TRUE(Included(1190));
    ExtPerOps[2] = "12.602";
    EXPECT_FALSE(Included(1190));
    // Only a point separates the two numbers, and a sub-heading that is not a number never
    // matches.
    ExtPerOps[2] = "12,601";
    EXPECT_FALSE(Included(1190)) << "no decimal separator";
    ExtPerOps[2] = "x.601";
    EXPECT_FALSE(Included(1190));
    // Batch mode includes the extended-period operation without any choice, but position 1 of its
    // flags is N, so interval 1 still excludes it.
    BatchMode = true;
    EXPECT_TRUE(Included(1190));
    IntervalNo = 1;
    EXPECT_FALSE(Included(1190)) << "batch mode still honours the interval";
}

TEST_F(Report, MarketAndLanguageRowsJoinTheCommonRows) {
    // The first 12 characters are searched because a longer text may be wrapped over two lines on
    // the sheet.
    const std::string german = Value("SELECT OPERATION_TEXT1 FROM SERVOPS WHERE LANG_CODE = 'DE' AND OP_CODE = 901");
    const std::string polish = Value("SELECT OPERATION_TEXT1 FROM SERVOPS WHERE LANG_CODE = 'PO' AND OP_CODE = 911");
    ASSERT_FALSE(german.empty());
    // AllText joins every text record of the job, so a search covers all pages.
    const std::string gb = AllText(Print());
    RunChoices c;
    c.Market = "DX";
    c.Language = "DE";
    Choose(c);
    const std::string dx = AllText(Print());
    EXPECT_NE(dx.find(german.substr(0, 12)), std::string::npos);
    EXPECT_EQ(gb.find(german.substr(0, 12)), std::string::npos);
    // A German heading of the common rows.
    EXPECT_NE(dx.find("FAHRZEUG INNEN"), std::string::npos);
    EXPECT_EQ(dx.find("VEHICLE INTERIOR"), std::string::npos);
}

TEST_F(Report, CurrentHeadingRepeatsOnTheNextPage) {
    XMLMode = true;
    const auto& pages = Print();
    ASSERT_GE(pages.size(), 2u);
    // The repeat on a new page is the heading text followed by four blanks and LText(58).
    const std::string continued = "    " + LText(58);
    const TCanvasRecord* repeat = nullptr;
    for (const TCanvasRecord& r : pages[1]->Records())
        if (r.Kind == TRecordKind::Text && r.Text.size() > continued.size() &&
            r.Text.compare(r.Text.size() - continued.size(), continued.size(), continued) == 0)
            repeat = &r;
    ASSERT_NE(repeat, nullptr);
    // The heading is recovered by removing that suffix from the repeat.
    const std::string heading = repeat->Text.substr(0, repeat->Text.size() - continued.size());
    // The repeat opens no second section.
    int sections = 0;
    for (const std::string& call : XmlGenRecorder::CallsStartingWith("AddSection("))
        sections += call == "AddSection(" + heading + ")" || call == "AddSection(" + heading + "$)";
    EXPECT_EQ(sections, 1);
}

TEST_F(Report, HeadingOfTheLastRunIsNoRepeat) {
    XMLMode = true;
    // With LastMHCode preset to the first heading's code, the first heading still opens its
    // section as the call after document creation.
    LastMHCode = 1;
    Print();
    const auto calls = XmlGenRecorder::Calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0], "CreateChecksheetDocument(en_GB)");
    EXPECT_EQ(calls[1], "AddSection(VEHICLE INTERIOR)");
}

// ---- operation lines ---------------------------------------------------------------------------------

TEST_F(Report, TextMarkersOfOperationLines) {
    // Op 102 gets a caret break and trailing dollars, op 113 a tilde, and op 112 a dollar inside
    // the text and one at its end.
    Exec("UPDATE SERVOPS SET OPERATION_TEXT1 = 'FIRST PART^SECOND PART$$', OPERATION_TEXT2 = '' "
         "WHERE LANG_CODE = 'EN' AND OP_CODE = 102");
    Exec("UPDATE SERVOPS SET OPERATION_TEXT1 = 'LEFT SIDE~RIGHT SIDE', OPERATION_TEXT2 = '' "
         "WHERE LANG_CODE = 'EN' AND OP_CODE = 113");
    Exec("UPDATE SERVOPS SET OPERATION_TEXT1 = 'COST $5 EACH$', OPERATION_TEXT2 = '' "
         "WHERE LANG_CODE = 'EN' AND OP_CODE = 112");
    frmTables->tblServOps->Refresh();
    XMLMode = true;
    const auto& pages = Print();
    const Geometry g = Page();
    const TMetafile& p1 = *pages[0];
    const TCanvasRecord* first = FindText(p1, "FIRST PART ");
    const TCanvasRecord* second = FindText(p1, "SECOND PART");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // The second part of a forced break stands one line of 35 units below the first.
    EXPECT_EQ(second->Logical.Top, first->Logical.Top - 35);
    // Trailing dollars are removed on the sheet; the one inside the text stays.
    EXPECT_NE(FindText(p1, "COST $5 EACH"), nullptr);
    const TCanvasRecord* aligned = FindTextStarting(p1, "LEFT SIDE ");
    ASSERT_NE(aligned, nullptr);
    // The tilde part is printed in the same text record as the part before it, padded with blanks
    // so that it ends at the edge.
    EXPECT_EQ(aligned->Text.substr(aligned->Text.size() - 10), "RIGHT SIDE");
    // The edge is 10 units left of the tick line at Right - 270. The checks below show the text
    // ends at or past the edge, and less than one blank past it.
    const int edge = g.Right - 270 - 10;
    EXPECT_GE(aligned->Logical.Right, edge);
    MeasuringCanvas m;
    m.canvas.Font.Height = -25;
    EXPECT_LT(aligned->Logical.Right - m.canvas.TextWidth(" "), edge);
    // In the XML: two statements, and a right-aligned continuation.
    const auto& calls = XmlGenRecorder::Calls();
    // In the XML the caret gives two statements, and the second keeps its trailing dollars as
    // stored. The tilde part comes with both flags true.
    const auto at = std::find(calls.begin(), calls.end(), "AddStatement(false|false|FIRST PART)");
    ASSERT_NE(at, calls.end());
    EXPECT_EQ(*(at + 1), "AddStatement(false|false|SECOND PART$$)");
    const auto tilde = std::find(calls.begin(), calls.end(), "AddStatement(false|false|LEFT SIDE)");
    ASSERT_NE(tilde, calls.end());
    EXPECT_EQ(*(tilde + 1), "AddStatement(true|true|RIGHT SIDE)");
}

// A text continued in its second field: a blank that ends the first field separates the two
// parts, in each kind's pair of fields, on the sheet and in the XML.
TEST_F(Report, FirstFieldOfAContinuedTextKeepsItsEndingBlank) {
    // The same op gets a first field ending in a blank in each of its three pairs of fields:
    // service, pre-test and combined. The pair read depends on the kinds ticked.
    Exec("UPDATE SERVOPS SET OP_TYPE = 'B', OPERATION_TEXT1 = 'LAMBDA SENSOR ', OPERATION_TEXT2 = 'WIRING', "
         "PRETEST_TEXT1 = 'PRE SENSOR ', PRETEST_TEXT2 = 'WIRING', COMBINED_TEXT1 = 'BOTH SENSOR ', "
         "COMBINED_TEXT2 = 'WIRING' WHERE LANG_CODE = 'EN' AND OP_CODE = 102");
    frmTables->tblServOps->Refresh();
    XMLMode = true;
    const struct {
        bool Service, PreTest;
        const char* Text;
    } kinds[] = {
        {true, false, "LAMBDA SENSOR WIRING"}, {false, true, "PRE SENSOR WIRING"}, {true, true, "BOTH SENSOR WIRING"}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.Text);
        RunChoices c;
        c.Service = k.Service;
        c.PreTest = k.PreTest;
        Choose(c);
        // The recorder is cleared for each kind, so the search below only sees this run's calls.
        XmlGenRecorder::Reset();
        const auto& pages = Print();
        EXPECT_NE(FindText(*pages[0], k.Text), nullptr);
        const auto& calls = XmlGenRecorder::Calls();
        EXPECT_NE(std::find(calls.begin(), calls.end(), std::string("AddStatement(false|false|") + k.Text + ")"),
                  calls.end());
    }
}

TEST_F(Report, ResultCellsAreOneLineHighOrTenPointLinesForSeveral) {
    Exec("UPDATE SERVOPS SET OPERATION_TEXT1 = 'ONE^TWO^THREE', OPERATION_TEXT2 = '' "
         "WHERE LANG_CODE = 'EN' AND OP_CODE = 102");
    frmTables->tblServOps->Refresh();
    const auto& pages = Print();
    const Geometry g = Page();
    MeasuringCanvas m;
    // At 12 points a single line gives a cell as high as one line; three forced lines are measured
    // in 10-point lines, as 3 * the 10-point height.
    const int lh12 = m.LineHeight(12), lh10 = m.LineHeight(10);
    const auto cellHeight = [&](const std::string& text) {
        const TCanvasRecord* t = FindTextStarting(*pages[0], text);
        // The result cell's rectangle starts at Right - 120, with its top 6 above the text top.
        const TCanvasRecord* cell = FindRect(*pages[0], g.Right - 120, t->Logical.Top + 6);
        return cell ? cell->Logical.Top - cell->Logical.Bottom : -1;
    };
    EXPECT_EQ(cellHeight("ONE"), 3 * lh10);
    EXPECT_EQ(cellHeight("Check interior lights"), lh12);
}

TEST_F(Report, MissingSubHeadingPrintsNothingAndHasNoXmlText) {
    // Sub-heading 2 is removed in English only, so row 90, the first row with sub-heading 2, finds
    // no text for it.
    Exec("DELETE FROM SUBHEAD WHERE LANG_CODE = 'EN' AND SH_CODE = 2");
    frmTables->tblSubHead->Refresh();
    XMLMode = true;
    const auto& pages = Print();
    // Row 90 (op 103) has sub-heading 2; the row before it printed sub-heading 1.
    EXPECT_EQ(CountText(*pages[0], "Instruments and controls"), 1);
    const auto& calls = XmlGenRecorder::Calls();
    // The last field of AddOperation is the structure sequence number, here row 90. The empty
    // AddSubHeading() that follows is the missing text.
    const auto op = std::find(calls.begin(), calls.end(), "AddOperation(1|both||||90)");
    ASSERT_NE(op, calls.end());
    EXPECT_EQ(*(op + 1), "AddSubHeading()");
    // Level-2 rows carry their own sub-heading; rows with neither an empty one.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "AddOperation(2|service||true||120)"), calls.end());
    const auto plain = std::find(calls.begin(), calls.end(), "AddOperation(|both||||30)");
    ASSERT_NE(plain, calls.end());
    EXPECT_EQ(*(plain + 1), "AddSubHeading()");
}

// ---- closing sections ----------------------------------------------------------------------------

TEST_F(Report, PetrolEmissionTestWithCatalyst) {
    RunChoices c;
    c.Emission = true;
    Choose(c);
    XMLMode = true;
    const std::string text = AllText(Print());
    // The heading joins LText(90) with LText(119) in capitals, as petrol with a catalyst gives
    // four test blocks.
    EXPECT_NE(text.find(LText(90) + " - " + UpperCase(LText(119))), std::string::npos);
    for (const char* block : {"FAST IDLE TEST 1", "FAST IDLE TEST 2", "FAST IDLE TEST 3", "IDLE TEST"})
        EXPECT_NE(text.find(block), std::string::npos) << block;
    // Each section call is made exactly once, with the limits of the chosen engine.
    EXPECT_EQ(XmlGenRecorder::CallsStartingWith("AddEmissionTest"),
              std::vector<std::string>{"AddEmissionTest(60|petrol|true)"});
    EXPECT_EQ(XmlGenRecorder::CallsStartingWith("AddFastIdle"),
              std::vector<std::string>{"AddFastIdle(2500-3000|0.3|200|0.97-1.03)"});
    EXPECT_EQ(XmlGenRecorder::CallsStartingWith("AddIdle"), std::vector<std::string>{"AddIdle(750-850|0.5|200)"});
}

TEST_F(Report, PetrolEmissionTestWithoutCatalyst) {
    RunChoices c;
    // Model range 102 is the sample range without a catalyst: only the idle block prints, with no
    // HC row, and AddIdle leaves its last field empty.
    c.ModelRange = 102;
    c.Emission = true;
    Choose(c);
    XMLMode = true;
    const auto& pages = Print();
    const std::string text = AllText(pages);
    EXPECT_EQ(text.find("FAST IDLE"), std::string::npos);
    EXPECT_NE(text.find("IDLE TEST"), std::string::npos);
    EXPECT_NE(text.find("800-900 RPM"), std::string::npos);
    EXPECT_EQ(text.find("HC 1200 PPM"), std::string::npos) << "a left idle block has no HC row";
    EXPECT_EQ(XmlGenRecorder::CallsStartingWith("AddEmissionTest"),
              std::vector<std::string>{"AddEmissionTest(60|petrol|false)"});
    EXPECT_TRUE(XmlGenRecorder::CallsStartingWith("AddFastIdle").empty());
    EXPECT_EQ(XmlGenRecorder::CallsStartingWith("AddIdle"), std::vector<std::string>{"AddIdle(800-900|3.5|)"});
}

TEST_F(Report, DieselEmissionTestAndItsSpecialInstructions) {
    RunChoices c;
    c.ModelRange = 104;
    c.Emission = true;
    Choose(c);
    // The first special instruction line is expected to print with the diesel section.
    SpecInstr[1] = "CHECK THE TOWBAR";
    XMLMode = true;
    const auto& pages = Print();
    const std::string text = AllText(pages);
    EXPECT_NE(text.find(UpperCase(LText(82))), std::string::npos);
    // The diesel limit prints after LText(117) with a dash and two blanks.
    EXPECT_NE(text.find(LText(117) + " -  2.5"), std::string::npos);
    EXPECT_NE(text.find(LText(89)), std::string::npos);
    EXPECT_NE(text.find("CHECK THE TOWBAR"), std::string::npos);
    EXPECT_EQ(XmlGenRecorder::CallsStartingWith("AddEmissionTest"),
              std::vector<std::string>{"AddEmissionTest(80|diesel|false)"});
    // The turbo value prints as 3, without a fraction.
    EXPECT_EQ(XmlGenRecorder::CallsStartingWith("AddNonTurbo"), std::vector<std::string>{"AddNonTurbo(2.5)"});
    EXPECT_EQ(XmlGenRecorder::CallsStartingWith("AddTurbo"), std::vector<std::string>{"AddTurbo(3)"});
    ExpectFinishedJob(pages, LText(134));
}

TEST_F(Report, BrakeTestPrintsWhereTheEmissionTestDoesNotFit) {
    RunChoices c;
    c.Emission = c.Brake = true;
    Choose(c);
    XMLMode = true;
    // The layout is forced to the non-German one so that the room checked below applies.
    modReporting->GermanLayout = false;
    TMetafile page;
    const TDeviceCaps caps = TPdfPrinter::A4Caps(poPortrait);
    TMetafileCanvas canvas(page, &caps);
    canvas.SetMapMode(MM_LOMETRIC);
    tPrintInformation info;
    // A page layout is built on a private canvas, so the closing sections can be printed on it
    // alone, at a chosen height.
    modReporting->prnReport->ComputePrintInformation(info);
    PageLayout L;
    modReporting->InitPageLayout(L, canvas, info);
    L.Y = PageBottom + 200 + 400;  // room for 400: not the emission test's 600, but the brake test's 200
    L.BodyPrinted = true;
    // False means a section is still pending: the emission test does not fit and waits for the
    // next page, while the brake test, which fits, prints here.
    EXPECT_FALSE(modReporting->PrintClosingSections(L));
    EXPECT_TRUE(EmissionPending);
    EXPECT_FALSE(BrakePending);
    EXPECT_NE(FindText(page, LText(121)), nullptr);
    EXPECT_EQ(FindTextStarting(page, LText(90)), nullptr);
    // The next page takes the emission test; the XML has the brake test first.
    PageLayout next;
    modReporting->InitPageLayout(next, canvas, info);
    // A fresh page with 400 units used leaves room for the emission test, and true means nothing
    // is left pending.
    next.Y = next.Top - 400;
    EXPECT_TRUE(modReporting->PrintClosingSections(next));
    const auto calls = XmlGenRecorder::Calls();
    const auto brake =
        std::find_if(calls.begin(), calls.end(), [](const std::string& s) { return s.rfind("AddBrakeTest", 0) == 0; });
    const auto emission = std::find_if(calls.begin(), calls.end(),
                                       [](const std::string& s) { return s.rfind("AddEmissionTest", 0) == 0; });
    ASSERT_NE(brake, calls.end());
    ASSERT_NE(emission, calls.end());
    // The XML follows the print order, so the brake test comes before the emission test here.
    EXPECT_LT(brake, emission);
    EXPECT_EQ(*brake, "AddBrakeTest(1150)");
}

TEST_F(Report, NextServiceLineForGreatBritainAndWithIndicator) {
    const std::string text = AllText(Print());
    // The GB line joins LText(69), the date, LText(70), the distance with a comma separator in ml,
    // and LText(71).
    EXPECT_NE(text.find(LText(69) + " 15/03/2027 " + LText(70) + " 10,000 ml " + LText(71)), std::string::npos);
    RunChoices c;
    c.ModelRange = 103;  // service interval indicator fitted, interval family 3
    Choose(c);
    const auto& pages = Print();
    const std::string sil = AllText(pages);
    // With the indicator fitted the line opens with LText(177) and ends with LText(176), with a
    // further 18,000 ml, and a starred footnote repeats LText(176).
    EXPECT_NE(sil.find(LText(177) + " 15/03/2027 " + LText(70) + " 18,000 ml " + LText(176)), std::string::npos);
    EXPECT_NE(sil.find("* " + LText(176)), std::string::npos);
}

TEST_F(Report, NextServiceLineForOtherMarketsUsesAPoint) {
    // The dealer's own market is set too, so the run uses the AX settings throughout.
    Exec("UPDATE PARAMS SET MARKET_CODE = 'AX'");
    frmTables->tblParams->Refresh();
    RunChoices c;
    c.Market = "AX";
    c.Language = "EN";
    Choose(c);
    const std::string text = AllText(Print());
    // Other markets use a point as separator and km as unit.
    EXPECT_NE(text.find(" 15/03/2027 " + LText(70) + " 15.000 km "), std::string::npos);
}

// ---- XML calls of a whole checksheet ------------------------------------------------------------------

TEST_F(Report, XmlCallsOfAWholeChecksheet) {
    RunChoices c;
    c.Emission = c.Brake = true;
    Choose(c);
    XMLMode = true;
    // Batch mode runs unattended; the XML file is then saved once, after the last page.
    BatchMode = true;
    const auto& pages = Print();
    const auto& calls = XmlGenRecorder::Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "CreateChecksheetDocument(en_GB)");
    EXPECT_EQ(calls.back(), "SaveChecksheetXml()");
    // Unattended: the file is written once, after the last page.
    EXPECT_GT(pages.size(), 1u);
    EXPECT_EQ(XmlGenRecorder::CallsStartingWith("SaveChecksheetXml").size(), 1u);
    EXPECT_EQ(calls[1], "AddSection(VEHICLE INTERIOR)");
    // The first heading is followed by its first operation (row 20), that operation's sub-heading
    // and its statement, which keeps its trailing dollar.
    EXPECT_EQ(calls[2], "AddOperation(1|both||||20)");
    EXPECT_EQ(calls[3], "AddSubHeading(Instruments and controls)");
    EXPECT_EQ(calls[4], "AddStatement(false|false|Check operation of all warning lamps, gauges and the instrument "
                        "illumination$)");
    // Eight headings in the order of the structure, each opened once.
    EXPECT_EQ(XmlGenRecorder::CallsStartingWith("AddSection"),
              (std::vector<std::string>{"AddSection(VEHICLE INTERIOR)", "AddSection(VEHICLE EXTERIOR)",
                                        "AddSection(ENGINE COMPARTMENT)", "AddSection(VEHICLE RAISED - UNDERSIDE$)",
                                        "AddSection(WHEELS AND TYRES)", "AddSection(EXTENDED PERIOD OPERATIONS)",
                                        "AddSection(ROAD TEST)", "AddSection(FINAL CHECKS)"}));
    // Operations under the extended-period heading are optional, the others not.
    const auto ext = std::find(calls.begin(), calls.end(), "AddSection(EXTENDED PERIOD OPERATIONS)");
    const auto road = std::find(calls.begin(), calls.end(), "AddSection(ROAD TEST)");
    int optional = 0;
    for (auto it = ext; it != road; ++it)
        if (it->rfind("AddOperation(", 0) == 0) {
            EXPECT_NE(it->find("|true|"), std::string::npos) << *it;
            ++optional;
        }
    EXPECT_GT(optional, 0);
    for (auto it = calls.begin(); it != ext; ++it)
        if (it->rfind("AddOperation(", 0) == 0) {
            EXPECT_EQ(it->find("|true|1"), std::string::npos);
        }
    // The tests follow the operations, emission test first.
    const auto lastOp = std::find_if(calls.rbegin(), calls.rend(),
                                     [](const std::string& s) { return s.rfind("AddOperation", 0) == 0; });
    const auto emission = std::find(calls.begin(), calls.end(), "AddEmissionTest(60|petrol|true)");
    ASSERT_NE(emission, calls.end());
    EXPECT_GT(emission, lastOp.base());
    const std::vector<std::string> tail(emission, calls.end());
    std::vector<std::string> expected = {"AddEmissionTest(60|petrol|true)", "AddFastIdle(2500-3000|0.3|200|0.97-1.03)",
                                         "AddIdle(750-850|0.5|200)", "AddBrakeTest(1150)", "SaveChecksheetXml()"};
    // Save calls are taken out of the tail and one is appended, so the tail is compared only for
    // the order of the test calls, ending with the save.
    std::vector<std::string> tailWithoutSaves;
    for (const std::string& s : tail)
        if (s != "SaveChecksheetXml()") tailWithoutSaves.push_back(s);
    tailWithoutSaves.push_back("SaveChecksheetXml()");
    EXPECT_EQ(tailWithoutSaves, expected);
}

// ---- hostile data --------------------------------------------------------------------------------

TEST_F(Report, MissingArtworkAndTextsStillFinish) {
    // The maker logo becomes an empty bitmap and the tick picture has no graphic at all.
    frmTables->imMakerLogo->Picture().SetGraphic(std::make_unique<TBitmap>());
    frmTables->imTick->Picture().SetGraphic(nullptr);
    // Only the footer label (53) and the closing text (134) are kept, so the finished-job check
    // can still find them.
    Exec("DELETE FROM LANGTEXT WHERE TEXT_NO NOT IN (53, 134)");
    frmTables->tblLangText->Refresh();
    RunChoices c;
    c.Emission = c.Brake = true;
    Choose(c);
    const auto& pages = Print();
    ExpectFinishedJob(pages, LText(134));
    // With the artwork gone, a "*" text stands in for a picture and no bitmap record reaches the
    // first page.
    EXPECT_NE(FindText(*pages[0], "*"), nullptr);
    for (const TCanvasRecord& r : pages[0]->Records()) EXPECT_NE(r.Kind, TRecordKind::Bitmap);
}

TEST_F(Report, MissingRowsStillFinish) {
    // The first heading and first sub-heading, all engines and all intervals are removed, and the
    // market is set to one absent from the sample data.
    Exec("DELETE FROM MAINHEAD WHERE MH_CODE = 1");
    Exec("DELETE FROM SUBHEAD WHERE SH_CODE = 1");
    Exec("DELETE FROM ENGINES");
    Exec("DELETE FROM INTERVAL");
    Exec("UPDATE PARAMS SET MARKET_CODE = 'ZZ'");
    for (TTable* t : {frmTables->tblMainHead.get(), frmTables->tblSubHead.get(), frmTables->tblEngines.get(),
                      frmTables->tblInterval.get(), frmTables->tblParams.get()})
        t->Refresh();
    RunChoices c;
    c.Emission = c.Brake = true;
    c.Market = "ZZ";
    Choose(c);
    XMLMode = true;
    const auto& pages = Print();
    ExpectFinishedJob(pages, LText(134));
    // The first heading is missing: its operations print without a band, and open no section.
    EXPECT_EQ(FindText(*pages[0], "VEHICLE INTERIOR"), nullptr);
    EXPECT_NE(FindTextStarting(*pages[0], "Check horn operation"), nullptr);
    EXPECT_EQ(XmlGenRecorder::CallsStartingWith("AddSection").front(), "AddSection(VEHICLE EXTERIOR)");
}

TEST_F(Report, HostileOperationTextsStillFinish) {
    // Each op gets text made only of markers, an overlong word, an empty text or several tildes.
    // Every other text field of that op is blanked below, so only this text can print.
    const std::pair<int, std::string> texts[] = {
        {101, "$"},
        {102, "^"},
        {103, "~"},
        {104, "__"},
        {105, "^STARTS WITH A BREAK"},
        {106, std::string(300, 'X')},
        {107, std::string(50, '^')},
        {108, ""},
        {109, "~~~^^^$$$___"},
        {110, "A~B~C~D"},
    };
    for (const auto& [op, text] : texts)
        Exec("UPDATE SERVOPS SET OPERATION_TEXT1 = '" + text +
             "', OPERATION_TEXT2 = '', PRETEST_TEXT1 = '', "
             "PRETEST_TEXT2 = '', COMBINED_TEXT1 = '', COMBINED_TEXT2 = '' WHERE OP_CODE = " +
             std::to_string(op));
    // 250 characters give a sub-heading wider than the page.
    Exec("UPDATE SUBHEAD SET SH_TEXT = '" + std::string(250, 'Y') + "' WHERE SH_CODE = 1");
    frmTables->tblServOps->Refresh();
    frmTables->tblSubHead->Refresh();
    RunChoices c;
    c.PreTest = true;
    Choose(c);
    XMLMode = true;
    const auto& pages = Print();
    ExpectFinishedJob(pages, LText(134));
    const Geometry g = Page();
    for (const auto& page : pages)
        for (const TCanvasRecord& r : page->Records())
            if (r.Kind == TRecordKind::Text && r.Font.Name == "Arial" && r.Logical.Left == 800) {
                EXPECT_LE(r.Logical.Right, g.Right - 270 - 10 + 30) << r.Text;
            }
}

TEST_F(Report, StructureStartingWithAnOperationStillFinishes) {
    // Sequence 10 is removed, so the structure starts with row 20, an operation, and no section is
    // opened before it.
    Exec("DELETE FROM Csstruct WHERE SEQUENCE_NO = 10");
    frmTables->tblStructure->Refresh();
    Restart();
    XMLMode = true;
    const auto& pages = Print();
    ExpectFinishedJob(pages, LText(134));
    EXPECT_EQ(XmlGenRecorder::Calls()[1], "AddOperation(1|both||||20)");
}

TEST_F(Report, PrinterTooSmallForASectionStillFinishes) {
    TDeviceCaps tiny = TPdfPrinter::A4Caps(poPortrait);
    // The caps are in device pixels: the printable height is the physical height less the offset
    // at the top and the bottom.
    tiny.PhysicalHeight = 1200;  // 2 inches: the header alone fills the printable area
    tiny.VertRes = 1200 - 2 * tiny.PhysicalOffsetY;
    UsePrinter(std::make_unique<TRecordingPrinter>("Tiny", tiny));
    RunChoices c;
    c.Emission = c.Brake = true;
    Choose(c);
    const auto& pages = Print();
    ExpectFinishedJob(pages, LText(134));
    // One operation or section a page at least.
    EXPECT_LT(pages.size(), 250u);
}

// ---- code pages ----------------------------------------------------------------------------------

TEST_F(Report, SheetsPrintInTheirLanguagesCodePage) {
    RunChoices c;
    c.Market = "GR";
    c.Language = "GK";
    c.Emission = true;
    c.ModelRange = 104;
    Choose(c);
    const auto& pages = Print();
    // The run leaves the process code page at Greek 1253, the code page of language GK.
    EXPECT_EQ(GetACP(), 1253u);
    bool greek = false, degree = false, perMetre = false;
    for (const auto& page : pages)
        for (const TCanvasRecord& r : page->Records()) {
            // Glyphs holds the text as drawn, in UTF-16, so the checks show it was converted with
            // the Greek code page: a Greek capital word, a degree sign before C, and m followed by
            // a superscript minus one.
            if (r.Glyphs.find(u"\u0395\u03A3\u03A9\u03A4\u0395\u03A1\u0399\u039A\u039F") != std::u16string::npos)
                greek = true;
            if (r.Glyphs.find(u"\u00BAC") != std::u16string::npos) degree = true;
            if (r.Glyphs.find(u"m\u00AF\u00B9") != std::u16string::npos) perMetre = true;
        }
    EXPECT_TRUE(greek);
    EXPECT_TRUE(degree);
    EXPECT_TRUE(perMetre);
}

// ---- end to end ------------------------------------------------------------------------------------

TEST_F(Report, PrintsToThePdfPrinterWithItsTexts) {
    const auto pdfFolder = folder / "pdf";
    std::filesystem::create_directories(pdfFolder);
    auto pdf = std::make_unique<TPdfPrinter>(pdfFolder.string());
    // The raw pointer stays valid after the move, because the fixture keeps the printer alive for
    // the test.
    TPdfPrinter* device = pdf.get();
    UsePrinter(std::move(pdf));
    RunChoices c;
    c.Emission = c.Brake = true;
    Choose(c);
    // The report's own Print is called, as a user would, and the PDF printer writes the file.
    modReporting->prnReport->Print();
    ASSERT_FALSE(device->LastFile().empty());
    const std::string out = (pdfFolder / "text.txt").string();
    // pdftotext with -layout writes the PDF's text to a file, keeping each line's words together,
    // so the wanted texts can be searched as strings.
    const std::string command = "pdftotext -layout '" + device->LastFile() + "' '" + out + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    for (const std::string& wanted : {LText(62), std::string("HARBOURSIDE MOTORS LTD"), std::string("VEHICLE INTERIOR"),
                                      std::string("Check horn operation"), std::string("FAST IDLE TEST 1"), LText(121),
                                      LText(134), std::string("10,000 ml")})
        EXPECT_NE(text.str().find(wanted), std::string::npos) << wanted;
}

TEST_F(Report, CustomerBlockFollowsTheHandOffRule) {
    // Customer details are switched off in the settings for all three cases.
    Exec("UPDATE PARAMS SET CUSTOMER_DETAILS = 0");
    frmTables->tblParams->Refresh();
    HandOffMode = true;
    CustCompany = "ACME HAULAGE";
    // In hand-off mode the customer block prints when a company (or name) is given, regardless of
    // the setting.
    EXPECT_NE(FindText(*Print()[0], LText(15)), nullptr) << "hand-off with customer details";
    CustCompany.clear();
    CustAddr1 = "ONLY AN ADDRESS";
    Restart();
    // A hand-off with only an address has no name or company, so no block prints.
    EXPECT_EQ(FindText(*Print()[0], LText(15)), nullptr) << "hand-off without name or company";
    HandOffMode = false;
    CustName = "J SMITH";
    Restart();
    // Outside hand-off the setting decides, even with a name.
    EXPECT_EQ(FindText(*Print()[0], LText(15)), nullptr) << "settings say no";
}

TEST_F(Report, BrakeTestMarkOnlyWithBothKinds) {
    RunChoices c;
    c.Brake = true;
    Choose(c);
    const auto& pages = Print();
    // The brake test is the last section, and with only one kind ticked its line carries no
    // Wingdings mark.
    for (const TCanvasRecord& r : pages.back()->Records()) EXPECT_NE(r.Font.Name, "Wingdings");
}

TEST_F(Report, NothingRunsIntoTheFooterForAnyMarketLanguageOrKinds) {
    const std::pair<const char*, const char*> runs[] = {{"GB", "EN"}, {"DX", "DE"}, {"PL", "PO"}, {"GR", "GK"}};
    // ranges[kinds % 4] spreads the model ranges over the kinds: kinds 5 uses 102 and kinds 7 uses
    // 103.
    const int ranges[] = {101, 102, 104, 103};
    for (const auto& [market, language] : runs)
        for (int kinds = 1; kinds < 16; ++kinds) {
            RunChoices c;
            c.Market = market;
            c.Language = language;
            c.ModelRange = ranges[kinds % 4];
            // The bits here are 1 for service, 2 for pre-test, 4 for emission and 8 for brake.
            // Combinations with neither service nor pre-test (4, 8, 12) are skipped.
            c.Service = kinds & 1;
            c.PreTest = kinds & 2;
            c.Emission = kinds & 4;
            c.Brake = kinds & 8;
            if (!c.Service && !c.PreTest) continue;
            Choose(c);
            // All four special instruction lines are filled so that the tallest closing section is
            // tried.
            SpecInstr[1] = SpecInstr[2] = SpecInstr[3] = SpecInstr[4] = "A SPECIAL INSTRUCTION";
            const auto& pages = Print();
            ExpectFinishedJob(pages, LText(134));
            const Geometry g = Page();
            for (std::size_t i = 0; i < pages.size(); ++i)
                for (const TCanvasRecord& r : pages[i]->Records()) {
                    // Footer texts are those whose top is exactly the bottom margin.
                    if (r.Logical.Top == g.Bottom && r.Kind == TRecordKind::Text) continue;  // the footer
                    // For texts the top is taken; for other records the lower of top and bottom.
                    // Everything else must stay more than 40 above the bottom margin.
                    const int lowest =
                        std::min(r.Logical.Top, r.Kind == TRecordKind::Text ? r.Logical.Top : r.Logical.Bottom);
                    EXPECT_GT(lowest, g.Bottom + 40)
                        << market << language << " kinds " << kinds << " page " << i + 1 << " " << r.Text;
                }
        }
}

TEST_F(Report, OperationTallerThanAPageIsPrintedOnAPageOfItsOwn) {
    // Two fields of 250 characters: 100 forced lines.
    std::string first, second;
    for (int i = 0; i < 100; ++i)
        (i < 50 ? first : second) += "L" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "^";
    Exec("UPDATE SERVOPS SET OPERATION_TEXT1 = '" + first + "', OPERATION_TEXT2 = '" + second +
         "' WHERE OP_CODE = 102");
    frmTables->tblServOps->Refresh();
    const auto& pages = Print();
    ExpectFinishedJob(pages, LText(134));
    // It does not fit below the rows before it, so it opens the next page and is printed there whole.
    int page = -1;
    for (std::size_t i = 0; i < pages.size(); ++i)
        if (FindText(*pages[i], "L00 ")) page = static_cast<int>(i);
    ASSERT_GE(page, 1);
    EXPECT_NE(FindText(*pages[page], "L99 "), nullptr);
    // The page before holds none of its lines and the page after none of its last ones, so the
    // operation was printed whole on its own page.
    EXPECT_EQ(FindTextStarting(*pages[page - 1], "L0"), nullptr);
    EXPECT_EQ(FindTextStarting(*pages[page + 1], "L9"), nullptr);
}

// ---- driven by the checksheet form ----------------------------------------------------------

TEST_F(Report, TheChecksheetFormsChoicesDriveTheRun) {
    // The checksheet form needs these two forms at hand; they are deleted after it closes.
    frmSpecInst = new TfrmSpecInst(nullptr);
    frmExtPer = new TfrmExtPer(nullptr);
    // Zeroing these shows that the values asserted later came from the form.
    ModelRange = IntervalNo = 0;
    // The script runs when the form is shown and makes the choices a user would: model PELLOR, the
    // variant whose item code is 106, interval index 2, and the pre-test and emission boxes.
    FormsScript::OnForm("frmChecksheet", [](TForm& f) {
        auto& c = static_cast<TfrmChecksheet&>(f);
        ASSERT_TRUE(FormsScript::Select(*c.cmbModels, c.cmbModels->Items.IndexOf("PELLOR")));
        for (int i = 0; i < c.cmbVariants->Items.Count(); ++i)
            if (ItemCode(c.cmbVariants->Items[i]) == 106) FormsScript::Select(*c.cmbVariants, i);
        ASSERT_TRUE(FormsScript::Select(*c.cmbInterval, 2));
        FormsScript::Click(*c.cbPreTest);
        FormsScript::Click(*c.cbEmissionTest);
        // What the print and view buttons take from the form before a run.
        ModelText = c.cmbModels->Text();
        VariantText = c.cmbVariants->Text();
        IntervalText = c.cmbInterval->Text();
        DoService = c.cbService->Checked();
        DoPreTest = c.cbPreTest->Checked();
        DoEmissionTest = c.cbEmissionTest->Checked();
        DoBrakeTest = c.cbBrakeTest->Checked();
        // Closing the form ends ShowModal, so the block below returns.
        f.Close();
    });
    {
        // The form is destroyed at the end of the block, before the forms it uses are deleted.
        auto form = std::make_unique<TfrmChecksheet>(nullptr);
        form->ShowModal();
    }
    delete frmExtPer;
    frmExtPer = nullptr;
    delete frmSpecInst;
    frmSpecInst = nullptr;
    ASSERT_EQ(ModelRange, 106);
    ASSERT_TRUE(DoService && DoPreTest && DoEmissionTest);
    Restart();
    XMLMode = true;
    const auto& pages = Print();
    ExpectFinishedJob(pages, LText(134));
    // The form positioned the model range and engine rows the sections read: petrol, with catalyst.
    EXPECT_NE(XmlGenRecorder::CallsStartingWith("AddEmissionTest(60|petrol|true)").size(), 0u);
    // The hidden parts of the list items never print.
    for (const auto& page : pages)
        for (const std::string& text : Texts(*page)) EXPECT_EQ(text.find('\xB6'), std::string::npos) << text;
    EXPECT_NE(FindText(*pages[0], "PELLOR"), nullptr);
    // ItemText gives the shown part of an item. Only 8 characters of the variant are searched,
    // since a longer variant may be cut at ":" in the header.
    EXPECT_NE(FindTextStarting(*pages[0], ItemText(VariantText).substr(0, 8)), nullptr);
    EXPECT_NE(FindText(*pages[0], TrimRight(ItemText(IntervalText))), nullptr);
}

// The settings dialog and the main menu drawn by real widgets on an X server of the test's own:
// refused input keeps the dialog open with what was typed, Greek and Polish settings show and
// take their own letters, and a market without pre-printed forms greys their menu entry.
// Pictures of the windows are written beside the test program.
#include <algorithm>
#include <cstring>

#include "../support/XvfbServer.h"
#include "Bitmap.h"
#include "ChecksheetFixture.h"
#include "CodePages.h"
#include "Picture.h"
#include "SetUp.h"

namespace {

// At namespace scope it is constructed before any test in this file runs and destroyed after all
// have ended, so one server serves every test.
testsupport::XvfbServer gServer;

class SettingsDisplay : public ChecksheetFixture {
protected:
    void TearDown() override {
        ChecksheetFixture::TearDown();
        // The Greek and Polish tests switch the active code page through their market settings.
        // Setting it back to 1252 stops that choice leaking into later tests.
        SetACP(1252);
    }
    /// Runs the main menu: the actions for the settings dialog run between opening it from the
    /// menu and leaving the menu.
    void RunSettingsFromTheMenu() {
        // This only queues an action. Queued actions run once frmMain->ShowModal is called, and
        // tests then check that PendingActions is zero, meaning each one was used.
        FormsScript::OnForm("frmMain", [](TForm& f) { FormsScript::Click(*static_cast<TfrmMain&>(f).btnSetup); });
    }
    void LeaveTheMenu() {
        // The exit button closes the menu, which ends the ShowModal call that ran the queued
        // actions.
        FormsScript::OnForm("frmMain", [](TForm& f) { FormsScript::Click(*static_cast<TfrmMain&>(f).btnExit); });
    }
};

/// The darkest grey level (0 black .. 255 white) of a control's area in a picture of its form.
int DarkestOf(const TBitmap& shot, const TControl& control) {
    // Left and Top are relative to the parent. Adding each parent's offset up to, but not
    // including, the form gives coordinates in the picture of the form.
    int left = control.Left(), top = control.Top();
    for (const TWinControl* p = control.Parent(); p && !dynamic_cast<const TForm*>(p); p = p->Parent()) {
        left += p->Left();
        top += p->Top();
    }
    // The search starts at white, so a control lying wholly outside the picture reports 255.
    int darkest = 255;
    // Both loops are clamped to the picture, so a control partly off the form is measured only
    // where it is drawn.
    for (int y = std::max(0, top); y < std::min(shot.Height(), top + control.Height()); ++y)
        for (int x = std::max(0, left); x < std::min(shot.Width(), left + control.Width()); ++x) {
            const TColor c = shot.Pixel(x, y);
            // The brightest of the three channels is used, so a pixel counts as dark only when
            // every channel is dark. Example: a grey with all channels at 60 gives 60, while a
            // pure red pixel gives 255.
            darkest = std::min(darkest, std::max({int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)}));
        }
    return darkest;
}

}  // namespace

TEST_F(SettingsDisplay, RefusedOkKeepsTheDialogOpenWithWhatWasTyped) {
    ASSERT_TRUE(FormsScript::HasWindows());
    // The stored row is read before any attempt and compared again at the end. It shows that no
    // refused or cancelled entry reached PARAMS.
    const std::string before = Value("SELECT NAME || '|' || PAGE_MARGIN || '|' || ADD1 FROM PARAMS");
    struct Case {
        const char* Margin;
        bool ClearName, ClearAddress;
        TModalResult Answer;
        const char* Message;
    };
    // "7" is above the 5 cm limit, and "1a" and "" are not whole numbers. A cleared name is
    // refused outright. A cleared address raises a question, which is answered with retry so the
    // dialog stays open.
    const Case cases[] = {
        {"7", false, false, mrOk, "The top margin must be between 0 and 5 cm"},
        {"1a", false, false, mrOk, "The entry must be a whole number"},
        {"", false, false, mrOk, "The entry must be a whole number"},
        {"2", true, false, mrOk, "The dealer name must be entered"},
        {"2", false, true, mrRetry, "No dealer address has been entered"},
    };
    // The menu action is queued first, so the settings dialog opens from the menu. The per-case
    // actions then run in queue order.
    RunSettingsFromTheMenu();
    int refusedAndOpen = 0;
    for (const Case& c : cases) {
        // Each case queues two actions: this one types and clicks OK, and the next runs on the
        // dialog that is still open after the refusal.
        FormsScript::OnForm("frmSetup", [&c](TForm& f) {
            auto& s = static_cast<TfrmSetup&>(f);
            FormsScript::Type(*s.edtTopMargin, c.Margin);
            FormsScript::Type(*s.edtCoName, c.ClearName ? "" : "NEW NAME");
            FormsScript::Type(*s.edtCoAdd1, c.ClearAddress ? "" : "NEW STREET");
            // The answer is set before the click so that it is the reply given to the message the
            // OK raises.
            FormsScript::AnswerMessage(c.Answer);
            EXPECT_TRUE(FormsScript::ClickByMouse(*s.btnOK));
        });
        FormsScript::OnForm("frmSetup", [&c, &refusedAndOpen](TForm& f) {
            auto& s = static_cast<TfrmSetup&>(f);
            // It counts only if the form is still shown, still modal and has no result, meaning OK
            // was refused.
            if (f.Visible() && f.Modal() && f.ModalResult() == mrNone) ++refusedAndOpen;
            EXPECT_EQ(s.edtTopMargin->Text(), c.Margin);
            // Both the Text property and what the widget actually draws must still hold what was
            // typed.
            EXPECT_EQ(FormsScript::ShownText(*s.edtTopMargin),
                      std::u16string(c.Margin, c.Margin + std::strlen(c.Margin)));
            EXPECT_EQ(s.edtCoName->Text(), c.ClearName ? "" : "NEW NAME");
            // Only the first case saves a picture.
            if (c.Margin == std::string("7")) FormsScript::SaveImage(f, "settings-refused.png");
        });
    }
    // After the five refusals, Cancel closes the dialog so the queued menu exit can run.
    FormsScript::OnForm("frmSetup", [](TForm& f) { FormsScript::ClickByMouse(*static_cast<TfrmSetup&>(f).btnCancel); });
    LeaveTheMenu();
    // Everything queued above runs inside this call.
    frmMain->ShowModal();
    EXPECT_EQ(refusedAndOpen, 5);
    ASSERT_EQ(FormsScript::Messages().size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(FormsScript::Messages()[i].Text, cases[i].Message);
    EXPECT_EQ(FormsScript::Messages()[4].Caption, "");  // the address question has no caption
    EXPECT_EQ(Value("SELECT NAME || '|' || PAGE_MARGIN || '|' || ADD1 FROM PARAMS"), before);
    EXPECT_EQ(FormsScript::PendingActions(), 0);
}

TEST_F(SettingsDisplay, GreekMenuAndSettingsShowAndTakeGreekLetters) {
    // With the Greek market and language, the main form switches to code page 1253, as the first
    // check shows.
    Exec("UPDATE PARAMS SET MARKET_CODE = 'GR', LANG_CODE = 'GK'");
    FormsScript::OnForm("frmMain", [](TForm& f) {
        auto& m = static_cast<TfrmMain&>(f);
        EXPECT_EQ(GetACP(), 1253u);
        EXPECT_EQ(FormsScript::ShownText(*m.lblScreenTitle), u"Σύστημα φύλλων ελέγχου σέρβις");
        EXPECT_EQ(FormsScript::ShownText(*m.lblSetup), u"Ρυθμίσεις");
        EXPECT_EQ(FormsScript::ShownText(f), u"Σύστημα φύλλων ελέγχου σέρβις");
        EXPECT_TRUE(FormsScript::SaveImage(f, "mainmenu-gk.png"));
        FormsScript::Click(*m.btnSetup);
    });
    FormsScript::OnForm("frmSetup", [](TForm& f) {
        auto& s = static_cast<TfrmSetup&>(f);
        EXPECT_EQ(FormsScript::ShownText(f), u"Ρυθμίσεις");
        EXPECT_EQ(FormsScript::ShownText(*s.lblName), u"Όνομα");
        EXPECT_EQ(FormsScript::ShownText(*s.gbCompany), u"Στοιχεία αντιπροσώπου");
        FormsScript::Type(*s.edtCoName, "");
        FormsScript::TypeKeys(*s.edtCoName, u"Σέρβις Αθηνών Łódź");  // only the "d" of the Polish word fits 1253
        EXPECT_EQ(FormsScript::ShownText(*s.edtCoName), u"Σέρβις Αθηνών d");
        EXPECT_TRUE(FormsScript::SaveImage(f, "settings-gk.png"));
        FormsScript::ClickByMouse(*s.btnOK);
    });
    LeaveTheMenu();
    frmMain->ShowModal();
    // PARAMS holds the name as single-byte code-page text, not UTF-8 or UTF-16. The Polish letters
    // dropped while typing are absent here too.
    EXPECT_EQ(Value("SELECT NAME FROM PARAMS"), "\xD3\xDD\xF1\xE2\xE9\xF2 \xC1\xE8\xE7\xED\xFE\xED d");
    EXPECT_EQ(FormsScript::PendingActions(), 0);
}

TEST_F(SettingsDisplay, PolishMenuAndSettingsShowAndTakePolishLetters) {
    Exec("UPDATE PARAMS SET MARKET_CODE = 'PL', LANG_CODE = 'PO'");
    FormsScript::OnForm("frmMain", [](TForm& f) {
        auto& m = static_cast<TfrmMain&>(f);
        // The Polish settings give code page 1250.
        EXPECT_EQ(GetACP(), 1250u);
        EXPECT_EQ(FormsScript::ShownText(*m.lblScreenTitle), u"System list przeglądowych");
        EXPECT_EQ(FormsScript::ShownText(*m.lblExit), u"Wyjście");
        EXPECT_TRUE(FormsScript::SaveImage(f, "mainmenu-po.png"));
        FormsScript::Click(*m.btnSetup);
    });
    FormsScript::OnForm("frmSetup", [](TForm& f) {
        auto& s = static_cast<TfrmSetup&>(f);
        EXPECT_EQ(FormsScript::ShownText(*s.lblLanguage), u"Język");
        FormsScript::Type(*s.edtCoName, "");
        FormsScript::TypeKeys(*s.edtCoName, u"Łódź Serwis");
        EXPECT_EQ(FormsScript::ShownText(*s.edtCoName), u"Łódź Serwis");
        EXPECT_TRUE(FormsScript::SaveImage(f, "settings-po.png"));
        FormsScript::ClickByMouse(*s.btnOK);
    });
    LeaveTheMenu();
    frmMain->ShowModal();
    // Unlike the Greek case, all the Polish letters survive, because code page 1250 holds them.
    // They are stored as single bytes.
    EXPECT_EQ(Value("SELECT NAME FROM PARAMS"), "\xA3\xF3"
                                                "d\x9F Serwis");
    EXPECT_EQ(FormsScript::PendingActions(), 0);
}

TEST_F(SettingsDisplay, MarketWithoutPrePrintedFormsGreysItsMenuEntry) {
    // This market has no pre-printed forms.
    Exec("UPDATE PARAMS SET MARKET_CODE = 'SF', LANG_CODE = 'EN'");
    FormsScript::OnForm("frmMain", [](TForm& f) {
        EXPECT_TRUE(FormsScript::SaveImage(f, "mainmenu-sf.png"));
        // A BMP copy is saved as well so the test can load it and inspect pixel values.
        EXPECT_TRUE(FormsScript::SaveImage(f, "mainmenu-sf.bmp"));
        FormsScript::Click(*static_cast<TfrmMain&>(f).btnExit);
    });
    frmMain->ShowModal();
    // The label and button are disabled, but the checksheet button keeps its picture.
    EXPECT_FALSE(frmMain->lblPrePrinted1->Enabled());
    EXPECT_FALSE(frmMain->btnPrePrinted->Enabled());
    EXPECT_FALSE(frmMain->btnChecksheet->Glyph().Empty());
    TPicture picture;
    picture.LoadFromFile("mainmenu-sf.bmp");
    const TBitmap& shot = picture.Bitmap();
    // Thresholds: black text stays below 60. Greyed text must be lighter than 90 yet darker than
    // 230, so it is not simply the background.
    EXPECT_LT(DarkestOf(shot, *frmMain->lblChecksheet1), 60);  // black text
    EXPECT_GT(DarkestOf(shot, *frmMain->lblPrePrinted1), 90);  // greyed text
    EXPECT_LT(DarkestOf(shot, *frmMain->lblPrePrinted1), 230);
}

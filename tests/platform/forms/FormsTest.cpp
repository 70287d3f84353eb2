// Modal runs, closing, timers, message boxes, the default exception handler and the
// application's main loop, all without a display.
#include <gtest/gtest.h>

#include <stdexcept>

#include "Buttons.h"
#include "Dialogs.h"
#include "ExtCtrls.h"
#include "Forms.h"
#include "FormsScript.h"
#include "StdCtrls.h"

namespace {

// A dialog built in code for the modal tests: OK and Cancel bit buttons, a plain exit button that
// carries Cancel and mrCancel, and a 1 ms timer whose handler calls Close, left disabled until a
// test turns it on.
class TfrmDialog : public TForm {
public:
    explicit TfrmDialog(TComponent* owner) : TForm(owner) {
        // FormsScript::OnForm matches actions to forms by this name; a form given another name, as
        // frmInner below, does not receive the "frmDialog" actions.
        Name = "frmDialog";
        btnOK = new TBitBtn(this);
        btnOK->SetParent(this);
        btnOK->SetKind(TBitBtnKind::bkOK);
        btnCancel = new TBitBtn(this);
        btnCancel->SetParent(this);
        btnCancel->SetKind(TBitBtnKind::bkCancel);
        // Being disabled, this button is passed over when the form looks for its cancel button, so
        // Escape reaches btnExit instead, as EscapeClicksTheFirstUsableCancelButton asserts.
        btnCancel->SetEnabled(false);
        btnExit = new TButton(this);
        btnExit->SetParent(this);
        btnExit->Cancel = true;
        // Cancel makes this the button Escape clicks; ModalResult makes that click end a modal run
        // with mrCancel.
        btnExit->ModalResult = mrCancel;
        Timer1 = new TTimer(this);
        Timer1->SetEnabled(false);
        Timer1->SetInterval(1);
        // Tests that need the timer to do something else replace OnTimer on the dialog they hold.
        Timer1->OnTimer = [this](TObject*) { Close(); };
    }
    TBitBtn* btnOK;
    TBitBtn* btnCancel;
    TButton* btnExit;
    TTimer* Timer1;
};

// Each test starts from a reset script and application run state, with a new dialog that has no
// owner, so TearDown is what deletes it.
class Forms : public ::testing::Test {
protected:
    void SetUp() override {
        FormsScript::Reset();
        Application->ResetRun();
        dlg = new TfrmDialog(nullptr);
    }
    void TearDown() override {
        delete dlg;
        // Every action queued with OnForm must have run by the end of the test; one left over
        // means the form ended its modal run before reaching it.
        EXPECT_EQ(FormsScript::PendingActions(), 0);
    }
    TfrmDialog* dlg = nullptr;
};

}  // namespace

// The application object answers whether forms have windows: headless here, without a display.
TEST_F(Forms, TheApplicationKnowsWhetherFormsHaveWindows) {
    EXPECT_FALSE(Application->HasWindows());
    // Closed as a window manager would close it, a modal form ends with Cancel.
    FormsScript::OnForm("frmDialog", [](TForm& f) { FormsScript::RequestWindowClose(f); });
    EXPECT_EQ(dlg->ShowModal(), mrCancel);
}

// One modal run fires OnShow once; clicking the bkOK button ends the run with mrOk and leaves the
// form hidden.
TEST_F(Forms, OkButtonEndsTheModalRunWithItsResult) {
    int shown = 0;
    dlg->OnShow = [&](TObject*) { ++shown; };
    // Actions receive the form as TForm&, so the cast is needed to reach the dialog's own buttons.
    FormsScript::OnForm("frmDialog", [](TForm& f) { FormsScript::Click(*static_cast<TfrmDialog&>(f).btnOK); });
    EXPECT_EQ(dlg->ShowModal(), mrOk);
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(dlg->Visible());
}

// The first OK click sets ModalResult back to mrNone, which keeps the modal run going; the second
// queued Enter clicks OK again, and this time the run ends with mrOk, so OnClick ran twice.
TEST_F(Forms, HandlerMayKeepTheDialogOpenByClearingModalResult) {
    int tries = 0;
    dlg->btnOK->OnClick = [&](TObject*) {
        if (++tries == 1) dlg->SetModalResult(mrNone);
    };
    FormsScript::OnForm("frmDialog", [](TForm& f) { FormsScript::PressEnter(f); });
    FormsScript::OnForm("frmDialog", [](TForm& f) { FormsScript::PressEnter(f); });
    EXPECT_EQ(dlg->ShowModal(), mrOk);
    EXPECT_EQ(tries, 2);
}

// PressEscape returns true here because a usable cancel button exists; the run then ends with that
// button's mrCancel.
TEST_F(Forms, EscapeClicksTheFirstUsableCancelButton) {
    FormsScript::OnForm("frmDialog", [this](TForm& f) {
        EXPECT_EQ(f.CancelButton(), dlg->btnExit);
        EXPECT_TRUE(FormsScript::PressEscape(f));
    });
    EXPECT_EQ(dlg->ShowModal(), mrCancel);
}

// No actions are queued: OnShow turns on the timer, its first tick calls Close, and a modal form
// closed this way returns mrCancel; no message box is recorded on the way.
TEST_F(Forms, OneMillisecondTimerClosesTheFormRightAfterItIsShown) {
    dlg->OnShow = [&](TObject*) { dlg->Timer1->SetEnabled(true); };
    EXPECT_EQ(dlg->ShowModal(), mrCancel);
    EXPECT_TRUE(FormsScript::Messages().empty());
}

// The first OnClose sets caNone, so the Close call leaves the form open and the next queued action
// runs; ending the run through the OK button also passes through OnClose, hence two calls.
TEST_F(Forms, OnCloseWithCaNoneKeepsTheFormOpen) {
    int closes = 0;
    dlg->OnClose = [&](TObject*, TCloseAction& action) {
        if (++closes == 1) action = TCloseAction::caNone;
    };
    FormsScript::OnForm("frmDialog", [](TForm& f) { f.Close(); });
    FormsScript::OnForm("frmDialog", [](TForm& f) { FormsScript::Click(*static_cast<TfrmDialog&>(f).btnOK); });
    EXPECT_EQ(dlg->ShowModal(), mrOk);
    EXPECT_EQ(closes, 2);
}

// With no queued action and no timer running, the run ends with mrCancel instead of waiting for
// input.
TEST_F(Forms, FormWithoutAnyInputClosesWithCancelInsteadOfHanging) { EXPECT_EQ(dlg->ShowModal(), mrCancel); }

TEST_F(Forms, ShowModalOfAVisibleFormIsRefused) {
    // A form already shown outside a modal run cannot then be made modal.
    dlg->Show();
    EXPECT_THROW(dlg->ShowModal(), EInvalidOperation);
    // Returns the form to hidden before TearDown deletes it.
    dlg->Hide();
}

// Actions wait for the form they name: the frmInner action, queued second, runs only once the
// nested modal run of frmInner starts, and the Escape for frmDialog runs after that nested run has
// returned.
TEST_F(Forms, ActionsForAnotherFormWaitForIt) {
    TfrmDialog* inner = nullptr;
    FormsScript::OnForm("frmDialog", [&](TForm&) {
        // Created and shown modally from inside dlg's modal run, so the two runs nest; dlg is
        // passed as its owner.
        inner = new TfrmDialog(dlg);
        inner->Name = "frmInner";
        EXPECT_EQ(inner->ShowModal(), mrOk);
    });
    FormsScript::OnForm("frmInner", [](TForm& f) { FormsScript::PressEnter(f); });
    FormsScript::OnForm("frmDialog", [](TForm& f) { FormsScript::PressEscape(f); });
    EXPECT_EQ(dlg->ShowModal(), mrCancel);
    ASSERT_NE(inner, nullptr);
    // Both runs have ended, so ModalForms() holds no form.
    EXPECT_EQ(Application->ModalForms().size(), 0u);
}

// Without a scripted answer a box returns its default, here its first button; AnswerMessage
// supplies the answer for the next box only. Every box is recorded in call order with its kind,
// caption, text and answer, six in all.
TEST_F(Forms, MessageBoxesTakeTheirDefaultOrTheScriptedAnswerAndAreRecordedInOrder) {
    EXPECT_EQ(MessageDlg("first", TMsgDlgType::mtError, {mrOk}), mrOk);
    EXPECT_EQ(MessageDlg("sure?", TMsgDlgType::mtConfirmation, {mrYes, mrNo}), mrYes);
    FormsScript::AnswerMessage(mrNo);
    EXPECT_EQ(MessageDlg("really?", TMsgDlgType::mtConfirmation, {mrYes, mrNo}), mrNo);
    // MessageBox returns ID codes; unanswered, it takes its first button, Abort.
    EXPECT_EQ(Application->MessageBox("address", "", MB_ABORTRETRYIGNORE), IDABORT);
    FormsScript::AnswerMessage(mrRetry);
    EXPECT_EQ(Application->MessageBox("phone", "", MB_ABORTRETRYIGNORE), IDRETRY);
    FormsScript::AnswerMessage(mrYes);  // not a button of this box: its default is taken
    // MB_DEFBUTTON3 makes the third button, Ignore, the default that stands in for the answer the
    // box cannot give.
    EXPECT_EQ(Application->MessageBox("odd", "", MB_ABORTRETRYIGNORE | MB_DEFBUTTON3), IDIGNORE);
    const auto& m = FormsScript::Messages();
    ASSERT_EQ(m.size(), 6u);
    EXPECT_EQ(m[0].Kind, "Error");
    EXPECT_EQ(m[0].Text, "first");
    // A confirmation box gets the caption "Confirm"; the MessageBox record at index 3 keeps the
    // empty caption it was given.
    EXPECT_EQ(m[1].Caption, "Confirm");
    EXPECT_EQ(m[3].Caption, "");
    // The record holds the mr value of the scripted answer even though MessageBox itself returned
    // IDRETRY.
    EXPECT_EQ(m[4].Answer, mrRetry);
    EXPECT_EQ(FormsScript::MessageTexts()[5], "odd");
}

// btnOK's ModalResult is cleared so its click only raises the exception and the run goes on. The
// default handler shows the exception's text as one Error message, while the Abort raised by the
// timer shows nothing. The btnExit click then ends the run with mrCancel.
TEST_F(Forms, ExceptionInAnEventGoesToTheDefaultHandlerAndTheSilentAbortShowsNothing) {
    dlg->btnOK->ModalResult = mrNone;
    dlg->btnOK->OnClick = [](TObject*) { throw Exception("Table PARAMS is damaged"); };
    dlg->Timer1->OnTimer = [this](TObject*) {
        // Disabled before Abort, since Abort raises and nothing after it in the handler runs; the
        // timer therefore fires only once.
        dlg->Timer1->SetEnabled(false);
        Abort();
    };
    dlg->OnShow = [&](TObject*) { dlg->Timer1->SetEnabled(true); };
    FormsScript::OnForm("frmDialog", [](TForm& f) { FormsScript::Click(*static_cast<TfrmDialog&>(f).btnOK); });
    FormsScript::OnForm("frmDialog", [](TForm& f) { FormsScript::Click(*static_cast<TfrmDialog&>(f).btnExit); });
    EXPECT_EQ(dlg->ShowModal(), mrCancel);
    ASSERT_EQ(FormsScript::Messages().size(), 1u);
    EXPECT_EQ(FormsScript::Messages()[0].Text, "Table PARAMS is damaged");
    EXPECT_EQ(FormsScript::Messages()[0].Kind, "Error");
}

// An exception from OnShow leaves ShowModal and leaves the form neither visible nor modal, so a
// later ShowModal is not refused the way a visible form's is.
TEST_F(Forms, ExceptionInOnShowLeavesShowModalAndTheFormHidden) {
    dlg->OnShow = [](TObject*) { throw std::runtime_error("no data"); };
    EXPECT_THROW(dlg->ShowModal(), std::runtime_error);
    EXPECT_FALSE(dlg->Visible());
    EXPECT_FALSE(dlg->Modal());
    // Cleared so the second run shows the form without raising.
    dlg->OnShow = nullptr;
    FormsScript::OnForm("frmDialog", [](TForm& f) { FormsScript::PressEnter(f); });
    EXPECT_EQ(dlg->ShowModal(), mrOk);
}

// Even without a display the form measures text: longer text is wider, and an empty string has
// width 0.
TEST_F(Forms, TextWidthGrowsWithTheText) {
    const int one = dlg->TextWidth("Checksheets");
    const int two = dlg->TextWidth("Checksheets - Service");
    EXPECT_GT(one, 0);
    EXPECT_GT(two, one);
    EXPECT_EQ(dlg->TextWidth(""), 0);
}

TEST_F(Forms, ScreenCursorRemembersItsValue) {
    Screen->SetCursor(crHourGlass);
    EXPECT_EQ(Screen->Cursor(), crHourGlass);
    Screen->SetCursor(crDefault);
    EXPECT_EQ(Screen->Cursor(), crDefault);
}

namespace {

// Declared ahead so the global pointer below can name the type.
class TfrmMainTest;
// CreateForm stores the new form here; OnCreate compares its sender with it.
TfrmMainTest* frmMainTest = nullptr;
// Becomes true only if frmMainTest already pointed at the form when OnCreate ran.
bool referenceSetInCreate = false;

// A main form that closes itself: OnShow enables a 1 ms timer whose handler calls Close.
class TfrmMainTest : public TForm {
public:
    explicit TfrmMainTest(TComponent* owner) : TForm(owner) {
        Name = "frmMainTest";
        // The lambda captures nothing and reads the global when OnCreate fires, which is how the
        // test sees whether the reference was set first.
        OnCreate = [](TObject* sender) { referenceSetInCreate = sender == frmMainTest; };
        Timer1 = new TTimer(this);
        Timer1->SetEnabled(false);
        Timer1->SetInterval(1);
        Timer1->OnTimer = [this](TObject*) { Close(); };
        OnShow = [this](TObject*) { Timer1->SetEnabled(true); };
    }
    TTimer* Timer1;
};

}  // namespace

// Not part of the Forms fixture, so it resets the script and run state itself. CreateForm sets the
// reference before OnCreate runs and makes the first form the main form; Run shows it, the timer
// closes it, and closing the main form ends Run with Terminated set.
TEST(Application, CreateFormSetsTheReferenceFirstAndRunEndsWhenTheMainFormCloses) {
    FormsScript::Reset();
    Application->ResetRun();
    Application->CreateForm(frmMainTest);
    EXPECT_TRUE(referenceSetInCreate);
    EXPECT_EQ(Application->MainForm(), frmMainTest);
    Application->Run();
    EXPECT_TRUE(Application->Terminated());
    EXPECT_FALSE(frmMainTest->Visible());
}

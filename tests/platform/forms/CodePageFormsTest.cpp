// Text of the forms in the ANSI code page without a display: what a control shows is its bytes
// read in the code page in use, and typed characters the code page cannot hold are refused.
#include <gtest/gtest.h>

#include "Buttons.h"
#include "Canvas.h"
#include "CodePages.h"
#include "Dialogs.h"
#include "Forms.h"
#include "FormsScript.h"
#include "StdCtrls.h"
#include "ExtCtrls.h"

namespace {

// Each test gets a fresh unowned form named "frmText" with an edit and a label parented on it,
// both owned by the form, so the raw pointers are freed with it and need no delete.
class FormsText : public ::testing::Test {
protected:
    void SetUp() override {
        // Reset comes before the form is built, so that actions queued or a run state left by an
        // earlier test cannot reach this one.
        FormsScript::Reset();
        Application->ResetRun();
        form = std::make_unique<TForm>(nullptr);
        form->Name = "frmText";
        edit = new TEdit(form.get());
        edit->SetParent(form.get());
        label = new TLabel(form.get());
        label->SetParent(form.get());
    }
    void TearDown() override {
        form.reset();
        // Tests switch the code page freely, so 1252 is put back after the form is gone, leaving
        // later tests the same starting code page.
        SetACP(1252);
    }
    /// Runs the form modally with one action, so that its controls are showing.
    void WithFormShown(std::function<void()> action) {
        // The action queued under the form's name runs once ShowModal has the form up; setting
        // mrOk then ends the modal loop, and a pending count of 0 afterwards proves the action was
        // used.
        FormsScript::OnForm("frmText", [action](TForm& f) {
            action();
            f.SetModalResult(mrOk);
        });
        form->ShowModal();
        EXPECT_EQ(FormsScript::PendingActions(), 0);
    }
    std::unique_ptr<TForm> form;
    TEdit* edit = nullptr;
    TLabel* label = nullptr;
};

}  // namespace

// The caption marks an accelerator with a single "&" and a literal ampersand with "&&", so the
// shown text drops the one and halves the other. The last check leaves the Greek bytes untouched
// and only switches to 1252, so the same stored bytes are read again under another code page, not
// re-encoded.
TEST_F(FormsText, ShownTextIsTheBytesReadInTheAnsiCodePage) {
    // The literal is split after "\xF3" because "\xF3d" in one piece would be read as a longer hex
    // escape and the "d" would be lost; the later split literals exist for the same reason.
    label->SetCaption("&Ustawienia \xA3\xF3"
                      "d\x9F && more");
    SetACP(1250);
    EXPECT_EQ(FormsScript::ShownText(*label), u"Ustawienia Łódź & more");
    SetACP(1253);
    label->SetCaption("\xD3\xFD\xF3\xF4\xE7\xEC\xE1");
    EXPECT_EQ(FormsScript::ShownText(*label), u"Σύστημα");
    SetACP(1252);
    EXPECT_EQ(FormsScript::ShownText(*label), u"Óýóôçìá");  // the garble the wrong code page gives
}

// Under 1252, "Ł" and "ź" are refused while "ó", "d", the space and "€" are kept, each stored as
// one byte of that code page.
TEST_F(FormsText, TypedCharactersOutsideTheCodePageAreRefused) {
    WithFormShown([this] {
        SetACP(1250);
        EXPECT_TRUE(FormsScript::TypeKeys(*edit, u"Łódź?"));
        EXPECT_EQ(edit->Text(), "\xA3\xF3"
                                "d\x9F?");
        // Typing an empty string clears the edit between code pages, so each check sees only what
        // was typed after the switch.
        FormsScript::Type(*edit, "");
        SetACP(1252);
        FormsScript::TypeKeys(*edit, u"Łódź €");
        EXPECT_EQ(edit->Text(), "\xF3"
                                "d \x80");
        FormsScript::Type(*edit, "");
        SetACP(1251);
        FormsScript::TypeKeys(*edit, u"Київ");
        EXPECT_EQ(edit->Text(), "\xCA\xE8\xBF\xE2");
    });
}

// TypeMemo sets two lines, and TypeKeys then adds to the end of the second: "ś" fits code page
// 1250 and is kept, "Σ" does not, so the line ends with the space typed before it.
TEST_F(FormsText, MemoTakesTypedLettersOfItsCodePageOnly) {
    auto* memo = new TMemo(form.get());
    memo->SetParent(form.get());
    WithFormShown([memo] {
        SetACP(1250);
        FormsScript::TypeMemo(*memo, "Olej\r\nWymiana");
        FormsScript::TypeKeys(*memo, u" świec Σ");  // typed at the end of the last line
        // ASSERT ends the action here if the count is wrong, before Lines[1] is read.
        ASSERT_EQ(memo->Lines.Count(), 2);
        EXPECT_EQ(memo->Lines[1], "Wymiana \x9C"
                                  "wiec ");
    });
}

// In 1253 each Greek letter is one byte, so a limit of 3 keeps the first three letters of "Αθήνα";
// once read-only, TypeKeys reports refusal by returning false.
TEST_F(FormsText, TypingKeepsTheEditsLimits) {
    edit->SetMaxLength(3);
    WithFormShown([this] {
        SetACP(1253);
        FormsScript::TypeKeys(*edit, u"Αθήνα");
        EXPECT_EQ(edit->Text(), "\xC1\xE8\xDE");
        edit->SetReadOnly(true);
        EXPECT_FALSE(FormsScript::TypeKeys(*edit, u"x"));
    });
}

// The same four bytes measure differently under two code pages, so a width follows the characters
// the bytes stand for; the last check shows that switching back gives the first width again.
TEST_F(FormsText, CanvasWidthsFollowTheCodePage) {
    TCanvas& canvas = form->Canvas();
    canvas.Font.Name = "Arial";
    canvas.Font.SetSize(20);
    SetACP(1252);
    const int latin = canvas.TextWidth("\xE9\xE9\xE9\xE9");  // é
    SetACP(1253);
    const int greek = canvas.TextWidth("\xE9\xE9\xE9\xE9");  // ι, much narrower
    EXPECT_LT(greek, latin);
    SetACP(1252);
    EXPECT_EQ(canvas.TextWidth("\xE9\xE9\xE9\xE9"), latin);
}

// Actions are taken in queue order per form name: frmText, frmNested, frmText, frmNested. The
// first click runs the nested form and then refuses; the second runs it again and lets the dialog
// close.
TEST_F(FormsText, RefusalAfterANestedModalFormKeepsTheDialogOpen) {
    auto* ok = new TBitBtn(form.get());
    ok->SetParent(form.get());
    ok->SetKind(TBitBtnKind::bkOK);
    int clicks = 0;
    ok->OnClick = [&](TObject*) {
        TForm nested(nullptr);
        nested.Name = "frmNested";
        nested.ShowModal();
        if (++clicks == 1) {
            MessageDlg("Refused", TMsgDlgType::mtError, {mrOk});
            form->SetModalResult(mrNone);
        }
    };
    bool stillOpen = false;
    FormsScript::OnForm("frmText", [ok](TForm&) { FormsScript::Click(*ok); });
    FormsScript::OnForm("frmNested", [](TForm& f) { f.SetModalResult(mrOk); });
    FormsScript::OnForm("frmText", [&](TForm& f) {
        // This second "frmText" action only runs if the refusal left the outer modal loop going.
        stillOpen = f.Visible() && f.ModalResult() == mrNone;
        FormsScript::Click(*ok);
    });
    FormsScript::OnForm("frmNested", [](TForm& f) { f.SetModalResult(mrOk); });
    // The handler sets only mrNone or nothing, so the mrOk here comes from the button's bkOK kind
    // on the second click.
    EXPECT_EQ(form->ShowModal(), mrOk);
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(FormsScript::PendingActions(), 0);
}

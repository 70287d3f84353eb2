// Forms, the application object and the screen: modal runs, closing, the focus, timers and the
// default exception handler.
#include "Forms.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "Backend.h"
#include "Buttons.h"
#include "Dialogs.h"
#include "ExtCtrls.h"
#include "FormsScript.h"
#include "internal/GuiPlatform.h"

// These two factories are the only back ends Backend chooses between.
std::unique_ptr<FormsBackend> MakeQtBackend();
std::unique_ptr<FormsBackend> MakeHeadlessBackend();

namespace {
// Declared before the application so that it outlives every form the application frees.
std::unique_ptr<FormsBackend> gBackend;
TApplication gApplication;
TScreen gScreen;

// Pictures ask their questions while saving through a confirmation box (OK / Cancel); headless
// the box takes the script's answer, or OK.
[[maybe_unused]] const bool gQuestionHookInstalled =
    (SetGraphicQuestionHook([](const std::string& question) {
         // Only OK counts as yes; Cancel or any other result counts as no.
         return MessageDlg(question, TMsgDlgType::mtConfirmation, {mrOk, mrCancel}) == mrOk;
     }),
     true);

/// Set by InitializeHeadless: no window is ever opened, whatever the environment names.
bool gHeadlessOnly = false;

// The offscreen platform is selected before the headless back end is made.
void MakeHeadless() {
    SelectOffscreenPlatform();
    gBackend = MakeHeadlessBackend();
}
}  // namespace

// The back end is chosen on first use and kept for later calls. Qt is chosen only when headless is
// not forced, a display is named and opening it reports no fault. Otherwise, or when MakeQtBackend
// gives null, the headless back end is used.
FormsBackend& Backend() {
    if (gBackend) return *gBackend;
    // A named display that does not answer is no display: the forms then run headless.
    if (!gHeadlessOnly && DisplayNamed() && OpenDisplayFault().empty()) gBackend = MakeQtBackend();
    if (!gBackend) MakeHeadless();
    return *gBackend;
}

TApplication* Application = &gApplication;
TScreen* Screen = &gScreen;

// --- scroll bars ----------------------------------------------------------------------------

int TControlScrollBar::Clamp(int value) const {
    // Without VisibleSize the visible part counts as 0. With range 500 and visible 200, a position
    // stays within 0..300; with range 100 and visible 200 it is always 0.
    const int visible = VisibleSize ? VisibleSize() : 0;
    return std::clamp(value, 0, std::max(0, FRange - visible));
}

// A negative range becomes 0, and the position is clamped again. OnChange fires even when nothing
// moved, so the owner measures its bars again.
void TControlScrollBar::SetRange(int value) {
    FRange = std::max(0, value);
    FPosition = Clamp(FPosition);
    if (OnChange) OnChange();
}

// OnChange fires only when the clamped position differs from the current one.
void TControlScrollBar::SetPosition(int value) {
    value = Clamp(value);
    if (value == FPosition) return;
    FPosition = value;
    if (OnChange) OnChange();
}

// The bars measure against the client size, and any change to them syncs the box through Changed.
TScrollBox::TScrollBox(TComponent* AOwner) : TWinControl(AOwner) {
    SetBounds(0, 0, 185, 41);
    HorzScrollBar.VisibleSize = [this] { return ClientWidth(); };
    VertScrollBar.VisibleSize = [this] { return ClientHeight(); };
    HorzScrollBar.OnChange = [this] { Changed(); };
    VertScrollBar.OnChange = [this] { Changed(); };
}

// Until a back end reports a client size (FClientWidth is still negative), a new size is also a
// new client area, so Resized runs before the base handling.
void TScrollBox::SizeChanged() {
    if (FClientWidth < 0) Resized();
    TWinControl::SizeChanged();
}

void TScrollBox::SetClientSize(int width, int height) {
    if (width == FClientWidth && height == FClientHeight) return;
    FClientWidth = width;
    FClientHeight = height;
    // The scroll positions stay within the new client area, and the bars are measured again
    // against it: a bar shows only while the range does not fit.
    HorzScrollBar.SetPosition(HorzScrollBar.Position());
    // Setting each bar's current position clamps it again, because VisibleSize now returns the new
    // client size.
    VertScrollBar.SetPosition(VertScrollBar.Position());
    Resized();
    AlignControls();
    Changed();
}

// --- forms ----------------------------------------------------------------------------------

TForm::TForm(TComponent* AOwner) : TWinControl(AOwner) {
    // The qualified call sets the flag without TForm::SetVisible, so the constructor fires no
    // OnShow and does not tell the back end.
    TControl::SetVisible(false);
    SetBounds(0, 0, 640, 480);
}

// OnDestroy runs only for a form whose OnCreate step ran. Its exceptions go to the application's
// handler, because letting them escape a destructor would terminate. The form then leaves the
// modal list and hides its window if it has a peer.
TForm::~TForm() {
    if (OnDestroy && FCreated) {
        try {
            OnDestroy(this);
        } catch (const std::exception& e) {
            Application->HandleException(e);
        }
    }
    if (FModal) Application->LeaveModal(this);
    if (Peer()) Backend().FormHidden(*this);
    FActiveControl = nullptr;
    FEnteredControl = nullptr;
}

void TForm::DoCreate() {
    if (FCreated) return;
    FCreated = true;
    if (OnCreate) OnCreate(this);
}

// OnShow may hide the form again, so the back end is told to show it only if it is still visible
// afterwards.
void TForm::SetVisible(bool value) {
    if (value == Visible()) return;
    TControl::SetVisible(value);
    if (value) {
        if (OnShow) OnShow(this);
        if (Visible()) Backend().FormShown(*this);
    } else {
        Backend().FormHidden(*this);
    }
}

// Only a modal form with a real result signals the back end, which lets RunModal return; mrNone is
// just stored.
void TForm::SetModalResult(TModalResult value) {
    FModalResult = value;
    if (FModal && value != mrNone) Backend().ModalResultChanged(*this);
}

// Events run until a result is set or the form is hidden; no result then counts as mrCancel. A
// terminated application breaks out without OnClose. Otherwise, an OnClose that sets caNone clears
// the result and the loop runs again: after OK is pressed, FModalResult goes from mrOk back to
// mrNone. On an exception the modal state is undone and the form hidden before rethrowing.
TModalResult TForm::ShowModal() {
    if (Visible() || FModal) throw EInvalidOperation("Cannot make a visible window modal");
    DoCreate();
    FModalResult = mrNone;
    FModal = true;
    Application->EnterModal(this);
    try {
        Show();
        for (;;) {
            if (FModalResult == mrNone && Visible()) Backend().RunModal(*this);
            if (FModalResult == mrNone) FModalResult = mrCancel;  // hidden or application ended
            if (Application->Terminated()) break;
            TCloseAction action = TCloseAction::caHide;
            if (OnClose) OnClose(this, action);
            if (action != TCloseAction::caNone) break;
            FModalResult = mrNone;
        }
    } catch (...) {
        FModal = false;
        Application->LeaveModal(this);
        Hide();
        throw;
    }
    FModal = false;
    Application->LeaveModal(this);
    Hide();
    return FModalResult;
}

// A modal form only gets mrCancel, and ShowModal's loop then asks OnClose. Otherwise caNone keeps
// the form open and any other action hides it; closing the main form also terminates the
// application.
void TForm::Close() {
    if (FModal) {
        SetModalResult(mrCancel);
        return;
    }
    TCloseAction action = TCloseAction::caHide;
    if (OnClose) OnClose(this, action);
    if (action == TCloseAction::caNone) return;
    if (Application->MainForm() == this) {
        Application->Terminate();
        Hide();
        return;
    }
    Hide();
}

void TForm::SetActiveControl(TWinControl* control) {
    if (control == FActiveControl) return;
    TWinControl* old = FActiveControl;
    FActiveControl = control;
    // The old control gets OnExit only if it was entered. Its handler may call SetActiveControl
    // itself, which changes FActiveControl and makes the following check fail. The FEnteredControl
    // test keeps a control from being entered twice.
    if (old && old == FEnteredControl) {
        FEnteredControl = nullptr;
        if (old->OnExit) old->OnExit(old);
    }
    if (control && FActiveControl == control && FEnteredControl != control) {
        FEnteredControl = control;
        if (control->OnEnter) control->OnEnter(control);
    }
}

// The form's focus pointers are cleared here, so they never point at a control that is gone.
void TForm::ControlRemoved(TControl* control) {
    if (FActiveControl == control) FActiveControl = nullptr;
    if (FEnteredControl == control) FEnteredControl = nullptr;
}

// The canvas is made on first use, and the form's Font is copied on every call, so measurements
// follow the current font.
TCanvas& TForm::Canvas() {
    if (!FCanvas) FCanvas = std::make_unique<TCanvas>();
    FCanvas->Font = Font;
    return *FCanvas;
}

namespace {

// The search is depth first in child order, and the first match wins. A button is checked only for
// its flag and is never searched into; it must be showing and enabled.
TControl* FindButton(const TWinControl& parent, bool wantDefault) {
    for (int i = 0; i < parent.ControlCount(); ++i) {
        TControl* c = parent.Controls(i);
        if (auto* button = dynamic_cast<TButton*>(c)) {
            if ((wantDefault ? button->Default : button->Cancel) && button->Showing() && button->EffectivelyEnabled())
                return button;
        } else if (auto* win = dynamic_cast<TWinControl*>(c)) {
            if (TControl* found = FindButton(*win, wantDefault)) return found;
        }
    }
    return nullptr;
}

}  // namespace

TControl* TForm::DefaultButton() const { return FindButton(*this, true); }
TControl* TForm::CancelButton() const { return FindButton(*this, false); }

// --- application ----------------------------------------------------------------------------

TApplication::TApplication() : TComponent(nullptr) {}

TApplication::~TApplication() { FreeForms(); }

// MainForm reports nullptr while the owned forms are destroyed.
void TApplication::FreeForms() {
    FMainForm = nullptr;
    DestroyComponents();
}

// A named display is probed first so that its fault can be raised as an exception. With a back end
// already chosen, or headless forced, only Backend runs.
void TApplication::Initialize() {
    if (!gBackend && !gHeadlessOnly && DisplayNamed()) {
        const std::string fault = OpenDisplayFault();
        if (!fault.empty()) throw EDisplayUnavailable(fault);
    }
    Backend();
}

// This has no effect once a back end exists. Otherwise the flag keeps later Backend calls from
// ever choosing Qt.
void TApplication::InitializeHeadless() {
    if (!gBackend) {
        gHeadlessOnly = true;
        MakeHeadless();
    }
}

// The first form created becomes the main form. DoCreate runs after the constructor has finished,
// so OnCreate sees a whole form.
void TApplication::FormCreated(TForm* form) {
    if (!FMainForm) FMainForm = form;
    form->DoCreate();
}

// An exception from Show is handled, and the loop runs only if the main form is still visible and
// not terminated. Terminated is cleared at the start and is true after Run returns.
void TApplication::Run() {
    if (!FMainForm) return;
    FTerminated = false;
    try {
        FMainForm->Show();
    } catch (const std::exception& e) {
        HandleException(e);
    }
    if (!FTerminated && FMainForm->Visible()) Backend().RunMain(*FMainForm);
    FTerminated = true;
}

void TApplication::ProcessMessages() { Backend().ProcessMessages(); }

bool TApplication::HasWindows() const { return !Backend().IsHeadless(); }

void TApplication::HandleException(const std::exception& e) {
    // EAbort is dropped silently, and an assigned OnException replaces the error box.
    if (dynamic_cast<const EAbort*>(&e)) return;
    if (OnException) {
        OnException(e);
        return;
    }
    MessageDlg(e.what(), TMsgDlgType::mtError, {mrOk});
}

// The low four bits choose the buttons and the next four the kind; no icon leaves Kind empty.
int TApplication::MessageBox(const std::string& text, const std::string& caption, int flags) {
    MessageBoxRequest request;
    request.Caption = caption;
    request.Text = text;
    switch (flags & 0xF) {
    case MB_OKCANCEL: request.Buttons = {mrOk, mrCancel}; break;
    case MB_ABORTRETRYIGNORE: request.Buttons = {mrAbort, mrRetry, mrIgnore}; break;
    case MB_YESNOCANCEL: request.Buttons = {mrYes, mrNo, mrCancel}; break;
    case MB_YESNO: request.Buttons = {mrYes, mrNo}; break;
    case MB_RETRYCANCEL: request.Buttons = {mrRetry, mrCancel}; break;
    default: request.Buttons = {mrOk}; break;
    }
    std::size_t defaultIndex = 0;
    if (flags & MB_DEFBUTTON2) defaultIndex = 1;
    if (flags & MB_DEFBUTTON3) defaultIndex = 2;
    // The default index is clamped to the buttons present: MB_DEFBUTTON3 with MB_YESNO gives
    // min(2,1)=1, so mrNo. When both default flags are set, the third wins.
    request.Default = request.Buttons[std::min(defaultIndex, request.Buttons.size() - 1)];
    switch (flags & 0xF0) {
    case MB_ICONERROR: request.Kind = "Error"; break;
    case MB_ICONQUESTION: request.Kind = "Confirmation"; break;
    case MB_ICONWARNING: request.Kind = "Warning"; break;
    case MB_ICONINFORMATION: request.Kind = "Information"; break;
    default: break;
    }
    return AskUser(request);  // the ID_ constants equal the modal results
}

void TApplication::TimerChanged(TTimer* timer, bool registered) {
    // The timer is removed first so it is listed at most once; unregistering only removes it.
    FTimers.erase(std::remove(FTimers.begin(), FTimers.end(), timer), FTimers.end());
    if (registered) FTimers.push_back(timer);
}

bool TApplication::FireDueTimers() {
    const auto now = std::chrono::steady_clock::now();
    // Due timers are collected before any fires, because a handler may change FTimers while the
    // loop runs.
    std::vector<TTimer*> due;
    for (TTimer* t : FTimers)
        if (t->Enabled() && t->Due() <= now) due.push_back(t);
    bool fired = false;
    for (TTimer* t : due) {
        // A handler may free or stop other timers: fire only those still registered and enabled.
        if (std::find(FTimers.begin(), FTimers.end(), t) == FTimers.end() || !t->Enabled()) continue;
        fired = true;
        try {
            t->Fire();
        } catch (const std::exception& e) {
            HandleException(e);
        }
    }
    return fired;
}

std::chrono::steady_clock::duration TApplication::TimeToNextTimer() const {
    auto best = std::chrono::steady_clock::duration::max();
    const auto now = std::chrono::steady_clock::now();
    for (TTimer* t : FTimers)
        if (t->Enabled()) best = std::min(best, std::max(t->Due() - now, std::chrono::steady_clock::duration::zero()));
    return best;
}

// Timers come first, and a scripted action runs only when no timer fired. An exception from the
// action is handled and still counts as work done.
bool TApplication::Idle(TForm& form) {
    if (FireDueTimers()) return true;
    try {
        return FormsScript::detail::RunActionFor(form);
    } catch (const std::exception& e) {
        HandleException(e);
        return true;
    }
}

void TApplication::LeaveModal(TForm* form) {
    // Every entry for the form is removed, not just the innermost one.
    FModalForms.erase(std::remove(FModalForms.begin(), FModalForms.end(), form), FModalForms.end());
}

// --- screen ---------------------------------------------------------------------------------

int TScreen::Width() const {
    int width = 0, height = 0;
    // Each call asks the back end again, which fills both sizes.
    Backend().ScreenSize(width, height);
    return width;
}

int TScreen::Height() const {
    int width = 0, height = 0;
    Backend().ScreenSize(width, height);
    return height;
}

// The back end is told only when the cursor actually changes.
void TScreen::SetCursor(TCursor value) {
    if (value == FCursor) return;
    FCursor = value;
    Backend().CursorChanged(value);
}

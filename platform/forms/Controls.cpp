// Controls and windowed controls: parents, bounds, visibility, enabling and the focus.
#include "Controls.h"

#include <algorithm>

#include "Backend.h"
#include "Forms.h"

TControl::TControl(TComponent* AOwner) : TComponent(AOwner) {}

// The peer goes first. The control then leaves its parent's list and tells the form, so that the
// form's active and entered controls do not keep pointing at it.
TControl::~TControl() {
    FPeer.reset();
    if (FParent) {
        auto& list = FParent->FControls;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        if (TForm* form = FParent->ParentForm()) form->ControlRemoved(this);
        FParent = nullptr;
    }
}

// Setting the same parent returns early, so a control is never pushed twice into one list.
void TControl::SetParent(TWinControl* parent) {
    if (parent == FParent) return;
    if (FParent) {
        auto& list = FParent->FControls;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        if (TForm* form = FParent->ParentForm()) form->ControlRemoved(this);
    }
    FParent = parent;
    // The peer belongs to the old placement: it is dropped, and for a new parent ControlAdded
    // gives the back end the chance to make another. Without a parent the control has no peer.
    FPeer.reset();
    if (FParent) {
        FParent->FControls.push_back(this);
        Backend().ControlAdded(*this);
    }
}

// The walk starts at this control itself, so a form returns itself. A chain that reaches no form
// yields nullptr.
TForm* TControl::ParentForm() const {
    const TControl* c = this;
    while (c) {
        if (auto* form = dynamic_cast<const TForm*>(c)) return const_cast<TForm*>(form);
        c = c->FParent;
    }
    return nullptr;
}

void TControl::SetBounds(int left, int top, int width, int height) {
    if (left == FLeft && top == FTop && width == FWidth && height == FHeight) return;
    // The sizes are compared after clamping to zero. With FWidth 0, a width of -5 stores 0 and is
    // not a resize, yet Changed still runs, because the early return compares the unclamped
    // values.
    const bool resized = std::max(0, width) != FWidth || std::max(0, height) != FHeight;
    FLeft = left;
    FTop = top;
    FWidth = std::max(0, width);
    FHeight = std::max(0, height);
    Changed();
    if (resized) SizeChanged();
}

void TControl::SetAlign(TAlign value) {
    if (FAlign == value) return;
    FAlign = value;
    if (FParent) FParent->AlignControls();
}

// Each edge, in the order top, bottom, left, right, takes a strip off the remaining rectangle, and
// every alClient control gets what is left. For a 200x100 client with a top control 20 high and a
// left control 50 wide, the top control gets (0,0,200,20), the left control gets (0,20,50,80) and
// the client controls get (50,20,150,80). Invisible controls take no space.
void TWinControl::AlignControls() {
    int left = 0, top = 0, right = ClientWidth(), bottom = ClientHeight();
    const auto place = [](TControl* c, int l, int t, int w, int h) { c->SetBounds(l, t, w, h); };
    for (TAlign edge : {TAlign::alTop, TAlign::alBottom, TAlign::alLeft, TAlign::alRight})
        for (TControl* c : FControls) {
            if (c->Align() != edge || !c->Visible()) continue;
            switch (edge) {
            case TAlign::alTop:
                place(c, left, top, right - left, c->Height());
                top += c->Height();
                break;
            case TAlign::alBottom:
                bottom -= c->Height();
                place(c, left, bottom, right - left, c->Height());
                break;
            case TAlign::alLeft:
                place(c, left, top, c->Width(), bottom - top);
                left += c->Width();
                break;
            default:
                right -= c->Width();
                place(c, right, top, c->Width(), bottom - top);
                break;
            }
        }
    for (TControl* c : FControls)
        if (c->Align() == TAlign::alClient && c->Visible()) place(c, left, top, right - left, bottom - top);
}

void TControl::SetVisible(bool value) {
    if (FVisible == value) return;
    FVisible = value;
    Changed();
}

// The chain is visible only up to the first form. A visible control with no form above it is not
// showing.
bool TControl::Showing() const {
    for (const TControl* c = this; c; c = c->FParent) {
        if (!c->FVisible) return false;
        if (dynamic_cast<const TForm*>(c)) return true;
    }
    return false;
}

void TControl::SetEnabled(bool value) {
    if (FEnabled == value) return;
    FEnabled = value;
    Changed();
    // Children of a windowed control follow their parent's effective state.
    if (auto* win = dynamic_cast<TWinControl*>(this))
        for (int i = 0; i < win->ControlCount(); ++i) win->Controls(i)->Changed();
}

// Any disabled ancestor disables the control, whatever its own flag says.
bool TControl::EffectivelyEnabled() const {
    for (const TControl* c = this; c; c = c->FParent)
        if (!c->FEnabled) return false;
    return true;
}

void TControl::SetCaption(const std::string& value) {
    if (FCaption == value) return;
    FCaption = value;
    Changed();
}

void TControl::SetColor(TColor value) {
    if (FColor == value) return;
    FColor = value;
    Changed();
}

void TControl::Click() {
    if (OnClick) OnClick(this);
}

void TControl::Invalidate(bool erase) {
    if (FPeer) FPeer->Invalidate(erase);
}

// The new peer syncs at once, so it shows the control's current state.
void TControl::SetPeer(std::unique_ptr<ControlPeer> peer) {
    FPeer = std::move(peer);
    if (FPeer) FPeer->Sync();
}

void TControl::Changed() {
    if (FPeer) FPeer->Sync();
}

TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner) {}

TWinControl::~TWinControl() {
    // Owned controls go first, while this parent is still whole; others are only detached.
    DestroyComponents();
    // Remaining children are taken from the back and only lose their peer and parent pointer; the
    // form is not told about them.
    while (!FControls.empty()) {
        TControl* c = FControls.back();
        FControls.pop_back();
        c->FPeer.reset();
        c->FParent = nullptr;
    }
}

TControl* TWinControl::Controls(int index) const {
    // An index out of range gives nullptr instead of throwing.
    if (index < 0 || index >= ControlCount()) return nullptr;
    return FControls[static_cast<std::size_t>(index)];
}

// Without a form nothing happens. The form's active control is set first, firing OnExit and
// OnEnter, and then the peer takes the focus.
void TWinControl::SetFocus() {
    TForm* form = ParentForm();
    if (!form) return;
    form->SetActiveControl(this);
    if (Peer()) Peer()->SetFocus();
}

bool TWinControl::Focused() const {
    TForm* form = ParentForm();
    return form && form->ActiveControl() == this;
}

bool TWinControl::CanFocus() const { return Showing() && EffectivelyEnabled(); }

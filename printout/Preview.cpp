// The print preview: activation through the job's events, the page cache, rendering in order,
// zoom states, click zoom, drag scrolling and painting.
#include "Preview.h"

#include <algorithm>

#include "Printers.h"

tPrintPreview::tPrintPreview(TComponent* AOwner) : TScrollBox(AOwner) {
    SetColor(clGray);
    SetBounds(Left(), Top(), 128, 128);
}

tPrintPreview::~tPrintPreview() {
    try {
        SetPrintout(nullptr);
    } catch (...) {
        // An OnRelease that raises cannot stop the preview from going.
    }
}

// --- binding and activation ---------------------------------------------------------------------

void tPrintPreview::SetPrintout(tPrintout* printout) {
    // Deactivating first lets the old printout get its OnRelease while it is still bound. Its
    // change notification is then dropped so it no longer refreshes this preview.
    SetActive(false);
    if (FPrintout) FPrintout->SetChangeNotification(nullptr);
    FPrintout = printout;
    // The printout calls this back on a change, for instance from SetOrientation, and the preview
    // then drops its pages and lays out again.
    if (FPrintout) FPrintout->SetChangeNotification([this] { Refresh(); });
    // With a null printout this leaves the preview inactive. If OnPrepare or OnHasData vetoes or
    // raises, the call raises after OnRelease, and the new printout stays bound while the preview
    // stays inactive.
    SetActive(true);
}

// Asking for the printer index is the probe: it raises when there is no printer. A printout
// without an OnPrintPage handler cannot be previewed either.
bool tPrintPreview::CanActivate() const {
    if (!FPrintout || !FPrintout->OnPrintPage) return false;
    try {
        Printer()->PrinterIndex();
        return true;
    } catch (const Exception&) {
        return false;  // no printer: inactive, silently
    }
}

void tPrintPreview::SetActive(bool requested) {
    // A request to activate that CanActivate refuses behaves as a request to deactivate.
    const bool wanted = requested && CanActivate();
    // The destructor runs on every exit, including the returns and the exceptions raised below, so
    // the cache and the layout are always redone after any change of state.
    struct RefreshAtEnd {
        tPrintPreview* Self;
        ~RefreshAtEnd() { Self->Refresh(); }
    } refreshAtEnd{this};
    // Without a printout, wanted is always false, so the flag is only cleared and there is nothing
    // to release.
    if (wanted == FActive || !FPrintout) {
        FActive = wanted;
        return;
    }
    if (!wanted) {
        // The flag is cleared before OnRelease, so the preview is inactive even when OnRelease
        // raises.
        FActive = false;
        if (FPrintout->OnRelease) FPrintout->OnRelease(this);
        return;
    }
    // OnPrepare and OnHasData share this flag. OnHasData is asked only when OnPrepare left it
    // true.
    bool success = true;
    try {
        if (FPrintout->OnPrepare) FPrintout->OnPrepare(this, success);
        if (success && FPrintout->OnHasData) FPrintout->OnHasData(this, success);
    } catch (...) {
        // FActive is still false here, so a handler that raises leaves the preview inactive and
        // released.
        if (FPrintout->OnRelease) FPrintout->OnRelease(this);
        throw;
    }
    if (!success) {
        if (FPrintout->OnRelease) FPrintout->OnRelease(this);
        // Abort raises, so FActive is never set for a vetoed activation.
        Abort();
    }
    FActive = true;
}

void tPrintPreview::Refresh() {
    // The final page number and the render position go too, so page rendering in order restarts
    // from page 1. When inactive, FInfo keeps its old values, but Layout shows no sheet.
    ClearCache();
    FFinalPageNumber = 0;
    FRenderPos = 0;
    if (FActive) FPrintout->ComputePrintInformation(FInfo);
    Layout(false);
    Invalidate();
}

// --- layout ---------------------------------------------------------------------------------------

void tPrintPreview::Layout(bool forced) {
    TRect sheet{};
    // This is the page size in screen pixels at 100 %. For example, 5100 printer pixels at 600 ppi
    // on a 96 ppi screen gives 5100*96/600 = 816.
    const int naturalWidth =
        FInfo.PixelsPerInch.x > 0 ? FInfo.PhysicalPageSize.x * ScreenPixelsPerInch / FInfo.PixelsPerInch.x : 0;
    const int naturalHeight =
        FInfo.PixelsPerInch.y > 0 ? FInfo.PhysicalPageSize.y * ScreenPixelsPerInch / FInfo.PixelsPerInch.y : 0;
    // Metrics without a size (a printer that reports none) show no sheet rather than divide by 0.
    const bool showSheet = FActive && naturalWidth > 0 && naturalHeight > 0;
    if (showSheet) {
        // At least 96 pixels, so a tiny window still gives a positive fitted zoom.
        const int width = std::max(96, ClientWidth() - 2 * FMargin);
        const int height = std::max(96, ClientHeight() - 2 * FMargin);
        // Page width leaves room for a vertical scroll bar. Full page takes the smaller fit: 980
        // by 700 pixels against an 816 by 1056 sheet gives min(120, 66) = 66 %.
        if (FZoomState == zsPageWidth) FZoom = (width - ScrollBarWidth) * 100 / naturalWidth;
        else if (FZoomState == zsFullPage) FZoom = std::min(width * 100 / naturalWidth, height * 100 / naturalHeight);
        // In the custom state FZoom is kept as set. At 66 % the 816-pixel sheet is 538 pixels
        // wide, starting at the margin.
        sheet = TRect{FMargin, FMargin, FMargin + naturalWidth * FZoom / 100, FMargin + naturalHeight * FZoom / 100};
    }
    // A forced layout, as on a resize, sets the scroll ranges and raises Changed even when the
    // sheet kept its size.
    const bool changed = !(sheet == FSheet);
    if (!forced && !changed) return;
    FSheet = sheet;
    // The margin is added on the far side as well. With no sheet both ranges are 0.
    const int border = showSheet ? FMargin : 0;
    HorzScrollBar.SetRange(sheet.Right + border);
    VertScrollBar.SetRange(sheet.Bottom + border);
    // The window's scroll bars follow the new ranges at once: a sheet that now fits shows none.
    TControl::Changed();
    if (changed) Invalidate(true);
    Changed();
}

void tPrintPreview::Resized() { Layout(true); }

// --- rendering and the cache ----------------------------------------------------------------------

const TMetafile* tPrintPreview::CachedPage(int n) const {
    // Pages are numbered from 1. A page never rendered, or evicted by Trim, has a null slot and
    // counts as not cached.
    if (n < 1 || n > static_cast<int>(FPages.size())) return nullptr;
    return FPages[static_cast<std::size_t>(n - 1)].get();
}

void tPrintPreview::ClearCache() {
    FPages.clear();
    FOrder.clear();
}

const TMetafile* tPrintPreview::RenderPage(int n) {
    // A cached page is returned without running the page handler again.
    if (const TMetafile* cached = CachedPage(n)) return cached;
    // FFinalPageNumber 0 means the last page is not yet known. Past a known last page there is
    // nothing to render.
    if (!FActive || n < 1 || (FFinalPageNumber > 0 && FFinalPageNumber < n)) return nullptr;
    auto page = std::make_unique<TMetafile>();
    page->SetWidth(FInfo.PhysicalPageSize.x);
    page->SetHeight(FInfo.PhysicalPageSize.y);
    // The recording measures text as the printer does, so pages break as they do on paper.
    TDeviceCaps caps;
    caps.LogPixelsX = FInfo.PixelsPerInch.x;
    caps.LogPixelsY = FInfo.PixelsPerInch.y;
    caps.PhysicalWidth = FInfo.PhysicalPageSize.x;
    caps.PhysicalHeight = FInfo.PhysicalPageSize.y;
    caps.PhysicalOffsetX = FInfo.PhysicalOffset.x;
    caps.PhysicalOffsetY = FInfo.PhysicalOffset.y;
    caps.HorzRes = FInfo.PhysicalPageSize.x - 2 * FInfo.PhysicalOffset.x;
    caps.VertRes = FInfo.PhysicalPageSize.y - 2 * FInfo.PhysicalOffset.y;
    bool moreData = false;
    // In a non-text map mode, the window extent is the page in logical units. For mmLoMetric, a
    // 5100-pixel page at 600 ppi gives 5100*254/600 = 2159 units across. The negative y units per
    // inch make y grow upward.
    const auto renderOn = [&](TCanvas& canvas) {
        if (FPrintout->MapMode != mmText && FInfo.PixelsPerInch.x > 0 && FInfo.PixelsPerInch.y > 0) {
            const TPoint unitsPerInch = FPrintout->LogicalUnitsPerInch();
            canvas.SetMapMode(MM_ANISOTROPIC);
            canvas.SetWindowExt(FInfo.PhysicalPageSize.x * unitsPerInch.x / FInfo.PixelsPerInch.x,
                                FInfo.PhysicalPageSize.y * unitsPerInch.y / FInfo.PixelsPerInch.y);
            canvas.SetViewportExt(FInfo.PhysicalPageSize.x, FInfo.PhysicalPageSize.y);
        } else {
            canvas.SetMapMode(MM_TEXT);
        }
        // The canvas is reset just as the printer's page loop resets it, so the handler starts
        // from the same state in the preview and on paper.
        FPrintout->ResetCanvas(canvas);
        // The handler sets moreData when another page follows this one.
        FPrintout->OnPrintPage(this, canvas, FInfo, n, moreData);
    };
    // Without RecordPages, the handler draws on a canvas with no target. It still reports
    // moreData, but the stored metafile holds no drawing.
    if (RecordPages) {
        TMetafileCanvas canvas(*page, &caps);
        renderOn(canvas);
    } else {
        TCanvas canvas(nullptr, caps);
        renderOn(canvas);
    }
    if (!moreData) FFinalPageNumber = n;
    Store(n, std::move(page));
    // With a cache of at least one page, Trim keeps the page just stored, so this returns it.
    return CachedPage(n);
}

void tPrintPreview::Store(int n, std::unique_ptr<TMetafile> page) {
    // Slots between the old size and n stay null until those pages are rendered.
    if (static_cast<int>(FPages.size()) < n) FPages.resize(static_cast<std::size_t>(n));
    FPages[static_cast<std::size_t>(n - 1)] = std::move(page);
    // FOrder lists pages oldest first. With a cache of 3 holding pages 1 to 3, storing page 4
    // evicts page 1.
    FOrder.push_back(n);
    Trim();
}

void tPrintPreview::Trim() {
    while (static_cast<int>(FOrder.size()) > FPageCache) {
        // Only the slot is emptied, so the vector keeps its size and page numbers keep their
        // slots.
        FPages[static_cast<std::size_t>(FOrder.front() - 1)].reset();
        FOrder.pop_front();
    }
}

const TMetafile* tPrintPreview::WantedPage() {
    if (!FActive) return nullptr;
    // A jump ahead renders every page in order from the last one rendered in sequence. Wanting
    // page 10 after page 2, with 6 as the last page, renders pages 3 to 6, stops when page 6
    // reports no more data, and moves to page 6.
    if (FFinalPageNumber == 0 && FPageNumber > FRenderPos + 1) {
        // Far ahead of what was rendered: every page in order, up to the wanted or the last one.
        for (int n = FRenderPos + 1;; ++n) {
            if (!RenderPage(n)) break;
            FRenderPos = n;
            if (FFinalPageNumber > 0 || n >= FPageNumber) break;
        }
        // The wanted page is clamped to the last page rendered. If even the first render failed,
        // it falls back to 1.
        FPageNumber = std::max(1, FRenderPos);
        Changed();
    }
    return RenderPage(FPageNumber);
}

// --- properties -----------------------------------------------------------------------------------

void tPrintPreview::SetPageNumber(int value) {
    int n = value;
    // A known last page caps the request, so 9 becomes 6 when page 6 is last. Values below 1 are
    // ignored.
    if (FFinalPageNumber > 0 && FFinalPageNumber < n) n = FFinalPageNumber;
    if (n == FPageNumber || n < 1) return;
    FPageNumber = n;
    Invalidate(false);
    Changed();
    // The page is rendered at once, and this can move FPageNumber back again.
    WantedPage();
}

void tPrintPreview::SetFinalPageNumber(int value) {
    // 0 is accepted and marks the last page unknown. Lowering the last page below the current page
    // moves the view back to it.
    if (value < 0 || value == FFinalPageNumber) return;
    FFinalPageNumber = value;
    if (value >= 1 && value < FPageNumber) SetPageNumber(value);
}

void tPrintPreview::SetMargin(int value) {
    if (value == FMargin) return;
    // A value outside 1 to 255 leaves the margin as it was, but the layout still runs.
    if (value >= 1 && value <= 255) FMargin = value;
    Layout(false);
}

void tPrintPreview::SetPageCache(int value) {
    if (value < 1) return;
    FPageCache = value;
    // A smaller cache evicts the oldest pages at once.
    Trim();
}

void tPrintPreview::SetZoom(int value) {
    if (value == FZoom || value < 10 || value > 500) return;
    FZoom = value;
    // A set zoom switches to the custom state, so Layout keeps the value instead of refitting.
    FZoomState = zsCustom;
    Layout(false);
}

void tPrintPreview::SetZoomState(tZoomState value) {
    if (value == FZoomState) return;
    // A fitted state recomputes FZoom in Layout. zsCustom keeps the current FZoom.
    FZoomState = value;
    Layout(false);
}

void tPrintPreview::Changed() {
    if (OnChange) OnChange(this);
}

// --- mouse ----------------------------------------------------------------------------------------

void tPrintPreview::MouseDown(TMouseButton button, int x, int y) {
    if (!FActive) return;
    if (button == TMouseButton::mbLeft && AllowZoom) {
        // A left click in a custom zoom goes back to the full page. In a fitted zoom it shows 100
        // % centred on the clicked point.
        if (FZoomState == zsCustom) {
            SetZoomState(zsFullPage);
            return;
        }
        const int width = FSheet.Right - FSheet.Left, height = FSheet.Bottom - FSheet.Top;
        if (width <= 0 || height <= 0) return;
        // The clicked point is given in thousandths of the sheet. On a 538-pixel sheet at left 10,
        // unscrolled, a click at x 279 gives (279-10)*1000/538 = 500.
        const int fx = (x + HorzScrollBar.Position() - FSheet.Left) * 1000 / width;
        const int fy = (y + VertScrollBar.Position() - FSheet.Top) * 1000 / height;
        // 100 % in the custom state even when the fitted zoom happened to be 100 already.
        FZoom = 100;
        FZoomState = zsCustom;
        Layout(false);
        const int newWidth = FSheet.Right - FSheet.Left, newHeight = FSheet.Bottom - FSheet.Top;
        // This centres that fraction in the client area. At 100 % the sheet is 816 wide, so with a
        // client width of 600 the position is 10+408-300 = 118.
        HorzScrollBar.SetPosition(FSheet.Left + newWidth * fx / 1000 - ClientWidth() / 2);
        VertScrollBar.SetPosition(FSheet.Top + newHeight * fy / 1000 - ClientHeight() / 2);
    } else if (button == TMouseButton::mbRight && AllowDrag) {
        // A right press starts a drag from the pressed point.
        FDragging = true;
        FDragX = x;
        FDragY = y;
        Screen->SetCursor(DragCursor);
    }
}

void tPrintPreview::MouseMove(int x, int y) {
    if (!FDragging) return;
    // The scroll position moves against the mouse, so the sheet follows the pointer. A move 20
    // pixels left scrolls 20 pixels right.
    HorzScrollBar.SetPosition(HorzScrollBar.Position() + FDragX - x);
    VertScrollBar.SetPosition(VertScrollBar.Position() + FDragY - y);
    FDragX = x;
    FDragY = y;
}

void tPrintPreview::MouseUp(TMouseButton button, int, int) {
    // Only the release of the right button ends a drag.
    if (button != TMouseButton::mbRight || !FDragging) return;
    FDragging = false;
    Screen->SetCursor(crDefault);
}

// --- painting -------------------------------------------------------------------------------------

void tPrintPreview::Paint(TCanvas& canvas) {
    if (!FActive) return;
    const int dx = HorzScrollBar.Position(), dy = VertScrollBar.Position();
    // The sheet is shifted into client coordinates by the scroll positions.
    const TRect sheet{FSheet.Left - dx, FSheet.Top - dy, FSheet.Right - dx, FSheet.Bottom - dy};
    canvas.Pen.Color = clBlack;
    canvas.Pen.Style = psSolid;
    canvas.Brush.Color = clWhite;
    canvas.Brush.Style = bsSolid;
    // A black frame sits one pixel outside the sheet, with a four-pixel shadow to the right and
    // below.
    canvas.Rectangle(sheet.Left - 1, sheet.Top - 1, sheet.Right + 1, sheet.Bottom + 1);
    canvas.Brush.Color = clBlack;
    canvas.FillRect(TRect{sheet.Right, sheet.Top + 4, sheet.Right + 4, sheet.Bottom + 4});
    canvas.FillRect(TRect{sheet.Left + 4, sheet.Bottom, sheet.Right + 4, sheet.Bottom + 4});
    // Painting is what renders pages: the wanted page, and any pages before it in order, are
    // produced here. Without a page the sheet stays white.
    if (const TMetafile* page = WantedPage()) canvas.StretchDraw(sheet, *page);
}

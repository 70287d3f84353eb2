// The printer object and the CUPS printers reached through Qt's print support.
#include "Printers.h"

#include "CupsJobs.h"
#include "PdfPrinter.h"
#include "internal/FontEngine.h"
#include "internal/QtCanvas.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

namespace {

// The texts of the EPrinter errors raised below; Printers.h quotes them word for word in its
// declarations' comments, so both must change together.
const char* const kNoPrinter = "There is no default printer currently selected";
const char* const kIndexError = "Printer index out of range";
const char* const kPrinting = "Printing in progress";
const char* const kNotPrinting = "Printer is not currently printing";

/// Whether the program's printer object lists the system's printers (see OfferSystemPrinters).
bool gSystemPrinters = true;

}  // namespace

// Only read by Printer() when it creates the printer object, so a printer object that already
// exists keeps its list.
void OfferSystemPrinters(bool offered) { gSystemPrinters = offered; }

namespace {

/// An anonymous file in memory that the toolkit's PDF output is written to by name: its writer
/// takes a file name, not a stream. Gone when closed.
class MemoryFile {
public:
    // memfd_create gives a file that lives only in memory; MFD_CLOEXEC keeps it out of child
    // processes. When it fails, FFd is -1, Valid() is false, and BeginJob gives up.
    MemoryFile() : FFd(memfd_create("vetra-job", MFD_CLOEXEC)) {}
    ~MemoryFile() {
        if (FFd >= 0) close(FFd);
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    bool Valid() const { return FFd >= 0; }
    // A second open by this name reaches the same memory file, so what QPrinter writes through the
    // name is what Read sees; fd 7 gives "/proc/self/fd/7".
    QString Path() const { return QStringLiteral("/proc/self/fd/%1").arg(FFd); }
    /// The whole content; false when it cannot be read.
    bool Read(std::string& data) const {
        // The size comes from fstat. pread reads at explicit offsets, so no file position has to
        // be rewound first.
        struct stat st {};
        if (fstat(FFd, &st) != 0) return false;
        data.resize(std::size_t(st.st_size));
        std::size_t done = 0;
        while (done < data.size()) {
            const ssize_t n = pread(FFd, data.data() + done, data.size() - done, off_t(done));
            // An error, or the file ending before the size fstat gave, fails the whole read; EINTR
            // is not retried.
            if (n <= 0) return false;
            done += std::size_t(n);
        }
        return true;
    }

private:
    int FFd;
};

/// A CUPS printer (a queue, a class or an instance "queue/instance"). Its metrics are those
/// QPrinter gives for the destination: its resolution, on the toolkit's paper (A4, whatever paper
/// the destination takes by default); a job is painted into a PDF document of that paper and
/// resolution, in grey when the destination's colour mode is monochrome (as the toolkit printed
/// to it), and handed to the queue when it ends, so that what the print system answers (jobs
/// refused, the queue stopped or gone, the document refused, the server unreachable) reaches
/// the program.
class QtPrinterDevice : public TPrinterDevice {
public:
    explicit QtPrinterDevice(const QPrinterInfo& info) : FInfo(info) {}
    // Releases a job that got neither EndJob nor AbortJob.
    ~QtPrinterDevice() override { Finish(); }
    std::string Name() const override { return FInfo.printerName().toStdString(); }

    /// Asked once per orientation: every query of a CUPS printer is a round trip to the server.
    TDeviceCaps Caps(TPrinterOrientation orientation) const override {
        // Slot 0 holds portrait, slot 1 landscape; the slots are mutable so the const Caps can
        // fill them.
        std::optional<TDeviceCaps>& cached = FCaps[orientation == poLandscape ? 1 : 0];
        if (!cached) {
            QPrinter printer(FInfo, QPrinter::HighResolution);
            printer.setFullPage(true);
            printer.setPageOrientation(orientation == poLandscape ? QPageLayout::Landscape : QPageLayout::Portrait);
            cached = CapsOf(printer);
            // FPageSize and FResolution are set only on an orientation's first query; BeginJob
            // calls Caps first, so they hold a value before the writer uses them.
            FPageSize = printer.pageLayout().pageSize();
            FResolution = printer.resolution();
        }
        return *cached;
    }

    TCanvasBackend* BeginJob(const std::string& title, TPrinterOrientation orientation, int copies) override {
        // Called for FPageSize and FResolution, not for the result.
        Caps(orientation);
        // A paper of a standard size is named to the queue; another is left to the document.
        const std::string media = FPageSize.id() == QPageSize::Custom ? std::string() : FPageSize.key().toStdString();
        FJob = cupsjobs::TJob{Name(), AnsiText(title).toStdString(), media, copies, orientation == poLandscape};
        FFile = std::make_unique<MemoryFile>();
        if (!FFile->Valid()) {
            Finish();
            throw EPrinter("Printer \"" + Name() + "\" cannot start the job");
        }
        // The writer is a separate PDF QPrinter, not the CUPS printer: the document goes to the
        // memory file, and EndJob hands it to Submit.
        FWriter = std::make_unique<QPrinter>(QPrinter::HighResolution);
        FWriter->setOutputFormat(QPrinter::PdfFormat);
        FWriter->setOutputFileName(FFile->Path());
        // The same resolution Caps reported, so the device pixels the canvas was measured in match
        // the PDF's.
        FWriter->setResolution(FResolution);
        FWriter->setDocName(AnsiText(title));
        FWriter->setCreator("vetra");
        FWriter->setColorMode(cupsjobs::PrintsMonochrome(Name()) ? QPrinter::GrayScale : QPrinter::Color);
        // The whole sheet is the paint area: the origin is the sheet's corner.
        FWriter->setFullPage(true);
        FWriter->setPageLayout(QPageLayout(FPageSize,
                                           orientation == poLandscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                                           QMarginsF(0, 0, 0, 0)));
        FPainter = std::make_unique<QPainter>();
        // Finish drops the file and writer made so far, so a failed start leaves no job behind.
        if (!FPainter->begin(FWriter.get())) {
            Finish();
            throw EPrinter("Printer \"" + Name() + "\" cannot start the job");
        }
        // The backend draws through FPainter; Finish resets it before the painter.
        FBackend = CreatePainterBackend(FPainter.get());
        return FBackend.get();
    }
    void NewPage() override {
        if (FWriter) FWriter->newPage();
    }
    void EndJob() override {
        if (!FWriter) return;
        // end() completes the PDF in the memory file. The document is read only when end()
        // succeeded.
        const bool ended = FPainter->end();
        std::string document;
        const bool read = ended && FFile->Read(document);
        // Job state is released before Submit, so a refused job still leaves the device ready for
        // the next BeginJob.
        Finish();
        // A local failure to finish also raises EPrintJobRefused, so callers handle one kind of
        // error for a job that does not print.
        if (!read) throw EPrintJobRefused("Printer \"" + Name() + "\" cannot finish the job");
        const std::string answer = cupsjobs::Submit(FJob, document);
        if (!answer.empty()) throw EPrintJobRefused("Printer \"" + Name() + "\" did not take the job: " + answer);
    }
    void AbortJob() override { Finish(); }

private:
    static TDeviceCaps CapsOf(QPrinter& printer) {
        TDeviceCaps caps;
        caps.LogPixelsX = caps.LogPixelsY = printer.resolution();
        const QRectF paper = printer.paperRect(QPrinter::DevicePixel);
        const QRectF page = printer.pageLayout().paintRectPixels(printer.resolution());
        // Adding 0.5 rounds the non-negative sizes to the nearest pixel: 9916.7 becomes 9917,
        // 9916.4 becomes 9916.
        caps.PhysicalWidth = int(paper.width() + 0.5);
        caps.PhysicalHeight = int(paper.height() + 0.5);
        // The paint rectangle's corner, measured from the sheet's corner; the canvas uses it as
        // its origin.
        caps.PhysicalOffsetX = int(page.left() + 0.5);
        caps.PhysicalOffsetY = int(page.top() + 0.5);
        caps.HorzRes = int(page.width() + 0.5);
        caps.VertRes = int(page.height() + 0.5);
        return caps;
    }
    // The order is the backend before the painter it uses, the painter ended before its writer
    // goes, and the file last. Every step tolerates parts that were never made, so Finish may run
    // twice.
    void Finish() {
        FBackend.reset();
        if (FPainter && FPainter->isActive()) FPainter->end();
        FPainter.reset();
        FWriter.reset();
        FFile.reset();
    }

    QPrinterInfo FInfo;
    mutable std::optional<TDeviceCaps> FCaps[2];
    mutable QPageSize FPageSize;
    // Used only if no Caps call has run, which BeginJob prevents.
    mutable int FResolution = 1200;
    cupsjobs::TJob FJob;
    std::unique_ptr<MemoryFile> FFile;
    std::unique_ptr<QPrinter> FWriter;
    std::unique_ptr<QPainter> FPainter;
    std::unique_ptr<TCanvasBackend> FBackend;
};

// Printer() and SetPrinter share this one slot.
std::unique_ptr<TPrinter>& Instance() {
    static std::unique_ptr<TPrinter> printer;
    return printer;
}

}  // namespace

// A running job is dropped, not finished.
TPrinter::~TPrinter() {
    if (FPrinting) Abort();
}

void TPrinter::SetDevices(std::vector<std::unique_ptr<TPrinterDevice>> devices, int defaultIndex) {
    if (FPrinting) throw EPrinter(kPrinting);
    FDevices = std::move(devices);
    // An out-of-range default selects nothing: defaultIndex 3 with three devices gives -1.
    FIndex = (defaultIndex >= 0 && defaultIndex < int(FDevices.size())) ? defaultIndex : -1;
    FOrientation = poPortrait;
    FCopies = 1;
    AttachIdleCanvas();
}

TPrinterDevice* TPrinter::Device(int index) const {
    // Returns nullptr instead of raising, unlike PrinterIndex.
    return (index >= 0 && index < int(FDevices.size())) ? FDevices[size_t(index)].get() : nullptr;
}

std::vector<std::string> TPrinter::Printers() const {
    std::vector<std::string> names;
    for (const auto& d : FDevices) names.push_back(d->Name());
    return names;
}

int TPrinter::PrinterIndex() const {
    if (FIndex < 0) throw EPrinter(kNoPrinter);
    return FIndex;
}

void TPrinter::SetPrinterIndex(int index) {
    if (FPrinting) throw EPrinter(kPrinting);
    if (index == -1) {
        if (FDevices.empty()) throw EPrinter(kNoPrinter);
        // -1 keeps the selected printer (FIndex 2 stays 2) or takes the first one, and still
        // resets orientation and copies below.
        index = FIndex >= 0 ? FIndex : 0;
    }
    if (index < 0 || index >= int(FDevices.size())) throw EPrinter(kIndexError);
    FIndex = index;
    FOrientation = poPortrait;
    FCopies = 1;
    AttachIdleCanvas();
}

void TPrinter::SetOrientation(TPrinterOrientation orientation) {
    // An unchanged value returns before the printing check, so it never raises during a job.
    if (orientation == FOrientation) return;
    if (FPrinting) throw EPrinter(kPrinting);
    FOrientation = orientation;
    AttachIdleCanvas();
}

TPrinterDevice& TPrinter::Selected() const {
    if (FIndex < 0) throw EPrinter(kNoPrinter);
    // FIndex is kept in range by SetDevices and SetPrinterIndex.
    return *FDevices[size_t(FIndex)];
}

TDeviceCaps TPrinter::CurrentCaps() const { return Selected().Caps(FOrientation); }

TCanvas& TPrinter::Canvas() {
    if (!FCanvas) {
        FCanvas = std::make_unique<TCanvas>();
        // With no printer selected, the new canvas stays unattached.
        if (FIndex >= 0) AttachIdleCanvas();
    }
    return *FCanvas;
}

void TPrinter::AttachIdleCanvas() {
    if (!FCanvas) return;
    if (FIndex < 0) {
        FCanvas->Attach(nullptr, TDeviceCaps{});
        return;
    }
    const TDeviceCaps caps = CurrentCaps();
    // Without a backend the canvas only measures. Its origin is offset as in BeginDoc, so
    // coordinates are the same before and during a job.
    FCanvas->Attach(nullptr, caps, TPoint{caps.PhysicalOffsetX, caps.PhysicalOffsetY});
    FCanvas->Font.PixelsPerInch = caps.LogPixelsY;
}

HDC TPrinter::Handle() {
    // Called only for its no-printer error.
    Selected();
    return Canvas().Handle();
}

// The caller owns this canvas; later selection changes do not re-measure it.
std::unique_ptr<TCanvas> TPrinter::CreateIC() {
    const TDeviceCaps caps = CurrentCaps();
    auto ic = std::make_unique<TCanvas>(nullptr, caps);
    ic->Font.PixelsPerInch = caps.LogPixelsY;
    return ic;
}

int TPrinter::PageWidth() { return CurrentCaps().HorzRes; }
int TPrinter::PageHeight() { return CurrentCaps().VertRes; }

void TPrinter::BeginDoc() {
    if (FPrinting) throw EPrinter(kPrinting);
    TPrinterDevice& device = Selected();
    const TDeviceCaps caps = device.Caps(FOrientation);
    // FPrinting is set only after BeginJob returns, so a start that raises leaves the printer
    // idle.
    TCanvasBackend* backend = device.BeginJob(Title, FOrientation, FCopies);
    FPrinting = true;
    FAborted = false;
    FPageNumber = 1;
    Canvas().Attach(backend, caps, TPoint{caps.PhysicalOffsetX, caps.PhysicalOffsetY});
    FCanvas->Font.PixelsPerInch = caps.LogPixelsY;
}

void TPrinter::NewPage() {
    if (!FPrinting) throw EPrinter(kNotPrinting);
    Selected().NewPage();
    ++FPageNumber;
}

void TPrinter::EndDoc() {
    if (!FPrinting) throw EPrinter(kNotPrinting);
    // State is cleared before EndJob, so a refused job still leaves the printer out of its job.
    FPrinting = false;
    FPageNumber = 0;
    try {
        Selected().EndJob();
    } catch (...) {
        // The device's backend is gone either way, so the canvas goes back to measuring before the
        // error passes on.
        AttachIdleCanvas();
        throw;
    }
    AttachIdleCanvas();
}

void TPrinter::Abort() {
    if (!FPrinting) return;
    FPrinting = false;
    // Only Abort sets this flag; BeginDoc clears it.
    FAborted = true;
    FPageNumber = 0;
    Selected().AbortJob();
    AttachIdleCanvas();
}

TPrinter* Printer() {
    auto& printer = Instance();
    if (!printer) {
        EnsureGuiApplication();
        std::vector<std::unique_ptr<TPrinterDevice>> devices;
        int defaultIndex = -1;
        // The default printer's position is recorded while the list is filled.
        if (gSystemPrinters) {
            const QString defaultName = QPrinterInfo::defaultPrinterName();
            for (const QPrinterInfo& info : QPrinterInfo::availablePrinters()) {
                if (info.printerName() == defaultName) defaultIndex = int(devices.size());
                devices.push_back(std::make_unique<QtPrinterDevice>(info));
            }
        }
        // With no CUPS default, the PDF printer appended next is selected: three printers with
        // none the default give index 3.
        if (defaultIndex < 0) defaultIndex = int(devices.size());
        devices.push_back(std::make_unique<TPdfPrinter>());
        printer = std::make_unique<TPrinter>();
        printer->SetDevices(std::move(devices), defaultIndex);
    }
    return printer.get();
}

std::unique_ptr<TPrinter> SetPrinter(std::unique_ptr<TPrinter> printer) {
    // The old object is handed back, not destroyed here; a job it still runs is aborted when the
    // caller destroys it.
    std::unique_ptr<TPrinter> old = std::move(Instance());
    Instance() = std::move(printer);
    return old;
}

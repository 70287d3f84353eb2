// Printing through a real CUPS queue: the test starts a private print server (its own folder,
// configuration and socket) with one queue whose back end keeps every job in a folder, prints a
// job through the printer object as the program does, and reads the job's text back.
#include "Bitmap.h"
#include "Printers.h"
#include "PrintServer.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

using printserver::Command;
using printserver::kQueue;
using printserver::PrintServer;

class CupsPrinting : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Server = new PrintServer();
        Why = Server->Start();
    }
    static void TearDownTestSuite() {
        SetPrinter(nullptr);
        Server->Stop();
        delete Server;
        Server = nullptr;
    }
    void SetUp() override {
        if (Why.empty()) return;
        // A machine set up by the project's own script has the server; there it must run.
        if (std::getenv("CI")) FAIL() << "no private print server: " << Why;
        GTEST_SKIP() << Why;
    }

    /// Waits for the job file the queue's back end writes.
    static fs::path WaitForJob(std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            std::error_code ec;
            for (const auto& entry : fs::directory_iterator(Server->Jobs(), ec))
                if (entry.path().extension() == ".prn") return entry.path();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return {};
    }

    static inline PrintServer* Server = nullptr;
    static inline std::string Why;
};

TEST_F(CupsPrinting, AJobReachesTheQueueWithItsText) {
    TPrinter* printer = Printer();
    const std::vector<std::string> names = printer->Printers();
    int index = -1;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == kQueue) index = int(i);
    ASSERT_GE(index, 0) << "the queue is not among the printers";
    // The server's default printer is the printer object's default; the PDF printer comes last.
    EXPECT_EQ(printer->PrinterIndex(), index);
    EXPECT_EQ(names.back(), "PDF");

    printer->SetPrinterIndex(index);
    EXPECT_GT(printer->PageWidth(), 0);
    EXPECT_GT(printer->PageHeight(), printer->PageWidth());
    printer->Title = "Checksheet through the queue";
    printer->BeginDoc();
    TCanvas& canvas = printer->Canvas();
    canvas.Font.Name = "Arial";
    canvas.Font.SetSize(14);
    canvas.TextOut(300, 300, "Service checksheet page one");
    printer->NewPage();
    canvas.TextOut(300, 300, "Brake test page two");
    printer->EndDoc();

    const fs::path job = WaitForJob(std::chrono::seconds(30));
    ASSERT_FALSE(job.empty()) << Server->Log();
    std::string text;
    ASSERT_EQ(Command("pdftotext '" + job.string() + "' -", &text), 0) << text;
    const std::size_t first = text.find("Service checksheet page one");
    const std::size_t second = text.find("Brake test page two");
    EXPECT_NE(first, std::string::npos) << text;
    EXPECT_NE(second, std::string::npos) << text;
    // Two pages, in order: pdftotext ends each page with a form feed.
    EXPECT_LT(first, text.find('\f'));
    EXPECT_GT(second, text.find('\f'));
}

/// Prints one page on the queue `name` of the printer object; the fault it raises, if any.
std::string PrintOn(const std::string& name) {
    TPrinter* printer = Printer();
    const std::vector<std::string> names = printer->Printers();
    const auto at = std::find(names.begin(), names.end(), name);
    if (at == names.end()) return "no printer " + name;
    printer->SetPrinterIndex(int(at - names.begin()));
    printer->Title = "Refused job";
    printer->BeginDoc();
    printer->Canvas().TextOut(300, 300, "Never printed");
    try {
        printer->EndDoc();
    } catch (const EPrintJobRefused& e) {
        return e.Message;
    }
    return "";
}

/// The description of a printer that takes raster pages only: its server takes a job, then refuses
/// a PDF document once the document has come whole (as it refuses a format it has no filter for).
const char* const kRasterOnlyPrinter =
    "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n*LanguageVersion: English\n"
    "*LanguageEncoding: ISOLatin1\n*PCFileName: \"RASTER.PPD\"\n*Manufacturer: \"Test\"\n*Product: \"(Raster)\"\n"
    "*ModelName: \"Raster\"\n*ShortNickName: \"Raster\"\n*NickName: \"Raster\"\n*PSVersion: \"(3010.000) 0\"\n"
    "*LanguageLevel: \"3\"\n*ColorDevice: True\n*DefaultColorSpace: RGB\n*FileSystem: False\n*Throughput: \"1\"\n"
    "*LandscapeOrientation: Plus90\n*TTRasterizer: Type42\n"
    "*cupsFilter2: \"application/vnd.cups-raster application/vnd.cups-raster 0 -\"\n"
    "*OpenUI *PageSize/Media Size: PickOne\n*DefaultPageSize: A4\n*PageSize A4/A4: \"<</PageSize[595 "
    "842]>>setpagedevice\"\n"
    "*CloseUI: *PageSize\n*OpenUI *PageRegion: PickOne\n*DefaultPageRegion: A4\n"
    "*PageRegion A4/A4: \"<</PageSize[595 842]>>setpagedevice\"\n*CloseUI: *PageRegion\n"
    "*DefaultImageableArea: A4\n*ImageableArea A4/A4: \"12 12 583 830\"\n"
    "*DefaultPaperDimension: A4\n*PaperDimension A4/A4: \"595 842\"\n";

TEST_F(CupsPrinting, AJobThePrintSystemDoesNotTakeIsReportedAndLeavesNothingQueued) {
    // A queue that refuses jobs, a stopped one, one deleted after the printer list was made
    // (between the print dialog and the job), and one whose server takes the job but refuses
    // its document at the document's end: each job fails with the print system's answer, and
    // no job waits in a queue or reaches a back end.
    std::string output;
    for (const char* queue : {"vetra-refusing", "vetra-stopped", "vetra-deleted"})
        ASSERT_EQ(Command(std::string("lpadmin -p ") + queue + " -E -v capture:" + Server->Jobs().string() + " -m raw",
                          &output),
                  0)
            << output;
    const fs::path description = Server->Jobs().parent_path() / "raster.ppd";
    std::ofstream(description) << kRasterOnlyPrinter;
    ASSERT_EQ(Command("lpadmin -p vetra-raster -E -v capture:" + Server->Jobs().string() + " -P '" +
                          description.string() + "'",
                      &output),
              0)
        << output;
    ASSERT_EQ(Command("cupsreject -r 'Closed for the night' vetra-refusing", &output), 0) << output;
    ASSERT_EQ(Command("cupsdisable -r 'Out of paper' vetra-stopped", &output), 0) << output;
    SetPrinter(nullptr);  // a printer object made afresh lists the new queues
    Printer();
    ASSERT_EQ(Command("lpadmin -x vetra-deleted", &output), 0) << output;

    const std::string refused = PrintOn("vetra-refusing");
    EXPECT_NE(refused.find("Printer \"vetra-refusing\" did not take the job: "), std::string::npos) << refused;
    EXPECT_NE(refused.find("not accepting jobs"), std::string::npos) << refused;
    const std::string stopped = PrintOn("vetra-stopped");
    EXPECT_NE(stopped.find("Printer \"vetra-stopped\" did not take the job: The printer is stopped"), std::string::npos)
        << stopped;
    const std::string deleted = PrintOn("vetra-deleted");
    EXPECT_NE(deleted.find("Printer \"vetra-deleted\" did not take the job: "), std::string::npos) << deleted;
    EXPECT_NE(deleted.find("does not exist"), std::string::npos) << deleted;
    const std::string atTheEnd = PrintOn("vetra-raster");
    EXPECT_NE(atTheEnd.find("Printer \"vetra-raster\" did not take the job: "), std::string::npos) << atTheEnd;
    EXPECT_NE(atTheEnd.find("document-format"), std::string::npos) << atTheEnd;
    EXPECT_FALSE(Printer()->Printing());

    ASSERT_EQ(Command("lpstat -o", &output), 0) << output;
    EXPECT_EQ(output, "") << "jobs left in a queue";
    // The queue that takes jobs still prints.
    EXPECT_EQ(PrintOn(kQueue), "");
    EXPECT_FALSE(WaitForJob(std::chrono::seconds(30)).empty()) << Server->Log();
}

/// The job's number from the name its back end gave its file ("job-<id>.prn").
int JobId(const fs::path& file) { return std::atoi(file.stem().string().c_str() + 4); }

/// What the server records of job `id` that says how it prints, by name; its identity, times,
/// progress and the names its sender gave the document's file and format are left out.
std::map<std::string, std::string> JobAttributes(int id) {
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    const std::string uri = "ipp://localhost/jobs/" + std::to_string(id);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "all");
    ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
    std::map<std::string, std::string> attributes;
    if (!response) return {{"no answer", cupsLastErrorString()}};
    static const char* const kLeftOut[] = {"job-id",
                                           "job-uri",
                                           "job-uuid",
                                           "job-printer-up-time",
                                           "job-state",
                                           "job-state-reasons",
                                           "job-state-message",
                                           "job-printer-state-message",
                                           "job-printer-state-reasons",
                                           "number-of-intervening-jobs",
                                           "job-media-sheets-completed",
                                           "job-impressions-completed",
                                           "job-k-octets-processed",
                                           "job-more-info",
                                           "job-originating-host-name",
                                           "job-media-progress",
                                           "job-preserved",
                                           "document-name-supplied",
                                           "document-format-supplied",
                                           "document-format-detected"};
    for (ipp_attribute_t* a = ippFirstAttribute(response); a; a = ippNextAttribute(response)) {
        const char* name = ippGetName(a);
        if (!name || ippGetGroupTag(a) != IPP_TAG_JOB) continue;
        const std::string key = name;
        if (key.rfind("time-at-", 0) == 0 || key.rfind("date-time-at-", 0) == 0) continue;
        if (std::find(std::begin(kLeftOut), std::end(kLeftOut), key) != std::end(kLeftOut)) continue;
        char value[2048];
        ippAttributeString(a, value, sizeof value);
        attributes[key] = value;
    }
    ippDelete(response);
    return attributes;
}

TEST_F(CupsPrinting, EveryDestinationTakesTheJobWithTheOptionsLpSends) {
    // A plain queue, a queue with the user's saved choices, an instance, a class and the user's
    // default destination (an instance of the queue with saved choices): a job from the printer
    // object reaches each with the options `lp -d` sends to it, and its copies, collation and
    // paper over them. The page's picture is grey where the destination's colour mode is
    // monochrome, and in colour where the user chose colour.
    const fs::path home = Server->Jobs().parent_path() / "home";
    fs::create_directories(home);
    const char* const formerHome = std::getenv("HOME");
    const std::string savedHome = formerHome ? formerHome : "";
    setenv("HOME", home.c_str(), 1);  // the user's saved choices are kept there
    std::string output;
    const std::string device = " -E -v capture:" + Server->Jobs().string() + " -m raw";
    for (const std::string& command :
         {"lpadmin -p vetra-saved" + device, "lpadmin -p vetra-member" + device,
          std::string("lpadmin -p vetra-member -c vetra-class"), std::string("cupsenable vetra-class"),
          std::string("cupsaccept vetra-class"),
          std::string(
              "lpoptions -p vetra-saved -o number-up=2 -o print-color-mode=color -o copies=3 -o job-priority=40"),
          std::string("lpoptions -p vetra-capture/duplex -o sides=two-sided-long-edge"),
          std::string("lpoptions -p vetra-saved/draft -o number-up=4 -o job-priority=20"),
          std::string("lpoptions -d vetra-saved/draft")})
        ASSERT_EQ(Command(command, &output), 0) << command << ": " << output;

    SetPrinter(nullptr);  // a printer object made afresh lists the new destinations
    TPrinter* printer = Printer();
    const std::vector<std::string> names = printer->Printers();
    EXPECT_EQ(names[std::size_t(printer->PrinterIndex())], "vetra-saved/draft") << "the user's default is not selected";
    TBitmap logo;
    logo.SetPixelFormat(pf24bit);
    logo.SetSize(60, 30);
    for (int y = 0; y < logo.Height(); ++y) {
        auto* row = static_cast<unsigned char*>(logo.ScanLine(y));
        for (int x = 0; x < logo.Width(); ++x) row[3 * x] = 40, row[3 * x + 1] = 40, row[3 * x + 2] = 220;
    }
    const int defaultIndex = printer->PrinterIndex();
    const std::pair<std::string, const char*> destinations[] = {{kQueue, "gray"},
                                                                {"vetra-saved", "rgb"},
                                                                {"vetra-capture/duplex", "gray"},
                                                                {"vetra-class", "gray"},
                                                                {"", "rgb"}};  // the default
    for (const auto& [name, colour] : destinations) {
        SCOPED_TRACE(name.empty() ? "the default destination" : name);
        const auto at = std::find(names.begin(), names.end(), name);
        ASSERT_TRUE(name.empty() || at != names.end()) << "not among the printers";
        printer->SetPrinterIndex(name.empty() ? defaultIndex : int(at - names.begin()));
        const std::string destination = names[std::size_t(printer->PrinterIndex())];
        printer->SetCopies(2);
        printer->Title = "Sheet for " + destination;
        printer->BeginDoc();
        printer->Canvas().StretchDrawBitmap(TRect{300, 300, 900, 600}, logo);
        printer->Canvas().TextOut(300, 700, "Service checksheet");
        printer->EndDoc();
        const fs::path job = WaitForJob(std::chrono::seconds(30));
        ASSERT_FALSE(job.empty()) << Server->Log();
        const fs::path pdf = job.parent_path() / "sent.pdf";
        fs::rename(job, pdf);
        const std::map<std::string, std::string> printed = JobAttributes(JobId(job));

        // The same document through lp, with the options the program sets itself.
        ASSERT_EQ(Command("lp -d '" + destination + "' -t '" + printer->Title +
                              "' -n 2 -o Collate=true -o media=" + printed.at("media") + " '" + pdf.string() + "'",
                          &output),
                  0)
            << output;
        const fs::path sent = WaitForJob(std::chrono::seconds(30));
        ASSERT_FALSE(sent.empty()) << Server->Log();
        EXPECT_EQ(printed, JobAttributes(JobId(sent)));
        fs::remove(sent);

        ASSERT_EQ(Command("pdfimages -list '" + pdf.string() + "'", &output), 0) << output;
        EXPECT_NE(output.find(std::string(" image      60    30  ") + colour), std::string::npos) << output;
        fs::remove(pdf);
    }
    SetPrinter(nullptr);
    fs::remove_all(home);
    if (formerHome) setenv("HOME", savedHome.c_str(), 1);
    else unsetenv("HOME");
}

TEST_F(CupsPrinting, AServerThatCannotBeReachedIsReported) {
    Printer();  // the list is made while the server runs
    Server->Stop();
    const std::string unreachable = PrintOn(kQueue);
    EXPECT_NE(unreachable.find("Printer \"" + std::string(kQueue) + "\" did not take the job: The print server "),
              std::string::npos)
        << unreachable;
    EXPECT_NE(unreachable.find("cannot be reached"), std::string::npos) << unreachable;
    EXPECT_FALSE(Printer()->Printing());
}

}  // namespace

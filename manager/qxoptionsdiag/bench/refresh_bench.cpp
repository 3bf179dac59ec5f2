// A Diagnostics refresh over 100,000 records of the listed sources, beside the event log's own
// reading of the same log, in one run.
#include "manager/qxoptionsdiag/diag_page.h"
#include "platform/eventlog/log_store.h"
#include "platform/registry/registry.h"
#include "platform/ui/core/application.h"
#include "platform/ui/core/resources.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace {
namespace fs = std::filesystem;

constexpr int kRecords = 100000;

// The log is written once per run, straight into the store (no syslog copy of each record).
struct Fixture {
    // The environment variables are set before the first registry, log and application call below.
    // The scratch directory carries the process id, so two runs at once do not share a log.
    Fixture() {
        root = fs::temp_directory_path() / ("zarn-diag-bench-" + std::to_string(::getpid()));
        fs::create_directories(root / "eventlog");
        fs::create_directories(root / "registry");
        setenv("ZARN_EVENTLOG", (root / "eventlog").c_str(), 1);
        setenv("ZARN_REGISTRY", (root / "registry").c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // driverSources takes DWORD values only and cuts the last four characters off the name, so
        // this entry yields the source QxDemo. Without it a third of the records would be filtered
        // out.
        zarn::reg::Registry::instance().setValue(zarn::reg::Hive::LocalMachine,
                                                 "SOFTWARE\\Zarn\\Drivers",
                                                 zarn::reg::Value::dword("QxDemo.dll", 1));
        zarn::evlog::registerSource(
            "Application", "ZarnResourceManager64",
            {{0x40000001u, "The service %1 started on port %2."}, {0xC0000004u, "%1"}});
        zarn::evlog::registerSource("Application", "QxDemo", {{0x40020001u, "%1"}});
        const uint32_t start = 1700000000;
        for (int i = 0; i < kRecords; ++i) {
            zarn::evlog::EventRecord r;
            r.timeGenerated = start + uint32_t(i);
            // Of the 100,000 records 33,334 take the first case and 33,333 each of the others. The
            // event ids must equal the registered ones in full, as the text lookup compares all 32
            // bits.
            switch (i % 3) {
            case 0:
                r.source = "ZarnResourceManager64";
                r.type = zarn::evlog::EventType::Information;
                r.eventId = 0x40000001u;
                r.inserts = {"ZarnResourceManager64", std::to_string(2143 + i % 7)};
                break;
            case 1:
                r.source = "QxDemo";
                r.type = zarn::evlog::EventType::Information;
                r.eventId = 0x40020001u;
                r.inserts = {"Demo System(s) initialized"};
                break;
            default:
                r.source = "ZarnResourceManager64";
                r.type = zarn::evlog::EventType::Error;
                r.eventId = 0xC0000004u;
                r.inserts = {"StartServiceCtrlDispatcher failed."};
                break;
            }
            zarn::evlog::detail::appendRecord("Application", r);
        }
        // Static, so that argc and argv stay valid after this constructor returns, because the
        // application object lives on past it.
        static int argc = 1;
        static char name[] = "manager_diag_bench";
        static char* argv[] = {name, nullptr};
        app = new zarn::ui::Application(argc, argv);
        registerDiagnosticResources(ZARN_THIS_MODULE());
        host.CreateEx(0, "Zarn", "host", WS_OVERLAPPEDWINDOW, CRect(0, 0, 800, 500), nullptr, 0);
        page.setResourceModule(ZARN_THIS_MODULE());
        page.Create(IDD_DIAGNOSTIC_PAGE, &host);
        page.MoveWindow(0, 0, 780, 480);
        // The record times are fixed, so a period counted back from the present would drop rows,
        // and more of them as the clock moves on.
        static_cast<CComboBox*>(page.GetDlgItem(IDC_DISPLAY_SINCE))->SetCurSel(4); // "All"
    }
    ~Fixture() {
        // The error_code overload keeps a failed removal from throwing out of the destructor,
        // which would end the process.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path root;
    zarn::ui::Application* app = nullptr;
    CWnd host;
    CDiagnosticPage page;
};

// Built on the first call, whichever benchmark runs first. Each benchmark calls it ahead of its
// timing loop, so writing the log is not measured.
Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_PlatformReadLog(benchmark::State& state) {
    fixture();
    for (auto _ : state) {
        auto records = zarn::evlog::readLog("Application");
        benchmark::DoNotOptimize(records.data());
        state.counters["records"] = double(records.size());
    }
}
BENCHMARK(BM_PlatformReadLog)->Unit(benchmark::kMillisecond)->Iterations(5);

// The reading, filtering, message texts and sorting alone, without the list.
void BM_ReadAndSortEvents(benchmark::State& state) {
    fixture();
    for (auto _ : state) {
        // Both objects are new in every pass: kept texts would skip the message table lookups, and
        // readEvents appends, so kept records would pile up.
        zarn::diag::MessageTexts texts;
        std::vector<zarn::diag::DiagEventRecord> records;
        zarn::diag::readEvents("Application", 0, zarn::diag::driverSources(), texts, records);
        // Column 1 is the date and a nonzero direction means newest first, the reverse of the
        // order in which the fixture wrote the records.
        zarn::diag::sortEvents(records, 1, 1);
        state.counters["rows"] = double(records.size());
    }
}
BENCHMARK(BM_ReadAndSortEvents)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_DiagnosticsRefresh(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        // One page serves all passes, so whatever it keeps between refreshes carries over, unlike
        // the new objects of the benchmark above.
        f.page.Refresh();
        state.counters["rows"] = double(f.page.records().size());
    }
}
BENCHMARK(BM_DiagnosticsRefresh)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

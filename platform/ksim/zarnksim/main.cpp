// zarnksim: the kernel host. `zarnksim --bus FILE [--time-scale F] [--physical LAYOUT]` loads the
// drivers the bus file names from lib/drivers/<Name>.sys, starts each board in file order, prints
// "ready" and serves user processes until SIGTERM. LAYOUT (contiguous, fragmented or high) says how
// the physical pages of user buffers lie. `zarnksim ctl ...` acts on the running host.
#include "platform/boardsim/boardsim.h"
#include "platform/ksim/board_hardware.h"
#include "platform/ksim/internal.h"
#include "platform/ksim/kernel.h"
#include "platform/ksim/physical.h"
#include "platform/ksim/server.h"
#include "platform/ksim/zarnksim/ctl.h"
#include "platform/system/process.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unistd.h>

namespace {

std::filesystem::path driverFile(const std::string& name) {
    return zarn::sys::currentExecutablePath().parent_path().parent_path() / "lib" / "drivers" /
           (name + ".sys");
}

std::mutex gAddLock;

// Loads the entry's driver when needed and starts its board; the answer is the status.
NTSTATUS startBoard(const zarn::boardsim::BusEntry& entry, std::string& message) {
    std::lock_guard guard(gAddLock);
    auto& kernel = ksim::Kernel::instance();
    if (entry.driver.find('/') != std::string::npos ||
        entry.driver.find("..") != std::string::npos) {
        message = "not a driver name: " + entry.driver;
        return STATUS_OBJECT_NAME_NOT_FOUND;
    }
    NTSTATUS status = kernel.loadDriver(entry.driver, driverFile(entry.driver));
    if (!NT_SUCCESS(status)) {
        message = "cannot load driver " + entry.driver;
        return status;
    }
    std::string error;
    auto board = zarn::boardsim::Board::create(entry, &error);
    if (!board) {
        message = "cannot build the board: " + error;
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    std::vector<std::string> links;
    status = kernel.addBoard(entry.driver, ksim::boardHardware(std::move(board)), &links);
    char text[64];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<uint32_t>(status));
    if (!NT_SUCCESS(status)) {
        message = "board " + entry.driver + " failed to start: " + text;
        return status;
    }
    message = "board " + entry.driver + " started";
    for (const auto& link : links)
        message += " " + link;
    return status;
}

int usage() {
    std::fprintf(stderr, "usage: zarnksim --bus FILE [--time-scale F]"
                         " [--physical contiguous|fragmented|high]\n"
                         "       zarnksim ctl add \"LINE\" | remove LINK | power LINK | stats\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "ctl")
        return ksim::runControl({args.begin() + 1, args.end()});
    std::string busFile;
    double scale = 1.0;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--bus" && i + 1 < args.size()) {
            busFile = args[++i];
        } else if (args[i] == "--physical" && i + 1 < args.size()) {
            ksim::PhysicalLayout layout;
            if (!ksim::parsePhysicalLayout(args[++i], layout))
                return usage();
            ksim::setPhysicalLayout(layout);
        } else if (args[i] == "--time-scale" && i + 1 < args.size()) {
            char* end = nullptr;
            scale = std::strtod(args[++i].c_str(), &end);
            if (end == nullptr || *end != 0 || !(scale > 0))
                return usage();
        } else {
            return usage();
        }
    }
    if (busFile.empty())
        return usage();
    ksim::setTimeScale(scale);

    // Signals are taken by sigwait below; every thread started from here inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    const auto parsed = zarn::boardsim::parseBusFile(busFile);
    if (!parsed.ok()) {
        std::fprintf(stderr, "zarnksim: %s\n", parsed.error.c_str());
        return 1;
    }
    for (const auto& entry : parsed.entries) {
        std::string message;
        const NTSTATUS status = startBoard(entry, message);
        std::fprintf(stderr, "zarnksim: line %u: %s\n", entry.lineNumber, message.c_str());
        (void)status;
    }

    ksim::ServerHooks hooks;
    hooks.addBoard = [](const std::string& line, std::string& message) {
        const auto entry = zarn::boardsim::parseBusLine(line);
        if (!entry.ok()) {
            message = entry.error + "\n";
            return 1;
        }
        const NTSTATUS status = startBoard(entry.entries.front(), message);
        message += "\n";
        return NT_SUCCESS(status) ? 0 : 1;
    };
    ksim::Server server;
    std::string error;
    if (!server.listen(hooks, error)) {
        std::fprintf(stderr, "zarnksim: %s\n", error.c_str());
        return 1;
    }
    std::fputs("ready\n", stdout);
    std::fflush(stdout);

    int signal = 0;
    sigwait(&stopSignals, &signal);
    server.stop();
    std::fflush(stderr);
    // Drivers, devices and client threads go with the process, as a kernel's do at shutdown.
    ::_exit(0);
}

// QxAutoUpdatePopup: what the user sees of an automatic firmware update.
//   QxAutoUpdatePopup update    shows that the update runs, until it is ended (SIGTERM or
//                               SIGINT, exit code 1)
//   QxAutoUpdatePopup restart   tells the user to restart the computer and exits (at a
//                               terminal, once the user has pressed Enter)
// The messages go to standard output.

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

constexpr const char* kUpdateText =
    "Quadralynx firmware update: the firmware of one or more Quadralynx boards is being "
    "updated.\nThis may take a few minutes. Please do not turn off your computer.\n";
constexpr const char* kRestartText =
    "Quadralynx firmware update: the firmware has been updated.\nPlease restart the computer "
    "to use the Quadralynx boards again.\n";

int showUpdate() {
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGINT);
    sigprocmask(SIG_BLOCK, &ending, nullptr);
    std::fputs(kUpdateText, stdout);
    std::fflush(stdout);
    int signal = 0;
    sigwait(&ending, &signal);
    return 1;
}

int showRestart() {
    std::fputs(kRestartText, stdout);
    if (::isatty(STDIN_FILENO) != 0) {
        std::fputs("Press Enter to close this message.", stdout);
        std::fflush(stdout);
        char line[64];
        if (std::fgets(line, sizeof line, stdin) == nullptr) {
            // End of input closes it too.
        }
    }
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "update") == 0)
        return showUpdate();
    if (argc == 2 && std::strcmp(argv[1], "restart") == 0)
        return showRestart();
    std::fprintf(stderr, "usage: %s update|restart\n", argv[0]);
    return 2;
}

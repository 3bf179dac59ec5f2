// MsiExec: the installer engine the setup launcher starts.
//   MsiExec /i PACKAGE [/qn]
// Exit 1619 when the package cannot be opened (ERROR_INSTALL_PACKAGE_OPEN_FAILED), 1639 for
// a command line it does not understand (ERROR_INVALID_COMMAND_LINE); else it names the
// package on standard output and exits 0. Nothing is installed here.

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

namespace {

constexpr int kPackageOpenFailed = 1619;
constexpr int kInvalidCommandLine = 1639;

} // namespace

int main(int argc, char** argv) {
    const char* package = nullptr;
    bool quiet = false;
    for (int i = 1; i < argc; ++i) {
        if (strcasecmp(argv[i], "/i") == 0 && i + 1 < argc && package == nullptr)
            package = argv[++i];
        else if (strcasecmp(argv[i], "/qn") == 0)
            quiet = true;
        else
            return kInvalidCommandLine;
    }
    if (package == nullptr)
        return kInvalidCommandLine;
    const int fd = ::open(package, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return kPackageOpenFailed;
    ::close(fd);
    std::printf("Installing %s%s\n", package, quiet ? " (no user interface)" : "");
    return 0;
}

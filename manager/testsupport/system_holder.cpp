// Another program holding a system: it lends the system of the index given (1-based) through
// the acquisition API, prints "held" (or "refused STATUS"), keeps it until its standard input
// closes, gives it back and prints "freed".
#include "platform/system/module.h"
#include "standins/qxssm/qxssm.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    const int index = argc > 1 ? std::atoi(argv[1]) : 1;
    const zarn::sys::Module api = zarn::sys::Module::load("QxSsm.dll");
    const auto initialize = api.entry<QxInitializeFn*>("QxInitialize");
    const auto getSystem = api.entry<QxGetSystemFn*>("QxGetSystem");
    const auto freeSystem = api.entry<QxFreeSystemFn*>("QxFreeSystem");
    if (initialize == nullptr || getSystem == nullptr || freeSystem == nullptr) {
        std::printf("no api %s\n", api.error().c_str());
        return 2;
    }
    initialize();
    uint32_t handle = 0;
    const int32_t status = getSystem(&handle, 0, 0, 0, int16_t(index));
    if (status < 0) {
        std::printf("refused %d\n", int(status));
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    for (int c = std::getchar(); c != EOF; c = std::getchar()) {
    }
    freeSystem(handle);
    std::printf("freed\n");
    std::fflush(stdout);
    return 0;
}

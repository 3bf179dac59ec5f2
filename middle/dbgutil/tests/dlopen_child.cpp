// A program without the reporter of its own: it loads the library named by its second argument
// and faults, either with the library loaded ("crash") or after unloading it ("unload-crash").

#include <cstdio>
#include <cstring>
#include <dlfcn.h>

namespace dlopenchild {

int* volatile g_null = nullptr;

__attribute__((noipa)) void faultAfterLoading() {
    *g_null = 1;
}

} // namespace dlopenchild

int main(int argc, char** argv) {
    if (argc < 3)
        return 2;
    void* module = dlopen(argv[2], RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", argv[2], dlerror());
        return 3;
    }
    if (std::strcmp(argv[1], "unload-crash") == 0)
        dlclose(module);
    dlopenchild::faultAfterLoading();
    return 0;
}

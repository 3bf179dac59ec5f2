// Placeholder until this part of the window layer exists.
#include <cstdio>

int runPrompt(int, char**) {
    std::fprintf(stderr, "zarn_uihelper: not available\n");
    return 2;
}

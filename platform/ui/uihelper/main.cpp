// zarn_uihelper: drives the window layer from the command line for tests and scripts.
//   draw SCRIPT OUT W H              runs a drawing script on a white bitmap, writes PNG or PDF
//   window TITLE CLASS [--single]    shows a window until it is closed
//   prompt message CAPTION TEXT FLAGS  shows a message box and prints the answer
#include <cstdio>
#include <cstring>

int runDraw(int argc, char** argv);
int runWindow(int argc, char** argv);
int runPrompt(int argc, char** argv);

int main(int argc, char** argv) {
    struct Command {
        const char* name;
        int (*run)(int, char**);
    };
    static const Command commands[] = {{"draw", runDraw}, {"window", runWindow}, {"prompt", runPrompt}};
    if (argc >= 2) {
        for (const Command& c : commands) {
            if (std::strcmp(argv[1], c.name) == 0)
                return c.run(argc - 1, argv + 1);
        }
    }
    std::fprintf(stderr, "usage: zarn_uihelper draw|window|prompt ...\n");
    return 2;
}

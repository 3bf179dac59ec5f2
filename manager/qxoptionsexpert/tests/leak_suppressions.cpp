// The font library keeps its configuration cache for the life of the process; the leak
// checker is told so, so that only leaks of our own code are reported.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

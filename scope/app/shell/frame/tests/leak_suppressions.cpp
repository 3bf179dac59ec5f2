// The desktop libraries Qt loads for a display (font configuration, the session bus) keep
// caches for the life of the process; the leak checker is told so, so that only leaks of our
// own code are reported.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}

// The font library keeps its configuration cache for the life of the process, and GLib its
// per-thread main context; the leak checker is told so, so that only leaks of our own code
// are reported.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libglib-2.0.so\n";
}

// In this program the leak checker's walk over the main thread's dynamically loaded thread
// storage meets a stale slot and the checker itself crashes, so the thread storage is not
// taken as a root here; the heap and the stacks still are.
extern "C" const char* __lsan_default_options() {
    return "use_tls=0";
}

// Qt converts and draws large images on threads of its own pool; the libraries are not built
// for the race checker, so it cannot see their synchronisation and is told to leave them be.
// Only races in our own code are reported.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libQt6Gui.so\nrace:libQt6Core.so\nrace:libQt6Widgets.so\n";
}

// On a real X display Qt's platform plugin talks to the session bus and fontconfig, which
// keep allocations until the process ends; the leak checker is told those are not ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libfontconfig.so\n";
}

// Qt converts and draws large images on threads of its own pool; the libraries are not built
// for the race checker, so it cannot see their synchronisation and is told to leave them be.
// Only races in our own code are reported.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libQt6Gui.so\nrace:libQt6Core.so\nrace:libQt6Widgets.so\n";
}

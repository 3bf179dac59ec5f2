// A shared library that links the reporter and nothing else: loading it installs the reporter.

extern "C" __attribute__((visibility("default"))) int dbgutilTestModuleAnswer() {
    return 42;
}

// A library whose only content that matters is its version record.
extern "C" int zarnVersionTestModuleAnswer() {
    return 42;
}

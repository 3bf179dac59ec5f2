// A page library of a test installation; the tests load it by its Windows name.
extern "C" __attribute__((visibility("default"))) int QxOptionsTestAnswer() {
    return 42;
}

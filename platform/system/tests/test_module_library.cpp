// A tiny library for the module loader's tests. ATTACH_ANSWER, when defined, is what its
// attach check answers; LOCATION tells the tests which copy was loaded.
extern "C" {

#ifdef ATTACH_ANSWER
__attribute__((visibility("default"))) int ZarnModuleAttach(void) {
    return ATTACH_ANSWER;
}
#endif

__attribute__((visibility("default"))) int ZarnTestLocation(void) {
    return LOCATION;
}

__attribute__((visibility("default"))) int ZarnTestAdd(int a, int b) {
    return a + b;
}
}

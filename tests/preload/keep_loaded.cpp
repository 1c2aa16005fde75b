// Preloaded into the app a test starts in the sanitizer build. A library unloaded before exit (the
// GL driver goes when the display closes) leaves its leaks as "<unknown module>", which no
// suppression can match; kept mapped, they are named and the suppressions apply.
extern "C" __attribute__((visibility("default"))) int dlclose(void*) { return 0; }

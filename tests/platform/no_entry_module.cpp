// A plug-in file without the entry mexFunction, for the loader's error.
extern "C" __attribute__((visibility("default"))) int notAnEntry() { return 0; }

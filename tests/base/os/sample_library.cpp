// A library to load. Nothing in it refers to its version record.
extern "C" __attribute__((visibility("default"))) int SampleAnswer() { return 42; }

// A library with the device library's file name that exports none of its
// entry points: loading it works, looking up an entry point does not.
extern "C" __attribute__((visibility("default"))) int TestDeviceLibrary_Bare() { return 0; }

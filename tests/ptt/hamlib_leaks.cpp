// Hamlib 4.5 loses 376 bytes inside the library for every network-radio session after the
// first one of a process (each session here is opened, released, closed and cleaned up through
// its public calls). The leak checker of the sanitizer build is told to look past the library's
// own allocations only.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libhamlib.so\n";
}

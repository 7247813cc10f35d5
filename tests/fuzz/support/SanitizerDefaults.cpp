// Defaults of the sanitizers in every fuzz target: undefined behaviour stops
// the run (so the fuzzer keeps the input) except where the suppression file
// beside the targets' sources excuses a library header. UBSAN_OPTIONS set in
// the environment still wins.
extern "C" const char* __ubsan_default_options() {
  return "halt_on_error=1:print_stacktrace=1:suppressions=" KYV_UBSAN_SUPPRESSIONS;
}

// fontconfig keeps some of what a font lookup allocates in caches of its
// own that it never frees; those are not leaks of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

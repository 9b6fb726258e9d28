/* The sanitizer build's own run-time defaults, linked into each of its
 * programs, so that they run as they stand (test discovery in the build and
 * ctest included); ASAN_OPTIONS and UBSAN_OPTIONS given at run time come after
 * these and win. Leaks are not looked for: the plug-in's configuration hook,
 * the plug-in of some test fixtures and Qt's offscreen screen live as long as
 * the process by design (the fuzz harnesses do look for leaks). */
#define BREVANE_SANITIZER_DEFAULTS __attribute__((visibility("default"), used))

BREVANE_SANITIZER_DEFAULTS const char *__asan_default_options(void);
BREVANE_SANITIZER_DEFAULTS const char *__ubsan_default_options(void);

const char *__asan_default_options(void)
{
    return "detect_leaks=0";
}

const char *__ubsan_default_options(void)
{
    return "print_stacktrace=1:halt_on_error=1";
}

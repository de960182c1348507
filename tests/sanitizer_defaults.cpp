// Linked into every test program of the sanitizer build. The sanitizers read
// these hooks before main(), so the test programs run with the same options
// whether CTest starts them, test discovery lists their tests at build time, or
// someone runs one by hand. Options in the environment still come first.

#ifndef POTERIN_SANITIZE_SUPPRESSIONS
#error "POTERIN_SANITIZE_SUPPRESSIONS names the leak suppressions file"
#endif

extern "C" {

__attribute__((visibility("default"), used)) const char *__asan_default_options()
{
    return "detect_leaks=1:abort_on_error=1:strict_string_checks=1"
           ":detect_stack_use_after_return=1:check_initialization_order=1";
}

__attribute__((visibility("default"), used)) const char *__lsan_default_options()
{
    return "suppressions=" POTERIN_SANITIZE_SUPPRESSIONS ":print_suppressions=0";
}

__attribute__((visibility("default"), used)) const char *__ubsan_default_options()
{
    return "print_stacktrace=1:halt_on_error=1";
}
}

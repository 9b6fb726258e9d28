#pragma once
// Whether this build runs under AddressSanitizer (gcc and clang say so in
// their own ways): a few tests take roads its runtime cannot go with them.

#if defined(__SANITIZE_ADDRESS__)
#define BREVANE_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BREVANE_UNDER_ASAN 1
#endif
#endif
#ifndef BREVANE_UNDER_ASAN
#define BREVANE_UNDER_ASAN 0
#endif

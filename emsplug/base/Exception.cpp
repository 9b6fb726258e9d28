/*
 * Builds exceptions holding a message text and a type name; the printf-style constructor formats
 * through init into a heap buffer.
 */
#include "Exception.h"

#include <cstdio>
#include <vector>

Exception::Exception() : m("no message text specified"), t("Exception") {}

Exception::Exception(const char *fmt, ...) : t("Exception")
{
    va_list ap;
    va_start(ap, fmt);
    init(fmt, ap);
    va_end(ap);
}

Exception::Exception(const std::string &message) : m(message), t("Exception") {}

void Exception::init(const char *fmt, va_list ap)
{
    std::vector<char> buf(kMaxFormatted + 1); // off the stack: a host's may be small
    va_list copy;
    va_copy(copy, ap);
    args = &copy;
    // Output longer than kMaxFormatted characters is cut off, and the buffer always ends in a NUL,
    // so the assignment to m is bounded.
    vsnprintf(buf.data(), buf.size(), fmt, copy);
    args = nullptr;
    va_end(copy);
    m = buf.data();
    if (t.empty())
        t = "Exception";
}

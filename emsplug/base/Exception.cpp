#include "Exception.h"

#include <cstdio>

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
    char buf[kMaxFormatted + 1];
    va_list copy;
    va_copy(copy, ap);
    args = &copy;
    vsnprintf(buf, sizeof buf, fmt, copy);
    args = nullptr;
    va_end(copy);
    m = buf;
    if (t.empty())
        t = "Exception";
}

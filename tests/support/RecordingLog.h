/*
 * Each log call is formatted into a fixed buffer and appended to lines in call order; has matches
 * one whole line exactly, and all joins every line with nothing between.
 */
#pragma once
// An ILog that keeps every formatted text, for tests that check log lines.

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "ILog.h"

class RecordingLog final : public ILog
{
public:
    void log(const char *fmt, ...) override __attribute__((format(printf, 2, 3)))
    {
        // vsnprintf cuts text past 4095 characters, so a longer line is kept truncated.
        char buf[4096];
        va_list ap;
        va_start(ap, fmt);
        vsnprintf(buf, sizeof buf, fmt, ap);
        va_end(ap);
        lines.emplace_back(buf);
    }
    bool has(const std::string &line) const
    {
        for (const auto &l : lines)
            if (l == line)
                return true;
        return false;
    }
    std::string all() const
    {
        std::string s;
        for (const auto &l : lines)
            s += l;
        return s;
    }
    std::vector<std::string> lines;
};

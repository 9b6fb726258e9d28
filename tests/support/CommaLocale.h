#pragma once
// Switches LC_NUMERIC to a locale whose decimal mark is a comma while it lives,
// and back to "C" afterwards. scripts/install-deps generates the locale; a test
// asserts `active()` so that a missing locale fails instead of passing quietly.

#include <clocale>
#include <cstring>

class CommaLocale
{
public:
    CommaLocale()
        : ok(std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr &&
             std::strcmp(std::localeconv()->decimal_point, ",") == 0)
    {
    }
    ~CommaLocale() { std::setlocale(LC_NUMERIC, "C"); }
    CommaLocale(const CommaLocale &) = delete;
    CommaLocale &operator=(const CommaLocale &) = delete;

    bool active() const { return ok; }

private:
    bool ok;
};

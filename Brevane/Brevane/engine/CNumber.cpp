#include "CNumber.h"

#include <cmath>
#include <cstdlib>

#include <locale.h>

double c_double(const char *text)
{
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
    return c_locale ? strtod_l(text, nullptr, c_locale) : std::strtod(text, nullptr);
}

double c_number(const char *text)
{
    const double v = c_double(text);
    return std::isnan(v) ? 0.0 : v;
}

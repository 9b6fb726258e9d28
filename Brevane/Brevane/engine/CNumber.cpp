#include "CNumber.h"

#include <cmath>
#include <cstdlib>

#include <locale.h>

double c_number(const char *text)
{
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
    const double v = c_locale ? strtod_l(text, nullptr, c_locale) : std::strtod(text, nullptr);
    return std::isnan(v) ? 0.0 : v;
}

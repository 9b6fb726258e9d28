/*
 * Reads numbers with a decimal point whatever the process locale is, through one C locale made on
 * first use; if that locale cannot be made, plain strtod is used.
 */
#include "CNumber.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include <locale.h>

namespace
{

locale_t c_locale()
{
    // Made once and never freed; null when newlocale fails.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
    return c;
}

} // namespace

double c_double(const char *text)
{
    return c_locale() ? strtod_l(text, nullptr, c_locale()) : std::strtod(text, nullptr);
}

namespace
{

// Whether all of `text` is one number as strtod reads it in the C locale,
// without leading blanks or hexadecimal.
bool whole_double(std::string_view text, double *value)
{
    const std::string number(text);
    // Exactly one leading sign is skipped for the hexadecimal check: "+0x1" gives start 1 and is
    // refused.
    const size_t start = number.find_first_not_of("+-") == 1 ? 1 : 0;
    // The first byte must begin a number, so the leading blanks that strtod would skip are
    // refused.
    const bool begins_a_number =
        !number.empty() &&
        std::string_view("+-.0123456789iInN").find(number[0]) != std::string_view::npos &&
        number.compare(start, 2, "0x") != 0 && number.compare(start, 2, "0X") != 0;
    if (!begins_a_number)
        return false;
    char *end = nullptr;
    *value =
        c_locale() ? strtod_l(number.c_str(), &end, c_locale()) : std::strtod(number.c_str(), &end);
    // Only a parse that ends at the text's end counts: "1.5x" is refused.
    return end == number.c_str() + number.size();
}

} // namespace

bool c_whole_number(std::string_view text, double *value)
{
    double v = 0.0;
    if (!whole_double(text, &v) || std::isnan(v))
        return false;
    *value = v;
    return true;
}

bool c_whole_nan(std::string_view text)
{
    double v = 0.0;
    return whole_double(text, &v) && std::isnan(v);
}

double c_number(const char *text)
{
    const double v = c_double(text);
    return std::isnan(v) ? 0.0 : v;
}

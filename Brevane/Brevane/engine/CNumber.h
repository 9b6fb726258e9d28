#pragma once
// Numbers in engine replies and the older engine's preference file are written
// with a decimal point, whatever LC_NUMERIC the host or Qt has chosen.

#include <string_view>

// The number at the start of `text` as strtod reads it in the C locale
// (leading white space, sign, exponent, "inf", "nan"); no number gives 0.
double c_double(const char *text);

// Whether all of `text` is one number as the engine writes it: a sign or not,
// decimal digits with a point and an exponent or not, or an infinity. Blanks,
// hexadecimal, NaN and anything after the number are no such number.
bool c_whole_number(std::string_view text, double *value);
// Whether all of `text` is a NaN as strtod reads it ("nan", "-NaN(7)"): what
// the engine writes when its arithmetic breaks.
bool c_whole_nan(std::string_view text);

// c_double, but NaN gives 0.
double c_number(const char *text);

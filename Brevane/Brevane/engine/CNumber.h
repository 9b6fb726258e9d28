#pragma once
// Numbers in engine replies and the older engine's preference file are written
// with a decimal point, whatever LC_NUMERIC the host or Qt has chosen.

// The number at the start of `text` as strtod reads it in the C locale
// (leading white space, sign, exponent, "inf", "nan"); no number gives 0.
double c_double(const char *text);

// c_double, but NaN gives 0.
double c_number(const char *text);

// Numbers read with a decimal point while LC_NUMERIC says comma.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "CNumber.h"
#include "CommaLocale.h"

namespace
{

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(CNumber, ReadsLikeStrtodInTheCLocale)
{
    const CommaLocale comma;
    ASSERT_TRUE(comma.active()) << "de_DE.UTF-8 missing: run scripts/install-deps";
    struct Row {
        const char *text;
        double value;
    };
    const Row rows[] = {
        {"6.5", 6.5},  {"12.25\n", 12.25}, {" \t-30.5", -30.5}, {"+3", 3.0},
        {".5", 0.5},   {"7.9 pR", 7.9},    {"1e3", 1000.0},     {"6,5", 6.0},
        {"", 0.0},     {"junk", 0.0},      {"nan", 0.0},        {"-nan", 0.0},
        {"inf", kInf}, {"-inf", -kInf},    {"1e999", kInf},     {"-1e308", -1e308},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(c_number(r.text), r.value);
    }
}

TEST(CNumber, DoubleKeepsNan)
{
    for (const char *text : {"nan", "-nan", " NaN(12)\n"}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(std::isnan(c_double(text)));
    }
    EXPECT_EQ(c_double("-30.5 pR"), -30.5);
}

} // namespace

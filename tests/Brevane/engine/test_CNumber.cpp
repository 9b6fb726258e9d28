// Numbers read with a decimal point while LC_NUMERIC says comma.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "CNumber.h"
#include "CommaLocale.h"

namespace
{

// Expected for "inf" and for values too large for a double, such as "1e999", which read as
// infinity.
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(CNumber, ReadsLikeStrtodInTheCLocale)
{
    // Every row is read while this object sets a comma locale; a reader that followed LC_NUMERIC
    // would stop "6.5" at the point and give 6.
    const CommaLocale comma;
    // Without the comma locale the rows would prove nothing, so the test stops instead of passing.
    ASSERT_TRUE(comma.active()) << "de_DE.UTF-8 missing: run scripts/install-deps";
    struct Row {
        const char *text;
        double value;
    };
    // Like strtod, only the leading number counts ("7.9 pR" gives 7.9, "6,5" stops at the comma
    // and gives 6), and text with no number gives 0; NaN text also gives 0 here, not NaN.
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

// Only all of the text as a number is one: what strtod would read the start
// of, or skip blanks before, is not.
TEST(CNumber, WholeNumberIsAllOfTheText)
{
    const CommaLocale comma;
    ASSERT_TRUE(comma.active()) << "de_DE.UTF-8 missing: run scripts/install-deps";
    struct Row {
        std::string_view text;
        bool whole;
        double value;
    };
    using namespace std::string_view_literals;
    // The "sv" rows keep their NUL bytes in the length, so a NUL before or after "80" makes the
    // text no whole number.
    const Row rows[] = {
        {"22", true, 22.0},
        {"-30.5", true, -30.5},
        {"+3", true, 3.0},
        {".5", true, 0.5},
        {"1.00000E+60", true, 1e60},
        {"-INF", true, -kInf},
        {"inf", true, kInf},
        {"1e999", true, kInf},
        {"", false, 0},
        {" 7", false, 0},
        {"7 ", false, 0},
        {"7 junk", false, 0},
        {"7.9 pR", false, 0},
        {"0x40", false, 0},
        {"-0X40", false, 0},
        {"6,5", false, 0},
        {"nan", false, 0},
        {"-nan", false, 0},
        {"junk", false, 0},
        {"\0"
         "80"sv,
         false, 0},
        {"80\0"sv, false, 0},
        {"--5", false, 0},
        {"1e", false, 0},
        {"\n7", false, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.text));
        // A value that no row expects, so the check below proves a false result leaves the output
        // untouched.
        double value = -1.0;
        EXPECT_EQ(c_whole_number(r.text, &value), r.whole);
        EXPECT_EQ(value, r.whole ? r.value : -1.0);
    }
}

// A NaN is told apart only when it is all of the text, as the engine writes it.
TEST(CNumber, WholeNanIsAllOfTheText)
{
    struct Row {
        const char *text;
        bool nan;
    };
    const Row rows[] = {
        {"nan", true},   {"-nan", true},  {"NaN(7)", true},    {"NAN", true},
        {" nan", false}, {"nan ", false}, {"nan junk", false}, {"NaN(7) pR", false},
        {"7", false},    {"inf", false},  {"", false},         {"nanx", false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(c_whole_nan(r.text), r.nan);
    }
}

TEST(CNumber, DoubleKeepsNan)
{
    // Unlike c_number, c_double keeps a NaN, and it also takes one after leading blanks and before
    // a trailing line feed.
    for (const char *text : {"nan", "-nan", " NaN(12)\n"}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(std::isnan(c_double(text)));
    }
    // Trailing text is ignored here, as strtod ignores it.
    EXPECT_EQ(c_double("-30.5 pR"), -30.5);
}

} // namespace

// Session lines cut into the words a shell would hand the command line.
#include "SessionLine.h"

#include <gtest/gtest.h>

#include "CaseName.h"

#include <fstream>
#include <sstream>
#include <utility>

namespace
{

struct Case {
    const char *name;
    std::string line;
    std::vector<std::string> words; // when the line is a command line
    const char *error;              // else
};
using table_case::operator<<;

const Case kCases[] = {
    {"plain", "score a b", {"score", "a", "b"}, ""},
    {"blanks_of_every_kind", "\tscore  a\v b \r", {"score", "a", "b"}, ""},
    {"empty", "", {}, ""},
    {"latin1_bytes_as_they_stand", "score caf\xe9.eml", {"score", "caf\xe9.eml"}, ""},
    {"latin1_bytes_in_quotes", "score \"caf\xe9 1.eml\"", {"score", "caf\xe9 1.eml"}, ""},
    {"single_quotes_keep_every_byte", "score 'a \"b\\'", {"score", "a \"b\\"}, ""},
    {"double_quote_escapes", "score \"a\\\"b\\\\c\\d\"", {"score", "a\"b\\c\\d"}, ""},
    {"backslash_outside_quotes", "score a\\ b \\'c", {"score", "a b", "'c"}, ""},
    {"quotes_join_one_word", "score a\"b c\"'d'", {"score", "ab cd"}, ""},
    {"empty_quoted_word", "score \"\" ''", {"score", "", ""}, ""},
    {"comment_line", "  # score a", {}, ""},
    {"comment_after_words", "score a #b", {"score", "a"}, ""},
    {"hash_inside_a_word", "score a#b \"#c\"", {"score", "a#b", "#c"}, ""},
    {"unterminated_double_quote", "score unterminated \"quote", {}, "unterminated quote"},
    {"unterminated_single_quote", "score 'a", {}, "unterminated quote"},
    {"escaped_quote_does_not_close", "score \"a\\\"", {}, "unterminated quote"},
    {"backslash_at_the_end", "score a\\", {}, "a backslash ends the line"},
    {"nul_byte", std::string("score a\0b", 9), {}, "a NUL byte in the line"},
};

class SessionLineSplit : public ::testing::TestWithParam<Case>
{
};

TEST_P(SessionLineSplit, GivesTheWordsOfACommandLine)
{
    const Case &c = GetParam();
    std::vector<std::string> words{"left over"};
    std::string error;
    const bool ok = SessionLine::split(c.line, &words, &error);
    EXPECT_EQ(ok, *c.error == '\0') << error;
    if (ok)
        EXPECT_EQ(words, c.words);
    else
        EXPECT_EQ(error, c.error);
}

INSTANTIATE_TEST_SUITE_P(Lines, SessionLineSplit, ::testing::ValuesIn(kCases), CaseName());

// Lines are read to their line feed; one past the bound is not held, and the
// line after it is read as it stands. In the texts, each '@' stands for a line
// as long as the bound takes, made in the test (not with the table in every
// run of the program).
struct ReadCase {
    const char *name;
    const char *input;
    std::vector<std::pair<const char *, bool>> lines; // each line and whether it was too long
};

std::string with_longest(const char *text)
{
    std::string out;
    for (const char *c = text; *c; ++c)
        out += *c == '@' ? std::string(SessionLine::kMaxBytes, 'a') : std::string(1, *c);
    return out;
}

const ReadCase kReadCases[] = {
    {"LinesAndALastOneWithoutItsEnd", "one\n\ntwo", {{"one", false}, {"", false}, {"two", false}}},
    {"Nothing", "", {}},
    {"AtTheBound", "@\nnext\n", {{"@", false}, {"next", false}}},
    {"OnePastTheBound", "@b\nnext\n", {{"", true}, {"next", false}}},
    {"FarPastTheBoundAtTheEnd", "@@@", {{"", true}}},
};

class SessionLineRead : public ::testing::TestWithParam<ReadCase>
{
};

TEST_P(SessionLineRead, HoldsALineOnlyWithinItsBound)
{
    std::istringstream in(with_longest(GetParam().input));
    std::vector<std::pair<std::string, bool>> expected, lines;
    for (const auto &[text, too_long] : GetParam().lines)
        expected.emplace_back(with_longest(text), too_long);
    std::string line;
    bool tooLong = false;
    std::string failure;
    while (SessionLine::read(in, &line, &tooLong, &failure))
        lines.emplace_back(line, tooLong);
    EXPECT_TRUE(lines == expected) << lines.size() << " lines";
    EXPECT_EQ(failure, "");
}

INSTANTIATE_TEST_SUITE_P(Table, SessionLineRead, ::testing::ValuesIn(kReadCases), CaseName());

// Input that cannot be read (a folder in place of the commands) ends the
// lines with the system's reason, never an exception out of the reader.
TEST(SessionLine, AReadThatFailsEndsTheLinesWithItsReason)
{
    std::ifstream in("/");
    ASSERT_TRUE(in.is_open());
    std::string line = "left over", failure;
    bool tooLong = true;
    EXPECT_FALSE(SessionLine::read(in, &line, &tooLong, &failure));
    EXPECT_EQ(failure, "Is a directory");
    EXPECT_EQ(line, "");
    EXPECT_TRUE(in.bad());
}

} // namespace

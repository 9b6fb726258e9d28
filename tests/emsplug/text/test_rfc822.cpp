/*
 * Tests the RFC 822 header helpers. They cover finding a field by name (unfolded, with an optional
 * default, optionally cut to a byte count), finding where a field ends, pulling several fields in
 * one pass, and removing a field in place. They also cover reading the header block from stdio or
 * an istream, skipping comments and words, quoting, and picking out an email address. Table-driven
 * suites derive from TestWithParam and are named through CaseName, and the address tests compare
 * the scanning extractor with a regular-expression reference. Helpers that return heap strings are
 * held in Heap, which frees them with free.
 */
#include "CaseName.h"
#include "rfc822.h"

#include <gtest/gtest.h>

#include <QRegExp>
#include <QString>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace
{

struct Freer {
    void operator()(char *p) const { free(p); }
};
using Heap = std::unique_ptr<char, Freer>;

// The Subject field is folded over two lines. X-Subject checks that names match only at a line's
// start. The empty line ends the header block before the body.
const char kMessage[] = "Subject: a\r\n b\r\nFrom: x@example.com\r\nX-Subject: other\r\n\r\nbody";

// name includes its colon, and def is used when the field is missing. answer is 1 when a field or
// default was produced and 0 otherwise. header is the whole unfolded field, and value is the text
// after the blanks.
struct ExtractCase {
    const char *label;
    const char *text;
    const char *name;
    const char *def;
    int answer;
    const char *header;
    const char *value;
};

// "subject:" matches "Subject:" in any case, and the fold "a\r\n b" unfolds to "a b". A default
// builds "X-Foo: none" from the name, a blank and the default. An empty name never matches.
const ExtractCase kExtract[] = {
    {"folded_any_case", kMessage, "subject:", nullptr, 1, "subject: a b", "a b"},
    {"after_crlf", kMessage, "From:", nullptr, 1, "From: x@example.com", "x@example.com"},
    {"no_blank_after_colon", "Subject:hello\r\n", "Subject:", nullptr, 1, "Subject:hello", "hello"},
    {"tab_after_colon", "Subject:\t hi", "Subject:", nullptr, 1, "Subject:\t hi", "hi"},
    {"missing_with_default", kMessage, "X-Foo:", "none", 1, "X-Foo: none", "none"},
    {"missing_without_default", kMessage, "X-Foo:", nullptr, 0, "", ""},
    {"only_at_line_start", "X-Subject: a\r\n", "Subject:", nullptr, 0, "", ""},
    {"empty_name", kMessage, "", nullptr, 0, "", ""},
    {"last_line_unterminated", "A: 1\r\nB: 2", "B:", nullptr, 1, "B: 2", "2"},
};

using table_case::operator<<;

class Extract : public ::testing::TestWithParam<ExtractCase>
{
};

// Every overload (C string, std::string, returned string, and the cut forms with npos meaning no
// cut) must give the same result. The multi-name form takes no default, so it is checked only for
// cases without one.
TEST_P(Extract, AllOverloadsAgree)
{
    const ExtractCase &c = GetParam();
    std::string out;
    EXPECT_EQ(c.answer, rfc822_extract_header(c.text, c.name, c.def, out));
    EXPECT_EQ(c.header, out);
    EXPECT_EQ(c.answer, rfc822_extract_header(std::string(c.text), c.name, c.def, out));
    EXPECT_EQ(c.header, out);
    EXPECT_EQ(c.header, rfc822_extract_header(c.text, c.name, c.def));

    EXPECT_EQ(c.answer, rfc822_extract_header_val(c.text, c.name, c.def, out));
    EXPECT_EQ(c.value, out);
    EXPECT_EQ(c.value, rfc822_extract_header_val(std::string(c.text), c.name, c.def));
    EXPECT_EQ(c.answer, rfc822_extract_header_cut(c.text, c.name, c.def, std::string::npos, out));
    EXPECT_EQ(c.header, out);
    EXPECT_EQ(c.answer,
              rfc822_extract_header_val_cut(c.text, c.name, c.def, std::string::npos, out));
    EXPECT_EQ(c.value, out);
    if (!c.def) {
        EXPECT_EQ(c.header, rfc822_extract_headers(c.text, &c.name, 1).at(0));
    }
}

INSTANTIATE_TEST_SUITE_P(Rfc822, Extract, ::testing::ValuesIn(kExtract), CaseName());

// A field cut for showing: its first `max` bytes, unfolded, the value past
// the blanks and folds after the name.
struct CutCase {
    const char *label;
    const char *text;
    const char *def;
    size_t max;
    const char *header;
    const char *value;
};

// across_a_fold: the unfolded "Subject: ab cd" cut to 5 bytes is "Subje", while the value "ab cd"
// fits. default_cut: "Subject: No subject" cut to 4 is "Subj", and its value cut to 4 is "No s".
const CutCase kCut[] = {
    {"shorter_than_the_cut", "Subject: abc\r\n", nullptr, 100, "Subject: abc", "abc"},
    {"inside_the_first_line", "Subject: abcdef\r\n", nullptr, 3, "Sub", "abc"},
    {"across_a_fold", "Subject: ab\r\n cd\r\nX: y\r\n", nullptr, 5, "Subje", "ab cd"},
    {"value_past_folded_blanks", "Subject:\r\n \t xy\r\n", nullptr, 1, "S", "x"},
    {"default_cut", "X: y\r\n", "No subject", 4, "Subj", "No s"},
    {"nothing_kept", "Subject: abc\r\n", nullptr, 0, "", ""},
    {"open_last_line", "X: y\r\nSubject: abc", nullptr, 11, "Subject: ab", "abc"},
};

class Cut : public ::testing::TestWithParam<CutCase>
{
};

TEST_P(Cut, KeepsTheFirstBytesOfTheUnfoldedField)
{
    const CutCase &c = GetParam();
    std::string out;
    // Each case has a Subject field or a default, so the answer is always 1, even when max is 0
    // and nothing is kept.
    EXPECT_EQ(1, rfc822_extract_header_cut(c.text, "Subject:", c.def, c.max, out));
    EXPECT_EQ(c.header, out);
    // The cut result must equal the uncut result's prefix, which ties the cut overloads to the
    // full ones.
    EXPECT_EQ(rfc822_extract_header(c.text, "Subject:", c.def).substr(0, c.max), out);
    EXPECT_EQ(1, rfc822_extract_header_val_cut(c.text, "Subject:", c.def, c.max, out));
    EXPECT_EQ(c.value, out);
    EXPECT_EQ(rfc822_extract_header_val(c.text, "Subject:", c.def).substr(0, c.max), out);
}

INSTANTIATE_TEST_SUITE_P(Rfc822, Cut, ::testing::ValuesIn(kCut), CaseName());

// A field's end: the text from there on, for the field starting at `start`.
struct FieldEndCase {
    const char *label;
    const char *text;
    size_t start;
    const char *eol;
    const char *rest;
};

// The end is the line end that closes the field's last line, so eol stays in the rest. Lines
// starting with a blank or tab continue the field. With no final line end, the end is the text's
// size. With "\r\n" as the ending, a bare LF is no line end, and an empty line ends a field even
// when a blank follows it.
const FieldEndCase kFieldEnd[] = {
    {"one_line", "S: a\r\nT: b\r\n", 0, "\r\n", "\r\nT: b\r\n"},
    {"blank_continues", "S: a\r\n b\r\nT: c", 0, "\r\n", "\r\nT: c"},
    {"tab_continues", "S: a\r\n\tb\r\n\tc\r\nT: d", 0, "\r\n", "\r\nT: d"},
    {"line_end_last", "S: a\r\n", 0, "\r\n", "\r\n"},
    {"open_line", "S: a", 0, "\r\n", ""},
    {"open_continuation", "S: a\r\n b", 0, "\r\n", ""},
    {"bare_lf_is_no_line_end", "S: a\nT: b\r\nU: c", 0, "\r\n", "\r\nU: c"},
    {"later_field", "S: a\r\nT: b\r\n c\r\n", 6, "\r\n", "\r\n"},
    {"lf_lines", "S: a\n b\nT: c\n", 0, "\n", "\nT: c\n"},
    {"lf_open_continuation", "S: a\n b", 0, "\n", ""},
    {"empty_line_ends", "S: a\n\n b\n", 0, "\n", "\n\n b\n"},
};

class FieldEnd : public ::testing::TestWithParam<FieldEndCase>
{
};

TEST_P(FieldEnd, AfterTheLastContinuationLine)
{
    const FieldEndCase &c = GetParam();
    const std::string text = c.text;
    // The bound is asserted first because substr throws when its position is past the size.
    const size_t end = rfc822_field_end(text, c.start, c.eol);
    ASSERT_LE(end, text.size());
    EXPECT_EQ(c.rest, text.substr(end));
}

INSTANTIATE_TEST_SUITE_P(Rfc822, FieldEnd, ::testing::ValuesIn(kFieldEnd), CaseName());

// One pass for several names: each gets its first field, whatever the order of
// names and fields.
TEST(Rfc822, ExtractHeadersTakesTheFirstFieldOfEachName)
{
    // "to:" matches "To:" in any case and comes first, so the later "To: d" is ignored. The
    // missing Cc gives an empty string. "Reply-To:" is not confused with "To:" because names match
    // only at a line's start.
    const std::string text = "to: a\r\nFrom: b\r\n c\r\nTo: d\r\nReply-To: e\r\n";
    const char *const names[] = {"From:", "Cc:", "To:", "Reply-To:"};
    const std::vector<std::string> expected = {"From: b c", "", "To: a", "Reply-To: e"};
    EXPECT_EQ(expected, rfc822_extract_headers(text, names, 4));
}

TEST(Rfc822, ByteStringSearchSeesPastEmbeddedNul)
{
    // The explicit length of 13 keeps the NUL after the first line. That line is not empty, so the
    // search goes on and finds B.
    const std::string text("A: 1\r\n\0\r\nB: 2", 13);
    EXPECT_EQ("2", rfc822_extract_header_val(text, "B:", nullptr));
}

TEST(Rfc822Remove, CutsFieldWithItsLineEnd)
{
    char text[] = "A: 1\r\nB: 2\r\n 3\r\nC: 4\r\n\r\nbody";
    // The name matches in any case. The field comes back unfolded in a heap string, and the text
    // is shifted in place over the field and its continuation lines.
    Heap field(rfc822_remove_header(text, "b:"));
    ASSERT_TRUE(field);
    EXPECT_STREQ("B: 2 3", field.get());
    // No empty line is left to end the header block early.
    EXPECT_STREQ("A: 1\r\nC: 4\r\n\r\nbody", text);
}

TEST(Rfc822Remove, LastFieldAndMissingField)
{
    char text[] = "A: 1\r\nB: 2";
    Heap field(rfc822_remove_header(text, "B:"));
    ASSERT_TRUE(field);
    // Removing the last, unterminated field leaves the line end of the field before it.
    EXPECT_STREQ("A: 1\r\n", text);
    EXPECT_EQ(nullptr, rfc822_remove_header(text, "Z:"));
    EXPECT_EQ(nullptr, rfc822_remove_header(text, ""));
    EXPECT_STREQ("A: 1\r\n", text);
}

std::FILE *stream_of(const std::string &s)
{
    // The temporary file is rewound so the reader starts at its first byte, and each caller must
    // fclose it.
    std::FILE *f = tmpfile();
    if (!f) // the tests' callers hand it to the reader at once
        throw std::system_error(errno, std::generic_category(), "tmpfile");
    fwrite(s.data(), 1, s.size(), f);
    rewind(f);
    return f;
}

TEST(Rfc822ReadHeader, StdioStopsAtFirstCrlfLine)
{
    // Reading stops after the empty CR LF line. That line is not returned, and the stream is left
    // at the body.
    std::FILE *f = stream_of("A: 1\r\nB: 2\r\n\r\nbody\r\n");
    Heap h(rfc822_read_header(f));
    ASSERT_TRUE(h);
    EXPECT_STREQ("A: 1\r\nB: 2\r\n", h.get());
    char rest[16] = {};
    fgets(rest, sizeof rest, f);
    EXPECT_STREQ("body\r\n", rest);
    fclose(f);
}

TEST(Rfc822ReadHeader, StdioLongLineIsNotCutIntoAFakeEnd)
{
    // A line whose tail, cut at a fixed size, would be exactly CR LF.
    const std::string longline = "X: " + std::string(1020, 'a') + "\r\n";
    // The long line is 1025 bytes with its CR LF, and the whole line must be kept.
    std::FILE *f = stream_of(longline + "B: 2\r\n\r\nbody");
    Heap h(rfc822_read_header(f));
    ASSERT_TRUE(h);
    EXPECT_EQ(longline + "B: 2\r\n", std::string(h.get()));
    fclose(f);
}

TEST(Rfc822ReadHeader, StdioBareLfBlockReadsToEndAndEmptyStreamIsNull)
{
    // Only an empty CR LF line ends the block here, so with LF-only lines the reader takes
    // everything to end of file. The next read at end of file then returns null.
    std::FILE *f = stream_of("A: 1\n\nbody\n");
    Heap h(rfc822_read_header(f));
    ASSERT_TRUE(h);
    EXPECT_STREQ("A: 1\n\nbody\n", h.get());
    EXPECT_EQ(nullptr, rfc822_read_header(f));
    fclose(f);
}

TEST(Rfc822ReadHeader, Istream)
{
    std::istringstream in("A: 1\r\n\r\nbody");
    std::string out;
    EXPECT_EQ(1, rfc822_read_header(in, out));
    EXPECT_EQ("A: 1\r\n", out);
    std::string rest;
    std::getline(in, rest);
    EXPECT_EQ("body", rest);

    std::istringstream unterminated("A: 1\r\nB: 2");
    // An unterminated block is read to the end and still answers 1. A read at the end answers 0
    // and empties out.
    EXPECT_EQ(1, rfc822_read_header(unterminated, out));
    EXPECT_EQ("A: 1\r\nB: 2", out);
    EXPECT_EQ(0, rfc822_read_header(unterminated, out));
    EXPECT_EQ("", out);
}

// A comment may nest, and may hold escaped or quoted parentheses. An unterminated comment runs to
// the end of the text.
TEST(Rfc822Tokens, SkipWhiteSpaceAndComments)
{
    struct {
        const char *text;
        const char *rest;
    } cases[] = {
        {" \t x", "x"},
        {" (a (nested) comment) x", "x"},
        {"(a \\) escaped) x", "x"},
        {"(a \")\" quoted) x", "x"},
        {"(one)(two) x", "(two) x"}, // a comment straight after a comment stays
        {"(unterminated", ""},
    };
    for (const auto &c : cases)
        EXPECT_STREQ(c.rest, rfc822_skipws(c.text)) << c.text;
}

// An atom stops at a special character such as ';' or '='. A quoted word ends after its closing
// quote, and one left open, or ending in a backslash, runs to the end.
TEST(Rfc822Tokens, SkipWord)
{
    struct {
        const char *text;
        const char *rest;
    } cases[] = {
        {"atom;x", ";x"}, {"\"a \\\" b\" x", " x"}, {"\"open", ""}, {"\"ends in\\", ""},
        {"=x", "=x"},
    };
    for (const auto &c : cases)
        EXPECT_STREQ(c.rest, rfc822_skipword(c.text)) << c.text;
}

TEST(Rfc822Tokens, ExtractToken)
{
    // The comment and blanks are skipped and the quoted word is returned without its quotes. The
    // pointer ends past the blank after the word, at ";x".
    const char *p = " (c) \"a b\" ;x";
    Heap tok(rfc822_extract_token(&p));
    ASSERT_TRUE(tok);
    EXPECT_STREQ("a b", tok.get());
    EXPECT_STREQ(";x", p);
    // No word at a special character: null, pointer unchanged.
    EXPECT_EQ(nullptr, rfc822_extract_token(&p));
    EXPECT_STREQ(";x", p);
}

TEST(Rfc822Quote, QuoteAndUnquote)
{
    struct {
        const char *text;
        const char *quoted;
    } cases[] = {
        {"ab", "ab"},
        {"a b", "\"a b\""},
        {"a\"b", "\"a\\\"b\""},
        {"a\\b", "\"a\\\\b\""}, // the backslash itself forces quotes
        {"\tabc", "\"\tabc\""}, // a tab or another control forces quotes too
        {"abc\t", "\"abc\t\""},
        {"a\x01z", "\"a\x01z\""},
        {"a\x1fz", "\"a\x1fz\""},
        {"a\x7fz", "\"a\x7fz\""},
        {"caf\xe9", "caf\xe9"}, // bytes above ASCII are no controls
        {"", ""},
    };
    // quoted_strlen must predict the exact length that quote_strcpy writes, and quote_strcpy
    // returns a pointer to the terminating NUL. Unquoting with length 0 copies the whole text.
    for (const auto &c : cases) {
        char buf[32];
        EXPECT_EQ(strlen(c.quoted), rfc822_quoted_strlen(c.text)) << c.text;
        char *end = rfc822_quote_strcpy(buf, c.text);
        EXPECT_STREQ(c.quoted, buf);
        EXPECT_EQ(buf + strlen(c.quoted), end);
        char back[32];
        rfc822_unquote_strcpy(back, buf, 0);
        EXPECT_STREQ(c.text, back);
    }
    char part[8];
    // The length counts source bytes: 3 covers the quote plus "ab".
    rfc822_unquote_strcpy(part, "\"abcdef\"", 3);
    EXPECT_STREQ("ab", part);
    // A length past the text's end copies the text.
    EXPECT_EQ(part + 3, rfc822_unquote_strcpy(part, "a\\bc", 7));
    EXPECT_STREQ("abc", part);
}

// The address is the first one outside quotes and comments. Its last label needs 2 to 63 letters,
// so 64 letters or a single one give nothing. The output is overwritten, so "stale" becomes empty
// when no address is found.
TEST(Rfc822Address, Table)
{
    struct {
        std::string value;
        const char *address;
    } cases[] = {
        {"\"Smith, John\" <john@example.com>", "john@example.com"},
        {"plain@example.org", "plain@example.org"},
        {"(old@example.com) Jane <jane@example.net>", "jane@example.net"},
        {"x@example.museum", "x@example.museum"},
        {"long@example.travelersinsurance", "long@example.travelersinsurance"},
        {"x@example." + std::string(64, 'a'), ""},
        {"x@example.c", ""},
        {"no address here", ""},
        {"UPPER@EXAMPLE.COM", "UPPER@EXAMPLE.COM"},
        {"caf\xe9 <b@example.de>", "b@example.de"},
    };
    for (const auto &c : cases) {
        std::string out = "stale";
        rfc822_extract_email_addr_into(c.value, out);
        EXPECT_EQ(c.address, out) << c.value;
    }
}

// The address as the patterns found it, kept as the reference for the scans
// that replaced them.
std::string reference_address(const std::string &value)
{
    // The text is read as Latin-1. Quoted strings are removed first, then unnested comments, and
    // the first address between word boundaries is taken in any case.
    QString text = QString::fromLatin1(value.data(), int(value.size()));
    text.remove(QRegExp(QStringLiteral("\"[^\"]+\"")));
    text.remove(QRegExp(QStringLiteral("\\([^\\)]+\\)")));
    QRegExp rx(QStringLiteral("\\b([A-Z0-9._%-]+@[A-Z0-9._%-]+\\.[A-Z]{2,63})\\b"),
               Qt::CaseInsensitive);
    return rx.indexIn(text) < 0 ? std::string() : rx.cap(1).toLatin1().toStdString();
}

TEST(Rfc822Address, AsPatternsOnEdgeCasesAndRandomValues)
{
    const std::string edge[] = {
        "a@b.cc",
        "a@b.c",
        "a@.cc",
        "@b.cc",
        "a@b.cc.",
        "a@b.cc-",
        "a@b.cc_",
        "a@b.cc1",
        "a@b.ccx.dd",
        "a.@b.cc",
        ".a@b.cc",
        "-a@b.cc",
        "a@b@c.dd",
        "a@b.cc@d.ee",
        "\"a@b.cc\" c@d.ee",
        "\"\" a@b.cc",
        "\"a\"b\"@c.dd",
        "() a@b.cc",
        "((a@b.cc) c@d.ee",
        "(a@b.cc",
        "a@b.cc\xe9",
        "\xe9"
        "a@b.cc",
        "a@b.c\xe9",
        "x%y@b.cc",
        "a@b..cc",
        "a@b.cc.dd.ee",
        "a@b.c.dd",
        "a_b@c.dd",
        "a@b.CC",
        "a@b.cc%",
        "a@b.cc.d",
        "a@b." + std::string(63, 'c'),
        "a@b." + std::string(64, 'c') + ".dd",
        "a@b.cc." + std::string(64, 'd'),
    };
    for (const std::string &v : edge) {
        std::string out;
        rfc822_extract_email_addr_into(v, out);
        EXPECT_EQ(reference_address(v), out) << v;
    }
    const char *const pieces[] = {"a",  "b",  ".",  "@",   "@",     "-",    "_",   "%",   "1",
                                  "(",  ")",  "\"", " ",   "\xe9",  "\xb5", "Z",   ".cc", ".c",
                                  "ab", "x@", "@b", ".de", "@b.cc", ".co",  "cc1", "<",   ">"};
    unsigned seed = 77;
    // This step updates seed modulo 2^32 and returns bits 16 to 30, a value from 0 to 32767. The
    // fixed seed makes every run build the same 20000 values, each from 0 to 9 pieces.
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    };
    for (int round = 0; round < 20000; ++round) {
        std::string v;
        for (unsigned n = next() % 10; n > 0; --n)
            v += pieces[next() % (sizeof pieces / sizeof *pieces)];
        std::string out;
        rfc822_extract_email_addr_into(v, out);
        // ASSERT stops at the first disagreement and prints the value that caused it.
        ASSERT_EQ(reference_address(v), out) << v;
    }
}

// Long runs that are quadratic for patterns read from every start.
TEST(Rfc822Address, CraftedValues)
{
    // 16384 copies of "a." give 32768 bytes. A dotted local part is allowed, so dots followed by
    // "@b.cc" is an address. After "x@", though, the last label is a single letter, so nothing is
    // found. An unclosed run of parentheses still lets a later address be found once the closing
    // one is seen.
    const std::string dots = [] {
        std::string s;
        for (int i = 0; i < 16384; ++i)
            s += "a.";
        return s;
    }();
    const struct {
        std::string value;
        std::string address;
    } rows[] = {
        {std::string(32768, '('), ""},
        {std::string(32768, '"'), ""},
        {dots, ""},
        {dots + "@b.cc", dots + "@b.cc"},
        {"x@" + dots, ""},
        {std::string(32768, '(') + ") a@b.cc", "a@b.cc"},
    };
    for (const auto &r : rows) {
        std::string out;
        rfc822_extract_email_addr_into(r.value, out);
        EXPECT_EQ(r.address, out);
    }
}

} // namespace

/*
 * Tests the MIME type record: parsing a Content-Type line into a type, a subtype and a linked list
 * of name and value parameters, and rendering it back to one line. Building a record from parts,
 * adding, reading and removing parameters, and matching the type and subtype are covered too.
 * Records are owned by Mime, which frees them through free_mime_type. Rendered lines are heap
 * strings that render copies and then releases with free. Round trips of parse, render and parse
 * again check that rendering is stable and that quoting keeps values intact.
 */
#include "mime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace
{

struct MimeFree {
    void operator()(emsMIMEtypeS *m) const { free_mime_type(m); }
};
using Mime = std::unique_ptr<emsMIMEtypeS, MimeFree>;

// A null result is turned into the text "(null)", so tests can compare it like any other rendered
// line.
std::string render(const emsMIMEtypeS *m)
{
    char *s = string_mime_type(m);
    if (!s)
        return "(null)";
    std::string out(s);
    free(s);
    return out;
}

// The header name matches in any case, quotes around a value are dropped, and the trailing comment
// is ignored. The version defaults to "1.0". Rendering writes "Content-Type" and leaves us-ascii
// unquoted, and parsing that line renders the same text again.
TEST(Mime, ParseRenderRoundTrip)
{
    Mime m(parse_make_mime_type(
        "content-type: text/plain; charset=\"us-ascii\"; format=flowed (comment)"));
    ASSERT_TRUE(m);
    EXPECT_EQ(28, m->size);
    EXPECT_STREQ("1.0", m->version);
    EXPECT_STREQ("text", m->type);
    EXPECT_STREQ("plain", m->subtype);
    ASSERT_TRUE(m->params && m->params->next);
    EXPECT_STREQ("charset", m->params->name);
    EXPECT_STREQ("us-ascii", m->params->value);
    EXPECT_STREQ("flowed", m->params->next->value);
    EXPECT_EQ(nullptr, m->params->next->next);
    EXPECT_EQ(nullptr, m->contentDisp);
    const std::string line = render(m.get());
    EXPECT_EQ("Content-Type: text/plain; charset=us-ascii; format=flowed", line);
    Mime again(parse_make_mime_type(line.c_str()));
    EXPECT_EQ(line, render(again.get()));
}

TEST(Mime, ParseRefusals)
{
    // Each line is refused: a different header, no slash, a blank instead of a slash, an empty
    // type or subtype, or nothing after the colon.
    const char *lines[] = {
        "Content-Disposition: inline", "Content-Type: text",  "Content-Type: text plain",
        "Content-Type: /plain",        "Content-Type: text/", "Content-Type:",
    };
    for (const char *l : lines)
        EXPECT_EQ(nullptr, Mime(parse_make_mime_type(l)).get()) << l;
    EXPECT_EQ(nullptr, parse_make_mime_type(nullptr));
}

TEST(Mime, ParseStopsAtBrokenParameters)
{
    // The bare "y" ends the parameter list: x is kept, z is lost, and the record is still
    // returned.
    Mime m(parse_make_mime_type("Content-Type: a/b; x=1; y; z=3"));
    ASSERT_TRUE(m);
    EXPECT_STREQ("1", get_mime_parameter(m.get(), "x"));
    EXPECT_EQ(nullptr, get_mime_parameter(m.get(), "z"));
    // An empty quoted value is skipped without ending the list, so the y that follows it is still
    // kept.
    Mime empty(parse_make_mime_type("Content-Type: a/b; x=\"\"; y=2"));
    ASSERT_TRUE(empty);
    EXPECT_EQ(nullptr, get_mime_parameter(empty.get(), "x"));
    EXPECT_STREQ("2", get_mime_parameter(empty.get(), "y"));
}

// A stranger's line may carry any number of parameters: each is kept, in the
// line's order, and one added afterwards goes at the end.
TEST(Mime, ALongParameterListIsBuiltWholeAndInOrder)
{
    // Twenty thousand parameters must all be kept in their order, and a parameter added afterwards
    // must be appended after them.
    constexpr int kLong = 20000;
    std::string line = "Content-Type: text/plain";
    for (int i = 0; i < kLong; ++i)
        line += "; p" + std::to_string(i) + "=v" + std::to_string(i);
    Mime m(parse_make_mime_type(line.c_str()));
    ASSERT_TRUE(m);
    ASSERT_EQ(1, add_mime_parameter(m.get(), "last", "z"));
    int i = 0;
    const emsMIMEparamS *p = m->params;
    for (; p && i < kLong; p = p->next, ++i) {
        ASSERT_EQ("p" + std::to_string(i), p->name);
        ASSERT_EQ("v" + std::to_string(i), p->value);
    }
    EXPECT_EQ(kLong, i);
    ASSERT_TRUE(p);
    EXPECT_STREQ("last", p->name);
    EXPECT_EQ(nullptr, p->next);
    EXPECT_EQ(line + "; last=z", render(m.get()));
}

TEST(Mime, RenderQuotesSpecialValues)
{
    // A null version becomes "1.0". Values with a blank or a quote are rendered inside quotes,
    // with inner quotes escaped by a backslash.
    Mime m(make_mime_type("multipart", "mixed", nullptr));
    ASSERT_TRUE(m);
    EXPECT_STREQ("1.0", m->version);
    ASSERT_EQ(1, add_mime_parameter(m.get(), "name", "a b"));
    ASSERT_EQ(1, add_mime_parameter(m.get(), "q", "say \"hi\""));
    EXPECT_EQ("Content-Type: multipart/mixed; name=\"a b\"; q=\"say \\\"hi\\\"\"", render(m.get()));
}

// Values that need quotes come back from the rendered line unchanged.
TEST(Mime, QuotedValuesRoundTrip)
{
    // Plain "abc" stays bare. A tab, a leading blank, the controls 0x01 and 0x7f, and special
    // characters such as ; = ( ) / ? < > @ [ ] , : all force quotes. Quotes and backslashes inside
    // are escaped.
    struct {
        const char *value;
        const char *rendered;
    } cases[] = {
        {"abc", "abc"},
        {"\tabc", "\"\tabc\""},
        {"ab\tc", "\"ab\tc\""},
        {"abc\t", "\"abc\t\""},
        {" abc", "\" abc\""},
        {"a\x01"
         "b",
         "\"a\x01"
         "b\""},
        {"a\x7f"
         "b",
         "\"a\x7f"
         "b\""},
        {"a;b", "\"a;b\""},
        {"a=b", "\"a=b\""},
        {"(a)", "\"(a)\""},
        {"a/b", "\"a/b\""},
        {"a?b", "\"a?b\""},
        {"<a>@[b],:", "\"<a>@[b],:\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"=_Part_0_\t1", "\"=_Part_0_\t1\""},
    };
    for (const auto &c : cases) {
        Mime m(make_mime_type("multipart", "mixed", nullptr));
        ASSERT_TRUE(m);
        ASSERT_EQ(1, add_mime_parameter(m.get(), "boundary", c.value));
        const std::string line = render(m.get());
        EXPECT_EQ(std::string("Content-Type: multipart/mixed; boundary=") + c.rendered, line);
        Mime back(parse_make_mime_type(line.c_str()));
        ASSERT_TRUE(back) << line;
        const char *value = get_mime_parameter(back.get(), "boundary");
        EXPECT_STREQ(c.value, value ? value : "(none)") << line;
        EXPECT_EQ(line, render(back.get()));
    }
}

TEST(Mime, NullPiecesNeverReachTheText)
{
    // A null type or subtype makes the builder refuse and return null.
    EXPECT_EQ(nullptr, make_mime_type(nullptr, "plain", nullptr));
    EXPECT_EQ(nullptr, make_mime_type("text", nullptr, nullptr));
    EXPECT_EQ("(null)", render(nullptr));
    // A record with a type but no subtype renders as null, so no "(null)" text ever reaches a
    // Content-Type line.
    emsMIMEtypeS bare{};
    bare.type = const_cast<char *>("text");
    EXPECT_EQ("(null)", render(&bare));
    EXPECT_EQ(0, add_mime_parameter(nullptr, "a", "b"));
}

TEST(Mime, ParametersAndMatching)
{
    Mime m(make_mime_type("TEXT", "html", "1.0"));
    add_mime_parameter(m.get(), "charset", "utf-8");
    add_mime_parameter(m.get(), "x-Brevane", "yes");
    // Parameter names are case-sensitive for both get and remove, and remove returns 1 only when a
    // parameter went.
    EXPECT_EQ(nullptr, get_mime_parameter(m.get(), "Charset")); // case-sensitive
    EXPECT_STREQ("utf-8", get_mime_parameter(m.get(), "charset"));
    EXPECT_EQ(0, remove_mime_parameter(m.get(), "CHARSET"));
    EXPECT_EQ(1, remove_mime_parameter(m.get(), "charset"));
    EXPECT_EQ("Content-Type: TEXT/html; x-Brevane=yes", render(m.get()));

    struct {
        const char *type, *subtype;
        int match;
    } cases[] = {{"text", nullptr, 1},
                 {nullptr, "HTML", 1},
                 {nullptr, nullptr, 1},
                 {"text", "plain", 0},
                 {"image", nullptr, 0}};
    // Type and subtype match in any case, a null argument matches anything, and a null record
    // never matches.
    for (const auto &c : cases)
        EXPECT_EQ(c.match, match_mime_type(m.get(), c.type, c.subtype));
    EXPECT_EQ(0, match_mime_type(nullptr, nullptr, nullptr));
}

// Made for the host from a line of more parameters than it is handed, a record
// keeps the first ones, as the host's own list does: empty values count for neither.
TEST(Mime, ParseForTheHostKeepsTheFirstParameters)
{
    // With a limit of kMaxMimeParams, the empty e="" neither counts nor appears. Parameters p0 up
    // to p(kMaxMimeParams - 1) are kept, and the three after them are dropped.
    std::string line = "Content-Type: text/plain; e=\"\"";
    std::string kept = "Content-Type: text/plain";
    for (int i = 0; i < kMaxMimeParams + 3; ++i) {
        const std::string param = "; p" + std::to_string(i) + "=v";
        line += param;
        if (i < kMaxMimeParams)
            kept += param;
    }
    Mime m(parse_make_mime_type(line.c_str(), kMaxMimeParams));
    ASSERT_TRUE(m);
    int count = 0;
    const emsMIMEparamS *last = nullptr;
    for (const emsMIMEparamS *p = m->params; p; p = p->next, ++count)
        last = p;
    EXPECT_EQ(kMaxMimeParams, count);
    ASSERT_TRUE(last);
    EXPECT_EQ("p" + std::to_string(kMaxMimeParams - 1), last->name);
    EXPECT_EQ(kept, render(m.get()));
}

} // namespace

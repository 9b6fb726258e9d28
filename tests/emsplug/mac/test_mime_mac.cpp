/*
 * Tests the Mac MIME-type helpers and the older RFC 822 helpers. Types are parsed from a
 * Content-Type line, or made from Pascal strings, into 268-byte host records with 76-byte
 * parameter records. They are then read back, rendered as a header line, matched and freed. Some
 * local helpers read the record bytes directly, so the tests check the layout and links the
 * library wrote, not only its own accessors. Parameter lists are also built by hand (long,
 * looping, full, or ending in a block too short for a record) to check that freeing and adding
 * stop where a walk must stop.
 */
#include "mime_mac.h"

#include "CaseName.h"
#include "MacRecords.h"
#include "rfc822_mac.h"

#include <Standin/HostMemory.h>
#include <Standin/PascalString.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace
{

// A length-prefixed copy of a C string.
struct P {
    // c2pstrcpy fills buf with a length byte followed by the text.
    explicit P(const char *s) { c2pstrcpy(buf, s); }
    // The temporary P lives until the end of the full expression, so buf stays valid for the whole
    // call it is passed to.
    operator ConstStr255Param() const { return buf; }
    Str255 buf;
};

// StringMimeType answers a new pointer that the caller disposes of, or null, which shows as
// (null).
std::string render(Handle mime)
{
    Ptr s = StringMimeType(mime);
    if (!s)
        return "(null)";
    std::string out(s);
    DisposePtr(s);
    return out;
}

// The handle's whole block as raw bytes with no length byte; a null handle shows as (none).
std::string block_text(Handle h)
{
    return h ? std::string(standin::deref(h), GetHandleSize(h)) : "(none)";
}

Handle first_param(Handle mime)
{
    return standin::getBE32(standin::deref(mime), mac::MIMEtype::params);
}

// The walk stops at a null handle, a handle that is not valid, or a block under 76 bytes.
bool is_param_record(Handle h)
{
    return h && standin::isValidHandle(h) && GetHandleSize(h) >= mac::MIMEparam::kSize;
}

// Each record of the list with the next handle it holds, read from the records
// themselves, at most limit of them.
std::vector<std::pair<Handle, Handle>> links_of(Handle mime, size_t limit)
{
    std::vector<std::pair<Handle, Handle>> links;
    // limit bounds the walk, so a looping list still ends.
    for (Handle h = first_param(mime); is_param_record(h) && links.size() < limit;) {
        const Handle next = standin::getBE32(standin::deref(h), mac::MIMEparam::next);
        links.emplace_back(h, next);
        h = next;
    }
    return links;
}

std::string name_of(Handle param)
{
    // The name is a Str63 at offset 4 of the parameter record.
    return standin::pstring(
        reinterpret_cast<ConstStr255Param>(standin::deref(param) + mac::MIMEparam::name));
}

TEST(MimeMac, ParseRenderRoundTripInHostLayout)
{
    Handle m = ParseMakeMimeType("Content-Type: text/plain; charset=\"us-ascii\"; format=flowed");
    ASSERT_NE(0u, m);
    // The type record is 268 bytes, and its size word at offset 0 holds the same 268.
    EXPECT_EQ(268, GetHandleSize(m));
    const char *r = standin::deref(m);
    EXPECT_EQ(268u, standin::getBE32(r, 0));
    EXPECT_EQ("1.0",
              standin::pstring(reinterpret_cast<ConstStr255Param>(r + mac::MIMEtype::version)));
    EXPECT_EQ("text",
              standin::pstring(reinterpret_cast<ConstStr255Param>(r + mac::MIMEtype::type)));
    const Handle first = standin::getBE32(r, mac::MIMEtype::params);
    ASSERT_NE(0u, first);
    EXPECT_EQ(76, GetHandleSize(first));
    // The stored value has no quotes; render adds quotes back only where the value needs them.
    EXPECT_EQ("us-ascii",
              block_text(standin::getBE32(standin::deref(first), mac::MIMEparam::value)));
    EXPECT_EQ("Content-Type: text/plain; charset=us-ascii; format=flowed", render(m));
    FreeMimeType(&m);
    EXPECT_EQ(0u, m);
}

TEST(MimeMac, ValuesWithTabsOrControlsRoundTrip)
{
    // Tabs and control characters force quoting on render, and the value must parse back byte for
    // byte.
    for (const char *value : {"\tabc", "ab\tc", "abc\t", "a\x01z"}) {
        Handle m = MakeMimeType(P("multipart"), P("mixed"), nullptr);
        ASSERT_NE(0u, m);
        ASSERT_EQ(noErr, AddMimeParameter(m, P("boundary"), P(value)));
        const std::string line = render(m);
        EXPECT_EQ(std::string("Content-Type: multipart/mixed; boundary=\"") + value + "\"", line);
        Handle back = ParseMakeMimeType(line.c_str());
        ASSERT_NE(0u, back) << line;
        EXPECT_EQ(value, block_text(GetMimeParameter(back, P("boundary"))));
        EXPECT_EQ(line, render(back));
        FreeMimeType(&back);
        FreeMimeType(&m);
    }
}

TEST(MimeMac, LongValueKeepsAllItsBytes)
{
    // 300 bytes is more than a Str255 holds; the value lives in a handle and keeps all of its
    // bytes.
    const std::string value(300, 'v');
    Handle m = ParseMakeMimeType(("Content-Type: a/b; name=" + value).c_str());
    ASSERT_NE(0u, m);
    EXPECT_EQ(value, block_text(GetMimeParameter(m, P("name"))));
    EXPECT_EQ("Content-Type: a/b; name=" + value, render(m));
    FreeMimeType(&m);
}

TEST(MimeMac, Refusals)
{
    // Refused in turn: a header that is not Content-Type, a type with no subtype, an empty type, a
    // null subtype, rendering a null handle, and matching a null handle.
    EXPECT_EQ(0u, ParseMakeMimeType("Content-Disposition: inline"));
    EXPECT_EQ(0u, ParseMakeMimeType("Content-Type: text"));
    EXPECT_EQ(0u, MakeMimeType(P(""), P("plain"), nullptr));
    EXPECT_EQ(0u, MakeMimeType(P("text"), nullptr, nullptr));
    EXPECT_EQ("(null)", render(0));
    EXPECT_EQ(0, MatchMimeType(0, nullptr, nullptr));
    // A handle too small for a record is not read.
    Handle small = NewHandleClear(8);
    EXPECT_EQ("(null)", render(small));
    EXPECT_EQ(0u, GetMimeParameter(small, P("x")));
    DisposeHandle(small);
}

TEST(MimeMac, ParametersIgnoreCaseAndMatch)
{
    Handle m = MakeMimeType(P("TEXT"), P("html"), P("1.0"));
    ASSERT_NE(0u, m);
    ASSERT_EQ(noErr, AddMimeParameter(m, P("charset"), P("utf-8")));
    ASSERT_EQ(noErr, AddMimeParameter(m, P("x-Brevane"), P("yes")));
    ASSERT_EQ(noErr, AddMimeParameter(m, P("q"), P("a \"b\"")));
    // Names are compared ignoring case but must match whole, so charse is not found.
    EXPECT_EQ("utf-8", block_text(GetMimeParameter(m, P("CharSet"))));
    EXPECT_EQ(0u, GetMimeParameter(m, P("charse")));
    // Answers 1 when a parameter was removed and 0 when there was none.
    EXPECT_EQ(1, RemoveMimeParameter(m, P("CHARSET")));
    EXPECT_EQ(0, RemoveMimeParameter(m, P("charset")));
    // The remaining parameters keep their order, and the value with quotes inside is quoted with
    // its quotes escaped.
    EXPECT_EQ("Content-Type: TEXT/html; x-Brevane=yes; q=\"a \\\"b\\\"\"", render(m));
    // Type and subtype are compared ignoring case; a null part is not checked.
    EXPECT_EQ(1, MatchMimeType(m, P("text"), nullptr));
    EXPECT_EQ(1, MatchMimeType(m, nullptr, P("HTML")));
    EXPECT_EQ(0, MatchMimeType(m, P("text"), P("plain")));
    FreeMimeType(&m);
}

// However long the host made a list, freeing the type frees all of it; a list
// that loops back ends at the record already freed.
TEST(MimeMac, FreeingReleasesEveryParameterOfALongOrLoopingList)
{
    Handle mime = MakeMimeType(P("text"), P("plain"), nullptr);
    ASSERT_TRUE(mime);
    // Records are cleared blocks with no name or value, linked by hand.
    constexpr int kLong = 20000;
    Handle first = 0, last = 0;
    for (int i = 0; i < kLong; ++i) {
        Handle param = NewHandleClear(mac::MIMEparam::kSize);
        ASSERT_TRUE(param);
        if (last)
            standin::putBE32(standin::deref(last), mac::MIMEparam::next, param);
        else
            first = param;
        last = param;
    }
    standin::putBE32(standin::deref(last), mac::MIMEparam::next, first); // loops back
    standin::putBE32(standin::deref(mime), mac::MIMEtype::params, first);
    FreeMimeType(&mime);
    // Both ends are freed: the walk reaches last and stops at first, which it has already freed.
    EXPECT_FALSE(standin::isValidHandle(first));
    EXPECT_FALSE(standin::isValidHandle(last));
}

// A line of more parameters than a list holds gives the whole list of the first
// ones, in the line's order, rendered back as they were.
TEST(MimeMac, ALongParameterLineKeepsItsFirstParametersInOrder)
{
    std::string line = "Content-Type: text/plain", kept;
    for (int i = 0; i < kMaxMimeParams + 3; ++i) {
        line += "; p" + std::to_string(i) + "=v" + std::to_string(i);
        // kept is the line as it stood after exactly kMaxMimeParams parameters.
        if (i == kMaxMimeParams - 1)
            kept = line;
    }
    Handle m = ParseMakeMimeType(line.c_str());
    ASSERT_TRUE(m);
    // The limit is above the maximum, so any extra record kept would show up.
    const auto links = links_of(m, kMaxMimeParams + 10);
    ASSERT_EQ(size_t(kMaxMimeParams), links.size());
    for (int i = 0; i < kMaxMimeParams; ++i)
        ASSERT_EQ("p" + std::to_string(i), name_of(links[size_t(i)].first));
    // The last record kept has a null next.
    EXPECT_EQ(0u, links.back().second);
    EXPECT_EQ(kept, render(m));
    FreeMimeType(&m);
}

// A list that is full, or that cannot be walked to its end, gets no parameter
// linked on: one would cut off the records after the walk's end.
struct DamagedList {
    const char *name;
    int records;
    // How the hand-built list ends: cleanly, looping back to its first record, or in a block under
    // a record's size.
    enum End { kEnds, kLoopsBack, kShortBlock } end;
};
using table_case::operator<<;

const DamagedList kDamaged[] = {
    {"Full", kMaxMimeParams, DamagedList::kEnds},
    {"LongerThanFull", kMaxMimeParams + 1, DamagedList::kEnds},
    {"LoopsBack", 3, DamagedList::kLoopsBack},
    {"EndsInABlockTooShort", 3, DamagedList::kShortBlock},
};

class AddToDamagedList : public ::testing::TestWithParam<DamagedList>
{
};

TEST_P(AddToDamagedList, IsRefusedAndLeavesTheListAsItWas)
{
    const DamagedList &c = GetParam();
    Handle mime = MakeMimeType(P("text"), P("plain"), nullptr);
    ASSERT_TRUE(mime);
    Handle first = 0, last = 0;
    for (int i = 0; i < c.records; ++i) {
        Handle param = NewHandleClear(mac::MIMEparam::kSize);
        ASSERT_TRUE(param);
        standin::setPString(
            reinterpret_cast<unsigned char *>(standin::deref(param) + mac::MIMEparam::name),
            mac::kStr63Size, "p" + std::to_string(i));
        if (last)
            standin::putBE32(standin::deref(last), mac::MIMEparam::next, param);
        else
            first = param;
        last = param;
    }
    Handle short_block = 0;
    if (c.end == DamagedList::kLoopsBack)
        standin::putBE32(standin::deref(last), mac::MIMEparam::next, first);
    if (c.end == DamagedList::kShortBlock) {
        short_block = NewHandleClear(8);
        standin::putBE32(standin::deref(last), mac::MIMEparam::next, short_block);
    }
    standin::putBE32(standin::deref(mime), mac::MIMEtype::params, first);
    // One more than the record count, so a looping list shows its repeat in the snapshot too.
    const size_t seen = size_t(c.records) + 1;
    const auto before = links_of(mime, seen);

    EXPECT_EQ(paramErr, AddMimeParameter(mime, P("added"), P("x")));
    // Both the handles and their next words must be unchanged.
    EXPECT_EQ(before, links_of(mime, seen));
    EXPECT_EQ(0u, GetMimeParameter(mime, P("added")));

    FreeMimeType(&mime);
    if (short_block)
        DisposeHandle(short_block);
}

INSTANTIATE_TEST_SUITE_P(MimeMac, AddToDamagedList, ::testing::ValuesIn(kDamaged), CaseName());

TEST(Rfc822Mac, OlderFamily)
{
    // The folded header is unfolded, and the name is matched ignoring case.
    Ptr field = RFC822_ExtractHeader("A: 1\r\nsubject: a\r\n b\r\n\r\n", "Subject:");
    ASSERT_TRUE(field);
    EXPECT_STREQ("subject: a b", field); // the text's own spelling of the name
    DisposePtr(field);
    // An absent header gives null.
    EXPECT_EQ(nullptr, RFC822_ExtractHeader("A: 1\r\n", "B:"));

    const char text[] = "X: 1\r\nB: 2\r\n";
    Handle h = 0;
    // The handle form of the call; sizeof includes the terminating NUL.
    ASSERT_EQ(noErr, PtrToHand(text, &h, sizeof text));
    field = RFC822_ExtractHeader(h, "b:");
    ASSERT_TRUE(field);
    EXPECT_STREQ("B: 2", field);
    DisposePtr(field);
    DisposeHandle(h);

    // The space and the parenthesised comment are skipped, the quoted string is unquoted, and p is
    // left at ;x.
    const char *p = " (c) \"a b\" ;x";
    Ptr tok = RFC822_ExtractToken(&p);
    ASSERT_TRUE(tok);
    EXPECT_STREQ("a b", tok);
    EXPECT_STREQ(";x", p);
    DisposePtr(tok);

    // 5 is the 3 characters plus the 2 surrounding quotes.
    EXPECT_EQ(5, RFC822_QuotedStrLen(P("a b")));
    char buf[16];
    // Writes a quoted copy with the inner quote escaped.
    RFC822_QuoteStrCpy(buf, P("a\"b"));
    EXPECT_STREQ("\"a\\\"b\"", buf);
}

} // namespace

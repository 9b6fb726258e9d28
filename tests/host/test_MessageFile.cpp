/*
 * Tests how MessageFile turns a message's bytes, from fromBytes or load, into a header block and a
 * body. The envelope line is skipped and header lines end in CR in rawHeaders. Folded values are
 * unfolded for header(), address lists and the Content-Type are parsed, and over-long lists are
 * cut to their first entries. load is checked against fromBytes on the same bytes, and against
 * paths that are not regular files, whose error names the path and its kind. Each test builds its
 * own MessageFile, so no state is shared.
 */
#include "MessageFile.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <utility>

namespace
{

// It starts with an mbox envelope line, folds To and Subject onto a second line and quotes a
// parameter value, so one message covers envelope skipping, unfolding, address parsing and
// unquoting; the blank line inside the body checks that only the first blank line ends the
// headers.
const std::string kMessage = "From sender@example.org Tue Dec 15 10:00:00 2026\n"
                             "From: \"Ann Example\" <ann@example.org>\n"
                             "To: bob@example.net, Carol <carol@example.net>,\n"
                             "  dave@example.net (Dave D)\n"
                             "Subject: Hello\n"
                             "  world\n"
                             "Content-Type: text/html; charset=\"iso-8859-1\"; format=flowed\n"
                             "\n"
                             "line one\n"
                             "\n"
                             "line three\n";

TEST(HostMessageFile, SkipsTheEnvelopeAndKeepsHeadersWithCrLineEnds)
{
    const MessageFile m = MessageFile::fromBytes(kMessage);
    // The envelope line is gone, each fold stays a line of its own, every line including the last
    // ends in one CR instead of LF, and the blank separator line is not part of the block.
    EXPECT_EQ(m.rawHeaders(), "From: \"Ann Example\" <ann@example.org>\r"
                              "To: bob@example.net, Carol <carol@example.net>,\r"
                              "  dave@example.net (Dave D)\r"
                              "Subject: Hello\r"
                              "  world\r"
                              "Content-Type: text/html; charset=\"iso-8859-1\"; format=flowed\r");
    EXPECT_EQ(m.body(), "line one\n\nline three\n");
    EXPECT_EQ(m.bodyWithCrLineEnds(), "line one\r\rline three\r");
    // header() finds Subject under a lower-case name and unfolds it: "Hello" and the continuation
    // "  world" join with a single space, so a fold's leading blanks collapse to one.
    EXPECT_EQ(m.header("subject"), "Hello world");
}

TEST(HostMessageFile, LineEndsOfEveryKindSplitTheSameWay)
{
    // LF, CR LF and bare CR each end a line, so the same message in any of the three gives
    // identical results; shownHeaders is the CR LF form with a closing blank line, and a last body
    // line without an end keeps none.
    for (const std::string eol : {"\n", "\r\n", "\r"}) {
        const MessageFile m =
            MessageFile::fromBytes("Subject: x" + eol + "To: a@b" + eol + eol + "b1" + eol + "b2");
        EXPECT_EQ(m.rawHeaders(), "Subject: x\rTo: a@b\r");
        EXPECT_EQ(m.shownHeaders(), "Subject: x\r\nTo: a@b\r\n\r\n");
        EXPECT_EQ(m.bodyWithCrLineEnds(), "b1\rb2");
    }
}

TEST(HostMessageFile, MixedBodyLineEndsBecomeOneCrEach)
{
    // Each body line end of any kind becomes exactly one CR, with CR LF counted as one end:
    // "a\r\r\nb" is a bare CR then a CR LF, giving two CRs, and a trailing "\n\r" is two ends.
    const struct {
        const char *name, *body, *expected;
    } cases[] = {
        {"every kind", "a\r\nb\rc\nd", "a\rb\rc\rd"},
        {"CR before CR LF", "a\r\r\nb\n\r", "a\r\rb\r\r"},
        {"empty lines", "\r\n\n\r\r", "\r\r\r\r"},
        {"no CR at all", "a\nb\n", "a\rb\r"},
        {"a CR only at the end", "a\nb\r", "a\rb\r"},
    };
    // Whether the header block has CRs must not decide how the body is read.
    for (const std::string eol : {"\n", "\r\n"}) {
        for (const auto &c : cases) {
            const MessageFile m = MessageFile::fromBytes("Subject: x" + eol + eol + c.body);
            EXPECT_EQ(m.bodyWithCrLineEnds(), c.expected) << c.name;
        }
    }
}

TEST(HostMessageFile, ParsesAddressLists)
{
    const MessageFile m = MessageFile::fromBytes(kMessage);
    // To spans a fold, and each comma-separated entry gives one Address: a bare address has an
    // empty realname, angle brackets give the address after a name, and a trailing parenthesised
    // comment becomes the realname without its parentheses.
    const auto to = m.addresses("To");
    ASSERT_EQ(to.size(), 3u);
    EXPECT_EQ(to[0].address, "bob@example.net");
    EXPECT_EQ(to[0].realname, "");
    EXPECT_EQ(to[1].address, "carol@example.net");
    EXPECT_EQ(to[1].realname, "Carol");
    EXPECT_EQ(to[2].address, "dave@example.net");
    EXPECT_EQ(to[2].realname, "Dave D");
    // A quoted display name loses its quotes, and a header that is absent gives an empty list
    // rather than an error.
    const auto from = m.addresses("From");
    ASSERT_EQ(from.size(), 1u);
    EXPECT_EQ(from[0].realname, "Ann Example");
    EXPECT_TRUE(m.addresses("Cc").empty());
}

TEST(HostMessageFile, ParsesTheContentTypeOrDefaultsToPlainText)
{
    const MessageFile::MimeType html = MessageFile::fromBytes(kMessage).mimeType();
    EXPECT_EQ(html.type, "text");
    EXPECT_EQ(html.subtype, "html");
    // Parameters keep the order they appear in, and a quoted value comes back without its quotes.
    ASSERT_EQ(html.params.size(), 2u);
    EXPECT_EQ(html.params[0], (std::pair<std::string, std::string>("charset", "iso-8859-1")));
    EXPECT_EQ(html.params[1].first, "format");

    // A missing Content-Type and one without a type/subtype pair both fall back to text/plain with
    // no parameters.
    for (const char *header : {"Subject: none\n\nbody", "Content-Type: garbage\n\nbody"}) {
        const MessageFile::MimeType plain = MessageFile::fromBytes(header).mimeType();
        EXPECT_EQ(plain.type, "text") << header;
        EXPECT_EQ(plain.subtype, "plain") << header;
        EXPECT_TRUE(plain.params.empty()) << header;
    }
}

// A stranger's list of parameters or addresses costs the host no more than
// its first entries, in the type, the disposition and the address fields alike.
TEST(HostMessageFile, ListsKeepTheirFirstEntriesOnly)
{
    std::string params, addresses;
    // The loop runs five past the larger of the two bounds, so both lists overflow whichever limit
    // is greater; each entry sits on its own folded line, so unfolding is exercised on the way.
    for (std::size_t i = 0; i < std::max(MessageFile::kMaxParams, MessageFile::kMaxAddresses) + 5;
         ++i) {
        params += ";\n p" + std::to_string(i) + "=v";
        addresses += ",\n a" + std::to_string(i) + "@b.example";
    }
    const MessageFile m = MessageFile::fromBytes("Content-Type: text/plain" + params +
                                                 "\nContent-Disposition: inline" + params +
                                                 "\nTo: z@b.example" + addresses + "\n\nbody\n");
    const MessageFile::MimeType mime = m.mimeType();
    EXPECT_EQ(mime.subtype, "plain");
    EXPECT_EQ(mime.disposition, "inline");
    for (const MessageFile::Params *list : {&mime.params, &mime.dispositionParams}) {
        // The type and disposition lists each keep exactly kMaxParams entries, the first ones in
        // order, from p0 to p(kMaxParams-1).
        ASSERT_EQ(list->size(), MessageFile::kMaxParams);
        EXPECT_EQ(list->front().first, "p0");
        EXPECT_EQ(list->back().first, "p" + std::to_string(MessageFile::kMaxParams - 1));
    }
    const std::vector<MessageFile::Address> to = m.addresses("To");
    ASSERT_EQ(to.size(), MessageFile::kMaxAddresses);
    EXPECT_EQ(to.back().address,
              "a" + std::to_string(MessageFile::kMaxAddresses - 2) + "@b.example");
}

TEST(HostMessageFile, TranslatorInputCarriesOnlyTheMimeHeaders)
{
    const MessageFile m = MessageFile::fromBytes("Subject: s\nContent-Transfer-Encoding: base64\n"
                                                 "MIME-Version: 1.0\n\nQUJD\n");
    // Subject is dropped while the MIME headers stay, each ending in CR LF, followed by a blank CR
    // LF line and then the body exactly as read, LF included.
    EXPECT_EQ(m.translatorInput(), "Content-Transfer-Encoding: base64\r\nMIME-Version: 1.0\r\n"
                                   "\r\nQUJD\n");
}

TEST(HostMessageFile, AMessageWithoutBodyHasAllHeaders)
{
    // Without a blank line every line is a header, and a last header with no line end still gets
    // its CR; a file holding only the envelope line, or nothing at all, gives empty headers and an
    // empty body.
    const struct {
        const char *bytes, *rawHeaders;
    } cases[] = {
        {"Subject: only headers\n", "Subject: only headers\r"},
        {"Subject: no line end", "Subject: no line end\r"},
        {"Subject: a\r\nTo: no line end", "Subject: a\rTo: no line end\r"},
        {"From me@example.org Tue Dec 15 10:00:00 2026", ""},
        {"", ""},
    };
    for (const auto &c : cases) {
        const MessageFile m = MessageFile::fromBytes(c.bytes);
        EXPECT_EQ(m.rawHeaders(), c.rawHeaders) << c.bytes;
        EXPECT_TRUE(m.body().empty()) << c.bytes;
        EXPECT_TRUE(m.bodyWithCrLineEnds().empty()) << c.bytes;
    }
}

// A fold's blank pieces add no blanks: the value is trimmed as a one-line value
// is, and the translator's input reads back the same (found by fuzz_message_file).
TEST(HostMessageFile, BlankPiecesOfAFoldAddNothing)
{
    // "\r \n" is a bare CR and then a line holding one blank, which folds onto MIME-Version as an
    // empty piece; X-Empty-First has an empty first piece, so its value comes from the fold alone.
    const MessageFile m = MessageFile::fromBytes("MIME-Version: 1.0\r \n"
                                                 "X-Empty-First:\n"
                                                 " \tlater\n"
                                                 "\n"
                                                 "body\n");
    EXPECT_EQ(m.header("MIME-Version"), "1.0");
    EXPECT_EQ(m.header("X-Empty-First"), "later");
    // Parsing translatorInput again must give the same version, so the re-written header survives
    // the round trip.
    EXPECT_EQ(m.mimeType().version, MessageFile::fromBytes(m.translatorInput()).mimeType().version);
}

TEST(HostMessageFile, HeaderValuesUnfoldAndEmptyOnesAreKept)
{
    // Blanks before the first header are dropped, a line without a colon is skipped while the fold
    // after it still joins To, CR LF and LF lines mix, and "Subject:" after the blank line belongs
    // to the body.
    const std::string bytes = "  X-Lead: first\n"
                              "Subject:\n"
                              "Cc: \t \n"
                              "To: a@example.org,\n"
                              "no colon on this line\n"
                              "\t c@example.org \n"
                              "Content-Type: multipart/mixed;\r\n"
                              " boundary=\"b\"\r\n"
                              "\n"
                              "Subject: in the body\n";
    const MessageFile m = MessageFile::fromBytes(bytes);
    const struct {
        const char *name, *value;
    } cases[] = {
        {"x-lead", "first"},
        {"Subject", ""},
        {"CC", ""},
        {"To", "a@example.org, c@example.org"},
        {"Content-Type", "multipart/mixed; boundary=\"b\""},
        {"Bcc", ""},
    };
    // Lookups ignore letter case, and an empty or blank-only value reads as an empty string, just
    // as a missing header (Bcc) does; hasHeader is what tells the two apart.
    for (const auto &c : cases)
        EXPECT_EQ(m.header(c.name), c.value) << c.name;
    EXPECT_TRUE(m.hasHeader("cc"));
    EXPECT_FALSE(m.hasHeader("Bcc"));
    EXPECT_TRUE(m.addresses("Cc").empty());
    EXPECT_EQ(m.addresses("To").size(), 2u);
    // The boundary value comes from a CR LF fold and is unquoted.
    EXPECT_EQ(m.mimeType().params.at(0).second, "b");
    // Only Content-Type passes into translatorInput, written unfolded on one line, and the body's
    // "Subject:" line passes through as body text.
    EXPECT_EQ(m.translatorInput(),
              "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\nSubject: in the body\n");
}

TEST(HostMessageFile, QuotedSeparatorsAndEscapesStayInTheirAddress)
{
    // A comma inside a quoted name or inside parentheses does not split entries, and an escaped
    // quote does not end the quoted string.
    const MessageFile m = MessageFile::fromBytes(
        "To: \"Doe \\\"JD, John\" <jd@example.org>, ann@example.org (Ann, A),\n"
        " \"Back\\\\\" <back@example.org>\n\n");
    const auto to = m.addresses("To");
    ASSERT_EQ(to.size(), 3u);
    EXPECT_EQ(to[0].address, "jd@example.org");
    // realname keeps the backslash escapes as written; only the outer quotes are removed.
    EXPECT_EQ(to[0].realname, "Doe \\\"JD, John");
    EXPECT_EQ(to[1].address, "ann@example.org");
    EXPECT_EQ(to[1].realname, "Ann, A");
    EXPECT_EQ(to[2].address, "back@example.org");
    // The escaped backslash comes just before the closing quote, so that quote still ends the
    // name.
    EXPECT_EQ(to[2].realname, "Back\\\\");
}

TEST(HostMessageFile, LoadReadsTheFileAsItsBytesParse)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("m.eml")).toStdString();
    // The long body with a CR LF makes the file large and mixed in its line ends; load must give
    // what fromBytes gives for the same bytes.
    const std::string bytes = kMessage + std::string(100000, 'x') + "\r\nend";
    // The temporary stream is flushed and closed at the end of this statement, before load reads
    // the file, and binary mode writes the bytes unchanged.
    std::ofstream(path, std::ios::binary) << bytes;
    MessageFile loaded;
    std::string error;
    ASSERT_TRUE(loaded.load(path, &error)) << error;
    const MessageFile parsed = MessageFile::fromBytes(bytes);
    EXPECT_EQ(loaded.rawHeaders(), parsed.rawHeaders());
    EXPECT_EQ(loaded.body(), parsed.body());
    EXPECT_EQ(loaded.header("Subject"), "Hello world");
}

TEST(HostMessageFile, AFileThatCannotBeReadIsAnErrorNamingIt)
{
    QTemporaryDir dir;
    for (const std::string &path :
         {std::string("/nonexistent/folder/message.eml"), dir.path().toStdString()}) {
        MessageFile m;
        std::string error;
        EXPECT_FALSE(m.load(path, &error)) << path;
        // The path does not exist in one case and is a folder in the other; rfind at position 0
        // checks only that the error starts with "cannot read <path>: ", leaving the system's
        // reason after it free.
        EXPECT_EQ(error.rfind("cannot read " + path + ": ", 0), 0u) << error;
    }
}

TEST(HostMessageFile, OnlyARegularFileIsReadAndNothingElseIsWaitedOn)
{
    QTemporaryDir dir;
    const std::string fifo = dir.filePath(QStringLiteral("fifo")).toStdString();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A FIFO with no writer held the open for ever; a device read as an empty
    // message (or, /dev/zero, never ended).
    const std::pair<std::string, const char *> kinds[] = {
        {fifo, "it is a FIFO"},
        {dir.path().toStdString(), "it is a folder"},
        {"/dev/null", "it is a device"}};
    for (const auto &[path, kind] : kinds) {
        MessageFile m;
        std::string error;
        EXPECT_FALSE(m.load(path, &error)) << path;
        // These kinds get a fixed reason naming the kind, so the whole error is compared.
        EXPECT_EQ(error, "cannot read " + path + ": " + kind);
    }
}

} // namespace

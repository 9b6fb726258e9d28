#include "MessageFile.h"

#include <gtest/gtest.h>

namespace
{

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
    EXPECT_EQ(m.rawHeaders(), "From: \"Ann Example\" <ann@example.org>\r"
                              "To: bob@example.net, Carol <carol@example.net>,\r"
                              "  dave@example.net (Dave D)\r"
                              "Subject: Hello\r"
                              "  world\r"
                              "Content-Type: text/html; charset=\"iso-8859-1\"; format=flowed\r");
    EXPECT_EQ(m.body(), "line one\n\nline three\n");
    EXPECT_EQ(m.bodyWithCrLineEnds(), "line one\r\rline three\r");
    EXPECT_EQ(m.header("subject"), "Hello world");
}

TEST(HostMessageFile, LineEndsOfEveryKindSplitTheSameWay)
{
    for (const std::string eol : {"\n", "\r\n", "\r"}) {
        const MessageFile m =
            MessageFile::fromBytes("Subject: x" + eol + "To: a@b" + eol + eol + "b1" + eol + "b2");
        EXPECT_EQ(m.rawHeaders(), "Subject: x\rTo: a@b\r");
        EXPECT_EQ(m.bodyWithCrLineEnds(), "b1\rb2");
    }
}

TEST(HostMessageFile, MixedBodyLineEndsBecomeOneCrEach)
{
    const struct {
        const char *body, *expected;
    } cases[] = {
        {"a\r\nb\rc\nd", "a\rb\rc\rd"},
        {"a\r\r\nb\n\r", "a\r\rb\r\r"},
        {"\r\n\n\r\r", "\r\r\r\r"},
    };
    for (const auto &c : cases) {
        const MessageFile m = MessageFile::fromBytes(std::string("Subject: x\n\n") + c.body);
        EXPECT_EQ(m.bodyWithCrLineEnds(), c.expected) << c.body;
    }
}

TEST(HostMessageFile, ParsesAddressLists)
{
    const MessageFile m = MessageFile::fromBytes(kMessage);
    const auto to = m.addresses("To");
    ASSERT_EQ(to.size(), 3u);
    EXPECT_EQ(to[0].address, "bob@example.net");
    EXPECT_EQ(to[0].realname, "");
    EXPECT_EQ(to[1].address, "carol@example.net");
    EXPECT_EQ(to[1].realname, "Carol");
    EXPECT_EQ(to[2].address, "dave@example.net");
    EXPECT_EQ(to[2].realname, "Dave D");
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
    ASSERT_EQ(html.params.size(), 2u);
    EXPECT_EQ(html.params[0], (std::pair<std::string, std::string>("charset", "iso-8859-1")));
    EXPECT_EQ(html.params[1].first, "format");

    for (const char *header : {"Subject: none\n\nbody", "Content-Type: garbage\n\nbody"}) {
        const MessageFile::MimeType plain = MessageFile::fromBytes(header).mimeType();
        EXPECT_EQ(plain.type, "text") << header;
        EXPECT_EQ(plain.subtype, "plain") << header;
        EXPECT_TRUE(plain.params.empty()) << header;
    }
}

TEST(HostMessageFile, TranslatorInputCarriesOnlyTheMimeHeaders)
{
    const MessageFile m = MessageFile::fromBytes("Subject: s\nContent-Transfer-Encoding: base64\n"
                                                 "MIME-Version: 1.0\n\nQUJD\n");
    EXPECT_EQ(m.translatorInput(), "Content-Transfer-Encoding: base64\r\nMIME-Version: 1.0\r\n"
                                   "\r\nQUJD\n");
}

TEST(HostMessageFile, AMessageWithoutBodyHasAllHeaders)
{
    const MessageFile m = MessageFile::fromBytes("Subject: only headers\n");
    EXPECT_EQ(m.rawHeaders(), "Subject: only headers\r");
    EXPECT_TRUE(m.body().empty());
    EXPECT_TRUE(m.bodyWithCrLineEnds().empty());
}

TEST(HostMessageFile, AMissingFileIsAnError)
{
    MessageFile m;
    std::string error;
    EXPECT_FALSE(m.load("/nonexistent/folder/message.eml", &error));
    EXPECT_NE(error.find("/nonexistent/folder/message.eml"), std::string::npos);
}

} // namespace

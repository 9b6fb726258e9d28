// What the classifier engine is sent of a message.
#include <gtest/gtest.h>

#include <string>

#include "EngineText.h"

namespace
{

struct Case {
    const char *name;
    std::string message;
    std::string sent;
};

// Headers of a multipart/mixed message with the quoted boundary b1, ending in the blank line; each
// expectation keeps them unchanged and reduces only the body.
const std::string kMixed = "Subject: s\nContent-Type: multipart/mixed; boundary=\"b1\"\n\n";

TEST(EngineText, Table)
{
    // Rows show the rules: preamble, epilogue and each part's own headers drop, parts join with a
    // line feed, and a non-text part becomes "[type filename]", taking the Content-Disposition
    // filename over the Content-Type name. Only a line exactly "--b1", trailing blanks allowed,
    // splits; look-alikes stay text.
    const Case cases[] = {
        {"PlainMessageUnchanged", "Subject: s\n\nhello\n", "Subject: s\n\nhello\n"},
        {"NoBodyUnchanged", "Content-Type: multipart/mixed; boundary=b",
         "Content-Type: multipart/mixed; boundary=b"},
        {"MultipartWithoutBoundaryUnchanged", "Content-Type: multipart/mixed\n\n--b\n\nx\n",
         "Content-Type: multipart/mixed\n\n--b\n\nx\n"},
        {"TextPartsAndAttachment",
         kMixed + "preamble\n--b1\nContent-Type: text/plain\n\nhello\n--b1\n"
                  "Content-Type: application/octet-stream; name=\"a b.url\"\n"
                  "Content-Disposition: attachment;\n\tfilename=\"Liberalism.url\"\n\n"
                  "W0ludGVy\n--b1--\nepilogue\n",
         kMixed + "hello\n[application/octet-stream Liberalism.url]"},
        {"NameFromContentType",
         kMixed + "--b1\nContent-Type: image/gif; name=x.gif\n\nR0lGOD\n--b1--\n",
         kMixed + "[image/gif x.gif]"},
        {"NestedAlternative",
         kMixed + "--b1\nContent-Type: multipart/alternative;\n boundary=b2\n\n--b2\n\nplain\n"
                  "--b2\nContent-Type: text/html\n\n<p>html</p>\n--b2--\n--b1\n"
                  "Content-Type: message/rfc822\n\nSubject: inner\n\nbody\n--b1--\n",
         kMixed + "plain\n<p>html</p>\nSubject: inner\n\nbody"},
        {"NoClosingDelimiter", kMixed + "--b1\n\nfirst\n--b1\n\nlast\nlines\n",
         kMixed + "first\nlast\nlines\n"},
        {"CrLfAndTrailingBlanks",
         "Content-Type: Multipart/Mixed; Boundary=b=1\r\n\r\n--b=1 \r\nContent-Type: "
         "TEXT/plain\r\n\r\nhi\r\n--b=1--\r\n",
         "Content-Type: Multipart/Mixed; Boundary=b=1\r\n\r\nhi\r"},
        {"LookAlikeDelimitersStayText", kMixed + "--b1\n\n--b1x\n---b1\n --b1\n--b1--\n",
         kMixed + "--b1x\n---b1\n --b1"},
        {"EmptyParts", kMixed + "--b1\n--b1\n\n--b1--\n", kMixed + "\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(engine_text(c.message), c.sent);
    }
}

// Parts nested deeper than the limit go as they stand, delimiters and all.
TEST(EngineText, NestingBeyondTheLimitGoesAsItStands)
{
    std::string inner = "\ncore\n";
    // Wraps from the inside out: the loop counts down, so b1 ends outermost and the deepest
    // boundary wraps only "core".
    for (int level = kEngineTextMaxDepth + 2; level > 0; --level) {
        const std::string b = "b" + std::to_string(level);
        inner = "Content-Type: multipart/mixed; boundary=" + b + "\n\n--" + b + "\n" + inner +
                "\n--" + b + "--\n";
    }
    const std::string sent = engine_text(inner);
    // Were the limit 3, b1 to b3 are opened and their delimiters vanish, while b4 and b5 stay as
    // text, so "--b3" is gone and the whole line "--b4" remains.
    EXPECT_EQ(sent.find("--b" + std::to_string(kEngineTextMaxDepth)), std::string::npos);
    EXPECT_NE(sent.find("--b" + std::to_string(kEngineTextMaxDepth + 1) + "\n"), std::string::npos);
    EXPECT_NE(sent.find("core"), std::string::npos);
}

} // namespace

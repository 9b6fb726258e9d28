// The spam report, the rewriting of spam into a two-part message, the repair of
// received multipart bodies and the tagging of digests and embedded messages.

#include <gtest/gtest.h>

#include <QString>

#include <ostream>
#include <string>

#include "CaseName.h"
#include "TestBrevane.h"

namespace
{

// Table rows print as their names in test listings.
template <class Case> auto operator<<(std::ostream &os, const Case &c) -> decltype(c.name, os)
{
    return os << c.name;
}

const std::string kB = "----------=_Brevane_Encapsulation_Boundary";
const char kTag[] = "x-Brevane=yes";

std::string str(const QString &s)
{
    return s.toLatin1().toStdString();
}

QString q(const std::string &s)
{
    return QString::fromLatin1(s.data(), static_cast<int>(s.size()));
}

class Report : public ::testing::Test
{
protected:
    void SetUp() override
    {
        b.config_eudora = 1;
        b.spam_thresh = 50;
        b.trash_spam = 0;
        b.delete_spam = 0;
    }
    std::string report(int score, const std::string &why = std::string())
    {
        QString r;
        b.make_report(r, score, why);
        return str(r);
    }
    std::string rewrite(std::string msg, int score, const std::string &why = std::string())
    {
        b.rewrite_as_spam(msg, score, why);
        return msg;
    }
    TestBrevane b;
};

TEST_F(Report, GoldenText)
{
    EXPECT_EQ("---------------------- Brevane Spam Report ----------------------\r\n"
              "Brevane identified this message as spam.\r\n"
              "Rule matched: Reject From *@spam.example\r\n"
              "Score: 100\r\n"
              "Action: Quarantine\r\n"
              "------------------- End of Brevane Spam Report ------------------\r\n",
              report(100, "Reject From *@spam.example"));
}

// Outside text in the rule must not reach the later fields of the template.
// Once took minutes: a content type ending in a long run of blanks and
// semicolons, tried again from every position of it.
TEST_F(Report, LongTrailingRunOfContentType)
{
    std::string run;
    for (int i = 0; i < 65536; ++i)
        run += "; \t";
    const std::string out =
        rewrite("Subject: s\r\nContent-Type: text/plain" + run + "\r\n\r\nbody\r\n", 90);
    EXPECT_NE(
        std::string::npos,
        out.find("\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: 7bit\r\n\r\nbody"))
        << out.substr(out.find("format."), 300);
}

TEST_F(Report, PlaceholdersInRuleTextStayLiteral)
{
    const std::string r = report(90, "From x%1@y %2 %3 %4");
    EXPECT_NE(std::string::npos, r.find("Rule matched: From x%1@y %2 %3 %4\r\n")) << r;
    EXPECT_NE(std::string::npos, r.find("\r\nScore: 90\r\nAction: Quarantine\r\n")) << r;
}

struct ActionCase {
    const char *name;
    int config_eudora, trash_spam, delete_spam;
    int score;
    const char *action;
    bool identified;
    int filters_delete = 0; // a user's filter template deletes
};

class ReportAction : public Report, public ::testing::WithParamInterface<ActionCase>
{
};

TEST_P(ReportAction, ActionAndIdentification)
{
    const ActionCase &c = GetParam();
    b.config_eudora = c.config_eudora;
    b.trash_spam = c.trash_spam;
    b.delete_spam = c.delete_spam;
    b.filters_delete = c.filters_delete;
    b.spam_thresh = 60;
    b.trash_thresh = 80;
    b.delete_thresh = 90;
    const std::string r = report(c.score);
    EXPECT_NE(std::string::npos, r.find(std::string("\r\nAction: ") + c.action + "\r\n")) << r;
    EXPECT_EQ(c.identified, r.find("Brevane identified this message as spam.") != std::string::npos)
        << r;
}

// Thresholds 60, 80, 90: a score equal to one takes the next lower action.
// No built-in host filter deletes, so spam meant for deletion takes the
// strongest action the filters carry out, unless a user's template deletes.
INSTANTIATE_TEST_SUITE_P(
    Thresholds, ReportAction,
    ::testing::Values(ActionCase{"AtSpam", 1, 1, 1, 60, "None", false},
                      ActionCase{"AboveSpam", 1, 1, 1, 61, "Quarantine", true},
                      ActionCase{"AtTrash", 1, 1, 1, 80, "Quarantine", true},
                      ActionCase{"AboveTrash", 1, 1, 1, 81, "Trash", true},
                      ActionCase{"AtDelete", 1, 1, 1, 90, "Trash", true},
                      ActionCase{"AboveDeleteWithTrash", 1, 1, 1, 91, "Trash", true},
                      ActionCase{"AboveDeleteWithoutTrash", 1, 0, 1, 95, "Quarantine", true},
                      ActionCase{"AboveDeleteNothingElse", 0, 0, 1, 95, "None", false},
                      ActionCase{"NoQuarantine", 0, 1, 0, 70, "None", false},
                      ActionCase{"NoQuarantineTrash", 0, 1, 0, 81, "Trash", false},
                      ActionCase{"Accepted", 1, 1, 1, -1, "None", false},
                      ActionCase{"UserFiltersAtDelete", 1, 1, 1, 90, "Trash", true, 1},
                      ActionCase{"UserFiltersAboveDelete", 1, 1, 1, 91, "Delete", true, 1},
                      ActionCase{"UserFiltersDeleteOff", 1, 1, 0, 95, "Trash", true, 1},
                      ActionCase{"UserFiltersDeleteOnly", 0, 0, 1, 95, "Delete", false, 1}),
    CaseName());

TEST_F(Report, RewriteGolden)
{
    const std::string msg = "From: a@b.example\r\n"
                            "Subject: Cheap\r\n"
                            "Content-Type: text/plain; charset=us-ascii\r\n"
                            "Content-Transfer-Encoding: 8bit\r\n"
                            "\r\n"
                            "Buy now\r\n";
    EXPECT_EQ("From: a@b.example\r\n"
              "Subject: Cheap\r\n"
              "X-Prev-Content-Type: text/plain; charset=us-ascii\r\n"
              "X-Prev-Content-Transfer-Encoding: 8bit\r\n"
              "MIME-Version: 1.0\r\n"
              "Content-Type: multipart/mixed; boundary=\"" +
                  kB +
                  "\"\r\n"
                  "\r\n"
                  "This is a multi-part message in MIME format.\r\n"
                  "\r\n"
                  "--" +
                  kB +
                  "\r\n"
                  "Content-Type: text/plain; charset=us-ascii\r\n"
                  "Content-Transfer-Encoding: 8bit\r\n"
                  "\r\n"
                  "Buy now\r\n"
                  "--" +
                  kB +
                  "\r\n"
                  "Content-Type: text/html\r\n"
                  "Content-Disposition: inline\r\n"
                  "Content-Transfer-Encoding: 8bit\r\n"
                  "\r\n"
                  "<html><body><div align=\"left\"><pre><font size=\"-1\">\r\n"
                  "SPAM: ---------------------- Brevane Spam Report ----------------------\r\n"
                  "SPAM: Brevane identified this message as spam.\r\n"
                  "SPAM: Score: 90\r\n"
                  "SPAM: Action: Quarantine\r\n"
                  "SPAM: ------------------- End of Brevane Spam Report ------------------\r\n"
                  "</font></pre></div></body></html>\r\n"
                  "--" +
                  kB + "--\r\n\r\n",
              rewrite(msg, 90));
}

TEST_F(Report, BoundaryGrowsPastEveryCollision)
{
    const std::string out =
        rewrite("Subject: s\r\n\r\nquoted " + kB + " and " + kB + "x here\r\n", 90);
    EXPECT_NE(std::string::npos, out.find("boundary=\"" + kB + "xx\"\r\n")) << out;
    EXPECT_NE(std::string::npos, out.find("\r\n--" + kB + "xx--\r\n")) << out;
}

TEST_F(Report, FirstPartTypeDefaultsAndTrailingSemicolon)
{
    EXPECT_NE(
        std::string::npos,
        rewrite("Subject: s\r\n\r\nhi\r\n", 90)
            .find("\r\n--" + kB +
                  "\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: 7bit\r\n\r\nhi\r\n"));
    EXPECT_NE(std::string::npos,
              rewrite("Content-Type: text/plain; charset=x; \r\n\r\nhi\r\n", 90)
                  .find("\r\nContent-Type: text/plain; charset=x\r\nContent-Transfer-Encoding: "
                        "7bit\r\n"));
}

struct PrefixCase {
    const char *name;
    const char *field;
    const char *expected;
};

class ReportPrefix : public Report, public ::testing::WithParamInterface<PrefixCase>
{
};

// Only field names that begin with "Content-", in any case, are prefixed.
TEST_P(ReportPrefix, ReceivedFieldNames)
{
    const PrefixCase &c = GetParam();
    const std::string out = rewrite(std::string("Subject: s\r\n") + c.field + "\r\n\r\nhi\r\n", 90);
    EXPECT_EQ(0u,
              out.find(std::string("Subject: s\r\n") + c.expected + "\r\nMIME-Version: 1.0\r\n"))
        << out;
}

INSTANTIATE_TEST_SUITE_P(
    Fields, ReportPrefix,
    ::testing::Values(PrefixCase{"Length", "Content-Length: 10", "X-Prev-Content-Length: 10"},
                      PrefixCase{"LowerCase", "content-type: text/plain",
                                 "X-Prev-content-type: text/plain"},
                      PrefixCase{"InsideName", "X-Content-Scanned: yes", "X-Content-Scanned: yes"},
                      PrefixCase{"InsideValue", "X-Note: see Content-Type: below",
                                 "X-Note: see Content-Type: below"},
                      PrefixCase{"Folded", "Content-Type: text/plain;\r\n charset=x",
                                 "X-Prev-Content-Type: text/plain;\r\n charset=x"}),
    CaseName());

TEST_F(Report, ReportLinesEscapeHtml)
{
    const std::string out = rewrite("Subject: s\r\n\r\nhi\r\n", 100, "Subj <b>&amp;</b>");
    EXPECT_NE(std::string::npos,
              out.find("\r\nSPAM: Rule matched: Subj &lt;b&gt;&amp;amp;&lt;/b&gt;\r\n"))
        << out;
}

TEST_F(Report, BodyWithoutLastLineEndKeepsDelimiterOnItsOwnLine)
{
    const std::string out = rewrite("Subject: s\r\n\r\nBuy now", 90);
    EXPECT_NE(std::string::npos, out.find("\r\n\r\nBuy now\r\n--" + kB + "\r\n")) << out;
}

TEST_F(Report, MessageWithoutEmptyLineIsWrappedWhole)
{
    const std::string out = rewrite("just text\r\n", 90);
    EXPECT_EQ(0u, out.find("MIME-Version: 1.0\r\nContent-Type: multipart/mixed;")) << out;
    EXPECT_NE(std::string::npos, out.find("7bit\r\n\r\njust text\r\n--" + kB + "\r\n")) << out;
}

TEST_F(Report, ReceivedMultipartIsClosedInsideFirstPart)
{
    const std::string out = rewrite("Content-Type: multipart/alternative; boundary=\"b1\"\r\n\r\n"
                                    "--b1\r\nContent-Type: text/plain\r\n\r\nhi\r\n--b1\r\n",
                                    90);
    EXPECT_NE(std::string::npos,
              out.find("\r\nContent-Type: multipart/alternative; boundary=\"b1\"\r\n"
                       "Content-Transfer-Encoding: 7bit\r\n\r\n"
                       "--b1\r\nContent-Type: text/plain\r\n\r\nhi\r\n--b1--\r\n\r\n--" +
                       kB + "\r\n"))
        << out;
}

struct FixupCase {
    const char *name;
    const char *ct, *body;
    const char *want_ct, *want_body;
};

class Fixup : public Report, public ::testing::WithParamInterface<FixupCase>
{
};

TEST_P(Fixup, RepairsBody)
{
    const FixupCase &c = GetParam();
    QString ct = QString::fromLatin1(c.ct);
    QString body = QString::fromLatin1(c.body);
    b.fixup_multipart(ct, body);
    EXPECT_EQ(c.want_ct, str(ct));
    EXPECT_EQ(c.want_body, str(body));
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, Fixup,
    ::testing::Values(
        FixupCase{"MissingClose", "Content-Type: multipart/alternative; boundary=\"b1\"",
                  "--b1\r\n\r\nhi\r\n", "Content-Type: multipart/alternative; boundary=\"b1\"",
                  "--b1\r\n\r\nhi\r\n\r\n--b1--\r\n\r\n"},
        FixupCase{"OpenDelimiterLast", "Content-Type: multipart/mixed; boundary=b1",
                  "--b1\r\n\r\nhi\r\n--b1 \r\n", "Content-Type: multipart/mixed; boundary=b1",
                  "--b1\r\n\r\nhi\r\n--b1--\r\n\r\n"},
        FixupCase{"AlreadyClosed", "Content-Type: multipart/mixed; boundary=\"b1\"",
                  "--b1\r\n\r\nhi\r\n--b1--\r\n", "Content-Type: multipart/mixed; boundary=\"b1\"",
                  "--b1\r\n\r\nhi\r\n--b1--\r\n"},
        FixupCase{"PatternCharacters", "Content-Type: multipart/mixed; boundary=\"a.b+c\"",
                  "--a.b+c\r\n\r\nhi\r\n--aXb+c\r\n--a.b+c\r\n",
                  "Content-Type: multipart/mixed; boundary=\"a.b+c\"",
                  "--a.b+c\r\n\r\nhi\r\n--aXb+c\r\n--a.b+c--\r\n\r\n"},
        FixupCase{"NoBoundary", "Content-Type: multipart/mixed; charset=x", "hi\r\n",
                  "Content-Type: text/plain; charset=x", "hi\r\n"}),
    CaseName());

struct TagCase {
    const char *name;
    const char *msg;
    const char *expected;
};

class Tag : public Report, public ::testing::WithParamInterface<TagCase>
{
};

TEST_P(Tag, Subparts)
{
    QString msg = QString::fromLatin1(GetParam().msg);
    b.tag_subparts(msg, QString::fromLatin1(kTag));
    EXPECT_EQ(GetParam().expected, str(msg));
}

#define EMBEDDED(h)                                                                                \
    "Subject: fwd\r\nContent-Type: multipart/mixed; boundary=\"m\"\r\n\r\n--m\r\n"                 \
    "Content-Type: message/rfc822\r\n\r\n" h "\r\nbody\r\n--m--\r\n"

INSTANTIATE_TEST_SUITE_P(
    Messages, Tag,
    ::testing::Values(
        TagCase{"DigestPartsWithoutHeaders",
                "Content-Type: multipart/digest; boundary=\"d\"\r\n\r\n"
                "--d\r\n\r\nFrom: a\r\nSubject: one\r\n\r\nbody1\r\n"
                "--d\r\n\r\nFrom: b\r\n\r\nbody2\r\n--d--\r\n",
                "Content-Type: multipart/digest; boundary=\"d\"\r\n\r\n"
                "--d\r\nContent-Type: message/rfc822\r\n\r\n"
                "From: a\r\nSubject: one\r\nMIME-Version: 1.0\r\n"
                "Content-Type: text/plain; x-Brevane=yes\r\n\r\nbody1\r\n"
                "--d\r\nContent-Type: message/rfc822\r\n\r\n"
                "From: b\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; x-Brevane=yes\r\n"
                "\r\nbody2\r\n--d--\r\n"},
        TagCase{"EmbeddedHtml", EMBEDDED("From: a\r\nContent-Type: text/html; charset=x\r\n"),
                EMBEDDED("From: a\r\nContent-Type: text/html; x-Brevane=yes; charset=x\r\n")},
        TagCase{"EmbeddedDottedSubtypeOnFirstLine",
                EMBEDDED("Content-Type: application/vnd.ms-excel\r\nFrom: a\r\n"),
                EMBEDDED("Content-Type: application/vnd.ms-excel; x-Brevane=yes\r\nFrom: a\r\n")},
        TagCase{"EmbeddedWithoutTypeNotFrom", EMBEDDED("Subject: x\r\n"),
                EMBEDDED("Subject: x\r\nContent-Type: text/plain; x-Brevane=yes\r\n")},
        TagCase{"PlainMessageUntouched", "Subject: s\r\n\r\nhi\r\n", "Subject: s\r\n\r\nhi\r\n"}),
    CaseName());

TEST_F(Report, DigestWithoutBoundaryIsLoggedAndLeftAlone)
{
    const std::string text = "Content-Type: multipart/digest\r\n\r\n--d\r\n\r\nhi\r\n--d--\r\n";
    QString msg = q(text);
    b.tag_subparts(msg, QString::fromLatin1(kTag));
    EXPECT_EQ(text, str(msg));
    EXPECT_NE(std::string::npos,
              b.log_text.find("WARNING: No boundary for Content-Type: multipart/digest\r\n"))
        << b.log_text;
}

} // namespace

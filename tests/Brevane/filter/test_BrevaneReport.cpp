// The spam report, the rewriting of spam into a two-part message, the repair of
// received multipart bodies and the tagging of digests and embedded messages.

#include <gtest/gtest.h>

#include <QRegExp>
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
    // decltype(c.name, os) removes this overload for any type without a name member, so it only
    // prints the case structs and gives gtest a readable row name.
    return os << c.name;
}

// When the message already holds this boundary, an x is appended until it no longer does: a body
// with kB and kB + "x" gets kB + "xx".
const std::string kB = "----------=_Brevane_Encapsulation_Boundary";
// tag_subparts puts this right after a type and subtype, before any parameters already there.
const char kTag[] = "x-Brevane=yes";

// Latin-1 maps each byte onto one character and back unchanged, so accented bytes compare exactly.
std::string str(const QString &s)
{
    return s.toLatin1().toStdString();
}

QString q(const std::string &s)
{
    return QString::fromLatin1(s.data(), static_cast<int>(s.size()));
}

// Each test gets a fresh TestBrevane. Quarantine is on with threshold 50 and trash and delete are
// off, so any score above 50 reports Quarantine, as 90 and 100 do below.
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
    // An empty why leaves out the Rule matched line, as RewriteGolden's report shows.
    std::string report(int score, const std::string &why = std::string())
    {
        QString r;
        b.make_report(r, score, why);
        return str(r);
    }
    // The message is taken by value because rewrite_as_spam edits its argument in place.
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
// A content type ending in a long run of blanks and semicolons: quadratic for a
// pattern retried from every position of it.
TEST_F(Report, LongTrailingRunOfContentType)
{
    // 65536 copies of "; \t" make 196608 bytes after the type; they must be dropped from the first
    // part's type, and in reasonable time.
    std::string run;
    for (int i = 0; i < 65536; ++i)
        run += "; \t";
    const std::string out =
        rewrite("Subject: s\r\nContent-Type: text/plain" + run + "\r\n\r\nbody\r\n", 90);
    // With no encoding in the header the first part gets 7bit. On failure, 300 characters from the
    // preamble's "format." are shown.
    EXPECT_NE(
        std::string::npos,
        out.find("\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: 7bit\r\n\r\nbody"))
        << out.substr(out.find("format."), 300);
}

TEST_F(Report, PlaceholdersInRuleTextStayLiteral)
{
    // %1 to %4 are QString::arg placeholders. The rule line keeps them as typed, and the second
    // check shows that score and action still come from 90 and the settings.
    const std::string r = report(90, "From x%1@y %2 %3 %4");
    EXPECT_NE(std::string::npos, r.find("Rule matched: From x%1@y %2 %3 %4\r\n")) << r;
    EXPECT_NE(std::string::npos, r.find("\r\nScore: 90\r\nAction: Quarantine\r\n")) << r;
}

// The switches are 1 for on and 0 for off; identified says whether the report claims the message
// as spam. filters_delete defaults to 0, so only the UserFilters rows set it.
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

// Traced with all switches on: 61 gives Quarantine, 81 gives Trash, and 91 stays Trash unless
// filters_delete is set, when it gives Delete. With trash off, 95 falls to Quarantine; with
// quarantine off as well, it falls to None. A score of -1 is below every threshold.
TEST_P(ReportAction, ActionAndIdentification)
{
    const ActionCase &c = GetParam();
    b.config_eudora = c.config_eudora;
    b.trash_spam = c.trash_spam;
    b.delete_spam = c.delete_spam;
    b.filters_delete = c.filters_delete;
    // The row's switches replace SetUp's, and the thresholds are spread out so each action has its
    // own band.
    b.spam_thresh = 60;
    b.trash_thresh = 80;
    b.delete_thresh = 90;
    const std::string r = report(c.score);
    EXPECT_NE(std::string::npos, r.find(std::string("\r\nAction: ") + c.action + "\r\n")) << r;
    // In every row identified is true exactly when quarantine is on and the score is above 60:
    // NoQuarantineTrash reports Trash without the line.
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

// The received type and encoding fields are renamed with X-Prev-. The first part carries them and
// the body; the second is inline HTML with each report line prefixed "SPAM: " inside a pre block.
// The close is followed by one empty line.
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
    // Both kB and kB + "x" occur in the body, so two x's are needed before the boundary is absent.
    const std::string out =
        rewrite("Subject: s\r\n\r\nquoted " + kB + " and " + kB + "x here\r\n", 90);
    EXPECT_NE(std::string::npos, out.find("boundary=\"" + kB + "xx\"\r\n")) << out;
    EXPECT_NE(std::string::npos, out.find("\r\n--" + kB + "xx--\r\n")) << out;
}

// The first part's fields come from the header: a boundary line hidden there
// behind a bare line feed would add a part (found by fuzz_report).
TEST_F(Report, BoundaryGrowsPastTypeAndEncodingFields)
{
    // Each field hides "--" + kB after a bare line feed, which would be a delimiter once copied
    // into the first part. The boundary must grow to kB + "x" for both fields.
    for (const char *field :
         {"Content-Type: text/plain;\n--", "Content-Transfer-Encoding: 8bit\n--"}) {
        const std::string out =
            rewrite(std::string("Subject: s\r\n") + field + kB + "\r\n\r\nbody\r\n", 90);
        EXPECT_NE(std::string::npos, out.find("boundary=\"" + kB + "x\"\r\n")) << out;
        EXPECT_NE(std::string::npos, out.find("\r\n--" + kB + "x--\r\n")) << out;
    }
}

// A header without a type gives text/plain and 7bit; a trailing "; " is dropped when the type is
// copied.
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
    // Position 0 means Subject comes first, then the field as expected, then MIME-Version, so a
    // renamed field keeps its place.
    EXPECT_EQ(0u,
              out.find(std::string("Subject: s\r\n") + c.expected + "\r\nMIME-Version: 1.0\r\n"))
        << out;
}

// Renamed: a Content- name at a line start, in any case, after CRLF or a bare line feed, with its
// folded lines, even without a colon. Kept: names that only contain Content- or lack the dash.
INSTANTIATE_TEST_SUITE_P(
    Fields, ReportPrefix,
    ::testing::Values(
        PrefixCase{"Length", "Content-Length: 10", "X-Prev-Content-Length: 10"},
        PrefixCase{"LowerCase", "content-type: text/plain", "X-Prev-content-type: text/plain"},
        PrefixCase{"InsideName", "X-Content-Scanned: yes", "X-Content-Scanned: yes"},
        PrefixCase{"InsideValue", "X-Note: see Content-Type: below",
                   "X-Note: see Content-Type: below"},
        PrefixCase{"Folded", "Content-Type: text/plain;\r\n charset=x",
                   "X-Prev-Content-Type: text/plain;\r\n charset=x"},
        PrefixCase{"AfterBareLineFeed", "X-A: 1\nContent-Id: 2", "X-A: 1\nX-Prev-Content-Id: 2"},
        PrefixCase{"NameWithoutDash", "Contents: 3", "Contents: 3"},
        PrefixCase{"NameOnly", "X-A: 1\r\ncontent-", "X-A: 1\r\nX-Prev-content-"}),
    CaseName());

TEST_F(Report, ReportLinesEscapeHtml)
{
    // The why text goes into HTML, so <, > and & are escaped, an entity already there included:
    // &amp; becomes &amp;amp;.
    const std::string out = rewrite("Subject: s\r\n\r\nhi\r\n", 100, "Subj <b>&amp;</b>");
    EXPECT_NE(std::string::npos,
              out.find("\r\nSPAM: Rule matched: Subj &lt;b&gt;&amp;amp;&lt;/b&gt;\r\n"))
        << out;
}

TEST_F(Report, BodyWithoutLastLineEndKeepsDelimiterOnItsOwnLine)
{
    // A CRLF is added before the delimiter, which must start its own line to count as one.
    const std::string out = rewrite("Subject: s\r\n\r\nBuy now", 90);
    EXPECT_NE(std::string::npos, out.find("\r\n\r\nBuy now\r\n--" + kB + "\r\n")) << out;
}

TEST_F(Report, MessageWithoutEmptyLineIsWrappedWhole)
{
    // With no empty line nothing counts as header. The whole text becomes the first part's body
    // and the outer header begins with MIME-Version.
    const std::string out = rewrite("just text\r\n", 90);
    EXPECT_EQ(0u, out.find("MIME-Version: 1.0\r\nContent-Type: multipart/mixed;")) << out;
    EXPECT_NE(std::string::npos, out.find("7bit\r\n\r\njust text\r\n--" + kB + "\r\n")) << out;
}

TEST_F(Report, ReceivedMultipartIsClosedInsideFirstPart)
{
    // The open --b1 at the end becomes --b1--, followed by an empty line before the outer
    // delimiter.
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

// want_ct and want_body are the values after fixup_multipart, which changes ct and body in place.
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

// Traced: a body with no close gets "\r\n--b1--\r\n\r\n" appended. A last delimiter with trailing
// blanks becomes the close. A closed body is kept. a.b+c matches literally, so --aXb+c is no
// delimiter. With no boundary the type becomes text/plain and keeps its parameters.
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

// Builds a multipart/mixed message with one message/rfc822 part whose inner header is h, so the
// rows differ only in that header.
#define EMBEDDED(h)                                                                                \
    "Subject: fwd\r\nContent-Type: multipart/mixed; boundary=\"m\"\r\n\r\n--m\r\n"                 \
    "Content-Type: message/rfc822\r\n\r\n" h "\r\nbody\r\n--m--\r\n"

// A digest part without a header of its own gets a message/rfc822 type, and its inner header,
// starting with From, gets MIME-Version and a tagged text/plain. An existing type gets the tag
// after its subtype. A header that has no type and does not start with From gets only the tagged
// type.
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

// The tagging as it was done with patterns, kept as the reference for the
// scans that replaced it (slow on crafted input, exact on everything else).
// Its log: one warning per digest header without a boundary, in order (the
// patterns' loop could meet a header twice once tagging had moved it on).
QString reference_tag_subparts(QString msg, const QString &tag, std::string &log)
{
    const auto minimal = [](QRegExp re) {
        re.setMinimal(true);
        return re;
    };
    // Matches a digest type field with its folded lines; cap(0) includes the newline, and that is
    // what a warning prints.
    QRegExp digest(QStringLiteral("Content-Type: multipart/digest[^\n]*\n(?:[ \t]+[^\n]*\n)*"),
                   Qt::CaseInsensitive);
    // Warnings come from their own pass over the unchanged text, so each digest field is met once
    // and in order.
    for (int pos = digest.indexIn(msg, 0); pos >= 0; pos = digest.indexIn(msg, pos + 1)) {
        // The value may be quoted and ends at a quote, semicolon, CR, LF or the end; minimal
        // matching makes "'d'; x=y" yield d.
        QRegExp bound = minimal(
            QRegExp(QStringLiteral("\\bboundary\\s*=\\s*[\"']?([^\"'\n]+)[\"']?(?:$|;|\r|\n)"),
                    Qt::CaseInsensitive));
        if (bound.indexIn(digest.cap(0)) < 0)
            log += "WARNING: No boundary for " + str(digest.cap(0)) + "\n";
    }
    for (int pos = digest.indexIn(msg, 0); pos >= 0; pos = digest.indexIn(msg, pos + 1)) {
        const QString header = digest.cap(0);
        QRegExp bound = minimal(
            QRegExp(QStringLiteral("\\bboundary\\s*=\\s*[\"']?([^\"'\n]+)[\"']?(?:$|;|\r|\n)"),
                    Qt::CaseInsensitive));
        if (bound.indexIn(header) < 0)
            continue;
        // A delimiter at a line start that is not followed by a dash, which leaves out closes and
        // --d-x; the boundary is escaped so it matches literally. QRegExp's dot also matches line
        // ends, so cap(1) can span the part's header up to its empty line. A part that already has
        // a type is left alone; any other part gets the type just before that empty line.
        QRegExp part = minimal(QRegExp(QStringLiteral("(\n--") + QRegExp::escape(bound.cap(1)) +
                                           QStringLiteral("(?!-)[ \t]*.*\n)\r?\n"),
                                       Qt::CaseSensitive));
        // The search resumes one character past each match, in the text as already changed.
        for (int p = part.indexIn(msg, 0); p >= 0; p = part.indexIn(msg, p + 1)) {
            const QString delimiter = part.cap(1);
            if (!delimiter.contains(QStringLiteral("Content-Type:"), Qt::CaseInsensitive))
                msg.replace(part.pos(1), delimiter.size(),
                            delimiter + QStringLiteral("Content-Type: message/rfc822\r\n"));
        }
    }
    // Skips the part's header up to its empty line, then captures the inner header up to its own
    // empty line; without that second empty line nothing changes.
    QRegExp embedded = minimal(QRegExp(
        QStringLiteral("\nContent-Type: message/rfc822.*\n\r?\n(.*\n)\r?\n"), Qt::CaseInsensitive));
    for (int pos = embedded.indexIn(msg, 0); pos >= 0; pos = embedded.indexIn(msg, pos + 1)) {
        QString h = embedded.cap(1);
        // A type/subtype of token characters at a line start; the tag goes right after the
        // subtype.
        QRegExp ct(QStringLiteral("(?:^|\n)Content-Type:\\s*[A-Za-z0-9!#$%&'*+.^_`{|}~-]+/"
                                  "[A-Za-z0-9!#$%&'*+.^_`{|}~-]+"),
                   Qt::CaseInsensitive);
        if (ct.indexIn(h) >= 0) {
            h.insert(ct.pos() + ct.matchedLength(), QStringLiteral("; ") + tag);
        } else {
            // Only a header that starts with From, compared case-sensitively, gets MIME-Version.
            if (h.startsWith(QStringLiteral("From")))
                h += QStringLiteral("MIME-Version: 1.0\r\n");
            h += QStringLiteral("Content-Type: text/plain; ") + tag + QStringLiteral("\r\n");
        }
        // The search resumes one past the match, so an inner header reached from several rfc822
        // types is tagged again each time.
        msg.replace(embedded.pos(1), embedded.cap(1).size(), h);
    }
    return msg;
}

// The same text and the same log lines as the patterns gave.
void expect_as_reference(const std::string &text)
{
    // Both sides start from the same text, and the log built here must equal b.log_text line for
    // line.
    TestBrevane b;
    std::string log;
    const QString expected = reference_tag_subparts(q(text), QString::fromLatin1(kTag), log);
    QString msg = q(text);
    b.tag_subparts(msg, QString::fromLatin1(kTag));
    EXPECT_EQ(str(expected), str(msg)) << text;
    EXPECT_EQ(log, b.log_text) << text;
}

// b is pasted as typed, so rows can give quoted or parameterised boundaries.
#define DIGEST(b) "Subject: d\r\nContent-Type: multipart/digest; boundary=" b "\r\n\r\n"

TEST(TagAsPatterns, EdgeCases)
{
    // The reference decides each row, so the rows only need to reach corners: near-miss
    // delimiters, LF-only and bare CR line ends, nested and unterminated embedded messages, and
    // the empty text.
    const char *const cases[] = {
        // Digest parts: headers without a type, with one, none at all.
        DIGEST("d") "--d\r\nSubject: x\r\n\r\nbody\r\n--d\r\nContent-type: "
                    "text/plain\r\n\r\nb\r\n--d--\r\n",
        DIGEST("d") "--d\r\n--d\r\n\r\nb\r\n--d\r\n\r\n--d--\r\n\r\n",
        DIGEST("d") "--d\r\nContent-Type: a/b\r\n--d\r\n\r\nb\r\n",
        DIGEST("d") "--dx\r\n\r\n--d-x\r\n\r\n--d \t\r\n\r\n--d",
        DIGEST("d") "--d\n\nLF only\n--d\n\r\n--d\r\n\n--d\r\r\n\r\n",
        DIGEST("\"d\"") "--d\r\n\r\n",
        DIGEST("'d'; x=y") "--d\r\n\r\n",
        "--d\r\n\r\nContent-Type: multipart/digest; boundary=d\r\n--d\r\n\r\n",
        // Two digests: the same boundary, a boundary that is a prefix of the other.
        DIGEST("d") "--d\r\n\r\n" DIGEST("d") "--d\r\n\r\n--d--\r\n",
        DIGEST("b") "--bb\r\n\r\n" DIGEST("bb") "--bb\r\n\r\n--b\r\n\r\n--b-\r\n\r\n",
        DIGEST("a") "--ab\r\n\r\n--a-b\r\n\r\n" DIGEST("a-b") "--a-b\r\n\r\n",
        // No boundary, a folded header, one that is not at a line start.
        "Content-Type: multipart/digest\r\n\r\n--d\r\n\r\n",
        "Content-Type: multipart/digest;\r\n\tboundary=\"f\"\r\n\r\n--f\r\n\r\nx\r\n",
        "X: Content-Type: multipart/digest; boundary=g\r\n\r\n--g\r\n\r\n",
        "Content-Type: multipart/digest; boundary=h",
        // Embedded messages.
        "\r\nContent-Type: message/rfc822\r\n\r\nFrom: a\r\n\r\nbody\r\n",
        "\r\nContent-Type: message/rfc822\r\n\r\n\r\nFrom: a\r\n\r\nbody\r\n",
        "\r\nContent-Type: message/rfc822\r\n\r\n\r\n\r\nFrom: a\r\n\r\n",
        "\nContent-Type: message/rfc822\n\n\nH\n\n",
        "\r\nContent-Type: message/rfc822\r\nContent-Type: message/rfc822\r\n\r\nSubject: "
        "x\r\n\r\n",
        "\r\ncontent-type: MESSAGE/RFC822x; a=b\r\n\r\nContent-Type: text/html\r\n\r\n",
        "\r\nContent-Type: message/rfc822\r\n\r\nContent-Type: message/rfc822\r\n\r\n"
        "From: inner\r\n\r\nbody\r\n",
        "\r\nContent-Type: message/rfc822\r\n\r\nX: 1\r\nContent-Type: message/rfc822\r\n\r\n"
        "Content-Type:\r\n\r\n",
        "\r\nContent-Type: message/rfc822\r\n\r\nContent-Type:\r\n text/plain\r\n\r\n",
        "\r\nContent-Type: message/rfc822\r\n\r\nFrom: a\r\n",
        "\r\nContent-Type: message/rfc822",
        "\r\nContent-Type: message/rfc822\r\n\r\n\r\n",
        // A digest whose parts then hold embedded messages.
        DIGEST("d") "--d\r\n\r\nFrom: a\r\n\r\nhi\r\n--d\r\n\r\n\r\nFrom: b\r\n\r\nyo\r\n--d--\r\n",
        "",
        "\n",
    };
    for (const char *c : cases)
        expect_as_reference(c);
}

// Messages put together at random from the pieces the patterns look for.
TEST(TagAsPatterns, RandomMessages)
{
    // Repeated entries make line ends and the d delimiter come up more often.
    const char *const pieces[] = {
        "\r\n",
        "\r\n",
        "\r\n",
        "\n",
        "\r",
        "--d\r\n",
        "--d\r\n",
        "--d--\r\n",
        "--d-x\r\n",
        "--de\r\n",
        "--e\r\n",
        "--",
        "x",
        " folded\r\n",
        "From: a\r\n",
        "Subject: s\r\n",
        "Content-Type:",
        "Content-Type: text/html\r\n",
        "Content-Type: message/rfc822\r\n",
        "\r\nContent-Type: message/rfc822",
        "Content-Type: multipart/digest; boundary=d\r\n",
        "Content-Type: multipart/digest; boundary=\"e\"\r\n",
        "Content-Type: multipart/digest; boundary=de\r\n",
        "Content-Type: multipart/digest\r\n",
    };
    // A fixed seed repeats the same 3000 messages on every run; next is a linear congruential step
    // returning 0 to 32767.
    unsigned seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    };
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const unsigned n = 1 + next() % 40;
        for (unsigned i = 0; i < n; ++i)
            text += pieces[next() % (sizeof pieces / sizeof *pieces)];
        expect_as_reference(text);
        // One failing message is enough; the remaining rounds would only repeat it.
        if (HasFailure())
            return;
    }
}

// Long runs of delimiters and of embedded types: quadratic for patterns whose
// every match reads on to the end of the message.
TEST_F(Report, CraftedTaggingInputs)
{
    // No delimiter is followed by an empty line, so nothing is tagged. Adding "\r\nx\r\n" gives
    // only the last delimiter a header to type.
    const std::string digest = "Content-Type: multipart/digest; boundary=b\r\n\r\n";
    std::string delimiters;
    for (int i = 0; i < 8192; ++i)
        delimiters += "--b\r\n";
    std::string starts;
    // These types have no empty lines after them, so there is no inner header and nothing changes.
    for (int i = 0; i < 8192; ++i)
        starts += "\nContent-Type: message/rfc822";
    std::string tags;
    // All 8192 types reach the same inner header. The first adds MIME-Version and a tagged
    // text/plain, and each of the other 8191 adds one more tag, hence the loop from 1.
    for (int i = 1; i < 8192; ++i)
        tags += std::string("; ") + kTag;
    struct Row {
        std::string msg, expected;
    } rows[] = {
        {digest + delimiters, digest + delimiters},
        {digest + delimiters + "\r\nx\r\n",
         digest + delimiters + "Content-Type: message/rfc822\r\n\r\nx\r\n"},
        {starts, starts},
        {starts + "\r\n\r\nFrom: a\r\n", starts + "\r\n\r\nFrom: a\r\n"},
        {starts + "\r\n\r\nFrom: a\r\n\r\n",
         starts + "\r\n\r\nFrom: a\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; " + kTag +
             tags + "\r\n\r\n"},
    };
    for (const Row &r : rows) {
        QString msg = q(r.msg);
        b.tag_subparts(msg, QString::fromLatin1(kTag));
        EXPECT_EQ(r.expected, str(msg));
    }
}

// The patterns' loop logged the first header twice: tagging the second's parts
// moved it past where the search went on.
TEST_F(Report, DigestWithoutBoundaryIsLoggedOnce)
{
    // The field without a boundary follows two --d parts of the later digest, and tagging those
    // parts inserts text ahead of it. The logged line is the field with its CRLF, then the log's
    // own newline.
    const std::string text = "\r\n--d\r\n\r\n--d\r\n\r\nContent-Type: multipart/digest\r\n"
                             "Content-Type: multipart/digest; boundary=d\r\n\r\n";
    QString msg = q(text);
    b.tag_subparts(msg, QString::fromLatin1(kTag));
    EXPECT_EQ("WARNING: No boundary for Content-Type: multipart/digest\r\n\n", b.log_text);
    std::string log;
    EXPECT_EQ(str(reference_tag_subparts(q(text), QString::fromLatin1(kTag), log)), str(msg));
}

TEST_F(Report, DigestWithoutBoundaryIsLoggedAndLeftAlone)
{
    // Without a boundary the parts are not tagged and the text comes back unchanged.
    const std::string text = "Content-Type: multipart/digest\r\n\r\n--d\r\n\r\nhi\r\n--d--\r\n";
    QString msg = q(text);
    b.tag_subparts(msg, QString::fromLatin1(kTag));
    EXPECT_EQ(text, str(msg));
    EXPECT_NE(std::string::npos,
              b.log_text.find("WARNING: No boundary for Content-Type: multipart/digest\r\n"))
        << b.log_text;
}

} // namespace

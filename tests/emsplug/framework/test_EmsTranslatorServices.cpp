/*
 * Tests two services of EmsTranslator: the can_translate decision with the line it logs, and
 * read_and_de_htmlify, which turns a message file into text. CanTranslate is a table of translator
 * settings, a parsed content type and raw headers; each row is checked for the numeric answer and
 * for the exact log line recorded by a RecordingPlugin. The DeHtml fixture writes each case to a
 * temporary file, runs the reader into a QString primed with stale text, and compares the result
 * as Latin-1 bytes.
 */
#include "CaseName.h"
#include "EmsTranslator.h"

#include "EmsPlugin.h"
#include "RecordingPlugin.h"
#include "mime.h"
#include "win_ems.h"

#include <QString>

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

namespace
{

// Translator whose translate only answers EMSR_OK, so the tests exercise its inherited services.
class Translator : public EmsTranslator
{
public:
    Translator(EmsPlugin *p, const char *int_name, int context, int mode,
               const char *mime_type = nullptr, const char *mime_subtype = nullptr)
        : EmsTranslator(p, int_name, int_name, "test", context, 16, 0, mode, mime_type,
                        mime_subtype, "icon")
    {
    }
    int translate(const char *, const char *, emsHeaderDataS *, emsProgress, emsProgressDataS *,
                  emsDataFileS *, std::string *) override
    {
        return EMSR_OK;
    }
};

// Deleter so that a parsed type is freed when a row ends, even after a failed assertion.
struct MimeFree {
    void operator()(emsMIMEtypeS *m) const { free_mime_type(m); }
};

struct CanCase {
    const char *label;
    const char *int_name;
    // Handed to the translator's context parameter; the row's context field is the file's.
    int mask;
    int context;
    int mode;
    const char *filter_type;
    const char *content_type; // parsed; null: no content type
    const char *header;
    int answer;
    const char *log;
};

const char kMail[] = "Received: by x\r\nFrom: a@example.com\r\n";

// The rows cover a context mismatch, the type filter, a type carrying this translator's own
// x-<name>=yes tag, a missing type, and which header lines count. In wrong_context, mask 1 against
// file context 4 is logged as "1/4". Headers with Received but no From or Subject are logged as
// partial, while a lowercase from, an envelope From line or a later subject line are accepted.
// Missing headers are accepted in the row with mask 5 and context 4, but refused with mask 1 and
// context 1.
const CanCase kCan[] = {
    {"wrong_context", "Brevane", 1, 4, 2000, nullptr, "Content-Type: text/plain", kMail, 2,
     "ems_can_translate: Brevane (text/plain) wrong context: 1/4\n"},
    {"wrong_mime_type", "Brevane", 1, 1, 2000, "image", "Content-Type: text/plain", kMail, 2,
     "ems_can_translate: Brevane (text/plain) wrong mime type: text/plain\n"},
    {"filter_ignores_case", "Brevane", 1, 1, 2000, "TEXT", "Content-Type: text/plain", kMail, 10,
     "ems_can_translate: Brevane (text/plain) yes\n"},
    {"own_tag", "Brevane", 1, 1, 2000, nullptr,
     "Content-Type: multipart/mixed; x-Brevane=yes; boundary=\"b\"", kMail, 2,
     "ems_can_translate: Brevane (multipart/mixed) mimechk: multipart/mixed; x-Brevane=yes; "
     "boundary\n"}, // cut at 40 characters
    {"other_tag", "ShowReport", 4, 4, 2002, nullptr, "Content-Type: multipart/mixed; x-Brevane=yes",
     nullptr, 10, "ems_can_translate: ShowReport (multipart/mixed) yes\n"},
    {"no_content_type", "Brevane", 1, 1, 2000, nullptr, nullptr, kMail, 2,
     "ems_can_translate: Brevane ((null)/(null)) mimechk: is null\n"},
    {"partial", "Brevane", 1, 1, 2000, nullptr, "Content-Type: text/plain",
     "Received: by x\r\nX-Other: y\r\n", 2,
     "ems_can_translate: Brevane (text/plain) partial: Received: by x\r\n"},
    {"lower_case_from", "Brevane", 1, 1, 2000, nullptr, "Content-Type: text/plain",
     "from: a@example.com\r\n", 10, "ems_can_translate: Brevane (text/plain) yes\n"},
    {"envelope_from", "Brevane", 1, 1, 2000, nullptr, "Content-Type: text/plain",
     "From a@example.com Mon\r\n", 10, "ems_can_translate: Brevane (text/plain) yes\n"},
    {"later_subject_line", "Brevane", 1, 1, 2000, nullptr, "Content-Type: text/plain",
     "X-A: 1\r\nsubject: hi\r\n", 10, "ems_can_translate: Brevane (text/plain) yes\n"},
    {"no_headers_on_request", "Brevane", 5, 4, 2000, nullptr, "Content-Type: text/plain", nullptr,
     10, "ems_can_translate: Brevane (text/plain) yes\n"},
    {"no_headers_on_arrival", "Brevane", 1, 1, 2000, nullptr, "Content-Type: text/plain", nullptr,
     2, "ems_can_translate: Brevane (text/plain) no headers\n"},
    {"mode_2002_any_header", "Accept", 4, 4, 2002, nullptr, "Content-Type: text/plain",
     "X-Fragment: 1\r\n", 10, "ems_can_translate: Accept (text/plain) yes\n"},
};

class CanTranslate : public ::testing::TestWithParam<CanCase>
{
};

using table_case::operator<<;

TEST_P(CanTranslate, DecisionAndLogLine)
{
    const CanCase &c = GetParam();
    RecordingPlugin plugin;
    // The row's mask goes into the constructor's context argument, and filter_type is the MIME
    // type filter.
    Translator t(&plugin, c.int_name, c.mask, c.mode, c.filter_type);
    std::unique_ptr<emsMIMEtypeS, MimeFree> type(
        c.content_type ? parse_make_mime_type(c.content_type) : nullptr);
    emsDataFileS file{};
    file.context = c.context;
    file.mimeInfo = type.get();
    EXPECT_EQ(c.answer, t.can_translate(&file, type.get(), c.header));
    EXPECT_EQ(c.log, plugin.joined_log());
}

INSTANTIATE_TEST_SUITE_P(Translator, CanTranslate, ::testing::ValuesIn(kCan), CaseName());

class DeHtml : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkstemp creates the file; the descriptor is closed and only the path is kept for
        // rewriting.
        char tmpl[] = "/tmp/dehtml-XXXXXX";
        int fd = mkstemp(tmpl);
        ASSERT_GE(fd, 0);
        close(fd);
        path = tmpl;
    }
    void TearDown() override { unlink(path.c_str()); }

    std::string run(const std::string &file, const char *header)
    {
        std::ofstream(path, std::ios::binary) << file;
        // Primed with stale text, so a result that appends instead of replacing would show.
        QString out = QStringLiteral("stale");
        t.read_and_de_htmlify(path.c_str(), header, out);
        // Latin-1 keeps bytes such as 0xE9 as single bytes for comparison.
        const QByteArray b = out.toLatin1();
        return std::string(b.constData(), b.size());
    }

    RecordingPlugin plugin;
    Translator t{&plugin, "Accept", 4, 2002};
    std::string path;
};

TEST_F(DeHtml, Table)
{
    // Header part in the host's HTML form; in it, the uppercase &LT; is decoded along with the
    // other entities.
    const std::string head = "<html>\r\n<body>\r\n<span  class=EudoraHeader>From:</span>"
                             "<x-tab>&nbsp;</x-tab>A&LT;a@b&gt; &quot;q&quot;<br>\r\n<br>\r\n";
    const std::string head_clean = " From:   A<a@b> \"q\" \r\n \r\n";
    const char plain[] = "Content-Type: text/plain\r\n";
    const char html[] = "Content-Type: text/html; charset=us-ascii\r\n";
    const char html_caps[] = "Content-Type: Text/HTML\r\n";
    struct {
        const char *label;
        std::string file;
        const char *header;
        std::string text;
    } cases[] = {
        {"plain_body_stripped", head + "<div>x&lt;y A&LT;B</div><BR>", plain,
         head_clean + "x<y A&LT;B"},
        {"html_body_kept", head + "<div>x&lt;y</div>", html, head_clean + "<div>x&lt;y</div>"},
        {"type_test_is_case_sensitive", "<div>x</div>", html_caps, "x"},
        {"no_header_part", "A&LT;B <br>\r\nrest", nullptr, "A&LT;B \r\nrest"},
        {"latin1_bytes", "caf\xe9\r\n", plain, "caf\xe9\r\n"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.text, run(c.file, c.header)) << c.label;
}

// A file that cannot be opened leaves the output empty, stale text included.
TEST_F(DeHtml, UnreadableFileGivesEmptyText)
{
    QString out = QStringLiteral("stale");
    t.read_and_de_htmlify("/nonexistent/file", nullptr, out);
    EXPECT_TRUE(out.isEmpty());
}

} // namespace

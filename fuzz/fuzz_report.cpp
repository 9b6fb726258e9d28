// The spam report and the rewriting of a message into a two-part message. The
// input is two option bytes, the deciding rule up to a NUL, then the message.
// Checked: the rewritten message has one header block holding its new type,
// and the new boundary delimits exactly its two parts and one close. The
// cleaning of a text before training runs over the message, the rewritten
// message and the message behind a long run of blank lines (the rule's length
// picks the run): it leaves no run of report lines, a second cleaning changes
// nothing, and on short texts it gives what the backtracking pattern gave.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <QString>

#include "CRM114.h"
#include "FuzzPlugin.h"
#include "ReportPattern.h"

namespace
{

bool starts_with_nocase(const std::string &s, size_t at, const char *what)
{
    for (size_t i = 0; what[i]; ++i) {
        if (at + i >= s.size())
            return false;
        char c = s[at + i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        char w = what[i];
        if (w >= 'A' && w <= 'Z')
            w = static_cast<char>(w - 'A' + 'a');
        if (c != w)
            return false;
    }
    return true;
}

// Offsets where lines begin (after LF) within [from, to).
std::vector<size_t> line_starts(const std::string &s, size_t from, size_t to)
{
    std::vector<size_t> starts{from};
    for (size_t i = from; i < to; ++i)
        if (s[i] == '\n' && i + 1 < to)
            starts.push_back(i + 1);
    return starts;
}

[[noreturn]] void fail(const std::string &out, const char *why)
{
    if (getenv("FUZZ_VERBOSE"))
        fprintf(stderr, "%s:\n", why), fwrite(out.data(), 1, out.size(), stderr);
    abort();
}

void check_rewritten(const std::string &out)
{
    const size_t block_end = out.find("\r\n\r\n");
    if (block_end == std::string::npos)
        fail(out, "no header block");
    // The new field starts a line; an old one lives on as "X-Prev-Content-Type:".
    const std::string mark = "\nContent-Type: multipart/mixed; boundary=\"";
    const size_t type_at = out.find(mark);
    if (type_at == std::string::npos || type_at > block_end)
        fail(out, "the new type is not in the header block");
    int types = 0;
    for (size_t at : line_starts(out, 0, block_end + 2))
        types += starts_with_nocase(out, at, "Content-Type:");
    if (types != 1)
        fail(out, "not one type in the header block");

    const size_t b_at = type_at + mark.size();
    const std::string delimiter = "--" + out.substr(b_at, out.find('"', b_at) - b_at);
    std::vector<size_t> delimiters;
    for (size_t at : line_starts(out, block_end + 4, out.size()))
        if (out.compare(at, delimiter.size(), delimiter) == 0)
            delimiters.push_back(at);
    if (delimiters.size() != 3 || out.compare(delimiters[2] + delimiter.size(), 2, "--") != 0 ||
        out.compare(delimiters[0] + delimiter.size(), 2, "--") == 0 ||
        out.compare(delimiters[1] + delimiter.size(), 2, "--") == 0)
        fail(out, "delimiters not two parts and a close");
}

// A run of report lines as the cleaning removes it: a line feed, blanks (line
// ends too), "SPAM: " and the rest of a line ended by a line feed. The line
// feeds within a run of blanks all lead to its end: each run is scanned once.
bool has_report_run(const std::string &s)
{
    for (size_t p = s.find('\n'), i; p != std::string::npos; p = s.find('\n', i)) {
        i = p + 1;
        while (i < s.size() &&
               ((s[i] >= '\t' && s[i] <= '\r') || s[i] == ' ' || s[i] == '\x85' || s[i] == '\xa0'))
            ++i;
        if (s.compare(i, 6, "SPAM: ") == 0 && s.find('\n', i) != std::string::npos)
            return true;
    }
    return false;
}

void check_clean(const std::string &text)
{
    const std::string cleaned = CRM114::clean(text);
    if (has_report_run(cleaned))
        fail(cleaned, "a run of report lines left");
    if (CRM114::clean(cleaned) != cleaned)
        fail(cleaned, "a second cleaning changed the text");
    // A leading empty line makes the header block empty: no filter field goes,
    // only report lines, as the pattern took them (short texts: it backtracks).
    if (text.size() <= 2048 && CRM114::clean("\n" + text) != old_report_cleaning("\n" + text))
        fail(text, "not what the pattern gave");
}

std::string blank_lines(size_t n, size_t kind)
{
    static const char *const kLines[] = {"\r\n", "\n", " \t\r\n"};
    std::string out = "Subject: s\r\n\r\n";
    for (size_t i = 0; i < n; ++i)
        out += kLines[kind % 3];
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Brevane &b = fuzz::plugin();
    fuzz::Bytes in(data, size);
    const int score = in.byte() % 101;
    const uint8_t options = in.byte();
    b.config_eudora = options & 1;
    b.trash_spam = options >> 1 & 1;
    b.spam_thresh = 50 + (options >> 2) % 26;
    b.trash_thresh = b.spam_thresh + 10;
    const std::string why = in.until('\0');
    std::string msg = in.rest();
    check_clean(msg);
    check_clean(blank_lines(why.size() % 64 * 512, why.size() / 64) + msg);
    QString arrived = QString::fromLatin1(msg.data(), static_cast<int>(msg.size()));
    b.tag_subparts(arrived, QStringLiteral("x-Brevane=yes"));

    QString report;
    b.make_report(report, score, why);
    b.rewrite_as_spam(msg, score, why);
    check_rewritten(msg);
    check_clean(msg);
    return 0;
}

// The spam report and the rewriting of spam into a two-part message whose
// second part carries the report, plus the tagging of digest sub-parts and
// embedded messages. Message texts are RFC 822 with CR LF line ends, handled as
// Latin-1 strings.

#include "Brevane.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include <QRegExp>
#include <QString>

#include "latin1.h"
#include "rfc822.h"
#include "strhelp.h"

namespace
{

const char kIdentified[] = "Brevane identified this message as spam.\r\n";
const char kBoundary[] = "----------=_Brevane_Encapsulation_Boundary";

const QString &report_template()
{
    static const QString text =
        QString(22, QLatin1Char('-')) + QStringLiteral(" Brevane Spam Report ") +
        QString(22, QLatin1Char('-')) + QStringLiteral("\r\n%1%2Score: %3\r\nAction: %4\r\n") +
        QString(19, QLatin1Char('-')) + QStringLiteral(" End of Brevane Spam Report ") +
        QString(18, QLatin1Char('-')) + QStringLiteral("\r\n");
    return text;
}

// The report as the HTML part shows it: every line headed by "SPAM: ".
QString html_report_lines(QString report)
{
    report.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    report.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    report.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    static const QRegExp line_start(QStringLiteral("(^|\n(?=.))"));
    report.replace(QRegExp(line_start), QStringLiteral("\\1SPAM: "));
    return report;
}

// Chops blanks and the characters of `also` off the end. By hand, in linear
// time: the pattern "[;\s]*$" is retried from every position of a long run.
void chop_trailing(QString &s, const QString &also)
{
    int n = s.size();
    while (n > 0 && (s[n - 1].isSpace() || also.contains(s[n - 1])))
        --n;
    s.truncate(n);
}

QRegExp minimal(const QRegExp &re)
{
    QRegExp copy(re);
    copy.setMinimal(true);
    return copy;
}

// Whether the line break at `i` ends a header block: a blank line follows.
bool ends_block(const QString &s, int i)
{
    const int n = s.size();
    return i + 1 < n &&
           (s[i + 1] == QLatin1Char('\n') ||
            (s[i + 1] == QLatin1Char('\r') && i + 2 < n && s[i + 2] == QLatin1Char('\n')));
}

// The first position at or after a given one where `find` succeeds, remembered
// so that a run of queries going forward reads the text once.
class Forward
{
public:
    explicit Forward(std::function<int(int)> find) : find_(std::move(find)) {}
    int at_or_after(int from)
    {
        if (from < from_ || (found_ >= 0 && found_ < from)) {
            from_ = from;
            found_ = find_(from);
        }
        return found_;
    }

private:
    std::function<int(int)> find_;
    int from_ = std::numeric_limits<int>::max();
    int found_ = -1;
};

// The line breaks that end header blocks, going forward through `s`.
Forward block_ends(const QString &s)
{
    return Forward([&s](int from) {
        int i = s.indexOf(QLatin1Char('\n'), from);
        while (i >= 0 && !ends_block(s, i))
            i = s.indexOf(QLatin1Char('\n'), i + 1);
        return i;
    });
}

// Whether a delimiter line of one of `bounds` (sorted, unique) starts at `at`,
// just after its "--": a boundary not followed by "-". Walks the sorted list as
// a trie, one character at a time, so a line is read at most once.
bool opens_part(const QString &s, int at, const std::vector<QString> &bounds)
{
    auto lo = bounds.begin(), hi = bounds.end();
    for (int d = 0; lo != hi; ++d) {
        // Every boundary in [lo, hi) starts with s[at, at + d); a boundary of
        // exactly that length sorts first.
        if (lo->size() == d) {
            if (at + d >= s.size() || s[at + d] != QLatin1Char('-'))
                return true;
            ++lo;
            if (lo == hi)
                break;
        }
        if (at + d >= s.size())
            break;
        const QChar c = s[at + d];
        lo = std::lower_bound(lo, hi, c, [d](const QString &b, QChar ch) { return b[d] < ch; });
        hi = std::upper_bound(lo, hi, c, [d](QChar ch, const QString &b) { return ch < b[d]; });
    }
    return false;
}

// The boundary of a digest's header text, or a warning in the log.
void add_digest_boundary(const QString &header, std::vector<QString> &bounds, ILog &log)
{
    static const QRegExp bound_re(
        QStringLiteral("\\bboundary\\s*=\\s*[\"']?([^\"'\n]+)[\"']?(?:$|;|\r|\n)"),
        Qt::CaseInsensitive);
    QRegExp bound = minimal(bound_re);
    if (bound.indexIn(header) < 0) {
        const std::string text = latin1_bytes(header);
        log.log("WARNING: No boundary for %s\n", text.c_str());
        return;
    }
    bounds.push_back(bound.cap(1));
}

// Digest sub-parts that start with their blank line get the digest's default
// type written out, so that the host sees each as a message. A delimiter line
// of any digest's boundary opens a part whose header block runs to the next
// blank line; the block gets the type when no "Content-Type:" lies between the
// last delimiter before that blank line and the blank line. One linear pass: a
// pattern per boundary, retried from every delimiter to the next blank line, is
// quadratic in a long run of delimiter lines.
void tag_digest_parts(QString &msg, std::vector<QString> bounds)
{
    std::sort(bounds.begin(), bounds.end());
    bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
    if (bounds.empty())
        return;
    static const QString type = QStringLiteral("Content-Type:");
    static const QString digest_default = QStringLiteral("Content-Type: message/rfc822\r\n");
    Forward types([&msg](int from) { return msg.indexOf(type, from, Qt::CaseInsensitive); });
    QString out;
    int copied = 0;
    int open = -1; // the last delimiter line's line feed in this block
    for (int i = msg.indexOf(QLatin1Char('\n')); i >= 0;
         i = msg.indexOf(QLatin1Char('\n'), i + 1)) {
        if (ends_block(msg, i)) {
            if (open < 0)
                continue;
            const int t = types.at_or_after(open);
            if (t < 0 || t + type.size() > i + 1) {
                out.append(msg.midRef(copied, i + 1 - copied));
                out += digest_default;
                copied = i + 1;
            }
            open = -1;
        } else if (i + 2 < msg.size() && msg[i + 1] == QLatin1Char('-') &&
                   msg[i + 2] == QLatin1Char('-') && opens_part(msg, i + 3, bounds)) {
            open = i;
        }
    }
    if (copied == 0)
        return;
    out.append(msg.midRef(copied));
    msg = out;
}

// The header block of an embedded message with the tag in its content type, as
// if tagged `times` times: the later times add the tag once more to the type
// the first found or wrote.
QString tagged_embedded_headers(QString h, const QString &tag, int times)
{
    // A type is MIME token characters on both sides of the slash, and the
    // field starts a line ("application/vnd.ms-excel", a first line).
    static const QRegExp ct_re(
        QStringLiteral("(?:^|\n)Content-Type:\\s*[A-Za-z0-9!#$%&'*+.^_`{|}~-]+/"
                       "[A-Za-z0-9!#$%&'*+.^_`{|}~-]+"),
        Qt::CaseInsensitive);
    const QString param = QStringLiteral("; ") + tag;
    QRegExp ct(ct_re);
    int at;
    if (ct.indexIn(h) >= 0) {
        at = ct.pos() + ct.matchedLength();
    } else {
        if (h.startsWith(QStringLiteral("From")))
            h += QStringLiteral("MIME-Version: 1.0\r\n");
        static const QString plain = QStringLiteral("Content-Type: text/plain");
        at = h.size() + plain.size();
        h += plain + param + QStringLiteral("\r\n");
        --times;
    }
    h.insert(at, param.repeated(times));
    return h;
}

// Embedded messages: after each "Content-Type: message/rfc822" line start, the
// part's header block ends at the first blank line and the embedded message's
// header block (h) runs from there to the next one. Every such start whose part
// headers end at the same blank line tags the same h once more. One pass: the
// pattern ".*\n\r?\n(.*\n)\r?\n" from every start read on to the blank lines,
// and a message of many starts took minutes.
void tag_embedded(QString &msg, const QString &tag)
{
    static const QString start = QStringLiteral("\nContent-Type: message/rfc822");
    Forward ends = block_ends(msg);
    QString out;
    int copied = 0;
    int block = -1, h_begin = 0, h_end = 0, times = 0; // the group of starts so far
    const auto flush = [&] {
        if (times == 0)
            return;
        out.append(msg.midRef(copied, h_begin - copied));
        out += tagged_embedded_headers(msg.mid(h_begin, h_end - h_begin), tag, times);
        copied = h_end;
        times = 0;
    };
    for (int p = msg.indexOf(start, 0, Qt::CaseInsensitive); p >= 0;
         p = msg.indexOf(start, p + 1, Qt::CaseInsensitive)) {
        const int from = p + start.size();
        if (times > 0 && from <= block) {
            ++times;
            continue;
        }
        const int b = ends.at_or_after(from);
        if (b < 0)
            break;
        flush();
        const int h = b + (msg[b + 1] == QLatin1Char('\n') ? 2 : 3);
        const int e = ends.at_or_after(h);
        if (e < 0)
            break; // later starts find no header block either
        block = b;
        h_begin = h;
        h_end = e + 1;
        times = 1;
    }
    flush();
    if (copied == 0)
        return;
    out.append(msg.midRef(copied));
    msg = out;
}

// Whether the Latin-1 bytes hold the text (one byte a character).
bool contains(std::string_view bytes, const QString &text)
{
    return bytes.find(latin1_bytes(text)) != std::string_view::npos;
}

// The header block with "X-Prev-" before each field name that begins with
// "Content-" (any case), at the block's start or after a line feed: only field
// names, a value that mentions "Content-" stays as it came.
void append_prefixed_fields(std::string &out, std::string_view headers)
{
    static const char kContent[] = "content-";
    constexpr size_t kLen = sizeof kContent - 1;
    size_t copied = 0;
    for (size_t at = 0; at < headers.size(); at = headers.find('\n', at) + 1) {
        if (headers.size() - at >= kLen && strnicmp(headers.data() + at, kContent, kLen) == 0) {
            out.append(headers, copied, at - copied);
            out += "X-Prev-";
            copied = at;
        }
        if (headers.find('\n', at) == std::string_view::npos)
            break;
    }
    out.append(headers, copied, std::string_view::npos);
}

} // namespace

void Brevane::make_report(QString &report, int score, const std::string &why)
{
    const QString identified =
        config_eudora && score > spam_thresh ? QString::fromLatin1(kIdentified) : QString();
    const QString rule =
        why.empty() ? QString()
                    : QStringLiteral("Rule matched: ") + latin1(why) + QStringLiteral("\r\n");
    // No built-in host filter deletes: unless the user's own templates do, spam
    // meant for deletion goes to the strongest action the host's filters carry
    // out, never stays in the Inbox.
    QString action = QStringLiteral("None");
    if (delete_spam && filters_delete && score > delete_thresh)
        action = QStringLiteral("Delete");
    else if (trash_spam && score > trash_thresh)
        action = QStringLiteral("Trash");
    else if (config_eudora && score > spam_thresh)
        action = QStringLiteral("Quarantine");
    // One pass: text from outside (the rule in `why`) may hold "%1".
    report = report_template().arg(identified, rule, QString::number(score), action);
}

void Brevane::rewrite_as_spam(std::string &msg, int score, const std::string &why)
{
    // Read through views of the message and written once into a new text: a
    // message of long header fields is then held twice at most, never as
    // Qt's two bytes a character.
    const std::string_view whole(msg);
    const size_t split = whole.find("\r\n\r\n");
    const std::string_view headers =
        split == std::string_view::npos ? std::string_view() : whole.substr(0, split + 2);
    std::string_view body = split == std::string_view::npos ? whole : whole.substr(split + 4);

    QString ct = latin1(rfc822_extract_header(headers, "Content-Type:", "text/plain\r\n"));
    QString cte = latin1(rfc822_extract_header(headers, "Content-Transfer-Encoding:", "7bit\r\n"));

    QString report;
    make_report(report, score, why);
    report = html_report_lines(report);

    // The first part's type and encoding fields come from the message's header,
    // where a bare line feed can start a line holding the boundary too.
    QString boundary = QString::fromLatin1(kBoundary);
    while (contains(body, boundary) || ct.contains(boundary) || cte.contains(boundary))
        boundary += QLatin1Char('x');

    chop_trailing(ct, QStringLiteral(";"));
    chop_trailing(cte, QString());

    std::string fixed_body; // the body, when a multipart one is mended
    if (ct.contains(QStringLiteral("multipart"), Qt::CaseInsensitive)) {
        QString text = latin1(body.data(), body.size());
        fixup_multipart(ct, text);
        fixed_body = latin1_bytes(text);
        body = fixed_body;
    }

    const std::string b = latin1_bytes(boundary);
    const std::string first_part = latin1_bytes(ct + QStringLiteral("\r\n") + cte);
    const std::string report_bytes = latin1_bytes(report);
    std::string out;
    out.reserve(headers.size() + body.size() + first_part.size() + report_bytes.size() +
                4 * b.size() + 1024);
    append_prefixed_fields(out, headers);
    out += "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"";
    out += b;
    out += "\"\r\n\r\nThis is a multi-part message in MIME format.\r\n\r\n--";
    out += b;
    out += "\r\n";
    out += first_part;
    out += "\r\n\r\n";
    out += body;
    // The delimiter must start a line of its own.
    if (!body.empty() && body.back() != '\n')
        out += "\r\n";
    out += "--";
    out += b;
    out += "\r\n";
    out += "Content-Type: text/html\r\nContent-Disposition: inline\r\n"
           "Content-Transfer-Encoding: 8bit\r\n\r\n"
           "<html><body><div align=\"left\"><pre><font size=\"-1\">\r\n";
    out += report_bytes;
    out += "</font></pre></div></body></html>\r\n--";
    out += b;
    out += "--\r\n\r\n";
    msg = std::move(out);
}

void Brevane::fixup_multipart(QString &ct, QString &body)
{
    static const QRegExp bound_re(QStringLiteral("\\bboundary\\s*=\\s*[\"']?([^\"]*)[\"']?(?:$|;)"),
                                  Qt::CaseInsensitive);
    QRegExp bound = minimal(bound_re);
    if (bound.indexIn(ct) < 0) {
        static const QRegExp type(QStringLiteral("^[^;]*"));
        ct.replace(QRegExp(type), QStringLiteral("Content-Type: text/plain"));
        return;
    }
    const QString b = bound.cap(1);
    const QString e = QRegExp::escape(b);
    // A last delimiter line that does not close goes, with the line end before it.
    body.remove(QRegExp(QStringLiteral("\r?\n--") + e + QStringLiteral("\\s*$")));
    if (!body.contains(QRegExp(QStringLiteral("\n--") + e + QStringLiteral("--\\s*\n"))))
        body += QStringLiteral("\r\n--") + b + QStringLiteral("--\r\n\r\n");
}

void Brevane::tag_subparts(QString &msg, const QString &tag)
{
    // Neither pass makes or breaks a digest header, so all are read first.
    static const QRegExp digest_re(
        QStringLiteral("Content-Type: multipart/digest[^\n]*\n(?:[ \t]+[^\n]*\n)*"),
        Qt::CaseInsensitive);
    QRegExp digest(digest_re);
    std::vector<QString> bounds;
    for (int pos = digest.indexIn(msg, 0); pos >= 0; pos = digest.indexIn(msg, pos + 1))
        add_digest_boundary(digest.cap(0), bounds, *this);
    tag_digest_parts(msg, std::move(bounds));
    tag_embedded(msg, tag);
}

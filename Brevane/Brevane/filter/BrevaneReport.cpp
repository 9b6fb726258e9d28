// The spam report and the rewriting of spam into a two-part message whose
// second part carries the report, plus the tagging of digest sub-parts and
// embedded messages. Message texts are RFC 822 with CR LF line ends, handled as
// Latin-1 strings.

#include "Brevane.h"

#include <QRegExp>
#include <QString>

#include "rfc822.h"

namespace
{

const char kIdentified[] = "Brevane identified this message as spam.\r\n";
const char kBoundary[] = "----------=_Brevane_Encapsulation_Boundary";

QString latin1(const std::string &s)
{
    return QString::fromLatin1(s.data(), static_cast<int>(s.size()));
}

std::string bytes(const QString &s)
{
    const QByteArray b = s.toLatin1();
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}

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

// Chops blanks and the characters of `also` off the end. By hand: the pattern
// "[;\s]*$" was tried again from every position of a long run of them.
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

// Replaces the text of capture `n` of the last match of `re`.
void replace_capture(QString &text, const QRegExp &re, int n, const QString &with)
{
    text.replace(re.pos(n), re.cap(n).size(), with);
}

// Digest sub-parts that start with their blank line get the digest's default
// type written out, so that the host sees each as a message.
void tag_digest_parts(QString &msg, const QString &header, ILog &log)
{
    static const QRegExp bound_re(
        QStringLiteral("\\bboundary\\s*=\\s*[\"']?([^\"'\n]+)[\"']?(?:$|;|\r|\n)"),
        Qt::CaseInsensitive);
    QRegExp bound = minimal(bound_re);
    if (bound.indexIn(header) < 0) {
        const std::string text = bytes(header);
        log.log("WARNING: No boundary for %s\n", text.c_str());
        return;
    }
    QRegExp part(QStringLiteral("(\n--") + QRegExp::escape(bound.cap(1)) +
                     QStringLiteral("(?!-)[ \t]*.*\n)\r?\n"),
                 Qt::CaseSensitive);
    part.setMinimal(true);
    for (int pos = part.indexIn(msg, 0); pos >= 0; pos = part.indexIn(msg, pos + 1)) {
        const QString delimiter = part.cap(1);
        if (!delimiter.contains(QStringLiteral("Content-Type:"), Qt::CaseInsensitive))
            replace_capture(msg, part, 1,
                            delimiter + QStringLiteral("Content-Type: message/rfc822\r\n"));
    }
}

// The header block of an embedded message gets the tag in its content type.
QString tagged_embedded_headers(QString h, const QString &tag)
{
    // A type is MIME token characters on both sides of the slash, and the
    // field starts a line ("application/vnd.ms-excel", a first line).
    static const QRegExp ct_re(
        QStringLiteral("(?:^|\n)Content-Type:\\s*[A-Za-z0-9!#$%&'*+.^_`{|}~-]+/"
                       "[A-Za-z0-9!#$%&'*+.^_`{|}~-]+"),
        Qt::CaseInsensitive);
    QRegExp ct(ct_re);
    if (ct.indexIn(h) >= 0) {
        h.insert(ct.pos() + ct.matchedLength(), QStringLiteral("; ") + tag);
        return h;
    }
    if (h.startsWith(QStringLiteral("From")))
        h += QStringLiteral("MIME-Version: 1.0\r\n");
    h += QStringLiteral("Content-Type: text/plain; ") + tag + QStringLiteral("\r\n");
    return h;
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
    const size_t split = msg.find("\r\n\r\n");
    const std::string headers =
        split == std::string::npos ? std::string() : msg.substr(0, split + 2);
    QString body = latin1(split == std::string::npos ? msg : msg.substr(split + 4));

    QString ct = latin1(rfc822_extract_header(headers, "Content-Type:", "text/plain\r\n"));
    QString cte = latin1(rfc822_extract_header(headers, "Content-Transfer-Encoding:", "7bit\r\n"));

    QString report;
    make_report(report, score, why);
    report = html_report_lines(report);

    // The first part's type and encoding fields come from the message's header,
    // where a bare line feed can start a line holding the boundary too.
    QString boundary = QString::fromLatin1(kBoundary);
    while (body.contains(boundary) || ct.contains(boundary) || cte.contains(boundary))
        boundary += QLatin1Char('x');

    chop_trailing(ct, QStringLiteral(";"));
    chop_trailing(cte, QString());

    if (ct.contains(QStringLiteral("multipart"), Qt::CaseInsensitive))
        fixup_multipart(ct, body);

    // Only field names: a value that mentions "Content-" stays as it came.
    static const QRegExp content_field(QStringLiteral("(^|\n)(Content-)"), Qt::CaseInsensitive);
    QString prefixed = latin1(headers);
    prefixed.replace(QRegExp(content_field), QStringLiteral("\\1X-Prev-\\2"));

    // The delimiter must start a line of its own.
    if (!body.isEmpty() && !body.endsWith(QLatin1Char('\n')))
        body += QStringLiteral("\r\n");

    QString out = prefixed;
    out += QStringLiteral("MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"");
    out += boundary;
    out += QStringLiteral("\"\r\n\r\nThis is a multi-part message in MIME format.\r\n\r\n--");
    out += boundary;
    out += QStringLiteral("\r\n");
    out += ct + QStringLiteral("\r\n") + cte + QStringLiteral("\r\n\r\n");
    out += body;
    out += QStringLiteral("--") + boundary + QStringLiteral("\r\n");
    out += QStringLiteral("Content-Type: text/html\r\nContent-Disposition: inline\r\n"
                          "Content-Transfer-Encoding: 8bit\r\n\r\n"
                          "<html><body><div align=\"left\"><pre><font size=\"-1\">\r\n");
    out += report;
    out += QStringLiteral("</font></pre></div></body></html>\r\n--");
    out += boundary;
    out += QStringLiteral("--\r\n\r\n");
    msg = bytes(out);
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
    static const QRegExp digest_re(
        QStringLiteral("Content-Type: multipart/digest[^\n]*\n(?:[ \t]+[^\n]*\n)*"),
        Qt::CaseInsensitive);
    QRegExp digest(digest_re);
    for (int pos = digest.indexIn(msg, 0); pos >= 0; pos = digest.indexIn(msg, pos + 1))
        tag_digest_parts(msg, digest.cap(0), *this);

    static const QRegExp rfc822_re(
        QStringLiteral("\nContent-Type: message/rfc822.*\n\r?\n(.*\n)\r?\n"), Qt::CaseInsensitive);
    QRegExp embedded = minimal(rfc822_re);
    for (int pos = embedded.indexIn(msg, 0); pos >= 0; pos = embedded.indexIn(msg, pos + 1))
        replace_capture(msg, embedded, 1, tagged_embedded_headers(embedded.cap(1), tag));
}

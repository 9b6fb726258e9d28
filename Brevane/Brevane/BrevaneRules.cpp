// The accept/reject rule engine: which rule decides a message, and how a rule
// text becomes a cached QRegExp.
//
// Case-insensitive matching folds ASCII letters only: patterns are compiled in
// lower case, case-sensitively, and searched in a copy of the text whose ASCII
// letters are lowered (QRegExp's own folding also folds Latin-1 letters). Texts
// keep their length, so positions found in the copy cut the original.

#include "Brevane.h"

#include <QRegExp>
#include <QString>

#include "rfc822.h"
#include "strhelp.h"

namespace
{

// Characters that belong to an address: none may touch an address rule's match.
const char kAddressChars[] = "\\w.+-";

const char *const kSenderHeaders[] = {
    "From:",         "Envelope-Sender:", "Resent-Sender:", "X-Envelope-From:",
    "EnvelopeFrom:", "Return-Path:",     "Resent-From:",   "Reply-To:"};
const char *const kRecipientHeaders[] = {
    "To:", "Apparently-To:", "Cc:", "Resent-To:", "Resent-Cc:"};

QString latin1(const std::string &s)
{
    return QString::fromLatin1(s.data(), int(s.size()));
}

std::string bytes(const QString &s)
{
    const QByteArray b = s.toLatin1();
    return std::string(b.constData(), size_t(b.size()));
}

QString ascii_lower(QString s)
{
    for (QChar &c : s) {
        const ushort u = c.unicode();
        if (u >= 'A' && u <= 'Z')
            c = QChar(ushort(u + ('a' - 'A')));
    }
    return s;
}

// A fixed pattern of the engine: built once, lower case, case-sensitive.
QRegExp fixed_pattern(const char *pattern)
{
    return QRegExp(QString::fromLatin1(pattern), Qt::CaseSensitive, QRegExp::RegExp);
}

// Adds capture 1 of every match of `re` in `text` to `out`.
void global_search(QRegExp &re, const std::string &text, std::set<std::string> &out)
{
    const QString original = latin1(text);
    const QString folded = ascii_lower(original);
    int offset = 0;
    for (;;) {
        const int p = re.indexIn(folded, offset);
        if (p < 0)
            break;
        const int cap = re.pos(1);
        out.insert(cap < 0 ? std::string() : bytes(original.mid(cap, re.cap(1).length())));
        offset = p + re.matchedLength();
    }
}

// The named headers of the header block, joined by CRLF.
std::string join_headers(const std::string &header, const char *const *names, size_t count)
{
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        if (i)
            text += "\r\n";
        text += rfc822_extract_header(header, names[i], nullptr);
    }
    return text;
}

// Every run of line breaks left by missing headers becomes one CRLF.
void collapse_blank_lines(std::string &text)
{
    for (size_t p; (p = text.find("\r\n\r\n")) != std::string::npos;)
        text.erase(p, 2);
}

// The escaped rule rewritten into its kind's pattern syntax (before wrapping).
QString rewrite(const QString &escaped, const std::string &kind)
{
    QString p = escaped;
    if (kind == "address") {
        p.replace(QString::fromLatin1("\\?"), QString::fromLatin1("[^\\s]"));
        p.replace(QString::fromLatin1("\\*"), QString::fromLatin1("[^\\s]*"));
        // "@*" before a domain also takes the domain's sub-domains. A final "@*"
        // stays a run: rewritten, it could only end inside the domain, which a
        // whole-address match refuses.
        p.replace(QRegExp(QString::fromLatin1("@\\[\\^\\\\s\\]\\*(?!\\\\.|$)")),
                  QString::fromLatin1("@(?:[^\\s]*\\.)?"));
    } else if (kind == "glob" || kind == "attach") {
        p.replace(QString::fromLatin1("\\?"), QString::fromLatin1("."));
        p.replace(QString::fromLatin1("\\*"), QString::fromLatin1(".*"));
        // Digits may follow the base name and the extension (invoice2.pdf).
        if (kind == "attach")
            p.replace(QRegExp(QString::fromLatin1("(\\\\\\.[^.]+)?$")),
                      QString::fromLatin1("\\d*\\1"));
    }
    return p;
}

// Sender and recipient rules and address-book entries name whole addresses.
bool is_whole_address(const std::string &kind)
{
    return kind == "address" || kind == "literal";
}

// Where the reported match sits: a whole-address pattern also holds the
// character before the address.
int reported_capture(const std::string &kind)
{
    return is_whole_address(kind) ? 1 : 0;
}

} // namespace

bool Brevane::less_nocase::operator()(const std::string &a, const std::string &b) const
{
    return stricmp(a.c_str(), b.c_str()) < 0;
}

QRegExp *Brevane::rule_pattern(const std::string &kind, const std::string &rule)
{
    const std::string key = kind + ":" + rule;
    auto found = regex_cache.find(key);
    if (found != regex_cache.end())
        return found->second;

    const QString p = rewrite(QRegExp::escape(ascii_lower(latin1(rule))), kind);
    QString wrapped;
    if (is_whole_address(kind)) {
        // A whole address: \b alone would let joe@example.com match inside
        // mary.joe@example.com and a domain rule match example.com.evil.net.
        const QString chars = QString::fromLatin1(kAddressChars);
        wrapped = QString::fromLatin1("(?:^|[^%1])\\b(%2)\\b(?![%1])").arg(chars, p);
    } else {
        wrapped = QString::fromLatin1("\\b%1\\b").arg(p);
    }
    auto *re = new QRegExp(wrapped, Qt::CaseSensitive, QRegExp::RegExp);
    re->setMinimal(true);
    regex_cache[key] = re;
    return re;
}

template <class Set>
int Brevane::check_re_set(const std::string &text, const Set &set, const std::string &kind,
                          const std::string &desc, std::string &why)
{
    if (set.empty())
        return 0;
    const QString original = latin1(text);
    const QString folded = ascii_lower(original);
    const int cap = reported_capture(kind);
    for (const std::string &rule : set) {
        QRegExp *re = rule_pattern(kind, rule);
        if (re->indexIn(folded, 0) < 0)
            continue;
        why = desc + rule + " (matched " +
              bytes(original.mid(re->pos(cap), re->cap(cap).length())) + ")";
        return 1;
    }
    return 0;
}

template int Brevane::check_re_set(const std::string &, const rule_set &, const std::string &,
                                   const std::string &, std::string &);
template int Brevane::check_re_set(const std::string &, const addr_set &, const std::string &,
                                   const std::string &, std::string &);

int Brevane::check_accrej(const std::string &msg, std::string &why)
{
    // Attachment names from MIME parts and from the host's converted attachments;
    // the latter stays on its line so that a name never spans two lines.
    static QRegExp cd = fixed_pattern("\ncontent-disposition:\\s*attachment\\s*;\\s*filename\\s*="
                                      "\\s*\"?([^;\"\\r\\n]+)");
    static QRegExp ac = fixed_pattern("\nattachment converted:[ \\t]+([^\\r\\n]+)[ \\t]+"
                                      "\\([^()\\r\\n]*\\)[ \\t]+\\([^()\\r\\n]*\\)");
    static QRegExp exe = fixed_pattern(
        ".*\\.(?:ade|adp|bas|bat|chm|cmd|com|cpl|crt|eml|exe|hlp|hta|inf|ins|isp|jse|lnk|mdb|"
        "mde|msc|msi|msp|mst|pcd|pif|reg|scr|sct|shs|url|vbs|vbe|wsf|wsh|wsc)$");

    const size_t end = msg.find("\r\n\r\n");
    const std::string header = end == std::string::npos ? std::string() : msg.substr(0, end + 2);

    std::string from =
        join_headers(header, kSenderHeaders, sizeof kSenderHeaders / sizeof *kSenderHeaders);
    std::string to = join_headers(header, kRecipientHeaders,
                                  sizeof kRecipientHeaders / sizeof *kRecipientHeaders);
    const std::string subject = rfc822_extract_header(header, "Subject:", nullptr);
    collapse_blank_lines(from);
    collapse_blank_lines(to);

    std::set<std::string> names;
    global_search(cd, msg, names);
    global_search(ac, msg, names);

    if (check_re_set(from, accept_from, "address", "Accept From ", why) ||
        check_re_set(to, accept_to, "address", "Accept To ", why) ||
        check_re_set(subject, accept_subject, "glob", "Accept Subj ", why) ||
        check_re_set(from, addrbook, "literal", "Accept Address Book ", why))
        return 1;
    for (const std::string &name : names)
        if (check_re_set(name, accept_attachment, "attach", "Accept Attachment ", why))
            return 1;

    if (check_re_set(from, reject_from, "address", "Reject From ", why) ||
        check_re_set(to, reject_to, "address", "Reject To ", why) ||
        check_re_set(subject, reject_subject, "glob", "Reject Subj ", why))
        return 2;
    for (const std::string &name : names) {
        if (check_re_set(name, reject_attachment, "attach", "Reject Attachment ", why))
            return 2;
        if (reject_exec != 0 && exe.indexIn(ascii_lower(latin1(name)), 0) >= 0) {
            why = "Reject Executable Attachment " + name;
            return 2;
        }
    }
    return 0;
}

// The accept/reject rule engine: which rule decides a message, and how a rule
// text becomes a cached pattern.
//
// Case-insensitive matching as QRegExp's own over Latin-1: patterns are written
// in lower case, matched case-sensitively, and searched in a copy of the text
// whose letters are lowered by one table. Texts keep their length, so positions
// found in the copy cut the original.
//
// A rule's pattern runs only where the rule's longest literal run is in the
// text: a substring search costs far less than a pattern search, and most
// rules fail it. A pattern is compiled on first use and cached from then on.
// Rule patterns are QRegExp texts run by RulePattern: QRegExp itself took
// seconds on a long subject ("cheap*pills" over many "cheap"), trying the
// pattern again from every start.

#include "Brevane.h"

#include <array>
#include <cstring>
#include <iterator>

#include <QRegExp>
#include <QString>

#include "RulePattern.h"
#include "latin1.h"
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

// What QRegExp's case-insensitive match treats as one letter, over Latin-1:
// A-Z and the accented capitals (not the multiplication sign) lowered. Micro
// sign, sharp s and y with diaeresis have no partner inside Latin-1 and match
// only themselves.
constexpr std::array<unsigned char, 256> kLatin1Lower = [] {
    std::array<unsigned char, 256> lower{};
    for (int c = 0; c < 256; ++c)
        lower[size_t(c)] = (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)
                               ? static_cast<unsigned char>(c + ('a' - 'A'))
                               : static_cast<unsigned char>(c);
    return lower;
}();

char latin1_lower_char(char c)
{
    return static_cast<char>(kLatin1Lower[static_cast<unsigned char>(c)]);
}

std::string latin1_lower_bytes(std::string s)
{
    for (char &c : s)
        c = latin1_lower_char(c);
    return s;
}

// The text as Latin-1, folded: one conversion, no second pass over the QString.
QString latin1_lower(const std::string &s)
{
    return latin1(latin1_lower_bytes(s));
}

// A fixed pattern of the engine: built once, lower case, case-sensitive.
QRegExp fixed_pattern(const char *pattern)
{
    return QRegExp(QString::fromLatin1(pattern), Qt::CaseSensitive, QRegExp::RegExp);
}

// Adds capture 1 of every match of `re` in `folded` to `out`, cut from
// `original` (the same text, unfolded: Latin-1 keeps every position).
void global_search(QRegExp &re, const std::string &original, const QString &folded,
                   std::set<std::string> &out)
{
    int offset = 0;
    for (;;) {
        const int p = re.indexIn(folded, offset);
        if (p < 0)
            break;
        const int cap = re.pos(1);
        out.insert(cap < 0 ? std::string()
                           : original.substr(size_t(cap), size_t(re.cap(1).length())));
        offset = p + re.matchedLength();
    }
}

// The named headers of the header block, joined by CRLF; the runs of line
// breaks that missing headers leave become one CRLF.
std::string joined_headers(const std::string &header, const char *const *names, size_t count)
{
    std::string text;
    const std::vector<std::string> fields = rfc822_extract_headers(header, names, count);
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i)
            text += "\r\n";
        text += fields[i];
    }
    for (size_t p; (p = text.find("\r\n\r\n")) != std::string::npos;)
        text.erase(p, 2);
    return text;
}

// Whether `line` begins with `start` (lower case), letters folded.
bool begins_with(const char *line, const char *end, const char *start, size_t n)
{
    if (static_cast<size_t>(end - line) < n)
        return false;
    size_t i = 0;
    while (i < n && latin1_lower_char(line[i]) == start[i])
        ++i;
    return i == n;
}

// Whether the line at `p` begins "content-disposition:", white space as the
// pattern's \s reads it, "attachment": where every match of the disposition
// pattern starts. Most dispositions in mail are inline.
bool attachment_disposition_at(const char *p, const char *end)
{
    static const char kCd[] = "content-disposition:", kAttachment[] = "attachment";
    if (!begins_with(p, end, kCd, sizeof kCd - 1))
        return false;
    p += sizeof kCd - 1;
    while (p < end && QChar(ushort(static_cast<unsigned char>(*p))).isSpace())
        ++p;
    return begins_with(p, end, kAttachment, sizeof kAttachment - 1);
}

// Attachment names from MIME parts and from the host's converted attachments;
// the latter stays on its line so that a name never spans two lines.
std::set<std::string> attachment_names(const std::string &msg)
{
    static QRegExp cd = fixed_pattern("\ncontent-disposition:\\s*attachment\\s*;\\s*filename\\s*="
                                      "\\s*\"?([^;\"\\r\\n]+)");
    static QRegExp ac = fixed_pattern("\nattachment converted:[ \\t]+([^\\r\\n]+)[ \\t]+"
                                      "\\([^()\\r\\n]*\\)[ \\t]+\\([^()\\r\\n]*\\)");
    // Both patterns start with a literal line start; most messages hold the
    // start of neither, and then the message is never converted.
    static const char kAc[] = "attachment converted:";
    std::set<std::string> names;
    bool has_cd = false, has_ac = false;
    const char *p = msg.data();
    const char *const end = msg.data() + msg.size();
    // Lines after the first, as the patterns' leading line feed demands.
    while ((!has_cd || !has_ac) &&
           (p = static_cast<const char *>(memchr(p, '\n', size_t(end - p))))) {
        ++p;
        has_cd = has_cd || attachment_disposition_at(p, end);
        has_ac = has_ac || begins_with(p, end, kAc, sizeof kAc - 1);
    }
    if (!has_cd && !has_ac)
        return names;
    const QString folded = latin1_lower(msg);
    if (has_cd)
        global_search(cd, msg, folded, names);
    if (has_ac)
        global_search(ac, msg, folded, names);
    return names;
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

// Whether `folded` holds the rule's longest run that every match holds
// literally. Wildcards end a run, and with `dot_stops` (attachment names) so
// does every dot: digits may be inserted before the extension.
bool holds_literal_part(const std::string &folded, const std::string &rule, bool dot_stops)
{
    const char *const r = rule.data();
    const size_t n = rule.size();
    size_t best = 0, best_len = 0, start = 0;
    for (size_t i = 0; i <= n; ++i) {
        if (i < n && r[i] != '*' && r[i] != '?' && !(dot_stops && r[i] == '.'))
            continue;
        if (i - start > best_len) {
            best = start;
            best_len = i - start;
        }
        start = i + 1;
    }
    if (best_len == 0)
        return true;
    // memchr for the first character, then the rest; no copy of the rule.
    const char *key = rule.data() + best;
    const char head = latin1_lower_char(key[0]);
    const char *p = folded.data();
    const char *const last = folded.data() + folded.size();
    while (static_cast<size_t>(last - p) >= best_len) {
        p = static_cast<const char *>(memchr(p, head, size_t(last - p) - best_len + 1));
        if (!p)
            return false;
        size_t i = 1;
        while (i < best_len && p[i] == latin1_lower_char(key[i]))
            ++i;
        if (i == best_len)
            return true;
        ++p;
    }
    return false;
}

// Whether the name ends in an extension that runs code. A suffix test, linear
// in the name: the pattern ".*\.(?:ade|...)$" is retried from every position.
bool is_executable(const std::string &name)
{
    static const char *const kExtensions[] = {
        "ade", "adp", "bas", "bat", "chm", "cmd", "com", "cpl", "crt", "eml", "exe", "hlp",
        "hta", "inf", "ins", "isp", "jse", "lnk", "mdb", "mde", "msc", "msi", "msp", "mst",
        "pcd", "pif", "reg", "scr", "sct", "shs", "url", "vbs", "vbe", "wsf", "wsh", "wsc"};
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return false;
    const std::string ext = latin1_lower_bytes(name.substr(dot + 1));
    for (const char *e : kExtensions)
        if (ext == e)
            return true;
    return false;
}

} // namespace

bool Brevane::less_nocase::operator()(const std::string &a, const std::string &b) const
{
    return stricmp(a.c_str(), b.c_str()) < 0;
}

RulePattern *Brevane::rule_pattern(const std::string &kind, const std::string &rule)
{
    const std::string key = kind + ":" + rule;
    auto found = regex_cache.find(key);
    if (found != regex_cache.end())
        return found->second.get();

    const QString p = rewrite(QRegExp::escape(latin1_lower(rule)), kind);
    QString wrapped;
    if (is_whole_address(kind)) {
        // A whole address: \b alone would let joe@example.com match inside
        // mary.joe@example.com and a domain rule match example.com.evil.net.
        const QString chars = QString::fromLatin1(kAddressChars);
        wrapped = QString::fromLatin1("(?:^|[^%1])\\b(%2)\\b(?![%1])").arg(chars, p);
    } else {
        wrapped = QString::fromLatin1("\\b%1\\b").arg(p);
    }
    return (regex_cache[key] = std::make_unique<RulePattern>(wrapped)).get();
}

template <class Set>
int Brevane::check_re_set(const std::string &text, const Set &set, const std::string &kind,
                          const std::string &desc, std::string &why)
{
    if (set.empty())
        return 0;
    const std::string folded = latin1_lower_bytes(text);
    const bool dot_stops = kind == "attach";
    for (const std::string &rule : set) {
        if (!holds_literal_part(folded, rule, dot_stops))
            continue;
        size_t pos = 0, length = 0;
        if (!rule_pattern(kind, rule)->search(folded, pos, length))
            continue;
        why = desc + rule + " (matched " + text.substr(pos, length) + ")";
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
    const size_t end = msg.find("\r\n\r\n");
    const std::string header = end == std::string::npos ? std::string() : msg.substr(0, end + 2);

    // Only what some set tests is taken from the message: most sets are empty,
    // and an empty set decides nothing whatever the text.
    std::string from, to, subject;
    if (!accept_from.empty() || !addrbook.empty() || !reject_from.empty())
        from = joined_headers(header, kSenderHeaders, std::size(kSenderHeaders));
    if (!accept_to.empty() || !reject_to.empty())
        to = joined_headers(header, kRecipientHeaders, std::size(kRecipientHeaders));
    if (!accept_subject.empty() || !reject_subject.empty())
        subject = rfc822_extract_header(header, "Subject:", nullptr);
    std::set<std::string> names;
    if (!accept_attachment.empty() || !reject_attachment.empty() || reject_exec != 0)
        names = attachment_names(msg);

    const auto check = [&](const std::string &text, RuleSetIndex i) {
        const RuleSet &r = kRuleSets[i];
        return check_re_set(text, this->*r.set, r.kind, r.prefix, why);
    };
    if (check(from, AcceptFrom) || check(to, AcceptTo) || check(subject, AcceptSubject) ||
        check_re_set(from, addrbook, "literal", "Accept Address Book ", why))
        return 1;
    for (const std::string &name : names)
        if (check(name, AcceptAttachment))
            return 1;

    if (check(from, RejectFrom) || check(to, RejectTo) || check(subject, RejectSubject))
        return 2;
    for (const std::string &name : names) {
        if (check(name, RejectAttachment))
            return 2;
        if (reject_exec != 0 && is_executable(name)) {
            why = "Reject Executable Attachment " + name;
            return 2;
        }
    }
    return 0;
}

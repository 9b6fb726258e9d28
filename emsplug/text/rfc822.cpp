#include "rfc822.h"

#include "strhelp.h"

#include <QString>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/types.h>

const char kRFC822_MustBeQuoted[] = "()<>@,;:\\\"/[]?= ";
const char kRFC822_MustBeEscaped[] = "\\\"";
const char kRFC822_EOL[] = "\r\n";

namespace
{

// memchr for the CR is far cheaper than memmem for a two-byte needle.
const char *find_crlf(const char *from, const char *end)
{
    while (end - from >= 2) {
        const char *cr = static_cast<const char *>(memchr(from, '\r', size_t(end - from - 1)));
        if (!cr)
            return nullptr;
        if (cr[1] == '\n')
            return cr;
        from = cr + 1;
    }
    return nullptr;
}

struct Field {
    size_t start = 0;
    size_t end = 0; // the CR LF that ends the field, or the end of the text
};

bool name_at(const char *p, const char *end, const char *name, size_t nl)
{
    // The first letter in both cases: most lines fail on it without a call.
    return static_cast<size_t>(end - p) >= nl &&
           (*p == ascii_lower(name[0]) || *p == ascii_upper(name[0])) && strnicmp(p, name, nl) == 0;
}

// The field starts at the text's start or right after a CR LF; the search runs
// over the whole text given.
bool find_field(const char *text, size_t n, const char *name, Field &f)
{
    const size_t nl = name ? strlen(name) : 0;
    if (nl == 0 || !text)
        return false;
    const char *end = text + n;
    const char *p = text;
    while (!name_at(p, end, name, nl)) {
        const char *crlf = find_crlf(p, end);
        if (!crlf)
            return false;
        p = crlf + 2;
    }
    f.start = size_t(p - text);
    f.end = rfc822_field_end({text, n}, f.start);
    return true;
}

// The field's text with the CR LF of its continuation lines left out, at
// most its first `max` bytes: the rest is never copied.
std::string unfold(const char *text, const Field &f, size_t max = std::string::npos)
{
    std::string s;
    s.reserve(std::min(f.end - f.start, max));
    const char *p = text + f.start;
    const char *const end = text + f.end;
    // Whole runs between the CR LFs (most fields have none).
    for (const char *crlf; s.size() < max && (crlf = find_crlf(p, end)); p = crlf + 2)
        s.append(p, std::min(size_t(crlf - p), max - s.size()));
    if (s.size() < max)
        s.append(p, std::min(size_t(end - p), max - s.size()));
    return s;
}

// Where the field's value starts: past its name and the blanks, tabs and
// folds after it.
size_t value_start(const char *text, const Field &f, size_t name_length)
{
    size_t p = f.start + name_length;
    while (p < f.end) {
        if (text[p] == ' ' || text[p] == '\t')
            ++p;
        else if (text[p] == '\r' && p + 1 < f.end && text[p + 1] == '\n')
            p += 2; // inside a field a line end always begins a continuation
        else
            break;
    }
    return p;
}

int extract(const char *text, size_t n, const char *name, const char *def, std::string &out,
            size_t max = std::string::npos)
{
    Field f;
    if (find_field(text, n, name, f)) {
        out = unfold(text, f, max);
        // The caller's spelling, of as much of the name as was kept.
        const size_t nl = std::min(strlen(name), out.size());
        out.replace(0, nl, name, nl);
        return 1;
    }
    if (def) {
        out = std::string(name ? name : "") + " " + def;
        out.resize(std::min(out.size(), max));
        return 1;
    }
    out.clear();
    return 0;
}

// Drops the name and the optional white space after the colon ("Subject:hello").
int extract_val(const char *text, size_t n, const char *name, const char *def, std::string &out,
                size_t max = std::string::npos)
{
    Field f;
    if (find_field(text, n, name, f)) {
        out = unfold(text, Field{value_start(text, f, strlen(name)), f.end}, max);
        return 1;
    }
    if (def) {
        out.assign(def, std::min(strlen(def), max));
        return 1;
    }
    out.clear();
    return 0;
}

char *heap_copy(const std::string &s)
{
    char *p = static_cast<char *>(malloc(s.size() + 1));
    if (p) {
        memcpy(p, s.data(), s.size());
        p[s.size()] = '\0';
    }
    return p;
}

const char *skip_comment(const char *p)
{
    int depth = 0;
    while (*p) {
        const char c = *p;
        if (c == '\\') {
            ++p;
            if (*p)
                ++p;
            continue;
        }
        if (c == '"') {
            ++p;
            while (*p && *p != '"') {
                if (*p == '\\' && p[1])
                    ++p;
                ++p;
            }
            if (*p)
                ++p;
            continue;
        }
        ++p;
        if (c == '(')
            ++depth;
        else if (c == ')' && --depth == 0)
            break;
    }
    return p;
}

bool must_be_quoted(char c)
{
    return c && strchr(kRFC822_MustBeQuoted, c);
}
bool must_be_escaped(char c)
{
    return c && strchr(kRFC822_MustBeEscaped, c);
}
// Tabs and other controls force quotes too (no RFC 2045 token holds one):
// unquoted, a reader skips a leading tab as white space. They stay out of the
// set because it also ends unquoted words.
bool needs_quotes(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return must_be_quoted(c) || (u && u < 0x20) || u == 0x7F;
}

} // namespace

size_t rfc822_field_end(std::string_view text, size_t start, std::string_view eol)
{
    for (size_t line = start;;) {
        const size_t end = text.find(eol, line);
        if (end == std::string_view::npos)
            return text.size();
        const size_t next = end + eol.size();
        if (next >= text.size() || (text[next] != ' ' && text[next] != '\t'))
            return end;
        line = next;
    }
}

int rfc822_extract_header(const char *text, const char *name, const char *def, std::string &out)
{
    return extract(text, text ? strlen(text) : 0, name, def, out);
}

int rfc822_extract_header(std::string_view text, const char *name, const char *def,
                          std::string &out)
{
    return extract(text.data(), text.size(), name, def, out);
}

std::string rfc822_extract_header(const char *text, const char *name, const char *def)
{
    std::string out;
    rfc822_extract_header(text, name, def, out);
    return out;
}

std::string rfc822_extract_header(std::string_view text, const char *name, const char *def)
{
    std::string out;
    rfc822_extract_header(text, name, def, out);
    return out;
}

std::vector<std::string> rfc822_extract_headers(const std::string &text, const char *const *names,
                                                size_t count)
{
    struct Wanted {
        const char *name;
        size_t length;
        char lower, upper; // the first letter in both cases
        char last;         // the last character, lower case
        bool found;
    };
    std::vector<Wanted> wanted(count);
    // Whether some name begins with the byte: most lines (continuations among
    // them) begin with none, and then no name is looked at.
    bool first_letter[256] = {};
    size_t left = 0;
    for (size_t i = 0; i < count; ++i) {
        const size_t nl = names[i] ? strlen(names[i]) : 0;
        wanted[i] = {names[i],
                     nl,
                     nl ? ascii_lower(names[i][0]) : '\0',
                     nl ? ascii_upper(names[i][0]) : '\0',
                     nl ? ascii_lower(names[i][nl - 1]) : '\0',
                     nl == 0};
        if (nl) {
            first_letter[static_cast<unsigned char>(wanted[i].lower)] = true;
            first_letter[static_cast<unsigned char>(wanted[i].upper)] = true;
            ++left;
        }
    }
    std::vector<std::string> out(count);
    const char *const start = text.data();
    const char *const end = start + text.size();
    for (const char *p = start; p && p < end && left > 0;) {
        const bool some_name_here = first_letter[static_cast<unsigned char>(*p)];
        for (size_t i = 0; some_name_here && i < count; ++i) {
            Wanted &w = wanted[i];
            // The name's last character (its colon) rules out most of the
            // lines left before any call.
            if (w.found || static_cast<size_t>(end - p) < w.length ||
                ascii_lower(p[w.length - 1]) != w.last || (*p != w.lower && *p != w.upper) ||
                strnicmp(p, w.name, w.length) != 0)
                continue;
            const Field f{size_t(p - start), rfc822_field_end(text, size_t(p - start))};
            out[i] = unfold(start, f);
            out[i].replace(0, w.length, w.name);
            w.found = true;
            --left;
        }
        const char *crlf = find_crlf(p, end);
        p = crlf ? crlf + 2 : nullptr;
    }
    return out;
}

int rfc822_extract_header_val(const char *text, const char *name, const char *def, std::string &out)
{
    return extract_val(text, text ? strlen(text) : 0, name, def, out);
}

int rfc822_extract_header_val(const std::string &text, const char *name, const char *def,
                              std::string &out)
{
    return extract_val(text.data(), text.size(), name, def, out);
}

int rfc822_extract_header_cut(const char *text, const char *name, const char *def, size_t max,
                              std::string &out)
{
    return extract(text, text ? strlen(text) : 0, name, def, out, max);
}

int rfc822_extract_header_val_cut(const char *text, const char *name, const char *def, size_t max,
                                  std::string &out)
{
    return extract_val(text, text ? strlen(text) : 0, name, def, out, max);
}

std::string rfc822_extract_header_val(const char *text, const char *name, const char *def)
{
    std::string out;
    rfc822_extract_header_val(text, name, def, out);
    return out;
}

std::string rfc822_extract_header_val(const std::string &text, const char *name, const char *def)
{
    std::string out;
    rfc822_extract_header_val(text, name, def, out);
    return out;
}

char *rfc822_remove_header(char *text, const char *name)
{
    const size_t n = text ? strlen(text) : 0;
    Field f;
    if (!find_field(text, n, name, f))
        return nullptr;
    char *copy;
    try {
        copy = heap_copy(unfold(text, f));
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
    if (!copy)
        return nullptr;
    // The field goes with its own line end, so that no empty line is left
    // behind to end the header block early.
    size_t cut_end = f.end < n ? f.end + 2 : n;
    memmove(text + f.start, text + cut_end, n - cut_end + 1);
    return copy;
}

char *rfc822_read_header(FILE *f)
{
    char *line = nullptr;
    size_t cap = 0;
    ssize_t len;
    bool read_any = false;
    char *result = nullptr;
    try {
        std::string block;
        // Whole lines: a long line never splits into a piece that looks like the
        // empty line ending the block.
        while ((len = getline(&line, &cap, f)) > 0) {
            read_any = true;
            if (len == 2 && line[0] == '\r' && line[1] == '\n')
                break;
            block.append(line, len);
        }
        if (read_any)
            result = heap_copy(block);
    } catch (const std::bad_alloc &) {
        result = nullptr;
    }
    free(line);
    return result;
}

int rfc822_read_header(std::istream &in, std::string &out)
{
    out.clear();
    if (!in.good())
        return 0;
    std::string line;
    while (in.good()) {
        std::getline(in, line);
        if (in.good())
            line += '\n';
        if (line == kRFC822_EOL)
            break;
        out += line;
    }
    return 1;
}

const char *rfc822_skipws(const char *p)
{
    for (;;) {
        while (*p == ' ' || *p == '\t')
            ++p;
        if (*p != '(')
            return p;
        p = skip_comment(p);
        if (*p != ' ' && *p != '\t')
            return p;
    }
}

const char *rfc822_skipword(const char *p)
{
    if (*p != '"') {
        while (*p && !must_be_quoted(*p))
            ++p;
        return p;
    }
    ++p;
    while (*p) {
        if (*p == '\\') {
            if (!*++p)
                break;
        } else if (*p == '"') {
            return p + 1;
        }
        ++p;
    }
    return p;
}

char *rfc822_extract_token(const char **pp)
{
    const char *start = rfc822_skipws(*pp);
    const char *end = rfc822_skipword(start);
    if (end == start)
        return nullptr;
    char *token = static_cast<char *>(malloc(end - start + 1));
    if (!token)
        return nullptr;
    rfc822_unquote_strcpy(token, start, end - start);
    *pp = rfc822_skipws(end);
    return token;
}

size_t rfc822_quoted_strlen(const char *text)
{
    size_t n = 0;
    bool quote = false;
    for (const char *p = text; *p; ++p) {
        n += must_be_escaped(*p) ? 2 : 1;
        quote = quote || needs_quotes(*p);
    }
    return n + (quote ? 2 : 0);
}

char *rfc822_quote_strcpy(char *dst, const char *text)
{
    bool quote = false;
    for (const char *p = text; *p && !quote; ++p)
        quote = needs_quotes(*p);
    if (quote)
        *dst++ = '"';
    for (const char *p = text; *p; ++p) {
        if (must_be_escaped(*p))
            *dst++ = '\\';
        *dst++ = *p;
    }
    if (quote)
        *dst++ = '"';
    *dst = '\0';
    return dst;
}

char *rfc822_unquote_strcpy(char *dst, const char *text, size_t len)
{
    // Measured only as far as it is copied: a token's text runs on to the end
    // of its whole line, which may hold thousands of tokens.
    len = len == 0 ? strlen(text) : strnlen(text, len);
    for (size_t i = 0; i < len; ++i) {
        if (text[i] == '\\') {
            if (++i < len)
                *dst++ = text[i];
        } else if (text[i] != '"') {
            *dst++ = text[i];
        }
    }
    *dst = '\0';
    return dst;
}

namespace
{

// Removes every `open`, at least one other character and the next `close`, left
// to right, as QString::remove with a pattern such as "\([^\)]+\)" did. By hand:
// the pattern read from every opening to the end of a text that never closes.
std::string without_spans(const std::string &text, char open, char close)
{
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        const size_t o = text.find(open, i);
        if (o == std::string::npos)
            break;
        const size_t c = text.find(close, o + 1);
        if (c == std::string::npos)
            break; // nothing later closes either
        out.append(text, i, o - i);
        if (c == o + 1) {
            out += open; // empty: not a span; go on after the opening
            i = o + 1;
        } else {
            i = c + 1;
        }
    }
    out.append(text, i, std::string::npos);
    return out;
}

bool is_ascii_letter(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// ASCII only, whatever the locale says.
bool is_address_char(unsigned char c)
{
    return is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '%' ||
           c == '-';
}

// A word character for "\b" as QRegExp reads Latin-1.
bool is_word_char(const std::string &s, size_t i)
{
    const QChar ch(static_cast<ushort>(static_cast<unsigned char>(s[i])));
    return ch.isLetterOrNumber() || ch.isMark() || ch == QLatin1Char('_');
}

bool word_boundary(const std::string &s, size_t i)
{
    return (i > 0 && is_word_char(s, i - 1)) != (i < s.size() && is_word_char(s, i));
}

// The end of the longest domain in [from, to) (characters of an address) that
// ends in a dot, 2 to 63 letters and a word boundary; 0 for none.
size_t domain_end(const std::string &s, size_t from, size_t to)
{
    for (size_t e = to; e >= from + 4; --e) {
        size_t letters = 0;
        while (letters < 64 && is_ascii_letter(static_cast<unsigned char>(s[e - 1 - letters])))
            ++letters;
        if (letters < 2 || letters > 63 || e - letters - 1 < from + 1)
            continue;
        if (s[e - letters - 1] == '.' && word_boundary(s, e))
            return e;
    }
    return 0;
}

} // namespace

void rfc822_extract_email_addr_into(const std::string &value, std::string &out)
{
    // Quoted texts and comments go, then the first address is
    // "\b([A-Z0-9._%-]+@[A-Z0-9._%-]+\.[A-Z]{2,63})\b" (case-blind, longest),
    // found run by run, in linear time: the pattern, retried from every start
    // of a long run of address characters, is quadratic.
    out.clear();
    const std::string text = without_spans(without_spans(value, '"', '"'), '(', ')');
    const size_t n = text.size();
    size_t b = 0;
    while (b < n) {
        if (!is_address_char(static_cast<unsigned char>(text[b]))) {
            ++b;
            continue;
        }
        size_t a = b;
        while (a < n && is_address_char(static_cast<unsigned char>(text[a])))
            ++a;
        // Every start in [b, a) needs the "@" right after the run, and shares
        // the domain run after it.
        if (a < n && text[a] == '@') {
            size_t r = a + 1;
            while (r < n && is_address_char(static_cast<unsigned char>(text[r])))
                ++r;
            const size_t e = domain_end(text, a + 1, r);
            if (e != 0) {
                for (size_t s = b; s < a; ++s)
                    if (word_boundary(text, s)) {
                        out.assign(text, s, e - s);
                        return;
                    }
            }
        }
        b = a;
    }
}

std::string rfc822_extract_email_addr(const std::string &value)
{
    std::string out;
    rfc822_extract_email_addr_into(value, out);
    return out;
}

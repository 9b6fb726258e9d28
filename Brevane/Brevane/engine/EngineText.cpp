#include "EngineText.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "rfc822.h"
#include "strhelp.h"

namespace
{

struct Span {
    const char *begin;
    const char *end;
    std::string str() const { return std::string(begin, end); }
};

// Whether the bytes [p, end) begin with `word` (lower case), ASCII letters folded.
bool iequal_prefix(const char *p, const char *end, const char *word)
{
    const size_t n = std::strlen(word);
    return size_t(end - p) >= n && strnicmp(p, word, n) == 0;
}

const char *line_end(const char *p, const char *end)
{
    const void *lf = std::memchr(p, '\n', size_t(end - p));
    return lf ? static_cast<const char *>(lf) : end;
}

// A line holding nothing but an optional carriage return.
bool blank_line(const char *p, const char *eol)
{
    return p == eol || (p + 1 == eol && *p == '\r');
}

// Splits `part` at the empty line that ends its header block; without one, all of
// it is header.
void split_header(Span part, Span *header, Span *body)
{
    for (const char *line = part.begin; line < part.end;) {
        const char *eol = line_end(line, part.end);
        if (blank_line(line, eol)) {
            *header = {part.begin, line};
            *body = {eol < part.end ? eol + 1 : eol, part.end};
            return;
        }
        line = eol < part.end ? eol + 1 : eol;
    }
    *header = part;
    *body = {part.end, part.end};
}

// The first field `name` (lower case, with its colon) of a header block, its
// continuation lines included, without the name.
Span field(Span header, const char *name)
{
    for (const char *line = header.begin; line < header.end;) {
        const char *eol = line_end(line, header.end);
        if (iequal_prefix(line, eol, name)) {
            const std::string_view text(header.begin, size_t(header.end - header.begin));
            const size_t last = rfc822_field_end(text, size_t(line - header.begin), "\n");
            return {line + std::strlen(name), header.begin + last};
        }
        line = eol < header.end ? eol + 1 : eol;
    }
    return {header.end, header.end};
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The media type of a Content-Type value in lower case; "text/plain" when there
// is none or it is no type/subtype.
std::string media_type(Span value)
{
    const char *p = value.begin;
    while (p < value.end && is_blank(*p))
        ++p;
    std::string type;
    for (; p < value.end && *p != ';' && !is_blank(*p); ++p)
        type += ascii_lower(*p);
    return type.find('/') == std::string::npos ? "text/plain" : type;
}

// The parameter `name` (lower case) of a field value: quoted, or up to a
// semicolon or a blank; empty when missing.
std::string parameter(Span value, const char *name)
{
    const size_t n = std::strlen(name);
    for (const char *p = value.begin; p < value.end;) {
        while (p < value.end && (*p == ';' || is_blank(*p)))
            ++p;
        if (iequal_prefix(p, value.end, name)) {
            const char *q = p + n;
            while (q < value.end && (*q == ' ' || *q == '\t'))
                ++q;
            if (q < value.end && *q == '=') {
                ++q;
                while (q < value.end && (*q == ' ' || *q == '\t'))
                    ++q;
                if (q < value.end && *q == '"') {
                    const void *close = std::memchr(q + 1, '"', size_t(value.end - q - 1));
                    if (close)
                        return std::string(q + 1, static_cast<const char *>(close));
                } else {
                    const char *v = q;
                    while (q < value.end && *q != ';' && !is_blank(*q))
                        ++q;
                    return std::string(v, q);
                }
            }
        }
        while (p < value.end && *p != ';' && !is_blank(*p))
            ++p;
    }
    return std::string();
}

// Whether the line [line, eol) is the delimiter "--boundary", or the closing one
// with "--" after it, trailing blanks allowed.
int delimiter(const char *line, const char *eol, const std::string &boundary)
{
    while (eol > line && (eol[-1] == '\r' || eol[-1] == ' ' || eol[-1] == '\t'))
        --eol;
    const size_t len = size_t(eol - line);
    if (len < boundary.size() + 2 || line[0] != '-' || line[1] != '-' ||
        boundary.compare(0, std::string::npos, line + 2, boundary.size()) != 0)
        return 0;
    if (len == boundary.size() + 2)
        return 1;
    return len == boundary.size() + 4 && line[len - 2] == '-' && line[len - 1] == '-' ? 2 : 0;
}

// The boundary of a multipart part within the nesting limit; empty for any other.
std::string boundary_of(Span content_type, int depth)
{
    if (depth >= kEngineTextMaxDepth || media_type(content_type).compare(0, 10, "multipart/") != 0)
        return std::string();
    return parameter(content_type, "boundary");
}

void add_leaves(Span header, Span body, int depth, std::vector<std::string> *out);

// The parts between the delimiters of `boundary` in `body`; the last one ends at
// the closing delimiter or, without one, at the end.
void add_parts(Span body, const std::string &boundary, int depth, std::vector<std::string> *out)
{
    const char *part = nullptr;
    for (const char *line = body.begin; line < body.end;) {
        const char *eol = line_end(line, body.end);
        const int kind = delimiter(line, eol, boundary);
        if (kind) {
            if (part) {
                // The line end before a delimiter belongs to the delimiter.
                const char *part_end = line > part ? line - 1 : line;
                Span header, inner;
                split_header({part, part_end}, &header, &inner);
                add_leaves(header, inner, depth + 1, out);
            }
            if (kind == 2)
                return;
            part = eol < body.end ? eol + 1 : eol;
        }
        line = eol < body.end ? eol + 1 : eol;
    }
    if (part) {
        Span header, inner;
        split_header({part, body.end}, &header, &inner);
        add_leaves(header, inner, depth + 1, out);
    }
}

void add_leaves(Span header, Span body, int depth, std::vector<std::string> *out)
{
    const Span content_type = field(header, "content-type:");
    const std::string boundary = boundary_of(content_type, depth);
    if (!boundary.empty()) {
        add_parts(body, boundary, depth, out);
        return;
    }
    const std::string type = media_type(content_type);
    if (type.compare(0, 5, "text/") == 0 || type.compare(0, 8, "message/") == 0 ||
        type.compare(0, 10, "multipart/") == 0) {
        out->push_back(body.str());
        return;
    }
    std::string name = parameter(field(header, "content-disposition:"), "filename");
    if (name.empty())
        name = parameter(content_type, "name");
    out->push_back("[" + type + " " + name + "]");
}

// QRegExp's \s over Latin-1 text (QChar::isSpace).
bool is_space(unsigned char c)
{
    return (c >= '\t' && c <= '\r') || c == ' ' || c == 0x85 || c == 0xA0;
}

size_t skip_spaces(const std::string &s, size_t i)
{
    while (i < s.size() && is_space(static_cast<unsigned char>(s[i])))
        ++i;
    return i;
}

bool report_line_at(const std::string &s, size_t i)
{
    return s.compare(i, 6, "SPAM: ") == 0;
}

// Moves s[from, to) down to `at` (at <= from) and answers where it ends.
size_t move_down(std::string &s, size_t at, size_t from, size_t to)
{
    if (at != from)
        std::memmove(&s[at], s.data() + from, to - from);
    return at + (to - from);
}

// Removes runs of report lines: a line feed, blanks (line ends included),
// "SPAM: " and the rest of its line, as often as that repeats, and the line
// feed of the last one. One scan: every line feed of a run of blanks shares the
// run's end, so a run is looked at once, not again from each of its line feeds
// (a body of blank lines made a backtracking pattern take minutes).
// `header_end` is moved to where the header block ends in the result.
void remove_report_lines(std::string &s, size_t &header_end)
{
    // Cut down in place: what is kept moves up to `kept`, never past `copied`,
    // so every byte still to be read stands where it was.
    size_t kept = 0;
    // Runs are found by their place in `s` as it came: the end of the header
    // block stays in those terms until all are removed.
    size_t removed_before = 0;                   // bytes of runs that end inside the block
    size_t block_end_in_out = std::string::npos; // where a run that crosses it began
    size_t copied = 0, p = 0;
    while ((p = s.find('\n', p)) != std::string::npos) {
        const size_t blanks_end = skip_spaces(s, p + 1);
        size_t end = std::string::npos; // one past the run's last line feed
        for (size_t line = blanks_end; report_line_at(s, line);) {
            const size_t lf = s.find('\n', line + 6);
            if (lf == std::string::npos)
                break; // a last report line without its line feed stays
            end = lf + 1;
            line = skip_spaces(s, end);
        }
        if (end == std::string::npos) {
            p = blanks_end;
            continue;
        }
        if (end <= header_end)
            removed_before += end - p;
        else if (p < header_end)
            block_end_in_out = kept + (p - copied);
        kept = move_down(s, kept, copied, p);
        copied = p = end;
    }
    s.resize(move_down(s, kept, copied, s.size()));
    header_end =
        block_end_in_out != std::string::npos ? block_end_in_out : header_end - removed_before;
    if (header_end > s.size())
        header_end = s.size();
}

// Where the header block ends: at its empty line, else at the end of the text.
size_t header_block_end(const std::string &s)
{
    for (size_t line = 0; line < s.size();) {
        if (s[line] == '\n' || s.compare(line, 2, "\r\n") == 0)
            return line;
        const size_t lf = s.find('\n', line);
        if (lf == std::string::npos)
            break;
        line = lf + 1;
    }
    return s.size();
}

// Whether the line at `line` is a field of another spam filter: its name
// (up to a blank, a line end or the colon) begins with one of theirs.
bool filter_field_at(const std::string &s, size_t line, size_t end)
{
    static const char *const kNames[] = {"x-perlmx",
                                         "x-puremessage",
                                         "x-spam",
                                         "x-razor",
                                         "x-pm",
                                         "x-msgfire",
                                         "x-pstn",
                                         "x-ucirvine-spamcheck",
                                         "x-brown-mailscanner"};
    size_t colon = line;
    while (colon < end && !strchr(" \t\n:", s[colon]))
        ++colon;
    if (colon == end || s[colon] != ':')
        return false;
    for (const char *name : kNames) {
        const size_t n = strlen(name);
        if (colon - line >= n && strnicmp(s.data() + line, name, n) == 0)
            return true;
    }
    return false;
}

// Removes other filters' fields, with their continuation lines, from the
// header block [0, end): a body that quotes such a line is trained as it is
// scored.
void remove_filter_fields(std::string &s, size_t end)
{
    // Only whole lines go: an open last line of the block stays.
    const size_t last_lf = end > 0 ? s.rfind('\n', end - 1) : std::string::npos;
    const std::string_view lines(s.data(), last_lf == std::string::npos ? 0 : last_lf + 1);
    size_t kept = 0; // cut down in place, as remove_report_lines does
    size_t line = 0;
    for (size_t lf; line < end && (lf = s.find('\n', line)) < end;) {
        if (!filter_field_at(s, line, end)) {
            kept = move_down(s, kept, line, lf + 1);
            line = lf + 1;
            continue;
        }
        line = rfc822_field_end(lines, line, "\n") + 1;
    }
    s.resize(move_down(s, kept, line, s.size()));
}

} // namespace

bool engine_text_into(const std::string &message, std::string &out)
{
    const Span all{message.data(), message.data() + message.size()};
    Span header, body;
    split_header(all, &header, &body);
    const std::string boundary = boundary_of(field(header, "content-type:"), 0);
    if (body.begin == header.end || boundary.empty()) // no body, or no parts
        return false;
    std::vector<std::string> leaves;
    add_parts(body, boundary, 0, &leaves);
    out.assign(header.begin, body.begin);
    for (size_t i = 0; i < leaves.size(); ++i) {
        if (i)
            out += '\n';
        out += leaves[i];
    }
    return true;
}

std::string engine_text(const std::string &message)
{
    std::string out;
    return engine_text_into(message, out) ? out : message;
}

std::string training_text(const std::string &text)
{
    // The one copy, up to a NUL byte that ends the text, is cut down in place.
    std::string s(text, 0, text.find('\0'));
    size_t header_end = header_block_end(s);
    remove_report_lines(s, header_end);
    remove_filter_fields(s, header_end);
    return s;
}

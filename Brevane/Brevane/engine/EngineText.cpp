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

} // namespace

std::string engine_text(const std::string &message)
{
    const Span all{message.data(), message.data() + message.size()};
    Span header, body;
    split_header(all, &header, &body);
    const std::string boundary = boundary_of(field(header, "content-type:"), 0);
    if (body.begin == header.end || boundary.empty()) // no body, or no parts
        return message;
    std::vector<std::string> leaves;
    add_parts(body, boundary, 0, &leaves);
    std::string out(header.begin, body.begin);
    for (size_t i = 0; i < leaves.size(); ++i) {
        if (i)
            out += '\n';
        out += leaves[i];
    }
    return out;
}

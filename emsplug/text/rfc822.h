#pragma once
// RFC 822 header and address helpers on C strings and byte strings. Message text
// is RFC 822 with CR LF line ends; a header field is its line plus every following
// line that begins with a blank or a tab. Heap C strings handed out here come from
// malloc and are released by the caller with free.

#include <cstddef>
#include <cstdio>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

extern const char kRFC822_MustBeQuoted[];  // force quotes, end an unquoted word
extern const char kRFC822_MustBeEscaped[]; // take a backslash inside quotes
extern const char kRFC822_EOL[];           // "\r\n"

// Where the field whose first line starts at `start` ends in `text`, whose lines
// end in `eol`: at the line end of its last line (continuation lines begin with
// a blank or a tab), or at the text's end when that line has none.
size_t rfc822_field_end(std::string_view text, size_t start, std::string_view eol = kRFC822_EOL);

// The field `name` (given with its colon, "Subject:") unfolded, with the caller's
// spelling of the name. Missing: name, a blank and `def` when given (answer 1),
// else empty (answer 0).
int rfc822_extract_header(const char *text, const char *name, const char *def, std::string &out);
int rfc822_extract_header(std::string_view text, const char *name, const char *def,
                          std::string &out);
std::string rfc822_extract_header(const char *text, const char *name, const char *def);
std::string rfc822_extract_header(std::string_view text, const char *name, const char *def);
// The first field of each of `names` as rfc822_extract_header gives it without
// a default ("" when missing), all found in one pass over the text.
std::vector<std::string> rfc822_extract_headers(const std::string &text, const char *const *names,
                                                size_t count);

// As rfc822_extract_header, without the name and the white space after it;
// a missing field with a default gives the default.
int rfc822_extract_header_val(const char *text, const char *name, const char *def,
                              std::string &out);
int rfc822_extract_header_val(const std::string &text, const char *name, const char *def,
                              std::string &out);
std::string rfc822_extract_header_val(const char *text, const char *name, const char *def);
std::string rfc822_extract_header_val(const std::string &text, const char *name, const char *def);

// A field shown in a log line, a progress report or a dialog is cut to this
// many bytes: a rule line holds no more, and a stranger's field of many
// megabytes is not copied to be shown.
constexpr size_t kRFC822_ShownLength = 1023;
// As rfc822_extract_header and rfc822_extract_header_val, cut to the first
// `max` bytes; the rest of the field is never copied.
int rfc822_extract_header_cut(const char *text, const char *name, const char *def, size_t max,
                              std::string &out);
int rfc822_extract_header_val_cut(const char *text, const char *name, const char *def, size_t max,
                                  std::string &out);

// Cuts the field, with its line end, out of `text` in place and answers it
// unfolded (name as found); null when it is missing or memory runs out.
char *rfc822_remove_header(char *text, const char *name);

// The header block up to the line that is exactly CR LF (not kept); null when the
// stream is already at its end or memory runs out.
char *rfc822_read_header(FILE *f);
// The same into `out`; answers 0 at once when the stream is not good, else 1.
int rfc822_read_header(std::istream &in, std::string &out);

const char *rfc822_skipws(const char *p);   // past blanks, tabs and (comments)
const char *rfc822_skipword(const char *p); // past one quoted string or atom
inline char *rfc822_skipws(char *p)
{
    return const_cast<char *>(rfc822_skipws(static_cast<const char *>(p)));
}
inline char *rfc822_skipword(char *p)
{
    return const_cast<char *>(rfc822_skipword(static_cast<const char *>(p)));
}

// One word, unquoted, on the heap; advances *pp past it and the white space after.
// Null (pointer unchanged) when no word is there.
char *rfc822_extract_token(const char **pp);
inline char *rfc822_extract_token(char **pp)
{
    return rfc822_extract_token(const_cast<const char **>(pp));
}

// Quoted when it holds a character of kRFC822_MustBeQuoted or a control (tab too).
size_t rfc822_quoted_strlen(const char *text);
char *rfc822_quote_strcpy(char *dst, const char *text);
// Copies `len` characters of text (0: all of it) without quotes and escapes.
char *rfc822_unquote_strcpy(char *dst, const char *text, size_t len);

// The first e-mail address of an address header value, or empty.
void rfc822_extract_email_addr_into(const std::string &value, std::string &out);
std::string rfc822_extract_email_addr(const std::string &value);

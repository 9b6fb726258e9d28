#pragma once
// String helpers shared by the framework: printf into a byte string, ASCII
// case-insensitive search and comparison, private files and the file copy
// behind debug and database copies, and the host's length-prefixed ("P")
// strings beside C ("C") strings and counted bytes ("B"). A P string is a
// length byte (0-255) and that many bytes; every P result is clamped to 255
// bytes.

#include <cstddef>
#include <cstdio>
#include <string>

#include "file_writer.h" // link_target, for the callers that follow links themselves

struct ReadBound;

// printf-style formatting into a byte string of any length.
std::string strprintf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Length of text up to the first `ch` (or all of it), at most `max`.
int strlento(const char *text, int max, char ch);

// First occurrence of pattern, ASCII letters compared without regard to case.
const char *stristr(const char *text, const char *pattern);
inline char *stristr(char *text, const char *pattern)
{
    return const_cast<char *>(stristr(static_cast<const char *>(text), pattern));
}

// ASCII letters only; every other byte keeps its value, whatever the locale.
inline char ascii_lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c;
}
inline char ascii_upper(char c)
{
    return c >= 'a' && c <= 'z' ? char(c - ('a' - 'A')) : c;
}

// -1, 0 or 1; only ASCII letters are folded.
int stricmp(const char *a, const char *b);
int stricmp(const unsigned char *a, const char *b);
int strnicmp(const char *a, const char *b, size_t n);

// Copies source to destination + suffix, optionally headed by `header`, a line end
// unless it ends in LF, and "--- source ---", through the one file writer (the
// copy is whole or not there). The source is read through the one file reader
// within `bound`. Throws Exception on failure.
void copy_file(const char *source, const char *destination, const char *suffix, const char *header,
               const ReadBound &bound);

int CopyPB(const unsigned char *p, void *bytes);
int CopyBP(const void *bytes, int length, unsigned char *p);
int CopyPP(const unsigned char *source, unsigned char *destination);
int CopyPC(const unsigned char *p, char *c);
int CopyCP(const char *c, unsigned char *p);
int CatPB(const unsigned char *p, int offset, void *bytes);
int CatBP(const void *bytes, int length, unsigned char *p);
int CatPP(const unsigned char *source, unsigned char *destination);
// Difference of the first differing characters, 0 when equal over n (0: all)
// characters; a null argument sorts after a non-null one.
short CmpCB(const char *c, const void *bytes, int n, bool ignore_case);
short CmpPB(const unsigned char *p, const char *c, int n, bool ignore_case);

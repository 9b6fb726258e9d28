/*
 * Formats into strings, compares and searches C strings with only ASCII letters folded, copies
 * files through the file reader and writer, and converts between length-prefixed P strings, C
 * strings and counted bytes. The case-insensitive comparisons share one folding helper and order
 * bytes as signed chars after folding, and stristr rests on strnicmp. copy_file opens the source
 * through the reader and hands its stdio stream to copy_stream, which writes the optional header,
 * then the bytes, then commits the writer. The P string writers keep the length byte within 255,
 * clamping where the input can be longer.
 */
#include "strhelp.h"

#include "Exception.h"
#include "file_reader.h"
#include "stdio_file.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace
{

constexpr int kMaxP = 255;          // a length byte
constexpr size_t kCopyBlock = 8192; // copy_file's step

inline int fold(unsigned char c)
{
    return static_cast<unsigned char>(ascii_lower(static_cast<char>(c)));
}

// Compares as signed bytes after folding, as the callers' ordering expects.
inline int signed_folded(unsigned char c)
{
    return static_cast<signed char>(fold(c));
}

inline int clamp_p(int n)
{
    return n < 0 ? 0 : (n > kMaxP ? kMaxP : n);
}

} // namespace

std::string strprintf(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    va_list again;
    va_copy(again, ap);
    // A null buffer makes vsnprintf answer only the length needed; it consumes ap, so the copy
    // made above drives the second, writing pass.
    const int n = vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    std::string out;
    // Zero or a negative answer from a format error gives an empty string.
    if (n > 0) {
        // One byte more for the NUL vsnprintf writes; the string takes only the n bytes before it.
        std::vector<char> buf(static_cast<size_t>(n) + 1);
        vsnprintf(buf.data(), buf.size(), fmt, again);
        out.assign(buf.data(), n);
    }
    va_end(again);
    return out;
}

int strlento(const char *text, int max, char ch)
{
    int n = 0;
    // Stops at max, the NUL or ch: strlento("a,b", 10, ',') is 1.
    while (n < max && text[n] && text[n] != ch)
        ++n;
    return n;
}

const char *stristr(const char *text, const char *pattern)
{
    if (!text)
        return nullptr;
    if (!pattern || !*pattern)
        return text;
    const size_t n = strlen(pattern);
    for (const char *p = text; *p; ++p)
        if (strnicmp(p, pattern, n) == 0)
            return p;
    return nullptr;
}

int stricmp(const char *a, const char *b)
{
    for (;; ++a, ++b) {
        // Bytes of 128 and above turn negative, so 0xE9 (-23) sorts before 'a' (97); a NUL is
        // reached here only when both strings end together.
        const int ca = signed_folded(*a), cb = signed_folded(*b);
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (!*a)
            return 0;
    }
}

int stricmp(const unsigned char *a, const char *b)
{
    return stricmp(reinterpret_cast<const char *>(a), b);
}

int strnicmp(const char *a, const char *b, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        const int ca = signed_folded(a[i]), cb = signed_folded(b[i]);
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (!a[i])
            return 0;
    }
    return 0;
}

namespace
{

void copy_stream(FILE *in, const char *source, const char *destination, const char *suffix,
                 const char *header)
{
    // A null suffix adds nothing to the destination name.
    const std::string target = std::string(destination) + (suffix ? suffix : "");
    FileWriter out(target);
    // The reason follows the step's line, on a line of its own.
    if (out.error())
        throw Exception("copy_file: cannot open to write %s\n\t%s", target.c_str(),
                        strerror(out.error()));

    if (header) {
        const size_t hl = strlen(header);
        std::string head(header, hl);
        // A header not ending in LF, or an empty one, gets CR LF so the marker starts its own
        // line: "Note" becomes "Note\r\n--- src ---\r\n".
        if (hl == 0 || header[hl - 1] != '\n')
            head += "\r\n";
        head += std::string("--- ") + source + " ---\r\n";
        out.write(head);
    }
    std::vector<char> buf(kCopyBlock);
    size_t got;
    // Ends at end of file, on a read error, or once a write answers false.
    while ((got = fread(buf.data(), 1, buf.size(), in)) > 0 && out.write(buf.data(), got)) {
    }
    // A read error must not pass for the end of the file: the copy would be short.
    // The file and the reason follow the step's line, on a line of their own.
    if (ferror(in))
        throw Exception("copy_file: cannot copy\n\t%s: %s", source, strerror(errno));
    if (out.error())
        throw Exception("copy_file: cannot copy\n\t%s: %s", target.c_str(), strerror(out.error()));
    // Checked last, after the read and write errors; a nonzero answer is the error number.
    if (const int err = out.commit())
        throw Exception("copy_file: cannot close\n\t%s: %s", target.c_str(), strerror(err));
}

} // namespace

void copy_file(const char *source, const char *destination, const char *suffix, const char *header,
               const ReadBound &bound)
{
    // Through the reader: a FIFO or device in the source's place is refused,
    // never waited on, and no more than the bound of its kind is copied.
    FileReader reader(source, bound);
    // A null stream leaves the reason in reader.why().
    FilePtr in = reader.stdio();
    if (!in)
        throw Exception("copy_file: cannot open to read %s\n\t%s", source, reader.why().c_str());
    copy_stream(in.get(), source, destination, suffix, header);
}

int CopyPB(const unsigned char *p, void *bytes)
{
    // No terminator is written; bytes must hold up to 255 bytes.
    memcpy(bytes, p + 1, p[0]);
    return p[0];
}

int CopyBP(const void *bytes, int length, unsigned char *p)
{
    // A negative length copies nothing and 300 copies 255; memmove lets bytes overlap p.
    const int n = clamp_p(length);
    memmove(p + 1, bytes, n);
    p[0] = static_cast<unsigned char>(n);
    return n;
}

int CopyPP(const unsigned char *source, unsigned char *destination)
{
    // Copies the length byte and its content, 1 to 256 bytes.
    memmove(destination, source, source[0] + 1);
    return destination[0];
}

int CopyPC(const unsigned char *p, char *c)
{
    const int n = p[0];
    memmove(c, p + 1, n);
    // c needs room for p[0] plus the NUL.
    c[n] = '\0';
    return n;
}

int CopyCP(const char *c, unsigned char *p)
{
    // strnlen reads no more than 256 bytes, so a longer string is not scanned to its end; CopyBP
    // then clamps to 255.
    return CopyBP(c, static_cast<int>(strnlen(c, kMaxP + 1)), p);
}

int CatPB(const unsigned char *p, int offset, void *bytes)
{
    memcpy(static_cast<char *>(bytes) + offset, p + 1, p[0]);
    // The answered offset lies past the copied bytes, ready for the next call.
    return offset + p[0];
}

int CatBP(const void *bytes, int length, unsigned char *p)
{
    // With p[0] 250 and length 10, clamp_p(260) is 255, so only 5 bytes are appended.
    const int n = clamp_p(p[0] + (length < 0 ? 0 : length)) - p[0];
    memmove(p + 1 + p[0], bytes, n);
    p[0] = static_cast<unsigned char>(p[0] + n);
    return p[0];
}

int CatPP(const unsigned char *source, unsigned char *destination)
{
    return CatBP(source + 1, source[0], destination);
}

short CmpCB(const char *c, const void *bytes, int n, bool ignore_case)
{
    if (!c || !bytes)
        return c ? -1 : (bytes ? 1 : 0);
    const unsigned char *a = reinterpret_cast<const unsigned char *>(c);
    const unsigned char *b = static_cast<const unsigned char *>(bytes);
    // With n 0 the loop runs until a difference or c's NUL; folding here is unsigned, and the
    // answer is the difference, as 'a' minus 'c' gives -2.
    for (int i = 0; n == 0 || i < n; ++i) {
        const int ca = ignore_case ? fold(a[i]) : a[i];
        const int cb = ignore_case ? fold(b[i]) : b[i];
        if (ca != cb)
            return static_cast<short>(ca - cb);
        if (!a[i])
            return 0;
    }
    return 0;
}

short CmpPB(const unsigned char *p, const char *c, int n, bool ignore_case)
{
    if (!p || !c)
        return p ? -1 : (c ? 1 : 0);
    const unsigned char *b = reinterpret_cast<const unsigned char *>(c);
    for (int i = 0; n == 0 || i < n; ++i) {
        // Bytes past the P length read as 0, so P "ab" equals C "ab" at index 2.
        const unsigned char pc = i < p[0] ? p[1 + i] : 0;
        const int ca = ignore_case ? fold(pc) : pc;
        const int cb = ignore_case ? fold(b[i]) : b[i];
        if (ca != cb)
            return static_cast<short>(ca - cb);
        if (!pc)
            return 0;
    }
    return 0;
}

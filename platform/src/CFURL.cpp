// CFURL: file URLs of POSIX paths, and other URLs from their text.
#include <unistd.h>

#include <cctype>
#include <cstring>

#include "CFObject.h"

namespace
{

bool unreservedInPath(unsigned char c)
{
    return std::isalnum(c) || std::strchr("-._~/!$&'()*+,;=:@", c);
}

std::string percentEncode(const std::string &path)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : path) {
        auto c = static_cast<unsigned char>(ch);
        // The c test is needed because strchr matches the terminating NUL for a zero byte, which
        // would keep NUL unescaped. Other bytes outside the set become upper-case escapes: 0x20
        // gives %20 and 0xC3 gives %C3.
        if (c && unreservedInPath(c)) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = char(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// False for a broken escape or an escaped NUL.
bool percentDecode(const std::string &s, std::string *out)
{
    out->clear();
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out->push_back(s[i]);
            continue;
        }
        // Both hex digits must exist. For "%4" at the end of the text, i + 2 is not below the
        // size, so hi is -1 and the escape fails. lo reads s[i + 2] only after that bound holds.
        int hi = i + 2 < s.size() ? hexValue(s[i + 1]) : -1;
        int lo = hi >= 0 ? hexValue(s[i + 2]) : -1;
        // "%00" is refused because the decoded path is later given out as a NUL-terminated C
        // string; "%2f" decodes to a slash.
        if (lo < 0 || (hi == 0 && lo == 0))
            return false;
        out->push_back(char(hi << 4 | lo));
        i += 2;
    }
    return true;
}

std::string withoutTrailingSlash(std::string p)
{
    // The root survives: "/a/b//" becomes "/a/b" and "//" becomes "/".
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    return p;
}

// Scheme of "scheme:rest", lower-cased; empty when the text has none.
std::string schemeOf(const std::string &text)
{
    std::size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0 ||
        !std::isalpha(static_cast<unsigned char>(text[0])))
        return std::string();
    std::string scheme;
    for (std::size_t i = 0; i < colon; ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.')
            return std::string();
        scheme.push_back(char(std::tolower(c)));
    }
    return scheme;
}

} // namespace

namespace standin
{

CFURLRef makeFileURL(const std::string &path, bool isDirectory)
{
    auto *u = new CFURLObject;
    std::string full = path;
    if (full.empty() || full[0] != '/') {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd))
            full = std::string(cwd) + (full.empty() ? "" : "/" + full);
    }
    u->hasPath = true;
    u->path = withoutTrailingSlash(full);
    u->text = "file://" + percentEncode(u->path);
    if (isDirectory && u->path != "/")
        u->text += "/";
    return toRef<CFURLRef>(u);
}

} // namespace standin

CFTypeID CFURLGetTypeID()
{
    return standin::kKindURL;
}

CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef, CFStringRef filePath,
                                       CFURLPathStyle pathStyle, Boolean isDirectory)
{
    auto *s = standin::stringOf(filePath);
    // Only POSIX-style paths without an embedded NUL are accepted; anything else gives null.
    if (!s || pathStyle != kCFURLPOSIXPathStyle || s->utf8.find('\0') != std::string::npos)
        return nullptr;
    return standin::makeFileURL(s->utf8, isDirectory);
}

CFURLRef CFURLCreateWithBytes(CFAllocatorRef alloc, const UInt8 *URLBytes, CFIndex length,
                              CFStringEncoding encoding, CFURLRef baseURL)
{
    // Relative URLs are not resolved, so a base URL gives null.
    if (baseURL)
        return nullptr;
    CFStringRef str = CFStringCreateWithBytes(alloc, URLBytes, length, encoding, false);
    if (!str)
        return nullptr;
    auto *u = new standin::CFURLObject;
    u->text = standin::stringOf(str)->utf8;
    CFRelease(str);

    std::string scheme = schemeOf(u->text);
    std::string rest = scheme.empty() ? u->text : u->text.substr(scheme.size() + 1);
    if (rest.compare(0, 2, "//") == 0) { // an authority comes before the path
        std::size_t slash = rest.find('/', 2);
        if (scheme == "file") {
            std::string host =
                rest.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
            if (!host.empty() && host != "localhost")
                slash = std::string::npos; // another machine's file: no local path
        }
        rest = slash == std::string::npos ? std::string() : rest.substr(slash);
    }
    rest = rest.substr(0, rest.find_first_of("?#"));
    std::string decoded;
    if (!rest.empty() && percentDecode(rest, &decoded)) {
        u->hasPath = true;
        u->path = withoutTrailingSlash(decoded);
    }
    return standin::toRef<CFURLRef>(u);
}

CFStringRef CFURLGetString(CFURLRef anURL)
{
    auto *u = standin::urlOf(anURL);
    if (!u)
        return nullptr;
    // The string is created on first use and released by the URL's destructor, so the caller must
    // not release it.
    if (!u->string) // a Get call: the URL owns the string
        u->string = standin::makeString(u->text);
    return u->string;
}

CFStringRef CFURLCopyFileSystemPath(CFURLRef anURL, CFURLPathStyle pathStyle)
{
    auto *u = standin::urlOf(anURL);
    if (!u || !u->hasPath || pathStyle != kCFURLPOSIXPathStyle)
        return nullptr;
    return CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8 *>(u->path.data()),
                                   CFIndex(u->path.size()), kCFStringEncodingUTF8, false);
}

Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean, UInt8 *buffer, CFIndex maxBufLen)
{
    auto *u = standin::urlOf(url);
    // The buffer must hold the path plus its NUL, so the path "/tmp" needs a maxBufLen of at least
    // 5.
    if (!u || !u->hasPath || !buffer || maxBufLen <= 0 ||
        u->path.size() + 1 > std::size_t(maxBufLen))
        return false;
    std::memcpy(buffer, u->path.c_str(), u->path.size() + 1);
    return true;
}

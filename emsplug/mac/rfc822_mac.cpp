/*
 * Adapts the C-string rfc822 helpers to length-prefixed strings and pointer blocks. Each result
 * from the rfc822 functions is a heap string released with free, after it has been copied into a
 * NewPtr block with a terminator. Header extraction always works on a scratch copy, never on the
 * caller's text.
 */
#include "rfc822_mac.h"

#include <Standin/HostMemory.h>
#include <Standin/PascalString.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

Ptr block_copy(const char *text, size_t n)
{
    // One extra byte holds the terminator. The result is null when NewPtr fails.
    Ptr p = NewPtr(static_cast<Size>(n + 1));
    if (p) {
        memcpy(p, text, n);
        p[n] = '\0';
    }
    return p;
}

Ptr extract_from(std::string text, const char *name)
{
    // Removing the field from a scratch copy answers it with the text's own spelling.
    char *field = rfc822_remove_header(&text[0], name);
    if (!field)
        return nullptr;
    Ptr p = block_copy(field, strlen(field));
    free(field);
    return p;
}

} // namespace

Ptr RFC822_ExtractToken(const char **pp)
{
    char *token = rfc822_extract_token(pp);
    if (!token)
        return nullptr;
    Ptr p = block_copy(token, strlen(token));
    free(token);
    return p;
}

UInt16 RFC822_QuotedStrLen(ConstStr255Param text)
{
    // The length-prefixed text is first turned into a C string.
    return static_cast<UInt16>(rfc822_quoted_strlen(standin::pstring(text).c_str()));
}

char *RFC822_QuoteStrCpy(char *dst, ConstStr255Param text)
{
    // A copy stands in for turning the source into a C string in place.
    return rfc822_quote_strcpy(dst, standin::pstring(text).c_str());
}

Ptr RFC822_ExtractHeader(const char *text, const char *name)
{
    if (!text)
        return nullptr;
    return extract_from(std::string(text), name);
}

Ptr RFC822_ExtractHeader(Handle text, const char *name)
{
    if (!text || !standin::isValidHandle(text))
        return nullptr;
    const char *block = standin::deref(text);
    // strnlen keeps the read within the handle's size: a block with no terminator is read in full.
    return extract_from(std::string(block, strnlen(block, GetHandleSize(text))), name);
}

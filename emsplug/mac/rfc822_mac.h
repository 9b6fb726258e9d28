#pragma once
// The older RFC 822 family on the host's length-prefixed strings and the
// platform's memory blocks, used by the MIME functions of the host's Mac form.
// Blocks handed out are pointer blocks, released with DisposePtr.

#include "rfc822.h"

#include <Carbon/Carbon.h>

inline const char *RFC822_SkipWS(const char *p)
{
    return rfc822_skipws(p);
}
inline const char *RFC822_SkipWord(const char *p)
{
    return rfc822_skipword(p);
}
inline char *RFC822_UnquoteStrCpy(char *dst, const char *text, size_t len)
{
    return rfc822_unquote_strcpy(dst, text, len);
}

// One word, unquoted, in a pointer block; advances *pp. Null when no word is there.
Ptr RFC822_ExtractToken(const char **pp);
UInt16 RFC822_QuotedStrLen(ConstStr255Param text);
// The quoted form of a length-prefixed text into a C buffer; answers its terminator.
char *RFC822_QuoteStrCpy(char *dst, ConstStr255Param text);
// The field, unfolded, with the name as the text spells it, in a pointer block;
// null when it is missing. The handle form reads the C string in the handle's block.
Ptr RFC822_ExtractHeader(const char *text, const char *name);
Ptr RFC822_ExtractHeader(Handle text, const char *name);

/*
 * Converts a host message record to the portable one. IDs and the text kind are copied, header and
 * text type go through their own converters, and the body block is shared with its line ends
 * rewritten in place.
 */
#include "x_emsMessageInfo.h"

#include "MacRecords.h"

#include <Standin/HostMemory.h>

#include <cstring>

namespace
{
char *address_field(const char *host, int offset)
{
    return static_cast<char *>(standin::toPointer(standin::getBE32(host, offset)));
}
} // namespace

x_emsMessageInfo::x_emsMessageInfo(char *host)
    : header(address_field(host, mac::MessageInfo::header)),
      textType(address_field(host, mac::MessageInfo::textType))
{
    using namespace mac;
    rec.size = emsMessageInfoS::kSize;
    rec.messageID = int32_t(standin::getBE32(host, MessageInfo::messageID));
    rec.mailboxID = int32_t(standin::getBE32(host, MessageInfo::mailboxID));
    const uint16_t kind = standin::getBE16(host, MessageInfo::textKind);
    // Text kinds above 2 are passed on as 0.
    rec.textKind = kind <= 2 ? kind : 0;
    rec.header = header.s();
    rec.textType = textType.s();

    const Handle body = standin::getBE32(host, MessageInfo::body);
    // A handle that yields no block leaves body and bodyLength at zero from the zeroed record.
    if (char *block = standin::deref(body)) {
        rec.bodyLength = int32_t(GetHandleSize(body));
        rec.body = block;
        lone_cr_to_lf(block, size_t(rec.bodyLength));
    }
}

void x_emsMessageInfo::lone_cr_to_lf(char *body, size_t length)
{
    char *const end = body + length;
    // Each CR found is checked against the byte after it. For a, CR, LF, b, CR, c, CR, the first
    // CR stays and the other two become LF.
    for (char *p = body; (p = static_cast<char *>(memchr(p, '\r', size_t(end - p)))); ++p)
        if (p + 1 == end || p[1] != '\n')
            *p = '\n';
}

#include "x_emsHeaderData.h"

#include "MacRecords.h"

#include <Standin/HostMemory.h>

#include <algorithm>
#include <cstring>

x_emsHeaderData::x_emsHeaderData(char *host)
    : present(host != nullptr), to(host, mac::HeaderData::to), from(host, mac::HeaderData::from),
      cc(host, mac::HeaderData::cc), bcc(host, mac::HeaderData::bcc)
{
    rec.size = emsHeaderDataS::kSize;
    if (!host)
        return;
    using namespace mac;
    subject = std::make_unique<x_StringHandle>(x_StringHandle::in, host + HeaderData::subject,
                                               &rec.subject);
    rec.to = to.s();
    rec.from = from.s();
    rec.cc = cc.s();
    rec.bcc = bcc.s();

    const Handle h = standin::getBE32(host, HeaderData::rawHeaders);
    if (const char *block = standin::deref(h)) {
        raw = h;
        HLock(raw);
        text = crlf_headers(block, size_t(GetHandleSize(raw)));
    }
    rec.rawHeaders = &text[0];
}

x_emsHeaderData::~x_emsHeaderData()
{
    if (raw)
        HUnlock(raw);
}

std::string x_emsHeaderData::crlf_headers(const char *block, size_t length)
{
    std::string out;
    // One LF after each CR, and no more room than that: a block of a million
    // short lines would otherwise outgrow a guess and be held twice over.
    out.reserve(length + size_t(std::count(block, block + length, '\r')));
    const char *p = block;
    const char *const end = block + length;
    // Whole runs up to each CR: memchr finds them far faster than a byte loop.
    while (const char *cr = static_cast<const char *>(memchr(p, '\r', size_t(end - p)))) {
        out.append(p, size_t(cr + 1 - p));
        out += '\n';
        p = cr + 1;
    }
    out.append(p, size_t(end - p));
    return out;
}

/*
 * Wraps a host header-data record: the constructor reads big-endian handles for the to, from, cc
 * and bcc addresses and the subject from the host block, and points the fields of rec at the
 * objects it keeps. The raw header handle is locked for the object's life and its text copied with
 * an LF after each CR; the destructor unlocks it.
 */
#include "x_emsHeaderData.h"

#include "MacRecords.h"

#include <Standin/HostMemory.h>

x_emsHeaderData::x_emsHeaderData(char *host) : present(host != nullptr)
{
    rec.size = emsHeaderDataS::kSize;
    if (!host)
        return;
    using namespace mac;
    to = x_emsAddress::from_handle(standin::getBE32(host, HeaderData::to));
    from = x_emsAddress::from_handle(standin::getBE32(host, HeaderData::from));
    subject = std::make_unique<x_StringHandle>(x_StringHandle::in, host + HeaderData::subject,
                                               &rec.subject);
    cc = x_emsAddress::from_handle(standin::getBE32(host, HeaderData::cc));
    bcc = x_emsAddress::from_handle(standin::getBE32(host, HeaderData::bcc));
    rec.to = x_emsAddress::s(to);
    rec.from = x_emsAddress::s(from);
    rec.cc = x_emsAddress::s(cc);
    rec.bcc = x_emsAddress::s(bcc);

    const Handle h = standin::getBE32(host, HeaderData::rawHeaders);
    if (const char *block = standin::deref(h)) {
        raw = h;
        HLock(raw);
        text = crlf_headers(block, size_t(GetHandleSize(raw)));
    }
    // Without a raw header text is empty and this points at its terminator; text must not change
    // afterwards or the pointer goes stale.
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
    // Room for about one added LF per 32 bytes, to limit regrowth.
    out.reserve(length + length / 32);
    for (size_t i = 0; i < length; ++i) {
        out += block[i];
        // "A\rB" becomes "A\r\nB".
        if (block[i] == '\r')
            out += '\n';
    }
    return out;
}

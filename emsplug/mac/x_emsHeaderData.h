#pragma once
// A host emsHeaderData as a portable emsHeaderDataS: four address lists, the
// subject, and the raw headers with an LF put after every CR. The raw-header
// handle stays locked while this converter lives. Input only.

#include "EmsRecords.h"
#include "x_StringHandle.h"
#include "x_emsAddress.h"

#include <memory>
#include <string>

class x_emsHeaderData
{
public:
    // host: the record, or null for no header.
    explicit x_emsHeaderData(char *host);
    ~x_emsHeaderData();
    x_emsHeaderData(const x_emsHeaderData &) = delete;
    x_emsHeaderData &operator=(const x_emsHeaderData &) = delete;

    emsHeaderDataS *s() { return present ? &rec : nullptr; }

    // The host's header text with an LF inserted after every CR, whatever follows it.
    static std::string crlf_headers(const char *text, size_t length);

private:
    bool present;
    emsHeaderDataS rec{};
    std::unique_ptr<x_StringHandle> subject;
    x_emsAddressList to, from, cc, bcc;
    Handle raw = 0; // locked
    std::string text;
};

#pragma once
// One host emsAddress as a portable emsAddressS; a whole list of them is an
// x_emsAddressList, which links the records. Input only.

#include "EmsRecords.h"
#include "MacRecords.h"
#include "x_List.h"
#include "x_StringHandle.h"

class x_emsAddress
{
public:
    static constexpr int kHostSize = mac::Address::kSize;

    explicit x_emsAddress(char *host);
    x_emsAddress(const x_emsAddress &) = delete;
    x_emsAddress &operator=(const x_emsAddress &) = delete;

    // The handle of the record after the one at host, or 0.
    static Handle next_of(const char *host);

    emsAddressS *s() { return &rec; }

private:
    emsAddressS rec{};
    x_StringHandle address;
    x_StringHandle realname;
};

using x_emsAddressList = x_List<x_emsAddress>;

/*
 * Converts one host emsAddress into an emsAddressS. Both string handles are read through
 * in-direction converters, and next_of lets x_List link the records.
 */
#include "x_emsAddress.h"

#include "MacRecords.h"

#include <Standin/HostMemory.h>

x_emsAddress::x_emsAddress(char *host)
    : address(x_StringHandle::in, host + mac::Address::address, &rec.address),
      realname(x_StringHandle::in, host + mac::Address::realname, &rec.realname)
{
    rec.size = emsAddressS::kSize;
}

Handle x_emsAddress::next_of(const char *host)
{
    return standin::getBE32(host, mac::Address::next);
}

#include "x_emsAddress.h"

#include "MacRecords.h"

#include <Standin/HostMemory.h>

x_emsAddress::x_emsAddress(char *host)
    : address(x_StringHandle::in, host + mac::Address::address, &rec.address),
      realname(x_StringHandle::in, host + mac::Address::realname, &rec.realname),
      next(from_handle(standin::getBE32(host, mac::Address::next)))
{
    rec.size = emsAddressS::kSize;
    rec.next = s(next);
}

std::unique_ptr<x_emsAddress> x_emsAddress::from_handle(Handle h)
{
    char *block = standin::deref(h);
    if (!block)
        return nullptr;
    return std::make_unique<x_emsAddress>(block);
}

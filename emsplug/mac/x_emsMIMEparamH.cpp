#include "x_emsMIMEparamH.h"

#include "MacRecords.h"

#include <Standin/HostMemory.h>

namespace
{
// The value is the whole block of its handle; a null handle gives an empty text.
std::string handle_bytes(Handle h)
{
    const char *block = standin::deref(h);
    return block ? std::string(block, size_t(GetHandleSize(h))) : std::string();
}
} // namespace

x_emsMIMEparamH::x_emsMIMEparamH(const char *host)
    : name(host + mac::MIMEparam::name, &rec.name),
      value(handle_bytes(standin::getBE32(host, mac::MIMEparam::value))),
      next(from_handle(standin::getBE32(host, mac::MIMEparam::next)))
{
    rec.size = emsMIMEparamS::kSize;
    rec.value = &value[0];
    rec.next = s(next);
}

std::unique_ptr<x_emsMIMEparamH> x_emsMIMEparamH::from_handle(Handle h)
{
    const char *block = standin::deref(h);
    if (!block)
        return nullptr;
    return std::make_unique<x_emsMIMEparamH>(block);
}

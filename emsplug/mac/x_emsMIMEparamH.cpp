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
      value(handle_bytes(standin::getBE32(host, mac::MIMEparam::value)))
{
    rec.size = emsMIMEparamS::kSize;
    rec.value = &value[0];
}

Handle x_emsMIMEparamH::next_of(const char *host)
{
    return standin::getBE32(host, mac::MIMEparam::next);
}

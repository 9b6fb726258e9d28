#include "x_emsMailConfig.h"

#include "mac_callbacks.h"
#include "mac_path.h"

#include <Standin/HostMemory.h>

namespace
{
char *user_addr(char *host)
{
    return host + mac::MailConfig::userAddr;
}

// A host table position that holds no vector gets no portable entry, so the
// plug-in takes its own way instead of calling through a null vector.
bool host_has(const char *host, int position)
{
    return standin::getBE32(host, mac::MailConfig::callBacks + 4 * position) != 0;
}
} // namespace

x_emsMailConfig::x_emsMailConfig(char *host)
    : address(x_StringHandle::in, user_addr(host) + mac::Address::address, &rec.userAddr.address),
      realname(x_StringHandle::in, user_addr(host) + mac::Address::realname,
               &rec.userAddr.realname),
      rest(user_addr(host), mac::Address::next)
{
    mac_path(host + mac::MailConfig::configDir, path);
    rec.size = emsMailConfigS::kSize;
    rec.mainWindow = &window;
    rec.configDir = path;
    rec.userAddr.size = emsAddressS::kSize;
    rec.userAddr.next = rest.s();
    rec.callBacks = &callbacks;
    rec.reserved = 0;

    callbacks.size = emsCallBackS::kSize;
    if (host_has(host, mac::CallbackTable::kGetMailBox))
        callbacks.EMSGetMailBoxCB = win_emsGetMailBoxCB;
    if (host_has(host, mac::CallbackTable::kRegenerate))
        callbacks.EMSRegenerateCB = win_emsRegenerateCB;
    if (host_has(host, mac::CallbackTable::kCreateMailBox))
        callbacks.EMSCreateMailBoxCB = win_emsCreateMailBoxCB;
}

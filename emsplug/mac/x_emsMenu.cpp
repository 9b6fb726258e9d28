/*
 * Maps a host menu record: the constructor reads the id and ties desc to the host handle, and the
 * destructor writes flags and icon back.
 */
#include "x_emsMenu.h"

#include "MacRecords.h"

#include <Standin/HostMemory.h>

#include <cstdint>

x_emsMenu::x_emsMenu(char *record)
    : host(record), desc(x_StringHandle::out, record + mac::Menu::desc, &rec.desc)
{
    rec.size = emsMenuS::kSize;
    // Host item 0 becomes portable item 1.
    rec.id = int32_t(standin::getBE32(host, mac::Menu::id)) + 1;
}

x_emsMenu::~x_emsMenu()
{
    standin::putBE32(host, mac::Menu::flags, uint32_t(rec.flags));
    standin::putBE32(host, mac::Menu::icon, uint32_t(reinterpret_cast<uintptr_t>(rec.icon)));
}

/*
 * Builds the host's own records for the portable callbacks. Each callback allocates zero-filled
 * blocks in the host arena, writes big-endian fields at the offsets of MacRecords.h and passes the
 * record's host address either to the host function at a table position through eu_cb or, for
 * progress, to mac_progress_cb. Strings go in as length-prefixed copies in their own blocks, whose
 * addresses the record holds, and HostPtr releases every block when the callback returns.
 * GetMailBox turns the alias the host writes back into a POSIX path; CreateMailBox turns a path
 * under mail_folder into an alias.
 */
#include "mac_callbacks.h"

#include "Exception.h"
#include "MacRecords.h"
#include "mac_emsapi.h"
#include "macho_callbacks.h"

#include <Carbon/Carbon.h>
#include <Standin/HostMemory.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace
{

// Pairs with NewPtrClear, so each block is freed on every return path, including when a later
// allocation throws.
struct DisposeHostPtr {
    void operator()(char *p) const { DisposePtr(p); }
};
using HostPtr = std::unique_ptr<char, DisposeHostPtr>;

// A zero-filled block in the host arena, where host functions can address it.
HostPtr host_block(Size size)
{
    // A null result from NewPtrClear becomes bad_alloc, so no caller writes into a null record.
    HostPtr p(NewPtrClear(size));
    if (!p)
        throw std::bad_alloc();
    return p;
}

// The text as a length-prefixed string of at most 255 bytes in the arena.
HostPtr host_pstring(const char *text)
{
    // The block is always 256 bytes, a length byte plus 255; null text is stored as the empty
    // string.
    HostPtr p = host_block(mac::kStr255Max + 1);
    c2pstrcpy(reinterpret_cast<unsigned char *>(p.get()), text ? text : "");
    return p;
}

// Record fields hold host addresses from standin::toHostAddress, not native pointers.
uint32_t addr(const HostPtr &p)
{
    return standin::toHostAddress(p.get());
}

// Host function at a table position, or 1 (failure) when the host gave none.
short call_host(int position, const HostPtr &record)
{
    // Answers 1 when no callback table exists yet (eu_cb is made in ems_plugin_init) or when that
    // slot is empty.
    if (!eu_cb || !eu_cb->has(position))
        return 1;
    return short(eu_cb->call(position, addr(record)));
}

} // namespace

short win_emsProgressCB(win_emsProgressDataS *data)
{
    using namespace mac::ProgressData;
    // message_text lives until the function returns, so the address stored in the record stays
    // valid during the host call.
    HostPtr rec = host_block(kSize);
    HostPtr message_text = host_pstring(data->message);
    standin::putBE32(rec.get(), 0, kSize);
    standin::putBE32(rec.get(), value, uint32_t(data->value));
    standin::putBE32(rec.get(), mac::ProgressData::message, addr(message_text));
    // With no progress function, 0 (success) is answered and the record goes unused.
    if (!mac_progress_cb)
        return 0;
    return mac_progress_cb(rec.get());
}

short win_emsRegenerateCB(win_emsRegenerateDataS *data)
{
    // Only kinds 0 and 1 are passed on; any other kind throws to the caller and the host is never
    // called.
    if (data->kind != 0 && data->kind != 1)
        throw Exception("unknown regenerate type %d", int(data->kind));
    using namespace mac::RegenerateData;
    HostPtr rec = host_block(kSize);
    standin::putBE32(rec.get(), 0, kSize);
    standin::putBE32(rec.get(), kind, uint32_t(data->kind));
    return call_host(mac::CallbackTable::kRegenerate, rec);
}

short win_emsGetMailBoxCB(emsAllocate allocate, win_emsGetMailBoxDataS *data)
{
    using namespace mac::GetMailBoxData;
    // rec stays alive after the inner block so the alias the host writes into it can be read once
    // prompt_text is released.
    HostPtr rec = host_block(kSize);
    {
        HostPtr prompt_text = host_pstring(data->prompt);
        standin::putBE32(rec.get(), 0, kSize);
        standin::putBE32(rec.get(), word, uint32_t(data->word));
        standin::putBE32(rec.get(), mac::GetMailBoxData::prompt, addr(prompt_text));
        if (!eu_cb || !eu_cb->has(mac::CallbackTable::kGetMailBox))
            return 1;
        eu_cb->call(mac::CallbackTable::kGetMailBox, addr(rec)); // its answer is not examined
    }
    FSRef ref;
    Boolean changed = false;
    // A failure to resolve the alias or to make the path answers 1 and leaves data->result
    // untouched.
    if (FSResolveAlias(nullptr, standin::getBE32(rec.get(), alias), &ref, &changed) != noErr)
        return 1;
    char path[mac::kPathMax];
    if (FSRefMakePath(&ref, reinterpret_cast<UInt8 *>(path), sizeof path) != noErr)
        return 1;
    const size_t length = std::strlen(path);
    void *block = nullptr;
    // The path and its NUL go into memory from the caller's allocator, so the caller owns the
    // result; a missing allocator, a missing result record or a failed allocation answers 1.
    if (!allocate || !data->result || allocate(&block, length + 1) != 0 || !block)
        return 1;
    std::memcpy(block, path, length + 1);
    data->result->kind = 4;
    data->result->path = static_cast<char *>(block);
    data->result->extra = 0;
    return 0;
}

short win_emsCreateMailBoxCB(emsAllocate, win_emsCreateMailBoxDataS *data)
{
    AliasHandle parent = 0;
    if (data->parent && data->parent->path) {
        // Parent paths are relative to mail_folder; "Work" becomes mail_folder + "/Work".
        const std::string folder = mail_folder + "/" + data->parent->path;
        FSRef ref;
        if (FSPathMakeRef(reinterpret_cast<const UInt8 *>(folder.c_str()), &ref, nullptr) != noErr)
            return 1;
        if (FSNewAlias(nullptr, &ref, &parent) != noErr)
            return 1;
    }
    using namespace mac::CreateMailBoxData;
    HostPtr rec = host_block(kSize);
    HostPtr name_text = host_pstring(data->name);
    standin::putBE32(rec.get(), 0, kSize);
    // With no parent path, parent stays 0 and the record carries 0.
    standin::putBE32(rec.get(), mac::CreateMailBoxData::parent, parent);
    standin::putBE32(rec.get(), mac::CreateMailBoxData::name, addr(name_text));
    // The flag is one byte at offset 12 of an 18-byte record.
    standin::put8(rec.get() + flag, uint8_t(data->flag));
    // The parent's alias is left to the host, which may keep it.
    return call_host(mac::CallbackTable::kCreateMailBox, rec);
}

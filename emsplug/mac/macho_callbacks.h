#pragma once
// The host's callback table made callable: one 24-byte PowerPC call stub per
// table position, over that position's transition vector, registered as
// executable glue. Made by ems_plugin_init and never released.

#include "MacRecords.h"

#include <cstdint>
#include <memory>

class macho_callbacks
{
public:
    static constexpr int kStubSize = 24;

    // table: the host's 21 pointers (big-endian host addresses of transition vectors).
    explicit macho_callbacks(const void *table);
    macho_callbacks(const macho_callbacks &) = delete;
    macho_callbacks &operator=(const macho_callbacks &) = delete;

    // Writes the six instructions that load the vector at v and branch to its code.
    static void write_stub(uint8_t *stub, uint32_t v);

    const uint8_t *stub(int position) const { return entries[position].stub.get(); }
    // Whether the host put a vector at this position (a null one must not be called).
    bool has(int position) const { return entries[position].vector != 0; }
    // Calls the host function at this position with one argument (a host address).
    int32_t call(int position, uint32_t argument) const;

private:
    struct Entry {
        uint32_t vector = 0;
        std::unique_ptr<uint8_t[]> stub;
    };
    Entry entries[mac::MailConfig::kCallbacks];
};

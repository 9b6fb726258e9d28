/*
 * Turns each big-endian host address in the callback table into a 24-byte PowerPC stub. The stub
 * loads that transition vector's code address into r0 and its TOC into r2, then branches to the
 * code. call runs a position's stub through the glue with one host-address argument.
 */
#include "macho_callbacks.h"

#include <Carbon/Carbon.h>
#include <Standin/Glue.h>
#include <Standin/HostMemory.h>

namespace
{
// PowerPC encodings: lis r12,hi; ori r12,r12,lo; lwz r0,0(r12); lwz r2,4(r12); mtctr r0; bctr
constexpr uint32_t kLisR12 = 0x3D800000;
constexpr uint32_t kOriR12R12 = 0x618C0000;
constexpr uint32_t kLwzR0R12 = 0x800C0000;
constexpr uint32_t kLwzR2R12Plus4 = 0x804C0004;
constexpr uint32_t kMtctrR0 = 0x7C0903A6;
constexpr uint32_t kBctr = 0x4E800420;
} // namespace

macho_callbacks::macho_callbacks(const void *table)
{
    for (int i = 0; i < mac::MailConfig::kCallbacks; ++i) {
        Entry &e = entries[i];
        // Position i is the big-endian word at byte 4*i of the host table.
        e.vector = standin::getBE32(table, size_t(4 * i));
        e.stub = std::make_unique<uint8_t[]>(kStubSize);
        write_stub(e.stub.get(), e.vector);
        // The stub is written as ordinary data, so it must be marked executable before callGlue
        // can run it.
        MakeDataExecutable(e.stub.get(), kStubSize);
    }
}

void macho_callbacks::write_stub(uint8_t *stub, uint32_t v)
{
    // The address is split into halves for lis and ori: for v = 0x00123456, lis loads 0x0012 and
    // ori adds 0x3456.
    const uint32_t words[] = {
        kLisR12 | (v >> 16), kOriR12R12 | (v & 0xFFFF), kLwzR0R12, kLwzR2R12Plus4, kMtctrR0, kBctr};
    for (int i = 0; i < 6; ++i)
        standin::putBE32(stub + 4 * i, words[i]);
}

int32_t macho_callbacks::call(int position, uint32_t argument) const
{
    // The position is not checked here. Callers test has() first, since a stub over a null vector
    // would load its code address from address 0.
    return standin::callGlue(entries[position].stub.get(), argument);
}

// Call glue: registered stubs of six PowerPC words, dispatched to host functions.
#include <Carbon/MacMemory.h>
#include <Carbon/OSUtils.h>
#include <Standin/Glue.h>
#include <Standin/HostMemory.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

namespace
{

// Host calls from plug-in code pass through 24-byte PowerPC stubs that load a transition vector's
// address into r12 and branch through its first word. The stubs are never executed. Instead,
// resolve decodes the six words, reads the vector's code word from the host arena and looks up the
// host function registered under it. Setup runs in order: registerHostFunction or
// newTransitionVector, then writeStub, then MakeDataExecutable over the stub's memory. After that,
// checkGlue and callGlue can resolve the stub.
constexpr std::size_t kStubSize = 24;
constexpr std::uint32_t kLisR12 = 0x3D800000;        // addis r12,0,hi
constexpr std::uint32_t kOriR12 = 0x618C0000;        // ori r12,r12,lo
constexpr std::uint32_t kLwzR0 = 0x800C0000;         // lwz r0,0(r12)
constexpr std::uint32_t kLwzR2 = 0x804C0004;         // lwz r2,4(r12)
constexpr std::uint32_t kMtctrR0 = 0x7C0903A6;       // mtctr r0
constexpr std::uint32_t kBctr = 0x4E800420;          // bctr
constexpr std::uint32_t kFirstCodeWord = 0x00C0DE00; // code words handed out by newTransitionVector

// One registry is shared by all threads and guarded by m. It holds executable ranges keyed by base
// address, host functions keyed by code word, and the next code word newTransitionVector hands
// out.
struct GlueRegistry {
    std::mutex m;
    std::map<std::uintptr_t, unsigned long> ranges; // base -> length
    std::map<std::uint32_t, standin::HostFunction> functions;
    std::uint32_t nextCode = kFirstCodeWord;
};

GlueRegistry &registry()
{
    // Allocated once and never deleted, so it stays usable during static destruction.
    static auto *r = new GlueRegistry;
    return *r;
}

// With the registry locked.
bool registered(GlueRegistry &r, const void *stub)
{
    auto p = reinterpret_cast<std::uintptr_t>(stub);
    // Only the range with the greatest base not above the stub is checked, and the stub must fit
    // inside it. With base 0x1000 and length 48, a stub at 0x1018 fits, with 24 bytes left, but
    // one at 0x1020 does not, with 16 left.
    auto it = r.ranges.upper_bound(p);
    if (it == r.ranges.begin())
        return false;
    --it;
    return p - it->first <= it->second && it->second - (p - it->first) >= kStubSize;
}

// The host function behind the stub, or a failure naming what is wrong.
standin::Status resolve(const void *stub, standin::HostFunction *fn)
{
    GlueRegistry &r = registry();
    std::lock_guard<std::mutex> lock(r.m);
    if (!stub || !registered(r, stub))
        return standin::Status::failure("not registered with MakeDataExecutable");
    std::uint32_t w[6];
    for (int i = 0; i < 6; ++i)
        w[i] = standin::getBE32(stub, std::size_t(i) * 4);
    // The low halves of the first two words are the vector's address, and the other four words
    // must match exactly.
    if ((w[0] & 0xFFFF0000) != kLisR12 || (w[1] & 0xFFFF0000) != kOriR12 || w[2] != kLwzR0 ||
        w[3] != kLwzR2 || w[4] != kMtctrR0 || w[5] != kBctr)
        return standin::Status::failure("not a call stub");
    // Words 0x3D801234 and 0x618C5678 give the vector 0x12345678.
    std::uint32_t vector = (w[0] & 0xFFFF) << 16 | (w[1] & 0xFFFF);
    void *v = standin::toPointer(vector);
    // The vector's 8 bytes, its code word and its TOC, must lie in the arena.
    if (!v || !standin::inArena(v, 8))
        return standin::Status::failure("transition vector outside the host arena");
    auto it = r.functions.find(standin::getBE32(v));
    if (it == r.functions.end() || !it->second)
        return standin::Status::failure("no host function under the vector's code word");
    if (fn)
        *fn = it->second;
    return standin::Status();
}

} // namespace

void MakeDataExecutable(void *baseAddress, unsigned long length)
{
    if (!baseAddress || length == 0)
        return;
    GlueRegistry &r = registry();
    std::lock_guard<std::mutex> lock(r.m);
    // Registering the same base again replaces its length.
    r.ranges[reinterpret_cast<std::uintptr_t>(baseAddress)] = length;
}

namespace standin
{

void registerHostFunction(std::uint32_t codeWord, HostFunction fn)
{
    GlueRegistry &r = registry();
    std::lock_guard<std::mutex> lock(r.m);
    // A later registration under the same code word replaces the earlier function.
    r.functions[codeWord] = std::move(fn);
}

std::uint32_t newTransitionVector(HostFunction fn, std::uint32_t toc)
{
    std::uint32_t code;
    {
        GlueRegistry &r = registry();
        std::lock_guard<std::mutex> lock(r.m);
        // Code words are handed out from 0x00C0DE00 upward, and the function is registered before
        // the vector is allocated.
        code = r.nextCode++;
        r.functions[code] = std::move(fn);
    }
    Ptr v = NewPtrClear(8);
    if (!v)
        return 0;
    putBE32(v, code);
    putBE32(v, 4, toc);
    // Returns 0 when the 8-byte vector cannot be allocated; otherwise returns the vector's host
    // address, ready for writeStub.
    return toHostAddress(v);
}

void writeStub(void *stub, std::uint32_t v)
{
    putBE32(stub, 0, kLisR12 | v >> 16);
    // ori does not sign-extend, so the upper half needs no adjustment: v 0x1234ABCD gives operands
    // 0x1234 and 0xABCD.
    putBE32(stub, 4, kOriR12 | (v & 0xFFFF));
    putBE32(stub, 8, kLwzR0);
    putBE32(stub, 12, kLwzR2);
    putBE32(stub, 16, kMtctrR0);
    putBE32(stub, 20, kBctr);
}

Status checkGlue(const void *stub)
{
    return resolve(stub, nullptr);
}

std::int32_t callGlue(const void *stub, std::uint32_t argument)
{
    HostFunction fn;
    Status s = resolve(stub, &fn);
    // Invalid glue aborts the process after printing the reason, since a plug-in call has no
    // status to return.
    if (!s) {
        std::fprintf(stderr, "standin: call through invalid glue at %p: %s\n", stub,
                     s.message().c_str());
        std::abort();
    }
    return fn(argument); // outside the lock: the host may call back into the plug-in
}

} // namespace standin

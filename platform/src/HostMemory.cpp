// Host arena and Memory Manager.
#include <Carbon/MacMemory.h>
#include <Carbon/TextUtils.h>
#include <CoreFoundation/CFString.h>
#include <Standin/HostMemory.h>
#include <Standin/PascalString.h>

#include <sys/mman.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstdint>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

namespace
{

// Reserved, not committed: pages are backed only once touched. Under an
// address space limit (ulimit -v) the arena and its table of granules take at
// most a third of it, halving from the full size down to the least one,
// which leaves the rest to the program's own heap, code and stacks.
constexpr std::size_t kArenaSize = standin::kFullArenaSize;
constexpr std::size_t kLeastArenaSize = std::size_t(16) << 20;
constexpr rlim_t kLimitShare = 3;
// Host address of the arena's first byte; keeps 0 free for null.
constexpr std::uint32_t kArenaBase = 0x10000000;
constexpr std::size_t kAlign = 16;
// A freed block up to kClassLimit waits in the free list of its size class
// for the next block of that class: the host builds and disposes the same
// few record and handle sizes for every message, so these cost O(1). Bigger
// blocks go back to the coalescing free map.
// Classes are kAlign apart up to kFineLimit, then four to each doubling.
constexpr std::size_t kFineLimit = 1024;
constexpr std::size_t kClassLimit = std::size_t(256) << 10;
constexpr std::size_t kFineClasses = kFineLimit / kAlign;
constexpr std::size_t kClasses = kFineClasses + 4 * 8; // 8 doublings from 1 KB to 256 KB

thread_local OSErr lastMemError = noErr;

enum Use : std::uint32_t { Unused, PointerUse, BlockUse, MasterUse };

// What the arena knows of the block that starts at one granule (kAlign
// bytes). Kept outside the arena, so that a block written past its end
// cannot corrupt it; only granules that start a live block have a use.
struct Granule {
    // PointerUse, BlockUse: the size asked for; MasterUse: the offset of the
    // handle's block; a free classed block: the next free one of its class (0 ends).
    std::uint32_t value;
    std::uint32_t capacity : 26; // in granules
    std::uint32_t use : 2;
    std::uint32_t locked : 1; // MasterUse only
};
static_assert(sizeof(Granule) == 8, "one word of size, one of capacity and flags");
constexpr std::size_t granulesSize(std::size_t arenaSize)
{
    return arenaSize / kAlign * sizeof(Granule);
}

// What the arena and its table may take of the address space.
std::size_t arenaBudget()
{
    struct rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return SIZE_MAX;
    return std::size_t(limit.rlim_cur / kLimitShare);
}

// Size class of a block of need bytes (a multiple of kAlign, at most
// kClassLimit), with the block size of that class.
std::size_t classOf(std::size_t need, std::size_t *classSize)
{
    if (need <= kFineLimit) {
        *classSize = need;
        return need / kAlign - 1;
    }
    std::size_t step = kFineLimit / 4;
    std::size_t index = kFineClasses;
    while (need > 8 * step) {
        step *= 2;
        index += 4;
    }
    const std::size_t sub = (need - 1) / step - 4; // need lies in (4 * step, 8 * step]
    *classSize = (sub + 5) * step;
    return index + sub;
}

void *reserve(std::size_t size)
{
    void *p = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

class Arena
{
public:
    Arena()
    {
        const std::size_t budget = arenaBudget();
        for (regionSize = kArenaSize; regionSize >= kLeastArenaSize; regionSize /= 2) {
            if (regionSize + granulesSize(regionSize) > budget) {
                reserveError = ENOMEM;
                continue;
            }
            base = static_cast<char *>(reserve(regionSize));
            granules = static_cast<Granule *>(reserve(granulesSize(regionSize)));
            if (base && granules)
                break;
            reserveError = errno;
            if (base)
                munmap(base, regionSize);
            if (granules)
                munmap(granules, granulesSize(regionSize));
            base = nullptr;
            granules = nullptr;
        }
        if (!base) {
            regionSize = 0;
            return;
        }
        // Offset 0 is never handed out, so no block has the arena's first address.
        insertFree(kAlign, regionSize - kAlign);
    }

    std::mutex m;
    char *base = nullptr;
    std::size_t regionSize = 0; // of the region at base; 0 when none could be reserved
    int reserveError = 0;       // why the full size could not be reserved (errno), else 0

    // Offset of a new block with its capacity set and no use yet, or 0 when there is no room.
    std::size_t allocate(std::size_t n)
    {
        if (!base || n > regionSize)
            return 0;
        std::size_t need = std::max(kAlign, (n + kAlign - 1) / kAlign * kAlign);
        if (need <= kClassLimit) {
            const std::size_t c = classOf(need, &need);
            if (const std::size_t off = freeHeads[c]) {
                freeHeads[c] = at(off).value;
                at(off).value = 0;
                return off;
            }
        }
        const std::size_t off = allocateRun(need);
        if (off)
            at(off) = Granule{0, std::uint32_t(need / kAlign), Unused, 0};
        return off;
    }

    void release(std::size_t off)
    {
        Granule &g = at(off);
        const std::size_t size = capacityOf(off);
        g.use = Unused;
        g.locked = 0;
        if (size <= kClassLimit) {
            std::size_t classSize;
            const std::size_t c = classOf(size, &classSize);
            g.value = std::uint32_t(freeHeads[c]);
            freeHeads[c] = off;
            return;
        }
        g = Granule{};
        releaseRun(off, size);
    }

    Granule &at(std::size_t off) { return granules[off / kAlign]; }
    std::size_t capacityOf(std::size_t off) { return std::size_t(at(off).capacity) * kAlign; }
    // Offset of the block of that use which starts at p; 0 when there is none.
    std::size_t blockAt(const void *p, Use use)
    {
        if (!standin::inArena(p, 1))
            return 0;
        const std::size_t off = std::size_t(static_cast<const char *>(p) - base);
        return off % kAlign == 0 && at(off).use == use ? off : 0;
    }
    // Offset of the master pointer of a live handle; 0 when h is none.
    std::size_t masterOf(Handle h)
    {
        std::size_t off = 0;
        if (!offsetOf(h, &off) || off % kAlign != 0 || at(off).use != MasterUse)
            return 0;
        return off;
    }

    std::uint32_t address(std::size_t off) const { return kArenaBase + std::uint32_t(off); }
    bool offsetOf(std::uint32_t addr, std::size_t *off) const
    {
        if (!base || addr < kArenaBase || addr - kArenaBase >= regionSize)
            return false;
        *off = addr - kArenaBase;
        return true;
    }

private:
    Granule *granules = nullptr;
    std::size_t freeHeads[kClasses] = {};           // first free block of each class, 0 when none
    std::multimap<std::size_t, std::size_t> bySize; // free run size -> offset
    std::map<std::size_t, std::size_t> byOffset;    // free run offset -> size

    // Best fit from the free runs.
    std::size_t allocateRun(std::size_t need)
    {
        auto it = bySize.lower_bound(need);
        if (it == bySize.end())
            return 0;
        std::size_t size = it->first, off = it->second;
        eraseFree(off, size);
        if (size > need)
            insertFree(off + need, size - need);
        return off;
    }

    void releaseRun(std::size_t off, std::size_t size)
    {
        auto next = byOffset.lower_bound(off);
        if (next != byOffset.end() && off + size == next->first) {
            std::size_t nsize = next->second;
            eraseFree(next->first, nsize);
            size += nsize;
        }
        auto prev = byOffset.lower_bound(off);
        if (prev != byOffset.begin()) {
            --prev;
            if (prev->first + prev->second == off) {
                std::size_t poff = prev->first, psize = prev->second;
                eraseFree(poff, psize);
                off = poff;
                size += psize;
            }
        }
        insertFree(off, size);
    }

    void insertFree(std::size_t off, std::size_t size)
    {
        byOffset[off] = size;
        bySize.emplace(size, off);
    }
    void eraseFree(std::size_t off, std::size_t size)
    {
        byOffset.erase(off);
        auto range = bySize.equal_range(size);
        for (auto it = range.first; it != range.second; ++it)
            if (it->second == off) {
                bySize.erase(it);
                break;
            }
    }
};

Arena &arena()
{
    static Arena *a = new Arena; // never destroyed: blocks may be used during exit
    return *a;
}

Ptr newPtr(Size byteCount, bool clear)
{
    if (byteCount < 0) {
        lastMemError = paramErr;
        return nullptr;
    }
    Arena &a = arena();
    std::lock_guard<std::mutex> lock(a.m);
    std::size_t off = a.allocate(std::size_t(byteCount));
    if (!off) {
        lastMemError = memFullErr;
        return nullptr;
    }
    if (clear)
        std::memset(a.base + off, 0, std::size_t(byteCount));
    a.at(off).use = PointerUse;
    a.at(off).value = std::uint32_t(byteCount);
    lastMemError = noErr;
    return a.base + off;
}

// Offset of the handle's block, with the arena locked by the caller; 0 for none.
std::size_t blockOf(Arena &a, Handle h)
{
    const std::size_t master = a.masterOf(h);
    return master ? a.at(master).value : 0;
}

// A new handle whose block is cleared, a copy of source, or left as it is.
Handle newHandle(Size byteCount, bool clear, const void *source = nullptr)
{
    if (byteCount < 0) {
        lastMemError = paramErr;
        return 0;
    }
    Arena &a = arena();
    std::lock_guard<std::mutex> lock(a.m);
    std::size_t master = a.allocate(4);
    if (!master) {
        lastMemError = memFullErr;
        return 0;
    }
    std::size_t block = a.allocate(std::size_t(byteCount));
    if (!block) {
        a.release(master);
        lastMemError = memFullErr;
        return 0;
    }
    if (source)
        std::memcpy(a.base + block, source, std::size_t(byteCount));
    else if (clear)
        std::memset(a.base + block, 0, std::size_t(byteCount));
    standin::putBE32(a.base + master, a.address(block));
    a.at(block).use = BlockUse;
    a.at(block).value = std::uint32_t(byteCount);
    a.at(master).use = MasterUse;
    a.at(master).value = std::uint32_t(block);
    lastMemError = noErr;
    return a.address(master);
}

} // namespace

Ptr NewPtr(Size byteCount)
{
    return newPtr(byteCount, false);
}
Ptr NewPtrClear(Size byteCount)
{
    return newPtr(byteCount, true);
}

void DisposePtr(Ptr p)
{
    if (!p) {
        lastMemError = noErr;
        return;
    }
    Arena &a = arena();
    std::lock_guard<std::mutex> lock(a.m);
    const std::size_t off = a.blockAt(p, PointerUse);
    if (!off) {
        lastMemError = paramErr;
        return;
    }
    a.release(off);
    lastMemError = noErr;
}

Size GetPtrSize(Ptr p)
{
    Arena &a = arena();
    std::lock_guard<std::mutex> lock(a.m);
    const std::size_t off = a.blockAt(p, PointerUse);
    if (!off) {
        lastMemError = paramErr;
        return 0;
    }
    lastMemError = noErr;
    return Size(a.at(off).value);
}

Handle NewHandle(Size byteCount)
{
    return newHandle(byteCount, false);
}
Handle NewHandleClear(Size byteCount)
{
    return newHandle(byteCount, true);
}

void DisposeHandle(Handle h)
{
    Arena &a = arena();
    std::lock_guard<std::mutex> lock(a.m);
    const std::size_t master = a.masterOf(h);
    if (!master) {
        lastMemError = nilHandleErr;
        return;
    }
    a.release(a.at(master).value);
    a.release(master);
    lastMemError = noErr;
}

Size GetHandleSize(Handle h)
{
    Arena &a = arena();
    std::lock_guard<std::mutex> lock(a.m);
    const std::size_t block = blockOf(a, h);
    if (!block) {
        lastMemError = nilHandleErr;
        return 0;
    }
    lastMemError = noErr;
    return Size(a.at(block).value);
}

void SetHandleSize(Handle h, Size newSize)
{
    Arena &a = arena();
    std::lock_guard<std::mutex> lock(a.m);
    const std::size_t master = a.masterOf(h);
    if (!master) {
        lastMemError = nilHandleErr;
        return;
    }
    if (newSize < 0) {
        lastMemError = paramErr;
        return;
    }
    const std::size_t n = std::size_t(newSize);
    const std::size_t old = a.at(master).value;
    if (n <= a.capacityOf(old)) {
        a.at(old).value = std::uint32_t(n);
        lastMemError = noErr;
        return;
    }
    if (a.at(master).locked) {
        lastMemError = memLockedErr;
        return;
    }
    const std::size_t block = a.allocate(n);
    if (!block) {
        lastMemError = memFullErr;
        return;
    }
    std::memcpy(a.base + block, a.base + old, a.at(old).value);
    a.release(old);
    a.at(block).use = BlockUse;
    a.at(block).value = std::uint32_t(n);
    a.at(master).value = std::uint32_t(block);
    standin::putBE32(a.base + master, a.address(block));
    lastMemError = noErr;
}

static void setLocked(Handle h, bool locked)
{
    Arena &a = arena();
    std::lock_guard<std::mutex> lock(a.m);
    const std::size_t master = a.masterOf(h);
    if (!master) {
        lastMemError = nilHandleErr;
        return;
    }
    a.at(master).locked = locked;
    lastMemError = noErr;
}

void HLock(Handle h)
{
    setLocked(h, true);
}
void HUnlock(Handle h)
{
    setLocked(h, false);
}

OSErr PtrToHand(const void *srcPtr, Handle *dstHndl, long size)
{
    if (!dstHndl || size < 0 || (!srcPtr && size > 0))
        return lastMemError = paramErr;
    *dstHndl = newHandle(size, false, size > 0 ? srcPtr : nullptr);
    return lastMemError;
}

OSErr MemError()
{
    return lastMemError;
}

namespace standin
{

void *toPointer(std::uint32_t hostAddress)
{
    Arena &a = arena();
    std::size_t off = 0;
    if (!a.offsetOf(hostAddress, &off))
        return nullptr;
    return a.base + off;
}

std::uint32_t toHostAddress(const void *p)
{
    if (!p || !inArena(p, 1))
        return 0;
    Arena &a = arena();
    return a.address(std::size_t(static_cast<const char *>(p) - a.base));
}

std::size_t arenaSize(int *reason)
{
    Arena &a = arena();
    if (reason)
        *reason = a.reserveError;
    return a.regionSize;
}

bool inArena(const void *p, std::size_t size)
{
    Arena &a = arena();
    if (!a.base || !p)
        return false;
    auto q = reinterpret_cast<std::uintptr_t>(p), b = reinterpret_cast<std::uintptr_t>(a.base);
    return q >= b && q - b <= a.regionSize && size <= a.regionSize - (q - b);
}

char *deref(Handle h)
{
    Arena &a = arena();
    std::lock_guard<std::mutex> lock(a.m);
    const std::size_t block = blockOf(a, h);
    return block ? a.base + block : nullptr;
}

bool isValidHandle(Handle h)
{
    Arena &a = arena();
    std::lock_guard<std::mutex> lock(a.m);
    return a.masterOf(h) != 0;
}

void setPString(unsigned char *field, std::size_t fieldSize, const std::string &text)
{
    if (!field || fieldSize == 0)
        return;
    std::size_t n = std::min({text.size(), fieldSize - 1, std::size_t(255)});
    field[0] = static_cast<unsigned char>(n);
    std::memcpy(field + 1, text.data(), n);
}

std::string pstring(ConstStr255Param s)
{
    return s ? std::string(reinterpret_cast<const char *>(s + 1), s[0]) : std::string();
}

} // namespace standin

void c2pstrcpy(Str255 dst, const char *src)
{
    std::size_t n = std::min(std::strlen(src), std::size_t(255));
    std::memmove(dst + 1, src, n);
    dst[0] = static_cast<unsigned char>(n);
}

void p2cstrcpy(char *dst, ConstStr255Param src)
{
    std::size_t n = src[0];
    std::memmove(dst, src + 1, n);
    dst[n] = '\0';
}

TextEncoding GetApplicationTextEncoding()
{
    return kCFStringEncodingMacRoman;
}

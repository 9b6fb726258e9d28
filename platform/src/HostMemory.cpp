// Host arena and Memory Manager.
#include <Carbon/MacMemory.h>
#include <Carbon/TextUtils.h>
#include <CoreFoundation/CFString.h>
#include <Standin/HostMemory.h>
#include <Standin/PascalString.h>

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>

namespace
{

// Reserved, not committed: pages are backed only once touched.
constexpr std::size_t kArenaSize = std::size_t(512) << 20;
// Host address of the arena's first byte; keeps 0 free for null.
constexpr std::uint32_t kArenaBase = 0x10000000;
constexpr std::size_t kAlign = 16;

thread_local OSErr lastMemError = noErr;

struct HandleInfo {
    std::size_t block; // offset of the block
    std::size_t size;
    bool locked = false;
};

class Arena
{
public:
    Arena()
    {
        void *p = mmap(nullptr, kArenaSize, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p == MAP_FAILED)
            return;
        base = static_cast<char *>(p);
        // Offset 0 is never handed out, so no block has the arena's first address.
        insertFree(kAlign, kArenaSize - kAlign);
    }

    std::mutex m;
    char *base = nullptr;
    std::map<std::size_t, std::size_t> pointers; // NewPtr blocks: offset -> requested size
    std::unordered_map<std::uint32_t, HandleInfo> handles; // master pointer address -> info

    // Offset of a new block, or 0 when there is no room.
    std::size_t allocate(std::size_t n)
    {
        if (!base || n > kArenaSize)
            return 0;
        std::size_t need = std::max(kAlign, (n + kAlign - 1) / kAlign * kAlign);
        auto it = bySize.lower_bound(need);
        if (it == bySize.end())
            return 0;
        std::size_t size = it->first, off = it->second;
        eraseFree(off, size);
        if (size > need)
            insertFree(off + need, size - need);
        capacity[off] = need;
        return off;
    }

    void release(std::size_t off)
    {
        std::size_t size = capacity[off];
        capacity.erase(off);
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

    std::size_t capacityOf(std::size_t off) const { return capacity.at(off); }

    std::uint32_t address(std::size_t off) const { return kArenaBase + std::uint32_t(off); }
    bool offsetOf(std::uint32_t addr, std::size_t *off) const
    {
        if (!base || addr < kArenaBase || addr - kArenaBase >= kArenaSize)
            return false;
        *off = addr - kArenaBase;
        return true;
    }

private:
    std::multimap<std::size_t, std::size_t> bySize;        // free size -> offset
    std::map<std::size_t, std::size_t> byOffset;           // free offset -> size
    std::unordered_map<std::size_t, std::size_t> capacity; // used offset -> rounded size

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
    a.pointers[off] = std::size_t(byteCount);
    lastMemError = noErr;
    return a.base + off;
}

// The handle's info, with the arena locked by the caller.
HandleInfo *findHandle(Arena &a, Handle h)
{
    auto it = a.handles.find(h);
    return it == a.handles.end() ? nullptr : &it->second;
}

Handle newHandle(Size byteCount, bool clear)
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
    if (clear)
        std::memset(a.base + block, 0, std::size_t(byteCount));
    standin::putBE32(a.base + master, a.address(block));
    Handle h = a.address(master);
    a.handles[h] = HandleInfo{block, std::size_t(byteCount)};
    lastMemError = noErr;
    return h;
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
    std::size_t off = std::size_t(p - a.base);
    if (!standin::inArena(p, 1) || !a.pointers.count(off)) {
        lastMemError = paramErr;
        return;
    }
    a.pointers.erase(off);
    a.release(off);
    lastMemError = noErr;
}

Size GetPtrSize(Ptr p)
{
    Arena &a = arena();
    std::lock_guard<std::mutex> lock(a.m);
    if (!p || !standin::inArena(p, 1)) {
        lastMemError = paramErr;
        return 0;
    }
    auto it = a.pointers.find(std::size_t(p - a.base));
    if (it == a.pointers.end()) {
        lastMemError = paramErr;
        return 0;
    }
    lastMemError = noErr;
    return Size(it->second);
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
    HandleInfo *info = findHandle(a, h);
    if (!info) {
        lastMemError = nilHandleErr;
        return;
    }
    std::size_t master = 0;
    a.offsetOf(h, &master);
    a.release(info->block);
    a.release(master);
    a.handles.erase(h);
    lastMemError = noErr;
}

Size GetHandleSize(Handle h)
{
    Arena &a = arena();
    std::lock_guard<std::mutex> lock(a.m);
    HandleInfo *info = findHandle(a, h);
    if (!info) {
        lastMemError = nilHandleErr;
        return 0;
    }
    lastMemError = noErr;
    return Size(info->size);
}

void SetHandleSize(Handle h, Size newSize)
{
    Arena &a = arena();
    std::lock_guard<std::mutex> lock(a.m);
    HandleInfo *info = findHandle(a, h);
    if (!info) {
        lastMemError = nilHandleErr;
        return;
    }
    if (newSize < 0) {
        lastMemError = paramErr;
        return;
    }
    std::size_t n = std::size_t(newSize);
    if (n <= a.capacityOf(info->block)) {
        info->size = n;
        lastMemError = noErr;
        return;
    }
    if (info->locked) {
        lastMemError = memLockedErr;
        return;
    }
    std::size_t block = a.allocate(n);
    if (!block) {
        lastMemError = memFullErr;
        return;
    }
    std::memcpy(a.base + block, a.base + info->block, info->size);
    a.release(info->block);
    info->block = block;
    info->size = n;
    std::size_t master = 0;
    a.offsetOf(h, &master);
    standin::putBE32(a.base + master, a.address(block));
    lastMemError = noErr;
}

static void setLocked(Handle h, bool locked)
{
    Arena &a = arena();
    std::lock_guard<std::mutex> lock(a.m);
    HandleInfo *info = findHandle(a, h);
    if (!info) {
        lastMemError = nilHandleErr;
        return;
    }
    info->locked = locked;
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
    Handle h = NewHandle(size);
    if (!h) {
        *dstHndl = 0;
        return lastMemError;
    }
    if (size > 0)
        std::memcpy(standin::deref(h), srcPtr, std::size_t(size));
    *dstHndl = h;
    return lastMemError = noErr;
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

bool inArena(const void *p, std::size_t size)
{
    Arena &a = arena();
    if (!a.base || !p)
        return false;
    auto q = reinterpret_cast<std::uintptr_t>(p), b = reinterpret_cast<std::uintptr_t>(a.base);
    return q >= b && q - b <= kArenaSize && size <= kArenaSize - (q - b);
}

char *deref(Handle h)
{
    Arena &a = arena();
    std::lock_guard<std::mutex> lock(a.m);
    HandleInfo *info = findHandle(a, h);
    return info ? a.base + info->block : nullptr;
}

bool isValidHandle(Handle h)
{
    Arena &a = arena();
    std::lock_guard<std::mutex> lock(a.m);
    return findHandle(a, h) != nullptr;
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

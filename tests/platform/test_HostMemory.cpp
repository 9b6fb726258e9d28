// Host arena and Memory Manager.
#include <Carbon/MacMemory.h>
#include <Carbon/TextUtils.h>
#include <Standin/HostMemory.h>
#include <Standin/PascalString.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace standin;

TEST(HostMemory, HandleIsHostAddressOfMasterPointerHoldingBlockAddress)
{
    // A handle is a 32-bit host address of a master pointer. The master pointer holds, big-endian,
    // the host address of the block, and deref follows it.
    Handle h = NewHandle(10);
    ASSERT_NE(h, 0u);
    char *master = static_cast<char *>(toPointer(h));
    ASSERT_NE(master, nullptr);
    EXPECT_EQ(toPointer(getBE32(master)), deref(h));
    EXPECT_EQ(GetHandleSize(h), 10);
    DisposeHandle(h);
    EXPECT_EQ(MemError(), noErr);
}

TEST(HostMemory, AddressesRoundTripAndOutsidersAreNull)
{
    Ptr p = NewPtr(32);
    ASSERT_NE(p, nullptr);
    // Inside the arena, toHostAddress and toPointer invert each other, even for interior addresses
    // like p + 5. A stack address, null, 0 or an address outside the arena map to 0 or nullptr.
    EXPECT_TRUE(inArena(p, 32));
    EXPECT_EQ(toPointer(toHostAddress(p + 5)), p + 5);
    int onStack = 0;
    EXPECT_EQ(toHostAddress(&onStack), 0u);
    EXPECT_EQ(toHostAddress(nullptr), 0u);
    EXPECT_EQ(toPointer(0), nullptr);
    EXPECT_EQ(toPointer(0xFFFFFFF0u), nullptr);
    EXPECT_EQ(GetPtrSize(p), 32);
    DisposePtr(p);
}

TEST(HostMemory, GrowingKeepsContentsAndLockedBlocksDoNotMove)
{
    Handle h = NewHandle(4);
    std::memcpy(deref(h), "abcd", 4);
    Handle other = NewHandle(4);
    SetHandleSize(h, 100000);
    ASSERT_EQ(MemError(), noErr);
    EXPECT_EQ(GetHandleSize(h), 100000);
    // Growing to 100000 bytes may move the block, but the first four bytes travel with it.
    EXPECT_EQ(std::string(deref(h), 4), "abcd");

    HLock(other);
    char *before = deref(other);
    SetHandleSize(other, 100000);
    // A locked handle that would have to move refuses to grow with memLockedErr, and keeps both
    // its block and its size.
    EXPECT_EQ(MemError(), memLockedErr);
    EXPECT_EQ(deref(other), before);
    EXPECT_EQ(GetHandleSize(other), 4);
    SetHandleSize(other, 2); // shrinking never moves
    EXPECT_EQ(MemError(), noErr);
    HUnlock(other);
    DisposeHandle(h);
    DisposeHandle(other);
}

TEST(HostMemory, StaleAndForeignHandlesAreRefusedNotFollowed)
{
    Handle h = NewHandleClear(8);
    DisposeHandle(h);
    // The second dispose finds a stale handle and reports nilHandleErr. From then on the handle
    // reads as size 0, dereferences to null, and is not valid.
    DisposeHandle(h);
    EXPECT_EQ(MemError(), nilHandleErr);
    EXPECT_EQ(GetHandleSize(h), 0);
    EXPECT_EQ(deref(h), nullptr);
    EXPECT_FALSE(isValidHandle(h));
    Ptr p = NewPtr(8);
    // Passing a pointer where a handle is expected is refused without freeing the pointer's block.
    DisposeHandle(toHostAddress(p)); // a pointer is not a handle
    EXPECT_EQ(MemError(), nilHandleErr);
    DisposePtr(p);
    Handle live = NewHandle(8);
    // A handle's block passed as a pointer is refused with paramErr, and the handle stays valid.
    DisposePtr(deref(live)); // a handle's block is not a pointer
    EXPECT_EQ(MemError(), paramErr);
    EXPECT_TRUE(isValidHandle(live));
    EXPECT_EQ(GetPtrSize(deref(live)), 0);
    DisposeHandle(live);
    // A negative size is refused with paramErr instead of being treated as a huge unsigned
    // request.
    EXPECT_EQ(NewPtr(-1), nullptr);
    EXPECT_EQ(MemError(), paramErr);
}

TEST(HostMemory, PtrToHandCopies)
{
    Handle h = 0;
    // PtrToHand copies the 4 bytes into a new handle. A null source with length 0 still gives a
    // real, empty handle, not 0.
    ASSERT_EQ(PtrToHand("\x03xyz", &h, 4), noErr);
    EXPECT_EQ(GetHandleSize(h), 4);
    EXPECT_EQ(std::string(deref(h), 4), "\x03xyz");
    Handle empty = 0;
    ASSERT_EQ(PtrToHand(nullptr, &empty, 0), noErr);
    EXPECT_NE(empty, 0u);
    EXPECT_EQ(GetHandleSize(empty), 0);
    DisposeHandle(h);
    DisposeHandle(empty);
}

TEST(HostMemory, BigEndianAccessors)
{
    unsigned char rec[8] = {};
    // Values are written big-endian at byte offsets: 0x01020304 at offset 2 puts 1 in rec[2] and 4
    // in rec[5].
    putBE32(rec, 2, 0x01020304);
    putBE16(rec, 6, 0xA0B0);
    EXPECT_EQ(rec[2], 1);
    EXPECT_EQ(rec[5], 4);
    EXPECT_EQ(rec[6], 0xA0);
    EXPECT_EQ(getBE32(rec, 2), 0x01020304u);
    EXPECT_EQ(getBE16(rec, 6), 0xA0B0);
}

TEST(PascalStrings, CutAtTheFieldAndConvertInPlace)
{
    struct Case {
        std::size_t length;
        std::size_t expected;
    } cases[] = {{0, 0}, {200, 200}, {255, 255}, {300, 255}};
    // c2pstrcpy turns the C string into a length byte plus text in the same buffer, capped at 255
    // characters, so 300 becomes 255. p2cstrcpy then gives back the same cut text.
    for (const Case &c : cases) {
        std::string text(c.length, 'q');
        unsigned char buf[400];
        std::memcpy(buf, text.c_str(), text.size() + 1);
        c2pstrcpy(buf, reinterpret_cast<char *>(buf)); // in place, as the binding does
        EXPECT_EQ(buf[0], c.expected) << c.length;
        EXPECT_EQ(pstring(buf), text.substr(0, c.expected));
        char back[256];
        p2cstrcpy(back, buf);
        EXPECT_EQ(std::string(back), text.substr(0, c.expected));
    }
    Str63 field;
    // setStr63 caps at the field's 63 characters, so 70 are cut to 63.
    setStr63(field, std::string(70, 'n'));
    EXPECT_EQ(field[0], 63);
}

TEST(HostMemory, BlocksNeverOverlapAcrossFreeAndReuse)
{
    std::vector<std::pair<Ptr, Size>> blocks;
    auto fill = [](Ptr p, Size n, int tag) { std::memset(p, tag & 0xFF, std::size_t(n)); };
    // Sizes run from 1 to 700 by (i*37)%700. Each block is filled with its index as a tag, so any
    // overlap shows up as a wrong byte.
    for (int i = 0; i < 200; ++i) {
        Size n = 1 + (i * 37) % 700;
        blocks.emplace_back(NewPtr(n), n);
        fill(blocks.back().first, n, i);
    }
    // Freeing every even block leaves holes between live blocks. The refills then ask for sizes up
    // to 1400, for example 1+(2*53)%1400 = 107 for i = 2.
    for (std::size_t i = 0; i < blocks.size(); i += 2) { // holes that merge with their neighbours
        DisposePtr(blocks[i].first);
        blocks[i].first = nullptr;
    }
    for (std::size_t i = 0; i < blocks.size(); i += 2) {
        Size n = 1 + Size(i * 53) % 1400;
        blocks[i] = {NewPtr(n), n};
        fill(blocks[i].first, n, int(i));
    }
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        ASSERT_NE(blocks[i].first, nullptr);
        EXPECT_EQ(GetPtrSize(blocks[i].first), blocks[i].second);
        // fill tags each block with its index, truncated to a byte the same way as char(i & 0xFF)
        // here.
        std::string expected(std::size_t(blocks[i].second), char(i & 0xFF));
        EXPECT_EQ(std::string(blocks[i].first, std::size_t(blocks[i].second)), expected) << i;
    }
    for (auto &b : blocks)
        DisposePtr(b.first);
}

TEST(HostMemory, BlocksOfEverySizeClassAndBeyondStayApart)
{
    // Around the ends of the size classes, and past the last one.
    const Size sizes[] = {0,    1,    15,   16,    17,    1023,   1024,   1025,   1280,
                          1281, 2048, 2049, 65535, 65536, 262143, 262144, 262145, 1 << 20};
    struct Block {
        Handle h;
        Size size;
        char tag;
    };
    std::vector<Block> blocks;
    char tag = 0;
    // Each round frees the even-indexed blocks and keeps the odd ones. The first round keeps 9 of
    // 18, the second allocates 18 more beside those 9, and the 13 survivors are disposed after the
    // loop.
    for (int round = 0; round < 2; ++round) { // the second round reuses the first one's room
        for (Size n : sizes) {
            blocks.push_back({NewHandle(n), n, ++tag});
            ASSERT_NE(blocks.back().h, 0u) << n;
            // For size 0 the memset writes nothing, but the handle must still be non-zero.
            std::memset(deref(blocks.back().h), tag, std::size_t(n));
        }
        for (const Block &b : blocks) {
            ASSERT_EQ(GetHandleSize(b.h), b.size);
            EXPECT_EQ(std::string(deref(b.h), std::size_t(b.size)),
                      std::string(std::size_t(b.size), b.tag))
                << b.size;
        }
        std::vector<Block> kept;
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            if (i % 2 == 0)
                DisposeHandle(blocks[i].h);
            else
                kept.push_back(blocks[i]);
        }
        blocks.swap(kept);
    }
    for (const Block &b : blocks)
        DisposeHandle(b.h);
}

TEST(HostMemory, FreedRoomIsReused)
{
    // More than the whole arena in total, so each block must take a freed one's room.
    for (int i = 0; i < 6; ++i) {
        // Six blocks of 200 MiB add up to more than the arena, so each can only succeed if the
        // previous block's room was given back.
        Ptr p = NewPtr(Size(200) << 20);
        ASSERT_NE(p, nullptr) << i;
        DisposePtr(p);
    }
    // 8000 blocks of 100 KiB make about 781 MiB in total, which also relies on freed room being
    // reused.
    for (int i = 0; i < 8000; ++i) {
        Handle h = NewHandle(Size(100) << 10);
        ASSERT_NE(h, 0u) << i;
        DisposeHandle(h);
    }
}

TEST(HostMemory, OnlyTheStartOfALivePointerIsAPointer)
{
    Ptr p = NewPtr(64);
    ASSERT_NE(p, nullptr);
    // Addresses inside a live block are refused with paramErr, and the block keeps its 64 bytes.
    DisposePtr(p + 16); // inside the block
    EXPECT_EQ(MemError(), paramErr);
    DisposePtr(p + 1);
    EXPECT_EQ(MemError(), paramErr);
    EXPECT_EQ(GetPtrSize(p), 64);
    DisposePtr(p);
    Handle h = NewHandle(64); // may take the freed pointer's room
    // p is stale even if h's block now sits at the same address. DisposePtr refuses it instead of
    // freeing the handle's block.
    DisposePtr(p);
    EXPECT_EQ(MemError(), paramErr);
    EXPECT_TRUE(isValidHandle(h));
    // h + 4 is not the start of a master pointer, so it is refused and h stays valid.
    DisposeHandle(h + 4);
    EXPECT_EQ(MemError(), nilHandleErr);
    EXPECT_TRUE(isValidHandle(h));
    DisposeHandle(h);
}

TEST(HostMemory, HandlesGrowPastTheSizeClassesAndBack)
{
    Handle h = NewHandle(10);
    std::memcpy(deref(h), "0123456789", 10);
    // The handle grows to 300 KiB and 2 MiB, past the size classes, then shrinks to 20 and grows
    // to 5000 bytes. The first 10 bytes survive each step, and the master pointer is updated
    // whenever the block moves.
    for (Size n : {Size(300) << 10, Size(2) << 20, Size(20), Size(5000)}) {
        SetHandleSize(h, n);
        ASSERT_EQ(MemError(), noErr) << n;
        EXPECT_EQ(GetHandleSize(h), n);
        EXPECT_EQ(std::string(deref(h), 10), "0123456789") << n;
        EXPECT_EQ(toPointer(getBE32(toPointer(h))), deref(h)) << "master pointer follows the block";
    }
    DisposeHandle(h);
    EXPECT_EQ(MemError(), noErr);
}

// The plug-in's threads share the arena: blocks handed out at the same time
// must never be the same room.
TEST(HostMemory, ThreadsAllocatingAtOnceNeverShareABlock)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    std::vector<int> faults(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread marks its blocks with its own letter. If another thread were handed the same
        // room, its memset would leave the count of this thread's mark short of size.
        threads.emplace_back([t, &faults] {
            const char mark = static_cast<char>('a' + t);
            for (int i = 0; i < kRounds; ++i) {
                // Sizes stay within 1..300 and differ between threads for the same round.
                const Size size = 1 + (i * 7 + t) % 300;
                Handle h = NewHandle(size);
                Ptr p = NewPtr(size);
                if (!h || !p) {
                    // Each thread writes only its own faults slot, so the counts need no lock.
                    // They are read only after join.
                    ++faults[t];
                    continue;
                }
                std::memset(deref(h), mark, std::size_t(size));
                std::memset(p, mark, std::size_t(size));
                const char *block = deref(h);
                if (std::count(block, block + size, mark) != size ||
                    std::count(p, p + size, mark) != size)
                    ++faults[t];
                DisposePtr(p);
                DisposeHandle(h);
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(faults, std::vector<int>(kThreads, 0));
}

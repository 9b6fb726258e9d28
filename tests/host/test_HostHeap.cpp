// The host's heap when the arena has no room: a refusal the host can go on
// from, never an abort.
#include "HostHeap.h"

#include <gtest/gtest.h>

namespace
{

// More than the whole arena, so no arena state makes room for it.
constexpr std::size_t kMoreThanTheArena = std::size_t(1) << 30;

TEST(HostHeap, ABlockTheArenaCannotHoldIsThrownAndTheHeapGoesOn)
{
    HostHeap heap;
    EXPECT_THROW(heap.block(kMoreThanTheArena), HostHeap::Full);
    EXPECT_THROW(heap.handleOfSize(kMoreThanTheArena), HostHeap::Full);
    EXPECT_NE(heap.block(16), nullptr);
    EXPECT_NE(heap.handle("abc"), 0u);
}

TEST(HostHeap, RoomIsAskedOfTheArena)
{
    EXPECT_FALSE(HostHeap::hasRoomFor(kMoreThanTheArena));
    EXPECT_TRUE(HostHeap::hasRoomFor(std::size_t(1) << 20));
}

} // namespace

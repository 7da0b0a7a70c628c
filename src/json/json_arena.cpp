/*
 * Implements the two-lane bump arena behind responseArena(). Each lane hands out aligned slices of
 * its current block and, when a request does not fit, grow() chains a new, larger block onto that
 * lane's list. The thread-local t_lane, set to 1 by SecondLane for its lifetime, picks the lane
 * do_allocate uses, so two threads never move the same lane's pointers. Nothing is freed per
 * allocation: the destructor releases every block of both lanes.
 */
#include "json/json_arena.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include "json/json.h"

namespace kvn {

namespace jsondetail {

namespace {

constexpr std::size_t kMinBlock = 1024;

thread_local int t_lane = 0;

unsigned char *alignUp(unsigned char *p, std::size_t align)
{
    // Rounds up to a multiple of align, which must be a power of two: p = 0x1003 with align 8
    // gives 0x1008.
    const auto at = (reinterpret_cast<std::uintptr_t>(p) + (align - 1)) & ~std::uintptr_t(align - 1);
    return reinterpret_cast<unsigned char *>(at);
}

} // namespace

ResponseArena::ResponseArena(std::size_t firstBlock)
{
    m_lanes[0].nextSize = std::max(firstBlock, kMinBlock);
    // The second thread reads about half of a text.
    m_lanes[1].nextSize = std::max(firstBlock / 2, kMinBlock);
}

ResponseArena::~ResponseArena()
{
    for (Lane &lane : m_lanes) {
        while (lane.blocks) {
            Block *next = lane.blocks->next;
            ::operator delete(lane.blocks);
            lane.blocks = next;
        }
    }
}

bool ResponseArena::holds(const boost::json::storage_ptr &storage)
{
    // make_shared_resource wraps the arena in this type.
    using Shared = boost::json::detail::shared_resource_impl<ResponseArena>;
    return dynamic_cast<const Shared *>(storage.get()) != nullptr;
}

void *ResponseArena::do_allocate(std::size_t n, std::size_t align)
{
    Lane &lane = m_lanes[t_lane];
    unsigned char *at = alignUp(lane.next, align);
    // lane.next is null before the first block; the at <= end test keeps the subtraction from
    // wrapping when alignment steps past the end.
    if (lane.next && at <= lane.end && n <= std::size_t(lane.end - at)) {
        lane.next = at + n;
        return at;
    }
    return grow(lane, n, align);
}

void *ResponseArena::grow(Lane &lane, std::size_t n, std::size_t align)
{
    // n + align leaves room for any alignment shift; a request larger than the planned size gets a
    // block of its own size.
    const std::size_t size = std::max(lane.nextSize, n + align);
    auto *block = static_cast<Block *>(::operator new(sizeof(Block) + size));
    block->next = lane.blocks;
    lane.blocks = block;
    lane.next = reinterpret_cast<unsigned char *>(block + 1);
    lane.end = lane.next + size;
    // Sizes go 1024, 2048, 4096 and so on; past 2^40 bytes doubling stops, so the size cannot
    // overflow.
    lane.nextSize = size <= (std::size_t(1) << 40) ? size * 2 : size;
    unsigned char *at = alignUp(lane.next, align);
    lane.next = at + n;
    return at;
}

SecondLane::SecondLane()
{
    t_lane = 1;
}

SecondLane::~SecondLane()
{
    t_lane = 0;
}

} // namespace jsondetail

boost::json::storage_ptr responseArena(std::size_t textBytes)
{
    // A search response's DOM takes about 2.4 times its text (bench/bench_json).
    return boost::json::make_shared_resource<jsondetail::ResponseArena>(
        textBytes >= 64 * 1024 ? textBytes / 2 * 5 : jsondetail::kMinBlock);
}

} // namespace kvn

#pragma once

#include <cstddef>

#include <boost/json/memory_resource.hpp>
#include <boost/json/storage_ptr.hpp>

// The arena behind responseArena(); internal to the JSON model.
namespace kvn::jsondetail {

// A bump allocator whose frees do nothing: the DOM built in it goes as a whole. It has a second
// lane for one more thread (SecondLane), so that two threads can build one large text's DOM in
// the same arena, and so the same storage, at once: a value moves between them without a copy.
class ResponseArena final : public boost::json::memory_resource
{
public:
    explicit ResponseArena(std::size_t firstBlock);
    ~ResponseArena() override;
    ResponseArena(const ResponseArena &) = delete;
    ResponseArena &operator=(const ResponseArena &) = delete;

    // Made by responseArena().
    static bool holds(const boost::json::storage_ptr &storage);

private:
    struct Block
    {
        Block *next;
    };
    struct Lane
    {
        unsigned char *next = nullptr;
        unsigned char *end = nullptr;
        std::size_t nextSize = 0;
        Block *blocks = nullptr;
    };

    void *do_allocate(std::size_t n, std::size_t align) override;
    void do_deallocate(void *, std::size_t, std::size_t) override { }
    bool do_is_equal(const memory_resource &other) const noexcept override { return this == &other; }
    static void *grow(Lane &lane, std::size_t n, std::size_t align);

    Lane m_lanes[2];
};

// While one is alive, the thread allocates from the second lane of every ResponseArena. Only one
// thread at a time may do so for a given arena, as only one may use its first lane.
class SecondLane final
{
public:
    SecondLane();
    ~SecondLane();
    SecondLane(const SecondLane &) = delete;
    SecondLane &operator=(const SecondLane &) = delete;
};

} // namespace kvn::jsondetail

template<> struct boost::json::is_deallocate_trivial<kvn::jsondetail::ResponseArena>
{
    static constexpr bool value = true;
};

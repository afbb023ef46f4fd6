// The real-time check's replaced allocator: every form of allocation still hands out usable
// memory, and each call on a watched thread is counted exactly once.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "test_support/realtime_check.hpp"

namespace {

// Stores a pointer where the optimiser cannot see it unused, so the allocation stays.
void* volatile keep;

// The count is a running total, so each test compares a difference against an earlier reading and
// does not depend on what ran before it.
std::uint64_t allocations() {
    return test_support::counts().allocations;
}

bool aligned_to(const void* p, std::size_t alignment) {
    return reinterpret_cast<std::uintptr_t>(p) % alignment == 0;
}

struct alignas(64) CacheLine {
    std::byte bytes[64];
};
// The size is rounded up to a multiple of the alignment, so the 100 bytes occupy 4096 and element
// 2 of an array starts 8192 bytes in.
struct alignas(4096) Page {
    std::byte bytes[100];
};

TEST(RealtimeCheckAllocator, OverAlignedNewGivesAlignedMemoryAndCountsEachCall) {
    const std::uint64_t before = allocations();
    test_support::watch_this_thread(true);
    // An alignment of 64 is above what plain new commonly guarantees, so this picks the operator
    // new overload that takes std::align_val_t.
    auto* line = new CacheLine;
    keep = line;
    auto* pages = new Page[3];
    keep = pages;
    line->bytes[63] = std::byte{1};
    pages[2].bytes[99] = std::byte{2};
    // Watching stops before the expectations, because an allocation made by the test framework on
    // this thread would also be counted.
    test_support::watch_this_thread(false);
    const std::uint64_t after_new = allocations();

    EXPECT_TRUE(aligned_to(line, 64));
    EXPECT_TRUE(aligned_to(pages, 4096));
    EXPECT_EQ(after_new - before, 2u);

    // Giving memory back raises the same counter: one delete and one delete[] add 2.
    test_support::watch_this_thread(true);
    delete line;
    delete[] pages;
    test_support::watch_this_thread(false);
    EXPECT_EQ(allocations() - after_new, 2u);
}

TEST(RealtimeCheckAllocator, AlignedNewOfNothingStillGivesDistinctBlocks) {
    // A request for zero bytes must still return a non-null pointer that differs from other live
    // blocks. Memory from the aligned form goes back through the aligned delete.
    void* a = ::operator new (0, std::align_val_t{128});
    void* b = ::operator new[](0, std::align_val_t{128});
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_TRUE(aligned_to(a, 128));
    EXPECT_TRUE(aligned_to(b, 128));
    ::operator delete (a, std::align_val_t{128});
    ::operator delete[](b, std::align_val_t{128});
}

TEST(RealtimeCheckAllocator, CLibraryAlignedAllocationsAreUsableAndCounted) {
    const std::uint64_t before = allocations();
    test_support::watch_this_thread(true);
    void* posix = nullptr;
    // The result is an error code, with 0 for success, and the block arrives through the pointer.
    // The size of 40 need not be a multiple of 256.
    const int posix_result = posix_memalign(&posix, 256, 40);
    void* c11 = std::aligned_alloc(512, 1024);
    keep = c11;
    test_support::watch_this_thread(false);

    EXPECT_EQ(posix_result, 0);
    ASSERT_NE(posix, nullptr);
    ASSERT_NE(c11, nullptr);
    EXPECT_TRUE(aligned_to(posix, 256));
    EXPECT_TRUE(aligned_to(c11, 512));
    EXPECT_EQ(allocations() - before, 2u);
    std::free(posix);
    std::free(c11);
}

TEST(RealtimeCheckAllocator, OnlyWatchedThreadsAndRealBlocksAreCounted) {
    const std::uint64_t before = allocations();
    void* unwatched = std::malloc(32);
    keep = unwatched;
    std::free(unwatched);
    EXPECT_EQ(allocations(), before);

    test_support::watch_this_thread(true);
    // The volatile pointer keeps the compiler from seeing the null and dropping the call to free.
    void* volatile none = nullptr;
    std::free(none); // gives nothing back: no call into the allocator
    void* watched = std::malloc(32);
    keep = watched;
    std::free(watched);
    test_support::watch_this_thread(false);
    // The watched malloc and its free add one each; the null free and the unwatched pair add
    // nothing.
    EXPECT_EQ(allocations() - before, 2u);
}

} // namespace

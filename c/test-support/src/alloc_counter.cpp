/*
 * Replaces the program's global operator new so that a test can count the allocations one thread
 * makes, or make that thread's next one fail. The replaced forms all end in one helper, which
 * reads three thread-local variables: a nesting depth, a count and a one-shot failure flag. A test
 * brackets the code under test with the begin and end calls; other threads neither add to its
 * count nor take its failure.
 */
#include "test_support/alloc_counter.hpp"

#include <cstdlib>
#include <new>

namespace {

thread_local int counting_depth = 0;
thread_local std::size_t allocation_count = 0;
thread_local bool fail_next = false;

void* counted_allocation(std::size_t size, std::size_t alignment) {
    if (counting_depth > 0) {
        ++allocation_count;
    }
    // The flag works outside a counting section too and is cleared before returning, so exactly
    // one request fails. That request has already been counted.
    if (fail_next) {
        fail_next = false;
        return nullptr;
    }
    if (size == 0) {
        size = 1;
    }
    void* p = nullptr;
    if (alignment <= alignof(std::max_align_t)) {
        p = std::malloc(size);
    } else {
        // aligned_alloc wants a size that is a multiple of the alignment.
        const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
        p = std::aligned_alloc(alignment, rounded);
    }
    return p;
}

} // namespace

namespace test_support {

void begin_counting_allocations() {
    // Only the outermost begin resets the count, so an inner section's end returns the total since
    // the outer begin.
    if (counting_depth++ == 0) {
        allocation_count = 0;
    }
}

std::size_t end_counting_allocations() {
    if (counting_depth > 0) {
        --counting_depth;
    }
    return allocation_count;
}

void fail_next_allocation() {
    fail_next = true;
}

} // namespace test_support

void* operator new(std::size_t size) {
    void* p = counted_allocation(size, alignof(std::max_align_t));
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

void* operator new[](std::size_t size) {
    return ::operator new(size);
}

void* operator new(std::size_t size, std::align_val_t alignment) {
    void* p = counted_allocation(size, static_cast<std::size_t>(alignment));
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

void* operator new[](std::size_t size, std::align_val_t alignment) {
    return ::operator new(size, alignment);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return counted_allocation(size, alignof(std::max_align_t));
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return counted_allocation(size, alignof(std::max_align_t));
}

#include "free_deletes.inl"

/*
 * Puts the global operator new and delete on top of malloc and free and counts the calls to new,
 * so that a caller gets the allocations of a stretch of code by subtracting two readings of the
 * total.
 */
#include "bench/counting_new.h"

#include <atomic>
#include <cstdlib>
#include <new>

// The replaced global allocation functions can only report to a process-wide counter; it lives
// in the benchmark executable alone and never in the plug-in.
namespace {
std::atomic<std::uint64_t> newCalls{0};

void* allocate(std::size_t size) {
    // Relaxed is enough because the count orders no other memory; a request that then fails is
    // counted too.
    newCalls.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would be taken for exhaustion and throw.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
}  // namespace

std::uint64_t alloccount::calls() { return newCalls.load(std::memory_order_relaxed); }

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
// Cannot go through allocate(), which throws; failure here is a null return.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    newCalls.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    newCalls.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
// free() needs no size, so it is ignored.
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

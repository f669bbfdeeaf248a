/*
 * Replaces global operator new and delete, except under AddressSanitizer, so that a live
 * AllocationLimit makes any single allocation above its size throw std::bad_alloc and counts the
 * refusal. The limit and the count are process-wide atomics. A limit swaps in its size and
 * restores the one before when it goes, so nested limits unwind in reverse order.
 */
#include "tests/support/AllocationLimit.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

// AddressSanitizer keeps operator new and delete its own: there the limit
// cannot be set, and the tests that need it are skipped.
#if defined(__SANITIZE_ADDRESS__)
#define PARVELLO_ALLOCATION_LIMIT 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PARVELLO_ALLOCATION_LIMIT 0
#endif
#endif
#ifndef PARVELLO_ALLOCATION_LIMIT
#define PARVELLO_ALLOCATION_LIMIT 1
#endif

namespace {

// SIZE_MAX means no limit.
std::atomic<size_t> g_nLimit{SIZE_MAX};
std::atomic<size_t> g_nRefused{0};

} // namespace

#if PARVELLO_ALLOCATION_LIMIT
void* operator new(size_t size)
{
    if (size > g_nLimit.load(std::memory_order_relaxed)) {
        g_nRefused.fetch_add(1, std::memory_order_relaxed);
        throw std::bad_alloc();
    }
    // A zero-byte request still gets a distinct, non-null block.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, size_t) noexcept
{
    std::free(p);
}
#endif

AllocationLimit::AllocationLimit(size_t bytes) : m_nPrevious(g_nLimit.exchange(bytes)) {}

AllocationLimit::~AllocationLimit()
{
    g_nLimit.store(m_nPrevious);
}

size_t AllocationLimit::RefusedCount()
{
    return g_nRefused.load();
}

bool AllocationLimit::Works()
{
    return PARVELLO_ALLOCATION_LIMIT != 0;
}

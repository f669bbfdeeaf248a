#include "tests/support/AllocationLimit.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

std::atomic<size_t> g_nLimit{SIZE_MAX};
std::atomic<size_t> g_nRefused{0};

} // namespace

void* operator new(size_t size)
{
    if (size > g_nLimit.load(std::memory_order_relaxed)) {
        g_nRefused.fetch_add(1, std::memory_order_relaxed);
        throw std::bad_alloc();
    }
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

AllocationLimit::AllocationLimit(size_t bytes) : m_nPrevious(g_nLimit.exchange(bytes)) {}

AllocationLimit::~AllocationLimit()
{
    g_nLimit.store(m_nPrevious);
}

size_t AllocationLimit::RefusedCount()
{
    return g_nRefused.load();
}

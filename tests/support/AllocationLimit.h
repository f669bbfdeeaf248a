#pragma once

#include <cstddef>

// While one lives, any single allocation of more than `bytes` through
// operator new throws std::bad_alloc, as when memory runs out. A test
// program that uses it has operator new replaced for its whole run; without
// a live limit, allocations behave as usual.
class AllocationLimit {
public:
    explicit AllocationLimit(size_t bytes);
    ~AllocationLimit();
    AllocationLimit(const AllocationLimit&) = delete;
    AllocationLimit& operator=(const AllocationLimit&) = delete;

    // False in a build whose sanitizer keeps operator new its own.
    static bool Works();
    // Allocations refused so far, by any limit.
    static size_t RefusedCount();

private:
    size_t m_nPrevious;
};

// SPDX-License-Identifier: MIT
// The test executable's operator new and delete, which count allocations and
// the bytes held, and can be told to fail one: a deterministic way to run out
// of memory at any allocation of a call.
#pragma once

#include <cstddef>

// While one exists, the first `allowed` allocations succeed and every later
// one fails (std::bad_alloc, or nullptr from the nothrow forms). Not nested.
class AllocationBudget {
public:
    static constexpr std::size_t kUnlimited = static_cast<std::size_t>(-1);

    explicit AllocationBudget(std::size_t allowed);
    ~AllocationBudget();
    AllocationBudget(const AllocationBudget&) = delete;
    AllocationBudget& operator=(const AllocationBudget&) = delete;

    // Allocations that succeeded, and frees of any memory, under this budget.
    std::size_t Allocations() const;
    std::size_t Frees() const;
    // The most bytes held at once by the blocks allocated under this budget
    // (as the allocator sized them).
    std::size_t PeakBytes() const;
};

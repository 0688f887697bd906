// SPDX-License-Identifier: MIT
#include "failing_allocator.h"

#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

// Atomics: other tests of the executable allocate from several threads.
std::atomic<bool> budgeted{false};
// Read only while `budgeted` is true; `kUnlimited` here means that no allocation is refused.
std::atomic<std::size_t> remaining{0};
std::atomic<std::size_t> allocations{0};
std::atomic<std::size_t> frees{0};
// Signed: a block allocated before the budget may be freed under it.
std::atomic<std::int64_t> held{0};
// Highest value `held` has reached under the current budget. It starts at 0 and only rises.
std::atomic<std::int64_t> peak{0};

// Adds the block's usable size to `held` (sign 1) or takes it away (sign -1), then raises `peak`
// if needed. The block must still be allocated, since malloc_usable_size reads it.
void Count(void* p, int sign) {
    const std::int64_t now = held += sign * static_cast<std::int64_t>(malloc_usable_size(p));
    std::int64_t most = peak.load();
    // A failed exchange reloads `most`, so the loop ends once this thread stored its total or
    // another stored one at least as high.
    while (now > most && !peak.compare_exchange_weak(most, now)) {
    }
}

// Takes one allocation from the budget; false once it is spent.
bool Granted() {
    if (!budgeted.load()) return true;
    std::size_t left = remaining.load();
    // The zero test repeats after each lost exchange, so threads racing for the last allocation
    // cannot take the count below zero. With 2 allowed, the count goes 2, 1, 0 and the third
    // request is refused.
    do {
        if (left == 0) return false;
    } while (!remaining.compare_exchange_weak(left, left == AllocationBudget::kUnlimited ? left : left - 1));
    return true;
}

// Returns nullptr when the budget is spent or the allocator fails; only successes are counted.
void* Allocate(std::size_t size, std::size_t alignment) {
    if (!Granted()) return nullptr;
    // Neither malloc nor aligned_alloc promises a pointer for size 0.
    const std::size_t bytes = size == 0 ? 1 : size;
    // The plain forms pass alignment 0 and so take malloc. aligned_alloc gets a size rounded up to
    // a multiple of the alignment: 20 bytes at 32 become 51 / 32 * 32 = 32.
    void* p = alignment <= alignof(std::max_align_t)
                  ? std::malloc(bytes)
                  : std::aligned_alloc(alignment, (bytes + alignment - 1) / alignment * alignment);
    if (p != nullptr && budgeted.load()) {
        ++allocations;
        Count(p, 1);
    }
    return p;
}

void* AllocateOrThrow(std::size_t size, std::size_t alignment) {
    void* p = Allocate(size, alignment);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

// Serves both kinds of block, as std::free accepts what malloc and aligned_alloc return.
void Free(void* p) {
    if (p == nullptr) return;
    if (budgeted.load()) {
        ++frees;
        // Must come before std::free, while the size can still be read.
        Count(p, -1);
    }
    std::free(p);
}

}  // namespace

AllocationBudget::AllocationBudget(std::size_t allowed) {
    remaining = allowed;
    allocations = 0;
    frees = 0;
    held = 0;
    peak = 0;
    // Set last, so that no allocation is measured against the previous budget's counters.
    budgeted = true;
}

// The counters keep their values until the next constructor resets them.
AllocationBudget::~AllocationBudget() { budgeted = false; }

std::size_t AllocationBudget::Allocations() const { return allocations.load(); }
std::size_t AllocationBudget::Frees() const { return frees.load(); }
std::size_t AllocationBudget::PeakBytes() const { return static_cast<std::size_t>(peak.load()); }

// Every replaceable form, so that no allocation of a call escapes the budget
// and every block goes back to the allocator it came from.
void* operator new(std::size_t size) { return AllocateOrThrow(size, 0); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size, 0); }
void* operator new(std::size_t size, std::align_val_t a) { return AllocateOrThrow(size, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return AllocateOrThrow(size, static_cast<std::size_t>(a)); }
// The nothrow forms hand on the nullptr that the throwing forms turn into std::bad_alloc.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size, 0); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size, 0); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return Allocate(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return Allocate(size, static_cast<std::size_t>(a));
}
void operator delete(void* p) noexcept { Free(p); }
void operator delete[](void* p) noexcept { Free(p); }
// The size and alignment arguments are not needed: the allocator knows its own blocks.
void operator delete(void* p, std::size_t) noexcept { Free(p); }
void operator delete[](void* p, std::size_t) noexcept { Free(p); }
void operator delete(void* p, std::align_val_t) noexcept { Free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { Free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { Free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { Free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { Free(p); }

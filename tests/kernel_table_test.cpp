// SPDX-License-Identifier: MIT
// The kernel tables: each ends with its plain version, has no other, and
// runs its first usable version, which in a build without the vector
// versions is the plain one.
#include "cpu/kernel_table.h"

#include <gtest/gtest.h>

#include <string>

#include "nearest/grid/block_fill.h"
#include "nearest/grid/candidate_lists.h"
#include "nearest/remap/diffusion_rows.h"
#include "nearest/kernels/nearest_kernels.h"
#include "nearest/kernels/nearest_one.h"
#include "neuquant/neural_net.h"
#include "pixels/pixel_order.h"
#include "test_support.h"

using namespace tintsort;

namespace {

// Taking the table by reference to an array lets the compiler deduce N, so the loop bound follows
// the table when a version is added or dropped.
template <typename Function, std::size_t N>
void ExpectWellFormed(const KernelVersion<Function> (&table)[N]) {
    // Stops before the last entry, which the next check covers; a table of one entry passes with
    // no iterations.
    for (std::size_t i = 0; i + 1 < N; ++i) EXPECT_NE(table[i].isa, Isa::kPlain) << table[i].name;
    EXPECT_EQ(PlainVersion(table).isa, Isa::kPlain);
    const auto usable = UsableVersions(table);
    // Calling front() or back() on an empty vector is undefined, so this must stop the helper; it
    // returns from the helper alone, and the test goes on to the next table.
    ASSERT_FALSE(usable.empty());
    EXPECT_EQ(FirstUsable(table), usable.front().function);
    EXPECT_EQ(usable.back().function, PlainVersion(table).function);
    // With one usable version, front and back are the same entry, so the checks above already make
    // FirstUsable the plain function.
    if (!TINTSORT_VECTOR) {
        EXPECT_EQ(usable.size(), 1u);
    }
}

// Each block ends its trace before the next table, so a failure carries the label of its own table
// only.
TEST(KernelTables, EachEndsWithItsPlainVersionAndRunsTheFirstUsable) {
    {
        SCOPED_TRACE("pixel order");
        ExpectWellFormed(kSwapOuterBytesKernels);
    }
    {
        SCOPED_TRACE("nearest block");
        ExpectWellFormed(kNearestBlockKernels);
    }
    {
        SCOPED_TRACE("nearest one colour");
        ExpectWellFormed(kNearestOneKernels);
    }
    {
        SCOPED_TRACE("candidate lists");
        ExpectWellFormed(kKeepCandidatesKernels);
    }
    {
        SCOPED_TRACE("block fill");
        ExpectWellFormed(kFillBlockKernels);
    }
    {
        SCOPED_TRACE("diffusion rows");
        ExpectWellFormed(kDiffuseRowsKernels);
        ExpectWellFormed(kDampedRowsKernels);
    }
    {
        SCOPED_TRACE("training pass");
        ExpectWellFormed(kTrainingPasses);
    }
}

}  // namespace

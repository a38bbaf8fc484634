// MuPDF's allocations for a document, held to a budget: counted exactly, refused beyond it.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/mupdf_budget.h"

namespace {

// One mebibyte, 1048576 bytes; the sizes below are chosen around it, so 600000 plus 500000
// (1100000) goes over while 900000 alone fits.
constexpr std::size_t kBudget = 1 << 20;

TEST(MupdfBudget, CountsEveryBlockUntilItIsFreed)
{
    MupdfBudget budget(kBudget);
    fz_alloc_context* a = budget.Allocator();
    void* small = a->malloc(a->user, 100);
    void* large = a->malloc(a->user, 200000);
    ASSERT_TRUE(small && large);
    // Only a lower bound of 100 + 200000 is asked for, so any bookkeeping the budget adds to each
    // block does not fail the check.
    EXPECT_GE(budget.Used(), 200100u);
    small = a->realloc(a->user, small, 5000);
    ASSERT_TRUE(small);
    EXPECT_GE(budget.Used(), 205000u);
    large = a->realloc(a->user, large, 10);
    ASSERT_TRUE(large);
    // With the small block now at 5000, a count under 50000 shows that the large block's old
    // 200000 bytes were given back, not kept.
    EXPECT_LT(budget.Used(), 50000u) << "the large block shrunk";
    // A realloc from null behaves as a malloc, and its block is counted like any other.
    void* fromNull = a->realloc(a->user, nullptr, 300);
    ASSERT_TRUE(fromNull);
    a->free(a->user, small);
    a->free(a->user, large);
    // A realloc to size 0 releases the block and returns null; after it and the two frees, and a
    // free of null that must change nothing, the count has to be back at 0.
    EXPECT_EQ(a->realloc(a->user, fromNull, 0), nullptr);
    a->free(a->user, nullptr);
    EXPECT_EQ(budget.Used(), 0u);
}

TEST(MupdfBudget, RefusesBeyondTheBudgetAndKeepsTheOldBlock)
{
    MupdfBudget budget(kBudget);
    fz_alloc_context* a = budget.Allocator();
    // SIZE_MAX is refused as well, so a size that would wrap around when added to the count cannot
    // get through.
    EXPECT_EQ(a->malloc(a->user, kBudget + 1), nullptr);
    EXPECT_EQ(a->malloc(a->user, SIZE_MAX), nullptr);
    EXPECT_EQ(budget.Used(), 0u);

    // Filled with a known byte so that the refused realloc below can be shown to leave the
    // contents alone.
    auto* block = static_cast<char*>(a->malloc(a->user, 600000));
    ASSERT_NE(block, nullptr);
    std::memset(block, 'x', 600000);
    const std::size_t used = budget.Used();
    EXPECT_EQ(a->malloc(a->user, 500000), nullptr) << "together beyond the budget";
    // A refused realloc returns null but leaves the old block valid, filled and counted as before.
    EXPECT_EQ(a->realloc(a->user, block, kBudget + 1), nullptr);
    EXPECT_EQ(budget.Used(), used);
    EXPECT_EQ(block[0], 'x');
    EXPECT_EQ(block[599999], 'x');
    // Growing within the budget counts the old block only once.
    block = static_cast<char*>(a->realloc(a->user, block, 900000));
    ASSERT_NE(block, nullptr);
    // The 600000 bytes already written survive the move to the larger block.
    EXPECT_EQ(block[599999], 'x');
    {
        // The budget stops refusing only while this object is in scope; a request of twice the
        // budget succeeds.
        const MupdfBudget::Lifted lifted(&budget);
        void* beyond = a->malloc(a->user, 2 * kBudget);
        EXPECT_NE(beyond, nullptr) << "lifted";
        a->free(a->user, beyond);
    }
    // The block still holds 900000 bytes, so 500000 more would make 1400000, over the budget.
    EXPECT_EQ(a->malloc(a->user, 500000), nullptr) << "in force again";
    a->free(a->user, block);
    EXPECT_EQ(budget.Used(), 0u);
}

// Through MuPDF: a refused allocation becomes MuPDF's own error, the context goes on, and all it
// held comes back when it is dropped.
TEST(MupdfBudget, MupdfThrowsOnARefusalAndGivesEverythingBack)
{
    // 16 MiB, so the 32 MiB request below is over the budget on its own.
    MupdfBudget budget(16 << 20);
    // The context takes the budget's allocator, Of finds the budget again from the context, and
    // the context's own setup is already counted.
    fz_context* ctx = fz_new_context(budget.Allocator(), nullptr, FZ_STORE_DEFAULT);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(MupdfBudget::Of(ctx), &budget);
    EXPECT_GT(budget.Used(), 0u);
    bool refused = false;
    fz_try(ctx) fz_free(ctx, fz_malloc(ctx, 32 << 20));
    // fz_malloc throws when the budget refuses, and the caught message names malloc.
    fz_catch(ctx) refused = std::strstr(fz_caught_message(ctx), "malloc") != nullptr;
    EXPECT_TRUE(refused);
    // After the throw the context still works, and a 1 MiB request fits.
    void* fits = fz_malloc_no_throw(ctx, 1 << 20);
    EXPECT_NE(fits, nullptr);
    fz_free(ctx, fits);
    fz_drop_context(ctx);
    EXPECT_EQ(budget.Used(), 0u);

    // A context made with a null allocator uses MuPDF's default, which belongs to no budget.
    fz_context* other = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    EXPECT_EQ(MupdfBudget::Of(other), nullptr);
    fz_drop_context(other);
}

}  // namespace

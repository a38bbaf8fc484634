// MuPDF's allocations for one document, held to a budget. A damaged or hostile document can ask
// for gigabytes with a few hundred bytes (an image of absurd size, a table of a billion
// entries); beyond the budget an allocation fails as if the system had no more, and MuPDF's
// own handling takes over: it empties its store and tries again, and otherwise the page fails
// or is drawn without the image.
#pragma once

#include <cstddef>

extern "C" {
#include <mupdf/fitz.h>
}

class MupdfBudget {
public:
    explicit MupdfBudget(std::size_t budget);
    MupdfBudget(const MupdfBudget&) = delete;
    MupdfBudget& operator=(const MupdfBudget&) = delete;

    // For fz_new_context; it must outlive the context. One context (one thread) at a time.
    fz_alloc_context* Allocator() { return &m_allocator; }
    // The bytes held now, as the C library counts the blocks.
    std::size_t Used() const { return m_used; }

    // The budget of a context made with Allocator(), else null.
    static MupdfBudget* Of(fz_context* ctx);

    // While one lives, the budget refuses nothing (the count goes on): for MuPDF's work on our
    // own data of a size we have bounded, where nothing of the document runs.
    class Lifted {
    public:
        explicit Lifted(MupdfBudget* budget);
        ~Lifted();
        Lifted(const Lifted&) = delete;
        Lifted& operator=(const Lifted&) = delete;

    private:
        MupdfBudget* m_budget;
        std::size_t m_saved = 0;
    };

private:
    // Whether a block of `size` bytes, in place of one of `replaced`, stays within the budget.
    bool Fits(std::size_t size, std::size_t replaced) const;
    static void* Malloc(void* user, std::size_t size);
    static void* Realloc(void* user, void* old, std::size_t size);
    static void Free(void* user, void* block);

    fz_alloc_context m_allocator;
    std::size_t m_budget;
    std::size_t m_used = 0;
};

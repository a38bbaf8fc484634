#include "engine/mupdf_budget.h"

#include <malloc.h>

#include <cstdint>
#include <cstdlib>

// Blocks are counted by the size the C library gives them (malloc_usable_size, which
// AddressSanitizer answers too): no header of our own, so MuPDF's blocks keep their alignment
// and the heap its layout. A request is checked by the size it asks for.

MupdfBudget::MupdfBudget(std::size_t budget) : m_allocator{this, Malloc, Realloc, Free}, m_budget(budget) {}

MupdfBudget* MupdfBudget::Of(fz_context* ctx)
{
    return ctx && ctx->alloc.malloc == Malloc ? static_cast<MupdfBudget*>(ctx->alloc.user) : nullptr;
}

MupdfBudget::Lifted::Lifted(MupdfBudget* budget) : m_budget(budget)
{
    if (!m_budget) return;
    m_saved = m_budget->m_budget;
    m_budget->m_budget = SIZE_MAX;
}

MupdfBudget::Lifted::~Lifted()
{
    if (m_budget) m_budget->m_budget = m_saved;
}

bool MupdfBudget::Fits(std::size_t size, std::size_t replaced) const
{
    const std::size_t kept = m_used - replaced;
    return size <= m_budget && kept <= m_budget - size;
}

void* MupdfBudget::Malloc(void* user, std::size_t size)
{
    auto* self = static_cast<MupdfBudget*>(user);
    if (!self->Fits(size, 0)) return nullptr;
    void* block = std::malloc(size);
    if (block) self->m_used += malloc_usable_size(block);
    return block;
}

void* MupdfBudget::Realloc(void* user, void* old, std::size_t size)
{
    auto* self = static_cast<MupdfBudget*>(user);
    if (!old) return Malloc(user, size);
    if (size == 0) {
        Free(user, old);
        return nullptr;
    }
    const std::size_t oldSize = malloc_usable_size(old);
    // Refused, the old block stays as it was, as after a failed realloc.
    if (!self->Fits(size, oldSize)) return nullptr;
    void* block = std::realloc(old, size);
    if (!block) return nullptr;
    self->m_used = self->m_used - oldSize + malloc_usable_size(block);
    return block;
}

void MupdfBudget::Free(void* user, void* block)
{
    if (!block) return;
    auto* self = static_cast<MupdfBudget*>(user);
    self->m_used -= malloc_usable_size(block);
    std::free(block);
}

// Dropped files: the drop handle that WM_DROPFILES carries.
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "user/window_data.h"

namespace platform {
namespace {

// Each drop handle is a counter that starts past 0x30000 and steps by 8, so handles are nonzero
// and are not reused within a run.
struct Drops {
    std::mutex lock;
    // Drops not finished yet; those a window never finished go at exit.
    std::map<std::uintptr_t, std::vector<std::u16string>> live;
    std::uintptr_t next = 0x30000;
};

Drops& TheDrops()
{
    static Drops drops;
    return drops;
}

}  // namespace

// The names stay queryable until DragFinish erases the entry.
HDROP NewDrop(std::vector<std::u16string> names)
{
    Drops& drops = TheDrops();
    std::lock_guard lock(drops.lock);
    drops.next += 8;
    drops.live.emplace(drops.next, std::move(names));
    return reinterpret_cast<HDROP>(drops.next);
}

}  // namespace platform

// Index 0xFFFFFFFF gives the number of names, and a null buffer gives a name's length without the
// terminator. Otherwise up to size-1 characters are copied and terminated; for example, a
// 10-character name with size 5 copies 4. An unknown handle or index gives 0.
UINT DragQueryFileW(HDROP drop, UINT index, LPWSTR buffer, UINT size)
{
    platform::Drops& drops = platform::TheDrops();
    std::lock_guard lock(drops.lock);
    auto it = drops.live.find(reinterpret_cast<std::uintptr_t>(drop));
    if (it == drops.live.end()) return 0;
    const std::vector<std::u16string>& names = it->second;
    if (index == 0xFFFFFFFF) return static_cast<UINT>(names.size());
    if (index >= names.size()) return 0;
    const std::u16string& name = names[index];
    if (!buffer) return static_cast<UINT>(name.size());
    if (size == 0) return 0;
    const std::size_t n = std::min<std::size_t>(name.size(), size - 1);
    std::memcpy(buffer, name.data(), n * sizeof(WCHAR));
    buffer[n] = 0;
    return static_cast<UINT>(n);
}

void DragFinish(HDROP drop)
{
    platform::Drops& drops = platform::TheDrops();
    std::lock_guard lock(drops.lock);
    drops.live.erase(reinterpret_cast<std::uintptr_t>(drop));
}

// The window's own system menu: its items, GetSystemMenu/AppendMenu, and the popup that
// Alt+Space opens at the window's top-left corner.
#include <QAction>
#include <QMenu>

#include <unordered_set>

#include "user/window_data.h"

namespace platform {
namespace {

// Only menus in this set are used. Lookups through a handle whose window data is gone then fail
// instead of reaching freed items.
std::unordered_set<HMENU>& LiveMenus()
{
    static std::unordered_set<HMENU> menus;
    return menus;
}

// By position, the index is bounds-checked. By command, separators are skipped and the first item
// with the id is returned.
HMENU__::Item* FindItem(HMENU menu, UINT item, UINT flags)
{
    if (!menu || !LiveMenus().count(menu)) return nullptr;
    if (flags & MF_BYPOSITION) return item < menu->items.size() ? &menu->items[item] : nullptr;
    for (auto& entry : menu->items)
        if (!(entry.flags & MF_SEPARATOR) && entry.id == item) return &entry;
    return nullptr;
}

// Graying adds only MF_GRAYED, while ungraying clears both MF_GRAYED and MF_DISABLED.
void SetGrayed(HMENU menu, UINT id, bool grayed)
{
    if (HMENU__::Item* item = FindItem(menu, id, MF_BYCOMMAND))
        item->flags = grayed ? (item->flags | MF_GRAYED) : (item->flags & ~(MF_GRAYED | MF_DISABLED));
}

// The default items' states follow the window's style and state, as each opening finds them.
void UpdateStates(HWND hwnd, HMENU menu)
{
    // A window without a widget counts as neither minimized nor maximized.
    const QWidget* widget = hwnd->widget;
    const bool minimized = widget && widget->isMinimized();
    const bool maximized = widget && widget->isMaximized();
    SetGrayed(menu, SC_RESTORE, !(minimized || maximized));
    SetGrayed(menu, SC_MOVE, maximized);
    // Size is available only for a resizable frame in its normal state.
    SetGrayed(menu, SC_SIZE, !(hwnd->style & WS_THICKFRAME) || minimized || maximized);
    SetGrayed(menu, SC_MINIMIZE, !(hwnd->style & WS_MINIMIZEBOX) || minimized);
    SetGrayed(menu, SC_MAXIMIZE, !(hwnd->style & WS_MAXIMIZEBOX) || maximized);
}

}  // namespace

// Only top-level windows with WS_SYSMENU have one. It is built on first request with five
// commands, a separator and Close, registered as live, and given states that match the window.
HMENU SystemMenuOf(HWND hwnd)
{
    WindowData* data = DataOf(hwnd);
    if (!data || hwnd->parent || !(hwnd->style & WS_SYSMENU)) return nullptr;
    if (!data->systemMenu) {
        data->systemMenu = std::make_unique<HMENU__>();
        data->systemMenu->items = {
            {MF_STRING, SC_RESTORE, u"还原(&R)"},
            {MF_STRING, SC_MOVE, u"移动(&M)"},
            {MF_STRING, SC_SIZE, u"大小(&S)"},
            {MF_STRING, SC_MINIMIZE, u"最小化(&N)"},
            {MF_STRING, SC_MAXIMIZE, u"最大化(&X)"},
            {MF_SEPARATOR, 0, u""},
            {MF_STRING, SC_CLOSE, u"关闭(&C)\tAlt+F4"},
        };
        LiveMenus().insert(data->systemMenu.get());
        UpdateStates(hwnd, data->systemMenu.get());
    }
    return data->systemMenu.get();
}

// The CMenu object's handle is cleared so it does not keep the freed menu. The next GetSystemMenu
// builds a fresh default menu.
void ResetSystemMenu(HWND hwnd)
{
    WindowData* data = DataOf(hwnd);
    if (!data || !data->systemMenu) return;
    LiveMenus().erase(data->systemMenu.get());
    data->systemMenu.reset();
    data->systemMenuObject.m_hMenu = nullptr;
}

// A new QMenu is built from the items on each opening, after their states are refreshed. It
// deletes itself when closed, and popup() returns without waiting for a choice.
void ShowSystemMenu(HWND hwnd)
{
    WindowData* data = DataOf(hwnd);
    HMENU menu = SystemMenuOf(hwnd);
    if (!data || !data->window || !menu) return;
    UpdateStates(hwnd, menu);
    auto* popup = new QMenu(data->window);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    for (const auto& item : menu->items) {
        if (item.flags & MF_SEPARATOR) {
            popup->addSeparator();
            continue;
        }
        QAction* action = popup->addAction(ToQString(item.text));
        action->setEnabled(!(item.flags & (MF_GRAYED | MF_DISABLED)));
        if (item.flags & MF_CHECKED) {
            action->setCheckable(true);
            action->setChecked(true);
        }
        // The id is copied so the lambda does not refer to the item, which AppendMenuW can move
        // when the vector grows.
        const UINT_PTR id = item.id;
        // Posted once the menu has closed, as a chosen menu item's command is.
        QObject::connect(action, &QAction::triggered, [hwnd, id] { PostMessageW(hwnd, WM_SYSCOMMAND, id, 0); });
    }
    popup->popup(data->window->mapToGlobal(QPoint(0, 0)));
}

// Called as a window's data goes.
void ForgetMenu(HMENU menu) { LiveMenus().erase(menu); }

}  // namespace platform

// With revert set, the menu returns to its defaults and the result is null.
HMENU GetSystemMenu(HWND hwnd, BOOL revert)
{
    if (revert) {
        platform::ResetSystemMenu(hwnd);
        return nullptr;
    }
    return platform::SystemMenuOf(hwnd);
}

// Separators are stored with id 0 and empty text, and a null text becomes empty.
BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR id, LPCWSTR text)
{
    if (!menu || !platform::LiveMenus().count(menu)) return FALSE;
    const bool separator = (flags & MF_SEPARATOR) != 0;
    menu->items.push_back({flags, separator ? 0 : id, separator || !text ? u"" : text});
    return TRUE;
}

BOOL CMenu::AppendMenu(UINT flags, UINT_PTR id, LPCWSTR text) { return AppendMenuW(m_hMenu, flags, id, text); }

// Only the GRAYED and DISABLED bits are replaced. The previous bits are returned, or -1 when the
// item is not found.
UINT CMenu::EnableMenuItem(UINT item, UINT flags)
{
    HMENU__::Item* entry = platform::FindItem(m_hMenu, item, flags);
    if (!entry) return static_cast<UINT>(-1);
    const UINT previous = entry->flags & (MF_GRAYED | MF_DISABLED);
    entry->flags = (entry->flags & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
    return previous;
}

// -1 for a null menu or one no longer live.
int CMenu::GetMenuItemCount() const
{
    return m_hMenu && platform::LiveMenus().count(m_hMenu) ? static_cast<int>(m_hMenu->items.size()) : -1;
}

// A separator gives 0, and a position out of range gives -1 as a UINT.
UINT CMenu::GetMenuItemID(int position) const
{
    const HMENU__::Item* entry = platform::FindItem(m_hMenu, static_cast<UINT>(position), MF_BYPOSITION);
    if (!entry) return static_cast<UINT>(-1);
    return entry->flags & MF_SEPARATOR ? 0 : static_cast<UINT>(entry->id);
}

// Only the grayed, disabled, checked and separator bits are reported, or -1 when the item is not
// found.
UINT CMenu::GetMenuState(UINT item, UINT flags) const
{
    const HMENU__::Item* entry = platform::FindItem(m_hMenu, item, flags);
    return entry ? entry->flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_SEPARATOR) : static_cast<UINT>(-1);
}

// A missing item empties text and returns 0.
int CMenu::GetMenuString(UINT item, CString& text, UINT flags) const
{
    const HMENU__::Item* entry = platform::FindItem(m_hMenu, item, flags);
    text = entry ? CString(entry->text) : CString();
    return text.GetLength();
}

// Dialogs from templates: the window and its controls in dialog units, the modal run, data
// exchange, and the dialog manager's keyboard rules.
#include <QEventLoop>
#include <QPointer>

#include <algorithm>

#include "user/controls_internal.h"
#include "platform/application.h"
#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/resources.h"
#include "user/ui_thread.h"
#include "user/window_data.h"

namespace platform {
namespace {

// The low four bits of a button's style hold its type. Only the push and default push types make a
// control count as a push button when Enter is pressed.
constexpr DWORD kButtonTypeMask = 0xF;
constexpr DWORD kPushButton = 0x0;
constexpr DWORD kDefPushButton = 0x1;

// A dialog is pushed after its window is shown and removed once its loop returns, so
// InnermostModal gives the most recently started run that is still going.
std::vector<HWND> g_modal;  // dialogs in DoModal, innermost last

// Only ASCII A–Z in name is lowered, so lowerCaseClass must already be lower case. For example,
// "ComboBox" matches u"combobox", but nothing matches a pattern that holds capitals.
bool IsClass(std::u16string_view name, std::u16string_view lowerCaseClass)
{
    return name.size() == lowerCaseClass.size() &&
           std::equal(name.begin(), name.end(), lowerCaseClass.begin(), [](char16_t a, char16_t b) {
               return (a >= u'A' && a <= u'Z' ? char16_t(a - u'A' + u'a') : a) == b;
           });
}

// The object GetDlgItem gives for a control nothing is bound to: of the control's class, so
// that it may be used as one (static_cast<CComboBox*>(GetDlgItem(id))).
std::unique_ptr<CWnd> WrapperFor(std::u16string_view className)
{
    if (IsClass(className, u"button")) return std::make_unique<CButton>();
    if (IsClass(className, u"combobox")) return std::make_unique<CComboBox>();
    if (IsClass(className, u"edit")) return std::make_unique<CEdit>();
    if (IsClass(className, u"static")) return std::make_unique<CStatic>();
    if (IsClass(className, u"syslistview32")) return std::make_unique<CListCtrl>();
    return std::make_unique<CWnd>();
}

// CustomizeWindowHint limits the frame to the hints added here. WS_CAPTION spans two style bits,
// and both must be set before a title bar is asked for.
Qt::WindowFlags FlagsFor(DWORD style)
{
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint;
    if ((style & WS_CAPTION) == WS_CAPTION) flags |= Qt::WindowTitleHint;
    if (style & WS_SYSMENU) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (style & WS_MINIMIZEBOX) flags |= Qt::WindowMinimizeButtonHint;
    if (style & WS_MAXIMIZEBOX) flags |= Qt::WindowMaximizeButtonHint;
    return flags;
}

// A control is a tab stop only while it has WS_TABSTOP, has a widget, and that widget is shown and
// enabled.
bool IsTabStop(HWND control)
{
    return (control->style & WS_TABSTOP) && control->widget && !control->widget->isHidden() &&
           control->widget->isEnabled();
}

// Walks the children cyclically in creation order, skipping any that are not tab stops. When from
// is not a child, start is -1 or n, so the first step lands on index 0 going forward or n-1 going
// backward. Example with n=3 going backward from index 0: ((0-1)%3+3)%3 = 2. With no children the
// loop never runs, so there is no modulo by zero and the result is null.
HWND NextTabStop(HWND dialog, HWND from, bool backwards)
{
    const std::vector<HWND> children = ChildWindows(dialog);
    const int n = static_cast<int>(children.size());
    const auto found = std::find(children.begin(), children.end(), from);
    const int start = found != children.end() ? static_cast<int>(found - children.begin()) : (backwards ? n : -1);
    for (int step = 1; step <= n; ++step) {
        const int i = ((start + (backwards ? -step : step)) % n + n) % n;
        if (IsTabStop(children[i])) return children[i];
    }
    return nullptr;
}

// The control's callback captures raw handles, so both are checked for life before the command is
// sent. The id goes in the low word and the notification code in the high word.
void NotifyParent(HWND dialog, HWND control, WORD code)
{
    if (!IsWindow(dialog) || !IsWindow(control)) return;
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(control->id, code), reinterpret_cast<LPARAM>(control));
}

// Dialog units become pixels: x values are scaled by base.cx/4 and y values by base.cy/8, with
// MulDiv rounding halves away from zero. Example with base {7,16}: x=10 gives 70/4 = 17.5, rounded
// to 18; cy=14 gives 224/8 = 28.
HWND CreateControl(HWND dialog, WindowWidget* parent, const DialogItemTemplate& item, SIZE base)
{
    RECT pixels{};
    pixels.left = MulDiv(item.x, base.cx, 4);
    pixels.top = MulDiv(item.y, base.cy, 8);
    pixels.right = pixels.left + MulDiv(item.cx, base.cx, 4);
    pixels.bottom = pixels.top + MulDiv(item.cy, base.cy, 8);

    auto* control = new HWND__;
    control->parent = dialog;
    control->id = item.id;
    control->style = item.style;
    control->exStyle = item.exStyle;
    control->text = std::u16string(item.text);
    auto* data = new WindowData;
    control->data = data;
    const bool button = IsClass(item.className, u"button");
    const DWORD type = item.style & kButtonTypeMask;
    data->pushButton = button && (type == kPushButton || type == kDefPushButton);
    data->defaultButton = button && type == kDefPushButton;
    // The wrapper is owned by the window data, and the handle's wnd points to it until DDX_Control
    // rebinds it.
    data->wrapper = WrapperFor(item.className);
    data->wrapper->m_hWnd = control;
    control->wnd = data->wrapper.get();

    QWidget* widget =
        CreateControlWidget(item, parent, pixels, [dialog, control](WORD code) { NotifyParent(dialog, control, code); });
    // When no widget can be made, the wrapper's handle is cleared before the data that owns it is
    // deleted, and the half-built handle is freed without being registered.
    if (!widget) {
        data->wrapper->m_hWnd = nullptr;
        delete data;
        delete control;
        return nullptr;
    }
    control->widget = widget;
    // The control is registered and appended only after its widget exists. The children list
    // therefore keeps template order, and NextTabStop relies on that order.
    RegisterWindow(control);
    DataOf(dialog)->children.push_back(control);

    return control;
}

bool CreateFromTemplate(CDialog& dialog, const DialogTemplate& dialogTemplate, HWND owner)
{
    auto* handle = new HWND__;
    handle->wnd = &dialog;
    handle->style = dialogTemplate.style;
    handle->exStyle = dialogTemplate.exStyle;
    handle->text = std::u16string(dialogTemplate.caption);
    auto* data = new WindowData;
    data->isDialog = true;
    handle->data = data;

    // A template without DS_SETFONT gets the desktop face at 9 points.
    const QFont font = (dialogTemplate.style & DS_SETFONT)
                           ? DialogFont(dialogTemplate.fontFace, dialogTemplate.pointSize, dialogTemplate.weight,
                                        dialogTemplate.italic != 0)
                           : DialogFont(u"", 9, 0, false);
    // The base units are kept on the dialog's data so that later conversions use the same units as
    // the layout below.
    data->baseUnits = BaseUnitsOf(font);
    const SIZE base = data->baseUnits;

    QWidget* ownerWidget = owner ? owner->widget : nullptr;
    auto* window = new WindowWidget(handle, ownerWidget, FlagsFor(dialogTemplate.style));
    data->window = window;
    data->surface = window->Surface();
    handle->widget = window;
    window->setFont(font);
    window->setWindowTitle(ToQString(dialogTemplate.caption));
    // The template gives the client area; there is no sizing border.
    window->setFixedSize(MulDiv(dialogTemplate.cx, base.cx, 4), MulDiv(dialogTemplate.cy, base.cy, 8));
    window->SyncSurfaceSize();
    window->setAcceptDrops((dialogTemplate.exStyle & WS_EX_ACCEPTFILES) != 0);
    dialog.m_hWnd = handle;
    RegisterWindow(handle);

    // The Qt tab order is chained in template order, counting only widgets that accept tab focus.
    QWidget* previous = nullptr;
    for (std::size_t i = 0; i < dialogTemplate.itemCount; ++i) {
        HWND control = CreateControl(handle, window, dialogTemplate.items[i], base);
        if (!control) {
            // If any control fails, the whole dialog is torn down and creation reports failure.
            DestroyWindowHandle(handle);
            return false;
        }
        if (control->widget->focusPolicy() & Qt::TabFocus) {
            if (previous) QWidget::setTabOrder(previous, control->widget);
            previous = control->widget;
        }
    }

    // WM_INITDIALOG receives the first tab stop in wParam. The handler may destroy the window, so
    // the handle is checked for life before anything else. A nonzero return gives focus to the
    // first tab stop.
    const LRESULT focusDefault =
        dialog.WindowProc(WM_INITDIALOG, reinterpret_cast<WPARAM>(NextTabStop(handle, nullptr, false)), 0);
    if (!IsWindow(handle)) return false;
    if (focusDefault) {
        if (HWND first = NextTabStop(handle, nullptr, false)) first->widget->setFocus(Qt::OtherFocusReason);
    }
    return true;
}

}  // namespace

HWND InnermostModal() { return g_modal.empty() ? nullptr : g_modal.back(); }

bool HandleDialogKey(HWND dialog, QWidget* focus, int key, Qt::KeyboardModifiers modifiers)
{
    // Focus on the dialog itself counts as no control, so Tab then starts from the first tab stop.
    HWND control = HandleOfWidget(focus);
    if (control == dialog) control = nullptr;
    const bool plain = modifiers == Qt::NoModifier;
    const bool shift = modifiers == Qt::ShiftModifier;

    // Shift+Tab may arrive as Backtab with or without the Shift modifier, so both forms move
    // backward. The key is consumed even when no tab stop exists.
    if ((key == Qt::Key_Tab && (plain || shift)) || (key == Qt::Key_Backtab && (plain || shift))) {
        const bool backwards = key == Qt::Key_Backtab || shift;
        if (HWND next = NextTabStop(dialog, control, backwards))
            next->widget->setFocus(backwards ? Qt::BacktabFocusReason : Qt::TabFocusReason);
        return true;
    }
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && plain) {
        // The focused push button, else the default button's command (IDOK without one),
        // even when that button is hidden; a disabled default button gives nothing.
        if (control && control->data->pushButton && IsWindowEnabled(control)) {
            SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(control->id, BN_CLICKED), reinterpret_cast<LPARAM>(control));
            return true;
        }
        WORD defaultId = IDOK;
        for (HWND child : ChildWindows(dialog))
            if (child->data->defaultButton) {
                defaultId = child->id;
                break;
            }
        HWND defaultButton = ::GetDlgItem(dialog, defaultId);
        // When no control has the default id, the command is still sent, with a null lParam.
        if (!defaultButton || IsWindowEnabled(defaultButton))
            SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(defaultId, BN_CLICKED),
                         reinterpret_cast<LPARAM>(defaultButton));
        return true;
    }
    // Escape sends IDCANCEL whether or not the dialog has such a button.
    if (key == Qt::Key_Escape && plain) {
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                     reinterpret_cast<LPARAM>(::GetDlgItem(dialog, IDCANCEL)));
        return true;
    }
    if (key == Qt::Key_F1 && plain) {
        SendMessageW(dialog, WM_COMMAND, ID_HELP, 0);
        return true;
    }
    return false;
}

}  // namespace platform

using platform::DataOf;

// WM_INITDIALOG goes to OnInitDialog, and its result decides default focus. IDOK and IDCANCEL are
// routed to OnOK and OnCancel.
BEGIN_MESSAGE_MAP(CDialog, CWnd)
    {WM_INITDIALOG, 0, 0, 0, AFX_THUNK(return self_->OnInitDialog())},
    ON_COMMAND(IDOK, &CDialog::OnOK)
    ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CDialogEx, CDialog)
END_MESSAGE_MAP()

CDialog::CDialog(UINT templateId, CWnd* parent) : m_nIDHelp(templateId), m_pParentWnd(parent) {}

CDialog::~CDialog() = default;

// Returns -1 off the UI thread, while a window already exists, when the template is missing, or
// when creation fails. m_nIDHelp serves as the template id.
INT_PTR CDialog::DoModal()
{
    using namespace platform;
    if (!IsUiThread() || m_hWnd) return -1;
    const DialogTemplate* dialogTemplate = FindDialogTemplate(m_nIDHelp);
    if (!dialogTemplate) return -1;
    EnsureWindowEventFilter();
    EnsureSurfaceProvider();

    // The owner: the parent's window, else the main window unless this is it.
    HWND owner = nullptr;
    CWnd* ownerWnd = m_pParentWnd ? m_pParentWnd : AfxGetMainWnd();
    // The owner is walked up to its top-level window, since a child cannot own a modal dialog.
    if (ownerWnd && ownerWnd != this && DataOf(ownerWnd->m_hWnd)) {
        owner = ownerWnd->m_hWnd;
        while (owner->parent) owner = owner->parent;
        if (!DataOf(owner)->window) owner = nullptr;  // a message-only window owns nothing
    }
    // The owner is disabled only if it was enabled, so re-enabling it afterward never enables a
    // window that something else had disabled.
    const bool disableOwner = owner && ::IsWindowEnabled(owner);
    if (disableOwner) ::EnableWindow(owner, FALSE);

    // These are reset before creation because OnInitDialog may call EndDialog. When it does,
    // m_ended skips the run entirely.
    m_ended = false;
    m_nModalResult = -1;
    if (!CreateFromTemplate(*this, *dialogTemplate, owner)) {
        if (disableOwner) ::EnableWindow(owner, TRUE);
        return -1;
    }
    const HWND self = m_hWnd;
    if (!m_ended) {
        WindowWidget* window = DataOf(self)->window;
        if (owner) window->setWindowModality(Qt::WindowModal);
        CenterWindow();
        window->show();
        window->activateWindow();
        g_modal.push_back(self);
        // The queued call runs once the loop is processing events. Any action waiting in
        // TakeDialogAction is then applied to this dialog, provided it still exists.
        QMetaObject::invokeMethod(
            window,
            [self] {
                if (!IsWindow(self)) return;
                if (auto action = TakeDialogAction()) action(self);
            },
            Qt::QueuedConnection);
        QEventLoop loop;
        m_loop = &loop;
        // A window destroyed without EndDialog ends its run too.
        QObject::connect(window, &QObject::destroyed, &loop, [&loop] { loop.exit(); });
        // The check is repeated because an exit() made before exec() starts would not stop the
        // loop.
        if (!m_ended) loop.exec(QEventLoop::DialogExec);
        m_loop = nullptr;
        g_modal.erase(std::remove(g_modal.begin(), g_modal.end(), self), g_modal.end());
    }
    // The owner comes back before this window goes, so that it takes the activation.
    if (disableOwner) ::EnableWindow(owner, TRUE);
    if (owner && DataOf(owner) && owner->widget) owner->widget->activateWindow();
    // The window is destroyed here only if it is still this dialog's handle, so a window already
    // destroyed elsewhere is not destroyed twice.
    if (m_hWnd == self) DestroyWindow();
    // If the window went away without EndDialog, this is still the -1 set before creation.
    return m_nModalResult;
}

// This only records the result and stops the loop. DoModal destroys the window after the loop
// returns.
void CDialog::EndDialog(int result)
{
    m_nModalResult = result;
    m_ended = true;
    if (m_loop) static_cast<QEventLoop*>(m_loop)->exit();
}

// Pushes member values into the controls through DoDataExchange. TRUE asks for default focus.
BOOL CDialog::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

// The result is TRUE in every case, so OnOK always ends the dialog with IDOK.
BOOL CDialog::UpdateData(BOOL saveAndValidate)
{
    CDataExchange exchange(this, saveAndValidate);
    DoDataExchange(&exchange);
    return TRUE;
}

void CDialog::DoDataExchange(CDataExchange*) {}

void CDialog::OnOK()
{
    if (!UpdateData(TRUE)) return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

// Returns FALSE when the handle has no CDialog object behind it.
BOOL EndDialog(HWND dialog, INT_PTR result)
{
    auto* wnd = dynamic_cast<CDialog*>(CWnd::FromHandle(dialog));
    if (!wnd) return FALSE;
    wnd->EndDialog(static_cast<int>(result));
    return TRUE;
}

// Binding happens only once: a control that already has a handle, or an id with no item, is left
// alone. Otherwise the handle's wnd is switched, under the window lock, from the default wrapper
// to this object.
void DDX_Control(CDataExchange* dx, int id, CWnd& control)
{
    if (control.m_hWnd || !dx || !dx->m_pDlgWnd) return;
    HWND item = ::GetDlgItem(dx->m_pDlgWnd->m_hWnd, id);
    if (!item) return;
    control.m_hWnd = item;
    std::lock_guard lock(platform::WindowLock());
    item->wnd = &control;
}

// Between dialogs and controls: how a dialog makes the widget of a template item, and how
// messages sent to a control reach it.
#pragma once

#include <functional>

#include "platform/resources.h"
#include "platform/types.h"

class QWidget;

namespace platform {

// Creates the widget of one template item as a child of parent, at the given pixel rectangle.
// notify(code) is called on the user-interface thread when the control notifies its parent
// (BN_CLICKED, ...); the dialog turns it into WM_COMMAND. Returns null for an unknown class.
QWidget* CreateControlWidget(const DialogItemTemplate& item, QWidget* parent, const RECT& pixels,
                             std::function<void(WORD code)> notify);

// Handles a message sent to a control's window (BM_*, CB_*, LVM_*, WM_SETTEXT, WM_GETTEXT,
// WM_GETTEXTLENGTH ...). Returns false when the control does not handle it.
bool ControlWindowProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

}  // namespace platform

// Shared by the control files: text conversion and the report-view list.
#pragma once

#include <QString>

#include "platform/resources.h"
#include "platform/types.h"
#include "user/qt_text.h"

class QWidget;

namespace platform::controls {

// Copies as much of text as fits into a buffer of size characters, zero included, as
// WM_GETTEXT does; returns the number of characters copied.
LRESULT CopyText(const QString& text, std::size_t size, WCHAR* buffer);

QWidget* CreateListView(DWORD style, QWidget* parent);
// The LVM_* messages; false when widget is no list view or the message is not one of them.
bool ListViewProc(QWidget* widget, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

}  // namespace platform::controls

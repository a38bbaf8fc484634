// A top-level window with a caption, made directly on a widget, for tests of what finds,
// owns or shows top-level windows.
#pragma once

#include <QString>
#include <QWidget>

#include <string>

#include "../../platform/src/window_internal.h"

class TopLevelWindow {
public:
    explicit TopLevelWindow(const std::u16string& caption)
    {
        m_widget.setWindowTitle(QString::fromStdU16String(caption));
        m_widget.resize(320, 200);
        m_handle.widget = &m_widget;
        m_handle.text = caption;
        platform::RegisterWindow(&m_handle);
    }
    ~TopLevelWindow() { platform::UnregisterWindow(&m_handle); }
    TopLevelWindow(const TopLevelWindow&) = delete;
    TopLevelWindow& operator=(const TopLevelWindow&) = delete;

    HWND hwnd() { return &m_handle; }
    QWidget& widget() { return m_widget; }

private:
    QWidget m_widget;
    HWND__ m_handle;
};

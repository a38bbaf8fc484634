// Controls of dialog templates over Qt widgets, and the messages sent to them.
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>
#include <limits>
#include <vector>

#include "user/controls_internal.h"
#include "user/controls_list.h"
#include "platform/controls.h"
#include "user/window_internal.h"

namespace platform {
namespace {

using controls::CopyText;

// Every control carries its template style and its place in template order: radio groups and
// arrow keys follow that order whatever the widgets' stacking.
constexpr const char* kStyleProperty = "folivantStyle";
// A widget counts as a control only when it has this property, and its values come from
// g_nextOrder, so they rise with each control created.
constexpr const char* kOrderProperty = "folivantOrder";
// The window text of controls that show none, or show it changed (static mnemonics).
constexpr const char* kTextProperty = "folivantText";

// Gives 0 for a widget without the style property.
DWORD StyleOf(const QWidget* widget) { return widget->property(kStyleProperty).toUInt(); }

bool IsControl(const QWidget* widget) { return widget && widget->property(kOrderProperty).isValid(); }

// The controls of widget's group: from the last control at or before it with WS_GROUP up to the
// next control with WS_GROUP, in template order.
std::vector<QWidget*> GroupOf(QWidget* widget)
{
    // Example: controls A (WS_GROUP), B, C, D (WS_GROUP), E in that order; for C, first walks back
    // to A and last stops at D, giving A, B, C, while for D it gives D, E. With no WS_GROUP before
    // the widget, the group starts at the first control.
    std::vector<QWidget*> items;
    if (QWidget* parent = widget->parentWidget()) {
        for (QObject* child : parent->children()) {
            auto* sibling = qobject_cast<QWidget*>(child);
            if (IsControl(sibling)) items.push_back(sibling);
        }
    }
    std::sort(items.begin(), items.end(), [](const QWidget* a, const QWidget* b) {
        return a->property(kOrderProperty).toULongLong() < b->property(kOrderProperty).toULongLong();
    });
    const auto self = std::find(items.begin(), items.end(), widget);
    // A widget that is not a control forms a group of one.
    if (self == items.end()) return {widget};
    auto first = self;
    while (first != items.begin() && !(StyleOf(*first) & WS_GROUP)) --first;
    auto last = self + 1;
    while (last != items.end() && !(StyleOf(*last) & WS_GROUP)) ++last;
    return {first, last};
}

// Arrow keys move the focus through the group, wrapping around, past hidden, disabled and
// static controls; an automatic radio button reached this way gets checked.
bool HandleGroupArrow(QWidget* widget, QKeyEvent* event);

class PushButton final : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (!HandleGroupArrow(this, event)) QPushButton::keyPressEvent(event);
    }
};

class RadioButton final : public QRadioButton {
public:
    RadioButton(bool automatic, QWidget* parent) : QRadioButton(parent), m_automatic(automatic)
    {
        setAutoExclusive(false);  // the group is ours, from WS_GROUP
    }
    bool Automatic() const { return m_automatic; }

protected:
    // A non-automatic radio button ignores clicks, leaving its state to BM_SETCHECK; an automatic
    // one checks itself and clears the other radio buttons of its group, leaving check boxes there
    // alone.
    void nextCheckState() override
    {
        if (!m_automatic) return;
        setChecked(true);
        for (QWidget* other : GroupOf(this))
            if (auto* radio = dynamic_cast<QRadioButton*>(other); radio && radio != this) radio->setChecked(false);
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        if (!HandleGroupArrow(this, event)) QRadioButton::keyPressEvent(event);
    }

private:
    bool m_automatic;
};

class CheckBox final : public QCheckBox {
public:
    CheckBox(bool automatic, QWidget* parent) : QCheckBox(parent), m_automatic(automatic) {}

protected:
    // As with radio buttons, a non-automatic check box keeps its state when clicked.
    void nextCheckState() override
    {
        if (m_automatic) QCheckBox::nextCheckState();
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        if (!HandleGroupArrow(this, event)) QCheckBox::keyPressEvent(event);
    }

private:
    bool m_automatic;
};

bool HandleGroupArrow(QWidget* widget, QKeyEvent* event)
{
    int step = 0;
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Left:
        step = -1;
        break;
    case Qt::Key_Down:
    case Qt::Key_Right:
        step = 1;
        break;
    default:
        return false;
    }
    // Arrows with Shift, Ctrl or Alt, and keys other than arrows, return false so the widget's own
    // handling runs.
    if (event->modifiers() & ~Qt::KeypadModifier) return false;
    const std::vector<QWidget*> group = GroupOf(widget);
    const auto n = static_cast<std::ptrdiff_t>(group.size());
    const std::ptrdiff_t self = std::find(group.begin(), group.end(), widget) - group.begin();
    // Visits each other member once, moving by step and wrapping: with 4 controls, self 0 and step
    // -1, i = 1 gives ((0 - 1) % 4 + 4) % 4 = 3, the last one. Labels keep Qt's NoFocus and are
    // passed over.
    for (std::ptrdiff_t i = 1; i < n; ++i) {
        QWidget* next = group[static_cast<std::size_t>(((self + step * i) % n + n) % n)];
        if (!next->isVisible() || !next->isEnabled() || next->focusPolicy() == Qt::NoFocus) continue;
        next->setFocus(Qt::OtherFocusReason);
        // click() runs nextCheckState and emits clicked, so the owner gets BN_CLICKED as if the
        // user had clicked.
        if (auto* radio = dynamic_cast<RadioButton*>(next); radio && radio->Automatic() && !radio->isChecked())
            radio->click();
        break;
    }
    // Accepted even when no member could take the focus, so the arrow never reaches Qt's own
    // handling.
    event->accept();
    return true;
}

// "Save &As" becomes "Save As" and "A && B" becomes "A & B"; a lone '&' at the end is dropped.
QString WithoutMnemonics(const QString& text)
{
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&') {
            if (i + 1 >= text.size()) break;
            ++i;  // "&&" shows one ampersand, "&x" shows x
        }
        shown += text[i];
    }
    return shown;
}

// SS_CENTER and SS_RIGHT set the horizontal alignment, every other style aligns left, and text
// sits at the top.
class Label final : public QLabel {
public:
    Label(DWORD style, QWidget* parent) : QLabel(parent), m_style(style)
    {
        setTextFormat(Qt::PlainText);
        Qt::Alignment horizontal = Qt::AlignLeft;
        const DWORD type = style & SS_TYPEMASK;
        if (type == SS_CENTER) horizontal = Qt::AlignHCenter;
        if (type == SS_RIGHT) horizontal = Qt::AlignRight;
        setAlignment(horizontal | Qt::AlignTop);
    }

    void SetWindowText(const QString& text)
    {
        // The property keeps the text with its ampersands, so WM_GETTEXT returns exactly what was
        // set.
        setProperty(kTextProperty, text);
        setText((m_style & SS_NOPREFIX) ? text : WithoutMnemonics(text));
    }

    // Words wrap only where the label has room for a second line: a one-line label whose text
    // runs a little wider than it shows the text's start rather than half of two lines.
    void UpdateWrapping()
    {
        const DWORD type = m_style & SS_TYPEMASK;
        const bool wrappingType = type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT;
        // With a line spacing of 16 pixels, words wrap only when the label is at least 32 pixels
        // tall.
        setWordWrap(wrappingType && height() >= 2 * fontMetrics().lineSpacing());
    }

protected:
    void changeEvent(QEvent* event) override
    {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::FontChange) UpdateWrapping();
    }
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        UpdateWrapping();
    }

private:
    DWORD m_style;
};

class ComboBox final : public QComboBox {
public:
    // The low two style bits pick the kind; only a drop-down list is not editable.
    ComboBox(DWORD style, QWidget* parent) : QComboBox(parent), m_sorted((style & CBS_SORT) != 0)
    {
        setEditable((style & 0x3) != CBS_DROPDOWNLIST);
        setInsertPolicy(NoInsert);
    }

    // True while a Silently call runs, so the selection change it causes is not reported as
    // CBN_SELCHANGE.
    bool Programmatic() const { return m_programmatic; }

    // A sorted box inserts after every item that compares equal or lower, ignoring case, so equal
    // items keep the order they were added: adding "banana" to "apple", "Cherry" gives index 1.
    int AddString(const QString& text)
    {
        int index = count();
        if (m_sorted) {
            index = 0;
            while (index < count() && QString::compare(itemText(index), text, Qt::CaseInsensitive) <= 0) ++index;
        }
        return InsertString(index, text);
    }

    // Uses the index as given; ComboProc checks the range before calling.
    int InsertString(int index, const QString& text)
    {
        const bool hadSelection = currentIndex() >= 0;
        Silently([&] {
            insertItem(index, text);
            // Qt selects the first item added to an empty box; a Windows box stays without.
            if (!hadSelection) setCurrentIndex(-1);
        });
        return index;
    }

    // An index out of range, -1 included, clears the selection and returns CB_ERR.
    int SetCurSel(int index)
    {
        const bool valid = index >= 0 && index < count();
        Silently([&] { setCurrentIndex(valid ? index : -1); });
        return valid ? index : CB_ERR;
    }

    void ResetContent()
    {
        Silently([&] { clear(); });
    }

    // The template's rectangle includes the dropped list, so only the closed height from sizeHint
    // is kept.
    void FitClosedHeight() { resize(width(), sizeHint().height()); }

protected:
    void changeEvent(QEvent* event) override
    {
        QComboBox::changeEvent(event);
        if (event->type() == QEvent::FontChange) FitClosedHeight();
    }

private:
    // Restores the earlier flag instead of clearing it, so a nested call does not end an outer
    // one's silence.
    template <typename F>
    void Silently(F&& f)
    {
        const bool outer = m_programmatic;
        m_programmatic = true;
        f();
        m_programmatic = outer;
    }

    bool m_sorted;
    bool m_programmatic = false;
};

// Button styles other than radio buttons and check boxes become push buttons. BN_CLICKED follows
// Qt's clicked signal, which user clicks and click() emit but setChecked does not.
QWidget* CreateButton(const DialogItemTemplate& item, QWidget* parent, const std::function<void(WORD)>& notify)
{
    QAbstractButton* button = nullptr;
    switch (item.style & BS_TYPEMASK) {
    case BS_AUTORADIOBUTTON:
    case BS_RADIOBUTTON:
        button = new RadioButton((item.style & BS_TYPEMASK) == BS_AUTORADIOBUTTON, parent);
        break;
    case BS_AUTOCHECKBOX:
    case BS_CHECKBOX:
        button = new CheckBox((item.style & BS_TYPEMASK) == BS_AUTOCHECKBOX, parent);
        break;
    default: {
        auto* push = new PushButton(parent);
        push->setDefault((item.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
        button = push;
        break;
    }
    }
    button->setText(ToQString(item.text));
    if (notify) QObject::connect(button, &QAbstractButton::clicked, button, [notify] { notify(BN_CLICKED); });
    return button;
}

QWidget* CreateEdit(const DialogItemTemplate& item, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setMaxLength(std::numeric_limits<int>::max());  // texts of any length
    edit->setFrame((item.style & WS_BORDER) != 0);
    // The low two style bits hold the alignment.
    const DWORD align = item.style & 0x3;
    edit->setAlignment(align == ES_CENTER ? Qt::AlignHCenter : align == ES_RIGHT ? Qt::AlignRight : Qt::AlignLeft);
    if (item.style & ES_READONLY) {
        edit->setReadOnly(true);
        // Read-only fields lie on the dialog's colour, as Windows draws them.
        QPalette palette = edit->palette();
        palette.setColor(QPalette::Base, palette.color(QPalette::Window));
        edit->setPalette(palette);
    }
    edit->setText(ToQString(item.text));
    return edit;
}

QWidget* CreateCombo(const DialogItemTemplate& item, QWidget* parent, const std::function<void(WORD)>& notify)
{
    auto* combo = new ComboBox(item.style, parent);
    if (notify) {
        // currentIndexChanged also fires for the box's own item and selection calls; those run
        // inside Silently and are not passed on.
        QObject::connect(combo, &QComboBox::currentIndexChanged, combo, [combo, notify] {
            if (!combo->Programmatic()) notify(CBN_SELCHANGE);
        });
    }
    return combo;
}

// Window class names compare case-insensitively, so "Button" and "BUTTON" match.
bool Is(std::u16string_view className, const char* name)
{
    return QString::compare(ToQString(className), QLatin1String(name), Qt::CaseInsensitive) == 0;
}

// Labels and list views answer from the stored property; a widget whose property was never set
// gives an empty string.
QString WindowText(QWidget* widget)
{
    if (auto* button = dynamic_cast<QAbstractButton*>(widget)) return button->text();
    if (auto* edit = dynamic_cast<QLineEdit*>(widget)) return edit->text();
    if (auto* combo = dynamic_cast<QComboBox*>(widget)) return combo->currentText();
    return widget->property(kTextProperty).toString();
}

// Returns CB_ERR for a drop-down list and TRUE for everything else.
LRESULT SetWindowText(QWidget* widget, const QString& text)
{
    if (auto* button = dynamic_cast<QAbstractButton*>(widget)) {
        button->setText(text);
    } else if (auto* edit = dynamic_cast<QLineEdit*>(widget)) {
        edit->setText(text);
    } else if (auto* combo = dynamic_cast<QComboBox*>(widget)) {
        if (!combo->isEditable()) return CB_ERR;  // a drop-down list shows only its items
        combo->setEditText(text);
    } else if (auto* label = dynamic_cast<Label*>(widget)) {
        label->SetWindowText(text);
    } else {
        widget->setProperty(kTextProperty, text);
    }
    return TRUE;
}

// Push buttons are not checkable, so they always report unchecked and ignore BM_SETCHECK; any
// check value other than BST_CHECKED unchecks. Other messages return false, leaving them
// unhandled.
bool ButtonProc(QAbstractButton* button, UINT message, WPARAM wParam, LRESULT* result)
{
    switch (message) {
    case BM_GETCHECK:
        *result = button->isCheckable() && button->isChecked() ? BST_CHECKED : BST_UNCHECKED;
        return true;
    case BM_SETCHECK:
        if (button->isCheckable()) button->setChecked(wParam == BST_CHECKED);
        *result = 0;
        return true;
    case BM_CLICK:
        button->click();
        *result = 0;
        return true;
    default:
        return false;
    }
}

bool ComboProc(ComboBox* combo, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    // Going through intptr_t keeps -1 as -1.
    const int index = static_cast<int>(static_cast<std::intptr_t>(wParam));
    const bool valid = index >= 0 && index < combo->count();
    switch (message) {
    case CB_ADDSTRING:
        *result = combo->AddString(ToQString(reinterpret_cast<LPCWSTR>(lParam)));
        return true;
    case CB_INSERTSTRING:
        *result = index == -1 || valid || index == combo->count()
                      ? combo->InsertString(index == -1 ? combo->count() : index,
                                            ToQString(reinterpret_cast<LPCWSTR>(lParam)))
                      : CB_ERR;
        return true;
    case CB_RESETCONTENT:
        combo->ResetContent();
        *result = TRUE;
        return true;
    case CB_GETCOUNT:
        *result = combo->count();
        return true;
    case CB_SETCURSEL:
        *result = combo->SetCurSel(index);
        return true;
    case CB_GETCURSEL:
        *result = combo->currentIndex() >= 0 ? combo->currentIndex() : CB_ERR;
        return true;
    case CB_GETLBTEXTLEN:
        *result = valid ? combo->itemText(index).size() : CB_ERR;
        return true;
    case CB_GETLBTEXT: {
        // The caller's buffer holds the item's length plus the zero.
        const QString text = valid ? combo->itemText(index) : QString();
        *result = valid && lParam
                      ? CopyText(text, static_cast<std::size_t>(text.size()) + 1, reinterpret_cast<WCHAR*>(lParam))
                      : CB_ERR;
        return true;
    }
    default:
        return false;
    }
}

// Incremented before use, so the first control gets order 1.
qulonglong g_nextOrder = 0;  // user-interface thread only

}  // namespace

// An unknown class name gives nullptr without creating anything. Geometry is set before
// FitClosedHeight and UpdateWrapping, since both read the widget's size.
QWidget* CreateControlWidget(const DialogItemTemplate& item, QWidget* parent, const RECT& pixels,
                             std::function<void(WORD code)> notify)
{
    QWidget* widget = nullptr;
    if (Is(item.className, "BUTTON")) {
        widget = CreateButton(item, parent, notify);
    } else if (Is(item.className, "STATIC")) {
        auto* label = new Label(item.style, parent);
        label->SetWindowText(ToQString(item.text));
        widget = label;
    } else if (Is(item.className, "EDIT")) {
        widget = CreateEdit(item, parent);
    } else if (Is(item.className, "COMBOBOX")) {
        widget = CreateCombo(item, parent, notify);
    } else if (Is(item.className, "SysListView32")) {
        widget = controls::CreateListView(item.style, parent);
        widget->setProperty(kTextProperty, ToQString(item.text));
    } else {
        return nullptr;
    }

    widget->setProperty(kStyleProperty, static_cast<uint>(item.style));
    widget->setProperty(kOrderProperty, ++g_nextOrder);
    widget->setGeometry(pixels.left, pixels.top, pixels.right - pixels.left, pixels.bottom - pixels.top);
    if (auto* combo = dynamic_cast<ComboBox*>(widget)) combo->FitClosedHeight();  // the rest is the dropped list
    if (auto* label = dynamic_cast<Label*>(widget)) label->UpdateWrapping();
    // Widgets that accept focus take it by Tab only with WS_TABSTOP and by click either way;
    // labels keep NoFocus.
    if (widget->focusPolicy() != Qt::NoFocus)
        widget->setFocusPolicy((item.style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
    widget->setAcceptDrops(false);  // drops go on to the window
    widget->setEnabled(!(item.style & WS_DISABLED));
    // A control stays hidden unless its template style has WS_VISIBLE.
    widget->setVisible((item.style & WS_VISIBLE) != 0);
    return widget;
}

// Returns false for a handle whose widget is not a control, and for messages nobody handles;
// *result is written only when handled and result is not null.
bool ControlWindowProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    QWidget* widget = control ? control->widget : nullptr;
    if (!IsControl(widget)) return false;
    LRESULT r = 0;
    bool handled = true;
    switch (message) {
    case WM_SETTEXT:
        r = SetWindowText(widget, ToQString(reinterpret_cast<LPCWSTR>(lParam)));
        break;
    case WM_GETTEXT:
        // wParam is the capacity of the caller's buffer.
        r = CopyText(WindowText(widget), static_cast<std::size_t>(wParam), reinterpret_cast<WCHAR*>(lParam));
        break;
    case WM_GETTEXTLENGTH:
        r = WindowText(widget).size();
        break;
    default:
        if (auto* button = dynamic_cast<QAbstractButton*>(widget))
            handled = ButtonProc(button, message, wParam, &r);
        else if (auto* combo = dynamic_cast<ComboBox*>(widget))
            handled = ComboProc(combo, message, wParam, lParam, &r);
        else
            handled = controls::ListViewProc(widget, message, wParam, lParam, &r);
        break;
    }
    if (handled && result) *result = r;
    return handled;
}

}  // namespace platform

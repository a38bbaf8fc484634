// Controls made from template items, driven through their messages and the control classes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "user/controls_internal.h"
#include "user/window_internal.h"
#include "platform/controls.h"

namespace {

// The window object of a control made here: what the class leaves goes to the control.
class ControlWnd final : public CWnd {
public:
    // Messages the class leaves unhandled go first to platform::ControlWindowProc, which writes
    // its answer into result and returns true when the control took the message. Only when it
    // returns false does CWnd::DefWindowProc see it.
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        LRESULT result = 0;
        if (platform::ControlWindowProc(m_hWnd, message, wParam, lParam, &result)) return result;
        return CWnd::DefWindowProc(message, wParam, lParam);
    }
};

// A control class bound to a handle it does not own.
template <typename T>
struct Bound : T {
    // Binds the control class to an existing handle without creating anything, so its methods send
    // their messages to a control that Make built.
    explicit Bound(HWND hwnd) { this->m_hWnd = hwnd; }
    // Clears the handle before the base destructor runs, so the base class never sees the handle,
    // which stays with the fixture.
    ~Bound() { this->m_hWnd = nullptr; }
};

// Visible child: the style most items here start from, before their class bits are added.
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
// Int copies of the check states, so they compare directly with the int that GetCheck returns.
constexpr int kChecked = BST_CHECKED;
constexpr int kUnchecked = BST_UNCHECKED;

// Builds a template item with the given id, class, text and style; the remaining fields are left
// zero, since Make passes the control's rectangle separately in pixels.
platform::DialogItemTemplate Item(WORD id, const char16_t* className, DWORD style, const char16_t* text = u"")
{
    return {id, className, text, style, 0, 0, 0, 0, 0};
}

// Asks for the length, sizes the string to it, and passes length + 1 as the buffer size so the
// terminator lands in the slot std::u16string keeps after its last character. For five characters
// the buffer is six; the string is then cut to the count actually copied.
std::u16string Text(HWND hwnd)
{
    const auto length = static_cast<std::size_t>(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0));
    std::u16string text(length, u'\0');
    const LRESULT copied = SendMessageW(hwnd, WM_GETTEXT, length + 1, reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(copied));
    return text;
}

// Returns the raw result so tests can tell TRUE from CB_ERR.
LRESULT SetText(HWND hwnd, const std::u16string& text)
{
    return SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

class ControlsTest : public ::testing::Test {
protected:
    // The parent is shown and exposed before any control is made, so visibility, focus and pixel
    // grabs in the tests see a real window.
    void SetUp() override
    {
        m_parent.resize(640, 480);
        m_parent.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_parent));
    }

    // Creates the widget with a callback that records (item id, notification code) in m_notes,
    // then links a new ControlWnd and the widget through one handle and registers it. EXPECT is
    // used rather than ASSERT because ASSERT cannot return from a function that returns a value.
    HWND Make(const platform::DialogItemTemplate& item, RECT pixels = {10, 10, 410, 210})
    {
        QWidget* widget = platform::CreateControlWidget(item, &m_parent, pixels, [this, id = item.id](WORD code) {
            m_notes.emplace_back(id, code);
        });
        EXPECT_NE(widget, nullptr);
        auto wnd = std::make_unique<ControlWnd>();
        auto* hwnd = new HWND__;
        hwnd->wnd = wnd.get();
        hwnd->widget = widget;
        wnd->m_hWnd = hwnd;
        platform::RegisterWindow(hwnd);
        m_wnds.push_back(std::move(wnd));
        return hwnd;
    }

    template <typename T>
    T* Widget(HWND hwnd)
    {
        // Gives null when the control's widget is not a T.
        return dynamic_cast<T*>(hwnd->widget);
    }

    QWidget m_parent;
    std::vector<std::unique_ptr<ControlWnd>> m_wnds;  // destroyed before the parent and its widgets
    std::vector<std::pair<WORD, WORD>> m_notes;       // (control id, notification code)
};

// A list with the two columns of the main window and rows inserted at the top.
class ListTest : public ControlsTest {
protected:
    // A report-mode list with a 340-pixel path column and a 60-pixel status column, the layout
    // every ListTest starts from.
    void SetUp() override
    {
        ControlsTest::SetUp();
        m_hwnd = Make(Item(1002, u"SysListView32", kChild | WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_ALIGNLEFT));
        m_list = std::make_unique<Bound<CListCtrl>>(m_hwnd);
        m_list->InsertColumn(0, u"文件路径", LVCFMT_LEFT, 340);
        m_list->InsertColumn(1, u"转换状态", LVCFMT_LEFT, 60);
    }

    // Always inserts at row 0, so the row added last is on top; the status column starts as "待处理".
    void AddRow(const std::u16string& path)
    {
        ASSERT_EQ(m_list->InsertItem(0, u""), 0);
        ASSERT_TRUE(m_list->SetItemText(0, 0, path.c_str()));
        ASSERT_TRUE(m_list->SetItemText(0, 1, u"待处理"));
    }

    // First-column texts from the top row down, in display order.
    std::vector<std::u16string> Column0() const
    {
        std::vector<std::u16string> texts;
        for (int i = 0; i < m_list->GetItemCount(); ++i) texts.push_back(m_list->GetItemText(i, 0).str());
        return texts;
    }

    HWND m_hwnd = nullptr;
    std::unique_ptr<Bound<CListCtrl>> m_list;
};

TEST_F(ListTest, RowsInsertedAtTheTopPushTheOthersDown)
{
    AddRow(u"/docs/one.pdf");
    AddRow(u"/docs/two.pdf");
    AddRow(u"/docs/three.pdf");
    EXPECT_EQ(Column0(), (std::vector<std::u16string>{u"/docs/three.pdf", u"/docs/two.pdf", u"/docs/one.pdf"}));
    // The first row added, now pushed down to the bottom, still has its status.
    EXPECT_EQ(m_list->GetItemText(2, 1), u"待处理");

    // An index past the end appends; a cell of a missing row or column is refused.
    EXPECT_EQ(m_list->InsertItem(99, u"/docs/last.pdf"), 3);
    // Only four rows exist, so row 7 is refused; column 2 is refused below because there are only
    // two columns.
    EXPECT_FALSE(m_list->SetItemText(7, 0, u"x"));
    EXPECT_FALSE(m_list->SetItemText(0, 2, u"x"));
    // A missing cell reads back as empty text rather than failing.
    EXPECT_EQ(m_list->GetItemText(7, 0), u"");
}

TEST_F(ListTest, CellTextsOfAnyLengthComeBackWhole)
{
    std::u16string path = u"/";
    while (path.size() < 5000) path += u"深层目录/";
    path += u"文档.pdf";
    AddRow(path);
    EXPECT_EQ(m_list->GetItemText(0, 0).str(), path);

    // The raw message copies what fits and says how much.
    WCHAR buffer[4] = {u'x', u'x', u'x', u'x'};
    // cchTextMax of 3 leaves room for two characters and a terminator, so of "待处理" only "待处" is
    // copied and 2 is returned.
    LVITEMW cell;
    cell.iSubItem = 1;
    cell.pszText = buffer;
    cell.cchTextMax = 3;
    EXPECT_EQ(SendMessageW(m_hwnd, LVM_GETITEMTEXTW, 0, reinterpret_cast<LPARAM>(&cell)), 2);
    EXPECT_EQ(std::u16string(buffer), u"待处");
}

TEST_F(ListTest, FirstSelectedRowIsTheLowestAndFollowsInsertions)
{
    // Inserting at the top turns a..f into f, e, d, c, b, a, so row 2 is "d" and row 4 is "b".
    for (const char16_t* path : {u"a", u"b", u"c", u"d", u"e", u"f"}) AddRow(path);
    EXPECT_EQ(m_list->GetNextItem(-1, LVNI_SELECTED), -1);

    ASSERT_TRUE(m_list->SetItemState(4, LVIS_SELECTED, LVIS_SELECTED));
    ASSERT_TRUE(m_list->SetItemState(2, LVIS_SELECTED, LVIS_SELECTED));
    EXPECT_EQ(m_list->GetSelectedCount(), 2u);
    // Searching from -1 returns the lowest selected row; each later call continues after the row
    // it is given.
    EXPECT_EQ(m_list->GetNextItem(-1, LVNI_SELECTED), 2);
    EXPECT_EQ(m_list->GetNextItem(2, LVNI_SELECTED), 4);
    EXPECT_EQ(m_list->GetNextItem(4, LVNI_SELECTED), -1);
    // LVNI_ALL ignores the state and returns the next row, which is row 0.
    EXPECT_EQ(m_list->GetNextItem(-1, LVNI_ALL), 0);

    // The selection stays with its rows when a row goes on top or one is deleted.
    AddRow(u"g");
    // Adding "g" on top moves "d" from row 2 to row 3 and "b" from row 4 to row 5, with their
    // selection.
    EXPECT_EQ(m_list->GetNextItem(-1, LVNI_SELECTED), 3);
    EXPECT_EQ(m_list->GetItemText(3, 0), u"d");
    ASSERT_TRUE(m_list->DeleteItem(3));
    // Deleting "d" moves "b" up from row 5 to row 4; the count drops from seven to six.
    EXPECT_EQ(m_list->GetNextItem(-1, LVNI_SELECTED), 4);
    EXPECT_EQ(m_list->GetItemText(4, 0), u"b");
    EXPECT_EQ(m_list->GetItemCount(), 6);
}

TEST_F(ListTest, DeletingRowsKeepsTheColumns)
{
    AddRow(u"a");
    AddRow(u"b");
    // Only rows 0 and 1 exist, so row 2 is refused.
    EXPECT_FALSE(m_list->DeleteItem(2));
    EXPECT_TRUE(m_list->DeleteItem(0));
    EXPECT_EQ(Column0(), std::vector<std::u16string>{u"a"});
    EXPECT_TRUE(m_list->DeleteAllItems());
    EXPECT_EQ(m_list->GetItemCount(), 0);
    // Clearing a list that is already empty still succeeds.
    EXPECT_TRUE(m_list->DeleteAllItems());

    EXPECT_EQ(m_list->GetColumnWidth(0), 340);
    EXPECT_EQ(m_list->GetColumnWidth(1), 60);
    AddRow(u"c");
    EXPECT_EQ(m_list->GetItemText(0, 1), u"待处理");
}

// Finding an item by its text takes the whole first-column text, letter case included, and
// follows every change of that column.
TEST_F(ListTest, FindItemMatchesTheWholeFirstColumnTextWithItsCase)
{
    // Top insertion reverses this order, giving the row order listed below.
    for (const char16_t* path : {u"/d/b.pdf", u"/d/a.pdf", u"/d/A.pdf", u"/d/a.pdf"}) AddRow(path);
    // LVFI_STRING asks for a text match; a start of -1 searches from the top, while any other
    // start searches only the rows after it.
    const auto find = [&](const char16_t* text, int start = -1) {
        LVFINDINFOW info;
        info.flags = LVFI_STRING;
        info.psz = text;
        return m_list->FindItem(&info, start);
    };
    // Rows from the top: /d/a.pdf, /d/A.pdf, /d/a.pdf, /d/b.pdf.
    const struct {
        const char* name;
        const char16_t* text;
        int start;
        int row;
    } lookups[] = {
        {"the first of two", u"/d/a.pdf", -1, 0},
        {"after the start row", u"/d/a.pdf", 0, 2},
        {"none after the start row", u"/d/a.pdf", 2, -1},
        {"start past the end", u"/d/a.pdf", 9, -1},
        {"case differs", u"/D/B.PDF", -1, -1},
        {"its own case", u"/d/A.pdf", -1, 1},
        {"the only one, after the start row", u"/d/b.pdf", 2, 3},
        {"the only one, at the start row", u"/d/b.pdf", 3, -1},
        {"a prefix", u"/d/b.pd", -1, -1},
        {"a longer text", u"/d/b.pdf ", -1, -1},
        {"a second column's text", u"待处理", -1, -1},
        {"empty", u"", -1, -1},
    };
    // Each lookup's name is printed with its failure.
    for (const auto& lookup : lookups) EXPECT_EQ(find(lookup.text, lookup.start), lookup.row) << lookup.name;

    LVFINDINFOW withoutString;
    withoutString.psz = u"/d/b.pdf";
    EXPECT_EQ(m_list->FindItem(&withoutString), -1);

    // Each change, then what finding says.
    const struct {
        const char* change;
        std::function<void()> apply;
        const char16_t* text;
        int row;
    } steps[] = {
        {"first column changed", [&] { m_list->SetItemText(3, 0, u"/d/c.pdf"); }, u"/d/b.pdf", -1},
        {"first column changed", nullptr, u"/d/c.pdf", 3},
        {"a second column changed", [&] { m_list->SetItemText(3, 1, u"/d/b.pdf"); }, u"/d/b.pdf", -1},
        {"one of two deleted", [&] { m_list->DeleteItem(0); }, u"/d/a.pdf", 1},
        {"a row added at the bottom", [&] { m_list->InsertItem(99, u"/d/z.pdf"); }, u"/d/c.pdf", 2},
        {"a row added at the bottom", nullptr, u"/d/z.pdf", 3},
        {"the other deleted", [&] { m_list->DeleteItem(1); }, u"/d/a.pdf", -1},
        {"the other deleted", nullptr, u"/d/c.pdf", 1},
        {"all deleted", [&] { m_list->DeleteAllItems(); }, u"/d/c.pdf", -1},
        {"added again", [&] { AddRow(u"/d/c.pdf"); }, u"/d/c.pdf", 0},
        {"a column put first", [&] { m_list->InsertColumn(0, u"新", LVCFMT_LEFT, 40); }, u"/d/c.pdf", -1},
        {"a column put first", nullptr, u"", 0},
    };
    // A step without apply checks the state left by the step before it. After deleting row 0 the
    // rows are /d/A.pdf, /d/a.pdf, /d/c.pdf, so /d/a.pdf is at 1. Once a column is put first,
    // every first-column text is empty, so the old path no longer matches and an empty text finds
    // row 0.
    for (const auto& step : steps) {
        if (step.apply) step.apply();
        EXPECT_EQ(find(step.text), step.row) << step.change;
    }
}

TEST_F(ListTest, ColumnWidthsAreTheGivenPixels)
{
    // A width of zero is accepted and reads back as zero.
    EXPECT_TRUE(m_list->SetColumnWidth(1, 0));
    EXPECT_EQ(m_list->GetColumnWidth(1), 0);
    EXPECT_TRUE(m_list->SetColumnWidth(0, 123));
    EXPECT_EQ(m_list->GetColumnWidth(0), 123);
    // Column 2 does not exist, so setting its width fails and reading it gives 0.
    EXPECT_FALSE(m_list->SetColumnWidth(2, 50));
    EXPECT_EQ(m_list->GetColumnWidth(2), 0);
}

TEST_F(ListTest, ExtendedStylesAreReplacedWithAZeroMask)
{
    constexpr DWORD kStyles = LVS_EX_GRIDLINES | LVS_EX_HEADERDRAGDROP | LVS_EX_FULLROWSELECT |
                              LVS_EX_ONECLICKACTIVATE | LVS_EX_FLATSB;
    // Pins the combined bits so the expectations below compare against a fixed value.
    static_assert(kStyles == 0x171);
    // The returned value is the previous extended style, zero for a new list.
    EXPECT_EQ(m_list->SetExtendedStyle(kStyles), 0u);
    EXPECT_EQ(m_list->GetExtendedStyle(), kStyles);

    // A mask changes only its bits; a zero mask replaces them all.
    EXPECT_EQ(SendMessageW(m_hwnd, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_GRIDLINES, 0), static_cast<LRESULT>(kStyles));
    EXPECT_EQ(m_list->GetExtendedStyle(), kStyles & ~LVS_EX_GRIDLINES);
    // SetExtendedStyle passes a zero mask, so every bit is replaced by the argument alone.
    EXPECT_EQ(m_list->SetExtendedStyle(LVS_EX_FULLROWSELECT), kStyles & ~LVS_EX_GRIDLINES);
    EXPECT_EQ(m_list->GetExtendedStyle(), LVS_EX_FULLROWSELECT);
}

TEST_F(ListTest, SelectionShowsOnlyWhileTheListHasTheFocus)
{
    m_list->SetExtendedStyle(LVS_EX_FULLROWSELECT);
    AddRow(u"a");
    m_list->SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    // A second control to which the focus can be moved away from the list.
    HWND other = Make(Item(1012, u"EDIT", kChild | WS_TABSTOP), {10, 300, 200, 320});
    // The parent must be the active window, or setting the focus below has no effect.
    QApplication::setActiveWindow(&m_parent);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&m_parent));

    auto* view = Widget<QTableView>(m_hwnd);
    const QColor base = m_parent.palette().color(QPalette::Base);
    const QColor highlight = m_parent.palette().color(QPalette::Highlight);
    // If the palette gave the same colour for both, the pixel checks below could prove nothing.
    ASSERT_NE(base, highlight);
    // Grabs the viewport and samples a pixel a third of a cell's width to the right of the centre
    // of the cell in row 0.
    const auto colourOf = [&](int column) {
        const QRect cell = view->visualRect(view->model()->index(0, column));
        return view->viewport()->grab().toImage().pixelColor(cell.center() + QPoint(cell.width() / 3, 0));
    };
    // With the edit holding the focus, the selected row is drawn in the base colour.
    other->widget->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return other->widget->hasFocus(); }));
    EXPECT_EQ(colourOf(0), base);
    view->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->hasFocus(); }));
    EXPECT_EQ(colourOf(0), highlight);
    EXPECT_EQ(colourOf(1), highlight);

    // Without full-row selection only the first column shows it.
    m_list->SetExtendedStyle(0);
    m_list->SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    EXPECT_EQ(colourOf(0), highlight);
    EXPECT_EQ(colourOf(1), base);
    EXPECT_EQ(m_list->GetSelectedCount(), 1u);
}

TEST_F(ControlsTest, SortedDropDownListKeepsItsItemsInOrder)
{
    // The template is 50 pixels high, which is room for the dropped list.
    HWND hwnd = Make(Item(1017, u"COMBOBOX", kChild | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST | CBS_SORT),
                     {10, 10, 60, 60});
    Bound<CComboBox> combo(hwnd);
    EXPECT_EQ(combo.AddString(u"JPG"), 0);
    EXPECT_EQ(combo.AddString(u"PNG"), 1);
    // Sorting puts "BMP" at index 0, ahead of the two strings added before it.
    EXPECT_EQ(combo.AddString(u"BMP"), 0);
    ASSERT_EQ(combo.GetCount(), 3);
    std::vector<std::u16string> items;
    for (int i = 0; i < combo.GetCount(); ++i) {
        CString text;
        combo.GetLBText(i, text);
        items.push_back(text.str());
    }
    EXPECT_EQ(items, (std::vector<std::u16string>{u"BMP", u"JPG", u"PNG"}));

    // Nothing is selected until the program selects.
    EXPECT_EQ(combo.GetCurSel(), CB_ERR);
    EXPECT_EQ(Text(hwnd), u"");
    EXPECT_EQ(combo.SetCurSel(1), 1);
    EXPECT_EQ(Text(hwnd), u"JPG");

    // A drop-down list takes no text of its own, and an index out of range selects nothing.
    EXPECT_EQ(SetText(hwnd, u"GIF"), CB_ERR);
    EXPECT_EQ(Text(hwnd), u"JPG");
    // With three items, index 3 is out of range; it fails and leaves no selection at all.
    EXPECT_EQ(combo.SetCurSel(3), CB_ERR);
    EXPECT_EQ(combo.GetCurSel(), CB_ERR);
    // Changes made by the program send no notifications.
    EXPECT_TRUE(m_notes.empty());

    // The template's height covers the dropped list; the closed box is one line high.
    EXPECT_LT(hwnd->widget->height(), 50);
}

TEST_F(ControlsTest, AutoRadioButtonsClearOnlyTheirOwnGroup)
{
    // Group A starts at a label, group B at a label too; the radios have no tab stop.
    constexpr DWORD kRadio = kChild | BS_AUTORADIOBUTTON;
    // Each WS_GROUP label starts a group, so A1 and A2 form one group and B1 another.
    Make(Item(1018, u"STATIC", kChild | WS_GROUP, u"图片尺寸:"), {10, 10, 60, 30});
    HWND a1 = Make(Item(1009, u"BUTTON", kRadio, u"大"), {70, 10, 110, 30});
    HWND a2 = Make(Item(1010, u"BUTTON", kRadio, u"中"), {120, 10, 160, 30});
    Make(Item(1020, u"STATIC", kChild | WS_GROUP, u"输出目录:"), {10, 40, 60, 60});
    HWND b1 = Make(Item(2001, u"BUTTON", kRadio, u"B1"), {70, 40, 110, 60});
    Bound<CButton> radioA1(a1), radioA2(a2), radioB1(b1);

    // B1 is checked so the checks below can show that group A leaves it alone.
    radioB1.SetCheck(BST_CHECKED);
    radioA2.SetCheck(BST_CHECKED);
    // A check set by message leaves the others alone.
    radioA1.SetCheck(BST_CHECKED);
    EXPECT_EQ(radioA2.GetCheck(), kChecked);
    // A1 is unchecked so the click below has a visible effect.
    radioA1.SetCheck(BST_UNCHECKED);

    // The click checks A1, clears A2 in its own group, leaves B1 alone and sends exactly one
    // BN_CLICKED.
    QTest::mouseClick(a1->widget, Qt::LeftButton);
    EXPECT_EQ(radioA1.GetCheck(), kChecked);
    EXPECT_EQ(radioA2.GetCheck(), kUnchecked);
    EXPECT_EQ(radioB1.GetCheck(), kChecked);
    EXPECT_EQ(m_notes, (std::vector<std::pair<WORD, WORD>>{{1009, BN_CLICKED}}));

    // Clicking the checked one keeps it checked; arrows move and check within the group, past the label.
    QTest::mouseClick(a1->widget, Qt::LeftButton);
    EXPECT_EQ(radioA1.GetCheck(), kChecked);
    // Without WS_TABSTOP the radio takes the focus only from a click.
    EXPECT_EQ(a1->widget->focusPolicy(), Qt::ClickFocus);
    a1->widget->setFocus();
    // Down moves to A2 and checks it, clearing A1.
    QTest::keyClick(a1->widget, Qt::Key_Down);
    EXPECT_EQ(radioA2.GetCheck(), kChecked);
    EXPECT_EQ(radioA1.GetCheck(), kUnchecked);
    // Down from A2 meets the next group's label, so it wraps to A1; B1 in the other group stays
    // checked.
    QTest::keyClick(a2->widget, Qt::Key_Down);
    EXPECT_EQ(radioA1.GetCheck(), kChecked);
    EXPECT_EQ(radioB1.GetCheck(), kChecked);
}

TEST_F(ControlsTest, PushButtonsNotifyTheirClicks)
{
    // Each click, by mouse or by BM_CLICK, sends one BN_CLICKED to the parent.
    HWND button = Make(Item(1000, u"BUTTON", kChild | WS_TABSTOP, u"添加文件"), {10, 10, 110, 40});
    QTest::mouseClick(button->widget, Qt::LeftButton);
    SendMessageW(button, BM_CLICK, 0, 0);
    EXPECT_EQ(m_notes, (std::vector<std::pair<WORD, WORD>>{{1000, BN_CLICKED}, {1000, BN_CLICKED}}));

    // A disabled button takes no click.
    m_notes.clear();
    // Disabling the widget also blocks BM_CLICK, so no notification is recorded.
    button->widget->setEnabled(false);
    QTest::mouseClick(button->widget, Qt::LeftButton);
    SendMessageW(button, BM_CLICK, 0, 0);
    EXPECT_TRUE(m_notes.empty());
}

TEST_F(ControlsTest, ItemsFollowTheirStyles)
{
    struct Case {
        platform::DialogItemTemplate item;
        bool visible;
        bool enabled;
        Qt::FocusPolicy focus;
    };
    // The first item lacks WS_VISIBLE and stays hidden; "Button" shows the class name is matched
    // regardless of case. A disabled button still takes click focus, while a label takes none.
    const Case cases[] = {
        {Item(1, u"BUTTON", WS_CHILD | WS_TABSTOP | BS_DEFPUSHBUTTON, u"确定"), false, true, Qt::StrongFocus},
        {Item(1000, u"BUTTON", kChild | WS_TABSTOP), true, true, Qt::StrongFocus},
        {Item(1001, u"Button", kChild | WS_DISABLED), true, false, Qt::ClickFocus},
        {Item(1018, u"STATIC", kChild | WS_GROUP), true, true, Qt::NoFocus},
        {Item(1002, u"SysListView32", kChild | WS_TABSTOP | LVS_REPORT), true, true, Qt::StrongFocus},
    };
    for (const Case& c : cases) {
        HWND hwnd = Make(c.item);
        SCOPED_TRACE(hwnd->widget->metaObject()->className());
        EXPECT_EQ(hwnd->widget->isVisible(), c.visible);
        EXPECT_EQ(hwnd->widget->isEnabled(), c.enabled);
        EXPECT_EQ(hwnd->widget->focusPolicy(), c.focus);
        EXPECT_FALSE(hwnd->widget->acceptDrops());
    }
    // A class with no supported control gives no widget, even with an empty callback.
    EXPECT_EQ(platform::CreateControlWidget(Item(9, u"msctls_progress32", kChild), &m_parent, {0, 0, 9, 9}, {}),
              nullptr);
}

TEST_F(ControlsTest, WindowTextsOfAnyLengthRoundTrip)
{
    // The leading "&&" shows the stored text is kept as given, and the text runs past 40000
    // characters.
    std::u16string text = u"&&";
    while (text.size() < 40000) text += u"转换结果/folder ";
    const platform::DialogItemTemplate items[] = {
        Item(1, u"BUTTON", kChild), Item(2, u"BUTTON", kChild | BS_AUTORADIOBUTTON), Item(3, u"STATIC", kChild),
        Item(4, u"EDIT", kChild | ES_READONLY), Item(5, u"SysListView32", kChild | LVS_REPORT)};
    for (const auto& item : items) {
        HWND hwnd = Make(item);
        SCOPED_TRACE(hwnd->widget->metaObject()->className());
        EXPECT_EQ(SetText(hwnd, text), TRUE);
        EXPECT_EQ(Text(hwnd), text);
        WCHAR small[4];
        // A four-character buffer gets three characters and a terminator, and 3 is returned.
        EXPECT_EQ(SendMessageW(hwnd, WM_GETTEXT, 4, reinterpret_cast<LPARAM>(small)), 3);
        EXPECT_EQ(std::u16string(small), text.substr(0, 3));
    }
}

TEST_F(ControlsTest, StaticTextsShowMnemonicsAsWindowsDoes)
{
    HWND label = Make(Item(1, u"STATIC", kChild, u"关于 Folivant(&A) && more"));
    EXPECT_EQ(Text(label), u"关于 Folivant(&A) && more");
    // The stored text is unchanged, but the label drops a single & and shows && as one &.
    EXPECT_EQ(Widget<QLabel>(label)->text(), QString::fromUtf16(u"关于 Folivant(A) & more"));
}

// Each parameter is an extra edit style and the text expected after typing.
class EditTyping : public ControlsTest, public ::testing::WithParamInterface<std::pair<DWORD, const char16_t*>> {};

TEST_P(EditTyping, ReadOnlyEditTakesTextOnlyFromTheProgram)
{
    const auto [style, expected] = GetParam();
    HWND edit = Make(Item(1012, u"EDIT", kChild | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL | style));
    EXPECT_EQ(SetText(edit, u"/home/user"), TRUE);
    auto* line = Widget<QLineEdit>(edit);
    line->setFocus();
    // The cursor is moved to the end, so the typed text is appended.
    line->end(false);
    QTest::keyClicks(line, "/x");
    EXPECT_EQ(Text(edit), expected);
}

// A read-only edit keeps the program's text; a plain edit takes the keystrokes as well.
INSTANTIATE_TEST_SUITE_P(Styles, EditTyping,
                         ::testing::Values(std::make_pair(DWORD{ES_READONLY}, u"/home/user"),
                                           std::make_pair(DWORD{0}, u"/home/user/x")));

}  // namespace

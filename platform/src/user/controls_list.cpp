// The report-view list: a table view over rows of texts, drawn and driven like the Windows one.
#include "user/controls_list.h"

#include <QAbstractTableModel>
#include <QEvent>
#include <QHash>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QStyledItemDelegate>
#include <QTableView>

#include <algorithm>
#include <deque>
#include <vector>

#include "platform/controls.h"

namespace platform::controls {
namespace {

// Table model holding the list's rows as vectors of texts and the column headings with their
// formats; m_firstTexts indexes the first-column texts so FindRow can often answer without
// scanning.
class ListModel final : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // The model is flat: only the invisible root has rows and columns, so any valid parent gets 0.
    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid()) return {};
        if (role == Qt::DisplayRole) return Cell(index.row(), index.column());
        if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Alignment(index.column()));
        return {};
    }

    // Only the horizontal header is served; the vertical one is hidden by the view.
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
        if (role == Qt::DisplayRole) return m_columns[static_cast<std::size_t>(section)].heading;
        if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Alignment(section));
        return {};
    }

    // Without full-row selection only the first column takes (and shows) the selection.
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        if (!index.isValid()) return Qt::NoItemFlags;
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
        if (m_fullRow || index.column() == 0) flags |= Qt::ItemIsSelectable;
        return flags;
    }

    void SetFullRow(bool fullRow) { m_fullRow = fullRow; }

    // A row stores only the cells set so far, so a missing cell reads as an empty string rather
    // than failing.
    QString Cell(int row, int column) const
    {
        if (row < 0 || row >= rowCount() || column < 0) return {};
        const auto& cells = m_rows[static_cast<std::size_t>(row)];
        return static_cast<std::size_t>(column) < cells.size() ? cells[static_cast<std::size_t>(column)] : QString();
    }

    // row must be in 0..rowCount(); the caller clamps it. Count runs after the insertion so
    // rowCount() already includes the new row: inserting at 0 into three rows records fromBottom
    // 3.
    void InsertRow(int row, const QString& text)
    {
        beginInsertRows({}, row, row);
        m_rows.insert(m_rows.begin() + row, std::vector<QString>{text});
        Count(text, row);
        endInsertRows();
    }

    // The first row after start whose first column is exactly text, letter case included, or
    // -1. A text that no row has is answered at once; the only row with a text is mostly
    // where it was last seen; otherwise the rows are looked through.
    int FindRow(const QString& text, int start)
    {
        const auto indexed = m_firstTexts.find(text);
        if (indexed == m_firstTexts.end()) return -1;
        // A start of -1 or less searches from row 0.
        const int first = std::max(start, -1) + 1;
        // Turns the stored distance from the bottom back into a row: with 5 rows and fromBottom 1,
        // seen is 3. The place can be stale after removals, so the row's text is checked before it
        // is trusted.
        const int seen = rowCount() - 1 - indexed->fromBottom;
        if (indexed->rows == 1 && seen >= 0 && seen < rowCount() && FirstText(seen) == text)
            return seen >= first ? seen : -1;
        for (int row = first; row < rowCount(); ++row) {
            if (FirstText(row) != text) continue;
            // Remembers where the match was found for the next search; this write is why FindRow
            // is not const.
            indexed->fromBottom = rowCount() - 1 - row;
            return row;
        }
        return -1;
    }

    bool SetCell(int row, int column, const QString& text)
    {
        // Column 0 is the item itself, which exists before any column does.
        if (row < 0 || row >= rowCount() || column < 0 || (column > 0 && column >= columnCount())) return false;
        auto& cells = m_rows[static_cast<std::size_t>(row)];
        // A row shorter than the target column is padded with empty cells first.
        if (cells.size() <= static_cast<std::size_t>(column)) cells.resize(static_cast<std::size_t>(column) + 1);
        if (column == 0) {
            // The old first text must leave the index before the cell is overwritten, since Forget
            // looks it up by value.
            Forget(cells[0]);
            Count(text, row);
        }
        cells[static_cast<std::size_t>(column)] = text;
        // Column 0 may be set while no column exists; nothing is shown then, so no change is
        // signalled.
        if (column < columnCount()) emit dataChanged(index(row, column), index(row, column), {Qt::DisplayRole});
        return true;
    }

    bool RemoveRow(int row)
    {
        if (row < 0 || row >= rowCount()) return false;
        beginRemoveRows({}, row, row);
        // Every row has at least its first cell, so index 0 is always valid here.
        Forget(m_rows[static_cast<std::size_t>(row)][0]);
        m_rows.erase(m_rows.begin() + row);
        endRemoveRows();
        return true;
    }

    // Removes rows rather than resetting the model, which would reset the column widths too.
    void RemoveAllRows()
    {
        // An empty model has no range to remove; beginRemoveRows with last row -1 would be
        // invalid.
        if (m_rows.empty()) return;
        beginRemoveRows({}, 0, rowCount() - 1);
        m_rows.clear();
        m_firstTexts.clear();
        endRemoveRows();
    }

    void InsertColumn(int column, const QString& heading, int format)
    {
        beginInsertColumns({}, column, column);
        m_columns.insert(m_columns.begin() + column, Column{heading, format});
        for (auto& cells : m_rows)
            if (cells.size() > static_cast<std::size_t>(column)) cells.insert(cells.begin() + column, QString());
        if (column == 0) {
            // Every row's first text is now the new, empty column.
            m_firstTexts.clear();
            // fromBottom 0 points at the last row, which now has the empty first text like every
            // other row.
            if (!m_rows.empty()) m_firstTexts.insert(QString(), {rowCount(), 0});
        }
        endInsertColumns();
    }

private:
    struct Column {
        QString heading;
        int format;
    };

    // The first column is always left-aligned, whatever its format says.
    Qt::Alignment Alignment(int column) const
    {
        Qt::Alignment horizontal = Qt::AlignLeft;
        if (column > 0 && column < columnCount()) {
            // Only the justification bits of the format count; anything other than right or centre
            // stays left.
            const int format = m_columns[static_cast<std::size_t>(column)].format & LVCFMT_JUSTIFYMASK;
            if (format == LVCFMT_RIGHT) horizontal = Qt::AlignRight;
            if (format == LVCFMT_CENTER) horizontal = Qt::AlignHCenter;
        }
        return horizontal | Qt::AlignVCenter;
    }

    const QString& FirstText(int row) const { return m_rows[static_cast<std::size_t>(row)][0]; }

    // The row, already in place, has this first text.
    void Count(const QString& text, int row)
    {
        Indexed& indexed = m_firstTexts[text];
        ++indexed.rows;
        indexed.fromBottom = rowCount() - 1 - row;
    }

    // One row fewer has this first text.
    void Forget(const QString& text)
    {
        const auto indexed = m_firstTexts.find(text);
        // The entry goes once no row has the text, so FindRow can answer -1 for that text without
        // scanning.
        if (indexed != m_firstTexts.end() && --indexed->rows == 0) m_firstTexts.erase(indexed);
    }

    // A first-column text: how many rows have it, and where one was last seen, counted from the
    // bottom (rows put on top, as they mostly are, leave that place as it was).
    struct Indexed {
        int rows = 0;
        int fromBottom = 0;
    };

    std::vector<Column> m_columns;
    // New rows mostly go on top: a deque takes them there without moving the others.
    std::deque<std::vector<QString>> m_rows;  // a row has at least its first cell
    QHash<QString, Indexed> m_firstTexts;     // the index that finding an item starts with
    // Read by flags() to decide whether cells past the first column can be selected.
    bool m_fullRow = false;
};

class ListView;

// Draws no focus rectangle or hover highlight, and gives the hot-tracked row the link colour
// unless the row is selected.
class ListDelegate final : public QStyledItemDelegate {
public:
    explicit ListDelegate(ListView* view);

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    ListView* m_view;
};

// Table view standing in for the report-view list; it owns its model and delegate through Qt
// parenting and maps the window and extended styles onto Qt view settings.
class ListView final : public QTableView {
public:
    ListView(DWORD style, QWidget* parent) : QTableView(parent), m_style(style)
    {
        m_model = new ListModel(this);
        setModel(m_model);
        setItemDelegate(new ListDelegate(this));

        verticalHeader()->hide();
        verticalHeader()->setMinimumSectionSize(0);
        verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        QHeaderView* header = horizontalHeader();
        header->setSectionsClickable(false);  // a click on a heading sorts nothing and selects nothing
        header->setHighlightSections(false);
        header->setStretchLastSection(false);
        header->setMinimumSectionSize(0);
        header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        header->setSectionResizeMode(QHeaderView::Interactive);

        setSelectionBehavior(SelectRows);
        // LVS_SINGLESEL allows one selected row; otherwise Shift and Ctrl extend the selection.
        setSelectionMode((style & LVS_SINGLESEL) ? SingleSelection : ExtendedSelection);
        setEditTriggers(NoEditTriggers);
        setTabKeyNavigation(false);  // Tab leaves the list, as in a dialog
        setWordWrap(false);
        setCornerButtonEnabled(false);
        setSortingEnabled(false);
        setShowGrid(false);
        setHorizontalScrollMode(ScrollPerPixel);
        // Drops go to the window, which takes them for the whole dialog.
        setDragDropMode(NoDragDrop);
        setAcceptDrops(false);
        viewport()->setAcceptDrops(false);
        // Tracking lets mouse moves arrive with no button down, which hot tracking needs.
        viewport()->setMouseTracking(true);
        setFrameShape((style & WS_BORDER) ? QFrame::Box : QFrame::NoFrame);
        setFrameShadow(QFrame::Plain);
        setLineWidth(1);
        UpdateRowHeight();
        UpdateSelectionColours();
    }

    ListModel& Model() const { return *m_model; }
    DWORD ExtendedStyle() const { return m_exStyle; }
    int HotRow() const { return m_hotRow; }

    // Translates each extended-style bit into a view setting; turning off LVS_EX_ONECLICKACTIVATE
    // also clears any hot row so no row stays drawn as a link.
    void SetExtendedStyle(DWORD exStyle)
    {
        m_exStyle = exStyle;
        setShowGrid((exStyle & LVS_EX_GRIDLINES) != 0);
        horizontalHeader()->setSectionsMovable((exStyle & LVS_EX_HEADERDRAGDROP) != 0);
        m_model->SetFullRow((exStyle & LVS_EX_FULLROWSELECT) != 0);
        if (!(exStyle & LVS_EX_ONECLICKACTIVATE)) SetHotRow(-1);
        viewport()->update();
    }

    // The selection is read from column 0, the one cell of a row that is always selectable.
    bool RowSelected(int row) const { return selectionModel()->isSelected(m_model->index(row, 0)); }

    void SetRowSelected(int row, bool selected)
    {
        const QModelIndex index = m_model->index(row, 0);
        if (!index.isValid()) return;
        selectionModel()->select(index, (selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                                            QItemSelectionModel::Rows);
    }

    void SetColumnWidth(int column, int width)
    {
        // LVSCW_AUTOSIZE fits the cells; LVSCW_AUTOSIZE_USEHEADER also fits the heading.
        if (width == LVSCW_AUTOSIZE || width == LVSCW_AUTOSIZE_USEHEADER) {
            const bool useHeader = width == LVSCW_AUTOSIZE_USEHEADER;
            width = sizeHintForColumn(column);
            if (useHeader) {
                width = std::max(width, horizontalHeader()->sectionSizeHint(column));
                if (column == m_model->columnCount() - 1) {
                    // The last column then fills what is left of the list's width.
                    int others = 0;
                    for (int c = 0; c < column; ++c) others += horizontalHeader()->sectionSize(c);
                    // With columns of 100 and 80 pixels before it and a 400-pixel viewport, the
                    // last column gets at least 220 pixels.
                    width = std::max(width, viewport()->width() - others);
                }
            }
        }
        // Negative widths other than the two autosize values end up as zero.
        horizontalHeader()->resizeSection(column, std::max(width, 0));
    }

protected:
    void changeEvent(QEvent* event) override
    {
        QTableView::changeEvent(event);
        if (event->type() == QEvent::FontChange) UpdateRowHeight();
    }

    void focusInEvent(QFocusEvent* event) override
    {
        // hasFocus already reports the new focus here, so the colours follow the change.
        UpdateSelectionColours();
        QTableView::focusInEvent(event);
    }

    void focusOutEvent(QFocusEvent* event) override
    {
        UpdateSelectionColours();
        QTableView::focusOutEvent(event);
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        QTableView::mouseMoveEvent(event);
        // rowAt gives -1 below the last row, which clears the hot row.
        if (m_exStyle & LVS_EX_ONECLICKACTIVATE) SetHotRow(rowAt(event->position().toPoint().y()));
    }

    bool viewportEvent(QEvent* event) override
    {
        if (event->type() == QEvent::Leave) SetHotRow(-1);
        return QTableView::viewportEvent(event);
    }

private:
    // Rows are the font height plus 4 pixels: a 13-pixel font gives 17-pixel rows.
    void UpdateRowHeight() { verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4); }

    // Without LVS_SHOWSELALWAYS the selection shows only while the list has the focus: the
    // selection colours become the plain ones meanwhile.
    void UpdateSelectionColours()
    {
        const bool shown = (m_style & LVS_SHOWSELALWAYS) || hasFocus();
        QPalette colours = palette();
        // The plain colours come from the parent, since the view's own palette already holds the
        // replaced ones.
        const QPalette plain = parentWidget() ? parentWidget()->palette() : QPalette();
        colours.setBrush(QPalette::Highlight, plain.brush(shown ? QPalette::Highlight : QPalette::Base));
        colours.setBrush(QPalette::HighlightedText, plain.brush(shown ? QPalette::HighlightedText : QPalette::Text));
        setPalette(colours);
    }

    // Hot tracking: the row under the mouse is drawn in the link colour with a hand cursor.
    void SetHotRow(int row)
    {
        // Repeated moves within one row neither repaint nor reset the cursor.
        if (row == m_hotRow) return;
        m_hotRow = row;
        if (row >= 0)
            viewport()->setCursor(Qt::PointingHandCursor);
        else
            viewport()->unsetCursor();
        viewport()->update();
    }

    ListModel* m_model = nullptr;
    // The window style given at creation; it is read for LVS_SHOWSELALWAYS.
    DWORD m_style;
    DWORD m_exStyle = 0;
    // -1 means no row is hot.
    int m_hotRow = -1;
};

ListDelegate::ListDelegate(ListView* view) : QStyledItemDelegate(view), m_view(view) {}

void ListDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    option->state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver);
    if (index.row() == m_view->HotRow() && !(option->state & QStyle::State_Selected))
        option->palette.setColor(QPalette::Text, option->palette.color(QPalette::Link));
}

// WPARAM is unsigned, so going through intptr_t turns an index sent as -1 back into -1 rather than
// a huge value.
int ToInt(WPARAM value) { return static_cast<int>(static_cast<std::intptr_t>(value)); }

}  // namespace

// Copies at most size - 1 characters, always ends the buffer with a terminator, and returns the
// characters copied. With size 256 a 300-character text returns 255, which is how GetItemText
// tells it was cut short.
LRESULT CopyText(const QString& text, std::size_t size, WCHAR* buffer)
{
    // A null buffer or zero size gets nothing written and returns 0.
    if (!buffer || size == 0) return 0;
    const std::size_t count = std::min(static_cast<std::size_t>(text.size()), size - 1);
    std::copy_n(reinterpret_cast<const WCHAR*>(text.utf16()), count, buffer);
    buffer[count] = 0;
    return static_cast<LRESULT>(count);
}

QWidget* CreateListView(DWORD style, QWidget* parent) { return new ListView(style, parent); }

// Answers list-view messages for a widget made by CreateListView; any other widget, or a message
// not in the switch, returns false so the caller can handle it.
bool ListViewProc(QWidget* widget, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    auto* view = dynamic_cast<ListView*>(widget);
    if (!view) return false;
    ListModel& model = view->Model();
    // The row count is taken before any change, so each case checks indices against the rows as
    // they were when the message arrived.
    const int count = model.rowCount();
    auto* item = reinterpret_cast<LVITEMW*>(lParam);
    LRESULT r = 0;

    switch (message) {
    case LVM_GETITEMCOUNT:
        r = count;
        break;
    case LVM_INSERTITEMW: {
        // Inserting with a sub-item other than 0 is refused with -1, as is a negative index.
        if (!item || item->iItem < 0 || item->iSubItem != 0) {
            r = -1;
            break;
        }
        // An index past the end appends the row.
        const int row = std::min(item->iItem, count);
        model.InsertRow(row, (item->mask & LVIF_TEXT) ? ToQString(item->pszText) : QString());
        if ((item->mask & LVIF_STATE) && (item->stateMask & LVIS_SELECTED))
            view->SetRowSelected(row, (item->state & LVIS_SELECTED) != 0);
        r = row;
        break;
    }
    case LVM_SETITEMTEXTW:
        // Column 0 can be set before any column is inserted; SetCell accepts it.
        r = item && model.SetCell(ToInt(wParam), item->iSubItem, ToQString(item->pszText)) ? TRUE : FALSE;
        break;
    case LVM_GETITEMTEXTW:
        // Without a buffer size the result stays 0 and nothing is written.
        if (item && item->cchTextMax > 0)
            r = CopyText(model.Cell(ToInt(wParam), item->iSubItem), static_cast<std::size_t>(item->cchTextMax),
                         item->pszText);
        break;
    case LVM_FINDITEMW: {
        const auto* find = reinterpret_cast<const LVFINDINFOW*>(lParam);
        // Only exact first-column matches asked for with LVFI_STRING are supported; other search
        // kinds answer -1.
        r = find && (find->flags & LVFI_STRING) && find->psz ? model.FindRow(ToQString(find->psz), ToInt(wParam)) : -1;
        break;
    }
    case LVM_GETNEXTITEM: {
        const UINT flags = LOWORD(static_cast<DWORD_PTR>(lParam));
        const int current = view->currentIndex().isValid() ? view->currentIndex().row() : -1;
        r = -1;
        // With flags 0 this is simply the next row; when both selected and focused are asked for,
        // a row must be both.
        for (int row = std::max(ToInt(wParam), -1) + 1; row < count; ++row) {
            if ((flags & LVNI_SELECTED) && !view->RowSelected(row)) continue;
            if ((flags & LVNI_FOCUSED) && row != current) continue;
            r = row;
            break;
        }
        break;
    }
    case LVM_DELETEITEM:
        r = model.RemoveRow(ToInt(wParam)) ? TRUE : FALSE;
        break;
    case LVM_DELETEALLITEMS:
        model.RemoveAllRows();
        r = TRUE;
        break;
    case LVM_INSERTCOLUMNW: {
        const auto* column = reinterpret_cast<const LVCOLUMNW*>(lParam);
        const int index = ToInt(wParam);
        if (!column || index < 0) {
            r = -1;
            break;
        }
        // An index past the last column appends the column.
        const int at = std::min(index, model.columnCount());
        const QString heading = (column->mask & LVCF_TEXT) ? ToQString(column->pszText) : QString();
        model.InsertColumn(at, heading, (column->mask & LVCF_FMT) ? column->fmt : LVCFMT_LEFT);
        // Without a width the heading decides it.
        view->SetColumnWidth(at, (column->mask & LVCF_WIDTH)
                                     ? column->cx
                                     : view->fontMetrics().horizontalAdvance(heading) + 12);
        r = at;
        break;
    }
    case LVM_SETCOLUMNWIDTH: {
        const int column = ToInt(wParam);
        if (column < 0 || column >= model.columnCount()) {
            r = FALSE;
            break;
        }
        // The short cast restores the negative autosize values sent in the low word: 0xFFFE
        // becomes LVSCW_AUTOSIZE_USEHEADER.
        view->SetColumnWidth(column, static_cast<short>(LOWORD(static_cast<DWORD_PTR>(lParam))));
        r = TRUE;
        break;
    }
    case LVM_GETCOLUMNWIDTH: {
        const int column = ToInt(wParam);
        r = column >= 0 && column < model.columnCount() ? view->horizontalHeader()->sectionSize(column) : 0;
        break;
    }
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
        const auto mask = static_cast<DWORD>(wParam);
        const auto styles = static_cast<DWORD>(lParam);
        const DWORD old = view->ExtendedStyle();
        // A zero mask replaces the whole style; otherwise only masked bits change: old 0x1 with
        // mask and styles 0x20 gives 0x21.
        view->SetExtendedStyle(mask == 0 ? styles : (old & ~mask) | (styles & mask));
        r = static_cast<LRESULT>(old);
        break;
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE:
        r = static_cast<LRESULT>(view->ExtendedStyle());
        break;
    case LVM_SETITEMSTATE: {
        const int row = ToInt(wParam);
        // Row -1 stands for every row.
        if (!item || row < -1 || row >= count) {
            r = FALSE;
            break;
        }
        const int first = row == -1 ? 0 : row;
        const int last = row == -1 ? count - 1 : row;
        for (int i = first; i <= last; ++i) {
            if (item->stateMask & LVIS_SELECTED) view->SetRowSelected(i, (item->state & LVIS_SELECTED) != 0);
            // Focus can only be moved onto a row here; clearing LVIS_FOCUSED leaves the current
            // row as it is.
            if ((item->stateMask & LVIS_FOCUSED) && (item->state & LVIS_FOCUSED))
                view->selectionModel()->setCurrentIndex(model.index(i, 0), QItemSelectionModel::NoUpdate);
        }
        r = TRUE;
        break;
    }
    case LVM_GETITEMSTATE: {
        const int row = ToInt(wParam);
        UINT state = 0;
        if (row >= 0 && row < count) {
            if (view->RowSelected(row)) state |= LVIS_SELECTED;
            if (view->currentIndex().isValid() && view->currentIndex().row() == row) state |= LVIS_FOCUSED;
        }
        // Only the state bits asked for in lParam are returned.
        r = static_cast<LRESULT>(state & static_cast<UINT>(lParam));
        break;
    }
    case LVM_GETSELECTEDCOUNT: {
        int selected = 0;
        for (int row = 0; row < count; ++row)
            if (view->RowSelected(row)) ++selected;
        r = selected;
        break;
    }
    default:
        return false;
    }
    // The caller may pass no result pointer; the message still counts as handled.
    if (result) *result = r;
    return true;
}

}  // namespace platform::controls

// The open dialog: filters, owner, the chosen names walked in order and kept whole, cancel,
// and Qt's dialog itself listing names by pattern in any letter case.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/application.h"
#include "platform/common_dialogs.h"
#include "platform/testing.h"
#include "platform/windows.h"

namespace {

using platform::testing::FileDialogCall;
using Chosen = std::optional<std::vector<std::u16string>>;

// These flags reach the handler unchanged; the filter test checks this on every call.
constexpr DWORD kOpenFlags = OFN_ENABLESIZING | OFN_ALLOWMULTISELECT | OFN_HIDEREADONLY;
// The filter form is a label, then its patterns separated by semicolons, with each part ended by
// '|' and the list ended by "||".
constexpr const char16_t* kDocumentFilter = u"File(*.pdf;*.xps)|*.pdf;*.xps||";

class FileDialogTest : public ::testing::Test {
protected:
    // The handler captures this fixture, so it is cleared before the fixture is destroyed. A later
    // dialog therefore cannot call into a dead object.
    void TearDown() override { platform::testing::SetFileDialogHandler(nullptr); }

    // Answers the next dialogs with `answer` and keeps what they were asked.
    void Answer(Chosen answer)
    {
        // While this handler is set, DoModal hands its request to it. The handler records the call
        // (filters, owner, flags, open) and returns answer: nullopt acts as cancel and a list of
        // paths acts as OK.
        platform::testing::SetFileDialogHandler([this, answer](const FileDialogCall& call) {
            m_calls.push_back(call);
            return answer;
        });
    }

    std::vector<std::u16string> Walk(const CFileDialog& dialog)
    {
        std::vector<std::u16string> paths;
        // GetNextPathName advances pos until it becomes null. The 1000 cap ends a walk that never
        // reaches null instead of hanging the test.
        for (POSITION pos = dialog.GetStartPosition(); pos && paths.size() < 1000;) paths.push_back(dialog.GetNextPathName(pos).str());
        return paths;
    }

    std::vector<FileDialogCall> m_calls;
};

TEST_F(FileDialogTest, FilterStringBecomesNamedPatternLists)
{
    struct Case {
        const char16_t* filter;
        std::vector<platform::testing::FileDialogFilter> expected;
    };
    // Spaces after ';' are dropped and pattern case is kept ("*.JPG"). A label with no patterns,
    // or a null filter, gives no filters at all.
    const Case cases[] = {
        {kDocumentFilter, {{u"File(*.pdf;*.xps)", {u"*.pdf", u"*.xps"}}}},
        {u"Images|*.png; *.JPG|All files|*.*||", {{u"Images", {u"*.png", u"*.JPG"}}, {u"All files", {u"*.*"}}}},
        {u"Name without patterns||", {}},
        {nullptr, {}},
    };
    for (const Case& c : cases) {
        // The calls are cleared and the handler reset for each row, so m_calls[0] is this row's
        // call.
        m_calls.clear();
        Answer(std::nullopt);
        CFileDialog dialog(TRUE, nullptr, nullptr, kOpenFlags, c.filter);
        dialog.DoModal();
        ASSERT_EQ(m_calls.size(), 1u);
        const auto& filters = m_calls[0].filters;
        ASSERT_EQ(filters.size(), c.expected.size()) << (c.filter ? QString::fromStdU16String(c.filter).toStdString() : "null");
        for (std::size_t i = 0; i < filters.size(); ++i) {
            EXPECT_EQ(filters[i].name, c.expected[i].name);
            EXPECT_EQ(filters[i].patterns, c.expected[i].patterns);
        }
        EXPECT_TRUE(m_calls[0].open);
        EXPECT_EQ(m_calls[0].flags, kOpenFlags);
    }
}

TEST_F(FileDialogTest, OwnerIsTheParentOrElseTheMainWindow)
{
    CWnd mainWindow, parent;
    // HWND_MESSAGE makes message-only windows, which give real handles without showing anything.
    ASSERT_TRUE(mainWindow.CreateEx(0, nullptr, u"main", 0, 0, 0, 0, 0, HWND_MESSAGE, 0));
    ASSERT_TRUE(parent.CreateEx(0, nullptr, u"parent", 0, 0, 0, 0, 0, HWND_MESSAGE, 0));
    CWinApp* app = AfxGetApp();
    ASSERT_NE(app, nullptr);
    // The app object outlives this test, so its main window is swapped in and restored afterwards.
    CWnd* const previous = app->m_pMainWnd;
    app->m_pMainWnd = &mainWindow;
    Answer(std::nullopt);

    CFileDialog ownerless(TRUE, nullptr, nullptr, kOpenFlags, kDocumentFilter);
    ownerless.DoModal();
    CFileDialog parented(TRUE, nullptr, nullptr, kOpenFlags, kDocumentFilter, &parent);
    parented.DoModal();
    // Restored before the ASSERTs below, so a failure cannot leave the app pointing at a local
    // window.
    app->m_pMainWnd = previous;

    ASSERT_EQ(m_calls.size(), 2u);
    EXPECT_EQ(m_calls[0].owner, mainWindow.GetSafeHwnd());
    EXPECT_EQ(m_calls[1].owner, parent.GetSafeHwnd());
}

TEST_F(FileDialogTest, ChosenPathsAreWalkedInTheDialogsOrderAndLeftInTheBuffer)
{
    const std::vector<std::u16string> chosen = {u"/docs/one.pdf", u"/docs/two.pdf", u"/docs/three.xps"};
    Answer(chosen);
    // A zeroed 13000-character buffer becomes lpstrFile, with nMaxFile set to its length.
    std::vector<WCHAR> buffer(13000, u'\0');
    CFileDialog dialog(TRUE, nullptr, nullptr, kOpenFlags, kDocumentFilter);
    dialog.m_ofn.lpstrFile = buffer.data();
    dialog.m_ofn.nMaxFile = static_cast<DWORD>(buffer.size());

    ASSERT_EQ(dialog.DoModal(), IDOK);

    POSITION pos = dialog.GetStartPosition();
    for (const std::u16string& expected : chosen) {
        ASSERT_NE(pos, nullptr);
        EXPECT_EQ(dialog.GetNextPathName(pos).str(), expected);
    }
    EXPECT_EQ(pos, nullptr);
    // The layout is the folder, then each name, each ended by a zero, plus one final zero:
    // 5+1+7+1+7+1+9+1+1 = 33.
    const std::u16string layout(u"/docs\0one.pdf\0two.pdf\0three.xps\0\0", 33);
    EXPECT_EQ(std::u16string(buffer.data(), layout.size()), layout);
}

TEST_F(FileDialogTest, LongNamesComeBackWholeWhateverTheBuffersSize)
{
    // longName is 6+300+1+600+4 = 911 characters. Each of the 30 "many" names is 891, 26730 in
    // all.
    const std::u16string folder = u"/docs/" + std::u16string(300, u'f');
    const std::u16string longName = folder + u"/" + std::u16string(600, u'n') + u".pdf";
    std::vector<std::u16string> many;  // about 27000 characters, twice the buffer
    for (int i = 0; i < 30; ++i) many.push_back(folder + u"/" + std::u16string(580, u'a' + i % 26) + u".xps");

    for (const auto& chosen : {std::vector<std::u16string>{longName}, many}) {
        Answer(chosen);
        // The buffer is filled with 'x' except its first character, so any text left without a
        // terminator would show up in the check below.
        std::vector<WCHAR> buffer(13000, u'x');
        buffer[0] = u'\0';
        CFileDialog dialog(TRUE, nullptr, nullptr, kOpenFlags, kDocumentFilter);
        dialog.m_ofn.lpstrFile = buffer.data();
        dialog.m_ofn.nMaxFile = static_cast<DWORD>(buffer.size());
        ASSERT_EQ(dialog.DoModal(), IDOK);
        // Every chosen name must be walked whole, even when the buffer could not hold them all.
        EXPECT_EQ(Walk(dialog), chosen);
        // What does not fit whole is not left cut in the buffer.
        const std::u16string left(buffer.data());
        EXPECT_TRUE(left.empty() || left == chosen.front()) << left.size();
    }
}

TEST_F(FileDialogTest, CancelLeavesNothingToWalk)
{
    // On cancel DoModal gives IDCANCEL, there is no position to walk, and the buffer is left
    // untouched.
    Answer(std::nullopt);
    std::vector<WCHAR> buffer(13000, u'\0');
    CFileDialog dialog(TRUE, nullptr, nullptr, kOpenFlags, kDocumentFilter);
    dialog.m_ofn.lpstrFile = buffer.data();
    dialog.m_ofn.nMaxFile = static_cast<DWORD>(buffer.size());
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(dialog.GetStartPosition(), nullptr);
    EXPECT_EQ(buffer[0], u'\0');
}

// Qt's dialog itself: the names it lists for the filter, and the order of a typed selection.
TEST(FileDialogWidget, ListsMatchesInAnyLetterCaseAndReturnsTheSelectionInOrder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // "notes.txt" and the extensionless "pdf" must not match. The other three differ in letter
    // case.
    for (const char* name : {"Report.PDF", "a.pdf", "b.Xps", "notes.txt", "pdf"}) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // canonicalPath resolves links, so the expected paths match the ones the dialog returns.
    const std::u16string folder = QDir(dir.path()).canonicalPath().toStdU16String();

    std::set<QString> listed;
    QString filterLabel;
    bool sawDialog = false;
    QTimer poll;
    // DoModal blocks in Qt's modal loop, so a 20 ms timer acts from inside it. It finds the
    // dialog, counts only enabled rows of the list, and once three are listed it types a selection
    // and accepts.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        sawDialog = true;
        auto* view = dialog->findChild<QListView*>("listView");
        auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
        auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
        // If a widget cannot be found by its object name, the dialog is rejected, so the test
        // fails instead of waiting.
        if (!view || !edit || !types) return dialog->reject();
        listed.clear();
        const QModelIndex root = view->rootIndex();
        for (int row = 0; row < view->model()->rowCount(root); ++row) {
            const QModelIndex index = view->model()->index(row, 0, root);
            if (view->model()->flags(index) & Qt::ItemIsEnabled) listed.insert(index.data().toString());
        }
        if (listed.size() < 3) return;  // the folder is read in the background
        filterLabel = types->currentText();
        // The typed order differs from the listing order, so the walk must follow the typing.
        edit->setText("\"b.Xps\" \"Report.PDF\" \"a.pdf\"");
        QMetaObject::invokeMethod(dialog, "accept");
    });
    poll.start(20);
    // After 20 seconds any dialog still open is closed, so the test ends even if nothing was
    // accepted.
    QTimer::singleShot(20000, [] {
        if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    });

    // No handler is set in this test, so the real dialog is shown.
    CFileDialog dialog(TRUE, nullptr, nullptr, kOpenFlags, kDocumentFilter);
    dialog.m_ofn.lpstrInitialDir = folder.c_str();
    const INT_PTR result = dialog.DoModal();
    poll.stop();

    ASSERT_TRUE(sawDialog);
    EXPECT_EQ(listed, (std::set<QString>{"Report.PDF", "a.pdf", "b.Xps"}));
    EXPECT_EQ(filterLabel, "File(*.pdf;*.xps)");
    ASSERT_EQ(result, IDOK);
    POSITION pos = dialog.GetStartPosition();
    std::vector<std::u16string> walked;
    while (pos) walked.push_back(dialog.GetNextPathName(pos).str());
    EXPECT_EQ(walked, (std::vector<std::u16string>{folder + u"/b.Xps", folder + u"/Report.PDF", folder + u"/a.pdf"}));
}

// A name whose byte 0xFF Qt's dialog shows as U+FFFD, beside a file really named so: the
// dialog cannot tell them apart, so the choice is refused; never the other file. A name that
// no other shows the same way is taken, with its bytes.
TEST(FileDialogWidget, ANameQtCannotTellApartIsRefusedNeverTaken)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = QDir(dir.path()).canonicalPath();
    // encodeName gives the folder's bytes, so fopen can create names containing the raw byte 0xFF.
    const std::string bytes = QFile::encodeName(folder).toStdString();
    for (const std::string name : {"x\xFF.pdf", "x\xEF\xBF\xBD.pdf", "y\xEF\xBF\xBD.pdf"}) {
        FILE* file = std::fopen((bytes + "/" + name).c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fclose(file);
    }
    // Typing "x" U+FFFD ".pdf" fits two files on disk and must be cancelled. "y" U+FFFD ".pdf"
    // fits one file and is returned.
    const struct {
        const char16_t* typed;
        std::optional<std::u16string> chosen;
    } cases[] = {
        {u"x\uFFFD.pdf", std::nullopt},
        {u"y\uFFFD.pdf", folder.toStdU16String() + u"/y\uFFFD.pdf"},
    };
    for (const auto& c : cases) {
        QTimer poll;
        // The timer and lambda are created per row and capture the row by reference. The lambda
        // waits until the name field exists.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            auto* edit = dialog ? dialog->findChild<QLineEdit*>("fileNameEdit") : nullptr;
            if (!edit) return;
            edit->setText(QString::fromStdU16String(c.typed));
            QMetaObject::invokeMethod(dialog, "accept");
        });
        poll.start(20);
        QTimer::singleShot(20000, [] {
            if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
        });
        CFileDialog dialog(TRUE, nullptr, nullptr, kOpenFlags, kDocumentFilter);
        // initial is kept alive until DoModal returns, because lpstrInitialDir holds only its
        // pointer.
        const std::u16string initial = folder.toStdU16String();
        dialog.m_ofn.lpstrInitialDir = initial.c_str();
        const INT_PTR result = dialog.DoModal();
        poll.stop();
        if (!c.chosen) {
            EXPECT_EQ(result, IDCANCEL);
            EXPECT_EQ(dialog.GetStartPosition(), nullptr);
            continue;
        }
        ASSERT_EQ(result, IDOK);
        POSITION pos = dialog.GetStartPosition();
        EXPECT_EQ(dialog.GetNextPathName(pos).str(), *c.chosen);
    }
    // QTemporaryDir removes the other two files when it is destroyed.
    std::remove((bytes + "/x\xFF.pdf").c_str());  // a name Qt could not remove
}

}  // namespace

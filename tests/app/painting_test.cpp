// What the main window and the about box paint, read back from their pixels, and the links.
#include <QMenu>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <ostream>

#include "app/ui_texts.h"
#include "gdi/gdi_internal.h"
#include "main_window_driver.h"
#include "platform/device_context.h"
#include "platform/drawing.h"

namespace {

using namespace apptest;
using platform::testing::kKeyAlt;

const QColor kGrey(240, 240, 240);
const QColor kIndigo(75, 0, 130);

QImage Logo()
{
    const auto file = std::filesystem::path(__FILE__).parent_path() / "../../res/logo.bmp";
    QImage logo(QString::fromStdString(file.string()));
    EXPECT_EQ(logo.size(), QSize(64, 64)) << file;
    return logo.convertToFormat(QImage::Format_RGB32);
}

// Where the controls of a window lie over its surface.
QRegion Controls(HWND window)
{
    QRegion region;
    for (QWidget* child : WidgetOf(window)->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->isVisible()) region += child->geometry();
    return region;
}

bool IsWhite(QColor c) { return c.red() >= 250 && c.green() >= 250 && c.blue() >= 250; }
bool IsDarkRed(QColor c) { return c.red() > c.green() + 50 && c.red() > c.blue() + 50; }
bool IsDark(QColor c) { return c.red() < 100 && c.green() < 100 && c.blue() < 100; }

// The bounds of the pixels in `area` (less `hidden`) that match.
struct Ink {
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
    bool operator==(const Ink&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Ink& ink)
{
    return out << "(" << ink.left << "," << ink.top << ")-(" << ink.right << "," << ink.bottom << ")";
}

Ink FindInk(const QImage& image, const QRect& area, bool (*match)(QColor), const QRegion& hidden = {})
{
    Ink ink;
    const QRect inside = area & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (!hidden.contains(QPoint(x, y)) && match(image.pixelColor(x, y))) {
                ink.left = std::min(ink.left, x);
                ink.top = std::min(ink.top, y);
                ink.right = std::max(ink.right, x);
                ink.bottom = std::max(ink.bottom, y);
            }
    return ink;
}

// What drawing through the platform leaves on a grey bitmap of the given size.
QImage Reference(QSize size, const std::function<void(CDC&)>& draw)
{
    HDC screen = GetDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, size.width(), size.height());
    ReleaseDC(nullptr, screen);
    {
        CDC dc;
        dc.CreateCompatibleDC(nullptr);
        HGDIOBJ previous = dc.SelectObject(bitmap);
        dc.FillSolidRect(0, 0, size.width(), size.height(), RGB(240, 240, 240));
        draw(dc);
        dc.SelectObject(previous);
    }
    QImage image;
    if (auto pixels = platform::gdi::FindBitmap(bitmap)) image = pixels->image.convertToFormat(QImage::Format_RGB32);
    DeleteObject(bitmap);
    return image;
}

// One line of text in a font of `points` of the painted texts' face, its cell's top-left
// corner at `at`, as the background painting draws it.
std::function<void(CDC&)> Line(const CString& text, int points, COLORREF colour, QPoint at)
{
    return [=](CDC& dc) {
        CFont font;
        font.CreatePointFont(points * 10, g_fontFace);
        CFont* previous = dc.SelectObject(&font);
        dc.SetBkMode(TRANSPARENT);
        dc.SetTextColor(colour);
        dc.TextOut(at.x(), at.y(), text);
        dc.SelectObject(previous);
    };
}

// The text's coloured pixels in `area` span what the text alone, drawn at its point, spans: a
// text of the right font and colour at the right place, whole.
void ExpectText(const QImage& image, const QRect& area, bool (*match)(QColor), const QRegion& hidden,
                const std::function<void(CDC&)>& draw, QPoint at)
{
    const Ink expected = FindInk(Reference(image.size(), draw), area, match, hidden);
    ASSERT_NE(expected.top, INT_MAX) << "nothing of the text shows in the area";
    EXPECT_GE(expected.left, at.x());
    EXPECT_GE(expected.top, at.y());
    EXPECT_EQ(FindInk(image, area, match, hidden), expected) << "text at " << at.x() << "," << at.y();
}

void ExpectLogoAt(const QImage& image, QPoint at)
{
    const QImage logo = Logo();
    EXPECT_EQ(image.copy(QRect(at, QSize(64, 64))), logo) << "the logo at its own size at " << at.x() << "," << at.y();
}

// Where the main window paints what, for a client area of w x h pixels.
struct Layout {
    QSize size;
    int band;  // first grey row
    QPoint headline, maker, slogan, hint, logo;
};

Layout LayoutFor(int w, int h)
{
    return {QSize(w, h),
            h * 16 / 100,
            {w * 10 / 100, h * 6 / 100},
            {w * 80 / 100, h * 12 / 100},
            {w * 39 / 100, h * 94 / 100},
            {w * 2 / 100, h * 16 / 100},
            {w * 80 / 100, h / 100}};
}

void ExpectMainWindowPainting(const QImage& image, const QRegion& controls, const Layout& at)
{
    const int w = at.size.width();
    const int h = at.size.height();
    ASSERT_EQ(image.size(), at.size);

    // The band and the grey below it, in columns that no text reaches.
    for (const int x : {1, w - 1})
        for (int y = 0; y < h; ++y)
            if (!controls.contains(QPoint(x, y))) {
                ASSERT_EQ(image.pixelColor(x, y), y < at.band ? kIndigo : kGrey) << x << "," << y;
            }

    // The logo is drawn last, over the maker's name where they meet.
    ExpectLogoAt(image, at.logo);
    const QRegion hidden = controls | QRect(at.logo, QSize(64, 64));
    // Each text alone on the background it is drawn on.
    const auto text = [&](const CString& line, int points, COLORREF colour, QPoint point) {
        return [&, points, colour, point](CDC& dc) {
            dc.FillSolidRect(0, 0, w, at.band, RGB(75, 0, 130));
            Line(line, points, colour, point)(dc);
        };
    };
    const COLORREF white = RGB(255, 255, 255);
    const COLORREF darkRed = RGB(150, 0, 0);
    {
        SCOPED_TRACE("headline");
        ExpectText(image, QRect(0, 0, at.logo.x(), at.band), IsWhite, hidden, text(g_textHeaderTitle, 15, white, at.headline),
                   at.headline);
    }
    {
        SCOPED_TRACE("maker's name");
        // Rows above it may hold the end of a long headline.
        ExpectText(image, QRect(at.maker.x() - 8, at.maker.y() - 4, w, at.band + 20), IsWhite, hidden,
                   text(g_textMaker, 12, white, at.maker), at.maker);
    }
    {
        SCOPED_TRACE("hint");
        ExpectText(image, QRect(0, at.band - 8, w / 2, 40), IsDarkRed, hidden, text(g_textHint, 10, darkRed, at.hint),
                   at.hint);
    }
    if (!controls.contains(at.slogan)) {  // at small sizes the list lies over it
        SCOPED_TRACE("slogan");
        ExpectText(image, QRect(at.slogan - QPoint(8, 8), QSize(w, 40)), IsDarkRed, hidden,
                   text(g_textSlogan, 10, darkRed, at.slogan), at.slogan);
    }
}

TEST_F(MainWindowTest, BackgroundPaintsBandTextsAndLogoAtShareOfTheClientSize)
{
    Run([&](HWND window) {
        RECT client{};
        GetClientRect(window, &client);
        {
            SCOPED_TRACE("the window's own size");
            ExpectMainWindowPainting(Grab(window), Controls(window), LayoutFor(client.right, client.bottom));
        }

        // The window cannot be resized by the user; here its surface is, to check the shares.
        const Layout small = {QSize(533, 487), 77, {53, 29}, {426, 58}, {207, 457}, {10, 77}, {426, 4}};
        WidgetOf(window)->setFixedSize(small.size);
        InvalidateRect(window, nullptr, TRUE);
        UpdateWindow(window);
        GetClientRect(window, &client);
        ASSERT_EQ(client.right, 533);
        ASSERT_EQ(client.bottom, 487);
        SCOPED_TRACE("533 x 487");
        ExpectMainWindowPainting(Grab(window), Controls(window), small);
    });
}

TEST_F(MainWindowTest, AboutBoxOpensFromTheButtonAndTheSystemMenuAndHandsOutTheLinks)
{
    const struct Route {
        const char* name;
        std::function<void(HWND)> open;
        bool checkPainting;
    } routes[] = {
        {"the about button", [](HWND w) { Click(w, IDC_BTN_ABOUT); }, true},
        {"the system menu",
         [](HWND w) {
             PressKey(w, VK_SPACE, kKeyAlt);
             auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
             ASSERT_NE(popup, nullptr);
             ASSERT_FALSE(popup->actions().isEmpty());
             QAction* about = popup->actions().last();
             EXPECT_EQ(about->text(), QString::fromUtf16(u"关于 Folivant(&A)..."));
             about->trigger();
             popup->close();
         },
         false},
        {"WM_SYSCOMMAND with IDM_ABOUTBOX", [](HWND w) { SendMessageW(w, WM_SYSCOMMAND, IDM_ABOUTBOX, 0); }, false},
    };
    for (const Route& route : routes) {
        SCOPED_TRACE(route.name);
        shellCalls.clear();
        Run([&](HWND window) {
            bool closed = false;
            platform::testing::OnNextDialogShown([&](HWND about) {
                EXPECT_EQ(TextOf(about), u"关于 Folivant");
                EXPECT_FALSE(IsWindowEnabled(window)) << "the main window takes no input meanwhile";
                const QPointF centre = QRectF(WidgetOf(about)->frameGeometry()).center();
                EXPECT_LE((centre - QRectF(WidgetOf(window)->frameGeometry()).center()).manhattanLength(), 1.0)
                    << "centred over the main window";
                EXPECT_EQ(ItemText(about, IDC_BTN_ABOUT_WEBSITE), u"访问官网");
                EXPECT_EQ(ItemText(about, IDC_BTN_SHOP), u"访问官方淘宝店");
                EXPECT_FALSE(IsWindowVisible(GetDlgItem(about, IDOK)));
                EXPECT_EQ(GetFocus(), GetDlgItem(about, IDC_BTN_ABOUT_WEBSITE));

                if (route.checkPainting) {
                    const QImage image = Grab(about);
                    const QRegion controls = Controls(about);
                    for (const QPoint p : {QPoint(0, 0), QPoint(29, 40), QPoint(30, 39), QPoint(94, 40), QPoint(30, 104),
                                           QPoint(image.width() - 1, image.height() - 1)})
                        EXPECT_EQ(image.pixelColor(p), kGrey) << p.x() << "," << p.y();
                    ExpectLogoAt(image, {30, 40});
                    // Black on opaque grey cells, in a 10-point font of the painted texts' face.
                    const auto texts = [](CDC& dc) {
                        CFont font;
                        font.CreatePointFont(100, g_fontFace);
                        CFont* previous = dc.SelectObject(&font);
                        dc.TextOut(35, 105, g_textMaker);
                        RECT rect{130, 20, 350, 220};
                        dc.DrawText(g_textAbout, &rect, 0);
                        dc.SelectObject(previous);
                    };
                    SCOPED_TRACE("about box texts");
                    ExpectText(image, QRect(20, 104, 105, 40), IsDark, controls, texts, {35, 105});
                    ExpectText(image, QRect(120, 10, 230, 210), IsDark, controls, texts, {130, 20});
                }

                // Enter presses the focused website button; the box stays open.
                PressKey(about, VK_RETURN);
                Click(about, IDC_BTN_SHOP);
                Click(about, IDC_BTN_ABOUT_WEBSITE);
                EXPECT_EQ(platform::testing::ActiveModalDialog(), about);
                PressKey(window, VK_ESCAPE);  // the disabled main window asks nothing
                PressKey(about, VK_ESCAPE);
                closed = true;
            });
            route.open(window);
            ASSERT_TRUE(WaitFor([&] { return closed && IsWindowEnabled(window); }));
            Click(window, IDC_BTN_WEBSITE);
        });
        ASSERT_EQ(shellCalls.size(), 4u);
        const std::u16string website = g_urlWebsite.str();
        EXPECT_EQ(website.rfind(u"https://", 0), 0u);
        for (std::size_t i : {0u, 2u, 3u}) EXPECT_EQ(shellCalls[i].file, website) << i;
        EXPECT_EQ(shellCalls[1].file.rfind(u"https://", 0), 0u) << "the shop page is a web address";
        EXPECT_NE(shellCalls[1].file, website);
        for (const auto& call : shellCalls) {
            EXPECT_EQ(call.verb, u"open");
            EXPECT_EQ(call.owner, nullptr);
            EXPECT_EQ(call.showCommand, SW_SHOWNORMAL);
            EXPECT_EQ(call.url, call.file);
        }
        EXPECT_TRUE(boxes.empty());
    }
}

}  // namespace

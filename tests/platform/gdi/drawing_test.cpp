// GDI drawing: contexts, bitmaps, brushes, fills and copies, and handle checking.
#include <gtest/gtest.h>

#include <climits>
#include <thread>
#include <vector>

#include "platform/drawing.h"

namespace {

// A memory context with a bitmap of the screen's format selected into it.
class Canvas {
public:
    // The bitmap is made from the screen context, not from the new memory context, because a
    // memory context that still holds its stock bitmap makes 1-bit bitmaps.
    Canvas(int width, int height)
    {
        m_screen = GetDC(nullptr);
        m_dc = CreateCompatibleDC(m_screen);
        m_bitmap = CreateCompatibleBitmap(m_screen, width, height);
        m_previous = SelectObject(m_dc, m_bitmap);
    }
    // The previous bitmap goes back first because a bitmap cannot be deleted while it is still
    // selected; only then are the context and the bitmap deleted and the screen context released.
    ~Canvas()
    {
        SelectObject(m_dc, m_previous);
        DeleteDC(m_dc);
        DeleteObject(m_bitmap);
        ReleaseDC(nullptr, m_screen);
    }
    // A copy would delete and release the same handles a second time.
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    HDC dc() const { return m_dc; }
    HBITMAP bitmap() const { return m_bitmap; }

    // A new brush is made for each fill and deleted as soon as FillRect is done with it, and a
    // failing fill stops the test.
    void Fill(RECT rect, COLORREF color) const
    {
        HBRUSH brush = CreateSolidBrush(color);
        ASSERT_NE(FillRect(m_dc, &rect, brush), 0);
        DeleteObject(brush);
    }

private:
    HDC m_screen = nullptr;
    HDC m_dc = nullptr;
    HBITMAP m_bitmap = nullptr;
    // The stock bitmap that the new context held, kept so the destructor can put it back.
    HGDIOBJ m_previous = nullptr;
};

// The BITMAP starts zeroed, so if GetObjectW fails, every field reads 0 after the expectation has
// already failed.
BITMAP BitmapInfo(HGDIOBJ bitmap)
{
    BITMAP info{};
    EXPECT_EQ(GetObjectW(bitmap, sizeof info, &info), int(sizeof info));
    return info;
}

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);

TEST(Drawing, BitmapsFollowTheContextTheyAreMadeFor)
{
    HDC screen = GetDC(nullptr);
    ASSERT_NE(screen, nullptr);
    // The screen is 32 bits per pixel, so Canvas bitmaps take 4 bytes per pixel.
    EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 32);
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), 96);  // the offscreen platform's, or the default
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSY), 96);

    HBITMAP color = CreateCompatibleBitmap(screen, 7, 3);
    BITMAP info = BitmapInfo(color);
    EXPECT_EQ(info.bmWidth, 7);
    EXPECT_EQ(info.bmHeight, 3);
    EXPECT_EQ(info.bmBitsPixel, 32);
    // 7 pixels at 4 bytes each make 28 bytes per row. A bitmap made this way gives out no pixel
    // pointer, so bmBits is null.
    EXPECT_EQ(info.bmWidthBytes, 28);
    EXPECT_EQ(info.bmPlanes, 1);
    EXPECT_EQ(info.bmBits, nullptr);
    // With a null buffer, GetObjectW returns the size a BITMAP needs.
    EXPECT_EQ(GetObjectW(color, 0, nullptr), int(sizeof(BITMAP)));

    // A size of 0 gives one monochrome pixel.
    for (auto [w, h] : {std::pair{0, 0}, {0, 5}, {5, 0}}) {
        // A width or height of 0 gives the 1 x 1 monochrome bitmap, not a failure.
        HBITMAP empty = CreateCompatibleBitmap(screen, w, h);
        info = BitmapInfo(empty);
        EXPECT_EQ(info.bmWidth, 1);
        EXPECT_EQ(info.bmHeight, 1);
        EXPECT_EQ(info.bmBitsPixel, 1);
        EXPECT_TRUE(DeleteObject(empty));
    }
    // A negative width is refused, and 2^20 by 2^20 (2^40 pixels) is too large to create.
    EXPECT_EQ(CreateCompatibleBitmap(screen, -1, 4), nullptr);
    EXPECT_EQ(CreateCompatibleBitmap(screen, 1 << 20, 1 << 20), nullptr);

    // A new memory context holds the 1 x 1 monochrome stock bitmap, and makes bitmaps like it.
    HDC memory = CreateCompatibleDC(screen);
    // The memory context reports the screen's 32 bits, yet the bitmap made for it below is 1-bit,
    // because it follows the bitmap the context holds.
    EXPECT_EQ(GetDeviceCaps(memory, BITSPIXEL), 32);
    HBITMAP mono = CreateCompatibleBitmap(memory, 4, 4);
    EXPECT_EQ(BitmapInfo(mono).bmBitsPixel, 1);
    // Selecting the colour bitmap returns the stock bitmap, and from then on this context makes
    // 32-bit bitmaps.
    HGDIOBJ stock = SelectObject(memory, color);
    info = BitmapInfo(stock);
    EXPECT_EQ(info.bmWidth, 1);
    EXPECT_EQ(info.bmBitsPixel, 1);
    EXPECT_TRUE(DeleteObject(stock));  // stock objects are never really deleted
    EXPECT_EQ(BitmapInfo(stock).bmWidth, 1);
    HBITMAP colorToo = CreateCompatibleBitmap(memory, 2, 2);
    EXPECT_EQ(BitmapInfo(colorToo).bmBitsPixel, 32);
    // Putting the stock bitmap back returns the colour bitmap, which can then be deleted.
    EXPECT_EQ(SelectObject(memory, stock), color);

    for (HGDIOBJ object : {color, mono, colorToo})
        EXPECT_TRUE(DeleteObject(object));
    EXPECT_TRUE(DeleteDC(memory));
    // ReleaseDC returns 1 when it gives back a context taken with GetDC.
    EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
}

TEST(Drawing, SelectionOwnsBitmapsAndReturnsThePreviousObject)
{
    HDC screen = GetDC(nullptr);
    HDC first = CreateCompatibleDC(screen);
    HDC second = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 2, 2);
    HBRUSH red = CreateSolidBrush(kRed);
    HBRUSH blue = CreateSolidBrush(kBlue);

    // The first selection returns the context's stock bitmap, which is kept so it can be put back
    // later.
    HGDIOBJ stockBitmap = SelectObject(first, bitmap);
    ASSERT_NE(stockBitmap, nullptr);
    EXPECT_EQ(SelectObject(first, bitmap), bitmap);   // already there
    // A bitmap can be in only one context at a time, so selecting it into the second context fails
    // with null.
    EXPECT_EQ(SelectObject(second, bitmap), nullptr);  // one context at a time
    EXPECT_FALSE(DeleteObject(bitmap));                // still selected

    HGDIOBJ stockBrush = SelectObject(first, red);
    ASSERT_NE(stockBrush, nullptr);
    EXPECT_EQ(SelectObject(first, blue), red);
    // The second context still holds its stock brush, and blue now sits in both contexts. Blue
    // cannot be deleted while it is selected, but red was swapped out above and can be.
    EXPECT_EQ(SelectObject(second, blue), stockBrush);  // brushes may be shared
    EXPECT_FALSE(DeleteObject(blue));
    EXPECT_TRUE(DeleteObject(red));

    // Deleting a context lets go of what it held.
    EXPECT_TRUE(DeleteDC(first));
    // Once the first context is deleted, the bitmap can go into the second. The stock bitmap
    // returned here is the same handle the first context gave, so the two contexts share one stock
    // bitmap.
    EXPECT_EQ(SelectObject(second, bitmap), stockBitmap);
    EXPECT_EQ(SelectObject(second, stockBitmap), bitmap);
    EXPECT_EQ(SelectObject(second, stockBrush), blue);
    EXPECT_TRUE(DeleteObject(bitmap));
    EXPECT_TRUE(DeleteObject(blue));
    EXPECT_TRUE(DeleteDC(second));
    ReleaseDC(nullptr, screen);
}

TEST(Drawing, StaleAndWrongHandlesFailWithoutHarm)
{
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 4, 4);
    HBRUSH brush = CreateSolidBrush(kRed);
    const RECT rect{0, 0, 4, 4};

    // The wrong kind of handle.
    BITMAP info{};
    // Each call gets a handle of the wrong kind: a brush as a bitmap, a bitmap as a brush, a
    // context as an object, and a brush as a context. Each one fails with its own error value.
    EXPECT_EQ(GetObjectW(brush, sizeof info, &info), 0);
    EXPECT_EQ(FillRect(memory, &rect, bitmap), 0);
    EXPECT_EQ(SelectObject(memory, reinterpret_cast<HGDIOBJ>(memory)), nullptr);
    EXPECT_EQ(FillRect(reinterpret_cast<HDC>(brush), &rect, brush), 0);
    EXPECT_EQ(SelectObject(screen, bitmap), nullptr);  // only memory contexts take bitmaps
    EXPECT_FALSE(DeleteDC(screen));                    // GetDC's contexts go back with ReleaseDC
    EXPECT_EQ(ReleaseDC(nullptr, memory), 0);

    // Never-issued and stale handles.
    HDC bogusDc = reinterpret_cast<HDC>(std::uintptr_t{0x1234567});
    HGDIOBJ bogus = reinterpret_cast<HGDIOBJ>(std::uintptr_t{0x1234567});
    EXPECT_EQ(GetPixel(bogusDc, 0, 0), CLR_INVALID);
    EXPECT_FALSE(DeleteObject(bogus));
    EXPECT_EQ(CreateCompatibleDC(bogusDc), nullptr);
    EXPECT_EQ(CreateCompatibleBitmap(bogusDc, 2, 2), nullptr);

    EXPECT_TRUE(DeleteObject(brush));
    EXPECT_TRUE(DeleteDC(memory));
    EXPECT_EQ(ReleaseDC(nullptr, screen), 1);

    // Every call on the freed brush, context and screen handles fails with its usual error value
    // (0, FALSE, null or CLR_INVALID), and none of them crashes.
    EXPECT_FALSE(DeleteObject(brush));
    EXPECT_FALSE(DeleteDC(memory));
    EXPECT_EQ(ReleaseDC(nullptr, screen), 0);
    EXPECT_EQ(FillRect(memory, &rect, brush), 0);
    EXPECT_EQ(SelectObject(memory, bitmap), nullptr);
    EXPECT_EQ(SetStretchBltMode(memory, HALFTONE), 0);
    EXPECT_FALSE(SetBrushOrgEx(memory, 0, 0, nullptr));
    EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 0);
    EXPECT_EQ(GetPixel(memory, 0, 0), CLR_INVALID);
    EXPECT_FALSE(BitBlt(memory, 0, 0, 1, 1, memory, 0, 0, SRCCOPY));
    EXPECT_EQ(GetObjectW(brush, 0, nullptr), 0);
    // The bitmap was never selected, so it can still be deleted; after that GetObjectW finds
    // nothing.
    EXPECT_TRUE(DeleteObject(bitmap));
    EXPECT_EQ(GetObjectW(bitmap, 0, nullptr), 0);
}

TEST(Drawing, FillRectExcludesRightAndBottomAndClipsToTheBitmap)
{
    struct Case {
        RECT rect;
        // For example, {-4, -2, 3, 2} is clipped to {0, 0, 3, 2}. A rect whose right edge is left
        // of its left edge is not turned around, so nothing is filled.
        RECT expected;  // what turns red on a 10 x 8 bitmap; empty when nothing does
    };
    const Case cases[] = {
        {{2, 3, 5, 7}, {2, 3, 5, 7}},
        {{-4, -2, 3, 2}, {0, 0, 3, 2}},
        {{8, 6, 30, 30}, {8, 6, 10, 8}},
        {{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, {0, 0, 10, 8}},
        {{10, 0, 12, 8}, {0, 0, 0, 0}},  // wholly outside
        {{5, 5, 5, 9}, {0, 0, 0, 0}},    // no width
        {{6, 2, 3, 4}, {0, 0, 0, 0}},    // right of left: nothing
    };
    for (const Case& c : cases) {
        // Each case gets a fresh canvas painted white, because a new bitmap reads black and black
        // could not be told apart from an unfilled pixel.
        Canvas canvas(10, 8);
        canvas.Fill({0, 0, 10, 8}, kWhite);
        canvas.Fill(c.rect, kRed);
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 10; ++x) {
                // The expected area is half-open: the left and top edges are inside, the right and
                // bottom edges are outside.
                const bool inside =
                    x >= c.expected.left && x < c.expected.right && y >= c.expected.top && y < c.expected.bottom;
                ASSERT_EQ(GetPixel(canvas.dc(), x, y), inside ? kRed : kWhite)
                    << "rect " << c.rect.left << "," << c.rect.top << "," << c.rect.right << "," << c.rect.bottom
                    << " at " << x << "," << y;
            }
        }
    }
}

TEST(Drawing, ContextsWithoutPixelsAcceptDrawingAndChangeNothing)
{
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);  // holds only the stock bitmap
    HBRUSH brush = CreateSolidBrush(kRed);
    const RECT rect{0, 0, 5, 5};
    for (HDC dc : {screen, memory}) {
        // Fills on contexts that have no pixels report success, but a read gives CLR_INVALID.
        EXPECT_NE(FillRect(dc, &rect, brush), 0);
        EXPECT_EQ(GetPixel(dc, 0, 0), CLR_INVALID);
    }
    Canvas canvas(2, 2);
    canvas.Fill({0, 0, 2, 2}, kBlue);
    EXPECT_TRUE(BitBlt(screen, 0, 0, 2, 2, canvas.dc(), 0, 0, SRCCOPY));
    // Copying to the screen succeeds, but reading from it fails and leaves the canvas blue.
    EXPECT_FALSE(BitBlt(canvas.dc(), 0, 0, 2, 2, screen, 0, 0, SRCCOPY));  // the screen cannot be read
    EXPECT_EQ(GetPixel(canvas.dc(), 1, 1), kBlue);
    DeleteObject(brush);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
}

TEST(Drawing, NewBitmapsReadBlackUntilDrawnOn)
{
    // However the pixels are first reached: read, copied from, or drawn on in part.
    Canvas fresh(4, 3);
    EXPECT_EQ(GetPixel(fresh.dc(), 3, 2), kBlack);
    Canvas copy(4, 3);
    copy.Fill({0, 0, 4, 3}, kWhite);
    // The temporary source canvas lives until the end of the full expression, so its never-drawn
    // black pixels are copied over the white fill.
    EXPECT_TRUE(BitBlt(copy.dc(), 0, 0, 4, 3, Canvas(4, 3).dc(), 0, 0, SRCCOPY));
    EXPECT_EQ(GetPixel(copy.dc(), 0, 0), kBlack);
    EXPECT_EQ(GetPixel(copy.dc(), 3, 2), kBlack);
    Canvas part(4, 3);
    part.Fill({1, 1, 2, 2}, kRed);
    EXPECT_EQ(GetPixel(part.dc(), 1, 1), kRed);
    EXPECT_EQ(GetPixel(part.dc(), 3, 2), kBlack);
    // Filled whole, then copied whole onto itself: the copy reads the fill.
    Canvas self(4, 3);
    self.Fill({0, 0, 4, 3}, kBlue);
    // Copying a bitmap onto itself in the same place keeps the blue fill rather than bringing back
    // the initial black.
    EXPECT_TRUE(BitBlt(self.dc(), 0, 0, 4, 3, self.dc(), 0, 0, SRCCOPY));
    EXPECT_EQ(GetPixel(self.dc(), 3, 2), kBlue);
}

TEST(Drawing, BitBltCopiesTheOverlapOfBothBitmaps)
{
    Canvas source(4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            source.Fill({x, y, x + 1, y + 1}, RGB(BYTE(x * 60), BYTE(y * 60), 7));
    Canvas dest(6, 6);
    dest.Fill({0, 0, 6, 6}, kBlack);

    // Partly outside both: only the part that exists on both sides is copied.
    EXPECT_TRUE(BitBlt(dest.dc(), 3, -1, 5, 5, source.dc(), 1, 0, SRCCOPY));
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 6; ++x) {
            const int sx = x - 3 + 1;
            const int sy = y + 1;
            const bool copied = x >= 3 && y <= 3 && sx < 4 && sy < 4;
            EXPECT_EQ(GetPixel(dest.dc(), x, y), copied ? RGB(BYTE(sx * 60), BYTE(sy * 60), 7) : kBlack)
                << x << "," << y;
        }
    }
    // A raster operation other than SRCCOPY is refused, and so is a negative width.
    EXPECT_FALSE(BitBlt(dest.dc(), 0, 0, 2, 2, source.dc(), 0, 0, 0x00EE0086 /* SRCPAINT */));
    EXPECT_FALSE(BitBlt(dest.dc(), 0, 0, -2, 2, source.dc(), 0, 0, SRCCOPY));
}

TEST(Drawing, CopyWithinOneBitmapHandlesOverlap)
{
    // Rows of distinct colours, moved down and up by one row over themselves.
    for (int shift : {1, -1}) {
        Canvas canvas(3, 5);
        for (int y = 0; y < 5; ++y)
            canvas.Fill({0, y, 3, y + 1}, RGB(BYTE(y * 50), 0, 0));
        // A 2 x 3 block starting at row 1 is copied one column right and one row down or up, onto
        // an area that overlaps it. With a shift of 1, row 4 must get row 3's colour (150);
        // copying from the top down would have overwritten row 3 with row 2 first and given 50
        // instead.
        EXPECT_TRUE(BitBlt(canvas.dc(), 1, 1 + shift, 2, 3, canvas.dc(), 0, 1, SRCCOPY));
        for (int y = 0; y < 5; ++y) {
            const int from = y - shift;
            const bool moved = from >= 1 && from <= 3;
            // Column 2 takes column 1, which has the same colour as the rest of its row, so only
            // the row it came from matters.
            EXPECT_EQ(GetPixel(canvas.dc(), 2, y), RGB(BYTE((moved ? from : y) * 50), 0, 0)) << shift << " " << y;
        }
    }
}

TEST(Drawing, StretchBltScalesByTheStretchingMode)
{
    Canvas source(2, 1);
    source.Fill({0, 0, 1, 1}, kBlack);
    source.Fill({1, 0, 2, 1}, kWhite);
    Canvas dest(8, 2);

    // The default mode is BLACKONWHITE. The modes 0 and 5 are refused with 0 and leave
    // COLORONCOLOR in place, which is what the HALFTONE call below returns.
    EXPECT_EQ(SetStretchBltMode(dest.dc(), COLORONCOLOR), BLACKONWHITE);
    EXPECT_EQ(SetStretchBltMode(dest.dc(), 0), 0);
    EXPECT_EQ(SetStretchBltMode(dest.dc(), 5), 0);
    // COLORONCOLOR picks the nearest source pixel: each of the 2 source pixels spans 4 of the 8
    // destination columns, so columns 0 to 3 are black.
    EXPECT_TRUE(StretchBlt(dest.dc(), 0, 0, 8, 2, source.dc(), 0, 0, 2, 1, SRCCOPY));
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(GetPixel(dest.dc(), x, 1), x < 4 ? kBlack : kWhite) << x;

    EXPECT_EQ(SetStretchBltMode(dest.dc(), HALFTONE), COLORONCOLOR);
    POINT origin{-1, -1};
    EXPECT_TRUE(SetBrushOrgEx(dest.dc(), 3, 4, nullptr));
    // SetBrushOrgEx hands back the origin set before this call, (3, 4).
    EXPECT_TRUE(SetBrushOrgEx(dest.dc(), 0, 0, &origin));
    EXPECT_EQ(origin.x, 3);
    EXPECT_EQ(origin.y, 4);
    // HALFTONE blends across the edge between the two pixels, so the middle is grey while the two
    // ends keep their pure colours.
    EXPECT_TRUE(StretchBlt(dest.dc(), 0, 0, 8, 2, source.dc(), 0, 0, 2, 1, SRCCOPY));
    EXPECT_EQ(GetPixel(dest.dc(), 0, 0), kBlack);
    EXPECT_EQ(GetPixel(dest.dc(), 7, 0), kWhite);
    const COLORREF middle = GetPixel(dest.dc(), 4, 0);
    EXPECT_GT(GetRValue(middle), 0);  // smoothed, not a hard edge
    EXPECT_LT(GetRValue(middle), 255);
}

TEST(Drawing, MonochromeBitmapsTakeTheNearerOfBlackAndWhite)
{
    // A memory context made from no context at all also holds the monochrome stock bitmap, so the
    // bitmap made for it is 1-bit.
    HDC memory = CreateCompatibleDC(nullptr);
    HBITMAP mono = CreateCompatibleBitmap(memory, 3, 1);
    HGDIOBJ previous = SelectObject(memory, mono);
    HBRUSH light = CreateSolidBrush(RGB(200, 210, 220));
    const RECT first{0, 0, 1, 1};
    EXPECT_NE(FillRect(memory, &first, light), 0);
    // (200, 210, 220) is nearer to white than to black, so it is stored as white, while the
    // untouched pixel reads black.
    EXPECT_EQ(GetPixel(memory, 0, 0), kWhite);
    EXPECT_EQ(GetPixel(memory, 1, 0), kBlack);

    Canvas color(3, 1);
    color.Fill({0, 0, 3, 1}, kRed);
    // A 1-bit bitmap copied onto a colour bitmap gives pure white and pure black.
    EXPECT_TRUE(BitBlt(color.dc(), 0, 0, 3, 1, memory, 0, 0, SRCCOPY));
    EXPECT_EQ(GetPixel(color.dc(), 0, 0), kWhite);
    EXPECT_EQ(GetPixel(color.dc(), 2, 0), kBlack);

    SelectObject(memory, previous);
    DeleteObject(light);
    DeleteObject(mono);
    DeleteDC(memory);
}

TEST(Drawing, ContextsOnDifferentThreadsDoNotInterfere)
{
    constexpr int kThreads = 4;
    // Each thread counts its own failures in its own slot of the vector, so no two threads write
    // the same value, and the expectations run on the main thread after every thread is joined.
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            for (int round = 0; round < 50; ++round) {
                const COLORREF color = RGB(BYTE(t * 40), BYTE(round), 9);
                Canvas canvas(64, 48);
                canvas.Fill({0, 0, 64, 48}, color);
                Canvas scaled(32, 24);
                SetStretchBltMode(scaled.dc(), HALFTONE);
                StretchBlt(scaled.dc(), 0, 0, 32, 24, canvas.dc(), 0, 0, 64, 48, SRCCOPY);
                // A uniform fill scaled to half size, even with HALFTONE, has to keep exactly the
                // same colour. Any mismatch means another thread's drawing leaked into this
                // context.
                if (GetPixel(canvas.dc(), 63, 47) != color || GetPixel(scaled.dc(), 31, 23) != color)
                    ++failures[t];
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(failures[t], 0) << "thread " << t;
}

}  // namespace

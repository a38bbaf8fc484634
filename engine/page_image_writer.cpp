#include "engine/page_image_writer.h"

#include "engine/phase_timing.h"
#include "engine/job_stop.h"
#include "platform/dialogs.h"
#include "platform/drawing.h"
#include "platform/image.h"

namespace {
// Once the program is closing, nobody is left to read the box.
void ReportSaveFailure()
{
    if (!ConvertStopRequested()) AfxMessageBox(u"Image save failed!", MB_OK);
}
}  // namespace

bool PageImageFits(long long width, long long height, const CString& pageFileName)
{
    if (width > 0 && height > 0 && width > kMaxImagePixels / height) return false;
    // No encoder for the name: the save says so, page by page.
    const long long side = MaxImageSide(pageFileName);
    return side == 0 || (width <= side && height <= side);
}

bool SavePageImage(const CString& temporaryName, const CString& pageFileName)
{
    CImage source;
    source.Load(temporaryName);
    MarkConvertPhase(ConvertPhase::Loaded);
    if (source.IsNull()) {
        // Nothing to draw: writing a blank page would pass a lost page off as converted.
        ReportSaveFailure();
        return false;
    }
    const int width = source.GetWidth();
    const int height = source.GetHeight();

    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP surface = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ previousBitmap = SelectObject(memory, surface);

    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    const RECT rect{0, 0, width, height};
    FillRect(memory, &rect, white);

    SetStretchBltMode(memory, HALFTONE);
    SetBrushOrgEx(memory, 0, 0, nullptr);
    source.Draw(memory, rect);
    MarkConvertPhase(ConvertPhase::Drawn);

    CImage target;
    target.Attach(surface);
    const bool saved = SUCCEEDED(target.Save(pageFileName));
    MarkConvertPhase(ConvertPhase::Saved);
    if (!saved) ReportSaveFailure();

    target.Detach();
    source.Destroy();
    SelectObject(memory, previousBitmap);
    DeleteObject(white);
    DeleteDC(memory);
    DeleteObject(surface);
    ReleaseDC(nullptr, screen);
    return saved;
}

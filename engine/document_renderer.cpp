#include "engine/document_renderer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

extern "C" {
#include <mupdf/fitz.h>
}

#include "engine/fast_png_deflate.h"
#include "engine/job_stop.h"
#include "engine/mupdf_budget.h"
#include "engine/page_image_writer.h"
#include "engine/phase_timing.h"
#include "platform/files.h"
#include "platform/strings.h"

namespace {

// MuPDF's store of decoded images and fonts gets a budget: unlimited, a scanned book would keep
// every page's image until the document ends.
constexpr std::size_t kStoreBudget = FZ_STORE_DEFAULT;

// And all of MuPDF's allocations for the document get one (engine/mupdf_budget.h): a TIFF of a
// few hundred bytes can ask for gigabytes. It is what the largest page a page file takes needs
// with the store full: 2^28 pixels (kMaxImagePixels) of 3 bytes make a pixmap of 768 MB; with the
// store's 256 MB and a scanned image, drawing peaked at 1026 MB at every level (1030 MB still
// converts such a page, 800 MB does not). The rest, 256 MB, is for the draw device's own
// pixmaps (transparency groups, images scaled down). The temporary PNG's buffers are not counted.
constexpr std::size_t kMupdfBudget = std::size_t(1280) << 20;

struct DeleteArray {
    void operator()(char* p) const { delete[] p; }
};
using Utf8 = std::unique_ptr<char, DeleteArray>;

// The thread's ANSI code page, both ways: the page number goes out through it, the image
// extension comes in through it.
std::string Narrow(const CString& text)
{
    const int size = WideCharToMultiByte(CP_THREAD_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return {};
    std::string bytes(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_THREAD_ACP, 0, text, -1, bytes.data(), size, nullptr, nullptr);
    bytes.resize(static_cast<std::size_t>(size - 1));
    return bytes;
}

CString Widen(const char* bytes)
{
    const int size = MultiByteToWideChar(CP_THREAD_ACP, 0, bytes, -1, nullptr, 0);
    if (size <= 0) return {};
    CString text;
    MultiByteToWideChar(CP_THREAD_ACP, 0, bytes, -1, text.GetBufferSetLength(size), size);
    text.ReleaseBuffer(size - 1);
    return text;
}

// The document's file, opened once: what is checked is what MuPDF reads, however the name
// changes meanwhile. Only a regular file is a document: MuPDF would wait for ever on a FIFO and
// read a device without end, so the open itself never waits. The file stays open until after
// MuPDF has let go of it.
struct DocumentFile {
    std::FILE* file = nullptr;
    bool notRegular = false;  // a FIFO, device, socket or folder, or a link to one
    int openError = 0;        // else, why there is no file

    explicit DocumentFile(const char* path)
    {
        const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        struct stat info {};
        if (fd < 0) {
            // A socket refuses the open itself: what the name stands for tells.
            openError = errno;
            notRegular = ::stat(path, &info) == 0 && !S_ISREG(info.st_mode);
            return;
        }
        if (::fstat(fd, &info) != 0) {
            openError = errno;
        } else if (!S_ISREG(info.st_mode)) {
            notRegular = true;
        } else {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);  // read as MuPDF's own open would
            file = ::fdopen(fd, "rb");
            if (!file) openError = errno;
        }
        if (!file) ::close(fd);
    }
    ~DocumentFile()
    {
        if (file) std::fclose(file);
    }
    DocumentFile(const DocumentFile&) = delete;
    DocumentFile& operator=(const DocumentFile&) = delete;
};

// Everything MuPDF gave us for one document, dropped on every way out.
struct MupdfDocument {
    fz_context* ctx = nullptr;
    fz_document* doc = nullptr;
    ~MupdfDocument()
    {
        if (doc) fz_drop_document(ctx, doc);
        if (ctx) fz_drop_context(ctx);
    }
};

// Each MuPDF call that may throw gets a function of its own, so that no local variable lives
// across the library's longjmp. A failure writes its line and gives null, false or -1.
bool RegisterHandlers(fz_context* ctx)
{
    fz_try(ctx) fz_register_document_handlers(ctx);
    fz_catch(ctx)
    {
        std::fprintf(stderr, "cannot register document handlers: %s\n", fz_caught_message(ctx));
        return false;
    }
    return true;
}

// Opens the document from its file, of the type its name says, as fz_open_document would from
// the name; a file that could not be opened fails as there, with MuPDF's own words.
fz_document* OpenDocument(fz_context* ctx, const DocumentFile& file, const char* path)
{
    fz_stream* stream = nullptr;
    fz_document* doc = nullptr;
    fz_var(stream);
    fz_var(doc);
    fz_try(ctx)
    {
        if (!file.file) fz_throw(ctx, FZ_ERROR_GENERIC, "cannot open %s: %s", path, std::strerror(file.openError));
        stream = fz_open_file_ptr_no_close(ctx, file.file);
        doc = fz_open_document_with_stream(ctx, path, stream);
    }
    fz_always(ctx) fz_drop_stream(ctx, stream);  // the document keeps its own reference
    fz_catch(ctx)
    {
        std::fprintf(stderr, "cannot open document: %s\n", fz_caught_message(ctx));
        return nullptr;
    }
    return doc;
}

// MuPDF opens a document locked by a user password, but renders its pages blank: such a
// document cannot be converted. One with only an owner password opens with the empty one.
bool Unlocked(fz_context* ctx, fz_document* doc, const char* path)
{
    int unlocked = 0;
    fz_var(unlocked);
    fz_try(ctx) unlocked = !fz_needs_password(ctx, doc) || fz_authenticate_password(ctx, doc, "");
    fz_catch(ctx) unlocked = 0;
    if (!unlocked) std::fprintf(stderr, "cannot open document: needs a password: %s\n", path);
    return unlocked != 0;
}

int CountPages(fz_context* ctx, fz_document* doc)
{
    int count = -1;
    fz_var(count);
    fz_try(ctx) count = fz_count_pages(ctx, doc);
    fz_catch(ctx)
    {
        std::fprintf(stderr, "cannot count number of pages: %s\n", fz_caught_message(ctx));
        return -1;
    }
    return count;
}

// Loads a page and tells its size in pixels under the matrix: its bounds transformed and
// rounded as MuPDF does when it makes the page's pixmap.
fz_page* LoadPage(fz_context* ctx, fz_document* doc, int index, fz_matrix ctm, fz_irect& box)
{
    fz_page* page = nullptr;
    fz_var(page);
    fz_try(ctx)
    {
        page = fz_load_page(ctx, doc, index);
        box = fz_round_rect(fz_transform_rect(fz_bound_page(ctx, page), ctm));
    }
    fz_catch(ctx)
    {
        fz_drop_page(ctx, page);
        std::fprintf(stderr, "cannot render page: %s\n", fz_caught_message(ctx));
        return nullptr;
    }
    return page;
}

// Draws the page onto opaque white, which is what the page files show, as
// fz_new_pixmap_from_page does, but with a cookie: a stop sets its abort flag, and MuPDF then
// leaves a page that might never finish. An interrupted page gives null and no line.
fz_pixmap* RenderPage(fz_context* ctx, fz_page* page, fz_matrix ctm, fz_irect box, fz_cookie* cookie)
{
    fz_pixmap* pixmap = nullptr;
    fz_device* device = nullptr;
    fz_var(pixmap);
    fz_var(device);
    fz_try(ctx)
    {
        pixmap = fz_new_pixmap_with_bbox(ctx, fz_device_rgb(ctx), box, nullptr, 0);
        fz_clear_pixmap_with_value(ctx, pixmap, 0xFF);
        device = fz_new_draw_device(ctx, ctm, pixmap);
        fz_run_page(ctx, page, device, fz_identity, cookie);
        fz_close_device(ctx, device);
    }
    fz_always(ctx) fz_drop_device(ctx, device);
    fz_catch(ctx)
    {
        fz_drop_pixmap(ctx, pixmap);
        if (!cookie->abort) std::fprintf(stderr, "cannot render page: %s\n", fz_caught_message(ctx));
        return nullptr;
    }
    if (cookie->abort) {
        fz_drop_pixmap(ctx, pixmap);
        return nullptr;
    }
    return pixmap;
}

// The library writes its own line when this fails.
bool SavePixmapAsPng(fz_context* ctx, fz_pixmap* pixmap, const char* name)
{
    fz_try(ctx) fz_save_pixmap_as_png(ctx, pixmap, name);
    fz_catch(ctx) return false;
    return true;
}

// The temporary PNG is read back at once, by us alone: its compression only has to be quick.
bool WriteTemporaryPng(fz_context* ctx, fz_pixmap* pixmap, const char* name)
{
    const FastPngDeflate fast;
    // Nothing of the document runs here: the writer's buffers (about twice the pixmap) follow
    // the page's size, which PageImageFits has bounded.
    const MupdfBudget::Lifted lifted(MupdfBudget::Of(ctx));
    return SavePixmapAsPng(ctx, pixmap, name);
}

}  // namespace

char* WideToUtf8(LPCWSTR text)
{
    const int length = static_cast<int>(std::char_traits<WCHAR>::length(text));
    const int n = length > 0 ? WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr) : 0;
    char* bytes = new char[static_cast<std::size_t>(n) + 1];
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text, length, bytes, n, nullptr, nullptr);
    bytes[n] = '\0';
    return bytes;
}

bool ConvertDocumentToImages(LPCWSTR documentPath, LPCWSTR folder, int sizeLevel, const char* imageExt)
{
    MarkConvertPhase(ConvertPhase::DocumentStart);
    const Utf8 documentUtf8(WideToUtf8(documentPath));
    const Utf8 folderUtf8(WideToUtf8(folder));
    // Declared before MuPDF's objects, so that it is closed after them.
    const DocumentFile file(documentUtf8.get());
    if (file.notRegular) {
        std::fprintf(stderr, "cannot open document: not a regular file: %s\n", documentUtf8.get());
        return false;
    }
    const float zoom = static_cast<float>(sizeLevel * 100);
    const float rotation = 0;

    MupdfBudget budget(kMupdfBudget);
    MupdfDocument m;
    m.ctx = fz_new_context(budget.Allocator(), nullptr, kStoreBudget);
    if (!m.ctx) {
        std::fputs("cannot create mupdf context\n", stderr);
        return false;
    }
    if (!RegisterHandlers(m.ctx)) return false;
    m.doc = OpenDocument(m.ctx, file, documentUtf8.get());
    if (!m.doc) return false;
    if (!Unlocked(m.ctx, m.doc, documentUtf8.get())) return false;
    const int pageCount = CountPages(m.ctx, m.doc);
    if (pageCount < 0) return false;
    if (pageCount < 1) {
        std::fprintf(stderr, "page number out of range: %d (page count %d)\n", 1, pageCount);
        return false;
    }

    fz_matrix ctm = fz_scale(zoom / 100, zoom / 100);
    ctm = fz_pre_rotate(ctm, rotation);

    const CString extension = Widen(imageExt);
    const bool keepTemporary = extension.Find(u"png") >= 0;  // the page file replaces it
    bool allWritten = true;

    for (int i = 0; i < pageCount; ++i) {
        if (ConvertStopRequested()) return false;
        MarkConvertPhase(ConvertPhase::PageStart);

        CString pageNumber;
        pageNumber.Format(u"%d", i);
        const CString pageFileName = CString(folder) + pageNumber + extension;

        // As long as it needs to be; only a name the system refuses ends the document.
        const std::string temporaryName = folderUtf8.get() + Narrow(pageNumber) + ".png";
        if (temporaryName.size() >= PATH_MAX) {
            std::fprintf(stderr, "cannot write page %d: temporary file name longer than %d bytes in folder: %s\n", i,
                         PATH_MAX - 1, folderUtf8.get());
            return false;
        }

        fz_irect box{};
        fz_page* page = LoadPage(m.ctx, m.doc, i, ctm, box);
        if (!page) return false;
        const long long width = static_cast<long long>(box.x1) - box.x0;
        const long long height = static_cast<long long>(box.y1) - box.y0;
        if (!PageImageFits(width, height, pageFileName)) {
            std::fprintf(stderr, "cannot render page: %lld x %lld pixels, more than a page file can take\n", width,
                         height);
            fz_drop_page(m.ctx, page);
            return false;
        }
        fz_cookie cookie{};
        fz_pixmap* pixmap = nullptr;
        {
            const AbortOnStop abortOnStop(cookie.abort);
            pixmap = RenderPage(m.ctx, page, ctm, box, &cookie);
        }
        fz_drop_page(m.ctx, page);
        if (!pixmap) return false;
        // The pixels exist: writing them out is waited for. Should the program end in the middle
        // all the same, the temporary file goes with it, also where it has the page file's name.
        const FinishingPage finishing;
        MarkConvertPhase(ConvertPhase::Rendered);

        const CString temporaryWide = CString(folder) + pageNumber + u".png";
        const platform::UnfinishedFile unfinished(temporaryWide);
        const bool pngWritten = WriteTemporaryPng(m.ctx, pixmap, temporaryName.c_str());
        MarkConvertPhase(ConvertPhase::TemporaryPng);
        fz_drop_pixmap(m.ctx, pixmap);

        if (!pngWritten) {
            DeleteFileW(temporaryWide);  // no half-written file stays behind
            return false;
        }

        if (!SavePageImage(temporaryWide, pageFileName)) allWritten = false;
        if (!keepTemporary) DeleteFileW(temporaryWide);
        MarkConvertPhase(ConvertPhase::PageEnd);
    }
    return allWritten;
}

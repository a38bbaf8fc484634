#include "platform/resources.h"

#include <QImage>

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "gdi/gdi_internal.h"
#include "platform/gdi_objects.h"
#include "platform/strings.h"

namespace platform {
namespace {

// Constant-initialised, so that a module registered by another file's static object is never
// lost to the order in which files are initialised.
std::atomic<const ResourceModule*> g_module{nullptr};

// Stands for the program's module; the resource calls accept it, or any handle, as the module.
char g_instanceTag;

template <class T>
const T* FindById(const T* items, std::size_t count, UINT id)
{
    if (items == nullptr)
        return nullptr;
    const T* end = items + count;
    const T* found = std::find_if(items, end, [id](const T& item) { return item.id == id; });
    return found == end ? nullptr : found;
}

}  // namespace

void RegisterResourceModule(const ResourceModule* module) { g_module.store(module); }

const ResourceModule* GetResourceModule() { return g_module.load(); }

const DialogTemplate* FindDialogTemplate(UINT id)
{
    const ResourceModule* module = GetResourceModule();
    return module ? FindById(module->dialogs, module->dialogCount, id) : nullptr;
}

const BinaryResource* FindBitmapResource(UINT id)
{
    const ResourceModule* module = GetResourceModule();
    return module ? FindById(module->bitmaps, module->bitmapCount, id) : nullptr;
}

const BinaryResource* FindIconResource(UINT id)
{
    const ResourceModule* module = GetResourceModule();
    return module ? FindById(module->icons, module->iconCount, id) : nullptr;
}

}  // namespace platform

int LoadStringW(HINSTANCE /*instance*/, UINT id, LPWSTR buffer, int bufferSize)
{
    if (buffer == nullptr || bufferSize < 0)
        return 0;
    const platform::ResourceModule* module = platform::GetResourceModule();
    const platform::StringResource* string =
        module ? platform::FindById(module->strings, module->stringCount, id) : nullptr;
    if (bufferSize == 0) {
        // The caller asked for the text in place: a read-only pointer to it, not zero-terminated.
        *reinterpret_cast<LPCWSTR*>(buffer) = string ? string->text.data() : nullptr;
        return string ? static_cast<int>(string->text.size()) : 0;
    }
    const std::size_t length = string ? std::min<std::size_t>(string->text.size(), bufferSize - 1) : 0;
    if (length > 0)
        std::copy_n(string->text.data(), length, buffer);
    buffer[length] = u'\0';
    return static_cast<int>(length);
}

HINSTANCE AfxGetResourceHandle() { return reinterpret_cast<HINSTANCE>(&platform::g_instanceTag); }

HINSTANCE AfxGetInstanceHandle() { return reinterpret_cast<HINSTANCE>(&platform::g_instanceTag); }

// The loaders of the class library and of GDI objects find their data here.
BOOL CString::LoadString(UINT id)
{
    // A copy that fills the buffer may have been cut: grow until it fits.
    for (int size = 256;; size *= 2) {
        const int copied = LoadStringW(AfxGetResourceHandle(), id, GetBufferSetLength(size), size);
        if (copied <= 0) {
            Empty();
            return FALSE;
        }
        if (copied < size - 1) {
            ReleaseBuffer(copied);
            return TRUE;
        }
    }
}

HBITMAP LoadBitmapW(HINSTANCE /*instance*/, LPCWSTR name)
{
    if (!IS_INTRESOURCE(name))
        return nullptr;
    const auto id = UINT(reinterpret_cast<std::uintptr_t>(name));
    const platform::BinaryResource* resource = platform::FindBitmapResource(id);
    if (!resource)
        return nullptr;
    QImage image;
    if (!image.loadFromData(resource->data, qsizetype(resource->size), "BMP"))
        return nullptr;
    return platform::gdi::AddBitmap(image.convertToFormat(QImage::Format_RGB32));
}

BOOL CBitmap::LoadBitmap(UINT resourceId)
{
    return Attach(::LoadBitmapW(AfxGetResourceHandle(), MAKEINTRESOURCEW(resourceId)));
}

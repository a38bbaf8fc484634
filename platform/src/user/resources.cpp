#include "platform/resources.h"

#include <algorithm>
#include <atomic>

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

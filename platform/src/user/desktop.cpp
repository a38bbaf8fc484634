// The desktop as the program sees it: fonts (the desktop's face, dialog fonts and their base
// units), icons from the resources, system metrics and colours.
#include <QApplication>
#include <QBuffer>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QIcon>
#include <QImageReader>
#include <QScreen>

#include <cstring>
#include <map>
#include <mutex>

#include "platform/resources.h"
#include "platform/windows.h"
#include "user/window_data.h"

namespace platform {

int MulDiv(int number, int numerator, int denominator)
{
    if (denominator == 0) return -1;
    long long product = static_cast<long long>(number) * numerator;
    long long divisor = denominator;
    if (divisor < 0) {
        product = -product;
        divisor = -divisor;
    }
    // Rounded to the nearest, halves away from zero.
    const long long rounded =
        product >= 0 ? (product + divisor / 2) / divisor : -((-product + divisor / 2) / divisor);
    return static_cast<int>(rounded);
}

int ScreenDpiY()
{
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        if (const QScreen* screen = QGuiApplication::primaryScreen()) return qRound(screen->logicalDotsPerInchY());
    return 96;
}

QString DesktopFontFamily()
{
    // The desktop's own font when it can show Chinese; else a font that can, so that the
    // program's texts never fall back glyph by glyph.
    const QString desktop = QFontInfo(QApplication::font()).family();
    const auto chinese = QFontDatabase::SimplifiedChinese;
    if (QFontDatabase::writingSystems(desktop).contains(chinese)) return desktop;
    for (const char* preferred : {"Noto Sans CJK SC", "Source Han Sans SC", "WenQuanYi Micro Hei", "Droid Sans Fallback"})
        if (QFontDatabase::hasFamily(QString::fromLatin1(preferred))) return QString::fromLatin1(preferred);
    const QStringList families = QFontDatabase::families(chinese);
    return families.isEmpty() ? desktop : families.first();
}

namespace {

int DesktopFontPixels()
{
    const QFont font = QApplication::font();
    if (font.pixelSize() > 0) return font.pixelSize();
    return qRound(font.pointSizeF() * ScreenDpiY() / 72.0);
}

bool IsShellDialogFace(std::u16string_view face)
{
    return face.empty() || face == u"MS Shell Dlg" || face == u"MS Shell Dlg 2" || face == u"System";
}

}  // namespace

QFont DialogFont(std::u16string_view face, int pointSize, int weight, bool italic)
{
    QString family = ToQString(face);
    // The dialog's logical face is the desktop's UI font here.
    if (IsShellDialogFace(face) || !QFontDatabase::hasFamily(family)) family = DesktopFontFamily();
    QFont font(family);
    // As the dialog manager sizes it: the point size at the screen's logical resolution.
    font.setPixelSize(std::max(1, MulDiv(pointSize > 0 ? pointSize : 9, ScreenDpiY(), 72)));
    font.setWeight(weight >= 600 ? QFont::Bold : QFont::Normal);
    font.setItalic(italic);
    return font;
}

SIZE BaseUnitsOf(const QFont& font)
{
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // The average character width as Windows rounds it, and the character height.
    return SIZE{(width / 26 + 1) / 2, metrics.height()};
}

namespace {

// Icons: the images of the resource's ICO file, and the one at the standard size.
struct Icon {
    std::vector<QImage> images;
    QImage standard;
};

struct Icons {
    std::mutex lock;
    std::map<std::uintptr_t, Icon> byHandle;
    std::map<UINT, HICON> byResource;
    std::uintptr_t next = 0x20000;
};

Icons& TheIcons()
{
    static Icons icons;
    return icons;
}

Icon DecodeIcon(const BinaryResource& resource)
{
    Icon icon;
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data),
                                               static_cast<qsizetype>(resource.size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "ico");
    do {
        QImage image = reader.read();
        if (!image.isNull()) icon.images.push_back(image.convertToFormat(QImage::Format_ARGB32));
    } while (reader.jumpToNextImage());
    if (icon.images.empty()) return icon;
    const int size = GetSystemMetrics(SM_CXICON);
    // The image of the standard size if there is one, else the largest scaled to it.
    const QImage* best = &icon.images.front();
    for (const QImage& image : icon.images) {
        if (image.width() == size && image.height() == size) {
            best = &image;
            break;
        }
        if (image.width() * image.height() > best->width() * best->height()) best = &image;
    }
    icon.standard = best->size() == QSize(size, size)
                        ? *best
                        : best->scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return icon;
}

}  // namespace

QIcon IconOf(HICON handle)
{
    QIcon result;
    Icons& icons = TheIcons();
    std::lock_guard lock(icons.lock);
    auto it = icons.byHandle.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == icons.byHandle.end()) return result;
    for (const QImage& image : it->second.images) result.addPixmap(QPixmap::fromImage(image));
    return result;
}

QImage StandardIconImage(HICON handle)
{
    Icons& icons = TheIcons();
    std::lock_guard lock(icons.lock);
    auto it = icons.byHandle.find(reinterpret_cast<std::uintptr_t>(handle));
    return it == icons.byHandle.end() ? QImage() : it->second.standard;
}

}  // namespace platform

HICON LoadIconW(HINSTANCE /*instance*/, LPCWSTR name)
{
    if (!name || !IS_INTRESOURCE(name)) return nullptr;
    const UINT id = static_cast<UINT>(reinterpret_cast<std::uintptr_t>(name));
    platform::Icons& icons = platform::TheIcons();
    {
        std::lock_guard lock(icons.lock);
        if (auto it = icons.byResource.find(id); it != icons.byResource.end()) return it->second;
    }
    const platform::BinaryResource* resource = platform::FindIconResource(id);
    if (!resource) return nullptr;
    platform::Icon icon = platform::DecodeIcon(*resource);
    if (icon.standard.isNull()) return nullptr;
    std::lock_guard lock(icons.lock);
    if (auto it = icons.byResource.find(id); it != icons.byResource.end()) return it->second;
    icons.next += 8;
    auto* handle = reinterpret_cast<HICON>(icons.next);
    icons.byHandle.emplace(icons.next, std::move(icon));
    icons.byResource.emplace(id, handle);
    return handle;
}

BOOL DestroyIcon(HICON icon)
{
    // Every icon here is a shared resource icon.
    platform::Icons& icons = platform::TheIcons();
    std::lock_guard lock(icons.lock);
    return icons.byHandle.count(reinterpret_cast<std::uintptr_t>(icon)) ? TRUE : FALSE;
}

int GetSystemMetrics(int index)
{
    switch (index) {
    case SM_CXICON:
    case SM_CYICON: return 32;
    case SM_CXSMICON:
    case SM_CYSMICON: return 16;
    case SM_CXSCREEN:
    case SM_CYSCREEN: {
        const QScreen* screen =
            qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::primaryScreen() : nullptr;
        if (!screen) return 0;
        return index == SM_CXSCREEN ? screen->geometry().width() : screen->geometry().height();
    }
    default: return 0;
    }
}

COLORREF GetSysColor(int index)
{
    // The dialog face of Windows' standard scheme; the program paints its own colours.
    return index == COLOR_BTNFACE ? RGB(240, 240, 240) : RGB(255, 255, 255);
}

BOOL SystemParametersInfoW(UINT action, UINT size, LPVOID param, UINT /*winIni*/)
{
    if (action != SPI_GETICONTITLELOGFONT || !param || size < sizeof(LOGFONTW) ||
        !qobject_cast<QApplication*>(QCoreApplication::instance())) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    LOGFONTW font{};
    font.lfHeight = -platform::DesktopFontPixels();
    font.lfWeight = 400;
    font.lfCharSet = 1;  // DEFAULT_CHARSET
    const std::u16string face = platform::FromQString(platform::DesktopFontFamily());
    const std::size_t n = std::min<std::size_t>(face.size(), 31);
    std::memcpy(font.lfFaceName, face.data(), n * sizeof(WCHAR));
    font.lfFaceName[n] = 0;
    std::memcpy(param, &font, sizeof font);
    return TRUE;
}

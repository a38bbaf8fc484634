// The image class: a bitmap loaded from or saved to a file, drawn through GDI.
#pragma once

#include "platform/drawing.h"
#include "platform/types.h"

// Encoders CImage::Save can be asked for; None lets the file name's extension choose:
// BMP .bmp .dib .rle, JPEG .jpg .jpeg .jpe .jfif, PNG .png (letter case not significant).
enum class ImageFormat { None, BMP, JPEG, PNG };

// The most pixels an image (and a drawing surface) can hold; a larger one is never made.
constexpr long long kMaxImagePixels = 1LL << 28;

// The longest side, in pixels, that the encoder the file name's extension chooses can write,
// within kMaxImagePixels; 0 when no encoder takes the extension.
int MaxImageSide(LPCWSTR fileName);

class CImage {
public:
    enum DIBOrientation { DIBOR_DEFAULT = 0, DIBOR_BOTTOMUP = 1, DIBOR_TOPDOWN = 2 };

    CImage() = default;
    ~CImage();
    CImage(const CImage&) = delete;
    CImage& operator=(const CImage&) = delete;

    // Decodes a PNG, JPEG, BMP or any other format Qt reads into a 32-bit bitmap owned by the
    // image. On failure the image is left empty and E_FAIL is returned.
    HRESULT Load(LPCWSTR fileName);

    // Writes the whole bitmap, or nothing: the file is written beside the target under another
    // name and renamed over it at the end, so a failed save leaves an existing file as it was.
    // BMP is 24-bit uncompressed, JPEG quality 75 with 4:2:0 sampling, PNG 8-bit RGB (RGBA when
    // the image has transparency).
    HRESULT Save(LPCWSTR fileName, ImageFormat fileType = ImageFormat::None) const;

    // Wraps a bitmap without owning it (our bitmaps are always top-down, so the orientation
    // changes nothing); Detach gives it back. Destroy deletes only a bitmap Load made.
    void Attach(HBITMAP bitmap, DIBOrientation orientation = DIBOR_DEFAULT);
    HBITMAP Detach();
    void Destroy();

    bool IsNull() const;
    int GetWidth() const;
    int GetHeight() const;
    int GetBPP() const;  // bits per pixel of the bitmap held: 32, or 1 for a monochrome one

    // Copies the whole image into `dest` with StretchBlt and SRCCOPY: colour channels copied,
    // alpha not blended, scaled by the context's stretching mode only if the sizes differ.
    BOOL Draw(HDC dest, const RECT& destRect) const;

    operator HBITMAP() const { return m_bitmap; }  // NOLINT: used where a bitmap handle is wanted

private:
    HBITMAP m_bitmap = nullptr;
    bool m_owned = false;
};

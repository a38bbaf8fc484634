// Draws Folivant's logo (logo.bmp: 64x64, 24 bits per pixel, on the header's indigo) and its
// window icon (folivant.ico: the same mark on an indigo tile lit from above, 64x64, 24 bits per
// pixel). The icon fills its square: Qt's icon reader ignores the transparency mask of 24-bit
// icons, so rounded corners would show black. Run make-pictures.sh to draw them again.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kSize = 64;
constexpr int kSamples = 6;  // per pixel and axis, for smooth edges

struct Colour {
    double r, g, b;
};

constexpr Colour kIndigo{75, 0, 130};  // the header band behind the logo
constexpr Colour kPage{250, 248, 255};
constexpr Colour kFold{196, 178, 232};
constexpr Colour kTextLine{184, 166, 222};
constexpr Colour kSky{226, 216, 252};
constexpr Colour kSun{255, 186, 48};
constexpr Colour kFarHill{167, 118, 226};
constexpr Colour kNearHill{105, 48, 178};

// Signed distance to a rectangle with rounded corners (negative inside).
double RoundedBox(double x, double y, double left, double top, double right, double bottom, double radius)
{
    const double cx = (left + right) / 2, cy = (top + bottom) / 2;
    const double hx = (right - left) / 2 - radius, hy = (bottom - top) / 2 - radius;
    const double qx = std::abs(x - cx) - hx, qy = std::abs(y - cy) - hy;
    const double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
    return outside + std::min(std::max(qx, qy), 0.0) - radius;
}

// True left of the directed line a->b, in a y-down picture: inside a clockwise polygon.
bool RightOf(double x, double y, double ax, double ay, double bx, double by)
{
    return (bx - ax) * (y - ay) - (by - ay) * (x - ax) >= 0;
}

bool InTriangle(double x, double y, double ax, double ay, double bx, double by, double cx, double cy)
{
    return RightOf(x, y, ax, ay, bx, by) && RightOf(x, y, bx, by, cx, cy) && RightOf(x, y, cx, cy, ax, ay);
}

// The mark at one point: a page with its top-right corner folded over, two lines of text and
// a picture of hills under a sun. Returns false where the mark leaves the background showing.
bool Mark(double x, double y, Colour& out)
{
    constexpr double left = 14, top = 6, right = 50, bottom = 58, fold = 12;
    const bool inPage = RoundedBox(x, y, left, top, right, bottom, 2.5) <= 0 && (x - (right - fold)) - (y - top) <= 0;
    const bool inFold = InTriangle(x, y, right - fold, top, right, top + fold, right - fold, top + fold);
    if (inFold) {
        out = kFold;
        return true;
    }
    if (!inPage)
        return false;
    out = kPage;
    if (RoundedBox(x, y, 19, 13, 33, 16, 1.5) <= 0 || RoundedBox(x, y, 19, 20, 45, 23, 1.5) <= 0) {
        out = kTextLine;
        return true;
    }
    if (RoundedBox(x, y, 19, 28, 45, 52, 2.5) <= 0) {
        out = kSky;
        if (std::hypot(x - 38.5, y - 34.5) <= 3.6)
            out = kSun;
        if (InTriangle(x, y, 27, 52, 36.5, 39, 46, 52))
            out = kFarHill;
        if (InTriangle(x, y, 18, 52, 27.5, 36, 38, 52))
            out = kNearHill;
    }
    return true;
}

// Renders the 64x64 picture; lit gives the background the icon's light from above instead of
// the band's flat indigo.
std::vector<Colour> Render(bool lit)
{
    std::vector<Colour> pixels(kSize * kSize);
    for (int py = 0; py < kSize; ++py) {
        for (int px = 0; px < kSize; ++px) {
            Colour sum{0, 0, 0};
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    const double x = px + (sx + 0.5) / kSamples, y = py + (sy + 0.5) / kSamples;
                    const double t = y / kSize;
                    Colour c = lit ? Colour{95 - 35 * t, 18 - 18 * t, 160 - 50 * t} : kIndigo;
                    Mark(x, y, c);
                    sum.r += c.r;
                    sum.g += c.g;
                    sum.b += c.b;
                }
            }
            constexpr double n = kSamples * kSamples;
            pixels[py * kSize + px] = {sum.r / n, sum.g / n, sum.b / n};
        }
    }
    return pixels;
}

void Put16(std::string& out, std::uint16_t v)
{
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}

void Put32(std::string& out, std::uint32_t v)
{
    Put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
    Put16(out, static_cast<std::uint16_t>(v >> 16));
}

std::uint8_t Channel(double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// Bottom-up BGR rows (64 * 3 bytes, already a multiple of four).
std::string PixelRows(const std::vector<Colour>& pixels)
{
    std::string out;
    for (int y = kSize - 1; y >= 0; --y) {
        for (int x = 0; x < kSize; ++x) {
            const Colour& c = pixels[y * kSize + x];
            out += static_cast<char>(Channel(c.b));
            out += static_cast<char>(Channel(c.g));
            out += static_cast<char>(Channel(c.r));
        }
    }
    return out;
}

void InfoHeader(std::string& out, int height, std::uint32_t imageSize)
{
    Put32(out, 40);
    Put32(out, kSize);
    Put32(out, static_cast<std::uint32_t>(height));
    Put16(out, 1);   // planes
    Put16(out, 24);  // bits per pixel
    Put32(out, 0);   // BI_RGB, uncompressed
    Put32(out, imageSize);
    Put32(out, 2835);  // 72 dots per inch
    Put32(out, 2835);
    Put32(out, 0);
    Put32(out, 0);
}

std::string Bitmap(const std::vector<Colour>& pixels)
{
    const std::string rows = PixelRows(pixels);
    std::string out = "BM";
    Put32(out, static_cast<std::uint32_t>(14 + 40 + rows.size()));
    Put32(out, 0);
    Put32(out, 14 + 40);
    InfoHeader(out, kSize, static_cast<std::uint32_t>(rows.size()));
    return out + rows;
}

std::string Icon(const std::vector<Colour>& pixels)
{
    const std::string rows = PixelRows(pixels);
    const std::string mask(kSize * kSize / 8, '\0');  // one bit a pixel, 0 = opaque: all of it
    const auto imageSize = static_cast<std::uint32_t>(40 + rows.size() + mask.size());
    std::string out;
    Put16(out, 0);  // reserved
    Put16(out, 1);  // icon
    Put16(out, 1);  // one image
    out += static_cast<char>(kSize);
    out += static_cast<char>(kSize);
    out += '\0';  // no palette
    out += '\0';
    Put16(out, 1);
    Put16(out, 24);
    Put32(out, imageSize);
    Put32(out, 6 + 16);
    InfoHeader(out, 2 * kSize, static_cast<std::uint32_t>(rows.size() + mask.size()));
    return out + rows + mask;
}

bool Save(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string dir = argc > 1 ? argv[1] : ".";
    return Save(dir + "/logo.bmp", Bitmap(Render(false))) && Save(dir + "/folivant.ico", Icon(Render(true))) ? 0 : 1;
}

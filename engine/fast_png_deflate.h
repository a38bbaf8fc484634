// MuPDF's PNG writer deflates at zlib's default level, which is most of the time a page takes,
// yet the temporary PNG it writes lives for a few milliseconds and only we read it. While a
// FastPngDeflate lives on a thread, the zlib streams opened there at the default level are
// compressed by ISA-L at its level 1 instead (about 20 times as fast, files about a quarter
// larger); every other stream, and every other thread, stays with zlib.
//
// It works at link time: the programs that link the engine are linked with --wrap for
// deflateInit_, deflate and deflateEnd (engine/CMakeLists.txt). That reaches MuPDF's static
// archive and our own objects, never a shared library, so Qt's and libspng's zlib stay zlib.
#pragma once

class FastPngDeflate {
public:
    FastPngDeflate();
    ~FastPngDeflate();
    FastPngDeflate(const FastPngDeflate&) = delete;
    FastPngDeflate& operator=(const FastPngDeflate&) = delete;
};

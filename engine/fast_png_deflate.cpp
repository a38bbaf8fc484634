#include "engine/fast_png_deflate.h"

#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

#include "platform/vector_state.h"

// The linker sends the programs' calls of these three to the __wrap_ functions, and the
// __real_ names to zlib.
extern "C" {
int __real_deflateInit_(z_streamp strm, int level, const char* version, int streamSize);
int __real_deflate(z_streamp strm, int flush);
int __real_deflateEnd(z_streamp strm);
int __wrap_deflateInit_(z_streamp strm, int level, const char* version, int streamSize);
int __wrap_deflate(z_streamp strm, int flush);
int __wrap_deflateEnd(z_streamp strm);
}

namespace {

thread_local int t_fastScopes = 0;

struct FastStream {
    z_streamp owner = nullptr;
    bool finishing = false;
    bool ended = false;
    isal_zstream isal;
    std::uint8_t levelBuffer[ISAL_DEF_LVL1_DEFAULT];
};

// Our streams, by the z_stream their caller holds; any other stream is zlib's. Never freed, so
// that a worker still writing while the process exits finds it.
struct Registry {
    std::mutex mutex;
    std::vector<FastStream*> streams;
    std::atomic<int> count{0};
};
Registry& Streams()
{
    static auto* registry = new Registry;
    return *registry;
}

FastStream* Find(z_streamp strm, bool remove)
{
    Registry& r = Streams();
    if (r.count.load(std::memory_order_acquire) == 0) return nullptr;
    std::lock_guard lock(r.mutex);
    const auto it = std::find_if(r.streams.begin(), r.streams.end(), [&](FastStream* s) { return s->owner == strm; });
    if (it == r.streams.end()) return nullptr;
    FastStream* stream = *it;
    if (remove) {
        r.streams.erase(it);
        r.count.fetch_sub(1, std::memory_order_release);
    }
    return stream;
}

int Deflate(FastStream& s, int flush)
{
    z_streamp strm = s.owner;
    // MuPDF's PNG writer asks for nothing else; zlib, too, refuses to leave Z_FINISH.
    if ((flush != Z_NO_FLUSH && flush != Z_FINISH) || (s.finishing && flush != Z_FINISH) || !strm->next_out ||
        (!strm->next_in && strm->avail_in))
        return Z_STREAM_ERROR;
    if (strm->avail_out == 0) return Z_BUF_ERROR;  // as zlib, which then takes no input either
    // An ended stream says so again only to a caller with room and nothing more to give.
    if (s.ended) return strm->avail_in ? Z_BUF_ERROR : Z_STREAM_END;
    s.finishing = flush == Z_FINISH;

    isal_zstream& z = s.isal;
    z.next_in = strm->next_in;
    z.avail_in = strm->avail_in;
    z.next_out = strm->next_out;
    z.avail_out = strm->avail_out;
    z.end_of_stream = s.finishing ? 1 : 0;
    const int result = isal_deflate(&z);
    // ISA-L leaves the upper vector state dirty, which slows MuPDF's SSE code after it.
    platform::CleanUpperVectorState();
    const uInt consumed = strm->avail_in - z.avail_in;
    const uInt produced = strm->avail_out - z.avail_out;
    strm->next_in = z.next_in;
    strm->avail_in = z.avail_in;
    strm->total_in += consumed;
    strm->next_out = z.next_out;
    strm->avail_out = z.avail_out;
    strm->total_out += produced;
    if (result != COMP_OK) return Z_STREAM_ERROR;
    if (z.internal_state.state == ZSTATE_END) {
        s.ended = true;
        return Z_STREAM_END;
    }
    return consumed || produced ? Z_OK : Z_BUF_ERROR;  // as zlib: no progress was possible
}

}  // namespace

FastPngDeflate::FastPngDeflate() { ++t_fastScopes; }

FastPngDeflate::~FastPngDeflate() { --t_fastScopes; }

int __wrap_deflateInit_(z_streamp strm, int level, const char* version, int streamSize)
{
    if (t_fastScopes == 0 || level != Z_DEFAULT_COMPRESSION || !strm || !version || version[0] != ZLIB_VERSION[0] ||
        streamSize != static_cast<int>(sizeof(z_stream)))
        return __real_deflateInit_(strm, level, version, streamSize);

    auto* s = new (std::nothrow) FastStream;
    if (!s) return Z_MEM_ERROR;
    s->owner = strm;
    isal_deflate_init(&s->isal);
    s->isal.level = 1;
    s->isal.level_buf = s->levelBuffer;
    s->isal.level_buf_size = sizeof s->levelBuffer;
    s->isal.gzip_flag = IGZIP_ZLIB;
    strm->total_in = strm->total_out = 0;
    strm->msg = nullptr;
    strm->data_type = Z_UNKNOWN;
    strm->adler = 1;
    // zlib's own functions see no stream of theirs: deflateBound gives its general bound, and
    // anything else refuses.
    strm->state = nullptr;

    Registry& r = Streams();
    std::lock_guard lock(r.mutex);
    r.streams.push_back(s);
    r.count.fetch_add(1, std::memory_order_release);
    return Z_OK;
}

int __wrap_deflate(z_streamp strm, int flush)
{
    FastStream* s = Find(strm, false);
    return s ? Deflate(*s, flush) : __real_deflate(strm, flush);
}

int __wrap_deflateEnd(z_streamp strm)
{
    FastStream* s = Find(strm, true);
    if (!s) return __real_deflateEnd(strm);
    const bool cutShort = !s->ended && strm->total_in > 0;
    delete s;
    return cutShort ? Z_DATA_ERROR : Z_OK;  // as zlib says of a stream freed unfinished
}

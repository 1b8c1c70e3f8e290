// zlib's compress2 as the application's own symbol, exported so that HDF5's calls reach it first:
// a chunk of signals.mat that the report library has compressed ahead, on another thread, is
// handed over from there; every other call goes on to zlib. The result is zlib's either way.
#include "compress2.h"

#include <dlfcn.h>
#include <zlib.h>

#include <atomic>

namespace travon::app {
namespace {

std::atomic<CompressedAhead> routed{nullptr};

}  // namespace

void routeCompress2Through(CompressedAhead hook) { routed = hook; }

}  // namespace travon::app

extern "C" int compress2(Bytef* dest, uLongf* destLen, const Bytef* source, uLong sourceLen,
                         int level) {
  if (const auto hook = travon::app::routed.load(); hook != nullptr && hook(source, sourceLen, level, dest, destLen))
    return Z_OK;
  using Compress2 = int (*)(Bytef*, uLongf*, const Bytef*, uLong, int);
  // zlib itself: the next compress2 after this one (looked up until it is there).
  static std::atomic<Compress2> zlib{nullptr};
  Compress2 next = zlib.load();
  if (next == nullptr) zlib = next = reinterpret_cast<Compress2>(dlsym(RTLD_NEXT, "compress2"));
  return next != nullptr ? next(dest, destLen, source, sourceLen, level) : Z_STREAM_ERROR;
}

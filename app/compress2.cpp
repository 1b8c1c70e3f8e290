// zlib's compress2 as the application's own symbol, so that HDF5's calls reach it first: a chunk
// of signals.mat that the report library has compressed ahead, on another thread, is handed over
// from there; every other call goes on to zlib. The result is zlib's either way.
#include <dlfcn.h>
#include <zlib.h>

#include "travon/report.h"

extern "C" int compress2(Bytef* dest, uLongf* destLen, const Bytef* source, uLong sourceLen,
                         int level) {
  if (travon::report::compressedAhead(source, sourceLen, level, dest, destLen)) return Z_OK;
  using Compress2 = int (*)(Bytef*, uLongf*, const Bytef*, uLong, int);
  static const auto zlib = reinterpret_cast<Compress2>(dlsym(RTLD_NEXT, "compress2"));
  return zlib != nullptr ? zlib(dest, destLen, source, sourceLen, level) : Z_STREAM_ERROR;
}

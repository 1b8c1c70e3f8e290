// zlib's compress2 as the application's own symbol (compress2.cpp).
#pragma once

namespace travon::app {

using CompressedAhead = bool (*)(const unsigned char* source, unsigned long sourceLen, int level,
                                 unsigned char* dest, unsigned long* destLen);

// From now on, compress2 hands each call to `hook` first (report::compressedAhead: a chunk of a
// MAT file compressed ahead on another thread) and passes it on to zlib when that returns false.
void routeCompress2Through(CompressedAhead hook);

}  // namespace travon::app

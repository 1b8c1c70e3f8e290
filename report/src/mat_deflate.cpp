// The chunks of a MAT 7.3 file's columns compressed on worker threads ahead of the MAT library.
//
// The MAT library writes a MAT 7.3 file's columns through HDF5, which compresses one chunk after
// the other on the writing thread, each with one call of zlib's compress2 (at level 9 for every
// MAT file). While a DeflateAhead lives, workers compress every chunk of every column, in the
// order the library will ask for them, in the layout the library is known to use; the library's
// first call confirms that layout (or gives the one to prepare instead). compressedAhead answers a
// call with the prepared stream of the chunk whose bytes are those of the call. zlib gives the
// same stream for the same bytes and level, so the file is the same byte for byte.
#include "mat_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "travon/report.h"

namespace travon::report {

namespace {

// How many chunks the workers may be ahead of the library: the memory of the prepared streams is
// bounded by this, not by the table's length.
constexpr std::size_t chunksAhead = 48;

// Set on the workers: their own calls of compress2 go to zlib.
thread_local bool compressingAhead = false;

// One chunk of one column: `count` values from `data`, the rest of the chunk zeros (the fill of a
// dataset's last chunk).
struct Chunk {
  const double* data = nullptr;
  std::size_t count = 0;
  std::vector<unsigned char> stream;  // the compressed chunk, once done
  bool done = false;
  bool failed = false;
  bool taken = false;    // asked for by the library
  bool skipped = false;  // left to zlib: no worker need take it on
};

}  // namespace

struct DeflateAhead::Work {
  std::vector<const double*> columns;
  std::size_t rows = 0;
  unsigned maxWorkers = 0;

  // Guarded by mutex: the layout, the chunks' results and whether the columns may still be read.
  std::mutex mutex;
  std::condition_variable finished, room;
  std::size_t chunkValues = 0;
  int level = 0;
  bool confirmed = false;     // the library's first chunk had the layout planned
  std::vector<Chunk> chunks;  // fixed while workers run
  std::size_t cursor = 0;     // the chunk the library is expected to ask for next
  std::size_t next = 0;       // the next chunk a worker takes on
  std::size_t handedOver = 0;  // chunks the library has asked for
  bool stopping = false;
  bool closed = false;        // the columns may be gone

  std::vector<std::thread> workers;

  // Whether `input`, a chunk of `values` values, holds `count` values from `data` and zeros after.
  static bool holds(const unsigned char* input, std::size_t values, const double* data,
                    std::size_t count) {
    const std::size_t dataBytes = count * sizeof(double);
    if (std::memcmp(input, data, dataBytes) != 0) return false;
    const unsigned char* end = input + values * sizeof(double);
    return std::all_of(input + dataBytes, end, [](unsigned char b) { return b == 0; });
  }

  // Whether `input` of `bytes` is the first chunk of one of the columns.
  bool firstChunkOfAColumn(const unsigned char* input, std::size_t bytes) const {
    if (bytes == 0 || bytes % sizeof(double) != 0) return false;
    const std::size_t values = bytes / sizeof(double);
    return std::any_of(columns.begin(), columns.end(), [&](const double* column) {
      return holds(input, values, column, std::min(values, rows));
    });
  }

  // Cuts every column into chunks of `values` and sets the workers compressing them at `level`.
  void plan(std::size_t values, int compressionLevel) {
    chunkValues = values;
    level = compressionLevel;
    chunks.clear();
    for (const double* column : columns)
      for (std::size_t at = 0; at < rows; at += chunkValues)
        chunks.push_back({column + at, std::min(chunkValues, rows - at), {}, false, false, false, false});
    cursor = 0;
    next = 0;
    handedOver = 0;
    stopping = false;
    const unsigned hardware = std::max(2u, std::thread::hardware_concurrency());
    const unsigned count = std::min({maxWorkers, hardware - 1, static_cast<unsigned>(chunks.size())});
    try {
      for (unsigned i = 0; i < count; ++i) workers.emplace_back([this] { compressChunks(); });
    } catch (const std::system_error&) {
      // Fewer workers, or none: take() leaves every chunk to zlib when none runs.
    }
  }

  // Called without the lock.
  void stopWorkers() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    room.notify_all();
    for (auto& worker : workers) worker.join();
    workers.clear();
  }

  void compressChunks() {
    compressingAhead = true;
    const std::size_t bytes = chunkValues * sizeof(double);
    std::vector<unsigned char> padded, stream(compressBound(bytes));
    std::unique_lock lock(mutex);
    for (;;) {
      room.wait(lock, [&] {
        return stopping || next >= chunks.size() || next < handedOver + chunksAhead;
      });
      if (stopping || next >= chunks.size()) return;
      Chunk& chunk = chunks[next++];
      if (chunk.skipped) continue;
      lock.unlock();
      const auto* input = reinterpret_cast<const unsigned char*>(chunk.data);
      if (chunk.count < chunkValues) {
        padded.assign(bytes, 0);
        std::memcpy(padded.data(), chunk.data, chunk.count * sizeof(double));
        input = padded.data();
      }
      uLongf size = stream.size();
      const bool ok = compress2(stream.data(), &size, input, bytes, level) == Z_OK;
      lock.lock();
      if (ok) chunk.stream.assign(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(size));
      chunk.failed = !ok;
      chunk.done = true;
      finished.notify_all();
    }
  }

  // The prepared stream of the chunk whose bytes are `input`, waiting for it if a worker is still
  // at it; false when none was prepared or it does not fit into `capacity` bytes.
  bool take(const unsigned char* input, std::size_t bytes, int chunkLevel, unsigned char* dest,
            std::size_t& size) {
    std::unique_lock lock(mutex);
    if (closed) return false;
    if (!confirmed) {
      if (!firstChunkOfAColumn(input, bytes)) return false;
      if (bytes != chunkValues * sizeof(double) || chunkLevel != level) {
        // Not the layout planned: the chunks are prepared again in the library's. The workers
        // take the lock to hand over their chunks, so they are stopped without it.
        lock.unlock();
        stopWorkers();
        lock.lock();
        plan(bytes / sizeof(double), chunkLevel);
      }
      confirmed = true;
    }
    if (bytes != chunkValues * sizeof(double) || chunkLevel != level || workers.empty()) return false;
    for (std::size_t k = 0; k < chunks.size(); ++k) {
      const std::size_t i = (cursor + k) % chunks.size();
      Chunk& chunk = chunks[i];
      if (chunk.taken || !holds(input, chunkValues, chunk.data, chunk.count)) continue;
      cursor = i + 1;
      chunk.taken = true;
      ++handedOver;
      room.notify_all();
      // A chunk beyond those the workers may be ahead by is left to zlib rather than waited for.
      if (i >= next && i >= handedOver + chunksAhead) {
        chunk.skipped = true;
        return false;
      }
      finished.wait(lock, [&] { return chunk.done; });
      const bool fits = !chunk.failed && chunk.stream.size() <= size;
      if (fits) {
        std::memcpy(dest, chunk.stream.data(), chunk.stream.size());
        size = chunk.stream.size();
      }
      chunk.stream = {};
      return fits;
    }
    return false;
  }

  void close() {
    stopWorkers();
    std::lock_guard lock(mutex);
    closed = true;
  }
};

namespace {

std::mutex registryMutex;
bool asked = false;
std::shared_ptr<DeflateAhead::Work> current;  // the DeflateAhead at work, if any

}  // namespace

void compressMatChunksAhead() {
  std::lock_guard lock(registryMutex);
  asked = true;
}

bool compressedAhead(const unsigned char* source, unsigned long sourceLen, int level,
                     unsigned char* dest, unsigned long* destLen) {
  if (compressingAhead) return false;
  std::shared_ptr<DeflateAhead::Work> work;
  {
    std::lock_guard lock(registryMutex);
    work = current;
  }
  if (!work) return false;
  std::size_t size = *destLen;
  if (!work->take(source, sourceLen, level, dest, size)) return false;
  *destLen = size;
  return true;
}

DeflateAhead::DeflateAhead(std::vector<const double*> columns, std::size_t rows,
                           unsigned maxWorkers) {
  std::lock_guard lock(registryMutex);
  if (!asked || current || rows == 0 || columns.empty()) return;
  work_ = std::make_shared<Work>();
  work_->columns = std::move(columns);
  work_->rows = rows;
  work_->maxWorkers = maxWorkers;
  // The MAT library's layout (matio 1.5): chunks of the largest power of two up to 4096 values
  // that a column fills, at level 9. The workers start on it at once; the library's first chunk
  // confirms it or gives the layout to plan again.
  std::size_t values = 1;
  while (2 * values <= std::min<std::size_t>(rows, 4096)) values *= 2;
  work_->plan(values, 9);
  current = work_;
}

DeflateAhead::~DeflateAhead() {
  if (!work_) return;
  {
    std::lock_guard lock(registryMutex);
    current.reset();
  }
  work_->close();
}

}  // namespace travon::report

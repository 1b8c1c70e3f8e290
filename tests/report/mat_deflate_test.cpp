// The chunks of signals.mat compressed ahead, on other threads: zlib's streams, the same files.
#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "compress2.h"
#include "mat_contents.h"
#include "mat_deflate.h"
#include "report_fixtures.h"
#include "travon/report.h"

namespace travon::report {
namespace {

using testing::matContents;
using testing::ScratchFolder;

using Bytes = std::vector<unsigned char>;

constexpr std::size_t rows = 2500;

// Chunk k of a column cut into chunks of `values`, the last one filled up with zeros as HDF5 hands
// it over.
Bytes chunkBytes(const std::vector<double>& column, std::size_t values, std::size_t k) {
  Bytes bytes(values * sizeof(double), 0);
  const std::size_t count = std::min(values, column.size() - k * values);
  std::memcpy(bytes.data(), column.data() + k * values, count * sizeof(double));
  return bytes;
}

// What compressedAhead hands over for a call of compress2, or nothing.
std::optional<Bytes> ahead(const Bytes& chunk, int level, std::size_t capacity = 0) {
  Bytes out(capacity > 0 ? capacity : compressBound(chunk.size()));
  unsigned long size = out.size();
  if (!compressedAhead(chunk.data(), chunk.size(), level, out.data(), &size)) return std::nullopt;
  out.resize(size);
  return out;
}

// zlib's own stream: with no DeflateAhead at work, compress2 goes to zlib.
Bytes zlibStream(const Bytes& chunk, int level) {
  Bytes out(compressBound(chunk.size()));
  uLongf size = out.size();
  EXPECT_EQ(compress2(out.data(), &size, chunk.data(), chunk.size(), level), Z_OK);
  out.resize(size);
  return out;
}

// A smooth column, the same column again (equal chunks) and one of random bits, which does not
// compress.
std::vector<std::vector<double>> columns() {
  std::vector<std::vector<double>> c(3);
  std::uint64_t state = 88172645463325252u;
  for (std::size_t r = 0; r < rows; ++r) {
    c[0].push_back(std::sin(0.01 * static_cast<double>(r)));
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    double noise;
    std::memcpy(&noise, &state, sizeof noise);
    c[2].push_back(std::isfinite(noise) ? noise : 0.0);
  }
  c[1] = c[0];
  return c;
}

// The MAT library cuts a column of 2500 values into chunks of 2048; a layout of 1000 is prepared
// once the library's first chunk shows it.
TEST(DeflateAhead, HandsOverZlibsStreamOfEveryChunkItPrepared) {
  const auto values = columns();
  const std::vector<const double*> pointers = {values[0].data(), values[1].data(), values[2].data()};
  compressMatChunksAhead();
  for (const std::size_t chunkValues : {std::size_t{2048}, std::size_t{1000}}) {
    SCOPED_TRACE("chunks of " + std::to_string(chunkValues));
    const std::size_t perColumn = (rows + chunkValues - 1) / chunkValues;
    std::vector<Bytes> chunks, streams;
    {
      for (const auto& column : values)
        for (std::size_t k = 0; k < perColumn; ++k) chunks.push_back(chunkBytes(column, chunkValues, k));
      // zlib's own streams, while no DeflateAhead is at work.
      for (const Bytes& chunk : chunks) streams.push_back(zlibStream(chunk, 9));
    }
    // The random column's chunks grow.
    ASSERT_GT(streams[2 * perColumn].size(), chunks[2 * perColumn].size());

    // In the library's order, and starting elsewhere: every chunk is found by its bytes.
    std::vector<std::size_t> inOrder(chunks.size()), elsewhere;
    for (std::size_t i = 0; i < chunks.size(); ++i) inOrder[i] = i;
    elsewhere.push_back(2 * perColumn);  // the first chunk of the last column
    for (std::size_t i = chunks.size(); i-- > 0;)
      if (i != 2 * perColumn) elsewhere.push_back(i);
    for (const auto& order : {inOrder, elsewhere}) {
      const DeflateAhead prepared(pointers, rows);
      for (const std::size_t i : order) EXPECT_EQ(ahead(chunks[i], 9), streams[i]) << "chunk " << i;
    }

    // What was not prepared is left to zlib.
    Bytes changed = chunks[1];
    changed[17] ^= 1;
    const Bytes half(chunks[1].begin(), chunks[1].begin() + chunks[1].size() / 2);
    struct Refusal {
      const char* what;
      const Bytes& chunk;
      int level;
      std::size_t capacity;
    };
    const Refusal refusals[] = {
        {"a chunk with a bit changed", changed, 9, 0},
        {"another level", chunks[1], 6, 0},
        {"another chunk size", half, 9, 0},
        {"no room for the stream", chunks[1], 9, 16},
    };
    {
      const DeflateAhead prepared(pointers, rows);
      ASSERT_EQ(ahead(chunks[0], 9), streams[0]);
      for (const Refusal& r : refusals) EXPECT_FALSE(ahead(r.chunk, r.level, r.capacity)) << r.what;
      EXPECT_EQ(ahead(chunks[1], 9), streams[1]);
    }
    {
      // Nothing is handed over before the library's first chunk of a column.
      const DeflateAhead prepared(pointers, rows);
      EXPECT_FALSE(ahead(changed, 9));
      EXPECT_FALSE(ahead(chunks[1], 9));
    }
    EXPECT_FALSE(ahead(chunks[0], 9)) << "no DeflateAhead at work";
  }
}

// The workers keep at most a few dozen chunks ahead of the library (their memory does not grow
// with the table): a chunk asked for far ahead of the others is left to zlib, at once.
TEST(DeflateAhead, LeavesAChunkFarAheadToZlib) {
  const std::size_t chunkValues = 4096, count = 60;
  std::vector<double> column(chunkValues * count);
  for (std::size_t r = 0; r < column.size(); ++r) column[r] = std::sin(0.001 * static_cast<double>(r));
  std::vector<Bytes> chunks, streams;
  for (std::size_t k = 0; k < count; ++k) {
    chunks.push_back(chunkBytes(column, chunkValues, k));
    streams.push_back(zlibStream(chunks.back(), 9));
  }
  compressMatChunksAhead();
  const DeflateAhead prepared({column.data()}, column.size());
  EXPECT_EQ(ahead(chunks[0], 9), streams[0]);
  EXPECT_FALSE(ahead(chunks[count - 1], 9));
  for (std::size_t k = 1; k + 1 < count; ++k) EXPECT_EQ(ahead(chunks[k], 9), streams[k]) << "chunk " << k;
}

// Without a worker (no thread could be started) nothing is waited for: every chunk goes to zlib.
TEST(DeflateAhead, WithoutWorkersLeavesEveryChunkToZlib) {
  const auto values = columns();
  compressMatChunksAhead();
  const DeflateAhead prepared({values[0].data()}, rows, 0);
  for (std::size_t k = 0; k < 2; ++k) EXPECT_FALSE(ahead(chunkBytes(values[0], 2048, k), 9)) << k;
}

using MatDeflateTest = ScratchFolder;

// A MAT 7.3 file whose chunks were compressed ahead, handed over through the application's
// compress2, holds what the file zlib compressed alone holds, in a file of the same size, from
// memory and from signals.csv.
TEST_F(MatDeflateTest, AFileCompressedAheadIsTheSame) {
  std::vector<std::vector<double>> values = columns();
  values.insert(values.begin(), std::vector<double>());
  for (std::size_t r = 0; r < rows; ++r) values[0].push_back(0.002 * static_cast<double>(r));
  std::string text = "time [s],a [bar],b [bar],noise [-]\n";
  char cell[32];
  for (std::size_t r = 0; r < rows; ++r)
    for (std::size_t c = 0; c < values.size(); ++c) {
      text.append(cell, std::to_chars(cell, cell + sizeof cell, values[c][r]).ptr);
      text += c + 1 < values.size() ? ',' : '\n';
    }
  const std::string csv = write("signals.csv", text);

  writeMatFile(csv, path("alone.mat"));
  const std::string alone = matContents(path("alone.mat"));
  ASSERT_FALSE(alone.empty());
  // As the application does.
  app::routeCompress2Through(compressedAhead);
  compressMatChunksAhead();
  writeMatFile(ResultsSource(csv, &values), path("memory.mat"));
  writeMatFile(csv, path("file.mat"));
  for (const char* file : {"memory.mat", "file.mat"}) {
    SCOPED_TRACE(file);
    EXPECT_TRUE(matContents(path(file)) == alone);
    EXPECT_EQ(std::filesystem::file_size(path(file)), std::filesystem::file_size(path("alone.mat")));
  }
}

}  // namespace
}  // namespace travon::report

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
constexpr std::size_t chunkValues = 1000;  // three chunks a column, the last half filled

// Chunk k of a column, the last one filled up with zeros as HDF5 hands it over.
Bytes chunkBytes(const std::vector<double>& column, std::size_t k) {
  Bytes bytes(chunkValues * sizeof(double), 0);
  const std::size_t count = std::min(chunkValues, column.size() - k * chunkValues);
  std::memcpy(bytes.data(), column.data() + k * chunkValues, count * sizeof(double));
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

TEST(DeflateAhead, HandsOverZlibsStreamOfEveryChunkItPrepared) {
  const auto values = columns();
  const std::vector<const double*> pointers = {values[0].data(), values[1].data(), values[2].data()};
  std::vector<Bytes> chunks, streams;
  for (const auto& column : values)
    for (std::size_t k = 0; k * chunkValues < rows; ++k) {
      chunks.push_back(chunkBytes(column, k));
      streams.push_back(zlibStream(chunks.back(), 9));
    }
  ASSERT_GT(streams[6].size(), chunks[6].size());  // the random column's chunks grow
  compressMatChunksAhead();

  // In the library's order, and starting elsewhere (the layout is learnt from the first chunk of
  // any column, and every chunk is found by its bytes).
  for (const std::vector<std::size_t>& order :
       {std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}, {6, 2, 1, 0, 8, 3, 5, 4, 7}}) {
    const DeflateAhead prepared(pointers, rows);
    for (const std::size_t i : order) {
      SCOPED_TRACE("chunk " + std::to_string(i));
      EXPECT_EQ(ahead(chunks[i], 9), streams[i]);
    }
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
    // Nothing is learnt from a chunk of no column.
    const DeflateAhead prepared(pointers, rows);
    EXPECT_FALSE(ahead(changed, 9));
    EXPECT_FALSE(ahead(chunks[1], 9));
  }
  EXPECT_FALSE(ahead(chunks[0], 9)) << "no DeflateAhead at work";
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

// MAT 7.3 chunks compressed on several threads: see compressMatChunksAhead in travon/report.h.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace travon::report {

// While it lives, and once the process has asked for it (compressMatChunksAhead), the chunks the
// MAT library will have zlib compress for these columns (each `rows` doubles) are compressed on
// worker threads, ahead of the library; compressedAhead hands them over. The workers start at
// once, on the layout the MAT library is known to use; its first chunk confirms that layout and
// level or gives the ones to prepare instead. A chunk that was not foreseen, or that differs in a
// byte from the one prepared, is left to zlib: the file is the same either way. Does nothing in a
// process that has not asked for it, or while another DeflateAhead is at work. At most
// `maxWorkers` workers are started; with none (no thread could be started), every chunk is left
// to zlib.
class DeflateAhead {
 public:
  static constexpr unsigned defaultWorkers = 6;

  DeflateAhead(std::vector<const double*> columns, std::size_t rows,
               unsigned maxWorkers = defaultWorkers);
  ~DeflateAhead();
  DeflateAhead(const DeflateAhead&) = delete;
  DeflateAhead& operator=(const DeflateAhead&) = delete;

  struct Work;

 private:
  std::shared_ptr<Work> work_;
};

}  // namespace travon::report

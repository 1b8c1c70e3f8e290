// Rasterizing and encoding a PNG page in bands of rows, one thread each.
#include "png_canvas.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include <cairo-tee.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include "travon/report.h"

namespace travon::report {

namespace {

// Bands of at least this many rows, at most this many of them (no more than the machine has
// cores; bench/README.md has the counts measured).
constexpr int minBandRows = 64, maxBands = 6;

int bandCount(int height) {
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  return std::clamp(std::min({cores, maxBands, height / minBandRows}), 1, maxBands);
}

// PNG rows unfiltered, zlib level 3: a page a few per cent larger than cairo's own writer makes
// (every filter tried on every row, level 6) for a fraction of its encoding work
// (bench/README.md).
constexpr int pngLevel = 3;
// The header of a zlib stream of a 32 kB window at that level (FLEVEL 1, no dictionary).
constexpr unsigned char zlibHeader[] = {0x78, 0x5e};
constexpr std::size_t deflateWindow = 32768;

// One band of rows: its pixels in PNG's form (a filter byte, then red, green, blue for each
// pixel), and those deflated. Its deflate stream takes the end of the band before it as the
// dictionary and ends on a byte boundary (a sync flush), so that the bands' streams joined in order
// form one deflate stream; the last band's ends the stream.
struct Band {
  int firstRow = 0, endRow = 0;
  cairo_surface_t* surface = nullptr;  // its pixels, then its PNG rows in the same memory
  const unsigned char* rows = nullptr;
  std::size_t rowsSize = 0;
  uLong adler = 1;  // of the rows
  // Left uninitialised: only what deflate writes is touched.
  std::unique_ptr<unsigned char[]> deflated;
  std::size_t deflatedSize = 0;
  bool drawn = false, encoded = false;
};

// Replays `recording` over the band's rows, then converts the pixels (cairo's RGB24: 0x00RRGGBB in
// the machine's byte order, 4 bytes a pixel) to PNG rows (3 bytes a pixel and one a row) in place,
// row by row through a row of its own: row y's PNG bytes end before row y + 1's pixels begin.
bool drawBand(cairo_surface_t* recording, int width, Band& band) {
  const int height = band.endRow - band.firstRow;
  band.surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(band.surface);
  cairo_set_source_surface(cr, recording, 0.0, -static_cast<double>(band.firstRow));
  cairo_paint(cr);
  const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  cairo_destroy(cr);
  cairo_surface_flush(band.surface);
  if (!ok) return false;
  unsigned char* pixels = cairo_image_surface_get_data(band.surface);
  const auto stride = static_cast<std::size_t>(cairo_image_surface_get_stride(band.surface));
  const std::size_t rowBytes = 1 + 3 * static_cast<std::size_t>(width);
  std::vector<unsigned char> row(rowBytes);
  row[0] = 0;  // filter: none
  for (int y = 0; y < height; ++y) {
    const unsigned char* in = pixels + static_cast<std::size_t>(y) * stride;
    unsigned char* out = row.data() + 1;
    for (int x = 0; x < width; ++x, in += 4, out += 3) {
      std::uint32_t pixel;
      std::memcpy(&pixel, in, 4);
      out[0] = static_cast<unsigned char>(pixel >> 16);
      out[1] = static_cast<unsigned char>(pixel >> 8);
      out[2] = static_cast<unsigned char>(pixel);
    }
    std::memcpy(pixels + static_cast<std::size_t>(y) * rowBytes, row.data(), rowBytes);
  }
  band.rows = pixels;
  band.rowsSize = rowBytes * static_cast<std::size_t>(height);
  band.adler = adler32(1, band.rows, static_cast<uInt>(band.rowsSize));
  return true;
}

// Deflates the band's rows; `before` is the band above it (nullptr for the first).
bool deflateBand(const Band* before, bool last, Band& band) {
  const std::size_t room = compressBound(static_cast<uLong>(band.rowsSize)) + 16;  // + flush marker
  band.deflated.reset(new unsigned char[room]);
  z_stream z = {};
  if (deflateInit2(&z, pngLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  bool ok = true;
  if (before != nullptr) {
    const std::size_t size = std::min(before->rowsSize, deflateWindow);
    ok = deflateSetDictionary(&z, before->rows + before->rowsSize - size,
                              static_cast<uInt>(size)) == Z_OK;
  }
  if (ok) {
    z.next_in = const_cast<unsigned char*>(band.rows);
    z.avail_in = static_cast<uInt>(band.rowsSize);
    z.next_out = band.deflated.get();
    z.avail_out = static_cast<uInt>(room);
    const int result = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
    ok = (last ? result == Z_STREAM_END : result == Z_OK) && z.avail_in == 0 && z.avail_out > 0;
    band.deflatedSize = room - z.avail_out;
  }
  deflateEnd(&z);
  return ok;
}

// libpng reports errors by a long jump back here; nothing with a destructor lives in this frame.
// libpng writes the signature, the header and the chunks around the zlib stream, which is whole.
bool writePngFile(std::FILE* file, int width, int height, const unsigned char* zlib,
                  std::size_t size) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_chunk(png, reinterpret_cast<png_const_bytep>("IDAT"), zlib, size);
  png_write_chunk(png, reinterpret_cast<png_const_bytep>("IEND"), nullptr, 0);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

PngCanvas::PngCanvas(int width, int height, const int (&background)[3], Raster raster)
    : width_(width), height_(height) {
  const cairo_rectangle_t extents{0.0, 0.0, static_cast<double>(width),
                                  static_cast<double>(height)};
  const int bands = raster == Raster::InBands ? bandCount(height) : 1;
  for (int b = 0; b < bands; ++b)
    recordings_.push_back(cairo_recording_surface_create(CAIRO_CONTENT_COLOR, &extents));
  if (bands > 1) {
    tee_ = cairo_tee_surface_create(recordings_[0]);
    for (int b = 1; b < bands; ++b) cairo_tee_surface_add(tee_, recordings_[static_cast<std::size_t>(b)]);
  }
  cairo_ = cairo_create(tee_ != nullptr ? tee_ : recordings_[0]);
  if (cairo_status(cairo_) != CAIRO_STATUS_SUCCESS) {
    release();
    throw ReportError("cairo could not make a page of " + std::to_string(width) + " x " +
                      std::to_string(height) + " pixels");
  }
  // The recordings are opaque: what is not painted on them is black.
  cairo_set_source_rgb(cairo_, background[0] / 255.0, background[1] / 255.0, background[2] / 255.0);
  cairo_paint(cairo_);
}

PngCanvas::~PngCanvas() { release(); }

void PngCanvas::release() {
  if (cairo_ == nullptr && tee_ == nullptr && recordings_.empty()) return;
  if (cairo_ != nullptr) cairo_destroy(cairo_);
  cairo_ = nullptr;
  if (tee_ != nullptr) cairo_surface_destroy(tee_);
  tee_ = nullptr;
  for (auto* recording : recordings_)
    if (recording != nullptr) cairo_surface_destroy(recording);
  recordings_.clear();
}

bool PngCanvas::write(std::FILE* file) {
  // The drawing is done: each band's thread frees its recording once it has replayed it.
  cairo_destroy(cairo_);
  cairo_ = nullptr;
  if (tee_ != nullptr) cairo_surface_destroy(tee_);
  tee_ = nullptr;
  const int count = static_cast<int>(recordings_.size());
  std::vector<Band> bands(recordings_.size());
  for (int b = 0; b < count; ++b) {
    Band& band = bands[static_cast<std::size_t>(b)];
    band.firstRow = static_cast<int>(static_cast<long>(height_) * b / count);
    band.endRow = static_cast<int>(static_cast<long>(height_) * (b + 1) / count);
  }
  // A band is deflated once the band above it, its dictionary, has its rows, and keeps its rows
  // until the band below it is deflated; no band waits for the others.
  std::vector<std::atomic<int>> stage(bands.size());  // 0, then drawn, then deflated
  constexpr int isDrawn = 1, isDeflated = 2;
  const auto reach = [&](int b, int value) {
    stage[static_cast<std::size_t>(b)].store(value);
    stage[static_cast<std::size_t>(b)].notify_all();
  };
  const auto awaitStage = [&](int b, int value) {
    for (int now = stage[static_cast<std::size_t>(b)].load(); now < value;
         now = stage[static_cast<std::size_t>(b)].load())
      stage[static_cast<std::size_t>(b)].wait(now);
  };
  const auto work = [&](int b) {
    Band& band = bands[static_cast<std::size_t>(b)];
    cairo_surface_t*& recording = recordings_[static_cast<std::size_t>(b)];
    try {
      band.drawn = drawBand(recording, width_, band);
    } catch (const std::exception&) {
      band.drawn = false;  // out of memory: reported by write()
    }
    cairo_surface_destroy(recording);
    recording = nullptr;
    reach(b, isDrawn);
    const Band* before = nullptr;
    if (b > 0) {
      awaitStage(b - 1, isDrawn);
      before = &bands[static_cast<std::size_t>(b - 1)];
    }
    if (band.drawn && (before == nullptr || before->drawn)) {
      try {
        band.encoded = deflateBand(before, b == count - 1, band);
      } catch (const std::exception&) {
        band.encoded = false;
      }
    }
    reach(b, isDeflated);
    if (b + 1 < count) awaitStage(b + 1, isDeflated);
    if (band.surface != nullptr) cairo_surface_destroy(band.surface);
    band.surface = nullptr;
  };
  {
    std::vector<std::jthread> threads;
    int started = 1;
    try {
      for (; started < count; ++started) threads.emplace_back(work, started);
    } catch (const std::system_error&) {
      // No more threads: the bands left are not drawn, and write() fails.
      for (int b = started; b < count; ++b) reach(b, isDeflated);
    }
    work(0);
  }

  std::vector<unsigned char> zlib(std::begin(zlibHeader), std::end(zlibHeader));
  uLong adler = 1;
  for (const Band& band : bands) {
    if (!band.encoded) return false;
    zlib.insert(zlib.end(), band.deflated.get(), band.deflated.get() + band.deflatedSize);
    adler = adler32_combine(adler, band.adler, static_cast<z_off_t>(band.rowsSize));
  }
  for (int shift = 24; shift >= 0; shift -= 8)
    zlib.push_back(static_cast<unsigned char>(adler >> shift));
  return writePngFile(file, width_, height_, zlib.data(), zlib.size());
}

}  // namespace travon::report

// The pixels of a PNG page. PLplot draws through cairo into recordings, one per band of rows; on
// writing, each band is rasterized, converted to PNG rows and deflated on a thread of its own, and
// the bands' deflate streams, joined in order, form the file's one zlib stream.
#pragma once

#include <cstdio>
#include <vector>

struct _cairo;
struct _cairo_surface;

namespace travon::report {

// How a page is rasterized: in one pass, or in bands of rows on several threads. Either gives the
// pixels of drawing straight onto one image, except that a contour label crossed by a band boundary
// can come out a few levels different (bench/README.md); pages with contour labels take one pass.
enum class Raster { OnePass, InBands };

class PngCanvas {
 public:
  // A page of width x height pixels on `background` (red, green, blue). Make it once a PLplot
  // stream on a cairo driver is initialised. Throws ReportError when cairo
  // cannot make it.
  PngCanvas(int width, int height, const int (&background)[3], Raster raster);
  ~PngCanvas();
  PngCanvas(const PngCanvas&) = delete;
  PngCanvas& operator=(const PngCanvas&) = delete;

  // What to draw on; its drawing is what write() rasterizes.
  _cairo* context() { return cairo_; }

  // Rasterizes the drawing and writes it to `file` as a PNG file, once: the drawing is freed as it
  // goes, and the context with it. False when the pixels could not be made or encoded, or the file
  // could not be written.
  bool write(std::FILE* file);

 private:
  void release();

  int width_, height_;
  // One recording of the whole drawing per band: cairo does not replay one recording on several
  // threads at once.
  std::vector<_cairo_surface*> recordings_;
  _cairo_surface* tee_ = nullptr;  // with several bands, hands every drawing operation to each

  _cairo* cairo_ = nullptr;
};

}  // namespace travon::report

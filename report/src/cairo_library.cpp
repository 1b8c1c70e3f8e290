// Finding the cairo and Pango functions in the libraries PLplot's cairo driver has loaded.
#include "cairo_library.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

#include "travon/report.h"

namespace travon::report {

namespace {

// A handle on a library by its name, loaded now if the driver has not loaded it (it stays loaded
// for the life of the process).
void* library(const char* name) {
  void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) throw ReportError(std::string("cannot load ") + name + " for the plot");
  return handle;
}

template <typename F>
void find(void* handle, const char* name, F& function) {
  function = reinterpret_cast<F>(dlsym(handle, name));
  if (function == nullptr) throw ReportError(std::string("the plot library has no ") + name);
}

CairoLibrary load() {
  void* cairo = library("libcairo.so.2");
  void* pangoCairo = library("libpangocairo-1.0.so.0");
  void* gobject = library("libgobject-2.0.so.0");
  CairoLibrary c{};
  find(cairo, "cairo_create", c.create);
  find(cairo, "cairo_destroy", c.destroy);
  find(cairo, "cairo_status", c.status);
  find(cairo, "cairo_paint", c.paint);
  find(cairo, "cairo_set_source_rgb", c.setSourceRgb);
  find(cairo, "cairo_set_source_surface", c.setSourceSurface);
  find(cairo, "cairo_surface_destroy", c.surfaceDestroy);
  find(cairo, "cairo_surface_flush", c.surfaceFlush);
  find(cairo, "cairo_image_surface_create", c.imageSurfaceCreate);
  find(cairo, "cairo_image_surface_get_data", c.imageSurfaceGetData);
  find(cairo, "cairo_image_surface_get_stride", c.imageSurfaceGetStride);
  find(cairo, "cairo_recording_surface_create", c.recordingSurfaceCreate);
  find(cairo, "cairo_tee_surface_create", c.teeSurfaceCreate);
  find(cairo, "cairo_tee_surface_add", c.teeSurfaceAdd);
  find(pangoCairo, "pango_cairo_font_map_get_default", c.fontMapGetDefault);
  find(pangoCairo, "pango_cairo_font_map_set_default", c.fontMapSetDefault);
  find(gobject, "g_object_ref", c.objectRef);
  find(gobject, "g_object_unref", c.objectUnref);
  return c;
}

}  // namespace

const CairoLibrary& cairoLibrary() {
  // Built once; a failed attempt is tried again by the next page, which reports it too.
  static std::mutex mutex;
  static CairoLibrary functions{};
  static bool loaded = false;
  const std::lock_guard lock(mutex);
  if (!loaded) {
    functions = load();
    loaded = true;
  }
  return functions;
}

}  // namespace travon::report

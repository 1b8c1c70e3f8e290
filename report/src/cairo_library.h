// The cairo and Pango functions the PNG pages call, found in the libraries that PLplot's cairo
// driver loads. Linking them into the program instead would load some 30 libraries (cairo, Pango,
// GLib, X11's client libraries...) at the start of every travon command, 5-6 ms measured, where
// the driver loads them only for a plot, and then on the thread that prepares it while a run
// simulates.
#pragma once

#include <cairo-tee.h>
#include <cairo.h>
#include <pango/pangocairo.h>

namespace travon::report {

struct CairoLibrary {
  decltype(&cairo_create) create;
  decltype(&cairo_destroy) destroy;
  decltype(&cairo_status) status;
  decltype(&cairo_paint) paint;
  decltype(&cairo_set_source_rgb) setSourceRgb;
  decltype(&cairo_set_source_surface) setSourceSurface;
  decltype(&cairo_surface_destroy) surfaceDestroy;
  decltype(&cairo_surface_flush) surfaceFlush;
  decltype(&cairo_image_surface_create) imageSurfaceCreate;
  decltype(&cairo_image_surface_get_data) imageSurfaceGetData;
  decltype(&cairo_image_surface_get_stride) imageSurfaceGetStride;
  decltype(&cairo_recording_surface_create) recordingSurfaceCreate;
  decltype(&cairo_tee_surface_create) teeSurfaceCreate;
  decltype(&cairo_tee_surface_add) teeSurfaceAdd;
  decltype(&pango_cairo_font_map_get_default) fontMapGetDefault;
  decltype(&pango_cairo_font_map_set_default) fontMapSetDefault;
  decltype(&g_object_ref) objectRef;
  decltype(&g_object_unref) objectUnref;
};

// The functions. Call only once a PLplot stream on a cairo driver has been initialised, so that
// the libraries are loaded. Throws ReportError when one is missing.
const CairoLibrary& cairoLibrary();

}  // namespace travon::report

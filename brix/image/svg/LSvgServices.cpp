/*
 * Keeps one process-wide services pointer, null until set; setting it returns the previous one so
 * a caller can restore it.
 */
#include "image/svg/LSvgServices.h"

#include "image/svg/LSvgDocument.h"

namespace {
LSvgServices* g_services = nullptr;
}

LSvgServices* SetSvgServices(LSvgServices* services) {
  LSvgServices* previous = g_services;
  g_services = services;
  return previous;
}

LSvgServices* GetSvgServices() { return g_services; }

float LSvgServices::Ascent(const LSvgFontSpec& font) { return 0.8f * font.size; }

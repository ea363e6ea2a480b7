#include "image/svg/LSvgServices.h"

namespace {
LSvgServices* g_services = nullptr;
}

LSvgServices* SetSvgServices(LSvgServices* services) {
  LSvgServices* previous = g_services;
  g_services = services;
  return previous;
}

LSvgServices* GetSvgServices() { return g_services; }

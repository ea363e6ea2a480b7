/*
 * Converts an image to 8-bit palette indices, either by nearest colour or with the rounding error
 * spread to neighbouring pixels. ConvertToIndexedColor checks the request, creates the
 * destination, prepares the lookup cache for the palette and picks one of the two loops. Both read
 * pixels as 32-bit words with blue lowest, look colours up through the cache and write one byte
 * per pixel. The dithered loop works on copies of two rows, so the source pixels stay unchanged.
 */
#include "image/LColourIndexing.h"

#include "image/LImage.h"

#include "gen/LCancelCheck.h"
#include "gen/LMemory.h"

#include <cstdlib>

namespace {

// The cache's slots are freed however the conversion ends.
struct LLookupCacheHolder {
  PaletteLookupCache cache;
  ~LLookupCacheHolder() { PaletteLookupCache::Free(&cache); }
};

// Frees both rows on each way out of the dithered loop. Swapping the pointers does no harm, since
// both are freed whichever holds which.
struct LRowBuffers {
  uint32_t* current = nullptr;
  uint32_t* next = nullptr;
  ~LRowBuffers() {
    free(current);
    free(next);
  }
};

// Without a transparent entry every pixel is looked up; with one, pixels of alpha 0 take it and
// even alpha 1 is looked up.
bool UsesEntry(const IndexPalette& palette, uint8_t alpha) { return palette.transparentIndex < 0 || alpha != 0; }

void ReadRow(LPixelIterator& pixels, int y, int width, uint32_t* row) {
  pixels.MoveTo(0, y);
  for (int x = 0; x < width; ++x, pixels.Next()) row[x] = pixels.Read();
}

uint8_t ClampChannel(int value) { return uint8_t(value < 0 ? 0 : value > 255 ? 255 : value); }

// v / 16 rounded down. Shifting a negative value right is left to the
// compiler; the shares of negative errors must round down like the others.
int FloorSixteenth(int v) { return v >= 0 ? v / 16 : -((15 - v) / 16); }

// Adds (e x weight) / 16, rounded down, to each colour channel of the pixel;
// alpha stays.
void Spread(uint32_t* pixel, int eB, int eG, int eR, int weight) {
  const uint32_t p = *pixel;
  // An error of -10 with weight 7 is -70, and a sixteenth of it rounds down to -5. What the clamp
  // cuts off is lost, not passed on.
  const uint8_t b = ClampChannel(int(p & 0xFF) + FloorSixteenth(eB * weight));
  const uint8_t g = ClampChannel(int((p >> 8) & 0xFF) + FloorSixteenth(eG * weight));
  const uint8_t r = ClampChannel(int((p >> 16) & 0xFF) + FloorSixteenth(eR * weight));
  *pixel = (p & 0xFF000000u) | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
}

LResult IndexNearest(LImage& source, LImage& destination, PaletteLookupCache& cache, LCancelCheck& cancel) {
  const IndexPalette& palette = cache.palette;
  LPixelIterator pixels;
  if (!pixels.AttachForRead(source, 0)) return L_FAILED;
  uint8_t* bits = destination.GetBits();
  if (!bits) return L_FAILED;
  const int width = source.width, height = source.height;
  for (int y = 0; y < height; ++y) {
    if (cancel.IsCancelled()) return L_CANCELLED;
    cancel.SetProgress(double(y) / height);
    uint8_t* out = bits + intptr_t(y) * destination.stride0;
    // The iterator runs on from one row into the next without being repositioned, so each pixel
    // must be stepped over exactly once.
    for (int x = 0; x < width; ++x, pixels.Next()) {
      const uint32_t p = pixels.Read();
      const int index = UsesEntry(palette, uint8_t(p >> 24))
                            ? PaletteLookupCache::Find(&cache, uint8_t(p), uint8_t(p >> 8), uint8_t(p >> 16))
                            : palette.transparentIndex;
      out[x] = uint8_t(index);
    }
  }
  return L_DONE;
}

LResult IndexDithered(LImage& source, LImage& destination, PaletteLookupCache& cache, LCancelCheck& cancel) {
  const IndexPalette& palette = cache.palette;
  const int width = source.width, height = source.height;
  LPixelIterator pixels;
  if (!pixels.AttachForRead(source, 0)) return L_FAILED;
  uint8_t* bits = destination.GetBits();
  if (!bits) return L_FAILED;
  LRowBuffers rows;
  rows.current = static_cast<uint32_t*>(AllocGuarded(size_t(width), sizeof(uint32_t)));
  rows.next = static_cast<uint32_t*>(AllocGuarded(size_t(width), sizeof(uint32_t)));
  if (!rows.current || !rows.next) return L_FAILED;
  ReadRow(pixels, 0, width, rows.current);
  if (height == 1) {
    for (int x = 0; x < width; ++x) rows.next[x] = rows.current[x];
  }
  for (int y = 0; y < height; ++y) {
    if (cancel.IsCancelled()) return L_CANCELLED;
    cancel.SetProgress(double(y) / height);
    if (y > 0) {
      // From the second row on, next already holds row y with the errors from above added. The
      // swap makes it current and frees the older buffer for the row below.
      uint32_t* swap = rows.current;
      rows.current = rows.next;
      rows.next = swap;
    }
    const bool hasBelow = y + 1 < height;
    // The row below must be loaded before this row is worked through; loading it later would wipe
    // out the errors spread into it.
    if (hasBelow) ReadRow(pixels, y + 1, width, rows.next);
    uint8_t* out = bits + intptr_t(y) * destination.stride0;
    uint32_t* row = rows.current;
    uint32_t* below = rows.next;
    for (int x = 0; x < width; ++x) {
      const uint32_t p = row[x];
      const int b = int(p & 0xFF), g = int((p >> 8) & 0xFF), r = int((p >> 16) & 0xFF);
      // Transparent pixels keep this index and zero errors, so they pass nothing on.
      int index = palette.transparentIndex;
      int eB = 0, eG = 0, eR = 0;
      if (UsesEntry(palette, uint8_t(p >> 24))) {
        index = PaletteLookupCache::Find(&cache, uint8_t(b), uint8_t(g), uint8_t(r));
        if (index >= 0) {
          const LPaletteEntry& e = palette.colours[index];
          // The error is the wanted colour minus the palette's, where the wanted colour already
          // includes shares received from earlier pixels.
          eB = b - e.blue;
          eG = g - e.green;
          eR = r - e.red;
        }
      }
      out[x] = uint8_t(index);
      // Errors that are all zero or negative are dropped.
      if (eB <= 0 && eG <= 0 && eR <= 0) continue;
      // The shares are 7, 3, 5 and 1 sixteenths. An error of 10 adds 4 to the right, 1 below left,
      // 3 below and 0 below right; the remainder is dropped.
      if (x + 1 < width) Spread(&row[x + 1], eB, eG, eR, 7);
      if (!hasBelow) continue;
      if (x > 0) Spread(&below[x - 1], eB, eG, eR, 3);
      Spread(&below[x], eB, eG, eR, 5);
      if (x + 1 < width) Spread(&below[x + 1], eB, eG, eR, 1);
    }
  }
  return L_DONE;
}

}  // namespace

LResult ConvertToIndexedColor(const IndexingRequest& request, LCancelCheck& cancel) {
  cancel.SetText(L"Converting to indexed color", 0);
  LImage* source = request.source;
  if (!source || !source->IsValid() || source->width <= 0 || source->height <= 0) {
    cancel.ReportError(L"Invalid source image");
    return L_FAILED;
  }
  const IndexPalette* palette = request.palette;
  // At most 256 entries are allowed, so that an entry's index fits the destination's single byte.
  if (!palette || palette->count == 0 || palette->count > 256 || !palette->colours) {
    cancel.ReportError(L"Invalid color palette");
    return L_FAILED;
  }
  LImage* destination = request.destination;
  LImageInfo header;
  header.Init(L_PIXEL_FORMAT_INDEX8, source->width, source->height);
  if (!destination || !destination->Create(header) || !destination->IsValid()) {
    cancel.ReportError(L"Invalid destination image");
    return L_FAILED;
  }
  LLookupCacheHolder holder;
  // A cache supplied by the caller is used and left for the caller to free; otherwise the holder's
  // own lives until this function returns.
  PaletteLookupCache& cache = request.cache ? *request.cache : holder.cache;
  PaletteLookupCache::Prepare(&cache, *palette);
  // The value 1 alone selects dithering; any other takes the nearest colour.
  if (request.dither == 1) return IndexDithered(*source, *destination, cache, cancel);
  return IndexNearest(*source, *destination, cache, cancel);
}

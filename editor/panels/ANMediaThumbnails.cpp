/*
 * Builds small preview pictures from media files and project objects, then paints them at whatever
 * size a view asks for. A file is decoded by kind into a picture, a video frame or a column of
 * audio peaks. Pictures and frames go through ComposeThumbnail, which centres them on a
 * checkerboard, and both that path and the waveform end in FinishThumbnail. Objects take their
 * picture from the media cache or from pictures built into the program. Drawing keeps two levels
 * of result: the decoded picture per file or object kind, and a copy already stretched to the
 * drawn size.
 */
#include "panels/ANMediaThumbnails.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "audio/LAudioFile.h"
#include "audio/LWavFile.h"
#include "gen/LCancelCheck.h"
#include "image/LImage.h"
#include "image/LImageConvert.h"
#include "image/LImageFile.h"
#include "image/LImageFit.h"
#include "image/LImageScale.h"
#include "media/LFrameNodes.h"
#include "media/LVideoInput.h"
#include "model/ANMediaCache.h"
#include "model/ANProject.h"
#include "panels/ANMediaBin.h"
#include "ui/draw/LLineBatch.h"

namespace {

// A top-down 32-bit DIB the size of the thumbnail, for the drawing that
// goes through GDI (lines, text); its pixels are the BGRA bytes.
struct DibSurface {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  uint8_t* bits = nullptr;
  int width = 0, height = 0;
  // Any step here may fail without a report, so callers test Valid() before touching dc or bits.
  // The original bitmap of the dc is remembered in old only when the selection took place.
  DibSurface(int w, int h) : width(w), height(h) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w;
    // A negative height makes row 0 the top row, which the row arithmetic on bits throughout
    // relies on.
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    dc = CreateCompatibleDC(nullptr);
    void* pixels = nullptr;
    bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
    bits = static_cast<uint8_t*>(pixels);
    if (dc && bitmap) old = SelectObject(dc, bitmap);
  }
  // The order matters: GDI does not delete a bitmap that is still selected into a dc, so the old
  // one goes back first, then the bitmap and the dc are released.
  ~DibSurface() {
    if (dc && old) SelectObject(dc, old);
    if (bitmap) DeleteObject(bitmap);
    if (dc) DeleteDC(dc);
  }
  bool Valid() const { return dc && bitmap && bits; }
  // The pixels into a new image of the format (alpha 255).
  bool CopyTo(LImage* image, int format) {
    LImage bgra;
    if (!bgra.Allocate(L_PIXEL_FORMAT_BGRA32, width, height)) return false;
    // GDI may batch drawing calls, so they are forced to finish before the pixels are read
    // directly from memory.
    GdiFlush();
    uint8_t* row = bgra.GetBits();
    if (!row) return false;
    for (int y = 0; y < height; ++y) {
      uint8_t* to = row + intptr_t(y) * bgra.stride0;
      // The DIB rows are packed at exactly width * 4 bytes, while the image has its own stride,
      // hence the copy row by row.
      memcpy(to, bits + intptr_t(y) * width * 4, size_t(width) * 4);
      // GDI text and line drawing does not maintain the fourth byte, so it is set to opaque for
      // every pixel.
      for (int x = 0; x < width; ++x) to[4 * x + 3] = 255;
    }
    if (format == L_PIXEL_FORMAT_BGRA32) {
      bgra.MoveTo(*image);
      return true;
    }
    // The conversion goes into a separate image and is moved over only on success, so a failure
    // leaves the destination as it was.
    LImage out;
    if (!out.Allocate(format, width, height) || !ConvertImage(bgra, out)) return false;
    out.MoveTo(*image);
    return true;
  }
  // Copies the picture into the top left corner, cut to the smaller of the two sizes. If the
  // conversion or the pixel access fails, the surface keeps its earlier content.
  void Load(LImage& image) {
    LImage bgra;
    LImage* from = &image;
    if (image.format != L_PIXEL_FORMAT_BGRA32) {
      if (!bgra.Allocate(L_PIXEL_FORMAT_BGRA32, image.width, image.height) || !ConvertImage(image, bgra)) return;
      from = &bgra;
    }
    const uint8_t* row = from->GetBits();
    if (!row) return;
    const int w = std::min(width, from->width), h = std::min(height, from->height);
    for (int y = 0; y < h; ++y) memcpy(bits + intptr_t(y) * width * 4, row + intptr_t(y) * from->stride0, size_t(w) * 4);
  }
};

// Squares are 5 pixels wide. Pixel (0,0) has equal parities and gives 220, (5,0) differs and gives
// 175, and (5,5) is 220 again.
void Checkerboard(uint8_t* bgra, int width, int height, intptr_t stride) {
  for (int y = 0; y < height; ++y) {
    uint8_t* p = bgra + y * stride;
    for (int x = 0; x < width; ++x, p += 4) {
      const uint8_t v = ((y / 5) % 2) != ((x / 5) % 2) ? 175 : 220;
      p[0] = p[1] = p[2] = v;
      p[3] = 255;
    }
  }
}

bool ToBgra(LImage& source, LImage* out) {
  if (!source.IsValid() || source.width <= 0 || source.height <= 0) return false;
  if (!out->Allocate(L_PIXEL_FORMAT_BGRA32, source.width, source.height)) return false;
  return ConvertImage(source, *out);
}

// Only the standard height gets the frame and the reserved colours; other heights are just
// converted to BGR24. The frame is drawn before ReserveThumbnailColours, so its black ends up as
// (1,1,1). The null brush keeps Rectangle from filling over the picture.
bool FinishThumbnail(DibSurface& surface, LImage* destination, int height) {
  if (height == kThumbnailHeight) {
    HGDIOBJ oldPen = SelectObject(surface.dc, GetStockObject(BLACK_PEN));
    HGDIOBJ oldBrush = SelectObject(surface.dc, GetStockObject(NULL_BRUSH));
    Rectangle(surface.dc, 0, 0, kThumbnailWidth, height);
    SelectObject(surface.dc, oldBrush);
    SelectObject(surface.dc, oldPen);
  }
  if (!surface.CopyTo(destination, L_PIXEL_FORMAT_BGR24)) return false;
  if (height == kThumbnailHeight) ReserveThumbnailColours(*destination);
  return true;
}

// RCDATA pictures of the program (PNG); false when the program has none.
bool DecodeResourcePicture(int id, LImage* image) {
  HMODULE module = GetModuleHandleW(nullptr);
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(10));
  if (!found) return false;
  HGLOBAL loaded = LoadResource(module, found);
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  const DWORD size = SizeofResource(module, found);
  if (!bytes || !size) return false;
  const int type = GetImageFileTypeFromContent(bytes, size);
  return LoadImageFromMemory(type, image, bytes, size) != 0 && image->IsValid();
}

// Success needs both a finished load and a valid image, so callers can use the picture without
// testing it again.
bool LoadPictureFile(const wchar_t* path, LImage* image) {
  LNeverCancel never;
  LImageLoadRequest request;
  InitImageLoadRequest(&request, path, 0, nullptr, image);
  return LoadImageFileWithProgress(request, never) == L_DONE && image->IsValid();
}

}  // namespace

// Gives a picture of exactly kThumbnailWidth by height: the source is scaled to fit with its
// aspect kept, centred, and blended over the checkerboard, which stays visible at the sides and
// through transparent pixels.
bool ComposeThumbnail(LImage* destination, LImage& source, int height) {
  if (!destination || height <= 0) return false;
  LImage bgra;
  if (!ToBgra(source, &bgra)) return false;
  int h = 0, w = 0;
  FitSizeToAspect(&h, &w, source.width, source.height, kThumbnailWidth, height);
  // A very long or flat source can round to zero on its short side; one pixel is kept so that the
  // scaled image can be allocated.
  w = std::max(w, 1);
  h = std::max(h, 1);
  LImage scaled;
  if (!scaled.Allocate(L_PIXEL_FORMAT_BGRA32, w, h) || !ScaleImageBilinear(scaled, bgra)) return false;
  DibSurface surface(kThumbnailWidth, height);
  if (!surface.Valid()) return false;
  Checkerboard(surface.bits, kThumbnailWidth, height, intptr_t(kThumbnailWidth) * 4);
  const int left = (kThumbnailWidth - w) / 2, top = (height - h) / 2;
  const uint8_t* from = scaled.GetBits();
  if (!from) return false;
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = from + intptr_t(y) * scaled.stride0;
    uint8_t* d = surface.bits + (intptr_t(top + y) * kThumbnailWidth + left) * 4;
    for (int x = 0; x < w; ++x, s += 4, d += 4) {
      // Straight alpha over the checkerboard.
      const int a = s[3];
      // Adding 127 rounds to the nearest value. A black source pixel with alpha 128 over 220 gives
      // (0 + 220 * 127 + 127) / 255 = 110, and alpha 255 returns the source value exactly.
      for (int c = 0; c < 3; ++c) d[c] = uint8_t((s[c] * a + d[c] * (255 - a) + 127) / 255);
    }
  }
  return FinishThumbnail(surface, destination, height);
}

// Leaves no pixel pure black or pure white. Exact black becomes (1,1,1), and a pixel whose three
// channels all exceed 248 becomes (248,248,248); (255,255,200) stays. Changed pixels of the 32-bit
// format also become opaque, and formats other than BGRA32 and BGR24 are left alone.
void ReserveThumbnailColours(LImage& image) {
  const int step = image.format == L_PIXEL_FORMAT_BGRA32 ? 4 : image.format == L_PIXEL_FORMAT_BGR24 ? 3 : 0;
  uint8_t* bits = step ? image.GetBits() : nullptr;
  if (!bits) return;
  for (int y = 0; y < image.height; ++y) {
    uint8_t* p = bits + intptr_t(y) * image.stride0;
    for (int x = 0; x < image.width; ++x, p += step) {
      if (p[0] == 0 && p[1] == 0 && p[2] == 0) {
        p[0] = p[1] = p[2] = 1;
        if (step == 4) p[3] = 255;
      } else if (p[0] > 248 && p[1] > 248 && p[2] > 248) {
        p[0] = p[1] = p[2] = 248;
        if (step == 4) p[3] = 255;
      }
    }
  }
}

// Reads the whole stream once from the start, one slice of frames per column, and keeps the
// highest and lowest sample of each slice over all channels together. A cancelled run returns the
// same kThumbnailFailed as a stream that cannot be used.
int DrawWaveformThumbnail(LSampleStreamRef& stream, LImage* destination, int height, LCancelCheck* cancel) {
  LSampleStream* s = stream.Get();
  if (!s || s == GetNullSampleStream() || s->Status() != L_STREAM_GOOD || !destination || height <= 0)
    return kThumbnailFailed;
  uint8_t upper[kThumbnailWidth] = {}, lower[kThumbnailWidth] = {};
  s->Seek(0);
  const int64_t length = std::max<int32_t>(s->GetLength(), 0);
  const int channels = std::max(s->Channels(), 1);
  std::vector<float> block(size_t(L_SAMPLE_BLOCK_FRAMES) * channels);
  const int64_t perColumn = length / kThumbnailWidth;
  const int64_t remainder = length % kThumbnailWidth;
  // Spreads the frames left over by the division evenly over the columns. For a width of 4 and 10
  // frames, perColumn is 2 and remainder 2, so the columns take 2, 3, 2 and 3 frames, which sum to
  // 10. With fewer frames than columns, some columns take none and stay at zero.
  int64_t carried = 0;
  for (int x = 0; x < kThumbnailWidth; ++x) {
    if (x % 64 == 0 && cancel && cancel->IsCancelled()) return kThumbnailFailed;
    int64_t frames = perColumn;
    carried += remainder;
    if (carried >= kThumbnailWidth) {
      carried -= kThumbnailWidth;
      ++frames;
    }
    // Starting both at zero keeps largest from going negative and smallest from going positive, so
    // the scaled values below cannot fall under zero before the cast to uint8_t.
    float largest = 0, smallest = 0;
    while (frames > 0) {
      // A long slice is read in pieces no larger than the block buffer, and the peaks run on
      // across the pieces.
      const int n = int(std::min<int64_t>(frames, L_SAMPLE_BLOCK_FRAMES));
      s->Read(block.data(), n);
      for (int i = 0; i < n * channels; ++i) {
        largest = std::max(largest, block[size_t(i)]);
        smallest = std::min(smallest, block[size_t(i)]);
      }
      frames -= n;
    }
    // Peaks beyond full scale are clamped to 255, since a larger float would not fit the byte. A
    // lowest sample of -0.5 gives 127.
    upper[x] = uint8_t(std::min(255.0f, 255.0f * largest));
    lower[x] = uint8_t(std::min(255.0f, 255.0f * -smallest));
  }
  DibSurface surface(kThumbnailWidth, height);
  if (!surface.Valid()) return kThumbnailFailed;
  memset(surface.bits, 255, size_t(kThumbnailWidth) * height * 4);
  const int m = height / 2;
  LLineBatch batch(RGB(50, 58, 85), surface.dc);
  // y grows downwards, so the positive peak is subtracted from the middle line and the negative
  // one added. With m = 24, a full-scale column runs from 48 up to 0.
  for (int x = 0; x < kThumbnailWidth; ++x) batch.AddLine(x, m + lower[x] * m / 255, x, m - upper[x] * m / 255);
  batch.AddLine(0, m, kThumbnailWidth, m);
  // The lines have to reach the surface before FinishThumbnail draws the frame and copies the
  // pixels out.
  batch.Flush();
  return FinishThumbnail(surface, destination, height) ? kThumbnailDone : kThumbnailFailed;
}

// Takes the single frame that GetFrame delivers, converted to BGRA32, and composes it like a still
// picture. Cancelling is possible only while the frame is being fetched.
int DrawVideoFrameThumbnail(LCancelCheck* cancel, const LFrameSourceRef& source, LImage* destination, int height) {
  if (!destination || !source.IsGood()) return kThumbnailFailed;
  LFrameSourceRef converted = CreateFormatConverterSource(source, L_PIXEL_FORMAT_BGRA32);
  LVideoFrame frame;
  if (!converted->GetFrame(cancel, &frame, L_NO_WAIT_LIMIT) || !frame.image.IsValid()) return kThumbnailFailed;
  return ComposeThumbnail(destination, frame.image, height) ? kThumbnailDone : kThumbnailFailed;
}

// The lists are tried in the order audio, video, picture, so an extension that occurs in more than
// one is handled by the first. The image is cleared at the start so that an earlier picture is not
// taken for the result.
bool MakeMediaFileThumbnail(const wchar_t* path, LImage* image) {
  if (!path || !image) return false;
  image->Clear();
  LNeverCancel never;
  if (MediaBinFileMatches(path, kMediaBinAudioList)) {
    LSampleStreamRef stream;
    const wchar_t* dot = wcsrchr(path, L'.');
    if (dot && _wcsicmp(dot, L".wav") == 0) {
      stream = OpenWavFile(path);
    } else {
      LResult result = L_FAILED;
      LAudioImportContext context(never);
      OpenAudioFile(&result, &stream, path, context);
      if (result != L_DONE) return false;
    }
    // The stream is not tested here because DrawWaveformThumbnail refuses an empty or failed one.
    return DrawWaveformThumbnail(stream, image, kThumbnailHeight, &never) == kThumbnailDone;
  }
  if (MediaBinFileMatches(path, kMediaBinVideoList)) {
    LFrameSourceRef video;
    LSampleStreamRef audio;
    OpenVideoFile(&never, path, &video, &audio);
    // A video that yields no frame falls back to a built-in picture and then still counts as a
    // success. Audio and picture files have no such fallback and return false.
    if (DrawVideoFrameThumbnail(&never, video, image, kThumbnailHeight) == kThumbnailDone) return true;
    LImage picture;
    return DecodeResourcePicture(390, &picture) && ComposeThumbnail(image, picture, kThumbnailHeight);
  }
  if (MediaBinFileMatches(path, kMediaBinPictureList)) {
    LImage picture;
    return LoadPictureFile(path, &picture) && ComposeThumbnail(image, picture, kThumbnailHeight);
  }
  return false;
}

bool WriteMediaThumbnailFile(const wchar_t* source, const ANMediaItem&, const wchar_t* cacheFile) {
  LImage thumbnail;
  if (!MakeMediaFileThumbnail(source, &thumbnail)) return false;
  LNeverCancel never;
  LImageSaveRequest request;
  InitImageSaveRequest(&request, &thumbnail, cacheFile, nullptr, nullptr);
  return SaveImageFileWithProgress(request, never) == L_DONE;
}

// A composition takes its own built-in picture, and other items take the thumbnail file the cache
// has for their path. If that gives nothing, the general picture 477 is used, so false means that
// even this one could not be decoded.
bool LoadMediaItemThumbnail(ANMediaItem* item, ANMediaCache* cache, LImage* image) {
  image->Clear();
  if (!item) return false;
  if (item->type == AN_TYPE_MEDIA_COMPOSITION) {
    DecodeResourcePicture(474, image);
  } else if (cache) {
    wchar_t cached[260];
    // Every item that is not a composition is treated as an ANMediaFile, so a new item type
    // without a path needs its own branch before this cast.
    if (cache->FindEntry(static_cast<ANMediaFile*>(item)->path, 1, cached) && !LoadPictureFile(cached, image))
      image->Clear();
  }
  if (!image->IsValid()) DecodeResourcePicture(477, image);
  return image->IsValid();
}

// An object with a media item shows that item's picture. Others get a built-in picture by type,
// with 477 for types not named here.
bool LoadObjectThumbnail(ANObject* object, LImage* image, ANMediaCache* cache) {
  image->Clear();
  if (!object) return false;
  if (ANMediaItem* item = object->GetMediaItem()) return LoadMediaItemThumbnail(item, cache, image);
  const int id = object->type == AN_TYPE_OBJECT_SHAPE  ? 476
                 : object->type == AN_TYPE_OBJECT_TEXT ? 478
                 : object->type == AN_TYPE_OBJECT_DUMMY ? 475
                                                        : 477;
  return DecodeResourcePicture(id, image);
}

// Draws the number in a box at the lower right corner. The surface is replaced only by the last
// step, so an earlier failure leaves it without a badge but otherwise intact. A format other than
// BGRA32 comes back as BGR24.
void DrawCountBadge(LImage* surface, int count) {
  if (!surface || !surface->IsValid()) return;
  DibSurface dib(surface->width, surface->height);
  if (!dib.Valid()) return;
  dib.Load(*surface);
  wchar_t text[16];
  swprintf(text, 16, L"%d", count);
  HFONT font = CreateFontW(-20, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0, ANTIALIASED_QUALITY, 0,
                           L"MS Shell Dlg 2");
  HGDIOBJ oldFont = SelectObject(dib.dc, font);
  SIZE size = {};
  GetTextExtentPoint32W(dib.dc, text, int(wcslen(text)), &size);
  // The box is the text size plus 8 each way, leaving a margin of 4 pixels. On an 80 by 64 surface
  // with text of 22 by 20, t is 28, the box starts at (50,36) and the text at (54,40).
  const int W = surface->width, H = surface->height, w = size.cx, t = size.cy + 8;
  RECT box = {W - w - 8, H - t, W, H};
  HBRUSH blue = CreateSolidBrush(RGB(50, 100, 255));
  FillRect(dib.dc, &box, blue);
  DeleteObject(blue);
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(1, 1, 1));
  HGDIOBJ oldPen = SelectObject(dib.dc, pen);
  HGDIOBJ oldBrush = SelectObject(dib.dc, GetStockObject(NULL_BRUSH));
  Rectangle(dib.dc, W - w - 8, H - t, W, H);
  SelectObject(dib.dc, oldBrush);
  SelectObject(dib.dc, oldPen);
  DeleteObject(pen);
  SetBkMode(dib.dc, TRANSPARENT);
  SetTextColor(dib.dc, RGB(248, 248, 248));
  TextOutW(dib.dc, W - w - 4, H - t + 4, text, int(wcslen(text)));
  // The font must be out of the dc before it is deleted, as with the pen and brush above.
  SelectObject(dib.dc, oldFont);
  DeleteObject(font);
  dib.CopyTo(surface, surface->format == L_PIXEL_FORMAT_BGRA32 ? L_PIXEL_FORMAT_BGRA32 : L_PIXEL_FORMAT_BGR24);
}

// One object gives its plain thumbnail. Several give a cascade of at most ten pictures with a
// badge showing the full count, so 25 objects show ten pictures and the number 25.
bool MakeObjectsDragImage(LImage* image, ANObject* const* objects, int count, ANMediaCache* cache) {
  image->Clear();
  if (!objects || count <= 0) return false;
  if (count == 1) return LoadObjectThumbnail(objects[0], image, cache);
  const int n = std::min(count, 10);
  // Each picture adds a step of 8 pixels in both directions to a base of 64 by 48; three objects
  // give 88 by 72.
  const int W = n * 8 + 64, H = n * 8 + 48;
  LImage surface;
  if (!surface.Allocate(L_PIXEL_FORMAT_BGRA32, W, H)) return false;
  uint8_t* bits = surface.GetBits();
  if (!bits) return false;
  for (int y = 0; y < H; ++y) memset(bits + intptr_t(y) * surface.stride0, 255, size_t(W) * 4);
  int placed = 0;
  for (int i = 0; i < count && placed < n; ++i) {
    // A null entry uses up no step, whereas an object whose picture fails to load does, leaving
    // its place empty.
    if (!objects[i]) continue;
    LImage thumb, bgra;
    if (LoadObjectThumbnail(objects[i], &thumb, cache) && ToBgra(thumb, &bgra)) {
      const uint8_t* from = bgra.GetBits();
      for (int y = 0; from && y < bgra.height && 8 * placed + y < H; ++y) {
        // Pictures are cut at the right and bottom edges of the surface, since their size is not
        // bound to the cascade's. Later ones cover earlier ones.
        const int w = std::min(bgra.width, W - 8 * placed);
        memcpy(bits + intptr_t(8 * placed + y) * surface.stride0 + 8 * placed * 4, from + intptr_t(y) * bgra.stride0,
               size_t(w) * 4);
      }
    }
    ++placed;
  }
  DrawCountBadge(&surface, count);
  surface.MoveTo(*image);
  return true;
}

namespace {

BITMAPINFO Bgra32Info(int width, int height) {
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

void StretchPicture(HDC dc, LImage& bgra, int x, int y, int width, int height) {
  // The stride in pixels is declared as the bitmap width so that rows with padding are read
  // correctly; only bgra.width columns are then taken as the source.
  const BITMAPINFO info = Bgra32Info(bgra.stride0 / 4, bgra.height);
  SetStretchBltMode(dc, HALFTONE);
  // Windows requires the brush origin to be set again after choosing HALFTONE, otherwise the
  // brushes can be misaligned.
  SetBrushOrgEx(dc, 0, 0, nullptr);
  StretchDIBits(dc, x, y, width, height, 0, 0, bgra.width, bgra.height, bgra.GetBits(), &info, DIB_RGB_COLORS,
                SRCCOPY);
}

// The stretch made once into the thread's scratch surface (grown to the
// largest size asked, so that no surface is made per picture), its pixels
// kept.
bool MakeScaledPicture(LImage& bgra, int width, int height, ANScaledPicture* kept) {
  // Zero marks the copy as unusable until the last step, so after any failure the next draw tries
  // again.
  kept->width = kept->height = 0;
  // One scratch per thread, so no lock is needed while drawing into it.
  thread_local std::unique_ptr<DibSurface> scratch;
  if (!scratch || scratch->width < width || scratch->height < height) {
    scratch.reset();
    scratch.reset(new (std::nothrow) DibSurface(std::max(width, 64), std::max(height, 48)));
    if (!scratch || !scratch->Valid()) {
      scratch.reset();
      return false;
    }
  }
  StretchPicture(scratch->dc, bgra, 0, 0, width, height);
  GdiFlush();
  if (!kept->pixels.Allocate(L_PIXEL_FORMAT_BGRA32, width, height)) return false;
  for (int y = 0; y < height; ++y) {
    // The scratch may be wider than the picture, so its rows are stepped by its own width and only
    // the left part is copied.
    const uint8_t* in = scratch->bits + ptrdiff_t(y) * scratch->width * 4;
    uint8_t* out = kept->pixels.GetBits() + ptrdiff_t(y) * kept->pixels.stride0;
    memcpy(out, in, size_t(width) * 4);
    for (int x = 0; x < width; ++x) out[4 * x + 3] = 255;
  }
  kept->width = width;
  kept->height = height;
  return true;
}

}  // namespace

// With kept, the costly stretch runs once per size and later paints only copy pixels. The copy is
// matched by size alone, not by image, so a caller that changes the image must also reset kept or
// the old picture is drawn.
void DrawImageScaled(HDC dc, LImage& image, int x, int y, int width, int height, ANScaledPicture* kept) {
  if (width <= 0 || height <= 0) return;
  if (kept && (kept->width != width || kept->height != height || !kept->pixels.IsValid())) {
    LImage bgra;
    // When the copy cannot be made, the picture is stretched directly to the dc below instead of
    // being skipped.
    if (!ToBgra(image, &bgra) || !MakeScaledPicture(bgra, width, height, kept)) kept = nullptr;
  }
  if (kept) {
    const BITMAPINFO info = Bgra32Info(kept->pixels.stride0 / 4, kept->height);
    SetDIBitsToDevice(dc, x, y, DWORD(width), DWORD(height), 0, 0, 0, UINT(height), kept->pixels.GetBits(), &info,
                      DIB_RGB_COLORS);
    return;
  }
  LImage bgra;
  if (ToBgra(image, &bgra)) StretchPicture(dc, bgra, x, y, width, height);
}

// Paints from a store of decoded pictures that lasts as long as the program, so files are not read
// on every paint. The store has no lock, so all calls must come from one thread.
void DrawObjectThumbnail(HDC dc, ANObject* object, ANMediaCache* cache, int x, int y, int width, int height) {
  if (!object) return;
  // Decoded thumbnails by what they show (the file, or the object's kind),
  // each with its copy at the size the tree draws it.
  struct Kept {
    LImage picture;
    ANScaledPicture scaled;
  };
  // Nothing removes entries, so a picture once stored under a key is drawn from then on, even if
  // the file behind it changes.
  static std::map<std::wstring, Kept*>* pictures = new std::map<std::wstring, Kept*>();
  std::wstring key;
  ANMediaItem* item = object->GetMediaItem();
  if (item && item->type != AN_TYPE_MEDIA_COMPOSITION)
    key = static_cast<ANMediaFile*>(item)->path;
  else
    key = L"#" + std::to_wstring(item ? item->type : object->type);
  auto found = pictures->find(key);
  Kept* kept = nullptr;
  if (found != pictures->end()) {
    kept = found->second;
  } else {
    kept = new (std::nothrow) Kept();
    if (!kept) return;
    LoadObjectThumbnail(object, &kept->picture, cache);
    // A file whose cached thumbnail is not written yet is asked again later.
    if (kept->picture.IsValid() || !item) (*pictures)[key] = kept;
  }
  if (kept->picture.IsValid()) {
    DrawImageScaled(dc, kept->picture, x, y, width, height, &kept->scaled);
  } else {
    // With no picture to draw, a grey frame marks its place.
    RECT box = {x, y, x + width, y + height};
    FrameRect(dc, &box, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
  }
  // The entry belongs to the map if it was stored, otherwise to this call. The test repeats the
  // storing condition above, and both must change together or an entry leaks or is deleted while
  // the map still points to it. Comparing found with end() still holds because inserting into a
  // std::map does not invalidate iterators.
  if (found == pictures->end() && !(kept->picture.IsValid() || !item)) delete kept;
}

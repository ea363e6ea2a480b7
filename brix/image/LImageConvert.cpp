/*
 * Turns the pixels of one image into the format another image asks for. ConvertImage looks up a
 * function for the format pair in a table built on first use; a pair with no entry goes through a
 * temporary BGRA32 image in two steps. A second, smaller table holds cancellable loops that walk
 * pixel iterators over a rectangle between two RGB formats. Converters take the destination first
 * and the source second, the reverse of ConvertImage.
 */
#include "image/LImageConvert.h"

#include "LPixelCodecs.h"
#include "image/LImage.h"
#include "image/LYuv.h"
#include "gen/LCancelCheck.h"
#include "gen/LQpcClock.h"

#include <utility>

namespace {

using namespace lpixel;

// CopyPixels copies only the shorter of two packed strides, so both images must first show that
// their strides hold whole rows.
bool CopyConverter(LImage& destination, LImage& source) {
  if (!source.StridesHoldRows() || !destination.StridesHoldRows()) return false;
  return LImage::CopyPixels(destination, source);
}

template <int S, int D>
bool ConvertRgbToRgb(LImage& destination, LImage& source) {
  if (!destination.IsSameSize(source) || destination.format != D || source.format != S || !source.StridesHoldRows() ||
      !destination.StridesHoldRows())
    return false;
  LPixelSpan from, to;
  if (!from.AttachReadOnly(source) || !to.AttachWritable(destination)) return false;
  const int width = source.width;
  while (from.IsInRange() && to.IsInRange()) {
    ConvertRow<S, D>(to.current, from.current, width);
    from.Advance();
    to.Advance();
  }
  return true;
}

constexpr int N = L_PIXEL_FORMAT_COUNT;

template <int S, int D>
void CopyRectRow(LPixelIterator& source, LPixelIterator& destination, int width) {
  for (int x = 0; x < width && !source.AtEnd() && !destination.AtEnd(); ++x) {
    ConvertPixel<S, D>(destination.current, source.current);
    source.Next();
    destination.Next();
  }
}

template <int S, int D>
LResult CopyRectConvertLoop(LPixelIterator& source, LPixelIterator& destination, int width, int height,
                            LCancelCheck& cancel) {
  if (source.AtEnd() || destination.AtEnd()) return L_FAILED;
  const uint64_t before = QpcMicroseconds();
  CopyRectRow<S, D>(source, destination, width);
  const uint64_t elapsed = QpcMicroseconds() - before;
  // The time of the first row sets how often cancel is asked, aiming at about 100 ms between
  // checks: 250 microseconds a row gives 100000 / 250 = 400 rows. A row slower than 100 ms gives
  // 0, which is raised to 1.
  uint64_t period = elapsed ? 100000 / elapsed : 100000;
  if (period < 1) period = 1;
  if (cancel.IsCancelled()) return L_CANCELLED;
  uint64_t countdown = period - 1;
  for (int row = 1; row < height; ++row) {
    CopyRectRow<S, D>(source, destination, width);
    if (countdown != 0) {
      --countdown;
    } else {
      if (cancel.IsCancelled()) return L_CANCELLED;
      countdown = period;
    }
  }
  return L_DONE;
}

template <int S, int... D>
void FillLoopRow(LCopyRectConvertLoop (&loops)[7 * 7], std::integer_sequence<int, D...>) {
  ((loops[S * 7 + D] = (S == D) ? nullptr : &CopyRectConvertLoop<S, D>), ...);
}

template <int... S>
void FillLoops(LCopyRectConvertLoop (&loops)[7 * 7], std::integer_sequence<int, S...>) {
  (FillLoopRow<S>(loops, std::make_integer_sequence<int, 7>()), ...);
}

template <int S, int... D>
constexpr void FillRgbRow(LImageConverter (&table)[N * N], std::integer_sequence<int, D...>) {
  ((table[S * N + D] = (S == D) ? nullptr : &ConvertRgbToRgb<S, D>), ...);
}

template <int... S>
constexpr void FillRgbBlock(LImageConverter (&table)[N * N], std::integer_sequence<int, S...>) {
  (FillRgbRow<S>(table, std::make_integer_sequence<int, 7>()), ...);
}

struct ConverterTable {
  LImageConverter entries[N * N] = {};

  ConverterTable() {
    FillRgbBlock(entries, std::make_integer_sequence<int, 7>());
    // Must come after FillRgbBlock, which leaves the RGB diagonal null; this loop then puts the
    // plain copy there.
    for (int f = 0; f < N; ++f) Set(f, f, CopyConverter);
    for (int f = 0; f <= 6; ++f) {
      Set(f, L_PIXEL_FORMAT_YUY2, ConvertRgbToYuy2);
      Set(f, L_PIXEL_FORMAT_I420, ConvertRgbToI420);
      Set(f, L_PIXEL_FORMAT_I420_FULL, ConvertRgbToI420Full);
    }
    // Formats 5 and 6 get no entry from YUY2, nor from the two I420 kinds below, so ConvertImage
    // takes those pairs through BGRA32.
    for (int f = 0; f <= 4; ++f) Set(L_PIXEL_FORMAT_YUY2, f, ConvertYuy2ToRgb);
    Set(L_PIXEL_FORMAT_I420, 0, ConvertI420ToBgra32);
    Set(L_PIXEL_FORMAT_I420_FULL, 0, ConvertI420FullToBgra32);
    for (int f = 1; f <= 4; ++f) {
      Set(L_PIXEL_FORMAT_I420, f, ConvertI420ToRgb);
      Set(L_PIXEL_FORMAT_I420_FULL, f, ConvertI420FullToRgb);
    }
    Set(L_PIXEL_FORMAT_YUY2, L_PIXEL_FORMAT_I420, ConvertYuy2ToI420);
    Set(L_PIXEL_FORMAT_I420, L_PIXEL_FORMAT_YUY2, ConvertI420ToYuy2);
    Set(L_PIXEL_FORMAT_I420, L_PIXEL_FORMAT_I420_FULL, ConvertI420ToI420Full);
    Set(L_PIXEL_FORMAT_I420_FULL, L_PIXEL_FORMAT_I420, ConvertI420FullToI420);
    // NV12 has entries only to itself and to I420. With none to BGRA32 either, the pivot cannot
    // help and other targets fail.
    Set(L_PIXEL_FORMAT_NV12, L_PIXEL_FORMAT_I420, ConvertNv12ToI420);
  }
  void Set(int from, int to, LImageConverter converter) { entries[from * N + to] = converter; }
};

const ConverterTable& Table() {
  static const ConverterTable table;
  return table;
}

}  // namespace

LCopyRectConvertLoop SelectCopyRectConvertLoop(int from, int to) {
  static const struct Loops {
    LCopyRectConvertLoop entries[7 * 7] = {};
    Loops() { FillLoops(entries, std::make_integer_sequence<int, 7>()); }
  } loops;
  // IsRgbPixelFormat must accept just the codes 0 to 6, or the index leaves the 49 entries. Equal
  // formats also give null, so a caller has to handle that case itself.
  if (!IsRgbPixelFormat(from) || !IsRgbPixelFormat(to)) return nullptr;
  return loops.entries[from * 7 + to];
}

LImageConverter GetImageConverter(int from, int to) {
  if (from < 0 || from >= N || to < 0 || to >= N) return nullptr;
  return Table().entries[from * N + to];
}

bool ConvertImage(LImage& source, LImage& destination) {
  if (!source.IsValid() || !source.StridesHoldRows()) return false;
  // The destination's own header is the request. It is kept in a copy because the image is created
  // anew from it.
  const LImageInfo header = destination;
  // Refused before the destination gets any memory for it.
  if (!header.StridesHoldRows()) return false;
  destination.CreateWithStrides(header, header.stride0, header.stride1, header.stride2);
  if (!destination.IsValid() || !destination.IsSameSize(source)) return false;
  const int from = source.format, to = destination.format;
  // Tested before the lookup, where null would otherwise be taken for a pair that needs the pivot.
  if (from < 0 || from >= N || to < 0 || to >= N) return false;
  if (LImageConverter direct = GetImageConverter(from, to)) return direct(destination, source);

  // YUY2 to I420_FULL, for example, has no direct entry and goes YUY2 to BGRA32 to I420_FULL.
  LImage pivot;
  if (!pivot.Allocate(L_PIXEL_FORMAT_BGRA32, source.width, source.height)) return false;
  LImageConverter in = GetImageConverter(from, L_PIXEL_FORMAT_BGRA32);
  if (!in || !in(pivot, source)) return false;
  LImageConverter out = GetImageConverter(L_PIXEL_FORMAT_BGRA32, to);
  if (!out) return false;
  return out(destination, pivot);
}

#include "image/LMedianCut.h"

#include "gen/LCancelCheck.h"
#include "gen/LMemory.h"
#include "image/LImage.h"
#include "image/LPixelFormat.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

template <int N>
struct Record {
  uint8_t bytes[N];
};

// Ascending on the channel, then on every other byte of the record, so that
// records equal on the channel still come out in one order whatever the order
// they came in.
template <int N>
void SortRecords(uint8_t* records, uint32_t count, int channel) {
  Record<N>* first = reinterpret_cast<Record<N>*>(records);
  std::stable_sort(first, first + count, [channel](const Record<N>& a, const Record<N>& b) {
    if (a.bytes[channel] != b.bytes[channel]) return a.bytes[channel] < b.bytes[channel];
    return memcmp(a.bytes, b.bytes, N) < 0;
  });
}

uint32_t ReadCount(const uint8_t* record) {
  return uint32_t(record[3]) | uint32_t(record[4]) << 8 | uint32_t(record[5]) << 16 | uint32_t(record[6]) << 24;
}

void WriteCount(uint8_t* record, uint32_t count) {
  for (int i = 0; i < 4; ++i) record[3 + i] = uint8_t(count >> (8 * i));
}

LColorBox* NewColorBox(uint8_t* array, uint32_t first, uint32_t count, int32_t sortChannel, int recordSize) {
  LColorBox* box = static_cast<LColorBox*>(calloc(1, sizeof(LColorBox)));
  if (!box) return nullptr;
  box->records = array + size_t(first) * recordSize;
  box->first = first;
  box->count = count;
  box->sortChannel = sortChannel;
  if (!UpdateColorBoxBounds(box, recordSize)) {
    FreeColorBox(box);
    return nullptr;
  }
  return box;
}

// Records taken by the first half of a weighted box: while the running pixel
// sum is below half the box's total, keeping at least one record per half.
uint32_t WeightedSplitPoint(const LColorBox& box) {
  uint64_t total = 0;
  for (uint32_t i = 0; i < box.count; ++i) total += ReadCount(box.records + size_t(i) * L_COLOR_RECORD_WEIGHTED);
  const uint64_t half = total / 2;
  uint64_t running = 0;
  uint32_t k = 0;
  while (running < half && k < box.count - 1) {
    running += ReadCount(box.records + size_t(k) * L_COLOR_RECORD_WEIGHTED);
    ++k;
  }
  return k ? k : 1;
}

int SplitBoxes(LColorBoxList* list, int n, LCancelCheck& cancel, int recordSize) {
  if (!list || n < 1 || !list->records || list->count == 0) return L_MEDIAN_CUT_REFUSED;
  if (CountColorBoxes(list->head) == n) return L_MEDIAN_CUT_DONE;
  FreeColorBoxes(&list->head);
  LColorBox* all = NewColorBox(list->records, 0, list->count, -1, recordSize);
  if (!all) return L_MEDIAN_CUT_REFUSED;
  InsertColorBox(&list->head, all);
  cancel.SetProgress(0.1);
  if (cancel.IsCancelled()) return L_MEDIAN_CUT_CANCELLED;
  for (int boxes = 1; boxes < n;) {
    LColorBox* box = list->head;
    if (box->count < 2) break;  // the widest box is one record: nothing splits further
    list->head = box->next;
    box->next = nullptr;
    if (!SortColorBoxOnWidestAxis(box, recordSize)) {
      FreeColorBox(box);
      FreeColorBoxes(&list->head);
      return L_MEDIAN_CUT_REFUSED;
    }
    const uint32_t k = recordSize == L_COLOR_RECORD_WEIGHTED ? WeightedSplitPoint(*box) : (box->count + 1) / 2;
    LColorBox* low = NewColorBox(list->records, box->first, k, box->sortChannel, recordSize);
    LColorBox* high = NewColorBox(list->records, box->first + k, box->count - k, box->sortChannel, recordSize);
    FreeColorBox(box);
    if (!low || !high) {
      FreeColorBox(low);
      FreeColorBox(high);
      FreeColorBoxes(&list->head);
      return L_MEDIAN_CUT_REFUSED;
    }
    InsertColorBox(&list->head, low);
    InsertColorBox(&list->head, high);
    ++boxes;
    if (boxes % 10 == 0) {
      cancel.SetProgress(double(boxes) / n * 0.9);
      if (cancel.IsCancelled()) return L_MEDIAN_CUT_CANCELLED;
    }
  }
  return L_MEDIAN_CUT_DONE;
}

constexpr uint32_t kHistogramCells = 1u << 18;

uint32_t HistogramCell(uint32_t bgra) {
  const uint32_t b = (bgra & 0xFF) >> 2, g = (bgra >> 8 & 0xFF) >> 2, r = (bgra >> 16 & 0xFF) >> 2;
  return b << 12 | g << 6 | r;
}

uint32_t MakeOpaque(uint32_t r, uint32_t g, uint32_t b) { return 0xFF000000u | r << 16 | g << 8 | b; }

struct ColourState {
  uint32_t* histogram = nullptr;
  uint8_t* records = nullptr;
  LColorBoxList list;
  ~ColourState() {
    FreeColorBoxes(&list.head);
    free(records);
    free(histogram);
  }
};

}  // namespace

uint8_t GetColorBoxExtent(const LColorBox& box) {
  if (!box.lower || !box.upper) return 0;
  uint8_t extent = 0;
  for (int c = 0; c < 3; ++c) extent = std::max<uint8_t>(extent, uint8_t(box.upper[c] - box.lower[c]));
  return extent;
}

void InsertColorBox(LColorBox** head, LColorBox* box) {
  const uint8_t extent = GetColorBoxExtent(*box);
  LColorBox** link = head;
  while (*link && GetColorBoxExtent(**link) > extent) link = &(*link)->next;
  box->next = *link;
  *link = box;
}

bool UpdateColorBoxBounds(LColorBox* box, int recordSize) {
  if (box->lower && box->upper) return true;
  if (!box->lower) box->lower = static_cast<uint8_t*>(malloc(3));
  if (!box->upper) box->upper = static_cast<uint8_t*>(malloc(3));
  if (!box->lower || !box->upper) return false;
  uint8_t lower[3] = {255, 255, 255}, upper[3] = {0, 0, 0};
  for (uint32_t i = 0; i < box->count; ++i) {
    const uint8_t* record = box->records + size_t(i) * recordSize;
    for (int c = 0; c < 3; ++c) {
      lower[c] = std::min(lower[c], record[c]);
      upper[c] = std::max(upper[c], record[c]);
    }
  }
  if (box->count == 0) memset(lower, 0, 3);
  memcpy(box->lower, lower, 3);
  memcpy(box->upper, upper, 3);
  return true;
}

bool SortColorBoxOnWidestAxis(LColorBox* box, int recordSize) {
  if (!box->lower || !box->upper) return false;
  int channel = 0;
  for (int c = 1; c < 3; ++c) {
    if (box->upper[c] - box->lower[c] > box->upper[channel] - box->lower[channel]) channel = c;
  }
  if (box->sortChannel == channel) return true;
  if (recordSize == L_COLOR_RECORD_WEIGHTED) {
    SortRecords<L_COLOR_RECORD_WEIGHTED>(box->records, box->count, channel);
  } else {
    SortRecords<L_COLOR_RECORD_PLAIN>(box->records, box->count, channel);
  }
  box->sortChannel = channel;
  return true;
}

void FreeColorBox(LColorBox* box) {
  if (!box) return;
  free(box->lower);
  free(box->upper);
  free(box);
}

void FreeColorBoxes(LColorBox** head) {
  while (*head) {
    LColorBox* next = (*head)->next;
    FreeColorBox(*head);
    *head = next;
  }
}

int CountColorBoxes(const LColorBox* head) {
  int n = 0;
  for (; head; head = head->next) ++n;
  return n;
}

int SplitColorBoxesWeighted(LColorBoxList* list, int n, LCancelCheck& cancel) {
  return SplitBoxes(list, n, cancel, L_COLOR_RECORD_WEIGHTED);
}

int SplitColorBoxes(LColorBoxList* list, int n, LCancelCheck& cancel) {
  return SplitBoxes(list, n, cancel, L_COLOR_RECORD_PLAIN);
}

uint8_t* AllocColorRecords(uint8_t** holder, size_t n, int recordSize) {
  free(*holder);
  *holder = nullptr;
  if (recordSize != L_COLOR_RECORD_PLAIN && recordSize != L_COLOR_RECORD_WEIGHTED) return nullptr;
  *holder = static_cast<uint8_t*>(AllocGuarded(n, size_t(recordSize)));
  return *holder;
}

int GenerateMedianCutColours(LImage& source, int limit, bool opaque, LCancelCheck& cancel, LMedianCutColours* out) {
  if (!out) return L_MEDIAN_CUT_REFUSED;
  *out = LMedianCutColours();
  const bool keepTransparent = !opaque && HasAlphaPixelFormat(source.format);
  const int boxLimit = keepTransparent ? limit - 1 : limit;
  if (limit > L_MEDIAN_CUT_MAX_COLOURS || boxLimit < 1) return L_MEDIAN_CUT_REFUSED;
  if (!source.IsValid() || !IsRgbPixelFormat(source.format) || source.width <= 0 || source.height <= 0) {
    return L_MEDIAN_CUT_REFUSED;
  }
  const uint64_t pixels = uint64_t(source.width) * uint64_t(source.height);
  if (pixels > 0xFFFFFFFFu) return L_MEDIAN_CUT_REFUSED;

  ColourState state;
  state.histogram = static_cast<uint32_t*>(AllocGuarded(kHistogramCells, sizeof(uint32_t)));
  if (!state.histogram) return L_MEDIAN_CUT_REFUSED;
  memset(state.histogram, 0, kHistogramCells * sizeof(uint32_t));
  if (cancel.IsCancelled()) return L_MEDIAN_CUT_CANCELLED;

  uint64_t sums[3] = {0, 0, 0};
  uint32_t transparent = 0;
  LPixelIterator it;
  if (!it.AttachForRead(source, 0)) return L_MEDIAN_CUT_REFUSED;
  for (int y = 0; y < source.height; ++y) {
    if (cancel.IsCancelled()) return L_MEDIAN_CUT_CANCELLED;
    cancel.SetProgress(0.4 * y / source.height);
    for (int x = 0; x < source.width; ++x, it.Next()) {
      const uint32_t bgra = it.Read();
      if (keepTransparent && (bgra >> 24) == 0) {
        sums[0] += bgra & 0xFF;
        sums[1] += bgra >> 8 & 0xFF;
        sums[2] += bgra >> 16 & 0xFF;
        ++transparent;
      }
      ++state.histogram[HistogramCell(bgra)];
    }
  }
  uint32_t occupied = 0;
  for (uint32_t i = 0; i < kHistogramCells; ++i) occupied += state.histogram[i] != 0;

  LProgressRange splitProgress(cancel, 0.4, 0.5);
  int status;
  if (occupied > uint32_t(boxLimit)) {
    // Too many colours: split the occupied cells, each weighted by its pixels.
    if (!AllocColorRecords(&state.records, occupied, L_COLOR_RECORD_WEIGHTED)) return L_MEDIAN_CUT_REFUSED;
    uint8_t* record = state.records;
    for (uint32_t i = 0; i < kHistogramCells; ++i) {
      if (i % 1000 == 0 && cancel.IsCancelled()) return L_MEDIAN_CUT_CANCELLED;
      if (!state.histogram[i]) continue;
      record[0] = uint8_t(i & 63);
      record[1] = uint8_t(i >> 6 & 63);
      record[2] = uint8_t(i >> 12);
      WriteCount(record, state.histogram[i]);
      record += L_COLOR_RECORD_WEIGHTED;
    }
    state.list.records = state.records;
    state.list.count = occupied;
    status = SplitColorBoxesWeighted(&state.list, boxLimit, splitProgress);
    if (status != L_MEDIAN_CUT_DONE) return status;
    for (const LColorBox* box = state.list.head; box; box = box->next) {
      uint64_t total = 0, sum[3] = {0, 0, 0};
      for (uint32_t i = 0; i < box->count; ++i) {
        const uint8_t* r = box->records + size_t(i) * L_COLOR_RECORD_WEIGHTED;
        const uint32_t count = ReadCount(r);
        total += count;
        for (int c = 0; c < 3; ++c) sum[c] += uint64_t(r[c]) * count;
      }
      if (!total) continue;
      out->entries[out->count++] = MakeOpaque(uint32_t(sum[0] * 4 / total), uint32_t(sum[1] * 4 / total),
                                              uint32_t(sum[2] * 4 / total));
    }
  } else {
    // Few colours: split the exact colour of every pixel, by count.
    free(state.histogram);
    state.histogram = nullptr;
    if (!AllocColorRecords(&state.records, size_t(pixels), L_COLOR_RECORD_PLAIN)) return L_MEDIAN_CUT_REFUSED;
    LPixelIterator exact;
    if (!exact.AttachForRead(source, 0)) return L_MEDIAN_CUT_REFUSED;
    uint8_t* record = state.records;
    for (uint64_t i = 0; i < pixels; ++i, exact.Next(), record += L_COLOR_RECORD_PLAIN) {
      if (i % 1000 == 0 && cancel.IsCancelled()) return L_MEDIAN_CUT_CANCELLED;
      const uint32_t bgra = exact.Read();
      record[0] = uint8_t(bgra >> 16);
      record[1] = uint8_t(bgra >> 8);
      record[2] = uint8_t(bgra);
    }
    state.list.records = state.records;
    state.list.count = uint32_t(pixels);
    status = SplitColorBoxes(&state.list, boxLimit, splitProgress);
    if (status != L_MEDIAN_CUT_DONE) return status;
    for (const LColorBox* box = state.list.head; box; box = box->next) {
      uint64_t sum[3] = {0, 0, 0};
      for (uint32_t i = 0; i < box->count; ++i) {
        for (int c = 0; c < 3; ++c) sum[c] += box->records[size_t(i) * L_COLOR_RECORD_PLAIN + c];
      }
      const uint64_t half = box->count / 2;
      const uint32_t colour = MakeOpaque(uint32_t((sum[0] + half) / box->count), uint32_t((sum[1] + half) / box->count),
                                         uint32_t((sum[2] + half) / box->count));
      if (std::find(out->entries, out->entries + out->count, colour) == out->entries + out->count) {
        out->entries[out->count++] = colour;
      }
    }
  }
  if (transparent) {
    out->transparentIndex = out->count;
    out->entries[out->count++] = uint32_t(sums[2] / transparent) << 16 | uint32_t(sums[1] / transparent) << 8 |
                                 uint32_t(sums[0] / transparent);
  }
  cancel.SetProgress(1.0);
  return L_MEDIAN_CUT_DONE;
}

/*
 * Chooses a limited set of colours for an image by repeatedly cutting boxes of colours in two.
 * GenerateMedianCutColours counts the pixels in a coarse histogram, then takes one of two paths:
 * with more occupied cells than boxes allowed it cuts weighted cell records, otherwise it reads
 * the image again and cuts runs of exact colours. Both paths keep a linked list in falling order
 * of extent, so the head is the next box to cut; it is sorted on its widest channel and replaced
 * by two halves. Boxes own their bounds but only refer to ranges of one shared array, which the
 * sorts reorder in place. Each remaining box finally gives one mean colour.
 */
#include "image/LMedianCut.h"

#include "gen/LCancelCheck.h"
#include "gen/LMemory.h"
#include "image/LImage.h"
#include "image/LPixelFormat.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace {

template <int N>
struct Record {
  // A plain byte array has no padding and an alignment of 1, so Record<N> is exactly N bytes and
  // can be laid over the raw record array at any offset.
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

// The count sits after the three channel bytes, lowest byte first, whatever the byte order of the
// machine: 300 is stored as 44, 1, 0, 0. WriteCount must keep the same layout.
uint32_t ReadCount(const uint8_t* record) {
  return uint32_t(record[3]) | uint32_t(record[4]) << 8 | uint32_t(record[5]) << 16 | uint32_t(record[6]) << 24;
}

void WriteCount(uint8_t* record, uint32_t count) {
  for (int i = 0; i < 4; ++i) record[3 + i] = uint8_t(count >> (8 * i));
}

// Makes a box over records [first, first + count) of the shared array without copying them. The
// zeroed allocation leaves both bounds null, which is what makes UpdateColorBoxBounds scan the
// records. Returns null when memory runs out, with nothing left allocated.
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
  // Counts 5, 1, 1, 1 have a half of 4, reached after one record, so k is 1. Counts 1, 1, 6 also
  // have a half of 4, but k stops at 2 so that the heavy last record still has a half of its own.
  const uint64_t half = total / 2;
  uint64_t running = 0;
  uint32_t k = 0;
  while (running < half && k < box.count - 1) {
    running += ReadCount(box.records + size_t(k) * L_COLOR_RECORD_WEIGHTED);
    ++k;
  }
  // A total of 0 or 1 gives a half of 0 and the loop never runs; the lower half must still get a
  // record.
  return k ? k : 1;
}

// Shared loop behind both public split functions; recordSize selects the record layout and the
// rule for the cut point. A refusal after the cutting has begun empties the list, while a cancel
// leaves the boxes made so far in it for the caller to free.
int SplitBoxes(LColorBoxList* list, int n, LCancelCheck& cancel, int recordSize) {
  if (!list || n < 1 || !list->records || list->count == 0) return L_MEDIAN_CUT_REFUSED;
  // A list that already has n boxes is kept as it is. With any other number the boxes are dropped
  // and the cutting starts again from one box over all records.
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
    // The box is unlinked before it is cut, so from here on the error paths have to free it
    // separately from the list.
    list->head = box->next;
    box->next = nullptr;
    if (!SortColorBoxOnWidestAxis(box, recordSize)) {
      FreeColorBox(box);
      FreeColorBoxes(&list->head);
      return L_MEDIAN_CUT_REFUSED;
    }
    // Plain records are cut by number, the lower half taking the odd one: 5 records give 3 and 2.
    // Weighted records are cut by pixel count.
    const uint32_t k = recordSize == L_COLOR_RECORD_WEIGHTED ? WeightedSplitPoint(*box) : (box->count + 1) / 2;
    // A slice of a sorted range is still sorted, so both halves inherit sortChannel and skip the
    // sort if the same channel is their widest.
    LColorBox* low = NewColorBox(list->records, box->first, k, box->sortChannel, recordSize);
    LColorBox* high = NewColorBox(list->records, box->first + k, box->count - k, box->sortChannel, recordSize);
    FreeColorBox(box);
    if (!low || !high) {
      FreeColorBox(low);
      FreeColorBox(high);
      FreeColorBoxes(&list->head);
      return L_MEDIAN_CUT_REFUSED;
    }
    // The order of these two calls matters: when both halves have the same extent, the one
    // inserted last, high, ends up in front and is cut first.
    InsertColorBox(&list->head, low);
    InsertColorBox(&list->head, high);
    ++boxes;
    // After the first tenth (the whole box), forward only; every cut asks,
    // a cut of a large box being a sort of its records.
    cancel.SetProgress(0.1 + 0.9 * double(boxes) / n);
    if (cancel.IsCancelled()) return L_MEDIAN_CUT_CANCELLED;
  }
  // There may be fewer than n boxes here, because the loop also ends when the head cannot be cut.
  return L_MEDIAN_CUT_DONE;
}

// Six bits for each of three channels: 64 x 64 x 64 = 262144 cells.
constexpr uint32_t kHistogramCells = 1u << 18;

// Drops the low two bits of each channel and ignores alpha. Blue 64, green 128, red 255 become 16,
// 32, 63, giving cell 16 x 4096 + 32 x 64 + 63 = 67647. The code that unpacks cells in
// GenerateMedianCutColours depends on this layout.
uint32_t HistogramCell(uint32_t bgra) {
  const uint32_t b = (bgra & 0xFF) >> 2, g = (bgra >> 8 & 0xFF) >> 2, r = (bgra >> 16 & 0xFF) >> 2;
  return b << 12 | g << 6 | r;
}

uint32_t MakeOpaque(uint32_t r, uint32_t g, uint32_t b) { return 0xFF000000u | r << 16 | g << 8 | b; }

// Owns the buffers of one GenerateMedianCutColours call, so that its many early returns need no
// cleanup. The list's records pointer is only a second reference to the records buffer and is not
// freed through the list.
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


// ---- the exact colours of an image with few colours --------------------------
//
// The pixels of such an image are cut one by one: every box halves at its
// middle pixel, so that one colour may fall on both sides of a cut. The
// pixels are kept as runs of equal colour (a colour and its pixel count) in
// the order the pixel records would have: the boxes, their corners, their
// cuts and their means are those of the pixel records, at the cost of the
// image's distinct colours instead of its pixels.

struct ExactRun {
  uint8_t bytes[3];  // the record's bytes: red, green, blue
  uint32_t count;
};

struct ExactBox {
  ExactBox* next = nullptr;
  // An index and not a pointer, since a cut can shift the later runs by one place; SplitExactBoxes
  // then corrects this field in the boxes behind the cut.
  uint32_t first = 0;  // the first run in the array
  uint32_t runs = 0;
  // The sum of the counts of the box's runs. The cuts and the means go by this number, not by the
  // number of runs.
  uint64_t pixels = 0;
  uint8_t lower[3] = {};
  uint8_t upper[3] = {};
  int32_t sortChannel = -1;
};

struct ExactBoxes {
  ExactRun* runs = nullptr;  // room for one more run per cut
  uint32_t used = 0;
  ExactBox* head = nullptr;
  ~ExactBoxes() {
    while (head) {
      ExactBox* next = head->next;
      delete head;
      head = next;
    }
    free(runs);
  }
};

uint8_t ExactExtent(const ExactBox& box) {
  uint8_t extent = 0;
  for (int c = 0; c < 3; ++c) extent = std::max<uint8_t>(extent, uint8_t(box.upper[c] - box.lower[c]));
  return extent;
}

// As InsertColorBox: after every box of larger extent, so that among equals
// the newest comes first.
void InsertExactBox(ExactBox** head, ExactBox* box) {
  const uint8_t extent = ExactExtent(*box);
  // Walking the links instead of the boxes lets an insertion at the head or into an empty list go
  // the same way as any other.
  ExactBox** link = head;
  while (*link && ExactExtent(**link) > extent) link = &(*link)->next;
  box->next = *link;
  *link = box;
}

ExactBox* NewExactBox(const ExactRun* runs, uint32_t first, uint32_t count, uint64_t pixels, int32_t sortChannel) {
  ExactBox* box = new (std::nothrow) ExactBox;
  if (!box) return nullptr;
  box->first = first;
  box->runs = count;
  box->pixels = pixels;
  box->sortChannel = sortChannel;
  // The bounds start inside out, so the first run replaces both of them.
  uint8_t lower[3] = {255, 255, 255}, upper[3] = {0, 0, 0};
  for (uint32_t i = first; i < first + count; ++i) {
    for (int c = 0; c < 3; ++c) {
      lower[c] = std::min(lower[c], runs[i].bytes[c]);
      upper[c] = std::max(upper[c], runs[i].bytes[c]);
    }
  }
  if (count == 0) memset(lower, 0, 3);
  memcpy(box->lower, lower, 3);
  memcpy(box->upper, upper, 3);
  return box;
}

// The cuts of SplitColorBoxes over the pixel records the runs stand for.
int SplitExactBoxes(ExactBoxes* boxes, uint32_t runCount, int n, LCancelCheck& cancel) {
  ExactBox* all = NewExactBox(boxes->runs, 0, runCount, 0, -1);
  if (!all) return L_MEDIAN_CUT_REFUSED;
  // The total is only known after this sum, so the first box was made with 0 pixels. Its place in
  // the list depends on its extent alone.
  for (uint32_t i = 0; i < runCount; ++i) all->pixels += boxes->runs[i].count;
  boxes->used = runCount;
  InsertExactBox(&boxes->head, all);
  cancel.SetProgress(0.1);
  if (cancel.IsCancelled()) return L_MEDIAN_CUT_CANCELLED;
  for (int made = 1; made < n;) {
    ExactBox* box = boxes->head;
    // The head has the largest extent, and one pixel has extent 0, so here every box holds a
    // single colour and more cuts would yield no new one. A head of one colour with several pixels
    // is still cut; the repeated means are dropped by the caller.
    if (box->pixels < 2) break;
    boxes->head = box->next;
    box->next = nullptr;
    int channel = 0;
    for (int c = 1; c < 3; ++c) {
      if (box->upper[c] - box->lower[c] > box->upper[channel] - box->lower[channel]) channel = c;
    }
    if (box->sortChannel != channel) {
      // The colours of a box are distinct: the order of SortRecords.
      std::sort(boxes->runs + box->first, boxes->runs + box->first + box->runs,
                [channel](const ExactRun& a, const ExactRun& b) {
                  if (a.bytes[channel] != b.bytes[channel]) return a.bytes[channel] < b.bytes[channel];
                  return memcmp(a.bytes, b.bytes, 3) < 0;
                });
      box->sortChannel = channel;
    }
    // The middle pixel record ends the lower half; a run across it is cut in
    // two, the later part taking one more place in the array.
    const uint64_t k = (box->pixels + 1) / 2;
    uint64_t before = 0;
    uint32_t j = box->first;
    while (before + boxes->runs[j].count < k) before += boxes->runs[j++].count;
    uint32_t lowRuns = j - box->first + 1;
    uint32_t highRuns = box->runs - lowRuns;
    if (before + boxes->runs[j].count > k) {
      ExactRun* at = boxes->runs + j;
      // Moves the run at j and everything behind it up one place. The run then stands at both j
      // and j + 1 with the same colour, and only the two counts need setting. Each cut adds at
      // most one run, which the array's spare room covers.
      memmove(at + 1, at, (boxes->used - j) * sizeof(ExactRun));
      ++boxes->used;
      at[0].count = uint32_t(k - before);
      at[1].count -= at[0].count;
      ++highRuns;
      // The box being cut is no longer in the list and starts at or before j, so only the other
      // boxes behind the cut have to follow their shifted runs.
      for (ExactBox* other = boxes->head; other; other = other->next) {
        if (other->first > j) ++other->first;
      }
    }
    ExactBox* low = NewExactBox(boxes->runs, box->first, lowRuns, k, box->sortChannel);
    ExactBox* high = NewExactBox(boxes->runs, box->first + lowRuns, highRuns, box->pixels - k, box->sortChannel);
    delete box;
    if (!low || !high) {
      delete low;
      delete high;
      // Unlike SplitBoxes, this leaves the remaining boxes in the list; the destructor of
      // ExactBoxes frees them.
      return L_MEDIAN_CUT_REFUSED;
    }
    InsertExactBox(&boxes->head, low);
    InsertExactBox(&boxes->head, high);
    ++made;
    cancel.SetProgress(0.1 + 0.9 * double(made) / n);
    if (cancel.IsCancelled()) return L_MEDIAN_CUT_CANCELLED;
  }
  return L_MEDIAN_CUT_DONE;
}
}  // namespace

// A box without bounds counts as extent 0 and so sorts behind the boxes that have some width.
uint8_t GetColorBoxExtent(const LColorBox& box) {
  if (!box.lower || !box.upper) return 0;
  uint8_t extent = 0;
  for (int c = 0; c < 3; ++c) extent = std::max<uint8_t>(extent, uint8_t(box.upper[c] - box.lower[c]));
  return extent;
}

// Keeps the list in falling order of extent, on which SplitBoxes relies when it takes the head as
// the widest box. The box must already have its bounds, and they must not change while it is
// linked.
void InsertColorBox(LColorBox** head, LColorBox* box) {
  const uint8_t extent = GetColorBoxExtent(*box);
  LColorBox** link = head;
  while (*link && GetColorBoxExtent(**link) > extent) link = &(*link)->next;
  box->next = *link;
  *link = box;
}

bool UpdateColorBoxBounds(LColorBox* box, int recordSize) {
  // Existing bounds are trusted and not computed again, so code that changes a box's records must
  // clear them first.
  if (box->lower && box->upper) return true;
  if (!box->lower) box->lower = static_cast<uint8_t*>(malloc(3));
  if (!box->upper) box->upper = static_cast<uint8_t*>(malloc(3));
  // If only one allocation succeeded it stays with the box, and FreeColorBox releases it.
  if (!box->lower || !box->upper) return false;
  uint8_t lower[3] = {255, 255, 255}, upper[3] = {0, 0, 0};
  for (uint32_t i = 0; i < box->count; ++i) {
    const uint8_t* record = box->records + size_t(i) * recordSize;
    for (int c = 0; c < 3; ++c) {
      lower[c] = std::min(lower[c], record[c]);
      upper[c] = std::max(upper[c], record[c]);
    }
  }
  // An empty box would otherwise keep lower 255 and upper 0, whose difference wraps to an extent
  // of 1 in a byte; with lower at 0 the extent is 0.
  if (box->count == 0) memset(lower, 0, 3);
  memcpy(box->lower, lower, 3);
  memcpy(box->upper, upper, 3);
  return true;
}

bool SortColorBoxOnWidestAxis(LColorBox* box, int recordSize) {
  if (!box->lower || !box->upper) return false;
  int channel = 0;
  for (int c = 1; c < 3; ++c) {
    // The strict comparison leaves ties to the lower channel: extents 40, 60, 60 choose channel 1.
    if (box->upper[c] - box->lower[c] > box->upper[channel] - box->lower[channel]) channel = c;
  }
  // Sorting is skipped when the records are already in order on this channel, which is why
  // sortChannel must be -1 for records in unknown order.
  if (box->sortChannel == channel) return true;
  if (recordSize == L_COLOR_RECORD_WEIGHTED) {
    SortRecords<L_COLOR_RECORD_WEIGHTED>(box->records, box->count, channel);
  } else {
    SortRecords<L_COLOR_RECORD_PLAIN>(box->records, box->count, channel);
  }
  box->sortChannel = channel;
  return true;
}

// Accepts null, as the error paths of SplitBoxes need. The records are left alone because they
// belong to the shared array.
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
  // The old block goes first, so its contents are lost even when the new request is refused. The
  // holder must therefore contain null or a block that free accepts.
  free(*holder);
  *holder = nullptr;
  if (recordSize != L_COLOR_RECORD_PLAIN && recordSize != L_COLOR_RECORD_WEIGHTED) return nullptr;
  *holder = static_cast<uint8_t*>(AllocGuarded(n, size_t(recordSize)));
  return *holder;
}

// Fills out with at most limit colours. Entries are written only after the cutting has succeeded,
// so a refused or cancelled call leaves out in its reset state.
int GenerateMedianCutColours(LImage& source, int limit, bool opaque, LCancelCheck& cancel, LMedianCutColours* out) {
  if (!out) return L_MEDIAN_CUT_REFUSED;
  *out = LMedianCutColours();
  const bool keepTransparent = !opaque && HasAlphaPixelFormat(source.format);
  // One entry is set aside for the transparent colour: a limit of 16 leaves 15 boxes, and a limit
  // of 1 leaves none and is refused.
  const int boxLimit = keepTransparent ? limit - 1 : limit;
  if (limit > L_MEDIAN_CUT_MAX_COLOURS || boxLimit < 1) return L_MEDIAN_CUT_REFUSED;
  if (!source.IsValid() || !IsRgbPixelFormat(source.format) || source.width <= 0 || source.height <= 0) {
    return L_MEDIAN_CUT_REFUSED;
  }
  const uint64_t pixels = uint64_t(source.width) * uint64_t(source.height);
  // Cell and run counts are 32 bits wide; this bound keeps them from overflowing even if all
  // pixels share one colour. An image of 65536 x 65536 is one pixel too large.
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
      // Transparent pixels are counted here too. The second pass looks up the cell of every pixel
      // it reads, so none may be left out of the histogram.
      ++state.histogram[HistogramCell(bgra)];
    }
  }
  uint32_t occupied = 0;
  // Counts cells, not colours: colours that differ only in the low two bits of their channels
  // share a cell.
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
      // Undoes HistogramCell in record order red, green, blue: cell 67647 gives 63, 32, 16. The
      // values stay at 6 bits until the means are made.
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
      // Multiplying by 4 before dividing keeps part of the fraction when going back to 8 bits. Red
      // 10 three times and 11 once sum to 41, giving 164 / 4 = 41, where dividing first would give
      // 40.
      out->entries[out->count++] = MakeOpaque(uint32_t(sum[0] * 4 / total), uint32_t(sum[1] * 4 / total),
                                              uint32_t(sum[2] * 4 / total));
    }
  } else {
    // Few colours: the exact colour of every pixel is cut. Each occupied
    // cell holds at most 64 exact colours: they are counted per cell.
    uint32_t dense = 0;
    for (uint32_t i = 0; i < kHistogramCells; ++i) {
      if (i % 4096 == 0 && cancel.IsCancelled()) return L_MEDIAN_CUT_CANCELLED;
      // Replaces the pixel count by a number starting at 1, with 0 still meaning an empty cell.
      // These numbers index the blocks of 64 counters below, so the table grows with the occupied
      // cells, at most boxLimit here.
      state.histogram[i] = state.histogram[i] ? ++dense : 0;
    }
    uint32_t* exact = static_cast<uint32_t*>(AllocGuarded(size_t(dense) * 64 + 1, sizeof(uint32_t)));
    if (!exact) return L_MEDIAN_CUT_REFUSED;
    std::unique_ptr<uint32_t, decltype(&free)> exactHolder(exact, &free);
    memset(exact, 0, (size_t(dense) * 64 + 1) * sizeof(uint32_t));
    LPixelIterator pixelsAgain;
    if (!pixelsAgain.AttachForRead(source, 0)) return L_MEDIAN_CUT_REFUSED;
    for (int y = 0; y < source.height; ++y) {
      if (cancel.IsCancelled()) return L_MEDIAN_CUT_CANCELLED;
      for (int x = 0; x < source.width; ++x, pixelsAgain.Next()) {
        const uint32_t bgra = pixelsAgain.Read();
        // The two low bits that HistogramCell drops, packed in the same order. Blue 5, green 2,
        // red 7 leave 1, 2, 3, so sub is 16 + 8 + 3 = 27.
        const uint32_t sub = (bgra & 3) << 4 | (bgra >> 8 & 3) << 2 | (bgra >> 16 & 3);
        ++exact[size_t(state.histogram[HistogramCell(bgra)] - 1) * 64 + sub];
      }
    }
    ExactBoxes boxes;
    uint32_t runCount = 0;
    for (size_t i = 0; i < size_t(dense) * 64; ++i) runCount += exact[i] != 0;
    // Each cut may add one run and there are at most boxLimit - 1 cuts, so SplitExactBoxes never
    // has to grow the array.
    boxes.runs = static_cast<ExactRun*>(AllocGuarded(size_t(runCount) + size_t(boxLimit) + 1, sizeof(ExactRun)));
    if (!boxes.runs) return L_MEDIAN_CUT_REFUSED;
    uint32_t at = 0;
    for (uint32_t cell = 0; cell < kHistogramCells; ++cell) {
      if (!state.histogram[cell]) continue;
      const uint32_t* counts = exact + size_t(state.histogram[cell] - 1) * 64;
      for (uint32_t sub = 0; sub < 64; ++sub) {
        if (!counts[sub]) continue;
        // HistogramCell: blue above green above red, 6 bits each.
        const uint32_t b = (cell >> 12) << 2 | sub >> 4, g = (cell >> 6 & 63) << 2 | (sub >> 2 & 3),
                       r = (cell & 63) << 2 | (sub & 3);
        boxes.runs[at] = {{uint8_t(r), uint8_t(g), uint8_t(b)}, counts[sub]};
        ++at;
      }
    }
    status = SplitExactBoxes(&boxes, runCount, boxLimit, splitProgress);
    if (status != L_MEDIAN_CUT_DONE) return status;
    for (const ExactBox* box = boxes.head; box; box = box->next) {
      uint64_t sum[3] = {0, 0, 0};
      for (uint32_t i = box->first; i < box->first + box->runs; ++i) {
        for (int c = 0; c < 3; ++c) sum[c] += uint64_t(boxes.runs[i].bytes[c]) * boxes.runs[i].count;
      }
      // Adding half rounds the mean to the nearest value: over 4 pixels a sum of 41 gives 10 and
      // 42 gives 11. The division is safe from zero because a cut needs two pixels and leaves at
      // least one on each side.
      const uint64_t half = box->pixels / 2;
      const uint32_t colour = MakeOpaque(uint32_t((sum[0] + half) / box->pixels),
                                         uint32_t((sum[1] + half) / box->pixels),
                                         uint32_t((sum[2] + half) / box->pixels));
      // Boxes cut from the same colour have equal means. An image of one colour would otherwise
      // fill the result with copies of it.
      if (std::find(out->entries, out->entries + out->count, colour) == out->entries + out->count) {
        out->entries[out->count++] = colour;
      }
    }
  }
  if (transparent) {
    out->transparentIndex = out->count;
    // The mean colour of the fully transparent pixels, with alpha left at 0, always goes last. The
    // sums are in blue, green, red order, and the entry set aside in boxLimit guarantees the room.
    out->entries[out->count++] = uint32_t(sums[2] / transparent) << 16 | uint32_t(sums[1] / transparent) << 8 |
                                 uint32_t(sums[0] / transparent);
  }
  cancel.SetProgress(1.0);
  return L_MEDIAN_CUT_DONE;
}

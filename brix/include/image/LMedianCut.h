// Median-cut colour quantisation: the colour space of a record array is cut
// into boxes, each box halved at the median of its widest channel, until
// there are as many boxes as palette entries wanted. The palette front
// (GenerateMedianCutColours) collects an image's colours and averages the
// boxes into colours.
#pragma once

#include <cstddef>
#include <cstdint>

class LCancelCheck;
class LImage;

// Colour records: three channel bytes c0, c1, c2 (plain), or the three bytes
// followed by an unaligned little-endian 32-bit pixel count (weighted).
constexpr int L_COLOR_RECORD_PLAIN = 3;
constexpr int L_COLOR_RECORD_WEIGHTED = 7;

// Status of the box split and of the palette front.
constexpr int L_MEDIAN_CUT_DONE = 0;
constexpr int L_MEDIAN_CUT_CANCELLED = 1;
constexpr int L_MEDIAN_CUT_REFUSED = 2;  // bad arguments or out of memory

// One box: a run of records of the list's array. The corners are heap blocks
// of three bytes, null until computed.
struct LColorBox {
  LColorBox* next = nullptr;
  uint8_t* records = nullptr;  // the box's first record
  uint32_t first = 0;          // index of that record in the array
  uint32_t count = 0;
  uint8_t* lower = nullptr;    // per-channel minimum
  uint8_t* upper = nullptr;    // per-channel maximum
  int32_t sortChannel = -1;    // channel the records are sorted on, -1 none
};

// The boxes over one record array (owned by the caller), largest extent first.
struct LColorBoxList {
  uint8_t* records = nullptr;
  uint32_t count = 0;
  LColorBox* head = nullptr;
};

// The largest of the three per-channel extents (upper minus lower); 0 while
// the corners are not computed.
uint8_t GetColorBoxExtent(const LColorBox& box);

// Inserts after every box of larger extent, before the first box of equal or
// smaller extent, so that among equals the newest box is split first.
void InsertColorBox(LColorBox** head, LColorBox* box);
// Computes both corners unless both exist; false when memory is short.
bool UpdateColorBoxBounds(LColorBox* box, int recordSize);
// Sorts the records ascending on the channel of largest extent (the lower
// channel on equal extents) unless already sorted on it. Records equal on
// that channel are ordered by the other bytes of the record, so the order
// (and with it the palette) never depends on the order of the input. False
// when memory is short or the corners are missing.
bool SortColorBoxOnWidestAxis(LColorBox* box, int recordSize);
void FreeColorBox(LColorBox* box);
// Frees every box and leaves the list empty.
void FreeColorBoxes(LColorBox** head);
int CountColorBoxes(const LColorBox* head);

// Cuts the list's records into at most n boxes whose ranges partition the
// array. Weighted records split where half of the box's pixels are reached,
// plain records at the middle record. Returns at once when the list already
// holds n boxes. L_MEDIAN_CUT_REFUSED for n < 1, no records, or memory short
// (the list is then empty); when cancelled the list holds the boxes made so
// far.
int SplitColorBoxesWeighted(LColorBoxList* list, int n, LCancelCheck& cancel);
int SplitColorBoxes(LColorBoxList* list, int n, LCancelCheck& cancel);

// Frees *holder and allocates n records of recordSize (3 or 7) bytes into it
// under the large-block rule; null (with *holder null) when refused.
uint8_t* AllocColorRecords(uint8_t** holder, size_t n, int recordSize);

// The most entries a palette holds, and one more for the transparent colour.
constexpr int L_MEDIAN_CUT_MAX_COLOURS = 256;

struct LMedianCutColours {
  uint32_t entries[L_MEDIAN_CUT_MAX_COLOURS + 1] = {};  // BGRA words
  int count = 0;
  int transparentIndex = -1;  // index of the transparent entry, -1 none
};

// The palette of an RGB image (formats 0..6) by median cut, as BGRA words with
// alpha 255. Every pixel is first counted in a histogram of 6 bits per
// channel; with more occupied cells than the limit the cells are split
// weighted by pixel count and each box gives its weighted mean x 4, else the
// exact pixel colours are split by count, each box gives its rounded mean and
// repeated entries are dropped. Unless `opaque` is set, the pixels of alpha 0
// of a BGRA32 image are averaged apart into one extra last entry (alpha 0),
// and the limit is one less. L_MEDIAN_CUT_REFUSED for an invalid or non-RGB
// image, a limit outside 1..256 (2..256 when an entry is kept for
// transparency), or memory short; the colours are then empty.
int GenerateMedianCutColours(LImage& source, int limit, bool opaque, LCancelCheck& cancel, LMedianCutColours* out);

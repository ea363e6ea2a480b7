#include "gen/LLzw.h"

#include "gen/LCancelCheck.h"
#include "gen/LMemory.h"

#include <cstdlib>
#include <cstring>

namespace {

bool ParamsUsable(const LLzwParams& p) {
  return p.initialWidth >= 2 && p.initialWidth <= L_LZW_MAX_WIDTH && p.clearCode >= 2 &&
         p.clearCode < (1 << p.initialWidth) && p.endCode > 0 && p.endCode < (1 << p.initialWidth) &&
         p.widthOffset >= 0 && p.widthOffset < L_LZW_DICTIONARY;
}

// Reads codes least significant bit first.
class BitReader {
 public:
  BitReader(const uint8_t* data, size_t length) : data_(data), length_(length) {}
  // False when the input ends before the code is complete.
  bool Read(int width, int* code) {
    while (count_ < width) {
      if (position_ >= length_) return false;
      bits_ |= uint32_t(data_[position_++]) << count_;
      count_ += 8;
    }
    *code = int(bits_ & ((1u << width) - 1));
    bits_ >>= width;
    count_ -= width;
    return true;
  }
  size_t Position() const { return position_; }

 private:
  const uint8_t* data_;
  size_t length_;
  size_t position_ = 0;
  uint32_t bits_ = 0;
  int count_ = 0;
};

// Writes codes least significant bit first into a block that grows in steps
// of 8,192 bytes.
class BitWriter {
 public:
  ~BitWriter() { free(data_); }
  bool Write(int code, int width) {
    bits_ |= uint32_t(code) << count_;
    count_ += width;
    while (count_ >= 8) {
      if (!Put(uint8_t(bits_))) return false;
      bits_ >>= 8;
      count_ -= 8;
    }
    return true;
  }
  // Pads the last byte with zero bits.
  bool Flush() { return count_ > 0 ? Put(uint8_t(bits_)) && (count_ = 0, bits_ = 0, true) : true; }
  // Hands an exact-length copy to the block.
  bool Finish(LByteBlock* block) {
    uint8_t* exact = static_cast<uint8_t*>(AllocGuarded(length_ ? length_ : 1, 1));
    if (!exact) return false;
    memcpy(exact, data_, length_);
    free(block->data);
    block->data = exact;
    block->length = length_;
    return true;
  }

 private:
  bool Put(uint8_t byte) {
    if (length_ == capacity_) {
      // Doubled, not stepped: a frame's codes run to megabytes, and steps
      // of a few kilobytes copied them over and over.
      const size_t grown = capacity_ < 8192 ? 8192 : 2 * capacity_;
      if (!GrowBlockGuarded(&data_, length_, grown)) return false;
      capacity_ = grown;
    }
    data_[length_++] = byte;
    return true;
  }
  uint8_t* data_ = nullptr;
  size_t length_ = 0;
  size_t capacity_ = 0;
  uint32_t bits_ = 0;
  int count_ = 0;
};

struct DecoderEntry {
  int16_t prefix;  // -1 for none
  uint8_t byte;
};

}  // namespace

void LzwDecode(const LLzwParams& params, LResult* result, LCancelCheck& check, const uint8_t* input, size_t inputLength,
               LByteWriter& output, size_t* consumed) {
  *result = L_FAILED;
  if (consumed) *consumed = 0;
  if (!ParamsUsable(params) || (!input && inputLength)) return;
  DecoderEntry* table = static_cast<DecoderEntry*>(malloc(sizeof(DecoderEntry) * L_LZW_DICTIONARY));
  uint8_t* scratch = static_cast<uint8_t*>(malloc(L_LZW_DICTIONARY));
  if (!table || !scratch) {
    free(table);
    free(scratch);
    return;
  }
  for (int i = 0; i < L_LZW_DICTIONARY; i++) table[i] = {-1, uint8_t(i)};

  const int firstFree = params.endCode + 1;
  int width = params.initialWidth;
  int nextFree = firstFree;
  int previous = -1;
  BitReader reader(input, inputLength);
  LResult status = L_DONE;
  size_t produced = 0;
  for (int code; reader.Read(width, &code);) {
    if (code == params.endCode || (params.outputLimit && produced >= params.outputLimit)) break;
    if (code == params.clearCode) {
      width = params.initialWidth;
      nextFree = firstFree;
      previous = -1;
      continue;
    }
    if (previous < 0) {
      // The first code of a run must be a literal.
      if (code >= params.clearCode || code >= 256) {
        status = L_FAILED;
        break;
      }
      const uint8_t byte = uint8_t(code);
      if (output.Write(&byte, 1) != 1) {
        status = L_FAILED;
        break;
      }
      produced++;
      previous = code;
    } else {
      // A code may name an entry or the one about to be made; anything
      // beyond is not a stream this coder could have written.
      if (code > nextFree || (code == nextFree && nextFree >= L_LZW_DICTIONARY)) {
        status = L_FAILED;
        break;
      }
      int length = 0;
      int walk = code < nextFree ? code : previous;
      while (walk >= 0 && length < L_LZW_DICTIONARY) {
        scratch[length++] = table[walk].byte;
        walk = table[walk].prefix;
      }
      if (walk >= 0) {
        status = L_FAILED;
        break;
      }
      // scratch holds the string reversed; its first byte is the last one.
      const uint8_t first = scratch[length - 1];
      for (int i = 0, j = length - 1; i < j; i++, j--) {
        const uint8_t t = scratch[i];
        scratch[i] = scratch[j];
        scratch[j] = t;
      }
      if (code >= nextFree) {
        if (length >= L_LZW_DICTIONARY) {
          status = L_FAILED;
          break;
        }
        scratch[length++] = first;
      }
      if (output.Write(scratch, size_t(length)) != size_t(length)) {
        status = L_FAILED;
        break;
      }
      produced += size_t(length);
      if (nextFree < L_LZW_DICTIONARY) {
        table[nextFree] = {int16_t(previous), first};
        nextFree++;
        if (nextFree + params.widthOffset == (1 << width) && width < L_LZW_MAX_WIDTH) width++;
      }
      previous = code;
    }
    if (check.IsCancelled()) {
      status = L_CANCELLED;
      break;
    }
  }
  free(table);
  free(scratch);
  if (consumed) *consumed = reader.Position();
  *result = status;
}

namespace {

// The encoder's dictionary: the code of each string, a known string (its
// code, the prefix) followed by one byte, in an open-addressed table twice
// the dictionary's size.
class LzwStrings {
 public:
  static constexpr uint32_t kSlots = 2 * L_LZW_DICTIONARY;
  bool Allocate() {
    keys_ = static_cast<uint32_t*>(AllocGuarded(kSlots, sizeof(uint32_t)));
    codes_ = static_cast<uint16_t*>(AllocGuarded(kSlots, sizeof(uint16_t)));
    Clear();
    return keys_ && codes_;
  }
  ~LzwStrings() {
    free(keys_);
    free(codes_);
  }
  void Clear() {
    if (keys_) memset(keys_, 0, kSlots * sizeof(uint32_t));
  }
  // The code of prefix + byte, or -1 (then *slot is where it goes).
  int Find(int prefix, uint8_t byte, uint32_t* slot) const {
    const uint32_t key = (uint32_t(prefix) << 8 | byte) + 1;  // 0 marks an empty slot
    uint32_t at = (key * 2654435761u) >> 19 & (kSlots - 1);
    while (keys_[at] && keys_[at] != key) at = (at + 1) & (kSlots - 1);
    *slot = at;
    return keys_[at] ? codes_[at] : -1;
  }
  void Add(uint32_t slot, int prefix, uint8_t byte, int code) {
    keys_[slot] = (uint32_t(prefix) << 8 | byte) + 1;
    codes_[slot] = uint16_t(code);
  }

 private:
  uint32_t* keys_ = nullptr;
  uint16_t* codes_ = nullptr;
};

}  // namespace

void LzwEncode(const LLzwParams& params, LResult* result, LCancelCheck& check, LByteBlock* output, const uint8_t* data,
               size_t length) {
  *result = L_FAILED;
  if (!data || !length || !ParamsUsable(params) || params.endCode >= L_LZW_DICTIONARY - 1) return;
  LzwStrings strings;
  if (!strings.Allocate()) return;

  const int firstFree = params.endCode + 1;
  int width = params.initialWidth;
  int nextFree = firstFree;
  BitWriter writer;
  bool ok = writer.Write(params.clearCode, width);
  int prefix = data[0];
  for (size_t i = 1; ok && i < length; i++) {
    // Asked at the first byte and every 1,024 bytes after: a poll per byte
    // would cost more than the byte's coding.
    if ((i & 1023) == 1) {
      if (check.IsCancelled()) {
        *result = L_CANCELLED;
        return;
      }
      check.SetProgress(double(i) / double(length));
    }
    const uint8_t byte = data[i];
    uint32_t slot = 0;
    const int child = strings.Find(prefix, byte, &slot);
    if (child >= 0) {
      prefix = child;
      continue;
    }
    strings.Add(slot, prefix, byte, nextFree);
    nextFree++;
    ok = writer.Write(prefix, width);
    if (nextFree + params.widthOffset >= L_LZW_DICTIONARY - 1) {
      ok = ok && writer.Write(params.clearCode, width);
      strings.Clear();
      width = params.initialWidth;
      nextFree = firstFree;
    } else if ((1 << width) < nextFree + params.widthOffset && width < L_LZW_MAX_WIDTH) {
      width++;
    }
    prefix = byte;
  }
  if (ok) ok = writer.Write(prefix, width);
  // A decoder adds an entry for the last code (unless it began a run) and may
  // widen its codes before it reads the end code: write that at its width.
  if (nextFree > firstFree && nextFree + params.widthOffset == (1 << width) && width < L_LZW_MAX_WIDTH) width++;
  if (ok) ok = writer.Write(params.endCode, width) && writer.Flush() && writer.Finish(output);
  if (ok) check.SetProgress(1.0);
  *result = ok ? L_DONE : L_FAILED;
}

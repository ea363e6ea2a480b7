#include "media/LSwfFile.h"

#include "gen/LCancelCheck.h"
#include "gen/LFile.h"
#include "gen/LMemory.h"
#include "gen/LMemoryReader.h"
#include "gen/LZlib.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kHeaderBytes = 8;
// Tags between two looks at the cancel check.
constexpr uint32_t kTagsPerCancelCheck = 4096;
// Bytes per file read or inflate call, between two looks at the cancel check.
constexpr uint32_t kChunkBytes = 16u << 20;

LResult Fail(LSwfFile* swf, LSwfStatus status) {
  swf->status = status;
  if (status == LSwfStatus::kCancelled) return L_CANCELLED;
  return L_FAILED;
}

LResult Damaged(LSwfFile* swf, LCancelCheck& check, uint64_t at, const wchar_t* what) {
  swf->failedAt = at;
  ReportErrorFormat(check, L"The SWF file is damaged at byte %llu: %s.", (unsigned long long)at, what);
  return Fail(swf, LSwfStatus::kDamaged);
}

// A reader over one tag body. An empty body still stands at its place in
// the file (Init refuses an empty block and would leave the cursor null), so
// that the offsets taken from it point into the file; its typed reads fail.
LMemoryReader BodyReader(const uint8_t* bytes, const LSwfTag& tag) {
  LMemoryReader body;
  if (!body.Init(bytes + tag.bodyOffset, tag.bodyLength)) {
    body.data = body.current = bytes + tag.bodyOffset;
    body.size = body.remaining = 0;
  }
  return body;
}

uint64_t Offset(const uint8_t* bytes, const LMemoryReader& reader) { return uint64_t(reader.current - bytes); }

void ReadSoundData(const uint8_t* bytes, LMemoryReader& body, bool streamBlock, LSwfTag* tag) {
  if (tag->compression == L_SWF_SOUND_MP3) {
    if (streamBlock) tag->sampleCount = body.ReadU16LE();
    tag->seekSamples = body.ReadI16LE();
  }
  tag->dataOffset = Offset(bytes, body);
  tag->dataLength = uint32_t(body.remaining);
}

// PlaceObject2 and PlaceObject3 share their first flags byte (bit 1 has
// character, bit 0 move); PlaceObject3 adds a second flags byte and, before
// the character id, a class name when it has one or when it places an image
// by character.
bool ReadPlace2(LMemoryReader& body, LSwfTag* tag) {
  tag->placeFlags = body.ReadU8();
  uint8_t flags3 = 0;
  if (tag->code == L_SWF_PLACE_OBJECT3) flags3 = body.ReadU8();
  tag->depth = body.ReadU16LE();
  tag->hasCharacter = (tag->placeFlags & 2) != 0;
  if (tag->code == L_SWF_PLACE_OBJECT3 && ((flags3 & 0x08) || ((flags3 & 0x10) && tag->hasCharacter))) {
    uint8_t c = 1;
    while (c && body.IsOk()) c = body.ReadU8();
  }
  if (tag->hasCharacter)
    tag->characterId = body.ReadU16LE();
  else if (!(tag->placeFlags & 1))
    tag->changesExisting = true;
  return body.IsOk();
}

// Reads the fields of the tag's kind; false when the body is too short for
// them. streamCompression is the compression of the last stream head (-1
// before the first).
bool ReadBody(const uint8_t* bytes, LSwfTag* tag, int* streamCompression) {
  LMemoryReader body = BodyReader(bytes, *tag);
  switch (tag->kind) {
    case LSwfTagKind::kRaw: return true;
    case LSwfTagKind::kPlace:
      if (tag->code != L_SWF_PLACE_OBJECT) return ReadPlace2(body, tag);
      if (tag->bodyLength >= 4) {
        tag->characterId = body.ReadU16LE();
        tag->depth = body.ReadU16LE();
        tag->hasCharacter = true;
      }
      return true;
    case LSwfTagKind::kRemove:
      if (tag->code == L_SWF_REMOVE_OBJECT) tag->characterId = body.ReadU16LE();
      tag->depth = body.ReadU16LE();
      return body.IsOk();
    case LSwfTagKind::kSoundDefinition:
      tag->soundId = body.ReadU16LE();
      tag->soundFormat = body.ReadU8();
      tag->compression = tag->soundFormat >> 4;
      tag->sampleCount = body.ReadU32LE();
      if (body.Failed()) return false;
      ReadSoundData(bytes, body, false, tag);
      return body.IsOk();
    case LSwfTagKind::kSoundStart: {
      tag->soundId = body.ReadU16LE();
      tag->startFlags = body.ReadU8();
      if (tag->startFlags & 1) tag->inPoint = body.ReadU32LE();
      if (tag->startFlags & 2) tag->outPoint = body.ReadU32LE();
      if (tag->startFlags & 4) tag->loopCount = body.ReadU16LE();
      if (tag->startFlags & 8) {
        tag->envelopeCount = body.ReadU8();
        tag->envelopeOffset = Offset(bytes, body);
        if (body.IsOk() && body.remaining < uint64_t(tag->envelopeCount) * 8) return false;
      }
      return body.IsOk();
    }
    case LSwfTagKind::kStreamHead:
      tag->playbackFormat = body.ReadU8();
      tag->soundFormat = body.ReadU8();
      tag->compression = tag->soundFormat >> 4;
      tag->sampleCount = body.ReadU16LE();
      if (body.Failed()) return false;
      // Heads of MP3 streams that never send a block often leave out the
      // latency; its absence harms nothing.
      if (tag->compression == L_SWF_SOUND_MP3 && body.remaining >= 2) tag->seekSamples = body.ReadI16LE();
      *streamCompression = tag->compression;
      return true;
    case LSwfTagKind::kStreamBlock:
      // Before any head the block's coding is unknown: its bytes stay raw.
      tag->compression = *streamCompression < 0 ? uint8_t(0xFF) : uint8_t(*streamCompression);
      ReadSoundData(bytes, body, true, tag);
      return body.IsOk();
    case LSwfTagKind::kSprite:
      tag->spriteId = body.ReadU16LE();
      tag->spriteFrameCount = body.ReadU16LE();
      return body.IsOk();
  }
  return false;
}

// Where the walk is: the file, or a sprite being read.
struct Level {
  uint64_t end = 0;
  uint32_t frame = 0;
  uint32_t sprite = L_SWF_NONE;  // its tag index
  bool sawEnd = false;
};

// Walks every tag of the bytes after the header and rectangle.
LResult WalkTags(LSwfFile* swf, const uint8_t* bytes, uint64_t size, LMemoryReader& reader, LCancelCheck& check,
                 bool keepTags) {
  LArray<Level> levels;
  Level top;
  top.end = size;
  if (!levels.PushBack(top)) return Fail(swf, LSwfStatus::kOutOfMemory);
  int streamCompression = -1;
  uint32_t index = 0;
  for (;;) {
    Level& level = levels[levels.count - 1];
    const uint64_t at = reader.GetPosition();
    if (levels.count == 1) {
      if (at == level.end) break;
    } else if (level.sawEnd) {
      if (at != level.end) return Damaged(swf, check, at, L"a sprite goes on after its end tag");
      if (keepTags) swf->tags[level.sprite].nestedCount = index - level.sprite - 1;
      levels.SetCount(levels.count - 1);
      continue;
    } else if (at >= level.end) {
      return Damaged(swf, check, at, L"a sprite has no end tag");
    }
    if (index % kTagsPerCancelCheck == 0 && check.IsCancelled()) return Fail(swf, LSwfStatus::kCancelled);
    if (index == L_SWF_NONE) return Damaged(swf, check, at, L"it holds too many tags");

    LSwfTag tag;
    if (!ReadSwfTag(reader, &tag) || reader.GetPosition() > level.end)
      return Damaged(swf, check, at, L"a tag header is cut short");
    const uint64_t length = tag.shortLength == 63 ? tag.longLength : tag.shortLength;
    if (length > level.end - reader.GetPosition()) return Damaged(swf, check, at, L"a tag runs past its end");
    tag.bodyOffset = reader.GetPosition();
    tag.bodyLength = uint32_t(length);
    tag.frame = level.frame;
    tag.parent = level.sprite;
    if (!ReadBody(bytes, &tag, &streamCompression))
      return Damaged(swf, check, at, L"a tag is too short for its fields");
    if (keepTags && !swf->tags.PushBack(tag)) return Fail(swf, LSwfStatus::kOutOfMemory);

    if (tag.code == L_SWF_SHOW_FRAME) level.frame++;
    if (tag.code == L_SWF_END && levels.count > 1) level.sawEnd = true;
    if (tag.kind == LSwfTagKind::kSprite) {
      Level sprite;
      sprite.end = tag.bodyOffset + tag.bodyLength;
      sprite.sprite = index;
      reader.SetPosition(tag.bodyOffset + 4);
      if (!levels.PushBack(sprite)) return Fail(swf, LSwfStatus::kOutOfMemory);
    } else {
      reader.SetPosition(tag.bodyOffset + tag.bodyLength);
    }
    index++;
  }
  return L_DONE;
}

// Reads the rectangle and walks the tags of the file's bytes (header
// included); keeps or frees the bytes when they are the file's own.
LResult ParseBytes(LSwfFile* swf, uint8_t* owned, const uint8_t* bytes, uint64_t size, LCancelCheck& check,
                   bool keepTags) {
  LMemoryReader reader;
  reader.Init(bytes, size);
  reader.SetPosition(kHeaderBytes);
  LResult result = L_DONE;
  if (!ReadSwfRect(swf, reader)) {
    result = Damaged(swf, check, kHeaderBytes, L"the frame rectangle and rate are cut short");
  } else {
    result = WalkTags(swf, bytes, size, reader, check, keepTags);
  }
  if (result == L_DONE && keepTags && owned) {
    swf->bytes = owned;
    swf->byteCount = size;
  } else {
    free(owned);
    swf->tags.Free();
  }
  return result;
}

LResult Inflate(LSwfFile* swf, const uint8_t* data, size_t size, LCancelCheck& check, const LZlibLibrary& zlib,
                uint8_t** out) {
  *out = nullptr;
  if (swf->fileLength < kHeaderBytes) {
    ReportErrorFormat(check, L"The compressed SWF file declares a length of %u bytes, less than its header.",
                      swf->fileLength);
    return Fail(swf, LSwfStatus::kBadCompressedData);
  }
  // The block grows with what inflating really gives, never straight to the
  // declared length: a false length costs nothing. One byte past the
  // declared length shows a stream that holds more.
  const uint64_t limit = uint64_t(swf->fileLength) + 1;
  uint64_t capacity = size * 4 + 65536;
  if (capacity > limit) capacity = limit;
  uint8_t* block = nullptr;
  if (!GrowBlockGuarded(&block, 0, size_t(capacity))) return Fail(swf, LSwfStatus::kOutOfMemory);
  memcpy(block, data, kHeaderBytes);

  z_stream stream;
  memset(&stream, 0, sizeof stream);
  if (zlib.inflateInit_(&stream, ZLIB_VERSION, int(sizeof(z_stream))) != Z_OK) {
    free(block);
    return Fail(swf, LSwfStatus::kOutOfMemory);
  }
  const uint8_t* in = data + kHeaderBytes;
  uint64_t inLeft = size - kHeaderBytes;
  uint64_t produced = kHeaderBytes;
  int code = Z_OK;
  LSwfStatus status = LSwfStatus::kOk;
  while (code == Z_OK) {
    if (check.IsCancelled()) {
      status = LSwfStatus::kCancelled;
      break;
    }
    if (produced == capacity) {
      if (capacity == limit) break;
      const uint64_t grown = capacity * 2 < limit ? capacity * 2 : limit;
      if (!GrowBlockGuarded(&block, size_t(produced), size_t(grown))) {
        status = LSwfStatus::kOutOfMemory;
        break;
      }
      capacity = grown;
    }
    stream.next_in = const_cast<Bytef*>(in);
    stream.avail_in = uInt(inLeft < kChunkBytes ? inLeft : kChunkBytes);
    const uint64_t room = capacity - produced;
    stream.next_out = block + produced;
    stream.avail_out = uInt(room < kChunkBytes ? room : kChunkBytes);
    const uInt inBefore = stream.avail_in;
    const uInt outBefore = stream.avail_out;
    code = zlib.inflate(&stream, Z_NO_FLUSH);
    in += inBefore - stream.avail_in;
    inLeft -= inBefore - stream.avail_in;
    produced += outBefore - stream.avail_out;
    // No progress with room on both sides: all the input is used and the
    // stream is cut short.
    if (code == Z_BUF_ERROR && inBefore == stream.avail_in && outBefore == stream.avail_out) break;
    if (code == Z_BUF_ERROR) code = Z_OK;
  }
  zlib.inflateEnd(&stream);
  if (status != LSwfStatus::kOk) {
    free(block);
    return Fail(swf, status);
  }
  if (code != Z_STREAM_END) {
    free(block);
    if (produced == limit) {
      ReportErrorFormat(check, L"The compressed SWF file holds more than the %u bytes it declares.", swf->fileLength);
    } else {
      ReportErrorFormat(check, L"The compressed data of the SWF file is damaged or cut short.");
    }
    return Fail(swf, LSwfStatus::kBadCompressedData);
  }
  if (produced != swf->fileLength) {
    free(block);
    ReportErrorFormat(check, L"The compressed SWF file holds %llu bytes where it declares %u.",
                      (unsigned long long)produced, swf->fileLength);
    return Fail(swf, LSwfStatus::kBadCompressedData);
  }
  *out = block;
  return L_DONE;
}

// The header's signature, version and length; false when it is not a SWF
// file.
bool ReadHeader(LSwfFile* swf, const uint8_t* data, size_t size, LCancelCheck& check) {
  if (size < kHeaderBytes || data[1] != 'W' || data[2] != 'S' || (data[0] != 'F' && data[0] != 'C' && data[0] != 'Z')) {
    ReportErrorFormat(check, L"The file is not a SWF file.");
    return false;
  }
  swf->compressed = data[0] != 'F';
  swf->compression = data[0] == 'F'   ? LSwfCompression::kNone
                     : data[0] == 'C' ? LSwfCompression::kZlib
                                      : LSwfCompression::kLzma;
  swf->version = data[3];
  memcpy(&swf->fileLength, data + 4, 4);
  return true;
}

// The read over the whole file in memory; `owned` (may be null) is the
// caller's block of those bytes, handed over.
LResult ReadFrom(LSwfFile* swf, uint8_t* owned, const uint8_t* data, size_t size, LCancelCheck& check,
                 const LSwfReadOptions& options) {
  if (!ReadHeader(swf, data, size, check)) {
    free(owned);
    return Fail(swf, LSwfStatus::kNotSwf);
  }
  if (swf->compression == LSwfCompression::kLzma) {
    free(owned);
    ReportErrorFormat(check, L"The SWF file is compressed with LZMA, which cannot be read.");
    return Fail(swf, LSwfStatus::kLzmaNotSupported);
  }
  if (swf->compression == LSwfCompression::kNone) {
    if (options.keepTags && !owned) {
      if (!GrowBlockGuarded(&owned, 0, size)) return Fail(swf, LSwfStatus::kOutOfMemory);
      memcpy(owned, data, size);
      data = owned;
    }
    return ParseBytes(swf, owned, data, size, check, options.keepTags);
  }

  LZlibLibrary ownZlib;
  const LZlibLibrary* zlib = options.zlib;
  if (!zlib) {
    if (!ownZlib.Load(check)) {
      free(owned);
      return Fail(swf, LSwfStatus::kNoZlib);
    }
    zlib = &ownZlib;
  }
  uint8_t* inflated = nullptr;
  const LResult inflatedResult = Inflate(swf, data, size, check, *zlib, &inflated);
  free(owned);
  if (inflatedResult != L_DONE) return inflatedResult;
  return ParseBytes(swf, inflated, inflated, swf->fileLength, check, options.keepTags);
}

}  // namespace

LSwfFile::~LSwfFile() { free(bytes); }

void LSwfFile::Reset() {
  free(bytes);
  bytes = nullptr;
  byteCount = 0;
  tags.Free();
  status = LSwfStatus::kOk;
  compressed = false;
  compression = LSwfCompression::kNone;
  version = 0;
  fileLength = 0;
  rectFirstByte = 0;
  rectRestOffset = 0;
  rectRestLength = 0;
  xMin = xMax = yMin = yMax = 0;
  frameRate = frameCount = 0;
  failedAt = 0;
}

bool ReadSwfTag(LMemoryReader& reader, LSwfTag* tag) {
  *tag = LSwfTag();
  const uint16_t header = reader.ReadU16LE();
  tag->code = header >> 6;
  tag->shortLength = uint8_t(header & 63);
  if (tag->shortLength == 63) tag->longLength = reader.ReadU32LE();
  switch (tag->code) {
    case L_SWF_PLACE_OBJECT:
    case L_SWF_PLACE_OBJECT2:
    case L_SWF_PLACE_OBJECT3: tag->kind = LSwfTagKind::kPlace; break;
    case L_SWF_REMOVE_OBJECT:
    case L_SWF_REMOVE_OBJECT2: tag->kind = LSwfTagKind::kRemove; break;
    case L_SWF_DEFINE_SOUND: tag->kind = LSwfTagKind::kSoundDefinition; break;
    case L_SWF_START_SOUND: tag->kind = LSwfTagKind::kSoundStart; break;
    case L_SWF_SOUND_STREAM_HEAD:
    case L_SWF_SOUND_STREAM_HEAD2: tag->kind = LSwfTagKind::kStreamHead; break;
    case L_SWF_SOUND_STREAM_BLOCK: tag->kind = LSwfTagKind::kStreamBlock; break;
    case L_SWF_DEFINE_SPRITE: tag->kind = LSwfTagKind::kSprite; break;
    default: tag->kind = LSwfTagKind::kRaw; break;
  }
  return reader.IsOk();
}

bool ReadSwfRect(LSwfFile* swf, LMemoryReader& reader) {
  const uint8_t first = reader.ReadU8();
  if (reader.Failed()) return false;
  const uint32_t n = first >> 3;
  const uint32_t restBits = 4 * n > 3 ? 4 * n - 3 : 0;
  const uint32_t restBytes = (restBits + 7) / 8;
  if (reader.remaining < restBytes) return false;
  swf->rectFirstByte = first;
  swf->rectRestOffset = reader.GetPosition();
  swf->rectRestLength = restBytes;
  // The four n-bit signed fields start right after the 5-bit width.
  const uint8_t* rest = reader.current;
  uint32_t bit = 5;
  auto take = [&]() {
    uint32_t value = 0;
    for (uint32_t i = 0; i < n; ++i, ++bit) {
      const uint8_t byte = bit < 8 ? first : rest[bit / 8 - 1];
      value = value << 1 | ((byte >> (7 - bit % 8)) & 1);
    }
    // Sign-extend from n bits.
    if (n && n < 32 && (value >> (n - 1)) & 1) value |= ~0u << n;
    return int32_t(value);
  };
  swf->xMin = take();
  swf->xMax = take();
  swf->yMin = take();
  swf->yMax = take();
  reader.Skip(restBytes);
  swf->frameRate = reader.ReadU16LE();
  swf->frameCount = reader.ReadU16LE();
  return reader.IsOk();
}

LResult ReadSwfBytes(LSwfFile* swf, const uint8_t* data, size_t size, LCancelCheck& check,
                     const LSwfReadOptions& options) {
  swf->Reset();
  if (!data) size = 0;
  return ReadFrom(swf, nullptr, data, size, check, options);
}

LResult ReadSwfFile(LSwfFile* swf, const wchar_t* path, LCancelCheck& check, const LSwfReadOptions& options) {
  swf->Reset();
  LFile file;
  if (path) file = LFile::OpenForReadNoRetry(path);
  if (!file.IsOpen()) {
    ReportErrorFormat(check, L"The SWF file could not be opened: %s", path ? path : L"");
    return Fail(swf, LSwfStatus::kCannotOpen);
  }
  const uint64_t size = file.GetSize();
  // The header first: a file that is no SWF file, or one that cannot be
  // read, is refused before its bytes are taken.
  uint8_t header[kHeaderBytes];
  if (size < kHeaderBytes || file.Read(header, kHeaderBytes) != kHeaderBytes) {
    ReportErrorFormat(check, L"The file is not a SWF file.");
    return Fail(swf, LSwfStatus::kNotSwf);
  }
  if (!ReadHeader(swf, header, kHeaderBytes, check)) return Fail(swf, LSwfStatus::kNotSwf);
  if (swf->compression == LSwfCompression::kLzma) return ReadFrom(swf, nullptr, header, kHeaderBytes, check, options);
  if (size > SIZE_MAX) return Fail(swf, LSwfStatus::kOutOfMemory);
  uint8_t* block = nullptr;
  if (!GrowBlockGuarded(&block, 0, size_t(size))) return Fail(swf, LSwfStatus::kOutOfMemory);
  memcpy(block, header, kHeaderBytes);
  for (uint64_t at = kHeaderBytes; at < size;) {
    if (check.IsCancelled()) {
      free(block);
      return Fail(swf, LSwfStatus::kCancelled);
    }
    const uint64_t left = size - at;
    const uint32_t want = uint32_t(left < kChunkBytes ? left : kChunkBytes);
    if (file.Read(block + at, want) != want) {
      free(block);
      ReportErrorFormat(check, L"The SWF file could not be read: %s", path);
      return Fail(swf, LSwfStatus::kCannotOpen);
    }
    at += want;
  }
  return ReadFrom(swf, block, block, size_t(size), check, options);
}

double GetSwfFrameRate(uint16_t fixed88) {
  if (fixed88 == 0) return 25.0;
  return (fixed88 >> 8) + (fixed88 & 0xFF) / 256.0;
}

double GetSwfDuration(const LSwfFile& swf) { return swf.frameCount / GetSwfFrameRate(swf.frameRate); }

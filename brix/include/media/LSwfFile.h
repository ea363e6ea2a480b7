// SWF (Flash) files: the header and a walk over every tag to the end of the
// file. The video reader takes the duration of a Flash file from here (its
// demuxer knows neither duration nor frame count), and refuses a file that
// cannot be walked completely.
//
// Everything in the file is outside input: each length and count is checked
// against the bytes that are there, a tag must fit in its parent (the file or
// a sprite), and the tags must end exactly where the file or sprite ends.
// Files compressed with zlib ("CWS") are inflated through the zlib component;
// LZMA-compressed ones ("ZWS") are refused with a status of their own, since
// no LZMA decoder is available.
//
// The hookup into the video reader and the back-end dispatch comes with them;
// until then nothing in the program calls this.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gen/LArray.h"
#include "gen/LResult.h"

class LCancelCheck;
class LMemoryReader;
class LZlibLibrary;

// How a read ended; the text that goes with a failure went to the check.
enum class LSwfStatus : uint8_t {
  kOk,
  kCannotOpen,         // the file could not be opened or read
  kNotSwf,             // no SWF signature
  kLzmaNotSupported,   // "ZWS": no LZMA decoder
  kNoZlib,             // "CWS" and the zlib component could not be loaded
  kBadCompressedData,  // the zlib data is damaged, cut short or of another length than declared
  kDamaged,            // the header or a tag does not fit, or the tags do not end at the end
  kOutOfMemory,
  kCancelled,
};

enum class LSwfCompression : uint8_t { kNone, kZlib, kLzma };

enum class LSwfTagKind : uint8_t {
  kRaw,
  kPlace,            // 4, 26, 70
  kRemove,           // 5, 28
  kSoundDefinition,  // 14
  kSoundStart,       // 15
  kStreamHead,       // 18, 45
  kStreamBlock,      // 19
  kSprite,           // 39
};

// Tag codes the walk knows by name.
enum : uint16_t {
  L_SWF_END = 0,
  L_SWF_SHOW_FRAME = 1,
  L_SWF_PLACE_OBJECT = 4,
  L_SWF_REMOVE_OBJECT = 5,
  L_SWF_DEFINE_SOUND = 14,
  L_SWF_START_SOUND = 15,
  L_SWF_SOUND_STREAM_HEAD = 18,
  L_SWF_SOUND_STREAM_BLOCK = 19,
  L_SWF_PLACE_OBJECT2 = 26,
  L_SWF_REMOVE_OBJECT2 = 28,
  L_SWF_DEFINE_SPRITE = 39,
  L_SWF_SOUND_STREAM_HEAD2 = 45,
  L_SWF_PLACE_OBJECT3 = 70,
};

// Sound compressions of the sound format nibble.
enum : uint8_t {
  L_SWF_SOUND_PCM = 0,
  L_SWF_SOUND_ADPCM = 1,
  L_SWF_SOUND_MP3 = 2,
  L_SWF_SOUND_PCM_LE = 3,
};

// No parent, no stream head: the "none" value of the 32-bit indexes below.
constexpr uint32_t L_SWF_NONE = UINT32_MAX;

// One tag. Offsets count from the start of LSwfFile::bytes (the file as it
// is after inflating), so that bodies are not copied.
struct LSwfTag {
  uint16_t code = 0;
  uint8_t shortLength = 0;  // 63: the long length follows the header
  LSwfTagKind kind = LSwfTagKind::kRaw;
  uint32_t longLength = 0;
  uint32_t frame = 0;            // frame index, counted within the parent
  uint32_t parent = L_SWF_NONE;  // index of the sprite that holds it
  uint64_t bodyOffset = 0;
  uint32_t bodyLength = 0;

  // Place and remove. `changesExisting`: PlaceObject2/3 without a character
  // and without the move flag.
  uint16_t characterId = 0;
  uint16_t depth = 0;
  uint8_t placeFlags = 0;
  bool hasCharacter = false;
  bool changesExisting = false;

  // Sounds: definitions, starts, stream heads and blocks.
  uint16_t soundId = 0;
  uint8_t soundFormat = 0;     // definition: compression 4 bits, rate 2, 16-bit 1, stereo 1
  uint8_t playbackFormat = 0;  // stream head: the first format byte
  uint8_t compression = 0;     // definition, stream head, stream block (of its head)
  uint32_t sampleCount = 0;    // definition: u32; stream head: per block; MP3 block: u16
  int16_t seekSamples = 0;     // MP3 definitions and blocks; latency seek of MP3 heads
  uint64_t dataOffset = 0;     // the sound data after the fields read
  uint32_t dataLength = 0;
  uint8_t startFlags = 0;  // bit 5 sync stop, 4 no multiple, 3 envelope, 2 loops, 1 out, 0 in
  uint32_t inPoint = 0;
  uint32_t outPoint = 0;
  uint16_t loopCount = 0;
  uint8_t envelopeCount = 0;
  uint64_t envelopeOffset = 0;  // envelopeCount x 8 bytes

  // Sprites: their own frame count, and the tags nested in them (these
  // follow the sprite in the list, the end tag included).
  uint16_t spriteId = 0;
  uint16_t spriteFrameCount = 0;
  uint32_t nestedCount = 0;
};

struct LSwfFile {
  LSwfStatus status = LSwfStatus::kOk;
  bool compressed = false;  // any signature but "FWS"
  LSwfCompression compression = LSwfCompression::kNone;
  uint8_t version = 0;
  uint32_t fileLength = 0;  // as stored: the length after inflating
  // The frame-size rectangle: its first byte (the top 5 bits give the field
  // width n), the remaining ceil((4n - 3) / 8) bytes, and the four fields
  // in twips.
  uint8_t rectFirstByte = 0;
  uint64_t rectRestOffset = 0;
  uint32_t rectRestLength = 0;
  int32_t xMin = 0, xMax = 0, yMin = 0, yMax = 0;
  uint16_t frameRate = 0;  // 8.8 fixed point
  uint16_t frameCount = 0;
  // Offset of the byte where the walk stopped when it failed.
  uint64_t failedAt = 0;

  // The file's bytes as the tags saw them (inflated for "CWS"), and the tags
  // in file order, nested ones right after their sprite. Both are empty when
  // the read was asked not to keep the tags.
  uint8_t* bytes = nullptr;
  uint64_t byteCount = 0;
  LArray<LSwfTag> tags;

  LSwfFile() = default;
  ~LSwfFile();
  LSwfFile(const LSwfFile&) = delete;
  LSwfFile& operator=(const LSwfFile&) = delete;
  // Back to the empty state.
  void Reset();
};

struct LSwfReadOptions {
  // A loaded zlib to inflate with; null loads the component for the read.
  const LZlibLibrary* zlib = nullptr;
  // False walks every tag but keeps neither the tags nor the bytes: the
  // video reader wants the header and the proof that the walk completes.
  bool keepTags = true;
};

// Reads the file: L_DONE with the header and the tags; L_FAILED with the
// status and a one-line reason through the check; L_CANCELLED when the
// check asked.
LResult ReadSwfFile(LSwfFile* swf, const wchar_t* path, LCancelCheck& check,
                    const LSwfReadOptions& options = LSwfReadOptions());
// The same over bytes in memory (copied or inflated when tags are kept).
LResult ReadSwfBytes(LSwfFile* swf, const uint8_t* data, size_t size, LCancelCheck& check,
                     const LSwfReadOptions& options = LSwfReadOptions());

// The rectangle, the frame rate and the frame count, from the reader's
// position; false when they do not fit.
bool ReadSwfRect(LSwfFile* swf, LMemoryReader& reader);
// A tag header at the reader's position: code and length (the long length
// when the short one is 63), and the kind chosen by the code. The body is
// not read; false when the header does not fit.
bool ReadSwfTag(LMemoryReader& reader, LSwfTag* tag);

// Frames per second of an 8.8 fixed-point rate: integer part plus
// fraction / 256; 25 when the rate is 0.
double GetSwfFrameRate(uint16_t fixed88);
// Seconds of frameCount frames at the file's rate.
double GetSwfDuration(const LSwfFile& swf);

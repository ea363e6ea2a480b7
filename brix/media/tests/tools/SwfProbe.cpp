// Reads a SWF file with the SWF reader and prints what it found as one line
// of JSON, for check_swf_tools.py:
//
//   swf_probe FILE
//     {"result": 0, "status": 0, "error": "", "compressed": 1, "version": 10,
//      "fileLength": ..., "rect": [xMin, xMax, yMin, yMax], "rectBits": n,
//      "frameRate": 3200, "fps": 12.5, "frameCount": 3, "duration": 0.24,
//      "tags": [{"code": 9, "frame": 0, "parent": -1, "length": 3,
//                "long": 0, "body": "hex", ...fields of its kind}, ...]}
#include <windows.h>

#include <cstdio>
#include <string>

#include "gen/LCancelCheck.h"
#include "media/LSwfFile.h"
#include "product/LProductServices.h"

namespace {

// Runs the SWF reader once and writes its outcome as JSON, piece by piece with printf. wmain fills
// an LSwfFile while ErrorText gathers the reported errors, then prints the general fields, and
// goes on to the header values and tags only when the read ended with L_DONE. PrintTag writes one
// object per tag and has Hex turn ranges of swf.bytes into text. Tags hold offsets into that
// buffer, so the LSwfFile has to stay alive and unchanged while they are printed.
class ErrorText : public LNeverCancel {
 public:
  std::string text;
  void ReportError(const wchar_t* error) override {
    // Quotes, backslashes and anything outside printable ASCII become '?', so the text can stand
    // between JSON quotes without escaping: a"b is kept as a?b. Several reports run together with
    // no separator.
    for (const wchar_t* c = error; *c; ++c) text += *c < 128 && *c >= 32 && *c != '"' && *c != '\\' ? char(*c) : '?';
  }
};

// Writes two lowercase digits per byte, high half first, so 0x3F gives "3f"; a length of 0 gives
// an empty string. The caller must pass a range that lies inside the buffer.
std::string Hex(const uint8_t* bytes, uint64_t offset, uint64_t length) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (uint64_t i = 0; i < length; ++i) {
    out += digits[bytes[offset + i] >> 4];
    out += digits[bytes[offset + i] & 15];
  }
  return out;
}

void PrintTag(const LSwfFile& swf, const LSwfTag& t) {
  // The object stays open here so that the switch can append the fields of the tag's kind.
  printf(
      "{\"code\": %u, \"frame\": %u, \"parent\": %lld, \"length\": %u, \"short\": %u, \"long\": %u, \"body\": \"%s\"",
      t.code, t.frame, t.parent == L_SWF_NONE ? -1LL : (long long)t.parent, t.bodyLength, t.shortLength, t.longLength,
      Hex(swf.bytes, t.bodyOffset, t.bodyLength).c_str());
  switch (t.kind) {
    case LSwfTagKind::kPlace:
    case LSwfTagKind::kRemove:
      printf(", \"character\": %u, \"depth\": %u, \"hasCharacter\": %d, \"changesExisting\": %d", t.characterId,
             t.depth, t.hasCharacter, t.changesExisting);
      break;
    case LSwfTagKind::kSoundDefinition:
      printf(", \"sound\": %u, \"format\": %u, \"samples\": %u, \"seek\": %d, \"data\": \"%s\"", t.soundId,
             t.soundFormat, t.sampleCount, t.seekSamples, Hex(swf.bytes, t.dataOffset, t.dataLength).c_str());
      break;
    case LSwfTagKind::kSoundStart:
      // An envelope entry takes 8 bytes, so 3 entries print as 48 digits. The count is widened
      // first to keep the product from wrapping at 32 bits.
      printf(", \"sound\": %u, \"flags\": %u, \"in\": %u, \"out\": %u, \"loops\": %u, \"envelope\": \"%s\"", t.soundId,
             t.startFlags, t.inPoint, t.outPoint, t.loopCount,
             Hex(swf.bytes, t.envelopeOffset, uint64_t(t.envelopeCount) * 8).c_str());
      break;
    case LSwfTagKind::kStreamHead:
      printf(", \"playback\": %u, \"format\": %u, \"samples\": %u, \"seek\": %d", t.playbackFormat, t.soundFormat,
             t.sampleCount, t.seekSamples);
      break;
    case LSwfTagKind::kStreamBlock:
      printf(", \"samples\": %u, \"seek\": %d, \"data\": \"%s\"", t.sampleCount, t.seekSamples,
             Hex(swf.bytes, t.dataOffset, t.dataLength).c_str());
      break;
    case LSwfTagKind::kSprite:
      printf(", \"sprite\": %u, \"frameCount\": %u, \"nested\": %u", t.spriteId, t.spriteFrameCount, t.nestedCount);
      break;
    case LSwfTagKind::kRaw: break;
  }
  printf("}");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  InstallProductServices();
  if (argc != 2) {
    printf("usage: swf_probe FILE\n");
    return 2;
  }
  ErrorText check;
  LSwfFile swf;
  const LResult result = ReadSwfFile(&swf, argv[1], check);
  printf("{\"result\": %d, \"status\": %d, \"error\": \"%s\", \"compressed\": %d, \"version\": %u, \"fileLength\": %u",
         int(result), int(swf.status), check.text.c_str(), swf.compressed, swf.version, swf.fileLength);
  if (result == L_DONE) {
    // The shift keeps the top five bits of the byte: 0x78 prints as 15. With %.17g a double
    // survives the trip through text exactly.
    printf(", \"rect\": [%d, %d, %d, %d], \"rectBits\": %u, \"frameRate\": %u, \"fps\": %.17g, \"frameCount\": %u",
           swf.xMin, swf.xMax, swf.yMin, swf.yMax, swf.rectFirstByte >> 3u, swf.frameRate,
           GetSwfFrameRate(swf.frameRate), swf.frameCount);
    printf(", \"duration\": %.17g, \"tags\": [", GetSwfDuration(swf));
    for (uint32_t i = 0; i < swf.tags.count; ++i) {
      if (i) printf(", ");
      PrintTag(swf, swf.tags[i]);
    }
    printf("]");
  }
  printf("}\n");
  // A failed read also exits with 0, so callers must look at "result".
  return 0;
}

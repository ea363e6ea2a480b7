// Saves and loads through the image file front end, over memory or over a
// file, for the codec tests.
#pragma once

#include <cstdlib>
#include <string>

#include "KRecordingCheck.h"
#include "KTestSupport.h"
#include "gen/LComPtr.h"
#include "gen/LFileStream.h"
#include "gen/LStream.h"
#include "image/LImage.h"
#include "image/LImageFile.h"

namespace image_test {

// The flag given at construction sends both calls through memory or through files in a temporary
// directory that lasts as long as the object, so one test body can serve both routes. Save hands
// back the encoded bytes, which can be passed to Load as they are or after a test has altered
// them.
struct CodecRoundTrip {
  explicit CodecRoundTrip(bool onFile) : file(onFile) {}

  bool file;
  ktest::TempDir dir;

  LResult Save(LImage& image, int type, const LImageEncoderSettings* settings, std::string* bytes,
               LCancelCheck* check = nullptr) {
    // Stands in when the caller passes no check of its own, since the encoders take one by
    // reference.
    ktest::RecordingCheck quiet;
    LCancelCheck& cancel = check ? *check : quiet;
    if (!file) {
      LByteBlock block;
      LComPtr<LMemoryWriteStream> out(new LMemoryWriteStream(&block));
      const LResult status = EncodeImageToMemory(out.Get(), type, image, settings, cancel);
      // The bytes are copied out whatever the status, so a caller can also look at what a failed
      // or cancelled save wrote.
      bytes->assign(reinterpret_cast<char*>(block.data), block.length);
      free(block.data);
      return status;
    }
    const std::wstring path = dir.File(L"saved.bin");
    LComPtr<LFileWriteStream> out(new LFileWriteStream());
    if (!out->File().Recreate(path.c_str())) return L_FAILED;
    const LResult status = EncodeImageFile(out.Get(), type, image, settings, cancel);
    // Closed before the file is read back by its path.
    out->File().Close();
    ktest::ReadFileBytes(path, bytes);
    return status;
  }

  LResult Load(const std::string& bytes, int type, LImage* image, uint32_t* depth, LCancelCheck* check = nullptr) {
    ktest::RecordingCheck quiet;
    LCancelCheck& cancel = check ? *check : quiet;
    if (!file) {
      LComPtr<LMemoryReadStream> in(new LMemoryReadStream(bytes.data(), bytes.size()));
      return DecodeImageFromMemory(in.Get(), type, image, depth, cancel);
    }
    const std::wstring path = dir.File(L"loaded.bin");
    if (!ktest::WriteFileBytes(path, bytes)) return L_FAILED;
    LComPtr<LFileReadStream> in(new LFileReadStream());
    if (!in->Open(path.c_str())) return L_FAILED;
    return DecodeImageFile(in.Get(), type, image, depth, cancel);
  }
};

}  // namespace image_test

/*
 * Checks how an image is saved as an SVG document that carries its PNG as base64 text. The first
 * test hands ready-made base64 to the wrapper writer and varies the sink and the cancel flag. The
 * second takes an image that cannot become a PNG and expects both the encoding step and the whole
 * save to fail with no output.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "KRecordingCheck.h"
#include "gen/LComPtr.h"
#include "gen/LStream.h"
#include "gen/LString.h"
#include "image/LImage.h"
#include "image/LImageFile.h"
#include "image/LPixelFormat.h"
#include "image/LSvgWrapperCodec.h"

namespace {

// A memory sink that takes at most a given number of bytes per write.
class ShortWriteStream : public LMemoryWriteStream {
 public:
  ShortWriteStream(LByteBlock* block, ULONG limit) : LMemoryWriteStream(block), limit_(limit) {}
  HRESULT STDMETHODCALLTYPE Write(const void* data, ULONG n, ULONG* written) override {
    // A request for 300 bytes under a limit of 100 reaches the memory stream as 100, so the data
    // ends early without an error being raised here.
    return LMemoryWriteStream::Write(data, n < limit_ ? n : limit_, written);
  }

 private:
  ULONG limit_;
};

TEST(LSvgWrapperCodecTest, TheWrapperIsWrittenWholeOrNotAtAll) {
  LImage image;
  ASSERT_TRUE(image.Allocate(L_PIXEL_FORMAT_BGRA32, 2, 3));
  const std::string whole =
      "<svg\r\n xmlns=\"http://www.w3.org/2000/svg\"\r\n xmlns:xlink=\"http://www.w3.org/1999/xlink\"\r\n"
      " version=\"1.1\"\r\n width=\"2\"\r\n height=\"3\">\r\n <g>\r\n"
      "    <image x=\"0\" y=\"0\" width=\"2\" height=\"3\"\r\n"
      "       xlink:href=\"data:image/png;base64,QUJD\"/>\r\n </g>\r\n</svg>\r\n";
  struct Case {
    const char* name;
    const char* base64;
    ULONG writeLimit;
    bool cancelled;
    LResult status;
    // Says whether the sink may hold bytes afterwards. A short write leaves part of the document
    // behind, and its content is not compared.
    bool written;
  };
  const Case cases[] = {
      {"a whole document", "QUJD", 1u << 20, false, L_DONE, true},
      {"an empty picture is never embedded", "", 1u << 20, false, L_FAILED, false},
      {"a short write fails the save", "QUJD", 100, false, L_FAILED, true},
      {"a cancel before the write writes nothing", "QUJD", 1u << 20, true, L_CANCELLED, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LByteBlock block;
    LComPtr<ShortWriteStream> sink(new ShortWriteStream(&block, c.writeLimit));
    ktest::RecordingCheck check;
    check.cancelled = c.cancelled;
    LStringA base64;
    ASSERT_TRUE(base64.Assign(c.base64));
    EXPECT_EQ(WriteSvgWrapper(image, base64, sink.Get(), check), c.status);
    const std::string bytes(reinterpret_cast<char*>(block.data), block.length);
    if (!c.written) {
      EXPECT_EQ(bytes, "");
    } else if (c.status == L_DONE) {
      EXPECT_EQ(bytes, whole);
    }
    // The block outlives the stream's writes and its buffer is released here, once per case.
    free(block.data);
  }
}

TEST(LSvgWrapperCodecTest, APictureWithoutAPngMakesNoSvgFile) {
  // Palette images have no PNG here: the PNG encoder refuses them.
  LImage indexed;
  ASSERT_TRUE(indexed.Allocate(L_PIXEL_FORMAT_INDEX8, 4, 4));
  ktest::RecordingCheck check;
  LStringA base64;
  EXPECT_EQ(EncodePngForSvg(indexed, check, &base64), L_FAILED);
  EXPECT_EQ(base64.length, 0u);
  LByteBlock block;
  LComPtr<LMemoryWriteStream> out(new LMemoryWriteStream(&block));
  // The same refusal must reach the caller through the general entry point, before the opening tag
  // is written.
  EXPECT_EQ(EncodeImageToMemory(out.Get(), L_IMAGE_FILE_SVG, indexed, nullptr, check), L_FAILED);
  EXPECT_EQ(block.length, 0u);
  free(block.data);
}

}  // namespace

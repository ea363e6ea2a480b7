/*
 * Checks the path from timed frames to stored ones: a sink that writes each frame to a numbered
 * image file, a source that repeats one still image, and an adapter that converts frames for a
 * writer. In the job case, the job pulls frames from its source and pushes them to the sink, whose
 * counter names the next file and advances only after a successful save. The cases on real folders
 * use temporary directories, while the adapter case reads what a fake writer recorded.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <string>
#include <vector>

#include "KEncodeFakes.h"
#include "KNumberedFrames.h"
#include "KTestSupport.h"
#include "gen/LFile.h"
#include "media/LEncodeJob.h"
#include "media/LImageSequenceSink.h"

using ktest::FakeVideoSink;
using ktest::GdiplusSession;
using ktest::KNumberedFrames;
using ktest::SinkRecord;
using ktest::TempDir;
using ktest::WriteFileBytes;

namespace {

// Asks for BGRA32 whatever the sink will use, so a BGR24 answer from GetFormat shows that the sink
// replaced the pixel format while keeping the size.
LVideoFormat SequenceFormatOf(int width, int height) {
  LVideoFormat format;
  format.frameFormat.Init(L_PIXEL_FORMAT_BGRA32, width, height);
  format.frameRate = 25.0;
  return format;
}

// Types 1 and 5 share the .png extension and differ only in pixels, BGR24 against BGRA32. The
// values 6 and -1 lie outside 0 to 5 and give the same result as type 0.
TEST(ImageSequenceSink, TypesNameTheirFilesAndPixels) {
  struct Case {
    int32_t type;
    const wchar_t* extension;
    int32_t pixels;
  } cases[] = {
      {0, L".jpg", L_PIXEL_FORMAT_BGRA32}, {1, L".png", L_PIXEL_FORMAT_BGR24},   {2, L".jp2", L_PIXEL_FORMAT_BGR24},
      {3, L".gif", L_PIXEL_FORMAT_BGR24},  {4, L".tiff", L_PIXEL_FORMAT_BGR24},  {5, L".png", L_PIXEL_FORMAT_BGRA32},
      {6, L".jpg", L_PIXEL_FORMAT_BGRA32}, {-1, L".jpg", L_PIXEL_FORMAT_BGRA32},
  };
  TempDir dir;
  for (const Case& c : cases) {
    LImageSequenceSink sink(SequenceFormatOf(16, 8), dir.Path().c_str(), c.type);
    EXPECT_FALSE(sink.HasFailed());
    EXPECT_EQ(sink.GetFormat().frameFormat.format, c.pixels) << c.type;
    EXPECT_EQ(sink.GetFormat().frameFormat.width, 16);
    wchar_t path[MAX_PATH];
    // No frame has been written, so the number is still 000000 for each sink, even though all of
    // them share one folder.
    sink.GetNextPath(path);
    EXPECT_EQ(std::wstring(path), dir.File(std::wstring(L"000000") + c.extension)) << c.type;
  }
}

// A folder name with a "%" is a name, never a format.
TEST(ImageSequenceSink, MakesItsFolderTreeAndTakesItsNameAsItIs) {
  TempDir dir;
  // Neither level exists in the new temporary directory, so the constructor has to make the parent
  // as well as the child.
  const std::wstring folder = dir.File(L"100%d %s done\\frames");
  LImageSequenceSink sink(SequenceFormatOf(16, 8), folder.c_str(), 1);
  EXPECT_FALSE(sink.HasFailed());
  EXPECT_TRUE(IsFolder(folder.c_str()));
  wchar_t path[MAX_PATH];
  sink.GetNextPath(path);
  EXPECT_EQ(std::wstring(path), folder + L"\\000000.png");
}

TEST(ImageSequenceSink, AFolderThatCannotBeWrittenFailsTheSink) {
  TempDir dir;
  const std::wstring file = dir.File(L"plain-file");
  ASSERT_TRUE(WriteFileBytes(file, "x"));
  // The path names an ordinary file, so no folder can be made there. A constructor returns
  // nothing, so the failure has to be asked for through HasFailed.
  LImageSequenceSink sink(SequenceFormatOf(16, 8), file.c_str(), 1);
  EXPECT_TRUE(sink.HasFailed());
}

// Frame 2's file cannot be made (a folder holds its name): the save fails,
// the job fails with it, and the counter stays at the missing number, so a
// sequence never has a gap.
TEST(ImageSequenceSink, AFailedSaveFailsTheJobAndKeepsTheCounter) {
  // Declared first and therefore destroyed last, after the job and the sink that save through
  // GDI+.
  GdiplusSession gdiplus;
  TempDir dir;
  const std::wstring blocked = dir.File(L"000002.png");
  ASSERT_TRUE(CreateFolder(blocked.c_str()));
  auto* sink = new LImageSequenceSink(SequenceFormatOf(8, 6), dir.Path().c_str(), L_IMAGE_SEQUENCE_PNG);
  // This reference keeps the sink alive to the end of the scope, so the raw pointer can still be
  // used for GetCounter and WriteFrame after the job has run.
  LVideoSinkRef held(sink);
  LEncodeJob job;
  // Five frames at 25 fps, so frames 3 and 4 are still waiting when frame 2 fails.
  job.frameSource.Attach(new KNumberedFrames(L_PIXEL_FORMAT_BGRA32, 8, 6, 25.0, 5));
  job.videoSink = held;
  LNeverCancel never;
  EXPECT_EQ(job.Run(never), L_FAILED);
  EXPECT_TRUE(job.videoWriteFailed);
  EXPECT_EQ(job.framesWritten, 2);
  EXPECT_EQ(sink->GetCounter(), 2);
  EXPECT_TRUE(PathExists(dir.File(L"000001.png").c_str()));
  // The job stops at the first failed write instead of skipping to the next number.
  EXPECT_FALSE(PathExists(dir.File(L"000003.png").c_str()));

  // Once the name is free, the next frame takes it.
  ASSERT_TRUE(RemoveDirectoryW(blocked.c_str()));
  LVideoFrame frame;
  ASSERT_TRUE(frame.image.Allocate(L_PIXEL_FORMAT_BGR24, 8, 6));
  frame.image.Fill(0xFF00FF00);
  // 80 ms is the time of frame 2 at 25 fps: 2 x 40.
  frame.time = 80;
  EXPECT_TRUE(sink->WriteFrame(&never, &frame));
  // PathExists alone would also accept a folder, so the second check proves that an image file now
  // holds the name.
  EXPECT_TRUE(PathExists(blocked.c_str()) && !IsFolder(blocked.c_str()));
  EXPECT_EQ(sink->GetCounter(), 3);
}

// 1000 ms at 30 fps gives 30 frames. Times are rounded to the nearest millisecond from the frame
// number, not summed: frame 2 is at 66.67, so 67, and frame 29 at 966.67, so 967. No frame comes
// at 1000 itself.
TEST(StillImageSource, ShowsItsImageForTheLengthAtTheRate) {
  LImage image;
  ASSERT_TRUE(image.Allocate(L_PIXEL_FORMAT_BGR24, 4, 2));
  image.Fill(0xFF102030);
  LTimedStillImageSource source(1000, 30.0, image);
  ASSERT_FALSE(source.HasFailed());
  EXPECT_EQ(source.GetFormat().frameFormat.format, L_PIXEL_FORMAT_BGR24);
  std::vector<int32_t> times;
  LVideoFrame frame;
  while (source.GetFrame(nullptr, &frame, 0)) {
    EXPECT_EQ(frame.image.width, 4);
    times.push_back(frame.time);
  }
  ASSERT_EQ(times.size(), 30u);
  EXPECT_EQ(times[1], 33);
  EXPECT_EQ(times[2], 67);
  EXPECT_EQ(times.back(), 967);

  // The loop above ran the source to its end, so this also shows that a seek makes it deliver
  // again. 500 ms is exactly frame 15.
  ASSERT_TRUE(source.Seek(500));
  ASSERT_TRUE(source.GetFrame(nullptr, &frame, 0));
  EXPECT_EQ(frame.time, 500);

  // A rate of 0 falls back to 30 fps.
  LTimedStillImageSource defaulted(100, 0.0, image);
  EXPECT_EQ(defaulted.GetFormat().frameRate, 30.0);
  LImage none;
  LTimedStillImageSource broken(100, 25.0, none);
  EXPECT_TRUE(broken.HasFailed());
}

// A writer of 8 x 6 BGRA32 frames takes 16 x 12 BGR24 frames through the
// adapters.
TEST(AdaptVideoSink, AcceptsTheGivenFramesForTheWriter) {
  SinkRecord record;
  LVideoSinkRef writer(new FakeVideoSink(&record, L_PIXEL_FORMAT_BGRA32));
  LImageInfo frames;
  frames.Init(L_PIXEL_FORMAT_BGR24, 16, 12);
  LVideoSinkRef adapted = AdaptVideoSink(writer, frames);
  ASSERT_TRUE(adapted.IsGood());
  EXPECT_EQ(adapted->GetFormat().frameFormat.format, L_PIXEL_FORMAT_BGR24);
  EXPECT_EQ(adapted->GetFormat().frameFormat.width, 16);
  EXPECT_EQ(adapted->GetFormat().frameFormat.height, 12);
  LVideoFrame frame;
  ASSERT_TRUE(frame.image.Allocate(L_PIXEL_FORMAT_BGR24, 16, 12));
  frame.image.Fill(0xFF0000FF);
  frame.time = 40;
  LNeverCancel never;
  EXPECT_TRUE(adapted->WriteFrame(&never, &frame));
  ASSERT_EQ(record.formats.size(), 1u);
  // The record holds what reached the writer: the pixels were converted on the way, and the time
  // passed through unchanged.
  EXPECT_EQ(record.formats[0], L_PIXEL_FORMAT_BGRA32);
  EXPECT_EQ(record.times[0], 40);

  // The same header gives the writer itself.
  LVideoSinkRef same = AdaptVideoSink(writer, writer->GetFormat().frameFormat);
  // Comparing pointers shows that no adapter is put around a writer that already takes the frames.
  EXPECT_EQ(same.Get(), writer.Get());
}

}  // namespace

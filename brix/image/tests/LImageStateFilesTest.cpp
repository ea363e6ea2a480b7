/*
 * Saves images as numbered step files in a folder, loads them back, and checks what happens to the
 * record, the file and the image when a step is missing or damaged. A step file is the raw
 * LImageInfo header followed by the pixel bytes, and its length must match what that header
 * describes. The record carries the folder and a count that a save raises and a deletion lowers. A
 * failed load leaves the image as it was; if the file was there but damaged, it is deleted as
 * well.
 */
#include "image/LImageStateFiles.h"

#include "gen/LFile.h"
#include "image/LImage.h"

#include "KDamagedInput.h"
#include "KTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// An image of the format with every byte of its data numbered.
void MakeNumbered(LImage* image, int format, int width, int height, uint8_t seed) {
  // A fatal assertion can only return from a void function, so the image goes out through the
  // pointer. A failure here ends this helper, not the calling test.
  ASSERT_TRUE(image->Allocate(format, width, height));
  uint8_t* bits = image->GetBits();
  // The step of 7 passes through all 256 byte values before repeating, so shifted data does not
  // match; the seed tells one image from another.
  for (uint32_t i = 0; i < image->GetDataSize32(); ++i) bits[i] = uint8_t(i * 7 + seed);
}

std::string ImageBytes(LImage& image) {
  // Takes the header's memory as it is, so the result can be compared directly with a step file.
  std::string bytes(reinterpret_cast<const char*>(&image.Info()), sizeof(LImageInfo));
  bytes.append(reinterpret_cast<const char*>(image.GetBits()), image.GetDataSize32());
  return bytes;
}

struct StateFolder {
  ktest::TempDir dir;
  LImageStateRecord record;
  // The folder is a character array filled with wcscpy, so the path and its terminating zero must
  // fit in it.
  StateFolder() { wcscpy(record.folder, dir.Path().c_str()); }
  std::wstring Step(int index) const { return dir.File(std::to_wstring(index) + L".dat"); }
};

TEST(ImageStateFiles, StepsGoToNumberedFilesAndComeBackWhole) {
  StateFolder f;
  struct {
    int format, width, height;
  } const cases[] = {{L_PIXEL_FORMAT_BGRA32, 5, 3}, {L_PIXEL_FORMAT_BGR24, 5, 3}, {L_PIXEL_FORMAT_I420, 5, 3}};
  int index = 0;
  for (const auto& c : cases) {
    LImage saved, loaded;
    MakeNumbered(&saved, c.format, c.width, c.height, uint8_t(index));
    ASSERT_TRUE(SaveImageState(&f.record, saved, index)) << c.format;
    EXPECT_EQ(f.record.count, index + 1);
    std::string file;
    ASSERT_TRUE(ktest::ReadFileBytes(f.Step(index), &file));
    EXPECT_EQ(file, ImageBytes(saved)) << "header word for word, then the pixels";
    ASSERT_TRUE(LoadImageState(&f.record, &loaded, index)) << c.format;
    EXPECT_EQ(ImageBytes(loaded), ImageBytes(saved));
    ++index;
  }
  // A smaller step saved over a bigger one of the same index leaves no tail.
  LImage small, loaded;
  MakeNumbered(&small, L_PIXEL_FORMAT_BGRA32, 2, 2, 99);
  ASSERT_TRUE(SaveImageState(&f.record, small, 0));
  ASSERT_TRUE(LoadImageState(&f.record, &loaded, 0));
  EXPECT_EQ(ImageBytes(loaded), ImageBytes(small));

  // The count follows saves and deletions, not files: three steps and the save over step 0 make 4,
  // and this deletion brings it to 3.
  DeleteImageState(&f.record, 1);
  EXPECT_EQ(f.record.count, 3);
  EXPECT_FALSE(PathExists(f.Step(1).c_str()));
  DeleteImageState(&f.record, 1);  // gone already: not counted again
  EXPECT_EQ(f.record.count, 3);
  // A step whose file was removed: false, the image as it was.
  EXPECT_FALSE(LoadImageState(&f.record, &loaded, 1));
  EXPECT_EQ(ImageBytes(loaded), ImageBytes(small));

  LImage empty;
  EXPECT_FALSE(SaveImageState(&f.record, empty, 5)) << "an image without pixels";
  LImageStateRecord nowhere;
  wcscpy(nowhere.folder, f.dir.File(L"missing").c_str());
  // Saving does not create the folder, and a failed save leaves the count alone.
  EXPECT_FALSE(SaveImageState(&nowhere, small, 0));
  EXPECT_EQ(nowhere.count, 0);
}

TEST(ImageStateFiles, HeadersThatDoNotMatchTheFileAreRefusedAndDeleted) {
  LImage good;
  MakeNumbered(&good, L_PIXEL_FORMAT_BGRA32, 4, 3, 1);
  const std::string bytes = ImageBytes(good);
  // Changes one copy of the good header and keeps the good pixels behind it. The parameter is a
  // plain function pointer, so the lambdas passed in cannot capture anything.
  const auto withHeader = [&](void (*change)(LImageInfo*)) {
    LImageInfo header = good.Info();
    change(&header);
    return std::string(reinterpret_cast<const char*>(&header), sizeof header) + bytes.substr(sizeof(LImageInfo));
  };
  struct {
    const char* what;  // the header or file the row breaks
    std::string file;
  } const cases[] = {
      {"empty file", ""},
      {"short header", bytes.substr(0, 59)},
      {"pixels one byte short", bytes.substr(0, bytes.size() - 1)},
      {"one byte more than the header says", bytes + "x"},
      {"a height far beyond the file", withHeader([](LImageInfo* h) { h->height = 1 << 28; })},
      {"a stride that does not hold a row", withHeader([](LImageInfo* h) {
         // 4 x 12 = 48 bytes, as many as the good 16 x 3, so the file length still fits. Only a
         // check of the stride against the 16 bytes of a 4-pixel row can refuse this.
         h->stride0 = 4;
         h->height = 12;
       })},
      {"a negative width", withHeader([](LImageInfo* h) { h->width = -4; })},
      {"an unknown format", withHeader([](LImageInfo* h) { h->format = 99; })},
      {"a plane table instead of pixels", withHeader([](LImageInfo* h) { h->layout = 1; })},
  };
  for (const auto& c : cases) {
    StateFolder f;
    // The file is written past SaveImageState, so the count is set by hand for the deletion to
    // lower.
    f.record.count = 1;
    ASSERT_TRUE(ktest::WriteFileBytes(f.Step(0), c.file));
    LImage image;
    MakeNumbered(&image, L_PIXEL_FORMAT_BGR24, 2, 2, 5);
    const std::string before = ImageBytes(image);
    EXPECT_FALSE(LoadImageState(&f.record, &image, 0)) << c.what;
    EXPECT_EQ(ImageBytes(image), before) << c.what;
    EXPECT_FALSE(PathExists(f.Step(0).c_str())) << c.what << ": a damaged step is deleted";
    EXPECT_EQ(f.record.count, 0) << c.what;
  }
}

TEST(ImageStateFiles, DamagedStepFiles) {
  LImage good;
  MakeNumbered(&good, L_PIXEL_FORMAT_BGRA32, 2, 2, 3);
  const std::string bytes = ImageBytes(good);
  StateFolder f;
  const auto read = [&](const std::string& input) {
    // A refused load deletes the file, so each input has to be written anew. EXPECT is used
    // because a fatal assertion cannot return from a lambda that yields a value.
    EXPECT_TRUE(ktest::WriteFileBytes(f.Step(0), input));
    LImage image;
    if (!LoadImageState(&f.record, &image, 0)) {
      EXPECT_FALSE(PathExists(f.Step(0).c_str()));
      return ktest::ReadOutcome::kRefused;
    }
    EXPECT_TRUE(image.IsValid());
    // An accepted file is used to its last byte; the sum is made in 64 bits so that it cannot
    // wrap.
    EXPECT_EQ(uint64_t(image.GetDataSize32()) + sizeof(LImageInfo), input.size());
    EXPECT_EQ(memcmp(image.GetBits(), input.data() + sizeof(LImageInfo), image.GetDataSize32()), 0);
    return ktest::ReadOutcome::kAccepted;
  };
  ktest::DamagedInputOptions options;
  options.reader = "imagestate";
  options.minimumInputs = 900;
  options.seededInputs = 200;
  const ktest::DamagedInputTally tally = ktest::RunDamagedInputs(bytes, options, read);
  // Both outcomes must occur: a reader that refused everything would otherwise pass the checks
  // above.
  EXPECT_GT(tally.accepted, 0u);
  EXPECT_GT(tally.refused, 0u);
  ktest::RunDamagedFixtures(ktest::DataPath(L"damaged\\imagestate"), "imagestate", read);
}

}  // namespace

/*
 * Checks how media files become project items, using real files in a temporary folder and a real
 * media cache. Most tests build a Fixture, write small input files, pass them to OpenMediaFile or
 * AddMediaFiles, and then look at the returned item, the message in the error list and the state
 * of the cache. Whether a file is held is found by trying to open it for writing. The thumbnail
 * maker and the audio import steps are settings shared between tests, so a test that replaces one
 * puts the old value back before it ends.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "KCancelAfter.h"
#include "KTestSupport.h"
#include "audio/LAudioFile.h"
#include "gen/LCancelCheck.h"
#include "image/LImage.h"
#include "image/LImageFile.h"
#include "media/LVideoPacketIndex.h"
#include "model/ANAddMedia.h"
#include "model/ANMediaCache.h"
#include "model/ANModelHooks.h"
#include "model/ANProject.h"

namespace {

// Only the size matters to the tests, so the pixels are never drawn. A false result means the
// image could not be created or written; the format test then skips that type, while the other
// tests stop.
bool SaveImage(const std::wstring& path, int width, int height) {
  LImageInfo header;
  header.Init(L_PIXEL_FORMAT_BGRA32, width, height);
  LImage image;
  if (!image.Create(header)) return false;
  LImageSaveRequest request;
  InitImageSaveRequest(&request, &image, path.c_str(), nullptr, nullptr);
  LNeverCancel never;
  return SaveImageFileWithProgress(request, never) == L_DONE;
}

// Another program that has the file open for writing.
struct Writer {
  // OPEN_EXISTING never creates the file, so a missing path fails too. Windows refuses this open
  // while another handle to the file does not share writing, even though this one shares both
  // reading and writing.
  explicit Writer(const std::wstring& path)
      : handle(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                           nullptr)) {}
  ~Writer() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
  HANDLE handle;
};
// False is the expected answer while the cache holds the file. The handle closes on return, so the
// check itself does not disturb later opens.
bool AddedFileOpensForWriting(const std::wstring& path) {
  Writer w(path);
  return w.handle != INVALID_HANDLE_VALUE;
}

// The order of the members matters. The context takes the addresses of the error list and the
// cache, so both must be built before it, and since members are destroyed in reverse, the cache
// goes before the folder it works in.
struct Fixture {
  ktest::TempDir dir;
  ktest::GdiplusSession gdiplus;
  std::unique_ptr<ANMediaCache> cache{new ANMediaCache(dir.Path().c_str(), 1000)};
  MediaErrorList errors;
  ANMediaContext context{&errors, cache.get()};
  LNeverCancel never;
};

TEST(ANAddMedia, ImageFramesFitInto1280By720) {
  struct Case {
    int w, h, fw, fh;
  };
  // The expected sizes keep the aspect ratio: 4000 x 1000 becomes 1280 wide and 1000 * 1280 / 4000
  // = 320 high. 3000 x 3000 is still 1280 high after the width step, so the height step brings
  // both sides to 720. For 1281 x 1 the scaled height is just under one pixel and has to come out
  // as 1.
  const Case cases[] = {
      {4000, 1000, 1280, 320},  // wide: width first
      {1000, 2000, 360, 720},   // tall: height
      {3000, 3000, 720, 720},   // both, in turn
      {1280, 720, 1280, 720},   // at the limit: unchanged
      {640, 480, 640, 480},     // small: unchanged
      {1281, 1, 1280, 1},       // never below one pixel
  };
  for (const Case& c : cases) {
    int w = 0, h = 0;
    FitImageFrame(c.w, c.h, &w, &h);
    EXPECT_EQ(w, c.fw) << c.w << "x" << c.h;
    EXPECT_EQ(h, c.fh) << c.w << "x" << c.h;
  }
}

// Every file type the image front end reads becomes an image item of the
// fitted size; the others fail with the common message.
TEST(ANAddMedia, ImagesOfEveryReadableFormatAdd) {
  Fixture f;
  std::vector<int> added;
  for (int type = 0; type < L_IMAGE_FILE_TYPE_COUNT; ++type) {
    const LImageFileTypeInfo* info = GetImageFileTypeInfo(type);
    if (!IsImageFileTypeAvailable(type, L_IMAGE_MODE_WRITE)) continue;
    SCOPED_TRACE(testing::Message() << "type " << type);
    const std::wstring path = f.dir.File(L"picture." + std::wstring(info->shortName));
    // 1600 is over the width limit, so the item should measure 1280 by 600 * 1280 / 1600 = 480,
    // which shows that the fitting was applied.
    if (!SaveImage(path, 1600, 600)) continue;  // no writer here (its component is missing)
    std::unique_ptr<ANMediaItem> item(OpenMediaFile(f.never, f.context, path.c_str()));
    // A type that can be written but not read must still give a message instead of an item.
    if (!IsImageFileTypeAvailable(type, L_IMAGE_MODE_READ)) {
      EXPECT_EQ(item, nullptr);
      EXPECT_STREQ(f.errors.Find(path.c_str(), L""), L"Failed to load the media file.");
      continue;
    }
    ASSERT_NE(item, nullptr) << f.errors.Find(path.c_str(), L"");
    EXPECT_EQ(item->type, AN_TYPE_MEDIA_IMAGE);
    EXPECT_EQ(item->format.frameFormat.width, 1280);
    EXPECT_EQ(item->format.frameFormat.height, 480);
    EXPECT_EQ(item->duration, 5000);
    EXPECT_STREQ(static_cast<ANMediaFile*>(item.get())->path, path.c_str());
    EXPECT_FALSE(AddedFileOpensForWriting(path)) << "held against writers";
    added.push_back(type);
  }
  std::vector<int> expected = {L_IMAGE_FILE_BMP, L_IMAGE_FILE_GIF, L_IMAGE_FILE_JPEG, L_IMAGE_FILE_PNG,
                               L_IMAGE_FILE_TIFF};
  // WebP goes through the programs of the build's components folder.
  if (!ktest::FolderFromEnvironment(L"KESTROVA_COMPONENTS_DIR").empty()) expected.push_back(L_IMAGE_FILE_WEBP);
  // The loop above skips types it cannot write, so without this list the test would pass even if
  // no format had been tried.
  for (int type : expected) {
    EXPECT_NE(std::find(added.begin(), added.end(), type), added.end()) << "type " << type;
  }
}

TEST(ANAddMedia, MessagesOfFilesThatCannotBeAdded) {
  Fixture f;
  const std::wstring project = f.dir.File(L"other.APJ");
  const std::wstring text = f.dir.File(L"notes.png");
  const std::wstring sound = f.dir.File(L"song.mp3");
  const std::wstring video = f.dir.File(L"clip.mp4");
  const std::wstring locked = f.dir.File(L"locked.bmp");
  for (const std::wstring* p : {&project, &text, &sound, &video}) ASSERT_TRUE(ktest::WriteFileBytes(*p, "not media"));
  ASSERT_TRUE(SaveImage(locked, 8, 8));
  // Another program opens the file for writing while it is being probed.
  static std::unique_ptr<Writer> writer;
  // The lambda captures nothing and reaches writer because it is static. It leaves the handle open
  // after returning, so the file already has a writer when OpenMediaFile goes on to claim it.
  // Returning false reports that no thumbnail was made.
  const ANThumbnailMaker before = SetThumbnailMaker([](const wchar_t* source, const ANMediaItem&, const wchar_t*) {
    writer.reset(new Writer(source));
    return false;
  });
  struct Row {
    std::wstring path;
    const wchar_t* message;
  };
  // The second row is the temporary folder itself: it exists, yet a folder must be reported like a
  // missing file.
  const Row rows[] = {
      {f.dir.File(L"missing.png"), L"File not found."},
      {f.dir.Path(), L"File not found."},
      {project, L"Ignored project file."},
      {text, L"Failed to load the media file."},
      {sound, L"Failed to load the media file."},  // no reader or decoder takes it
      {video, L"Failed to load the media file."},  // no video input yet
      {locked, L"Failed to get exclusive read access to the media file."},
  };
  // The sound's decoding child job would start a copy of this test program,
  // which runs no jobs.
  const LAudioImportSteps steps = GetAudioImportSteps();
  GetAudioImportSteps().directShow = nullptr;
  for (const Row& row : rows) {
    EXPECT_EQ(OpenMediaFile(f.never, f.context, row.path.c_str()), nullptr);
    EXPECT_STREQ(f.errors.Find(row.path.c_str(), L"none"), row.message);
  }
  // GetAudioImportSteps returns a reference, so this assignment writes the saved steps back into
  // the shared settings.
  GetAudioImportSteps() = steps;
  SetThumbnailMaker(before);
  // Without a valid handle there was no competing writer, and the last row would not have tested
  // the conflict.
  ASSERT_NE(writer->handle, INVALID_HANDLE_VALUE);
  writer.reset();
}

// Setting a path again changes its message in place: after a, b, a the list has two entries and b
// is still first. Lookup is case-sensitive, so "A" gives the fallback.
TEST(ANAddMedia, ErrorListReplacesAndPutsNewFirst) {
  MediaErrorList list;
  list.Set(L"a", L"one");
  list.Set(L"b", L"two");
  list.Set(L"a", L"three");
  EXPECT_EQ(list.Count(), 2);
  EXPECT_STREQ(list.First()->path, L"b");
  EXPECT_STREQ(list.Find(L"a", L"x"), L"three");
  EXPECT_STREQ(list.Find(L"A", L"x"), L"x");
}

TEST(ANAddMedia, AddsInOrderRecordsFailuresAndStopsOnCancel) {
  Fixture f;
  std::vector<std::wstring> paths = {f.dir.File(L"a.png"), f.dir.File(L"missing.bmp"), f.dir.File(L"c.bmp")};
  ASSERT_TRUE(SaveImage(paths[0], 10, 10));
  ASSERT_TRUE(SaveImage(paths[2], 20, 10));
  FileListNode n0(paths[0].c_str()), n1(paths[1].c_str()), n2(paths[2].c_str());
  n0.next = &n1;
  n1.next = &n2;
  LArray<ANMediaItem*> added;
  ANAddMediaJob job = {&f.errors, f.cache.get(), &n0, &added};
  // The missing file in the middle is recorded as an error but neither stops the run nor changes
  // its result; the third file is still added after the first.
  EXPECT_EQ(AddMediaFiles(f.never, job), L_DONE);
  ASSERT_EQ(added.count, 2u);
  EXPECT_EQ(added[0]->format.frameFormat.width, 10);
  EXPECT_EQ(added[1]->format.frameFormat.width, 20);
  EXPECT_EQ(f.errors.Count(), 1);
  EXPECT_STREQ(f.errors.Find(paths[1].c_str(), L""), L"File not found.");
  // The array holds plain pointers, so the test deletes the items itself. The count stays at 2
  // until the next call, which is expected to bring it back to 0.
  for (uint32_t i = 0; i < added.count; ++i) delete added[i];

  ktest::CancelAfter cancel(0);
  EXPECT_EQ(AddMediaFiles(cancel, job), L_CANCELLED);
  EXPECT_EQ(added.count, 0u);
  EXPECT_EQ(AddMediaFiles(f.never, {&f.errors, f.cache.get(), nullptr, &added}), L_DONE);
}

// The content is never looked at; the file only has to exist under the name the cache chose, and
// the result tells the caller whether it does.
bool MakeThumbnailFile(const wchar_t* source, const ANMediaItem& item, const wchar_t* cacheFile) {
  (void)source;
  (void)item;
  return ktest::WriteFileBytes(cacheFile, "thumb");
}

TEST(ANAddMedia, ThumbnailIsMadeOnceThroughTheCache) {
  Fixture f;
  const std::wstring path = f.dir.File(L"a.png");
  ASSERT_TRUE(SaveImage(path, 10, 10));
  EXPECT_EQ(std::unique_ptr<ANMediaItem>(OpenMediaFile(f.never, f.context, path.c_str())) != nullptr, true);
  EXPECT_FALSE(f.cache->IsCached(path.c_str(), AN_CACHE_THUMBNAIL)) << "no maker installed";
  const ANThumbnailMaker before = SetThumbnailMaker(MakeThumbnailFile);
  EXPECT_NE(std::unique_ptr<ANMediaItem>(OpenMediaFile(f.never, f.context, path.c_str())), nullptr);
  wchar_t first[260];
  ASSERT_TRUE(f.cache->FindEntry(path.c_str(), AN_CACHE_THUMBNAIL, first));
  // The third open finds the thumbnail left by the second, so the cache must still count one
  // entry.
  EXPECT_NE(std::unique_ptr<ANMediaItem>(OpenMediaFile(f.never, f.context, path.c_str())), nullptr);
  EXPECT_EQ(f.cache->CountEntries(), 1);
  SetThumbnailMaker(before);
}

// Files are kept from writers while the project uses them, and no longer.
TEST(ANAddMedia, FilesAreHeldOnlyWhileTheProjectUsesThem) {
  Fixture f;
  const std::wstring a = f.dir.File(L"a.png");
  const std::wstring b = f.dir.File(L"b.png");
  ASSERT_TRUE(SaveImage(a, 10, 10));
  ASSERT_TRUE(SaveImage(b, 10, 10));
  // The image is a local that is gone once the lambda returns, so the object made from it has to
  // carry its own copy of the media. The caller owns the returned project.
  auto projectShowing = [&](const std::wstring& path) {
    auto* project = new ANProject;
    auto* composition = new ANComposition(L"C", 5000, 16, 9, 30);
    project->AppendItem(composition);
    ANMediaImage image(path.c_str(), 10, 10);
    composition->AppendObject(image.CreateObject());
    return project;
  };
  std::unique_ptr<ANProject> first(projectShowing(a));
  EXPECT_EQ(CheckProjectMedia(&f.errors, f.cache.get(), *first, f.never), L_DONE);
  EXPECT_EQ(f.errors.Count(), 0);
  EXPECT_FALSE(AddedFileOpensForWriting(a));
  // Another project replaces the first: its file is held, the first's is free.
  std::unique_ptr<ANProject> second(projectShowing(b));
  EXPECT_EQ(CheckProjectMedia(&f.errors, f.cache.get(), *second, f.never), L_DONE);
  EXPECT_FALSE(AddedFileOpensForWriting(b));
  EXPECT_TRUE(AddedFileOpensForWriting(a));
  // The project's last use of a file goes.
  second.reset(new ANProject);
  // The new project is empty and so uses no files, which means b must be released here without
  // another CheckProjectMedia.
  f.cache->ReleaseUnusedFiles(*second);
  EXPECT_TRUE(AddedFileOpensForWriting(b));
}

// An index of n key entries lasting ms, saved as the cache's kind 2 file
// of the video at path.
bool CacheIndex(ANMediaCache& cache, const std::wstring& path, uint32_t n, int32_t ms) {
  LVideoPacketIndex index;
  for (uint32_t i = 0; i < n; ++i) {
    LVideoPacketEntry e;
    // Times are 40 ms apart and positions 100 bytes apart, so entry 2 lies at 80 ms and byte 200.
    e.dts = e.pts = i * 40;
    e.position = 100 * i;
    e.key = true;
    if (!index.Append(e)) return false;
  }
  index.durationMs = ms;
  ANMediaCacheEntry* entry = cache.MakeEntry(path.c_str(), AN_CACHE_VIDEO_INDEX);
  LNeverCancel never;
  // The file is saved before its entry is added, so a failed save leaves nothing registered. The
  // entry from MakeEntry belongs to this function, and deleting it is harmless even when it is
  // null.
  const bool ok = entry && SaveVideoPacketIndex(index, never, entry->cached) == L_DONE && cache.AddEntry(*entry);
  delete entry;
  return ok;
}

// This registers the pair of names without creating or checking the converted file, which lets a
// test name a copy that does not exist.
bool CacheConverted(ANMediaCache& cache, const std::wstring& source, const std::wstring& converted) {
  ANMediaCacheEntry entry;
  wcscpy(entry.source, source.c_str());
  wcscpy(entry.cached, converted.c_str());
  entry.kind = AN_CACHE_CONVERTED_VIDEO;
  return cache.AddEntry(entry);
}

// The index a video is drawn through comes from the cache, keyed by the file
// it indexes: the video itself, or the converted copy the cache names.
TEST(ANAddMedia, CachedVideoIndexBelongsToTheFileItIndexes) {
  Fixture f;
  const std::wstring plain = f.dir.File(L"plain.mp4");
  const std::wstring source = f.dir.File(L"odd.xmv");
  const std::wstring converted = f.dir.File(L"odd.mp4");
  const std::wstring damaged = f.dir.File(L"damaged.mp4");
  const std::wstring lost = f.dir.File(L"lost.xmv");
  for (const std::wstring& p : {plain, source, converted, damaged, lost}) ASSERT_TRUE(ktest::WriteFileBytes(p, "v"));
  ANMediaCache& cache = *f.cache;
  ASSERT_TRUE(CacheIndex(cache, plain, 3, 120));
  ASSERT_TRUE(CacheIndex(cache, source, 9, 360));  // an index of the source itself is not the copy's
  ASSERT_TRUE(CacheConverted(cache, source, converted));
  ASSERT_TRUE(CacheIndex(cache, converted, 5, 200));
  ASSERT_TRUE(CacheConverted(cache, lost, f.dir.File(L"gone.mp4")));  // the copy no longer exists
  ASSERT_TRUE(CacheIndex(cache, lost, 2, 80));
  {
    // The entry is registered properly but its file holds 64 bytes that are no index, so the
    // lookup succeeds and the failure has to come from reading the file.
    ANMediaCacheEntry* entry = cache.MakeEntry(damaged.c_str(), AN_CACHE_VIDEO_INDEX);
    ASSERT_TRUE(entry && ktest::WriteFileBytes(entry->cached, std::string(64, '\x7f')) && cache.AddEntry(*entry));
    delete entry;
  }
  struct Case {
    std::wstring video;
    bool found;
    std::wstring media;
    uint32_t entries;
  };
  // The saved indexes have 3, 9, 5 and 2 entries, all different, so the count shows which one was
  // picked. For the source it must be the 5 of its copy, not its own 9; for the lost copy it falls
  // back to the video's own 2.
  const Case cases[] = {
      {plain, true, plain, 3},
      {source, true, converted, 5},
      {lost, true, lost, 2},
      {damaged, false, L"", 0},
      {f.dir.File(L"never.mp4"), false, L"", 0},
  };
  for (const Case& c : cases) {
    LVideoPacketIndex index;
    wchar_t media[260] = L"";
    EXPECT_EQ(c.found, FindCachedVideoIndex(cache, c.video.c_str(), f.never, &index, media)) << c.video;
    if (!c.found) continue;
    EXPECT_EQ(c.media, media) << c.video;
    EXPECT_EQ(c.entries, index.Count()) << c.video;
  }
}

// A video's item keeps its index and converted copy through copies (the
// objects that show it hold copies).
TEST(ANAddMedia, VideoItemCopiesShareTheIndex) {
  ANMediaVideo video(L"C:\\v\\odd.xmv", 640, 360, 2000);
  auto index = std::make_shared<LVideoPacketIndex>();
  index->durationMs = 2000;
  video.index = index;
  wcscpy(video.mediaPath, L"C:\\v\\odd.mp4");
  std::unique_ptr<ANMediaItem> copy(video.Copy());
  ANMediaVideo* v = static_cast<ANMediaVideo*>(copy.get());
  // Comparing the addresses shows that both items point at one index and not at two equal ones.
  EXPECT_EQ(index.get(), v->index.get());
  EXPECT_STREQ(L"C:\\v\\odd.mp4", v->DecodePath());
  // With no mediaPath set, the item is decoded from its own path.
  EXPECT_STREQ(L"C:\\v\\odd.xmv", ANMediaVideo(L"C:\\v\\odd.xmv", 1, 1, 1).DecodePath());
}

}  // namespace

namespace {

bool WriteToneWav(const std::wstring& path, int32_t rate, int channels, int32_t frames) {
  LSampleSinkRef sink = CreateWavFileSink(path.c_str(), rate, channels);
  std::vector<float> block(size_t(1000) * channels, 0.25f);
  // Writes blocks of up to 1000 frames, the last one shorter: 22,050 frames make 22 full blocks
  // and one of 50. Counts are in frames, so the buffer holds 1000 samples for each channel.
  for (int32_t done = 0; done < frames; done += 1000) sink->Write(block.data(), std::min(1000, frames - done));
  return !sink.IsBad();
}

std::vector<std::wstring> FilesIn(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
  while (find != INVALID_HANDLE_VALUE) {
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(data.cFileName);
    if (!FindNextFileW(find, &data)) break;
  }
  if (find != INVALID_HANDLE_VALUE) FindClose(find);
  // The order in which Windows lists a folder depends on the file system, so the names are sorted
  // to let two listings be compared directly.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// A sound becomes a sound item of its decoded rate, channels and length;
// a decode cancelled at any point leaves neither an item nor a file in the
// cache.
TEST(ANAddMedia, SoundsBecomeItemsAndCancelledDecodesLeaveNothing) {
  Fixture f;
  const std::wstring short_ = f.dir.File(L"short.WAV");
  ASSERT_TRUE(WriteToneWav(short_, 22050, 1, 22050));
  std::unique_ptr<ANMediaItem> item(OpenMediaFile(f.never, f.context, short_.c_str()));
  ASSERT_NE(item, nullptr);
  ASSERT_EQ(item->type, AN_TYPE_MEDIA_SOUND);
  const ANMediaSound* sound = static_cast<const ANMediaSound*>(item.get());
  EXPECT_EQ(sound->sampleRate, 22050);
  EXPECT_EQ(sound->channels, 1);
  EXPECT_EQ(sound->length, 22050);
  EXPECT_TRUE(f.cache->IsCached(short_.c_str(), AN_CACHE_SOUND));

  const std::wstring long_ = f.dir.File(L"long.wav");
  ASSERT_TRUE(WriteToneWav(long_, 44100, 2, 44100 * 10));
  // Taken after both sounds are written and the short one is cached, so these files count as
  // expected. The cache works in the same folder, so a file left behind by a cancelled decode
  // would show up as a difference.
  const std::vector<std::wstring> before = FilesIn(f.dir.Path());
  // Each round lets the decode get one poll further before cancelling. The sound lasts ten seconds
  // so that the work is still unfinished at the last of these points; one that finished earlier
  // would return an item and fail the test.
  for (int polls = 0; polls < 5; ++polls) {
    ktest::CancelAfter cancel(polls);
    EXPECT_EQ(OpenMediaFile(cancel, f.context, long_.c_str()), nullptr) << polls;
    EXPECT_FALSE(f.cache->IsCached(long_.c_str(), AN_CACHE_SOUND)) << polls;
    EXPECT_EQ(FilesIn(f.dir.Path()), before) << polls;
  }
}

/*
 * Checks which file names count as video or refused, and how opening a file passes from one back
 * end to the next. The dispatch tests swap the real back ends for a table of lambdas that take
 * their answers from a Fakes record and append short tags to its call string, so a whole sequence
 * of attempts compares as one text such as "ff ff ds". The global g_fakes links the lambdas to the
 * running test's record, so a FakeBackendsScope must be alive around calls that can reach a back
 * end.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KCancelAfter.h"
#include "KNumberedFrames.h"
#include "KSampleStreams.h"
#include "KTestSupport.h"
#include "gen/LCancelCheck.h"
#include "media/LVideoInput.h"

namespace {

// Full paths, bare names, ".webm" and the dotless "y4m" must give the same kind of answer, and a
// null pointer must read as no video.
TEST(LVideoInput, VideoExtensions) {
  struct Case {
    const wchar_t* text;
    bool video;
  };
  const Case cases[] = {
      {L"C:\\clips\\holiday.MP4", true},  // without regard to case
      {L"intro.dvr-ms", true},
      {L"anim.gif", true},  // animations go to the video input first
      {L"y4m", true},       // an extension alone
      {L".webm", true},
      {L"song.mp3", false},
      {L"C:\\films.mp4\\readme", false},  // a dot in a folder name is no extension
      {L"C:/films.mkv/readme", false},
      {L"movie.", false},
      {L"", false},
      {nullptr, false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsVideoFileExtension(c.text), c.video) << (c.text ? c.text : L"(null)");
}

// The last extension decides: "clip.txt.mp4" passes although ".txt" alone is refused, and a folder
// called "exe" does not count.
TEST(LVideoInput, RefusedExtensions) {
  struct Case {
    const wchar_t* text;
    bool refused;
  };
  const Case cases[] = {
      {L"C:\\x\\setup.EXE", true},
      {L"a.com", true},
      {L"b.dll", true},
      {L"manual.Pdf", true},
      {L"notes.txt", true},
      {L"edit.mtlp", true},
      {L"draw.pnvp", true},
      {L".txt", true},
      {L"txt", true},
      {L"clip.mp4", false},
      {L"C:\\exe\\clip", false},
      {L"clip.txt.mp4", false},
      {L"", false},
      {nullptr, false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsRefusedMediaExtension(c.text), c.refused) << (c.text ? c.text : L"(null)");
}

// What a fake back end hands out for the sound.
enum FakeAudio { A_NULL, A_GOOD, A_NO_AUDIO };

// The answers of the fake back ends and the calls they saw.
struct Fakes {
  // The defaults describe back ends that open nothing while the component is installed, so a case
  // sets just the fields that differ.
  bool wmVideo = false;
  FakeAudio wmAudio = A_NULL;
  bool wmProtected = false;
  // Makes a Windows Media video unusable even with wmVideo set: the dispatcher is expected to go
  // on to FFmpeg.
  bool wmCodecMissing = false;
  // When FFmpeg fails on an ordinary file, true leads to a second "ff" attempt and false to one.
  // It also picks the back end asked for a duration.
  bool installed = true;
  bool openDml = false;
  bool ffVideo = false;
  FakeAudio ffAudio = A_NULL;
  // Answers the sound-only call "ffa". It is separate from ffAudio, so a case can take the picture
  // from another back end and the sound from FFmpeg.
  FakeAudio ffAudioOnly = A_NULL;
  bool dsVideo = false;
  FakeAudio dsAudio = A_NULL;
  FakeAudio dsAudioOnly = A_NULL;
  int32_t ffDuration = 0;
  int32_t dsDuration = 0;
  std::string calls;
};
// Not owned. The lambdas capture nothing and reach the record through this pointer, which is null
// outside a FakeBackendsScope. Note dereferences it without a check.
Fakes* g_fakes = nullptr;

void Note(const char* call) {
  if (!g_fakes->calls.empty()) g_fakes->calls += ' ';
  g_fakes->calls += call;
}

// Gives the three outcomes the dispatcher must tell apart: a working stream, a handle reporting
// that the file has no sound, and an empty handle for a failed open.
LSampleStreamRef MakeAudio(FakeAudio kind) {
  switch (kind) {
    case A_GOOD: return LSampleStreamRef::FromPointer(new ktest::RampStream(44100, 2, 4410));
    case A_NO_AUDIO: return LSampleStreamRef::Error(L_STREAM_NO_AUDIO);
    default: return LSampleStreamRef();
  }
}

LFrameSourceRef MakeVideo(bool good) {
  if (!good) return LFrameSourceRef();
  return LFrameSourceRef(new ktest::KNumberedFrames(L_PIXEL_FORMAT_BGRA32, 16, 16, 25.0, 5));
}

// The initializers are positional and must follow the member order of LVideoInputBackends. The
// last two have the same signature, so swapping them would still compile. The queries for
// installed and openDml add no tag and so do not show in the call string.
const LVideoInputBackends kFakeBackends = {
    [](const wchar_t*, LFrameSourceRef* video, LSampleStreamRef* audio, bool* isProtected, bool* codecMissing) {
      Note("wm");
      // Both handles are assigned whatever the outcome, so a case can return sound without a
      // picture and check that the dispatcher drops it.
      video->Assign(MakeVideo(g_fakes->wmVideo));
      audio->Assign(MakeAudio(g_fakes->wmAudio));
      *isProtected = g_fakes->wmProtected;
      *codecMissing = g_fakes->wmCodecMissing;
    },
    [](const wchar_t*, bool* isProtected) {
      // Shares wmProtected and wmAudio with the "wm" entry; the tag tells the two calls apart.
      Note("wma");
      *isProtected = g_fakes->wmProtected;
      return MakeAudio(g_fakes->wmAudio);
    },
    []() { return g_fakes->installed; },
    [](LCancelCheck&, const wchar_t*, LFrameSourceRef* video, LSampleStreamRef* audio, uint64_t*) {
      // The cancel check is ignored here, so a cancelled test shows where the dispatcher itself
      // stops.
      Note("ff");
      video->Assign(MakeVideo(g_fakes->ffVideo));
      audio->Assign(MakeAudio(g_fakes->ffAudio));
    },
    [](LCancelCheck&, const wchar_t*, uint64_t*) {
      Note("ffa");
      return MakeAudio(g_fakes->ffAudioOnly);
    },
    [](const wchar_t*, LFrameSourceRef* video, LSampleStreamRef* audio) {
      Note("ds");
      video->Assign(MakeVideo(g_fakes->dsVideo));
      audio->Assign(MakeAudio(g_fakes->dsAudio));
    },
    [](const wchar_t*) {
      Note("dsa");
      return MakeAudio(g_fakes->dsAudioOnly);
    },
    [](const wchar_t*) { return g_fakes->openDml; },
    [](const wchar_t*) {
      Note("ffd");
      return g_fakes->ffDuration;
    },
    [](const wchar_t*) {
      Note("dsd");
      return g_fakes->dsDuration;
    },
};

// Installs the fakes for a test and takes them out again.
class FakeBackendsScope {
 public:
  // The pointer is set before the table goes in, and the destructor works in reverse, so the fakes
  // are not installed while g_fakes is null.
  explicit FakeBackendsScope(Fakes* fakes) {
    g_fakes = fakes;
    SetVideoInputBackendsForTest(&kFakeBackends);
  }
  ~FakeBackendsScope() {
    SetVideoInputBackendsForTest(nullptr);
    g_fakes = nullptr;
  }
};

// Does not cancel, so the dispatcher runs its full course, and keeps the reported messages for the
// test to count and compare.
class ErrorRecorder : public LNeverCancel {
 public:
  void ReportError(const wchar_t* text) override { errors.push_back(text ? text : L""); }
  std::vector<std::wstring> errors;
};

// A file of the name holding a few bytes (or none).
std::wstring MakeFile(ktest::TempDir& dir, const wchar_t* name, size_t bytes) {
  const std::wstring path = dir.File(name);
  // The bytes are filler, as the fakes ignore the path. What matters is the extension and whether
  // the length is zero.
  EXPECT_TRUE(ktest::WriteFileBytes(path, std::string(bytes, 'x')));
  return path;
}

// Reads a handle without an object as 255 instead of dereferencing null.
uint8_t AudioStatus(const LSampleStreamRef& audio) { return audio.Get() ? audio->Status() : 255; }

// A picture decides success. "song.mp4" gets sound from both back ends but no picture, so it runs
// through "ff ff ds" and ends with null handles. For DirectShow pictures, failed sound leads to
// "ffa" even without the component, while A_NO_AUDIO leads there only when the component is
// present.
TEST(LVideoInputDispatch, OpenVideoFileTriesTheBackEndsInOrder) {
  struct Case {
    const char* what;
    const wchar_t* name;
    size_t bytes;
    Fakes fakes;
    const char* calls;
    bool video;
    uint8_t audioStatus;
    bool protectedMessage;
  };
  // Starts from the default Fakes and applies a row's changes, so the table names just what
  // differs.
  auto with = [](auto change) {
    Fakes f;
    change(f);
    return f;
  };
  const Case cases[] = {
      {"refused extension: no back end", L"setup.exe", 100, with([](Fakes& f) { f.ffVideo = true; }), "", false,
       L_STREAM_NULL, false},
      {"empty file: no back end", L"empty.mp4", 0, with([](Fakes& f) { f.ffVideo = true; }), "", false, L_STREAM_NULL,
       false},
      {"FFmpeg opens at the first try", L"clip.mp4", 100, with([](Fakes& f) { f.ffVideo = true, f.ffAudio = A_GOOD; }),
       "ff", true, L_STREAM_GOOD, false},
      {"FFmpeg fails twice, DirectShow opens", L"clip.mp4", 100,
       with([](Fakes& f) { f.dsVideo = true, f.dsAudio = A_GOOD; }), "ff ff ds", true, L_STREAM_GOOD, false},
      {"OpenDML AVI goes to FFmpeg once", L"big.avi", 100, with([](Fakes& f) { f.openDml = true, f.ffVideo = true; }),
       "ff", true, L_STREAM_NULL, false},
      {"without the component only the offering call", L"clip.mp4", 100,
       with([](Fakes& f) { f.installed = false, f.dsVideo = true, f.dsAudio = A_GOOD; }), "ff ds", true, L_STREAM_GOOD,
       false},
      {"nothing opens: null handles", L"clip.mkv", 100, with([](Fakes& f) { f.dsAudio = A_GOOD; }), "ff ff ds", false,
       L_STREAM_NULL, false},
      {"audio-only file: null handles", L"song.mp4", 100,
       with([](Fakes& f) { f.ffAudio = A_GOOD, f.dsAudio = A_GOOD; }), "ff ff ds", false, L_STREAM_NULL, false},
      {"DirectShow without sound, no component: no prompt", L"clip.avi", 100,
       with([](Fakes& f) { f.installed = false, f.dsVideo = true, f.dsAudio = A_NO_AUDIO; }), "ff ds", true,
       L_STREAM_NO_AUDIO, false},
      {"DirectShow without sound, component present: FFmpeg asked", L"clip.avi", 100,
       with([](Fakes& f) { f.dsVideo = true, f.dsAudio = A_NO_AUDIO, f.ffAudioOnly = A_GOOD; }), "ff ff ds ffa", true,
       L_STREAM_GOOD, false},
      {"DirectShow sound failed: FFmpeg's sound", L"clip.avi", 100,
       with([](Fakes& f) { f.installed = false, f.dsVideo = true, f.ffAudioOnly = A_GOOD; }), "ff ds ffa", true,
       L_STREAM_GOOD, false},
      {"Windows Media opens with sound", L"clip.WMV", 100, with([](Fakes& f) { f.wmVideo = true, f.wmAudio = A_GOOD; }),
       "wm", true, L_STREAM_GOOD, false},
      {"Windows Media without sound", L"clip.wmv", 100,
       with([](Fakes& f) { f.wmVideo = true, f.wmAudio = A_NO_AUDIO; }), "wm", true, L_STREAM_NO_AUDIO, false},
      {"Windows Media sound failed: FFmpeg's sound", L"clip.asf", 100,
       with([](Fakes& f) { f.wmVideo = true, f.ffAudioOnly = A_GOOD; }), "wm ffa", true, L_STREAM_GOOD, false},
      {"protected Windows Media: the message, nothing else", L"drm.wmv", 100,
       with([](Fakes& f) { f.wmProtected = true, f.ffVideo = true; }), "wm", false, L_STREAM_NULL, true},
      {"Windows Media codec missing: on to FFmpeg", L"clip.wmv", 100,
       with([](Fakes& f) { f.wmVideo = true, f.wmCodecMissing = true, f.ffVideo = true, f.ffAudio = A_GOOD; }), "wm ff",
       true, L_STREAM_GOOD, false},
      {"Windows Media fails: its half result is dropped", L"clip.wmv", 100,
       with([](Fakes& f) { f.wmAudio = A_GOOD, f.ffVideo = true; }), "wm ff", true, L_STREAM_NULL, false},
  };
  ktest::TempDir dir;
  for (const Case& c : cases) {
    // A fresh copy per case, because Note appends to it and the table is const. Declared before
    // the scope, it outlives the pointer to it.
    Fakes fakes = c.fakes;
    FakeBackendsScope scope(&fakes);
    const std::wstring path = MakeFile(dir, c.name, c.bytes);
    ErrorRecorder errors;
    // Both handles start out good, so a failed open that left them untouched would be noticed.
    LFrameSourceRef video(new ktest::KNumberedFrames(L_PIXEL_FORMAT_BGRA32, 8, 8, 25.0, 1));  // replaced
    LSampleStreamRef audio = MakeAudio(A_GOOD);                                               // replaced
    OpenVideoFile(&errors, path.c_str(), &video, &audio);
    EXPECT_EQ(c.calls, fakes.calls) << c.what;
    EXPECT_EQ(c.video, video.IsGood()) << c.what;
    if (!c.video) {
      // Being not good is not enough: the handle must hold the shared null source itself.
      EXPECT_EQ(LNullFrameSource::Get(), video.Get()) << c.what;
    }
    EXPECT_EQ(c.audioStatus, AudioStatus(audio)) << c.what;
    EXPECT_EQ(c.protectedMessage ? 1u : 0u, errors.errors.size()) << c.what;
    // EXPECT_EQ carries on after a mismatch, so the emptiness check guards errors[0].
    if (c.protectedMessage && !errors.errors.empty()) {
      EXPECT_EQ(L"Could not open protected file.", errors.errors[0]) << c.what;
    }
  }
}

// The fake FFmpeg would open the file if asked, so an empty call string shows that the missing
// file is caught first. A null cancel object is accepted too.
TEST(LVideoInputDispatch, MissingFileOpensNothing) {
  Fakes fakes;
  fakes.ffVideo = true;
  FakeBackendsScope scope(&fakes);
  LFrameSourceRef video;
  LSampleStreamRef audio;
  OpenVideoFile(nullptr, L"Z:\\no such folder\\clip.mp4", &video, &audio);
  EXPECT_FALSE(video.IsGood());
  EXPECT_TRUE(OpenVideoFileAudio(nullptr, L"Z:\\no such folder\\clip.mp4").IsBad());
  EXPECT_EQ("", fakes.calls);
}

// For ".wma", Windows Media is asked first, but its good stream is not used: "wma ffa" follows.
// What counts from that call is the protected flag, which ends the attempt with a message.
TEST(LVideoInputDispatch, OpenVideoFileAudioTriesFfmpegThenDirectShow) {
  struct Case {
    const char* what;
    const wchar_t* name;
    size_t bytes;
    Fakes fakes;
    const char* calls;
    uint8_t status;
    bool protectedMessage;
  };
  auto with = [](auto change) {
    Fakes f;
    change(f);
    return f;
  };
  const Case cases[] = {
      {"refused", L"readme.txt", 10, with([](Fakes& f) { f.ffAudioOnly = A_GOOD; }), "", L_STREAM_NULL, false},
      {"empty", L"song.mp4", 0, with([](Fakes& f) { f.ffAudioOnly = A_GOOD; }), "", L_STREAM_NULL, false},
      {"FFmpeg", L"song.m4a", 10, with([](Fakes& f) { f.ffAudioOnly = A_GOOD; }), "ffa", L_STREAM_GOOD, false},
      {"DirectShow after FFmpeg", L"song.mp4", 10, with([](Fakes& f) { f.dsAudioOnly = A_GOOD; }), "ffa dsa",
       L_STREAM_GOOD, false},
      {"no sound in the file: status 18 kept", L"mute.mp4", 10, with([](Fakes& f) { f.dsAudioOnly = A_NO_AUDIO; }),
       "ffa dsa", L_STREAM_NO_AUDIO, false},
      {"nothing: the null stream", L"song.mp4", 10, Fakes(), "ffa dsa", L_STREAM_NULL, false},
      {"Windows Media asked first, its stream unused", L"song.wma", 10,
       with([](Fakes& f) { f.wmAudio = A_GOOD, f.ffAudioOnly = A_GOOD; }), "wma ffa", L_STREAM_GOOD, false},
      {"protected", L"drm.wma", 10, with([](Fakes& f) { f.wmProtected = true, f.ffAudioOnly = A_GOOD; }), "wma",
       L_STREAM_NULL, true},
  };
  ktest::TempDir dir;
  for (const Case& c : cases) {
    Fakes fakes = c.fakes;
    FakeBackendsScope scope(&fakes);
    const std::wstring path = MakeFile(dir, c.name, c.bytes);
    ErrorRecorder errors;
    const LSampleStreamRef audio = OpenVideoFileAudio(&errors, path.c_str());
    EXPECT_EQ(c.calls, fakes.calls) << c.what;
    EXPECT_EQ(c.status, AudioStatus(audio)) << c.what;
    // ASSERT leaves the whole test on a mismatch, so errors[0] needs no guard below.
    ASSERT_EQ(c.protectedMessage ? 1u : 0u, errors.errors.size()) << c.what;
    if (c.protectedMessage) {
      EXPECT_EQ(L"Could not open protected file.", errors.errors[0]) << c.what;
    }
  }
}

// Opening the video still makes the first "ff" call, then stops before DirectShow, which would
// have succeeded. The sound-only path stops before any call.
TEST(LVideoInputDispatch, CancelStopsBeforeTheNextBackEnd) {
  Fakes fakes;
  fakes.ffAudioOnly = A_GOOD;
  fakes.dsVideo = true;
  FakeBackendsScope scope(&fakes);
  ktest::TempDir dir;
  const std::wstring path = MakeFile(dir, L"clip.mp4", 10);
  ktest::CancelAfter cancelled(0);
  LFrameSourceRef video;
  LSampleStreamRef audio;
  OpenVideoFile(&cancelled, path.c_str(), &video, &audio);
  EXPECT_FALSE(video.IsGood());
  EXPECT_EQ("ff", fakes.calls);
  fakes.calls.clear();
  EXPECT_TRUE(OpenVideoFileAudio(&cancelled, path.c_str()).IsBad());
  EXPECT_EQ("", fakes.calls);
}

// The file need not exist, as the fakes ignore the path: the installed flag alone switches from
// 4000 to 3000. The null path is tried after the call string was compared, so there just the
// result 0 is checked.
TEST(LVideoInputDispatch, ProbeMediaInfoAsksTheInstalledBackEnd) {
  Fakes fakes;
  fakes.ffDuration = 4000;
  fakes.dsDuration = 3000;
  FakeBackendsScope scope(&fakes);
  EXPECT_EQ(4000, ProbeMediaInfo(L"Z:\\clip.mp4"));
  fakes.installed = false;
  EXPECT_EQ(3000, ProbeMediaInfo(L"Z:\\clip.mp4"));
  EXPECT_EQ("ffd dsd", fakes.calls);
  EXPECT_EQ(0, ProbeMediaInfo(nullptr));
}

}  // namespace

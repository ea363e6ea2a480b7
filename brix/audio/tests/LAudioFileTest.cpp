#include "audio/LAudioFile.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "KTestSupport.h"
#include "KWavBytes.h"
#include "LTestSampleStreams.h"
#include "gen/LCancelCheck.h"
#include "gen/LFile.h"

namespace {

// What the fake ways did, in order, and what each answers: 0 a good stream
// (or a written WAV), 1 cancelled, anything else (the default) a failure.
std::vector<std::string> gCalls;
std::map<std::string, int> gAnswers;
bool gProtected = false;
bool gAudioOutput = true;
std::wstring gFolder;

int Answer(const char* name) {
  gCalls.push_back(name);
  const auto found = gAnswers.find(name);
  return found == gAnswers.end() ? 2 : found->second;
}

// 100 frames of a 441 Hz tone at 44,100 Hz stereo.
LSampleStreamRef Tone() { return MakeVectorStream(44100, 2, MakeSine(44100, 2, 100, 441, 0.5)); }

template <const char* Name>
LSampleStreamRef FakeReader(const wchar_t*) {
  return Answer(Name) == 0 ? Tone() : LSampleStreamRef::Error(L_STREAM_FORMAT_DEFAULTED);
}
template <const char* Name>
LSampleStreamRef FakeContextReader(const wchar_t*, LAudioImportContext&) {
  return Answer(Name) == 0 ? Tone() : LSampleStreamRef::Error(L_STREAM_FORMAT_DEFAULTED);
}
template <const char* Name>
bool FakeAskingReader(const wchar_t*, LAudioImportContext&, LSampleStreamRef* stream) {
  const int answer = Answer(Name);
  stream->Assign(answer == 0 ? Tone() : LSampleStreamRef::Error(L_STREAM_FORMAT_DEFAULTED));
  return answer != 1;
}
bool WriteToneWav(const wchar_t* path) {
  LSampleSinkRef sink = CreateWavFileSink(path, 44100, 2);
  std::vector<float> tone = MakeSine(44100, 2, 100, 441, 0.5);
  sink->Write(tone.data(), 100);
  return !sink.IsBad();
}
template <const char* Name>
int FakeDecoder(const wchar_t*, wchar_t* output, LAudioImportContext&) {
  const int answer = Answer(Name);
  if (answer == 0) WriteToneWav(output);
  // 3: it ends well but writes what no WAV reader accepts.
  if (answer == 3) return ktest::WriteFileBytes(output, "not a WAV file") ? 0 : 2;
  return answer;
}

constexpr char kWav[] = "wav", kMp3[] = "mp3", kVoc[] = "voc", kRcaVoc[] = "rcaVoc", kVox[] = "vox",
               kProgram[] = "program", kSox[] = "sox", kChild[] = "child", kDss[] = "dss", kWavPack[] = "wavPack";

// The steps of the table with fakes in the rows the cases use, the rest
// absent; restored when the test ends.
class AudioFileDispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = GetAudioImportSteps();
    gCalls.clear();
    gAnswers.clear();
    gProtected = false;
    gAudioOutput = true;
    LAudioImportSteps steps;
    steps.wav = FakeReader<kWav>;
    steps.mp3 = FakeReader<kMp3>;
    steps.voc = FakeReader<kVoc>;
    steps.rcaVoc = [](const wchar_t*, wchar_t* output, LAudioImportContext&) {
      // It names a WAV of its own beside the temporary one.
      const int answer = Answer(kRcaVoc);
      wcscpy(output, (gFolder + L"\\rca.wav").c_str());
      if (answer == 0) WriteToneWav(output);
      return answer;
    };
    steps.vox = FakeAskingReader<kVox>;
    steps.decoderProgram = FakeDecoder<kProgram>;
    steps.sox = FakeDecoder<kSox>;
    steps.isSoxExtension = [](const wchar_t* e) { return wcscmp(e, L".wav") == 0 || wcscmp(e, L".mp3") == 0; };
    steps.directShow = FakeDecoder<kChild>;
    steps.dss = FakeDecoder<kDss>;
    steps.wavPack = FakeDecoder<kWavPack>;
    steps.hasAudioOutput = [] { return gAudioOutput; };
    steps.isProtectedWindowsMedia = [](const wchar_t*) {
      gCalls.push_back("protected?");
      return gProtected;
    };
    steps.openFfmpegAudio = [](LResult* result, LSampleStreamRef* stream, const wchar_t*, LAudioImportContext&) {
      const int answer = Answer("ffmpeg");
      *result = answer == 0 ? L_DONE : answer == 1 ? L_CANCELLED : L_FAILED;
      if (answer == 0) stream->Assign(Tone());
    };
    steps.tempFolder = dir_.Path().c_str();
    gFolder = dir_.Path();
    GetAudioImportSteps() = steps;
  }
  void TearDown() override { GetAudioImportSteps() = saved_; }

  // A file of the name holding the bytes (four zero bytes by default).
  std::wstring File(const wchar_t* name, const std::string& bytes = std::string(4, '\0')) {
    const std::wstring path = dir_.File(name);
    EXPECT_TRUE(ktest::WriteFileBytes(path, bytes));
    return path;
  }

  ktest::TempDir dir_;
  LAudioImportSteps saved_;
};

struct DispatchCase {
  const wchar_t* name;
  std::map<std::string, int> answers;
  std::vector<std::string> calls;
  LResult result;
  bool noAudioOutput = false;
  bool protectedMedia = false;
  std::string bytes = std::string(4, '\0');
};

TEST_F(AudioFileDispatch, TriesTheWaysOfEachExtensionInOrder) {
  const std::vector<DispatchCase> cases = {
      // The extension is lower-cased before the rows are matched.
      {L"SONG.WAV", {{"wav", 0}}, {"wav"}, L_DONE},
      // A WAV the reader rejects: SoX, the child job, then FFmpeg.
      {L"a.wav", {}, {"wav", "sox", "child", "ffmpeg"}, L_FAILED},
      {L"a.wav", {{"ffmpeg", 0}}, {"wav", "sox", "child", "ffmpeg"}, L_DONE},
      {L"a.mp3", {{"sox", 0}}, {"mp3", "sox"}, L_DONE},
      {L"a.mp3", {{"child", 0}}, {"mp3", "sox", "child"}, L_DONE},
      // No extension: straight to the child job and FFmpeg.
      {L"noextension", {}, {"child", "ffmpeg"}, L_FAILED},
      // A ".act" that is a RIFF file skips the decoder program.
      {L"a.act", {}, {"child", "ffmpeg"}, L_FAILED, false, false, "RIFF"},
      {L"b.act", {}, {"program", "child", "ffmpeg"}, L_FAILED},
      {L"a.ogg", {{"program", 0}}, {"program"}, L_DONE},
      {L"a.ogg", {{"program", 1}}, {"program"}, L_CANCELLED},
      // A WAV the reader refuses after the program wrote it goes on to the
      // child job, which writes the same temporary file again.
      {L"a.spx", {{"program", 3}, {"child", 0}}, {"program", "child"}, L_DONE},
      {L"a.mpdp", {}, {"child"}, L_FAILED},
      // A protected Windows Media file never reaches FFmpeg.
      {L"a.wma", {}, {"child", "protected?"}, L_FAILED, false, true},
      {L"a.wma", {}, {"child", "protected?", "ffmpeg"}, L_FAILED},
      // A failed DSS decode goes to FFmpeg only with a sound output device.
      {L"a.dss", {}, {"dss"}, L_FAILED, true},
      {L"a.dss", {}, {"dss", "ffmpeg"}, L_FAILED},
      {L"a.wv", {{"wavPack", 1}}, {"wavPack"}, L_CANCELLED},
      {L"a.wv", {}, {"wavPack", "ffmpeg"}, L_FAILED},
      // A VOC the reader has no decoder for goes to the RCA decoder.
      {L"a.voc", {{"voc", 5}, {"rcaVoc", 0}}, {"voc", "rcaVoc"}, L_DONE},
      {L"a.vox", {{"vox", 1}}, {"vox"}, L_CANCELLED},
      {L"a.ra", {{"ffmpeg", 1}}, {"ffmpeg"}, L_CANCELLED},
  };
  for (const DispatchCase& c : cases) {
    SCOPED_TRACE(testing::Message() << std::string(c.name, c.name + wcslen(c.name)));
    gCalls.clear();
    gAnswers = c.answers;
    gAudioOutput = !c.noAudioOutput;
    gProtected = c.protectedMedia;
    // The VOC reader's "no decoder" is its stream status 5.
    if (c.answers.count("voc")) {
      GetAudioImportSteps().voc = [](const wchar_t*) {
        gCalls.push_back("voc");
        return LSampleStreamRef::Error(L_STREAM_NO_DECODER);
      };
    }
    const std::wstring path = File(c.name, c.bytes);
    LNeverCancel never;
    LAudioImportContext context(never);
    LResult result = L_DONE;
    LSampleStreamRef stream;
    OpenAudioFile(&result, &stream, path.c_str(), context);
    EXPECT_EQ(c.calls, gCalls);
    EXPECT_EQ(c.result, result);
    if (result == L_DONE) {
      ASSERT_FALSE(stream.IsBad());
      EXPECT_EQ(44100, stream->Rate());
      EXPECT_EQ(2, stream->Channels());
      EXPECT_EQ(100, stream->GetLength());
    }
    stream.Release();
    // No temporary file outlives the call or its stream.
    EXPECT_FALSE(PathExists(dir_.File(L"Temp1.wav").c_str()));
    EXPECT_FALSE(PathExists(dir_.File(L"Temp1.lck").c_str()));
    GetAudioImportSteps().voc = FakeReader<kVoc>;
  }
}

// A user who cancelled before the decoder program would start stops every
// later way; the lock file is gone when the call returns, and a decoded
// temporary WAV goes with its stream.
TEST_F(AudioFileDispatch, CancelStopsAndTheTemporaryFilesGo) {
  struct Cancelled : LNeverCancel {
    bool IsCancelled() override { return true; }
  } cancelled;
  LAudioImportContext stopped(cancelled);
  LResult result = L_DONE;
  LSampleStreamRef stream;
  OpenAudioFile(&result, &stream, File(L"a.m4a").c_str(), stopped);
  EXPECT_EQ(L_CANCELLED, result);
  EXPECT_TRUE(gCalls.empty());

  gAnswers = {{"ffmpeg", 0}};
  LNeverCancel never;
  LAudioImportContext context(never);
  OpenAudioFile(&result, &stream, File(L"a.rm").c_str(), context);
  ASSERT_EQ(L_DONE, result);
  const std::wstring temp = dir_.File(L"Temp1.wav");
  EXPECT_TRUE(PathExists(temp.c_str()));
  EXPECT_FALSE(PathExists(dir_.File(L"Temp1.lck").c_str()));
  // While the first stream reads Temp1.wav, a second import takes Temp2.
  LSampleStreamRef second;
  OpenAudioFile(&result, &second, File(L"b.rm").c_str(), context);
  ASSERT_EQ(L_DONE, result);
  EXPECT_TRUE(PathExists(dir_.File(L"Temp2.wav").c_str()));
  stream.Release();
  second.Release();
  EXPECT_FALSE(PathExists(temp.c_str()));
  EXPECT_FALSE(PathExists(dir_.File(L"Temp2.wav").c_str()));
}

// AMR output is raw 16-bit mono at 8,000 Hz, read where it was written and
// deleted with its stream; an empty output goes on to the child job.
TEST_F(AudioFileDispatch, AmrOutputIsReadAsRawSamples) {
  GetAudioImportSteps().rawPcm16 = DefaultAudioImportSteps().rawPcm16;
  GetAudioImportSteps().amr = [](const wchar_t*, wchar_t* output, LAudioImportContext&) {
    gCalls.push_back("amr");
    return ktest::WriteFileBytes(output, std::string(gAnswers.count("empty") ? 0 : 1600, '\x10')) ? 0 : 2;
  };
  LNeverCancel never;
  LAudioImportContext context(never);
  LResult result = L_FAILED;
  LSampleStreamRef stream;
  OpenAudioFile(&result, &stream, File(L"a.AMR").c_str(), context);
  ASSERT_EQ(L_DONE, result);
  EXPECT_EQ(8000, stream->Rate());
  EXPECT_EQ(1, stream->Channels());
  EXPECT_EQ(800, stream->GetLength());
  std::vector<float> samples(800);
  stream->Read(samples.data(), 800);
  EXPECT_FLOAT_EQ(0x1010 / 32767.0f, samples[799]);
  EXPECT_TRUE(PathExists(dir_.File(L"Temp1.wav").c_str()));
  stream.Release();
  EXPECT_FALSE(PathExists(dir_.File(L"Temp1.wav").c_str()));

  gCalls.clear();
  gAnswers = {{"empty", 1}};
  OpenAudioFile(&result, &stream, File(L"b.amr").c_str(), context);
  EXPECT_EQ(L_FAILED, result);
  EXPECT_EQ((std::vector<std::string>{"amr", "child", "ffmpeg"}), gCalls);
}

// Without the media module's back ends the last way fails; the reason is
// kept for the caller and not shown through the check.
TEST_F(AudioFileDispatch, LastWayWithoutBackEndFailsWithAReason) {
  GetAudioImportSteps().openFfmpegAudio = nullptr;
  struct Errors : LNeverCancel {
    void ReportError(const wchar_t* text) override { shown = text; }
    std::wstring shown;
  } errors;
  LAudioImportContext context(errors);
  LResult result = L_DONE;
  LSampleStreamRef stream;
  OpenAudioFile(&result, &stream, File(L"a.ac3").c_str(), context);
  EXPECT_EQ(L_FAILED, result);
  EXPECT_TRUE(errors.shown.empty());
  EXPECT_NE(nullptr, wcsstr(context.lastError, L"back end"));
}

TEST(AudioTempWav, TakesTheFirstNameNobodyHolds) {
  ktest::TempDir dir;
  const wchar_t* folder = dir.Path().c_str();
  // A leftover of an earlier run is deleted and its name reused.
  ASSERT_TRUE(ktest::WriteFileBytes(dir.File(L"Temp1.wav"), "old"));
  {
    LAudioTempWav first(folder);
    ASSERT_TRUE(first.IsHeld());
    EXPECT_EQ(1, first.Number());
    EXPECT_FALSE(PathExists(first.Path()));
    EXPECT_TRUE(PathExists(dir.File(L"Temp1.lck").c_str()));
    // Two holders at once take different names.
    LAudioTempWav second(folder);
    EXPECT_EQ(2, second.Number());
  }
  EXPECT_FALSE(PathExists(dir.File(L"Temp1.lck").c_str()));
  EXPECT_FALSE(PathExists(dir.File(L"Temp2.lck").c_str()));

  // A lock another handle holds (another instance) moves on to n = 2, and so
  // does a WAV that is open elsewhere and cannot be deleted.
  HANDLE lock = CreateFileW(dir.File(L"Temp1.lck").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, lock);
  EXPECT_EQ(2, LAudioTempWav(folder).Number());
  CloseHandle(lock);
  ASSERT_TRUE(ktest::WriteFileBytes(dir.File(L"Temp1.wav"), "busy"));
  HANDLE open = CreateFileW(dir.File(L"Temp1.wav").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                            nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, open);
  EXPECT_EQ(2, LAudioTempWav(folder).Number());
  CloseHandle(open);
  EXPECT_EQ(1, LAudioTempWav(folder).Number());
}

// The program's own table opens a WAV by the WAV reader, whatever the case
// of its extension.
TEST(AudioFile, OwnReadersByExtension) {
  ktest::TempDir dir;
  const std::string wav = ktest::Riff(ktest::Chunk("fmt ", ktest::FmtBody(1, 1, 8000, 16)) +
                                      ktest::Chunk("data", std::string(8, '\1')));
  ASSERT_TRUE(ktest::WriteFileBytes(dir.File(L"a.WAV"), wav));
  LNeverCancel never;
  LAudioImportContext context(never);
  LResult result = L_FAILED;
  LSampleStreamRef stream;
  OpenAudioFile(&result, &stream, dir.File(L"a.WAV").c_str(), context);
  ASSERT_EQ(L_DONE, result);
  EXPECT_EQ(8000, stream->Rate());
  EXPECT_EQ(4, stream->GetLength());
}

}  // namespace

/*
 * Opens a sound file as a sample stream, choosing the way by its lower-cased extension. Stage 1
 * tries a reader on the file itself. If that gives no good stream, stage 2 claims a numbered
 * temporary WAV for decoders to write, falling back to the decoding child job and then to the
 * FFmpeg back end. The steps are function pointers in one table shared by the process, and the
 * back ends must be installed there before the last way can decode. Error reports are kept in the
 * caller's context, and a cancel from a decoder ends the whole chain.
 */
#include "audio/LAudioFile.h"

#include <cstring>
#include <cwchar>
#include <initializer_list>
#include <new>

#include "audio/LAudioCache.h"
#include "audio/LAudioDecoderPrograms.h"
#include "audio/LAudioJobs.h"
#include "audio/LAudioReaders.h"
#include "audio/LAudioTask.h"
#include "audio/LCdAudio.h"
#include "audio/LDictation.h"
#include "audio/LFlacFile.h"
#include "audio/LMidiRender.h"
#include "audio/LMohFile.h"
#include "audio/LMp3File.h"
#include "audio/LRawAudio.h"
#include "audio/LSoundPlayer.h"
#include "gen/LCancelCheck.h"
#include "gen/LFile.h"
#include "gen/LPath.h"
#include "gen/LProcess.h"
#include "gen/LString.h"

namespace {

// The highest n tried for "Temp<n>.wav".
constexpr int kMaxTempNumber = 1000;

// Raw 16-bit samples of a decoder's output file, deleted with the stream.
class LAudioFileRawTempStream : public LSampleFilter {
 public:
  // The path is copied because it comes from a LAudioTempWav, which is gone before the stream is.
  LAudioFileRawTempStream(const LSampleStreamRef& inner, const wchar_t* path) : LSampleFilter(inner) {
    CopyStringBoundedW260(path, path_);
  }
  ~LAudioFileRawTempStream() override {
    // The base class would drop its reader only after this body has run. Releasing it here closes
    // a file it holds open before the delete.
    upstream_.Release();
    DeleteFileRetry(L_RETRY_MOVE_MS, path_);
  }
  void Read(float* dst, int frames) override { upstream_->Read(dst, frames); }

 private:
  wchar_t path_[MAX_PATH];
};

LSampleStreamRef OpenRawPcm16(const wchar_t* path, int32_t rate, int channels) {
  LRawAudioSettings settings;
  settings.sampleRate = rate;
  settings.channels = uint8_t(channels);
  settings.codec = L_RAW_CODEC_PCM16_LE;
  return OpenRawAudioFile(settings, path);
}

// The headerless formats read with the settings of their section, asked for
// first when the context allows dialogs.
bool OpenVoxWithSettings(const wchar_t* path, LAudioImportContext& context, LSampleStreamRef* stream) {
  LRawAudioSettings settings = LoadRawAudioSettings(L"VoxAudio", 8000, L_RAW_CODEC_VOX_ADPCM);
  if (context.allowDialogs && !AskVoxAudioSettings(settings, context.parent)) return false;
  stream->Assign(OpenRawAudioFile(settings, path));
  // True says only that the settings were not dismissed. A file that could not be opened comes
  // back as a bad stream, which Take turns down in AskingRow.
  return true;
}
bool OpenRawWithSettings(const wchar_t* path, LAudioImportContext& context, LSampleStreamRef* stream) {
  LRawAudioSettings settings = LoadRawAudioSettings(L"RawAudio", 44100, L_RAW_CODEC_PCM16_LE);
  if (context.allowDialogs && !AskRawAudioSettings(settings, context.parent)) return false;
  stream->Assign(OpenRawAudioFile(settings, path));
  return true;
}

LSampleStreamRef OpenAupWithContext(const wchar_t* path, LAudioImportContext& context) {
  return OpenAupFile(path, context.cancel);
}
LSampleStreamRef OpenMidiWithContext(const wchar_t* path, LAudioImportContext& context) {
  return OpenMidiFile(path, context.cancel);
}
LSampleStreamRef OpenDctWithContext(const wchar_t* path, LAudioImportContext& context) {
  return OpenDctFile(path, context.cancel);
}

// A decoder program run into the given output (or, for those that choose
// it, into the output they name).
template <LResult (*Run)(AudioDecoderRequest&)>
int RunDecoderProgram(const wchar_t* source, wchar_t* output, LAudioImportContext& context) {
  AudioDecoderRequest request;
  request.source = source;
  request.cancel = &context.cancel;
  // The name goes both ways. RunIntoOutput needs it filled in beforehand, while RunOnTemporaryCopy
  // puts in a WAV name of its own, so it is copied back afterwards. The caller's buffer must hold
  // 260 units.
  CopyStringBoundedW260(output, request.output);
  const LResult result = Run(request);
  CopyStringBoundedW260(request.output, output);
  return result;
}

int ConvertDart(const wchar_t* source, wchar_t* output, LAudioImportContext& context) {
  return ConvertDartFile(source, output, context.cancel);
}
int DecodeDs2(const wchar_t* source, const wchar_t* output, int32_t* rate, LAudioImportContext& context) {
  Ds2DecodeRequest request;
  request.source = source;
  request.output = output;
  const LResult result = DecodeDs2File(context.cancel, request);
  *rate = request.sampleRate;
  return result;
}
int DecodeDvs(const wchar_t* source, wchar_t* output, LAudioImportContext& context) {
  return DecodeDvsFile(context.cancel, source, output);
}
int RipCdTrack(const wchar_t* source, wchar_t* output, LAudioImportContext& context) {
  return RipCdTrackToWav(source, output, context.cancel);
}

// A child job whose block is the source and the output path, units each.
int RunPathsJob(const wchar_t* job, size_t units, const wchar_t* source, const wchar_t* output,
                LAudioImportContext& context) {
  // Each path needs room for its terminating zero: with 260 units, 259 characters fit and 260
  // fail. The source then starts at unit 0 of the block and the output at unit 260, in 520 units
  // altogether.
  if (wcslen(source) >= units || wcslen(output) >= units) return L_FAILED;
  wchar_t* block = new (std::nothrow) wchar_t[2 * units]();
  if (!block) return L_FAILED;
  wcscpy(block, source);
  wcscpy(block + units, output);
  // Preset to failure, so a run that leaves it untouched does not count as success.
  LResult result = L_FAILED;
  RunSubProcessSelf(&result, context.cancel, block, DWORD(2 * units * sizeof(wchar_t)), job, true);
  delete[] block;
  return result;
}
// "DSSDecode": two paths of 260 units.
int DecodeDssInChildJob(const wchar_t* source, wchar_t* output, LAudioImportContext& context) {
  return RunPathsJob(L_JOB_DSS_DECODE, L_JOB_DSS_DECODE_BLOCK / sizeof(wchar_t) / 2, source, output, context);
}
// "DirectXAudioDecoding": two paths of 780 units.
int DecodeInChildJob(const wchar_t* source, wchar_t* output, LAudioImportContext& context) {
  return RunPathsJob(L_JOB_DIRECTX_AUDIO_DECODING, L_JOB_DIRECTX_AUDIO_DECODING_BLOCK / sizeof(wchar_t) / 2, source,
                     output, context);
}

bool HasSoundOutput() { return GetWaveOutDeviceCount() > 0 || GetDirectSoundDeviceCount() > 0; }

// The extension lower-cased in A-Z only.
void GetLowerExtension(const wchar_t* path, wchar_t* extension260) {
  // Lowering once here lets IsOneOf and Is compare with plain wcscmp, so the extensions they are
  // given must be written in lower case.
  GetFileExtension(extension260, path);
  for (wchar_t* c = extension260; *c; ++c) {
    if (*c >= L'A' && *c <= L'Z') *c = wchar_t(*c - L'A' + L'a');
  }
}

bool IsOneOf(const wchar_t* extension, std::initializer_list<const wchar_t*> list) {
  for (const wchar_t* e : list) {
    if (wcscmp(extension, e) == 0) return true;
  }
  return false;
}

bool StartsWithRiff(const wchar_t* path) {
  LFile file = LFile::OpenForReadNoRetry(path);
  char head[4] = {};
  DWORD got = 0;
  return file.IsOpen() && ReadFile(file.Handle(), head, 4, &got, nullptr) && got == 4 && memcmp(head, "RIFF", 4) == 0;
}

// The caller's check without its error reports: they are kept as the
// context's last error.
class LAudioFileQuietCheck : public LCancelCheckForwarder {
 public:
  // The buffer is kept by pointer, so it must outlive the check and hold 260 units. Each report
  // replaces the one before.
  LAudioFileQuietCheck(LCancelCheck& inner, wchar_t* error260) : LCancelCheckForwarder(inner), error_(error260) {}
  void ReportError(const wchar_t* text) override { CopyStringBoundedW260(text ? text : L"", error_); }

 private:
  wchar_t* error_;
};

// The table is built on the first call. LAudioFileOpening keeps a reference to it, not a copy, so
// a change also reaches an opening under way.
LAudioImportSteps& StepsInEffect() {
  static LAudioImportSteps steps = DefaultAudioImportSteps();
  return steps;
}

// One call of OpenAudioFile.
class LAudioFileOpening {
 public:
  LAudioFileOpening(LResult* result, LSampleStreamRef* stream, const wchar_t* path, LAudioImportContext& context)
      : steps_(StepsInEffect()),
        result_(result),
        stream_(stream),
        path_(path),
        context_(context) {
    GetLowerExtension(path, ext_);
  }

  void Run() {
    *result_ = L_FAILED;
    // True means the call is settled, by a good stream or by a cancel. False sends the file on to
    // the decoders, even when its format has a reader: with the default table a refused .mp3 goes
    // to SoX, then to the child job, then to FFmpeg.
    if (DirectReaders()) return;
    LAudioTempWav temp(steps_.tempFolder);
    if (!temp.IsHeld()) {
      context_.cancel.ReportError(L"No temporary file for decoding the sound could be created.");
      return;
    }
    // temp_ is valid only while Decoders runs, so Temp() must not be used in stage 1. When temp
    // goes out of scope, its destructor deletes a WAV that no stream holds open.
    temp_ = &temp;
    Decoders();
  }

 private:
  // Where a stage 2 step leads: to the child job, to LastWay, or out. With kEnd, *result_ already
  // holds the answer.
  enum Way { kDirectShow, kLast, kEnd };

  bool Is(const wchar_t* extension) const { return wcscmp(ext_, extension) == 0; }
  bool Is(std::initializer_list<const wchar_t*> list) const { return IsOneOf(ext_, list); }

  // Keeps a good stream: true when the call is done.
  bool Take(const LSampleStreamRef& stream) {
    // Even a bad stream is handed over, since the .voc row reads its status afterwards. Only a
    // good one changes *result_.
    stream_->Assign(stream);
    if (stream_->IsBad()) return false;
    *result_ = L_DONE;
    return true;
  }
  bool TakeReader(LAudioImportSteps::Reader reader) { return reader && Take(reader(path_)); }
  bool TakeContextReader(LAudioImportSteps::ContextReader reader) { return reader && Take(reader(path_, context_)); }
  // The temporary WAV a decoder wrote; a bad one is dropped (and deleted),
  // so that the next decoder may write the file again.
  bool TakeTempWav(const wchar_t* path) {
    if (Take(OpenTempWavFile(path))) return true;
    stream_->Reset();
    return false;
  }
  // The true returned here means that the call is done, not that it succeeded.
  bool Finish(int answer) {
    *result_ = answer == L_CANCELLED ? L_CANCELLED : L_FAILED;
    return true;
  }

  // A dialog-asking reader: false when the user dismissed the settings.
  bool AskingRow(LAudioImportSteps::AskingReader reader) {
    if (!reader) return false;
    LSampleStreamRef stream;
    if (!reader(path_, context_, &stream)) return Finish(L_CANCELLED);
    return Take(stream);
  }

  // A decoder that names the WAV it wrote: 1 ends, other failures and bad
  // output go on.
  bool NamedWavRow(LAudioImportSteps::Decoder decoder) {
    if (!decoder) return false;
    // Empty because the decoder chooses the name. For .qcp and RCA .voc it is the WAV beside a
    // temporary copy of the source; the LAudioTempWav does not exist yet at this stage.
    wchar_t output[MAX_PATH] = {};
    const int answer = decoder(path_, output, context_);
    if (answer == L_CANCELLED) return Finish(L_CANCELLED);
    return answer == L_DONE && TakeTempWav(output);
  }

  // Stage 1: true when the call is done.
  bool DirectReaders() {
    if (Is(L".wav")) return TakeReader(steps_.wav);
    if (Is(L".mp3")) return TakeReader(steps_.mp3);
    if (Is({L".aif", L".aiff", L".aifc"})) return TakeReader(steps_.aiff);
    if (Is(L".au")) return TakeReader(steps_.au);
    if (Is(L".aup")) return TakeContextReader(steps_.aup);
    if (Is(L".gsm")) return TakeReader(steps_.gsm);
    if (Is(L".flac")) return TakeReader(steps_.flac);
    if (Is(L".vox")) return AskingRow(steps_.vox);
    if (Is(L".qcp")) return NamedWavRow(steps_.qcp);
    if (Is(L".voc")) {
      if (!steps_.voc) return false;
      if (Take(steps_.voc(path_))) return true;
      // The RCA program is tried only for this status. After another error, or when the program
      // fails too, the file goes on to stage 2, where the default SoX list has .voc.
      return (*stream_)->Status() == L_STREAM_NO_DECODER && NamedWavRow(steps_.rcaVoc);
    }
    if (Is({L".raw", L".snd"})) return AskingRow(steps_.raw);
    if (Is(L".moh")) return TakeReader(steps_.moh);
    if (Is({L".mid", L".midi", L".smf"})) return TakeContextReader(steps_.midi);
    if (Is(L".aud")) return TakeReader(steps_.audioCache);
    return false;
  }

  // A decoder into the temporary WAV: 1 ends; success opens the file (bad
  // goes to onBad); failure goes to onFail.
  Way TempWavStep(LAudioImportSteps::Decoder decoder, Way onBad, Way onFail) {
    // A missing decoder counts as a failed one. onBad and onFail are separate for .dss, where a
    // failure may end the call while an unreadable WAV still goes to LastWay.
    if (!decoder) return onFail;
    const int answer = decoder(path_, Temp(), context_);
    if (answer == L_CANCELLED) return Cancelled();
    if (answer != L_DONE) return onFail;
    return TakeTempWav(Temp()) ? kEnd : onBad;
  }
  Way Cancelled() {
    *result_ = L_CANCELLED;
    return kEnd;
  }
  // The decoder signature takes a writable name because some decoders fill in their own. Those
  // given this one must leave it unchanged, since LAudioTempWav later deletes the file by that
  // path.
  wchar_t* Temp() { return const_cast<wchar_t*>(temp_->Path()); }

  // Raw 16-bit output of the AMR and DS2 decoders.
  bool TakeRawTemp(int32_t rate) {
    if (!steps_.rawPcm16) return false;
    if (GetFileSizeByName(Temp()) == 0) return false;
    LSampleStreamRef raw = steps_.rawPcm16(Temp(), rate, 1);
    if (raw.IsBad()) return false;
    // From here the stream owns the temporary file and deletes it when it is destroyed.
    return Take(LSampleStreamRef::FromPointer(new (std::nothrow) LAudioFileRawTempStream(raw, Temp())));
  }

  void Decoders() {
    Way way = Steps();
    if (way == kDirectShow) way = DirectShow();
    if (way == kLast) LastWay();
  }

  // The decoder program of the extension: 1 ends, a failure or bad output
  // goes to the child job; a cancel while it ran ends too.
  Way DecoderProgramStep() {
    if (!steps_.decoderProgram) return kDirectShow;
    const int answer = steps_.decoderProgram(path_, Temp(), context_);
    if (answer == L_CANCELLED) return Cancelled();
    if (answer != L_DONE) return kDirectShow;
    if (context_.cancel.IsCancelled()) return Cancelled();
    return TakeTempWav(Temp()) ? kEnd : kDirectShow;
  }

  // The decoding ways in their order.
  Way Steps() {
    if (Is(L".dct") && TakeContextReader(steps_.dct)) return kEnd;
    // A failed conversion ends the call. Only a finished one whose WAV cannot be read goes on, and
    // with the default table it reaches the child job.
    if (Is(L".dart") && steps_.dart) {
      const int answer = steps_.dart(path_, Temp(), context_);
      if (answer != L_DONE) {
        Finish(answer);
        return kEnd;
      }
      if (TakeTempWav(Temp())) return kEnd;
    }
    // An .act file with a RIFF header skips the decoder program. No later row names .act, nor does
    // the default SoX list, so it ends up at the child job.
    const bool riff = Is(L".act") && StartsWithRiff(path_);
    // This row must stand before the SoX test because the lists overlap: .ogg, .m4a, .mp4, .caf
    // and .sd2 are in both, and here they go to their own program.
    if (!riff && Is({L".spx", L".aac", L".oga", L".ogg", L".m4a", L".m4b", L".m4r", L".mp4", L".rec", L".rcd", L".mpc",
                     L".sd2", L".caf", L".act", L".shn", L".ape", L".opus"})) {
      if (context_.cancel.IsCancelled()) return Cancelled();
      return DecoderProgramStep();
    }
    // FLAC has a decoder program of its own: a file the own reader refused
    // goes to it rather than to the SoX decoder.
    if (Is(L".flac")) return DecoderProgramStep();
    if (Is(L".amr")) {
      if (!steps_.amr) return kDirectShow;
      const int answer = steps_.amr(path_, Temp(), context_);
      // Unlike .ds2 below, a failed AMR run ends the call; only output that cannot be opened goes
      // on to the child job.
      if (answer != L_DONE) {
        Finish(answer);
        return kEnd;
      }
      return TakeRawTemp(8000) ? kEnd : kDirectShow;
    }
    if (Is(L".ds2")) {
      if (!steps_.ds2) return kDirectShow;
      int32_t rate = 0;
      const int answer = steps_.ds2(path_, Temp(), &rate, context_);
      if (answer == L_CANCELLED) return Cancelled();
      if (answer != L_DONE) return kDirectShow;
      return TakeRawTemp(rate) ? kEnd : kDirectShow;
    }
    if (Is(L".dss")) {
      // If the child job fails, LastWay gets the file only when there is a sound output device;
      // otherwise the call ends with the L_FAILED that Run set. A WAV that was written but cannot
      // be read goes to LastWay either way.
      const Way onFail = steps_.hasAudioOutput && steps_.hasAudioOutput() ? kLast : kEnd;
      return TempWavStep(steps_.dss, kLast, onFail);
    }
    if (Is(L".dvs")) return TempWavStep(steps_.dvs, kLast, kLast);
    if (Is({L".ra", L".ram", L".rm", L".rmj", L".ac3"})) return kLast;
    if (Is(L".cda")) return TempWavStep(steps_.cdTrack, kLast, kLast);
    if (Is(L".wv")) return TempWavStep(steps_.wavPack, kLast, kLast);
    // Tested last, since the default list also names formats that have rows above, such as .flac
    // and .wv.
    if (steps_.isSoxExtension && steps_.isSoxExtension(ext_)) return TempWavStep(steps_.sox, kDirectShow, kDirectShow);
    return kDirectShow;
  }

  // D: the decoding child job.
  Way DirectShow() {
    if (steps_.guardDllSearchFolder) steps_.guardDllSearchFolder(path_);
    return TempWavStep(steps_.directShow, kLast, kLast);
  }

  // W: the Windows Media protection test, then the FFmpeg libraries.
  void LastWay() {
    *result_ = L_FAILED;
    // A protected file ends as L_FAILED without a report. When no test is installed, the file goes
    // on to FFmpeg.
    if (Is({L".wmv", L".wma"}) && steps_.isProtectedWindowsMedia && steps_.isProtectedWindowsMedia(path_)) return;
    if (Is(L".mpdp")) return;
    if (!steps_.openFfmpegAudio) {
      context_.cancel.ReportError(L"The sound could not be decoded: no media decoding back end is installed.");
      return;
    }
    LResult opened = L_FAILED;
    LSampleStreamRef sound;
    steps_.openFfmpegAudio(&opened, &sound, path_, context_);
    if (opened != L_DONE || sound.IsBad()) {
      *result_ = opened == L_CANCELLED ? L_CANCELLED : L_FAILED;
      return;
    }
    LStreamCopyTask task;
    wchar_t name[MAX_PATH];
    GetFileBaseName(path_, name);
    task.name = name;
    task.source = sound;
    // The back end's sound is copied whole into the temporary WAV, which is then opened like the
    // output of a decoder. A rate of 0 or less becomes 44100, while 22050 stays 22050.
    task.target = CreateWavFileSink(Temp(), sound->Rate() > 0 ? sound->Rate() : 44100, sound->Channels());
    if (task.target.IsBad()) return;
    const LResult copied = RunStreamCopyTask(context_.cancel, task);
    // The target must be released before the WAV is deleted or opened again, because only its
    // release completes the file.
    task.source.Release();
    sound.Release();
    task.target.Release();  // writes the final sizes
    // A copy cut short leaves a partial WAV, which is deleted. Its code is passed on unchanged, so
    // a cancel stays a cancel.
    if (copied != L_DONE) {
      DeleteFileW(Temp());
      *result_ = copied;
      return;
    }
    if (!TakeTempWav(Temp())) *result_ = L_FAILED;
  }

  LAudioImportSteps& steps_;
  LResult* result_;
  LSampleStreamRef* stream_;
  const wchar_t* path_;
  LAudioImportContext& context_;
  LAudioTempWav* temp_ = nullptr;
  wchar_t ext_[MAX_PATH] = {};
};

}  // namespace

// Leaves isProtectedWindowsMedia and openFfmpegAudio to InstallAudioImportBackends. It does not
// set tempFolder either; a null folder makes LAudioTempWav use the system's temporary folder.
LAudioImportSteps DefaultAudioImportSteps() {
  LAudioImportSteps steps;
  steps.wav = [](const wchar_t* path) { return OpenWavFile(path); };
  steps.mp3 = [](const wchar_t* path) { return OpenMp3File(path); };
  steps.aiff = OpenAiffFile;
  steps.au = OpenAuFile;
  steps.aup = OpenAupWithContext;
  steps.gsm = OpenGsmFile;
  steps.flac = OpenFlacFile;
  steps.voc = OpenVocFile;
  steps.vox = OpenVoxWithSettings;
  steps.qcp = RunDecoderProgram<RunQcpDecoder>;
  steps.rcaVoc = RunDecoderProgram<RunRcaVocDecoder>;
  steps.raw = OpenRawWithSettings;
  steps.moh = [](const wchar_t* path) { return OpenMohFile(path); };
  steps.midi = OpenMidiWithContext;
  steps.audioCache = OpenAudioCacheFile;
  steps.rawPcm16 = OpenRawPcm16;
  steps.dct = OpenDctWithContext;
  steps.dart = ConvertDart;
  steps.decoderProgram = RunDecoderProgram<RunAudioDecoderProgram>;
  steps.amr = RunDecoderProgram<RunAmrDecoder>;
  steps.ds2 = DecodeDs2;
  steps.dss = DecodeDssInChildJob;
  steps.dvs = DecodeDvs;
  steps.cdTrack = RipCdTrack;
  steps.wavPack = RunDecoderProgram<RunWavPackDecoder>;
  steps.sox = RunDecoderProgram<RunSoxDecoder>;
  steps.isSoxExtension = IsSoxExtension;
  steps.directShow = DecodeInChildJob;
  steps.hasAudioOutput = HasSoundOutput;
  steps.guardDllSearchFolder = GuardDllSearchFolder;
  return steps;
}

LAudioImportSteps& GetAudioImportSteps() { return StepsInEffect(); }

// Both entries are replaced at once, so a null argument removes what was installed before.
void InstallAudioImportBackends(bool (*isProtectedWindowsMedia)(const wchar_t* path),
                                void (*openFfmpegAudio)(LResult* result, LSampleStreamRef* stream, const wchar_t* path,
                                                        LAudioImportContext& context)) {
  StepsInEffect().isProtectedWindowsMedia = isProtectedWindowsMedia;
  StepsInEffect().openFfmpegAudio = openFfmpegAudio;
}

void OpenAudioFile(LResult* result, LSampleStreamRef* stream, const wchar_t* path, LAudioImportContext& context) {
  *result = L_FAILED;
  if (!path || !stream) return;
  // May hold text even after success, when one way reported an error and a later one opened the
  // file.
  context.lastError[0] = 0;
  LAudioFileQuietCheck quiet(context.cancel, context.lastError);
  // Steps that report through this context's check write into the caller's lastError. Both quiet
  // and inner end with this call, so a step must not keep them for its stream.
  LAudioImportContext inner(quiet, context.allowDialogs, context.parent);
  LAudioFileOpening(result, stream, path, inner).Run();
}

LAudioTempWav::LAudioTempWav(const wchar_t* folder) {
  wchar_t base[MAX_PATH] = {};
  if (folder) {
    CopyStringBoundedW260(folder, base);
  } else if (!GetTempPathW(MAX_PATH, base) || wcslen(base) >= MAX_PATH) {
    return;
  }
  const size_t length = wcslen(base);
  const wchar_t* separator = length && (base[length - 1] == L'\\' || base[length - 1] == L'/') ? L"" : L"\\";
  for (int n = 1; n <= kMaxTempNumber; ++n) {
    wchar_t wav[MAX_PATH], lock[MAX_PATH];
    if (_snwprintf(wav, MAX_PATH, L"%s%sTemp%d.wav", base, separator, n) < 0 ||
        _snwprintf(lock, MAX_PATH, L"%s%sTemp%d.lck", base, separator, n) < 0) {
      return;
    }
    // Share mode 0 makes a second open fail while this handle lives. Windows deletes the file with
    // the handle, even when the process ends abruptly, so no stale lock blocks the number.
    HANDLE handle = CreateFileW(lock, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      // Only a sharing violation means that the number is taken. Another error, such as a missing
      // folder, would come back for the next numbers too, so it ends the search.
      if (GetLastError() == ERROR_SHARING_VIOLATION) continue;
      return;
    }
    // A leftover of an earlier run is deleted; one still open (a stream of
    // an earlier import reads it) keeps its name taken.
    if (GetFileAttributesW(wav) != INVALID_FILE_ATTRIBUTES && !DeleteFileW(wav)) {
      CloseHandle(handle);
      continue;
    }
    lock_ = handle;
    number_ = n;
    CopyStringBoundedW260(wav, path_);
    return;
  }
}

LAudioTempWav::~LAudioTempWav() {
  if (lock_ == INVALID_HANDLE_VALUE) return;
  // What a decoder wrote and no stream took (a cancel, a file no reader
  // accepted) goes; a stream that reads the file keeps it open, and it goes
  // with that stream.
  DeleteFileW(path_);
  // The lock goes last because it guards the name. Released before the delete, it would let
  // another import claim the number and lose its new WAV.
  CloseHandle(lock_);
}

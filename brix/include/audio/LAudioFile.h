// Opening any importable sound file as a sample stream.
//
// OpenAudioFile chooses a reader by the file's extension. When no reader
// streams the format, or the chosen one fails, the file is decoded into a
// temporary WAV file ("Temp<n>.wav" in the temporary folder, guarded by a
// "Temp<n>.lck" lock file while the call runs) by a decoder program, a child
// job, a CD or dictation decoder or the media module's back ends, and read
// back through OpenTempWavFile, which deletes the file with its stream.
//
// The media module (brix/media) supplies the last way, the FFmpeg decode and
// the Windows Media protection test, through InstallAudioImportBackends:
// without it that way fails with an error text.
#pragma once

#include <windows.h>

#include <cstdint>

#include "audio/LSampleStream.h"
#include "audio/LWavFile.h"
#include "gen/LResult.h"

class LCancelCheck;

// What an import runs under: the cancel check that also takes the progress
// texts, whether the raw-format dialogs may be shown, and their parent.
// The ways that fail report nothing to the check (only the caller tells the
// user that the file could not be opened): the last reason a way gave is
// kept in lastError instead.
struct LAudioImportContext {
  explicit LAudioImportContext(LCancelCheck& check, uint8_t dialogs = 0, HWND owner = nullptr)
      : cancel(check),
        allowDialogs(dialogs),
        parent(owner) {}
  LCancelCheck& cancel;
  uint8_t allowDialogs = 0;
  HWND parent = nullptr;
  wchar_t lastError[260] = {};
};

// *result: L_DONE when *stream holds a good stream, L_CANCELLED when the user
// cancelled (or dismissed a raw-format dialog), L_FAILED when every way
// failed. *stream is assigned by every reader tried; on 1 and 2 it is of no
// use.
void OpenAudioFile(LResult* result, LSampleStreamRef* stream, const wchar_t* path, LAudioImportContext& context);

// The ways OpenAudioFile tries, one pointer each. A null pointer is a way
// that is not available: its row falls through as a failure. The defaults
// are the program's readers and decoders; tests replace rows to watch the
// order, the media module installs the back ends of the last way.
struct LAudioImportSteps {
  using Reader = LSampleStreamRef (*)(const wchar_t* path);
  using ContextReader = LSampleStreamRef (*)(const wchar_t* path, LAudioImportContext& context);
  // Decodes source into output (a WAV or raw samples): 0 written, 1
  // cancelled, else failed. A decoder that picks its own output name writes
  // it into output (260 units).
  using Decoder = int (*)(const wchar_t* source, wchar_t* output, LAudioImportContext& context);
  // As Decoder, also answering the sample rate of raw output.
  using RawDecoder = int (*)(const wchar_t* source, const wchar_t* output, int32_t* rate, LAudioImportContext& context);
  // A reader that may first ask for the format's settings: false when the
  // user dismissed the dialog.
  using AskingReader = bool (*)(const wchar_t* path, LAudioImportContext& context, LSampleStreamRef* stream);

  // Stage 1.
  Reader wav = nullptr;
  Reader mp3 = nullptr;
  Reader aiff = nullptr;
  Reader au = nullptr;
  ContextReader aup = nullptr;
  Reader gsm = nullptr;
  Reader flac = nullptr;
  AskingReader vox = nullptr;
  Decoder qcp = nullptr;
  Reader voc = nullptr;
  Decoder rcaVoc = nullptr;
  AskingReader raw = nullptr;
  Reader moh = nullptr;
  ContextReader midi = nullptr;
  Reader audioCache = nullptr;
  // Raw 16-bit little-endian samples at a rate and channel count (the
  // output of the AMR and DS2 decoders).
  LSampleStreamRef (*rawPcm16)(const wchar_t* path, int32_t rate, int channels) = nullptr;

  // Stage 2.
  ContextReader dct = nullptr;
  Decoder dart = nullptr;
  Decoder decoderProgram = nullptr;  // the decoder program of the extension
  Decoder amr = nullptr;
  RawDecoder ds2 = nullptr;
  Decoder dss = nullptr;
  Decoder dvs = nullptr;
  Decoder cdTrack = nullptr;
  Decoder wavPack = nullptr;
  Decoder sox = nullptr;
  bool (*isSoxExtension)(const wchar_t* extension) = nullptr;  // lower-case, with the dot
  Decoder directShow = nullptr;                                // the decoding child job ("D")
  bool (*hasAudioOutput)() = nullptr;
  void (*guardDllSearchFolder)(const wchar_t* path) = nullptr;

  // The folder of the temporary WAV; null: the user's temporary folder.
  const wchar_t* tempFolder = nullptr;

  // The last way ("W"), installed by the media module.
  // True when a Windows Media reader finds the file protected.
  bool (*isProtectedWindowsMedia)(const wchar_t* path) = nullptr;
  // The file's sound through the FFmpeg libraries; *result 0 with a good
  // stream, 1 cancelled, 2 failed (reported through the context).
  void (*openFfmpegAudio)(LResult* result, LSampleStreamRef* stream, const wchar_t* path,
                          LAudioImportContext& context) = nullptr;
};

// The steps in effect; changing them is for start-up and tests (not while an
// import runs).
LAudioImportSteps& GetAudioImportSteps();
// The program's own steps, without back ends of the last way.
LAudioImportSteps DefaultAudioImportSteps();

// The media module's back ends of the last way (both null removes them).
void InstallAudioImportBackends(bool (*isProtectedWindowsMedia)(const wchar_t* path),
                                void (*openFfmpegAudio)(LResult* result, LSampleStreamRef* stream, const wchar_t* path,
                                                        LAudioImportContext& context));

// The temporary WAV of stage 2, held for the life of the object: the first
// n whose lock file "Temp<n>.lck" this process could create without sharing
// and whose "Temp<n>.wav" did not exist or could be deleted. The lock file
// goes with the object, and so does the WAV unless a stream still reads it.
class LAudioTempWav {
 public:
  // In folder (with or without a trailing separator), or the user's
  // temporary folder when null.
  explicit LAudioTempWav(const wchar_t* folder = nullptr);
  ~LAudioTempWav();
  LAudioTempWav(const LAudioTempWav&) = delete;
  LAudioTempWav& operator=(const LAudioTempWav&) = delete;

  bool IsHeld() const { return lock_ != INVALID_HANDLE_VALUE; }
  const wchar_t* Path() const { return path_; }
  int Number() const { return number_; }

 private:
  HANDLE lock_ = INVALID_HANDLE_VALUE;
  int number_ = 0;
  wchar_t path_[260] = {};
};

#include "media/LFfmpegEncoder.h"

#include "gen/LCancelCheck.h"

bool FfmpegEncoderSettingsFromOutput(const LVideoOutputSettings&, LFfmpegEncoderSettings*) { return false; }

LEncoderProgramThread::LEncoderProgramThread(LAudioProgramPort* program, LFfmpegEncoder* encoder)
    : LThread(L"aenc"), program_(program), encoder_(encoder) {}
LEncoderProgramThread::~LEncoderProgramThread() {
  CloseInput();
  Stop(INFINITE);
  delete program_;
}
void LEncoderProgramThread::CloseInput() {
  if (inputClosed_) return;
  inputClosed_ = true;
  program_->CloseInput();
}
void LEncoderProgramThread::Run() {}

LFfmpegEncoder::LFfmpegEncoder(const LFfmpegEncoderSettings& settings) : settings_(settings) {
  InitializeCriticalSection(&writeLock_);
}
LFfmpegEncoder::~LFfmpegEncoder() {
  Finish();
  DeleteCriticalSection(&writeLock_);
}
bool LFfmpegEncoder::Fail(const wchar_t* text) {
  if (!error_[0]) wcsncpy(error_, text, 259);
  return false;
}
bool LFfmpegEncoder::Open(const wchar_t*) { return Fail(L"The FFmpeg encoder is not available."); }
LVideoSinkRef LFfmpegEncoder::AddVideoStream(const LVideoFormat&) { return LVideoSinkRef(L_SOURCE_UPSTREAM_FAILED); }
LSampleSinkRef LFfmpegEncoder::AddAudioStream(int32_t, int32_t) { return LSampleSinkRef(); }
bool LFfmpegEncoder::Start() { return false; }
bool LFfmpegEncoder::EncodeFrame(LImage&, int32_t) { return false; }
bool LFfmpegEncoder::EncodeSamples(const float*, int32_t) { return false; }
bool LFfmpegEncoder::WritePacket(AVPacket*) { return false; }
bool LFfmpegEncoder::WriteProgramPacket(const uint8_t*, uint32_t) { return false; }
bool LFfmpegEncoder::Finish() { return false; }
bool LFfmpegEncoder::SetCodecPrivateData(const uint8_t*, uint32_t) { return false; }
int32_t LFfmpegEncoder::AudioRate() const { return 44100; }
int32_t LFfmpegEncoder::AudioChannels() const { return 1; }
const char* LFfmpegEncoder::ContainerName() const { return ""; }

LFfmpegVideoSink::LFfmpegVideoSink(LFfmpegEncoder* encoder, const LVideoFormat& format) : encoder_(encoder) {
  format_ = format;
  if (encoder_) encoder_->AddRef();
}
LFfmpegVideoSink::~LFfmpegVideoSink() {
  if (encoder_) encoder_->Release();
}
bool LFfmpegVideoSink::WriteFrame(LCancelCheck*, LVideoFrame*) { return false; }
bool LFfmpegVideoSink::Finish(LCancelCheck*) { return false; }
void LFfmpegVideoSink::SetDuration(int32_t ms) {
  if (encoder_) encoder_->SetDuration(ms);
}
LSubtitleSource* LFfmpegVideoSink::GetSubtitleSource() const { return encoder_ ? encoder_->GetSubtitleSource() : nullptr; }

LFfmpegAudioSink::LFfmpegAudioSink(LFfmpegEncoder* encoder)
    : LSampleSink(encoder && encoder->HasAudio() ? encoder->AudioRate() : 44100,
                  encoder && encoder->HasAudio() ? encoder->AudioChannels() : 1),
      encoder_(encoder) {
  if (encoder_) encoder_->AddRef();
}
LFfmpegAudioSink::~LFfmpegAudioSink() {
  if (encoder_) encoder_->Release();
}
void LFfmpegAudioSink::Write(const float*, int) {}

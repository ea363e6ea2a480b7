// The stand-ins of the output back ends that are not built: the DirectShow encode graphs and the Media Foundation
// encoders. Each says plainly that it is not available; none pretends to write.
#include "media/LDirectShowEncodeGraph.h"
#include "media/LMfEncoders.h"
#include "media/LProgramStreamWriter.h"

#include "gen/LCancelCheck.h"

const wchar_t kDirectShowOutputNotAvailable[] = L"DirectShow video output is not available.";
const wchar_t kMfEncodersNotAvailable[] = L"Media Foundation encoders are not available.";

namespace {

bool NotAvailable(LCancelCheck& progress, const wchar_t* text, LVideoSinkRef* videoSink, LSampleSinkRef* audioSink) {
  if (videoSink) videoSink->Reset();
  if (audioSink) audioSink->Reset();
  progress.ReportError(text);
  return false;
}

}  // namespace

bool OpenDirectShowCompressorGraph(LCancelCheck& progress, const wchar_t*, const wchar_t*, const LVideoFormat&, int32_t,
                                   int32_t, LVideoSinkRef* videoSink, LSampleSinkRef* audioSink) {
  return NotAvailable(progress, kDirectShowOutputNotAvailable, videoSink, audioSink);
}

bool OpenDirectShowDvGraph(LCancelCheck& progress, const wchar_t*, int32_t, const LVideoFormat&, int32_t, int32_t,
                           LVideoSinkRef* videoSink, LSampleSinkRef* audioSink) {
  return NotAvailable(progress, kDirectShowOutputNotAvailable, videoSink, audioSink);
}

std::unique_ptr<LVideoEncoder> CreateMfH264Encoder(const LVideoFormat&, bool, int32_t, int32_t, int32_t) {
  return nullptr;
}
std::unique_ptr<LVideoEncoder> CreateMfWmvEncoder(const LVideoFormat&, int32_t, int32_t) { return nullptr; }
std::unique_ptr<LAudioEncoder> CreateMfAacEncoder(int32_t, int32_t, int32_t, bool) { return nullptr; }
std::unique_ptr<LAudioEncoder> CreateMfWmaEncoder(int32_t, int32_t, int32_t, int32_t) { return nullptr; }

std::unique_ptr<LContainerWriter> CreateProgramStreamWriter(LMuxFileStream*) { return nullptr; }

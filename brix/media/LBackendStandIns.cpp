// The stand-ins of the output back ends that are not built: the DirectShow
// encode graphs. Each says plainly that it is not available; none pretends
// to write.
#include "media/LDirectShowEncodeGraph.h"
#include "media/LProgramStreamWriter.h"

#include "gen/LCancelCheck.h"

const wchar_t kDirectShowOutputNotAvailable[] = L"DirectShow video output is not available.";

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


std::unique_ptr<LContainerWriter> CreateProgramStreamWriter(LMuxFileStream*) { return nullptr; }

// Copying an imported file's sound into a sink (typically a WAV file of the
// media cache). The decoders of video files deliver open-ended streams whose
// length grows while they decode; the transfer follows them to their end.
#pragma once

#include <cstdint>

#include "audio/LSampleStream.h"
#include "gen/LResult.h"

class LCancelCheck;

struct LAudioTransferRequest {
  // Takes references on the stream and the sink; the expected total is 0.
  LAudioTransferRequest(const wchar_t* text, const LSampleStreamRef& stream, const LSampleSinkRef& sink)
      : text(text),
        source(stream),
        target(sink) {}

  const wchar_t* text;  // the path shown in the status texts
  LSampleStreamRef source;
  LSampleSinkRef target;
  int32_t expectedFrames = 0;  // 0: unknown, the bar shows activity only
};

// Copies the request's source into its sink. A stream of fixed length runs as
// an audio task. An open-ended one is waited for while its producer lives:
// it ends well when the stream stops being open-ended and is read to its
// length, and fails when the stream turns bad (its decoder died), however
// long the decoder pauses in between.
LResult TransferAudioToSink(LCancelCheck& cancel, LAudioTransferRequest& request);

// A video sink that passes everything to an inner sink (the base of the
// sink-side adapters of the output). The forwarding form of the cancel check
// that lets a task hand its child its progress through one more level is
// LCancelCheckForwarder (gen/LCancelCheck.h).
#pragma once

#include "gen/LCancelCheck.h"
#include "media/LVideoSink.h"

// The sink filter of the video sinks, open to every adapter of the output.
class LForwardingVideoSink : public LVideoSinkFilter {
 public:
  // Takes the inner sink's format.
  explicit LForwardingVideoSink(const LVideoSinkRef& inner) : LVideoSinkFilter(inner) {}

  const LVideoSinkRef& Inner() const { return downstream_; }
};

// Fits a frame source to the target header: square pixels (unless kept),
// stretched to the largest size of its aspect inside the target, made opaque
// when asked, converted to the target's format and centred in a window of
// the target's size. A failed source gives the null source.
LFrameSourceRef FitFrameSourceToFormat(const LFrameSourceRef& source, const LImageInfo& target, bool makeOpaque,
                                       bool keepPixelAspect);

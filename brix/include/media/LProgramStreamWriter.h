// The DVD program-stream (VOB) writer of disc authoring: container type 2 of
// the mux output, 2048-byte packs with a navigation pack per VOBU, files
// split at a fixed size.
//
// Stand-in: the writer is not built. The factory answers null, and the
// output dispatch sends DVD MPEG-2 output to the FFmpeg encoder, which
// writes DVD program streams itself.
#pragma once

#include <memory>

#include "media/LContainerWriter.h"

constexpr bool L_PROGRAM_STREAM_WRITER_STAND_IN = true;

// A writer over the stream (not owned); null while the writer is not built.
std::unique_ptr<LContainerWriter> CreateProgramStreamWriter(LMuxFileStream* stream);

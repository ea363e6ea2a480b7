// The container writers of disc authoring that the mux output can choose:
// the DVD program-stream (VOB) writer, container type 2 (2048-byte packs,
// a navigation pack per VOBU, files split at a fixed size), and the
// transport-stream writer of Blu-ray output, container type 3 (the packet
// and table builders of media/LTsPacket.h exist; the writer over them does
// not).
//
// Stand-in: neither writer is built. The factories answer null, and the
// output dispatch sends DVD MPEG-2 and M2TS output to the FFmpeg encoder,
// which writes program and transport streams itself.
#pragma once

#include <cstdint>
#include <memory>

#include "media/LContainerWriter.h"

constexpr bool L_DISC_WRITERS_STAND_IN = true;

// Writers over the stream (not owned); null while they are not built.
std::unique_ptr<LContainerWriter> CreateProgramStreamWriter(LMuxFileStream* stream);
std::unique_ptr<LContainerWriter> CreateM2tsWriter(LMuxFileStream* stream, bool bdav, int64_t ptsOffset90kHz);
// A stream of the stored codec id on a writer CreateM2tsWriter made; its
// index, -1 when refused.
int32_t AddM2tsStream(LContainerWriter* writer, int32_t codec);

// Videos placed in a project: frame-exact frame sources over a video file
// and its packet index (media/LVideoPacketIndex.h), and the preparation of a
// newly added video: its index is built, or, when the FFmpeg libraries cannot
// index the file, the file is first converted into an intermediate video
// through the encode job and that file is indexed instead.
//
// The frames come from LFfmpegIndexedReader, a video-only FFmpeg reader that
// seeks with the index: at most one container seek and the decoding of one
// group of pictures per seek, and forward moves within a group of pictures
// decode onward without seeking.
#pragma once

#include <cstdint>

#include "gen/LResult.h"
#include "media/LFrameSource.h"
#include "media/LVideoPacketIndex.h"

class LCancelCheck;
class LVideoOutputSettings;

// A frame source for the video at path read through its index (the index is
// copied; its duration becomes the source's length). False, with the null
// source in source, when the file cannot be opened or its first frame not
// decoded. Rotation metadata turns the frames as OpenVideoFile does, and
// ".vob", ".rm" and ".rmvb" files seek by byte position.
bool CreateIndexedVideoSource(const LVideoPacketIndex& index, LFrameSourceRef* source, const wchar_t* path);

// Converts sourcePath into an intermediate video in folder through the
// encode job with the given settings: the file is named after the source's
// base name with the extension of the settings' output format, and
// " 1", " 2", ... is added to the base name while a file of that name exists
// ("clip 1.mp4"). L_DONE, L_CANCELLED or L_FAILED (the encode job's result;
// L_FAILED when the source cannot be opened).
struct LConvertVideoRequest {
  const wchar_t* sourcePath = nullptr;
  const wchar_t* folder = nullptr;  // where the intermediate file goes
  const LVideoOutputSettings* settings = nullptr;
  wchar_t outputPath[260] = {};  // out: the intermediate file
};
LResult ConvertToIntermediateVideo(LCancelCheck& cancel, LConvertVideoRequest& request);

// The name ConvertToIntermediateVideo writes: folder + the source's base
// name (+ " n") + extension, the first that does not exist yet. False when
// the path would not fit in 260 units.
bool MakeIntermediateVideoPath(const wchar_t* folder, const wchar_t* sourcePath, const wchar_t* extension,
                               wchar_t* path260);

// Builds the index of sourcePath; when the file cannot be indexed, converts
// it (ConvertToIntermediateVideo) and indexes the intermediate file.
// mediaPath receives the file the index belongs to (the source itself, or
// the intermediate file). L_DONE, L_CANCELLED or L_FAILED.
struct LIndexOrConvertRequest {
  const wchar_t* sourcePath = nullptr;
  const wchar_t* folder = nullptr;  // for an intermediate file
  const LVideoOutputSettings* settings = nullptr;
  wchar_t mediaPath[260] = {};          // out
  LVideoPacketIndex* index = nullptr;  // out
};
LResult IndexOrConvertVideo(LCancelCheck& cancel, LIndexOrConvertRequest& request);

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
#include "media/LFfmpegReader.h"
#include "media/LFrameSource.h"
#include "media/LVideoPacketIndex.h"

class LCancelCheck;
class LVideoOutputSettings;

// The video-only reader that seeks with a packet index. Packets are read
// straight from the demuxer (no queues, no sound). A seek finds the index
// entry of the time asked, goes to the key frame whose group of pictures
// holds it (or decodes onward when that group is already being decoded) and
// decodes up to the entry's time; the picture found is kept for the next
// GetFrame with its own time.
class LFfmpegIndexedReader : public LFfmpegInput {
 public:
  LFfmpegIndexedReader();
  ~LFfmpegIndexedReader() override;

  // Takes a copy of the index (false when its memory is refused).
  bool SetIndex(const LVideoPacketIndex& index);
  // Seeks go to byte positions instead of times (".vob", ".rm", ".rmvb").
  void SetSeekByPosition(bool on) { byPosition_ = on; }
  bool SeeksByPosition() const { return byPosition_; }
  int32_t GetIndexDurationMs() const { return index_.durationMs; }

  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override;
  bool Seek(int32_t ms) override;
  bool NextVideoPacket(uint32_t waitMs, bool keyFramesOnly, LFfmpegPacketInfo* packetInfo) override;
  bool IsOpenEnded() override;

  // What the seeks cost (for tests and benchmarks): container seeks made and
  // pictures decoded since the reader was opened.
  int GetContainerSeeks() const { return containerSeeks_; }
  int64_t GetDecodedPictures() const { return decodedPictures_; }

 private:
  // Decodes the next picture (true), or reaches the end (false, end of video
  // set). The picture is timed but not converted.
  bool DecodeNextPicture();
  bool ReadVideoPacket();
  // Moves the demuxer to the entry and empties the decoder.
  bool SeekToEntry(uint32_t entry);
  int64_t OwnTimeOf(const AVPacket& packet);
  void AlignTimesWithIndex(const AVPacket& packet);
  // The entry's decode time against the picture just decoded: -1 the picture
  // lies before it, 0 at it, 1 after it.
  int CompareWithEntry(uint32_t entry) const;
  AVRational TimeBase() const;
  LVideoPacketIndex index_;
  AVPacket* packet_ = nullptr;
  bool byPosition_ = false;
  bool packetSent_ = false;          // the decoder may still hold pictures of the packets sent
  bool packetWaiting_ = false;       // the packet read is still to be sent
  bool refusedOnce_ = false;         // the decoder refused it once (pictures first)
  bool flushing_ = false;            // the end of the input was handed to the decoder
  bool alignPending_ = false;        // the first packet after a container seek takes the index's time
  int64_t position_ = L_FF_NO_TIME;  // the time of the last picture, in the index's terms
  int64_t sentOwnTime_ = L_FF_NO_TIME;
  int64_t ownEntry_ = -1;     // the entry of the last packet timed by the index
  int32_t pictureMs_ = 0;     // the time of the last picture
  int32_t keptMs_ = -1;       // the time of the picture kept for the next GetFrame
  bool haveCurrent_ = false;  // a picture was decoded or delivered
  int containerSeeks_ = 0;
  int64_t decodedPictures_ = 0;
};

// A frame source for the video at path read through its index (the index is
// copied; its duration becomes the source's length). False, with the null
// source in source, when the file cannot be opened or its first frame not
// decoded. Rotation metadata turns the frames as OpenVideoFile does, and
// ".vob", ".rm" and ".rmvb" files seek by byte position. reader, when given,
// receives the reader behind the source with a reference of the caller's
// (null on failure), for the tests and benchmarks to read its costs.
bool CreateIndexedVideoSource(const LVideoPacketIndex& index, LFrameSourceRef* source, const wchar_t* path,
                              LFfmpegIndexedReader** reader = nullptr);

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
// it (ConvertToIntermediateVideo) and indexes the intermediate file; without
// the FFmpeg component nothing is converted and the missing component is
// reported through cancel. mediaPath receives the file the index belongs to (the source itself, or
// the intermediate file). L_DONE, L_CANCELLED or L_FAILED.
struct LIndexOrConvertRequest {
  const wchar_t* sourcePath = nullptr;
  const wchar_t* folder = nullptr;  // for an intermediate file
  const LVideoOutputSettings* settings = nullptr;
  wchar_t mediaPath[260] = {};         // out
  LVideoPacketIndex* index = nullptr;  // out
};
LResult IndexOrConvertVideo(LCancelCheck& cancel, LIndexOrConvertRequest& request);

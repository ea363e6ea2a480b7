// Building a video's packet index: one pass over every packet of the file.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "LFfmpegInputCalls.h"
#include "gen/LCancelCheck.h"
#include "gen/LString.h"
#include "media/LFfmpegLibrary.h"
#include "media/LVideoPacketIndex.h"

namespace {

constexpr int64_t kNoTime = AV_NOPTS_VALUE;
constexpr AVRational kIndexMicroseconds = {1, 1000000};
// Jumps of the decode time by more than this from the expected time are
// container discontinuities (a transport stream's clock wrapping or reset).
constexpr int64_t kJumpUs = 10000000;
// A first packet further than this from 0 starts a file whose times begin
// late (a recording's clock); its times are moved to begin at 0.
constexpr int64_t kLateStartUs = 20000000;
constexpr uint32_t kCancelEveryPackets = 2048;
constexpr size_t kReservedEntries = 100000;

// An input opened for the scan, closed at the end.
struct LScanInput {
  AVFormatContext* format = nullptr;
  AVPacket packet;
  ~LScanInput() {
    FfFreePacket(&packet);
    if (format) FfCloseInput(&format);
  }
};

// Compacts a path to at most units - 1 characters with an ellipsis in the
// middle ("C:\videos\...\clip.mp4"), for the status line.
void CompactPath(const wchar_t* path, wchar_t* out, size_t units) {
  const size_t length = wcslen(path);
  if (length < units) {
    wcscpy(out, path);
    return;
  }
  const size_t keep = units - 4;  // the three dots and the terminator
  const size_t head = keep / 3;
  const size_t tail = keep - head;
  wmemcpy(out, path, head);
  wmemcpy(out + head, L"...", 3);
  wmemcpy(out + head + 3, path + length - tail, tail);
  out[units - 1] = 0;
}

// The stream's length in ms by the reader's rule: the stream duration
// rounded up, else the container's, else unknown.
int32_t StreamLengthMs(const AVFormatContext* format, const AVStream* stream) {
  if (stream->duration != kNoTime && stream->time_base.num > 0 && stream->time_base.den > 0) {
    const int64_t ms = FfRescaleRnd(stream->duration, AV_ROUND_UP, stream->time_base, AVRational{1, 1000});
    return int32_t(std::min<int64_t>(std::max<int64_t>(ms, 0), INT_MAX));
  }
  if (format->duration != kNoTime)
    return int32_t(std::min<int64_t>(std::max<int64_t>(format->duration / 1000, 0), INT_MAX));
  return INT_MAX;
}

// The duration of one frame in the stream's time base: the packet's own,
// else one frame at the stream's rate, else one tick.
int64_t FrameTicks(const AVStream* stream, const AVPacket& packet) {
  if (packet.duration > 0) return packet.duration;
  AVRational rate = stream->avg_frame_rate.num > 0 && stream->avg_frame_rate.den > 0 ? stream->avg_frame_rate
                                                                                     : stream->r_frame_rate;
  if (rate.num > 0 && rate.den > 0) {
    const int64_t ticks = FfRescaleQ(1, AVRational{rate.den, rate.num}, stream->time_base);
    if (ticks > 0) return ticks;
  }
  return 1;
}

struct LScanState {
  int64_t offset = 0;          // added to every time, in the stream's time base
  int64_t expected = kNoTime;  // where the next recorded packet should lie
  int64_t last = kNoTime;      // the decode time of the previous packet
  int64_t lastRecorded = kNoTime;
  int64_t largestDts = kNoTime;
  int64_t largestPts = kNoTime;
  int64_t lastDuration = 0;
  int64_t lastPosition = -1;
  bool reordered = false;  // a packet is shown at another time than it is decoded
  bool first = true;
  bool anyDts = false;
};

}  // namespace

LResult BuildVideoPacketIndex(LCancelCheck& cancel, const LBuildIndexRequest& request) {
  if (!request.index) return L_FAILED;
  LVideoPacketIndex& index = *request.index;
  index.Clear();
  if (!request.videoPath) return L_FAILED;
  wchar_t status[51];
  CompactPath(request.videoPath, status, 51);
  cancel.SetText(status, 1);
  if (!CreateFfmpegLibrary()) return L_FAILED;

  LScanInput input;
  FfInitPacket(&input.packet);
  char url[4 * 260];
  if (!WideToUtf8N(int(sizeof(url)), url, request.videoPath)) return L_FAILED;
  if (FfOpenInput(&input.format, url) < 0) {
    input.format = nullptr;
    return cancel.IsCancelled() ? L_CANCELLED : L_FAILED;
  }
  if (cancel.IsCancelled()) return L_CANCELLED;
  if (FfFindStreamInfo(input.format) < 0) return cancel.IsCancelled() ? L_CANCELLED : L_FAILED;
  AVFormatContext* format = input.format;
  const int streamIndex = FfFindBestStream(format, AVMEDIA_TYPE_VIDEO, -1);
  if (streamIndex < 0 || unsigned(streamIndex) >= format->nb_streams) return L_FAILED;
  AVStream* stream = format->streams[streamIndex];
  if (!stream->codecpar || stream->time_base.num <= 0 || stream->time_base.den <= 0) return L_FAILED;
  // The codec must be one the libraries decode, or no reader could use the
  // index.
  const LFfInputCalls* calls = GetFfInputCalls();
  if (!calls || !calls->avcodec_find_decoder(stream->codecpar->codec_id)) return L_FAILED;
  const AVCodecID codec = stream->codecpar->codec_id;
  const bool mpegVideo = codec == AV_CODEC_ID_MPEG1VIDEO || codec == AV_CODEC_ID_MPEG2VIDEO;
  const char* formatName = format->iformat && format->iformat->name ? format->iformat->name : "";
  const bool matroska = strstr(formatName, "matroska") != nullptr;
  const bool discontinuous = format->iformat && (format->iformat->flags & AVFMT_TS_DISCONT);
  const AVRational base = stream->time_base;
  const int64_t lengthMs = std::max<int64_t>(StreamLengthMs(format, stream), 1);

  LScanState s;
  if (format->start_time != kNoTime) s.offset = -FfRescaleQ(format->start_time, kIndexMicroseconds, base);
  const int64_t jump = FfRescaleQ(kJumpUs, kIndexMicroseconds, base);
  const int64_t lateStart = FfRescaleQ(kLateStartUs, kIndexMicroseconds, base);
  const int64_t backwards = matroska ? jump : std::max<int64_t>(FfRescaleQ(1, kIndexMicroseconds, base), 1);
  if (!index.Reserve(kReservedEntries) && !index.Reserve(1024)) return L_FAILED;
  // Presentation times later than every decode time seen so far: the frames
  // shown after the last packet is decoded (reordered pictures).
  std::vector<int64_t> latePts;
  double reported = 0;
  uint32_t packets = 0;
  LResult result = L_DONE;
  for (;;) {
    if (++packets % kCancelEveryPackets == 0 && cancel.IsCancelled()) {
      result = L_CANCELLED;
      break;
    }
    FfFreePacket(&input.packet);
    if (FfReadFrame(format, &input.packet) < 0) break;
    AVPacket& packet = input.packet;
    if (packet.stream_index != streamIndex) continue;
    // The parser cuts MPEG-1 and MPEG-2 pictures out of the container's
    // packets, and only the first picture of each keeps the packet's byte
    // position. The others are indexed at that position (byte seeks go to
    // the packet that holds them); left out, their times would be missing
    // and seeks to them would deliver the picture before.
    int64_t position = packet.pos;
    if (mpegVideo && position < 0) {
      if (s.lastPosition < 0) continue;
      position = s.lastPosition;
    }
    if (position >= 0) s.lastPosition = position;
    int64_t dts = packet.dts;
    int64_t pts = packet.pts;
    if (dts != kNoTime) dts += s.offset;
    if (pts != kNoTime) pts += s.offset;
    if (discontinuous && dts != kNoTime && s.expected != kNoTime) {
      const bool jumped = dts > s.expected + jump || dts < s.expected - jump;
      const bool back = s.last != kNoTime && dts < s.last - backwards;
      if (jumped || back) {
        const int64_t shift = s.expected - dts;
        s.offset += shift;
        dts += shift;
        if (pts != kNoTime) pts += shift;
      }
    }
    if (s.first) {
      s.first = false;
      const int64_t t = dts != kNoTime ? dts : pts;
      if (t != kNoTime && (t > lateStart || t < -lateStart)) {
        s.offset -= t;
        if (dts != kNoTime) dts -= t;
        if (pts != kNoTime) pts -= t;
      }
    }
    const bool key = (packet.flags & AV_PKT_FLAG_KEY) != 0;
    const bool started = index.Count() > 0;
    int64_t recordDts = kNoTime;
    if (dts != kNoTime) {
      if (s.lastRecorded == kNoTime || dts > s.lastRecorded) recordDts = dts;
    } else if (matroska && !s.anyDts && pts != kNoTime && !started && key) {
      // Matroska gives presentation times only until the demuxer has seen
      // enough to work decode times out: the first key frame is indexed by
      // its presentation time. The packets after it wait for their decode
      // times; taken by presentation time they would leave the pictures
      // shown before them out of the index, and seeks to those pictures
      // would deliver an earlier one.
      recordDts = pts;
    }
    if (recordDts != kNoTime && (started || key)) {
      LVideoPacketEntry entry;
      entry.dts = recordDts;
      entry.pts = pts;
      entry.position = position;
      entry.key = key;
      if (!index.Append(entry)) {
        result = L_FAILED;
        break;
      }
      s.lastRecorded = recordDts;
      s.expected = recordDts + FrameTicks(stream, packet);
    }
    if (dts != kNoTime && pts != kNoTime && dts != pts) s.reordered = true;
    if (dts != kNoTime) {
      s.anyDts = true;
      s.last = dts;
      if (s.largestDts == kNoTime || dts > s.largestDts) s.largestDts = dts;
    }
    if (pts != kNoTime) {
      if (s.largestPts == kNoTime || pts > s.largestPts) s.largestPts = pts;
      if (started || key) {
        if (s.largestDts == kNoTime || pts > s.largestDts) latePts.push_back(pts);
      }
    }
    s.lastDuration = packet.duration > 0 ? packet.duration : FrameTicks(stream, packet);
    const int64_t nowMs = FfRescaleQ(s.last != kNoTime ? s.last : std::max<int64_t>(pts, 0), base, AVRational{1, 1000});
    const double fraction = std::min(1.0, std::max(0.0, double(nowMs) / double(lengthMs)));
    if (fraction - reported >= 0.01) {
      reported = fraction;
      cancel.SetProgress(fraction);
    }
  }
  FfFreePacket(&input.packet);
  if (result != L_DONE || index.Count() == 0) {
    index.Clear();
    return result == L_DONE ? L_FAILED : result;
  }

  int64_t end = 0;
  // MPEG-1 and MPEG-2 decoders hold the last reference picture back until
  // the end; it is shown one picture after the last decode time, and most
  // of those pictures carry no presentation time to collect.
  const int64_t tail = mpegVideo && s.reordered ? s.largestDts + s.lastDuration : kNoTime;
  if (mpegVideo)
    // Their streams' durations are estimates from the bit rate; the last
    // picture shown ends the video.
    end = std::max({s.largestDts, s.largestPts == kNoTime ? s.largestDts : s.largestPts, tail}) + s.lastDuration;
  else if (stream->duration != kNoTime && stream->duration > 0)
    end = stream->duration;
  else
    end = (s.largestPts != kNoTime ? s.largestPts : s.largestDts) + s.lastDuration;
  std::sort(latePts.begin(), latePts.end());
  const int64_t lastPosition = index[index.Count() - 1].position;
  for (int64_t pts : latePts) {
    if (pts <= index[index.Count() - 1].dts) continue;
    LVideoPacketEntry entry;
    entry.dts = pts;
    entry.pts = pts;
    entry.position = lastPosition;
    entry.key = false;
    if (!index.Append(entry)) {
      index.Clear();
      return L_FAILED;
    }
  }
  if (tail != kNoTime && tail > index[index.Count() - 1].dts) {
    LVideoPacketEntry entry;
    entry.dts = tail;
    entry.pts = tail;
    entry.position = lastPosition;
    if (!index.Append(entry)) {
      index.Clear();
      return L_FAILED;
    }
  }
  const int64_t endMs = FfRescaleRnd(std::max<int64_t>(end, 0), AV_ROUND_UP, base, AVRational{1, 1000});
  index.durationMs = int32_t(std::min<int64_t>(endMs, INT_MAX));
  // A file that cannot go back to its start cannot be sought by the reader
  // either: it is converted instead.
  const int64_t start = stream->start_time != kNoTime ? stream->start_time : 0;
  if (FfSeekFrame(format, streamIndex, start, AVSEEK_FLAG_ANY) < 0) {
    index.Clear();
    return L_FAILED;
  }
  index.ShrinkToFit();
  cancel.SetProgress(1.0);
  return L_DONE;
}

/*
 * Reads an XML project of wave tracks and turns it into one playable stream. ReadAupProject
 * collects each track's rate and the paths and start frames of its block files. OpenAupFile copies
 * each readable block into an audio cache slot, places it in the track's segment list and wraps
 * that list in an LSegmentListStream; further tracks are joined to the first and folded to mono.
 * Slots are reference counted, and a segment in a list owns one reference to its slot.
 */
#include <cwchar>
#include <new>
#include <string>
#include <vector>

#include "audio/LAudioCache.h"
#include "audio/LAudioReaders.h"
#include "audio/LCompoundStreams.h"
#include "audio/LSampleConvert.h"
#include "gen/LCancelCheck.h"
#include "gen/LPath.h"
#include "gen/LXml.h"

namespace {

// One piece of a track: frames of a cache slot from an offset, or silence.
struct AudioSegment {
  uint16_t slot = L_CACHE_NO_FILE;  // L_CACHE_NO_FILE: silence
  int32_t length = 0;
  int32_t offset = 0;
};

// Each segment of a list holds one reference on its slot.
class LSegmentList {
 public:
  LSegmentList() = default;
  LSegmentList(const LSegmentList& other) : segments(other.segments) {
    for (const AudioSegment& s : segments) Acquire(s);
  }
  // Plain assignment would overwrite the segments without releasing their slots, so only copy
  // construction is offered.
  LSegmentList& operator=(const LSegmentList&) = delete;
  ~LSegmentList() {
    for (const AudioSegment& s : segments) Release(s);
  }
  static void Acquire(const AudioSegment& s) {
    if (s.slot != L_CACHE_NO_FILE) AcquireCacheSlot(s.slot);
  }
  static void Release(const AudioSegment& s) {
    if (s.slot != L_CACHE_NO_FILE) ReleaseCacheSlot(s.slot);
  }
  // The vector is open to direct edits, and it does no counting of its own: code that adds a
  // segment must call Acquire for it, and code that removes one must call Release.
  std::vector<AudioSegment> segments;
};

// Places the clip's segments (taking their references) at frame p.
void InsertAudioClip(int64_t p, const std::vector<AudioSegment>& clip, LSegmentList* track) {
  std::vector<AudioSegment>& list = track->segments;
  size_t at = 0;
  // Walks to the segment that contains p, using up p on the way. Inserting 300 frames into a
  // 1000-frame segment cuts it into 300 and 700 frames and puts the clip between them; nothing is
  // overwritten, and what follows moves later. When p falls on a boundary no cut is made.
  for (; at < list.size() && p > 0; ++at) {
    if (p < list[at].length) {
      AudioSegment tail = list[at];
      tail.offset += int32_t(p);
      tail.length -= int32_t(p);
      list[at].length = int32_t(p);
      // One segment has become two on the same slot, and the list's destructor will release both.
      LSegmentList::Acquire(tail);
      list.insert(list.begin() + at + 1, tail);
      p = 0;
    } else {
      p -= list[at].length;
    }
  }
  // The position lies beyond the end of the track, so the distance left over is filled with a
  // silent segment and the clip goes after it.
  if (p > 0) {
    AudioSegment gap;
    gap.length = int32_t(std::min<int64_t>(p, INT32_MAX));
    list.push_back(gap);
    at = list.size();
  }
  for (const AudioSegment& s : clip) LSegmentList::Acquire(s);
  list.insert(list.begin() + at, clip.begin(), clip.end());
}

// Plays a track's segments one after another (mono, float).
class LSegmentListStream : public LSampleStream {
 public:
  LSegmentListStream(int32_t rate, const LSegmentList& list) : LSampleStream(rate, 1, L_PEAK_FLOAT), list_(list) {
    for (const AudioSegment& s : list_.segments) length_ += s.length;
    // Positions and lengths are handed out as int32_t, so a longer track is cut to that range.
    length_ = std::min<int64_t>(length_, INT32_MAX);
    Start(0, 0);
  }

  void Read(float* dst, int frames) override {
    if (frames <= 0) return;
    int done = 0;
    // A seek to a negative frame gives silence up to frame 0. From position -100, a read of 512
    // frames yields 100 zeros and then 412 frames from the start of the list.
    if (position_ < 0) {
      done = int(std::min<int64_t>(-int64_t(position_), frames));
      std::fill(dst, dst + done, 0.0f);
      position_ += done;
      if (position_ == 0) Start(0, 0);
    }
    while (done < frames && current_ < list_.segments.size()) {
      const AudioSegment& s = list_.segments[current_];
      // A request may span several segments, so each turn takes only what the current one still
      // holds. The cache stream was placed by Start and is read on without seeking.
      const int n = int(std::min<int64_t>(frames - done, s.length - inSegment_));
      if (n > 0) {
        if (s.slot == L_CACHE_NO_FILE) {
          std::fill(dst + done, dst + done + n, 0.0f);
        } else {
          stream_->Read(dst + done, n);
        }
        done += n;
        inSegment_ += n;
        position_ += n;
      }
      // Moving on as soon as a segment is used up opens the next slot and also steps over segments
      // of zero length.
      if (inSegment_ >= s.length) Start(current_ + 1, 0);
    }
    // Past the last segment the rest of the buffer is silence, and the position keeps advancing
    // but stops at INT32_MAX instead of overflowing.
    if (done < frames) {
      std::fill(dst + done, dst + frames, 0.0f);
      position_ = int32_t(std::min<int64_t>(int64_t(position_) + frames - done, INT32_MAX));
    }
  }

  int32_t GetPosition() override { return position_; }
  int32_t GetLength() override { return int32_t(length_); }
  void Seek(int32_t frame) override {
    position_ = frame;
    int64_t left = std::max(frame, 0);
    size_t i = 0;
    // The test is >=, so a frame on a boundary belongs to the following segment. A frame at or
    // past the end leaves i at the list size, where Start opens nothing and Read gives silence.
    for (; i < list_.segments.size() && left >= list_.segments[i].length; ++i) left -= list_.segments[i].length;
    Start(i, int32_t(left));
  }

 private:
  // Makes segment i current at inSegment frames into it. Only a segment with a cache slot opens a
  // stream; for silence, and past the end, stream_ stays empty and Read must not touch it.
  void Start(size_t i, int32_t inSegment) {
    current_ = i;
    inSegment_ = inSegment;
    stream_.Reset();
    if (i >= list_.segments.size() || list_.segments[i].slot == L_CACHE_NO_FILE) return;
    wchar_t path[L_PATH_UNITS];
    GetAudioCacheFilePath(list_.segments[i].slot, L".aud", path);
    stream_ = OpenAudioCacheFile(path);
    // A slot of another format would be read wrongly: it plays as silence.
    if (stream_->Channels() != 1) stream_ = LSampleStreamRef::Error(L_STREAM_FORMAT_DEFAULTED);
    // The offset is where the segment begins in the slot's file, which is above zero for the tail
    // of a segment that was cut.
    stream_->Seek(list_.segments[i].offset + inSegment);
  }

  // This copy holds its own references, so the stream outlives the list it was built from. Being
  // declared before stream_, it is destroyed after it, and the slots are released only once the
  // open file reference is gone.
  LSegmentList list_;
  int64_t length_ = 0;
  int32_t position_ = 0;
  size_t current_ = 0;
  int32_t inSegment_ = 0;
  LSampleStreamRef stream_;
};

// A name taken from the project that must stay one plain name inside the
// data folder: no separators, no drive, no "." or "..".
bool IsPlainName(const wchar_t* name) {
  if (!name || !*name || wcscmp(name, L".") == 0 || wcscmp(name, L"..") == 0) return false;
  return wcspbrk(name, L"\\/:") == nullptr;
}

// folder + "\" + name when it fits a path buffer.
bool JoinChecked(const std::wstring& folder, const wchar_t* name, std::wstring* out) {
  *out = folder + L"\\" + name;
  // The strict comparison leaves room for the terminating null.
  return out->size() < L_PATH_UNITS;
}

// Copies the stream into a new cache slot: a clip of one segment, or false.
bool CreateAudioClip(LCancelCheck& cancel, const LSampleStreamRef& stream, std::vector<AudioSegment>* clip) {
  uint16_t slot = L_CACHE_NO_FILE;
  int32_t frames = 0;
  cancel.SetText(L"Creating Clip", 1);
  const LResult result = CacheStreamToSlot(cancel, stream, &slot, &frames);
  if (result != L_DONE || slot == L_CACHE_NO_FILE || slot == L_CACHE_NO_SLOT) {
    AssignCacheSlot(&slot, L_CACHE_NO_FILE);
    return false;
  }
  AudioSegment s;
  s.slot = slot;
  s.length = frames;
  if (frames > 0) clip->push_back(s);
  // The caller's insert takes its own reference.
  return frames > 0;
}

void ReleaseClip(std::vector<AudioSegment>* clip) {
  for (const AudioSegment& s : *clip) LSegmentList::Release(s);
  clip->clear();
}

}  // namespace

bool ReadAupProject(const wchar_t* path, std::vector<LAupTrack>* tracks) {
  tracks->clear();
  LXmlNode root;
  wchar_t error[L_PATH_UNITS] = L"";
  if (!LoadXmlFile(path, &root, error)) return false;
  LXmlNode* project = root.FindChild(L"project");
  if (!project) return false;
  wchar_t parent[L_PATH_UNITS];
  GetParentFolder(parent, path);
  const wchar_t* projectName = project->attributes.GetString(L"projname", L"");
  std::wstring dataFolder;
  // Without a usable folder the tracks are still listed, but with no blocks, and the result is
  // still true.
  const bool folderUsable = IsPlainName(projectName) && JoinChecked(parent, projectName, &dataFolder);
  LXmlChildIterator wavetracks;
  for (bool t = wavetracks.Begin(project, L"wavetrack"); t; t = wavetracks.Next()) {
    LAupTrack track;
    track.rate = int32_t(wcstol(wavetracks.node->attributes.GetString(L"rate", L"44100"), nullptr, 10));
    LXmlChildIterator clips;
    for (bool c = clips.Begin(wavetracks.node, L"waveclip"); c; c = clips.Next()) {
      LXmlChildIterator sequences;
      for (bool q = sequences.Begin(clips.node, L"sequence"); q; q = sequences.Next()) {
        LXmlChildIterator blocks;
        for (bool b = blocks.Begin(sequences.node, L"waveblock"); b; b = blocks.Next()) {
          const int64_t start = _wcstoi64(blocks.node->attributes.GetString(L"start", L"0"), nullptr, 10);
          LXmlChildIterator files;
          for (bool f = files.Begin(blocks.node, L"simpleblockfile"); f; f = files.Next()) {
            const wchar_t* name = files.node->attributes.GetString(L"filename", L"");
            unsigned a = 0, d = 0;
            // The folders are derived from the file name: e00012ab.au gives 0 and 1, and so the
            // path e00\d01\e00012ab.au below the data folder. A name that does not fit the
            // pattern, or a start outside the int32_t range, skips only this file.
            if (!folderUsable || !IsPlainName(name) || swscanf(name, L"e%2x%2x", &a, &d) != 2 || start < 0 ||
                start > INT32_MAX) {
              continue;
            }
            wchar_t sub[16];
            swprintf(sub, 16, L"e%02x\\d%02x", a, d);
            LAupBlock block;
            block.start = int32_t(start);
            std::wstring folder;
            if (!JoinChecked(dataFolder, sub, &folder) || !JoinChecked(folder, name, &block.path)) continue;
            track.blocks.push_back(block);
          }
        }
      }
    }
    tracks->push_back(track);
  }
  return true;
}

LSampleStreamRef OpenAupFile(const wchar_t* path, LCancelCheck& cancel) {
  std::vector<LAupTrack> tracks;
  if (!ReadAupProject(path, &tracks)) return LSampleStreamRef();
  // Paired with EndIndeterminate after the loop, so the loop is left by continue and break and not
  // by return.
  cancel.BeginIndeterminate();
  LSampleStreamRef result;
  bool cancelled = false;
  for (const LAupTrack& t : tracks) {
    if (cancelled || t.rate <= 0) continue;
    LSegmentList track;
    int32_t streamRate = 0;
    for (const LAupBlock& b : t.blocks) {
      if (cancel.IsCancelled()) {
        cancelled = true;
        break;
      }
      LSampleStreamRef block = OpenAuFile(b.path.c_str());
      if (block.IsBad()) continue;
      if (block->Channels() != 1) ConvertSampleStream(block->Rate(), 1, block);
      // The first block that opens sets the rate for the whole track, which may differ from the
      // rate written in the project.
      if (streamRate == 0) streamRate = block->Rate();
      // Blocks at another rate than the track's first are played at it.
      if (block->Rate() != streamRate) ConvertSampleStream(streamRate, 1, block);
      std::vector<AudioSegment> clip;
      if (CreateAudioClip(cancel, block, &clip)) {
        // The start counts frames at the track's rate.
        const int64_t at = t.rate == streamRate ? b.start : int64_t(b.start) * streamRate / t.rate;
        InsertAudioClip(at, clip, &track);
      }
      // Drops the reference from creation. A placed clip lives on through the one the track took,
      // so the order of insert and release matters. After a failed creation the clip is empty and
      // this does nothing.
      ReleaseClip(&clip);
    }
    if (cancelled || streamRate == 0) continue;
    // The stream copies the segment list, so the slots stay held when track goes out of scope at
    // the end of this turn.
    LSampleStreamRef stream = LSampleStreamRef::FromPointer(new (std::nothrow) LSegmentListStream(streamRate, track));
    if (stream.IsBad()) continue;
    if (result.IsBad()) {
      result = stream;
    } else {
      LSampleStreamRef join = LSampleStreamRef::FromPointer(new (std::nothrow) LStereoJoinStream(result, stream));
      // The joined pair is folded back to one channel at the rate of the result so far, so the
      // next track can be joined to it in the same way.
      ConvertSampleStream(result->Rate(), 1, join);
      result = join;
    }
  }
  cancel.EndIndeterminate();
  // A cancelled load returns an empty reference even when earlier tracks were complete.
  if (cancelled) return LSampleStreamRef();
  return result;
}

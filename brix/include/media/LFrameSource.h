// The pulled video pipeline. A frame source delivers frames in order on
// request; a filter node is a source that pulls from another (its upstream)
// and changes what it gets. Sources are reference counted and owned only
// through handles (LFrameSourceRef), and a handle is never empty: one
// without a source holds the shared null source.
//
// One chain is pulled by one thread at a time; the sources lock nothing.
// Only the reference counts are shared between threads.
#pragma once

#include <atomic>
#include <climits>
#include <cstdint>

#include "image/LImage.h"

class LCancelCheck;

// Status byte of a source: 0 good, anything else the first failure, kept.
enum : uint8_t {
  L_SOURCE_GOOD = 0,
  L_SOURCE_NULL = 1,              // the shared null source: no frames at all
  L_SOURCE_UPSTREAM_FAILED = 2,   // built over a failed upstream, lacks an input, or a frame could not be prepared
  L_SOURCE_CONVERTER_FAILED = 6,  // an effect node's converter around its upstream failed
  L_SOURCE_CONVERT_FAILED = 7,    // a delivered frame could not be converted to the node's pixel format
  L_SOURCE_BAD_FRAME = 9,         // a delivered frame image was not usable
  L_SOURCE_NO_OPENER = 104,       // media input cannot open files of that type
};

// A length of INT32_MAX ms means unknown, or no end.
constexpr int32_t L_LENGTH_UNKNOWN = INT32_MAX;
// The wait limit of GetFrame that means: wait as long as it takes.
constexpr uint32_t L_NO_WAIT_LIMIT = 0xFFFFFFFFu;

// Query kinds (LFrameSource::Query).
enum : int32_t {
  // Record: a 32-bit word, left alone. True when the chain already pulls one
  // frame ahead.
  L_QUERY_LOOKS_AHEAD = 3,
  // Record: LFrameTimeQuery. True with the time of the frame the next
  // GetFrame would deliver.
  L_QUERY_NEXT_FRAME_TIME = 4,
  // Record: none (may be null). True while a thread of the chain that is
  // alive works on the frame the next GetFrame waits for: a pull that timed
  // out is worth repeating, however long that frame takes.
  L_QUERY_PREPARING_FRAME = 5,
};

struct LFrameTimeQuery {
  LCancelCheck* cancel = nullptr;
  uint32_t waitMs = L_NO_WAIT_LIMIT;  // for any pull the answer needs
  int32_t time = 0;                   // the answer, in ms
};

// The format of the frames a source delivers, with its frame rate.
struct LVideoFormat {
  LImageInfo frameFormat;   // no image by default: format -1, size 0
  double frameRate = 30.0;  // frames per second
  double nominalRate = 30.0;
  double third = 0;
  uint8_t flag = 0;
};

// One frame: an image, its time in ms and a word that only the source that
// sets it gives a meaning (nodes pass it on with the frame).
class LVideoFrame {
 public:
  LVideoFrame() = default;
  LVideoFrame(const LVideoFrame&) = delete;
  LVideoFrame& operator=(const LVideoFrame&) = delete;

  // Hands image and both words to destination; this frame ends empty.
  void MoveTo(LVideoFrame& destination);
  // A copy of source's image (LImage::Assign) and both words. False when the
  // image could not be copied (the words are copied all the same).
  bool CopyFrom(const LVideoFrame& source);
  // Empties the image and zeroes both words.
  void Clear();
  // True when the frame holds an image store (a kept frame is present).
  bool HasImage() const { return image.GetStore() != nullptr; }

  LImage image;
  int32_t time = 0;
  int32_t aux = 0;
};

class LFrameSource {
 public:
  virtual bool HasFailed();
  virtual uint8_t GetStatus();
  virtual ~LFrameSource();
  // Fills frame with the source's next frame and advances. cancel is polled
  // during long work (null never cancels) and passed on upstream; waitMs is
  // how long the source may wait for a frame another thread is preparing
  // (L_NO_WAIT_LIMIT for no limit). On true the frame holds a valid image in
  // the output format and its time; on false (end, failure, cancel, time-out)
  // the frame's content is unspecified.
  virtual bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) = 0;
  // Positions the source so that the next frame delivered is the one for ms.
  virtual bool Seek(int32_t ms) = 0;
  // No operation relies on these two; filters pass them on. True here.
  virtual bool Hint(int32_t value);
  virtual bool Probe();
  // Answers a question of the given kind (L_QUERY_...) into record; false
  // when the source cannot answer.
  virtual bool Query(int32_t kind, void* record);

  // Stores the code, resets the frame format to no image and the frame rate
  // to 30; the length stays.
  void SetStatus(uint8_t code);

  const LVideoFormat& GetFormat() const { return format_; }
  int32_t GetLength() const { return length_; }
  int32_t GetReferenceCount() const { return references_.load(); }

  LFrameSource(const LFrameSource&) = delete;
  LFrameSource& operator=(const LFrameSource&) = delete;

 protected:
  // Status 0, the default format, length 0, no references yet.
  LFrameSource() = default;

  uint8_t status_ = L_SOURCE_GOOD;
  LVideoFormat format_;
  int32_t length_ = 0;

 private:
  friend class LFrameSourceRef;
  friend class LNullFrameSource;
  std::atomic<int32_t> references_{0};
};

// A handle on a source; never holds null. Copying takes a reference,
// destroying releases it, and the release that brings the count to 0 deletes
// the source. Handles on one source may be copied and released on different
// threads.
class LFrameSourceRef {
 public:
  // Holds the shared null source.
  LFrameSourceRef();
  // Attach(source): a new source is handed over at once.
  explicit LFrameSourceRef(LFrameSource* source);
  LFrameSourceRef(const LFrameSourceRef& other);
  LFrameSourceRef& operator=(const LFrameSourceRef& other);
  ~LFrameSourceRef();

  // Holds source (the null source for null) with a new reference, then
  // releases what was held before.
  void Attach(LFrameSource* source);
  // Holds other's source; the new reference is taken before the old one is
  // released, so assigning a node of the same chain never deletes it.
  void Assign(const LFrameSourceRef& other);
  // Releases the source and holds the null source again.
  void Reset();
  // True when the source has not failed.
  bool IsGood() const;

  LFrameSource* Get() const { return source_; }
  LFrameSource* operator->() const { return source_; }

 private:
  static void AddReference(LFrameSource* source);
  static void ReleaseReference(LFrameSource* source);

  LFrameSource* source_;
};

// The source of nothing. One shared instance with status 1 (Get); media
// input makes its own ones with status 104. GetFrame and Seek answer false,
// Hint and Probe true, Query false.
class LNullFrameSource : public LFrameSource {
 public:
  explicit LNullFrameSource(uint8_t status);

  // The shared instance: made once for the process, also when several
  // threads ask at the same time; its count starts at 1024 so that handles
  // never bring it to 0, and it is never deleted.
  static LNullFrameSource* Get();

  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override;
  bool Seek(int32_t ms) override;
  bool Hint(int32_t value) override;
  bool Probe() override;
  bool Query(int32_t kind, void* record) override;
};

// A source over an upstream. Takes the upstream's format and length when
// built; passes every operation on unchanged unless a node overrides it.
// The failure questions answer its own status when set, else the upstream's.
class LFrameFilter : public LFrameSource {
 public:
  bool HasFailed() override;
  uint8_t GetStatus() override;
  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override;
  bool Seek(int32_t ms) override;
  bool Hint(int32_t value) override;
  bool Probe() override;
  bool Query(int32_t kind, void* record) override;

  const LFrameSourceRef& Upstream() const { return upstream_; }

 protected:
  explicit LFrameFilter(const LFrameSourceRef& upstream);

  // The upstream's GetFrame: true only with a valid image. When the upstream
  // has no frame and this node's length is still unknown, the node takes the
  // upstream's length. Every node's GetFrame pulls through this.
  bool PullUpstreamFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs);

  LFrameSourceRef upstream_;
};

// 0 none, 1 mirror only, 2 vertical only, 3 both (LFlipMode).
int GetFlipMode(bool mirror, bool vertical);

// Flips every frame in place (mirror and vertical flags).
class LFlipFrameSource : public LFrameFilter {
 public:
  LFlipFrameSource(const LFrameSourceRef& upstream, bool mirror, bool vertical);
  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override;

 private:
  uint8_t mirror_;
  uint8_t vertical_;
};

// With vertical set, out gets a new node that flips the upstream's frames
// upside down; otherwise a second handle on the upstream itself.
void CreateFlipFrameSource(LFrameSourceRef* out, const LFrameSourceRef& upstream, bool vertical);

/*
 * Builds two streams out of other streams. The sequence plays its pieces one after another in mono
 * at one rate, each piece being a converted stream or a silent gap. Its place is kept as a piece
 * index, the frames left in a gap and an overall frame position, which Start, Read and Seek must
 * move together. The stereo join reads one mono stream for each side, with the right one brought
 * to the left one's rate, and interleaves them through one block buffer.
 */
#include "audio/LCompoundStreams.h"

#include <windows.h>

#include <algorithm>
#include <new>

#include "audio/LSampleConvert.h"

LSampleStreamSequence::LSampleStreamSequence(const std::vector<LSampleSegment>& segments)
    : LSampleStream(L_SEQUENCE_RATE, 1, L_PEAK_16_BIT) {
  float peak = L_PEAK_16_BIT;
  pieces_.reserve(segments.size());
  for (const LSampleSegment& segment : segments) {
    Piece piece;
    if (!segment.stream.IsBad()) {
      // Converted once here, so that the length of every later piece is
      // known in this stream's frames.
      piece.stream = segment.stream;
      ConvertSampleStream(L_SEQUENCE_RATE, 1, piece.stream);
      peak = std::max(peak, piece.stream->Peak());
    } else {
      piece.gapFrames = int32_t(std::min<int64_t>(MsToSamples(std::max(segment.gapMs, 0), L_SEQUENCE_RATE), INT32_MAX));
    }
    pieces_.push_back(piece);
  }
  SetPeak(peak);
  Start(0);
}

// Makes piece i current and puts it at its beginning, since an earlier read or seek may have left
// its stream midway. An index past the last piece means the end of the sequence.
void LSampleStreamSequence::Start(size_t i) {
  current_ = std::min(i, pieces_.size());
  if (current_ == pieces_.size()) return;
  Piece& piece = pieces_[current_];
  if (piece.IsGap()) {
    gapLeft_ = piece.gapFrames;
  } else {
    piece.stream->Seek(0);
  }
}

int32_t LSampleStreamSequence::LeftInCurrent() {
  if (current_ == pieces_.size()) return 0;
  Piece& piece = pieces_[current_];
  if (piece.IsGap()) return gapLeft_;
  return std::max(0, piece.stream->GetLength() - piece.stream->GetPosition());
}

void LSampleStreamSequence::Read(float* dst, int frames) {
  if (frames <= 0) return;
  // Frames before the start are silence and use up no piece: from position -100, a Read of 300
  // gives 100 silent frames and then 200 from the pieces.
  if (position_ < 0) {
    const int before = int(std::min<int64_t>(-int64_t(position_), frames));
    ZeroSampleFrames(1, dst, before);
    position_ += before;
    dst += before;
    frames -= before;
  }
  while (frames > 0) {
    if (current_ == pieces_.size()) {
      ZeroSampleFrames(1, dst, frames);
      return;
    }
    // Zero for an empty or finished piece, in which case the loop just moves on. A Read that ends
    // exactly at a piece's end leaves that piece current, and the next Read steps past it here.
    const int delivered = std::min(LeftInCurrent(), frames);
    Piece& piece = pieces_[current_];
    if (piece.IsGap()) {
      ZeroSampleFrames(1, dst, delivered);
      gapLeft_ -= delivered;
    } else {
      piece.stream->Read(dst, delivered);
    }
    position_ += delivered;
    dst += delivered;
    frames -= delivered;
    if (frames > 0) Start(current_ + 1);
  }
}

int32_t LSampleStreamSequence::GetLength() {
  int64_t length = int64_t(position_) + LeftInCurrent();
  for (size_t i = current_ + 1; i < pieces_.size(); ++i) length += pieces_[i].Length();
  return int32_t(std::min<int64_t>(length, INT32_MAX));
}

void LSampleStreamSequence::Seek(int32_t frame) {
  position_ = 0;
  Start(0);
  if (frame <= 0) {
    // Before the start the first piece waits at its beginning.
    position_ = frame;
    return;
  }
  for (size_t i = 0; i < pieces_.size(); ++i) {
    Start(i);
    const int32_t length = pieces_[i].Length();
    // Strictly greater, so a frame on a boundary belongs to the next piece and empty pieces are
    // passed over. With pieces of 100 and 50 frames, Seek(120) passes the first and then moves 20
    // frames into the second.
    if (int64_t(position_) + length > frame) {
      const int32_t offset = frame - position_;
      if (pieces_[i].IsGap())
        gapLeft_ -= offset;
      else
        pieces_[i].stream->Seek(offset);
      position_ = frame;
      return;
    }
    position_ += length;
  }
  current_ = pieces_.size();
  position_ = frame;
}

bool LSampleStreamSequence::IsOpenEnded() {
  for (size_t i = current_; i < pieces_.size(); ++i)
    if (!pieces_[i].IsGap() && pieces_[i].stream->IsOpenEnded()) return true;
  return false;
}

void LSampleStreamSequence::Wait(int ms) {
  // The current stream and the first good one after it.
  bool waited = false;
  if (current_ < pieces_.size() && !pieces_[current_].IsGap()) {
    pieces_[current_].stream->Wait(ms);
    waited = true;
  }
  for (size_t i = current_ + 1; i < pieces_.size(); ++i) {
    if (pieces_[i].IsGap()) continue;
    pieces_[i].stream->Wait(ms);
    waited = true;
    break;
  }
  if (!waited) Sleep(DWORD(std::max(ms, 0)));
}

LSampleStreamRef MakeSampleStreamSequence(const std::vector<LSampleSegment>& segments) {
  return LSampleStreamRef::FromPointer(new (std::nothrow) LSampleStreamSequence(segments));
}

// ---- The stereo join --------------------------------------------------------

namespace {

LSampleStreamRef ToMono(const LSampleStreamRef& source) {
  return source.IsBad() ? source : LChannelMapEffect(1).CreateStream(source);
}

}  // namespace

LStereoJoinStream::LStereoJoinStream(const LSampleStreamRef& left, const LSampleStreamRef& right)
    : LSampleStream(left.Get() && left.Get() != GetNullSampleStream() ? left->Rate() : 44100, 2,
                    left.Get() && left.Get() != GetNullSampleStream() ? left->Peak() : L_PEAK_FLOAT),
      left_(left),
      right_(right) {
  // One bad side does not fail the join; ToMono hands it on unconverted.
  if (left.IsBad() && right.IsBad()) {
    SetStatus(L_STREAM_UPSTREAM_BAD);
    return;
  }
  left_ = ToMono(left);
  right_ = ToMono(right);
  // Both sides are read with the same frame count, so a right side at another rate would drift
  // away from the left.
  if (!right_.IsBad() && right_->Rate() != Rate()) right_ = LResampleEffect(Rate(), false).CreateStream(right_);
  buffer_.reset(new (std::nothrow) float[L_SAMPLE_BLOCK_FRAMES]());
  if (!buffer_) SetStatus(L_STREAM_OUT_OF_MEMORY);
}

void LStereoJoinStream::Read(float* dst, int frames) {
  if (frames <= 0) return;
  if (!buffer_) {
    ZeroSampleFrames(2, dst, frames);
    return;
  }
  // Callers read at most a block; a longer request goes a block at a time.
  while (frames > 0) {
    const int n = std::min(frames, L_SAMPLE_BLOCK_FRAMES);
    const LSampleStreamRef* inputs[2] = {&left_, &right_};
    for (int side = 0; side < 2; ++side) {
      (*inputs[side])->Read(buffer_.get(), n);
      // Left goes to the even samples and right to the odd ones, so frame 3 of a block fills
      // dst[6] and dst[7].
      for (int i = 0; i < n; ++i) dst[2 * i + side] = buffer_[size_t(i)];
    }
    dst += 2 * n;
    frames -= n;
  }
}

void LStereoJoinStream::Seek(int32_t frame) {
  left_->Seek(frame);
  right_->Seek(frame);
}

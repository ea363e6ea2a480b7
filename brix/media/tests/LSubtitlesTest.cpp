/*
 * Checks how timed subtitle events are ordered in a track and how a stream turns them into packets
 * of text, styled dialogue or subpicture units. Small helpers add events, and Output ties a
 * source, its track 1 and a stream together so that a test can ask for the packet due at a time.
 * The sent mark on an event carries over from one request to the next, so the order of the
 * requests in a test is part of what it checks. The bitmap tests call Describe directly as well;
 * it takes the band of the frame from stored settings, which must be in place before the call.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gen/LSettings.h"
#include "image/LImage.h"
#include "media/LEncodedPacket.h"
#include "media/LSubtitles.h"

namespace {

// The order of a track's events, each named by its first value.
std::vector<int32_t> Order(const LSubtitleTrack& track) {
  std::vector<int32_t> names;
  for (const LSubtitleEvent* e = track.events; e; e = e->next) names.push_back(e->values[0]);
  return names;
}

// The name travels as the first of the four values, which is where Order reads it back; the other
// values, the mode and the two wide values stay zero.
LSubtitleEvent* Add(LSubtitleTrack* track, int32_t start, int32_t duration, int32_t name = 0) {
  return AddSubtitleEvent(start, duration, name, 0, 0, 0, 0, 0, 0, track);
}

// Does not check the pointer from Add, so the track given here must not be null.
LSubtitleEvent* AddText(LSubtitleTrack* track, int32_t start, int32_t duration, const wchar_t* text) {
  LSubtitleEvent* event = Add(track, start, duration);
  event->text.Assign(text);
  return event;
}

TEST(SubtitleEvents, KeepStartOrderAndEqualStartsInTheOrderAdded) {
  LSubtitleTrack track;
  const struct {
    int32_t start;
    int32_t name;
  } adds[] = {{500, 1}, {100, 2}, {500, 3}, {0, 4}, {100, 5}, {900, 6}, {-20, 7}, {500, 8}};
  // Sorted by start this gives -20, 0, 100, 100, 500, 500, 500, 900. The two events at 100 keep
  // the order 2, 5 and the three at 500 keep 1, 3, 8, so a new event goes behind those with the
  // same start.
  for (const auto& add : adds) ASSERT_NE(nullptr, Add(&track, add.start, 10, add.name));
  EXPECT_EQ((std::vector<int32_t>{7, 4, 2, 5, 1, 3, 8, 6}), Order(track));

  // Every argument differs from the others, so two fields filled in the wrong order would show up.
  // The value 1LL << 40 does not fit 32 bits and would be lost in a narrower field.
  LSubtitleEvent* made = AddSubtitleEvent(300, 40, 11, 12, 13, 14, L_SUBTITLE_MODE_HIGHLIGHT, 1LL << 40, -5, &track);
  ASSERT_NE(nullptr, made);
  EXPECT_EQ(300, made->start);
  EXPECT_EQ(40, made->duration);
  EXPECT_EQ(12, made->values[1]);
  EXPECT_EQ(14, made->values[3]);
  EXPECT_EQ(L_SUBTITLE_MODE_HIGHLIGHT, made->mode);
  EXPECT_EQ(1LL << 40, made->wideValues[0]);
  EXPECT_EQ(-5, made->wideValues[1]);
  EXPECT_TRUE(made->text.IsEmpty());
  EXPECT_EQ(0, made->hasImage);
  EXPECT_EQ(nullptr, made->image);
  EXPECT_EQ(0, made->sent);
  // Without a track there is nowhere to put the event, and the answer is null.
  EXPECT_EQ(nullptr, AddSubtitleEvent(0, 1, 0, 0, 0, 0, 0, 0, 0, nullptr));
}

// One output with one subtitle track feeding stream 0.
struct Output {
  // Track 1 feeds stream 0, so a stream that used its own index as the track number would find the
  // wrong track. The checks are EXPECT because the ASSERT macros return from the function, which a
  // constructor does not allow.
  explicit Output(int32_t kind, int32_t width = 720, int32_t height = 576) {
    EXPECT_TRUE(set.SetTrackCount(2));
    track = set.Track(1);
    track->kind = kind;
    EXPECT_FALSE(stream.Failed());
    stream.SetOwner(&set);
    EXPECT_TRUE(stream.SetStreamCount(1));
    stream.Stream(0)->track = 1;
    stream.SetFrameSize(width, height);
  }
  // The packet's text, or "-" when no packet came.
  std::string Ask(int32_t timeMs, int64_t* pts = nullptr) {
    // The bytes are copied into a string before the local packet goes away. The copy is made by
    // size and not up to a zero byte, since subpicture units are binary. On "-" the caller's pts
    // is left as it was.
    LEncodedPacket packet;
    if (!stream.EncodePacket(0, timeMs, &packet)) return "-";
    if (pts) *pts = packet.pts;
    EXPECT_EQ(packet.pts, packet.dts);
    EXPECT_EQ(L_PACKET_KEY, packet.flags);
    EXPECT_EQ(stream.TimeBase().num, packet.timeBase.num);
    EXPECT_EQ(stream.TimeBase().den, packet.timeBase.den);
    return std::string(reinterpret_cast<const char*>(packet.data), packet.size);
  }

  // Declared before the stream, so it is destroyed after it and the stream's owner pointer stays
  // good for the stream's whole life.
  LSubtitleSource set;
  LSubtitleTrack* track;
  LSubpictureStream stream;
};

// Each event goes out once, at the first request at or after its start,
// however far behind an earlier event it lies, and carries its own start.
TEST(SubpictureStream, TextEventsComeOutOnceEachInOrderWithTheirOwnTimes) {
  Output out(L_SUBTITLE_TEXT);
  // A tick is 1/90000 second, so a start in milliseconds is multiplied by 90: 1500 becomes 135000,
  // even though that packet is asked for at 1700.
  out.stream.SetTimeBase({1, 90000});
  AddText(out.track, 1000, 1000, L"Hello");
  AddText(out.track, 1500, 2000, L"W\u00f6rld\nzwei");  // overlaps the first
  AddText(out.track, 5000, 500, L"late");
  AddText(out.track, 5000, 500, L"");  // nothing to show
  AddText(out.track, 6000, -1, L"never");
  AddText(out.track, 6000, 100, L"\u20ac");
  const struct {
    int32_t time;
    const char* packet;  // "-" for none
    int64_t pts;
  } asks[] = {
      {0, "-", 0},
      {999, "-", 0},
      {1000, "Hello", 90000},
      {1000, "-", 0},
      {1499, "-", 0},
      {1700, "W\xc3\xb6rld\nzwei", 135000},
      {1700, "-", 0},
      {4000, "-", 0},
      // Asked after it ended: still sent, with its start.
      {5800, "late", 450000},
      // The empty and the negative ones are passed over.
      {9000, "\xe2\x82\xac", 540000},
      {9000, "-", 0},
  };
  // The rows share one stream and must run in order, as each request uses up the event it returns.
  // The request at 9000 steps over the empty text at 5000 and the negative duration at 6000 before
  // it reaches the last event, all in one call.
  for (const auto& ask : asks) {
    SCOPED_TRACE(ask.time);
    int64_t pts = -1;
    EXPECT_EQ(ask.packet, out.Ask(ask.time, &pts));
    if (std::string(ask.packet) != "-") {
      EXPECT_EQ(ask.pts, pts);
    }
  }
  // Events that were passed over are marked as well as those that gave a packet, so later requests
  // do not look at them again.
  for (const LSubtitleEvent* e = out.track->events; e; e = e->next) EXPECT_EQ(1, e->sent);
}

TEST(SubpictureStream, TheDurationAndLongTextsComeWholeInTheStreamTimeBase) {
  Output out(L_SUBTITLE_TEXT);
  std::wstring longText;
  // Each character takes two bytes, so a size counted in characters would cut the packet to half.
  for (int i = 0; i < 200; ++i) longText += L"\u00e9";  // 400 bytes of UTF-8
  AddText(out.track, 40, 2500, longText.c_str());
  std::string want;
  for (int i = 0; i < 200; ++i) want += "\xc3\xa9";
  int64_t pts = -1;
  EXPECT_EQ(want, out.Ask(40, &pts));
  // No time base was set here, and the start of 40 ms comes back as 40: the stream's ticks are
  // milliseconds until told otherwise. The duration of 2500 is read from the stream, as Ask does
  // not return it.
  EXPECT_EQ(40, pts);
  EXPECT_EQ(2500, out.stream.LastDuration());
}

TEST(SubpictureStream, StyledTextBecomesDialogueLinesInTrackOrder) {
  Output out(L_SUBTITLE_STYLED_TEXT);
  AddText(out.track, 0, 900, L"{\\i1}one{\\i0}");
  AddText(out.track, 1000, 900, L"two\r\nlines");
  // The first field counts the events, 0 and then 1. Override codes in braces pass through
  // unchanged, while a CR LF pair becomes the single mark \N, because a dialogue line has to stay
  // on one line. The line holds no times; those travel with the packet.
  EXPECT_EQ("0,0,Default,,0,0,0,,{\\i1}one{\\i0}", out.Ask(0));
  EXPECT_EQ("1,0,Default,,0,0,0,,two\\Nlines", out.Ask(1000));
}

TEST(SubpictureStream, RequestsOutsideTheTracksFindNothing) {
  Output out(L_SUBTITLE_TEXT);
  AddText(out.track, 0, 900, L"x");
  LEncodedPacket packet;
  EXPECT_FALSE(out.stream.EncodePacket(1, 100, &packet));  // no such stream
  EXPECT_FALSE(out.stream.EncodePacket(-1, 100, &packet));
  out.stream.Stream(0)->track = 5;  // no such track
  EXPECT_FALSE(out.stream.EncodePacket(0, 100, &packet));
  out.stream.Stream(0)->track = 1;
  // The refused requests above must not use up the event, otherwise it would be lost once the
  // stream is set up properly.
  EXPECT_EQ(0, out.track->events->sent);
  out.stream.SetOwner(nullptr);
  EXPECT_FALSE(out.stream.EncodePacket(0, 100, &packet));
  out.stream.SetOwner(&out.set);
  // Kind, owner and track number are all valid again apart from this one value, so the missing
  // packet is due to the kind.
  out.track->kind = 7;  // a kind without content
  EXPECT_EQ("-", out.Ask(100));
}

TEST(SubpictureStream, TheProgramStreamWrapperFeedsStreamIFromTrackI) {
  LSubtitleSource source;
  ASSERT_TRUE(source.SetTrackCount(3));
  source.Track(2)->kind = L_SUBTITLE_TEXT;
  AddText(source.Track(2), 100, 900, L"third");
  source.Track(0)->kind = L_SUBTITLE_TEXT;
  AddText(source.Track(0), 100, 900, L"first");
  // One stream is made for each of the three tracks, including track 1, which has no events.
  // Stream 2 is asked before stream 0 to show that taking a packet from one track does not disturb
  // another.
  std::unique_ptr<LSubpictureStream> stream = CreateSubtitleSourceWrapper(&source);
  ASSERT_TRUE(stream);
  EXPECT_EQ(3, stream->StreamCount());
  EXPECT_EQ(1, stream->TimeBase().num);
  EXPECT_EQ(1000, stream->TimeBase().den);
  LEncodedPacket packet;
  ASSERT_TRUE(stream->EncodePacket(2, 100, &packet));
  EXPECT_EQ("third", std::string(reinterpret_cast<const char*>(packet.data), packet.size));
  EXPECT_FALSE(stream->EncodePacket(1, 100, &packet));
  ASSERT_TRUE(stream->EncodePacket(0, 100, &packet));
  EXPECT_EQ("first", std::string(reinterpret_cast<const char*>(packet.data), packet.size));
  EXPECT_FALSE(CreateSubtitleSourceWrapper(nullptr));
}

// Stores the two band values for the life of the guard; kUnset leaves one
// missing.
constexpr int kUnset = INT_MIN;
struct BandSettings {
  BandSettings(int top, int bottom) {
    // Both values are deleted first, so that kUnset really means missing and not left over from an
    // earlier run.
    DeleteSetting(kSubtitleSettingsSection, kSubtitleStartYName);
    DeleteSetting(kSubtitleSettingsSection, kSubtitleEndYName);
    if (top != kUnset) WriteSettingInt(kSubtitleSettingsSection, kSubtitleStartYName, top);
    if (bottom != kUnset) WriteSettingInt(kSubtitleSettingsSection, kSubtitleEndYName, bottom);
  }
  // Deletes the values and does not put back what was stored before the guard.
  ~BandSettings() {
    DeleteSetting(kSubtitleSettingsSection, kSubtitleStartYName);
    DeleteSetting(kSubtitleSettingsSection, kSubtitleEndYName);
  }
};

TEST(SubpictureStream, ABitmapEventCoversTheBandOfTheFrameWithTheSixteenBlues) {
  LImage picture;
  ASSERT_TRUE(picture.Allocate(L_PIXEL_FORMAT_INDEX8, 720, 576));
  LSubtitleEvent event;
  event.start = 2000;
  event.hasImage = 1;
  event.image = &picture;
  LSubpictureStream stream;
  stream.SetFrameSize(720, 576);
  stream.SetTimeBase({1, 90000});
  const struct {
    int top, bottom;
    int32_t y, h;
  } bands[] = {{300, 400, 300, 100}, {kUnset, kUnset, 0, 576}, {100, kUnset, 100, 476}};
  // The bottom row is exclusive: 300 to 400 gives 100 rows. A missing top counts as 0 and a
  // missing bottom as the frame height, so a top of 100 alone gives 576 - 100 = 476 rows.
  for (const auto& band : bands) {
    SCOPED_TRACE(band.top);
    BandSettings settings(band.top, band.bottom);
    LSubpictureDescription d;
    ASSERT_TRUE(stream.Describe(L_SUBTITLE_BITMAP, event, 0, &d));
    EXPECT_EQ(0, d.subtitle.format);
    EXPECT_EQ(0u, d.subtitle.start_display_time);
    EXPECT_EQ(0xFFFFFFFFu, d.subtitle.end_display_time);
    // The start of 2000 ms times 90 ticks.
    EXPECT_EQ(180000, d.subtitle.pts);
    ASSERT_EQ(1u, d.subtitle.num_rects);
    const AVSubtitleRect& r = *d.subtitle.rects[0];
    EXPECT_EQ(SUBTITLE_BITMAP, r.type);
    EXPECT_EQ(0, r.x);
    EXPECT_EQ(band.y, r.y);
    EXPECT_EQ(720, r.w);
    EXPECT_EQ(band.h, r.h);
    EXPECT_EQ(4, r.nb_colors);
    // The rectangle points straight into the picture's rows, beginning at the top of the band, so
    // the picture must outlive the description.
    EXPECT_EQ(picture.GetBits() + intptr_t(band.y) * picture.stride0, r.data[0]);
    EXPECT_EQ(picture.stride0, r.linesize[0]);
    EXPECT_EQ(64, r.linesize[1]);
    const uint8_t* palette = r.data[1];
    for (int k = 0; k < 256; ++k) {
      SCOPED_TRACE(k);
      // Entry k holds 15 * k in its first byte: 1 gives 15 and 15 gives 225. From 16 on all four
      // bytes are 255. The loop reads 256 entries of four bytes, although linesize[1] covers just
      // the first 16.
      const uint8_t want[4] = {uint8_t(k < 16 ? 15 * k : 255), uint8_t(k < 16 ? 0 : 255), uint8_t(k < 16 ? 0 : 255),
                               255};
      ASSERT_EQ(0, memcmp(want, palette + 4 * k, 4));
    }
  }
}

// The encoder reads the band's rows of the picture: a picture that does not
// hold them, or a band outside the frame, is never handed to it.
TEST(SubpictureStream, APictureOrBandThatDoesNotFitIsNotDescribed) {
  const struct {
    const char* what;
    int format, width, height;
    int top, bottom;
  } cases[] = {
      {"picture shorter than the band's end", L_PIXEL_FORMAT_INDEX8, 720, 399, 300, 400},
      {"picture narrower than the frame", L_PIXEL_FORMAT_INDEX8, 700, 576, 300, 400},
      {"picture of four bytes a pixel", L_PIXEL_FORMAT_BGRA32, 720, 576, 300, 400},
      {"band reaching past the frame", L_PIXEL_FORMAT_INDEX8, 720, 700, 300, 600},
      {"band above the frame", L_PIXEL_FORMAT_INDEX8, 720, 576, -10, 100},
      {"band upside down", L_PIXEL_FORMAT_INDEX8, 720, 576, 400, 300},
  };
  LSubpictureStream stream;
  stream.SetFrameSize(720, 576);
  // Each row fails for one reason. The band ending at 600 comes with a picture of 700 rows, so it
  // is the frame height of 576 that rules it out, and the picture of 399 rows lacks just the last
  // row of a band ending at 400.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LImage picture;
    ASSERT_TRUE(picture.Allocate(c.format, c.width, c.height));
    LSubtitleEvent event;
    event.hasImage = 1;
    event.image = &picture;
    BandSettings settings(c.top, c.bottom);
    LSubpictureDescription d;
    EXPECT_FALSE(stream.Describe(L_SUBTITLE_BITMAP, event, 0, &d));
  }
}

// Bitmap events are encoded by disc authoring's subpicture encoder: the
// events without a picture are passed over once, the one with a picture
// comes out as a sub-picture unit of the whole band, at its own start.
TEST(SubpictureStream, BitmapEventsBecomeSubpictureUnits) {
  Output out(L_SUBTITLE_BITMAP);
  out.stream.SetTimeBase({1, 1000});
  LImage picture;
  ASSERT_TRUE(picture.Allocate(L_PIXEL_FORMAT_INDEX8, 720, 576));
  Add(out.track, 100, 500);
  Add(out.track, 200, 500);
  LSubtitleEvent* third = Add(out.track, 300, 500);
  third->hasImage = 1;
  third->image = &picture;
  Add(out.track, 5000, 500);

  EXPECT_EQ("-", out.Ask(50));
  int64_t pts = 0;
  // This one request passes over the events at 100 and 200 and returns the third. Its time is its
  // own start, 300, and not the 400 asked for.
  const std::string unit = out.Ask(400, &pts);
  ASSERT_GT(unit.size(), 4u);
  EXPECT_EQ(pts, 300);
  const auto* u = reinterpret_cast<const uint8_t*>(unit.data());
  // The unit opens with two 16-bit numbers, high byte first: its whole size and the offset of its
  // control sequence.
  EXPECT_EQ(size_t(u[0] << 8 | u[1]), unit.size());
  const size_t control = size_t(u[2] << 8 | u[3]);
  ASSERT_LT(control + 4, unit.size());
  EXPECT_EQ(size_t(u[control + 2] << 8 | u[control + 3]), control);  // one sequence, pointing at itself
  // The event at 5000 is not due at 400, so it keeps its 0.
  EXPECT_EQ(std::vector<uint8_t>({1, 1, 1, 0}), [&] {
    std::vector<uint8_t> sent;
    for (const LSubtitleEvent* e = out.track->events; e; e = e->next) sent.push_back(e->sent);
    return sent;
  }());
  // A description of two rectangles is refused.
  LSubpictureDescription d;
  EXPECT_TRUE(out.stream.Describe(L_SUBTITLE_BITMAP, *third, 2, &d));
  // The same valid rectangle is used twice, so the count is the one thing left to refuse.
  AVSubtitleRect* two[2] = {d.subtitle.rects[0], d.subtitle.rects[0]};
  d.subtitle.rects = two;
  d.subtitle.num_rects = 2;
  std::vector<uint8_t> buffer(L_SUBPICTURE_BUFFER_BYTES);
  EXPECT_EQ(-1, EncodeDvdSubpicture(buffer.data(), &d.subtitle));
}

}  // namespace

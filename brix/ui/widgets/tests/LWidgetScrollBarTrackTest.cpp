/*
 * Checks the geometry of a scroll bar along its one axis, with plain numbers and no window. Layout
 * turns the content length, bar length, arrow length and position into a thumb span and arrow
 * states. After that SetOffset moves the thumb from a scroll offset and returns the span to
 * repaint, while StartDrag and DragTo work the other way and derive the position from the pointer.
 */
#include "ui/widgets/LWidgetScrollBarTrack.h"

#include <gtest/gtest.h>

namespace {

// The fields are set before Layout because it computes the thumb from them.
LWidgetScrollBarTrack Laid(float content, float length, float arrow, float position) {
  LWidgetScrollBarTrack track;
  track.arrowLength = arrow;
  track.contentLength = content;
  track.position = position;
  track.Layout(length);
  return track;
}

TEST(LWidgetScrollBarTrack, LayoutSizesTheThumbByTheVisibleFraction) {
  struct Case {
    const char* what;
    float content, length, arrow, position;
    float thumbStart, thumbEnd, visible;
    bool back, forward;
  };
  const Case cases[] = {
      // usable 64, visible 0.1 gives 6.4: the thumb is never shorter than an arrow.
      {"long content, thumb at its minimum", 1000, 100, 18, 0, 18, 36, 18.0f / 64, false, true},
      {"at the end", 1000, 100, 18, 1, 64, 82, 18.0f / 64, true, true},
      // usable 64 x visible 0.5 = 32.
      {"twice the view, half way", 200, 100, 18, 0.5f, 34, 66, 0.5f, true, true},
      // Content that fits: the thumb fills the track between the arrows.
      {"content shorter than the view", 60, 100, 18, 0, 18, 82, 1, false, false},
  };
  // The thumb starts at arrow + position x room, where room is the usable length less the thumb.
  // In the second case that is 64 - 18 = 46, so position 1 gives 18 + 46 = 64; in the third it is
  // 64 - 32 = 32, so 0.5 gives 34.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LWidgetScrollBarTrack track = Laid(c.content, c.length, c.arrow, c.position);
    EXPECT_FLOAT_EQ(track.trackLength, c.length);
    // The ratio isn't limited to 1 as the visible fraction is: content of 60 over 100 gives a
    // ratio of 0.6 but a fraction of 1.
    EXPECT_FLOAT_EQ(track.ratio, c.content / c.length);
    EXPECT_FLOAT_EQ(track.thumb.start, c.thumbStart);
    EXPECT_FLOAT_EQ(track.thumb.end, c.thumbEnd);
    EXPECT_FLOAT_EQ(track.visibleFraction, c.visible);
    EXPECT_EQ(track.canGoBack, c.back);
    EXPECT_EQ(track.canGoForward, c.forward);
    EXPECT_FLOAT_EQ(track.FirstArrow().end, c.arrow);
    EXPECT_FLOAT_EQ(track.SecondArrow().start, c.length - c.arrow);
  }
}

TEST(LWidgetScrollBarTrack, OffsetsMoveTheThumbAndRepaintWhatChanged) {
  struct Case {
    const char* what;
    float offset;
    float position, thumbStart;
    bool back, forward;
    float dirtyStart, dirtyEnd;
  };
  // Content 1000 over a bar of 100 with arrows of 18: range 900, thumb 18
  // long, starting at 18 (position 0) before each case.
  const Case cases[] = {
      {"half way: the first arrow turns active", -450, 0.5f, 41, true, true, 0, 60},
      {"to the end: both arrows change", -900, 1, 64, true, false, 0, 101},
      {"past the end: the thumb stays before the arrow", -1800, 2, 64, true, false, 0, 101},
      {"back at 0: only the thumb repaints", 0, 0, 18, false, true, 18, 37},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LWidgetScrollBarTrack track = Laid(1000, 100, 18, 0);
    // Position is -offset / range, so -450 gives 0.5 and the thumb covers 41 to 59. The repaint
    // span joins the old and new thumb plus one pixel at the end, and reaches out over an arrow
    // whose state changed: here 0 to 60. At -1800 the position runs on to 2, while the thumb is
    // held at 64.
    LWidgetScrollSpan dirty = track.SetOffset(c.offset);
    EXPECT_FLOAT_EQ(track.offset, c.offset);
    EXPECT_FLOAT_EQ(track.position, c.position);
    EXPECT_FLOAT_EQ(track.thumb.start, c.thumbStart);
    EXPECT_FLOAT_EQ(track.thumb.end - track.thumb.start, 18);
    EXPECT_EQ(track.canGoBack, c.back);
    EXPECT_EQ(track.canGoForward, c.forward);
    EXPECT_FLOAT_EQ(dirty.start, c.dirtyStart);
    EXPECT_FLOAT_EQ(dirty.end, c.dirtyEnd);
  }
  // A content that fits has no range: the position stays 0.
  LWidgetScrollBarTrack fits = Laid(100, 100, 18, 0);
  // The range is 100 - 100 = 0, so dividing the offset by it would give no usable position.
  fits.SetOffset(0);
  EXPECT_FLOAT_EQ(fits.position, 0);
  EXPECT_FALSE(fits.canGoBack);
  EXPECT_FALSE(fits.canGoForward);
}

TEST(LWidgetScrollBarTrack, PressesFindTheirPartAndDragsStopAtTheArrows) {
  // Thumb 32 long at 34..66 over 100 with arrows of 18.
  LWidgetScrollBarTrack track = Laid(200, 100, 18, 0.5f);
  struct Case {
    float p;
    int32_t part, mode;
  };
  const Case cases[] = {
      {0, L_SCROLL_PART_FIRST_ARROW, L_SCROLL_PRESS_FIRST_ARROW},
      {17.5f, L_SCROLL_PART_FIRST_ARROW, L_SCROLL_PRESS_FIRST_ARROW},
      {20, L_SCROLL_PART_NONE, L_SCROLL_PRESS_PAGE_BACK},
      {34, L_SCROLL_PART_THUMB, L_SCROLL_PRESS_THUMB},
      {66, L_SCROLL_PART_THUMB, L_SCROLL_PRESS_THUMB},
      {70, L_SCROLL_PART_NONE, L_SCROLL_PRESS_PAGE_FORWARD},
      {82, L_SCROLL_PART_SECOND_ARROW, L_SCROLL_PRESS_SECOND_ARROW},
      {100, L_SCROLL_PART_SECOND_ARROW, L_SCROLL_PRESS_SECOND_ARROW},
  };
  // Both ends of the thumb, 34 and 66, count as thumb. The bare track on either side is no part of
  // its own, yet a press there still pages, so the two queries differ at 20 and 70.
  for (const Case& c : cases) {
    EXPECT_EQ(track.PartAt(c.p), c.part) << c.p;
    EXPECT_EQ(track.PressModeAt(c.p), c.mode) << c.p;
  }

  // The press lands 6 pixels into the thumb, and the drag keeps that distance: 48 - 6 = 42, and
  // (42 - 18) / 32 = 0.75.
  track.StartDrag(40);
  track.DragTo(48);  // 8 of the 32 pixels of room
  EXPECT_FLOAT_EQ(track.thumb.start, 42);
  EXPECT_FLOAT_EQ(track.position, 0.75f);
  // Far pointers are clamped: the start can't pass 82 - 32 = 50 or fall below 18, which keeps the
  // position within 0 to 1.
  track.DragTo(400);
  EXPECT_FLOAT_EQ(track.thumb.start, 50);
  EXPECT_FLOAT_EQ(track.thumb.end, 82);
  EXPECT_FLOAT_EQ(track.position, 1);
  track.DragTo(-400);
  EXPECT_FLOAT_EQ(track.thumb.start, 18);
  EXPECT_FLOAT_EQ(track.position, 0);
}

}  // namespace

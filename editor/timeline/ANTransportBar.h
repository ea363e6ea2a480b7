// The playback buttons (play with its play-mode menu, loop, go to start,
// step back, step forward, go to end) and preview playback itself: a loop
// on the UI thread that paces frames with the performance counter, moves
// the timeline cursor through the panel, keeps the sound in step and
// handles keys and clicks while it plays. Its window is a panel of its own:
// the composition view bar places it when it hosts it; until then the
// timeline panel does.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>

#include "ui/dialogs/LScrollPanel.h"

class ANComposition;
class ANCompositionSoundPlayer;
class ANProject;
class ANTimelinePanel;

enum ANPlayMode : int32_t {
  kPlayEveryFrame = 0,
  kPlayRealTime = 1,
  kPlayCached = 2,
  kPlayUntilLastKey = 3,
};

// The pacing of one step of the loop: the frame due at elapsed clock time t
// (ms since the play start) and how long to wait for it. Pure, for tests.
struct ANPlaybackStep {
  int32_t frame = 0;   // the frame to show
  int32_t frameTime = 0;  // its time, trunc(frame x 1000 / rate)
  int32_t wait = 0;    // ms to wait before showing it (0: show now)
  bool fresh = false;  // real time: the clock reached a frame not shown yet
};
ANPlaybackStep PacePlayback(int32_t runMode, double rate, int32_t t, int32_t currentFrame, int32_t lastFrame,
                            float speed);

class ANTransportBar : public LScrollPanel {
 public:
  enum : UINT {
    kPlay = 100, kStart = 101, kBack = 102, kEnd = 103, kForward = 104, kLoop = 105,
    kModeMenu = 1000, kModeEveryFrame = 1001, kModeRealTime = 1002, kModeCached = 1003, kModeLastKey = 1004,
  };
  // The codes sent to the parent.
  enum : UINT { kCodePlay = 500, kCodeStart = 501, kCodeEnd = 502, kCodeBack = 503, kCodeForward = 504 };

  ANTransportBar(ANProject* project, ANTimelinePanel* panel);
  ~ANTransportBar() override;

  void OnInitDialog() override;
  void OnCommand(UINT id, UINT notificationCode) override;
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void LayoutContent(int x, int y, int width, int height) override;

  // Starts playback of the panel's composition and returns when it ends.
  void Play();
  void StopTransport();
  void SetPlayMode(int32_t mode);
  int32_t PlayMode() const { return playMode_; }
  int32_t RunMode() const { return runMode_; }
  void ShowPlayModeMenu();
  bool IsPlaying() const { return playing_; }
  bool IsCaching() const { return playMode_ == kPlayCached && runMode_ == kPlayCached; }
  bool Loop() const { return loop_; }
  void SetLoop(bool on);
  void SetSpeed(float speed) { speed_ = speed; }
  float Speed() const { return speed_; }
  void UpdateButtons(ANComposition* composition);
  void UpdatePlayButton();
  ANCompositionSoundPlayer* SoundPlayer() const { return sound_.get(); }
  void SetLastKeyTime(double ms) { lastKeyTime_ = ms; }
  // Ends the caching phase of play mode 2: the frames kept so far play in
  // real time with sound, from the play start.
  void PlayCached();
  // Milliseconds of the performance counter, whole and to its resolution.
  int64_t PreciseClockMs() const;
  double PreciseClock() const;
  // How long before its time a frame is begun: the time showing one takes
  // (the panel's LastShowMs, smoothed, at most a quarter of a frame), so
  // that the frame is on screen at its time.
  double ShowLeadMs() const { return showLead_; }
  // The run's pacing origin: the counter's ms when the loop started (moved
  // to follow the sound heard) and the composition time it started from;
  // frame time T is due at StartClockMs() + (T - PlayStartMs()) at speed 1.
  int64_t StartClockMs() const { return startClock_; }
  int32_t PlayStartMs() const { return playStart_; }

 private:
  void RunPlayback();
  // Real time with sound: the clock follows the sound heard, moved to it
  // when they part by more than half a frame (the sound begins to be heard
  // only once the device has started, and then goes at the device's pace).
  // heardBefore is the last position read.
  void FollowSound(int64_t* heardBefore);
  // Handles one message taken during playback; false when playback must end.
  bool HandlePlaybackMessage(MSG& message, bool* held);

  ANProject* project_;
  ANTimelinePanel* panel_;
  int64_t frequency_ = 1;
  int32_t playMode_ = kPlayEveryFrame;
  int32_t runMode_ = kPlayEveryFrame;
  int64_t startClock_ = 0;
  int32_t playStart_ = 0;
  int32_t playEnd_ = 0;
  bool playing_ = false;
  bool loop_ = false;
  double rate_ = 30;
  int32_t currentFrame_ = 0;
  uint32_t holdStart_ = 0;
  float speed_ = 1.0f;
  float savedSpeed_ = 1.0f;
  std::unique_ptr<ANCompositionSoundPlayer> sound_;
  double lastKeyTime_ = 0;
  double showLead_ = 0;
};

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
// Frames one step of a held arrow key moves, by how long it has been held
// (ms): 1 up to 400, 2 up to 800, 4 up to 1,600, 8 up to 3,200, then 16.
int32_t HeldKeySteps(uint32_t heldMs);

class ANTransportBar : public LScrollPanel {
 public:
  enum : UINT {
    kPlay = 100, kStart = 101, kBack = 102, kEnd = 103, kForward = 104, kLoop = 105, kPreviousKey = 106,
    kNextKey = 107,
    kModeMenu = 1000, kModeEveryFrame = 1001, kModeRealTime = 1002, kModeCached = 1003, kModeLastKey = 1004,
  };
  // The codes sent to the parent.
  enum : UINT {
    kCodePlay = 500, kCodeStart = 501, kCodeEnd = 502, kCodeBack = 503, kCodeForward = 504, kCodePreviousKey = 505,
    kCodeNextKey = 506,
  };
  // The previous-key and next-key buttons stand in the row only with their
  // feature switch ("WNDi") on.
  static bool HasKeyButtons();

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
  // The chosen playback speed (1.0, 0.5 or 1.5): it plays at it, and comes
  // back to it when a held arrow key is released.
  void SetSpeed(float speed) { speed_ = savedSpeed_ = speed; }
  float Speed() const { return speed_; }
  // True while the playback loop runs: a Play then starts the running loop
  // again from the cursor instead of running a second loop inside it.
  bool IsRunning() const { return running_; }
  void UpdateButtons(ANComposition* composition);
  // The previous-key and next-key buttons enabled while there is a key
  // before or after the cursor.
  void UpdateKeyButtons();
  void UpdatePlayButton();
  void UpdateLoopButton();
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
  // What one run of the loop keeps across its messages.
  struct LoopFlags {
    bool held = false;  // an arrow key was held during the run
  };
  // Handles one message taken during playback; false when playback must end.
  bool HandlePlaybackMessage(MSG& message, LoopFlags* flags);
  // Left (back) or Right (forward) pressed or repeated while playing.
  void StepHeld(bool forward);
  // The buttons' pictures at 1.3 lines of the bar's font.
  void LoadPictures();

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
  HWND tips_ = nullptr;
  int pictureSize_ = 16;
  bool running_ = false;
  bool restarted_ = false;  // a Play during the run: the loop starts over
};

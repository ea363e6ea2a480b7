#include "ANTransportBar.h"

#include <commctrl.h>

#include <algorithm>
#include <cmath>
#include <cwchar>

#include "ANTimelinePanel.h"
#include "ANTimelinePictures.h"
#include "audio/ANCompositionSoundPlayer.h"
#include "gen/LLog.h"
#include "model/ANProject.h"
#include "product/SVarTest.h"
#include "ui/controls/LDialogUnits.h"
#include "ui/controls/LIconButton.h"
#include "ui/controls/LTooltips.h"

#ifndef BS_SPLITBUTTON
#define BS_SPLITBUTTON 0x0000000CL
#endif
#ifndef BCN_DROPDOWN
#define BCN_DROPDOWN (0U - 1250U + 0x0002)
#endif

namespace {

const wchar_t* PlayTip(int32_t mode, bool playing, bool caching) {
  if (caching) return L"Stop caching and start playback";
  if (playing) return L"Stop playback (Esc)";
  return mode == kPlayCached ? L"Start caching and then playback (Space)" : L"Play (Space)";
}

// The play button's picture by play mode, and while playing.
int PlayPicture(int32_t mode, bool playing) {
  static const int kModePictures[4] = {569, 420, 419, 570};
  if (playing) return mode == kPlayCached ? 424 : 575;
  return kModePictures[std::min(std::max(mode, 0), 3)];
}

// The buttons after the play button, left to right, with their pictures
// and tips (the key buttons only with their switch on).
struct TransportButton {
  UINT id;
  int picture;
  const wchar_t* text;
  const wchar_t* tip;
};
const TransportButton kButtons[] = {
    {ANTransportBar::kLoop, 567, L"Loop", L"Turn loop on (Ctrl+F9)"},
    {ANTransportBar::kPreviousKey, 573, L"<<", L"Go to Previous Frame (Shift+<)"},
    {ANTransportBar::kStart, 566, L"|<", L"Go to start (Home)"},
    {ANTransportBar::kBack, 571, L"<", L"Step back (Page Up)"},
    {ANTransportBar::kForward, 572, L">", L"Step forward (Page Down)"},
    {ANTransportBar::kEnd, 565, L">|", L"Go to end (End)"},
    {ANTransportBar::kNextKey, 574, L">>", L"Go to Next Frame (Shift+>)"},
};

bool IsKeyButton(UINT id) { return id == ANTransportBar::kPreviousKey || id == ANTransportBar::kNextKey; }

}  // namespace

int32_t HeldKeySteps(uint32_t d) {
  if (d > 3200) return 16;
  if (d > 1600) return 8;
  if (d > 800) return 4;
  if (d <= 400) return 1;
  return 2;
}

bool ANTransportBar::HasKeyButtons() { return SVarIsOn(L"WNDi"); }

ANPlaybackStep PacePlayback(int32_t runMode, double rate, int32_t t, int32_t currentFrame, int32_t lastFrame,
                            float speed) {
  ANPlaybackStep step;
  step.frame = currentFrame;
  if (rate <= 0) return step;
  if (runMode == kPlayRealTime) {
    // The clock's frame is the last whose time (truncated to the ms) it has
    // reached: t x rate / 1000 alone comes to a frame up to a ms after its
    // time, and the frame would be shown that much late.
    int32_t f = int32_t(t * 0.001 * rate);
    if (int32_t((f + 1) * 1000 / rate) <= t) ++f;
    step.frame = f;
    if (speed < 0) {
      // Backward (a held Left key): the clock runs down; the frame shown
      // waits until it passes below that frame's start.
      if (f >= lastFrame)
        step.wait = (t - int32_t(lastFrame * 1000 / rate)) / 2;
      else
        step.fresh = true;
    } else if (f <= lastFrame) {
      // A clock moved back to the sound has the frame shown wait for its
      // time again, never shows an earlier one.
      step.wait = (int32_t((lastFrame + 1) * 1000 / rate) - t) / 2;
    } else {
      step.fresh = true;
    }
  }
  const int32_t k = speed > 1.0f ? step.frame + 1 : step.frame;
  step.frameTime = int32_t(k * 1000 / rate);
  if (runMode == kPlayEveryFrame || runMode == kPlayUntilLastKey) step.wait = (step.frameTime - t) / 2;
  step.frame = k;
  return step;
}

ANTransportBar::ANTransportBar(ANProject* project, ANTimelinePanel* panel)
    : LScrollPanel(false), project_(project), panel_(panel) {
  LARGE_INTEGER f;
  if (QueryPerformanceFrequency(&f) && f.QuadPart > 0) frequency_ = f.QuadPart;
  sound_.reset(new ANCompositionSoundPlayer(project, 44100, 2));
}

ANTransportBar::~ANTransportBar() {
  playing_ = false;
  if (sound_) sound_->Stop();
}

int64_t ANTransportBar::PreciseClockMs() const {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart * 1000 / frequency_;
}

double ANTransportBar::PreciseClock() const {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return double(now.QuadPart) * 1000 / double(frequency_);
}

void ANTransportBar::OnInitDialog() {
  // Icon buttons: their pictures follow the buttons' size (LayoutContent).
  const DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_ICON;
  CreateChildControl(this, L"Button", L"Play", kPlay, style, 0);
  const bool keys = HasKeyButtons();
  for (const TransportButton& b : kButtons) {
    if (IsKeyButton(b.id) && !keys) continue;
    CreateChildControl(this, L"Button", b.text, b.id, style, 0);
    // Drawn as the play button is, in the bar's own colours; the loop
    // toggle shows its state by its picture.
    DlgMakeIconButton(this, b.id, 0, 0);
    DlgAddItemTooltip(this, &tips_, b.id, b.tip);
  }
  DlgAddEmptyTooltip(this, &tips_, kPlay);
  // A split button where the system draws one, else a drawn button whose
  // drop zone at its right sends the play-mode menu's command (Wine's
  // buttons draw nothing for the split style).
  DlgMakeDropButton(this);
  pictureSize_ = TimelinePictureSize(Window());
  LoadPictures();
}

void ANTransportBar::LoadPictures() {
  HWND window = Window();
  if (!window) return;
  for (const TransportButton& b : kButtons)
    if (b.id != kLoop) ShowButtonPicture(GetDlgItem(window, int(b.id)), b.picture, pictureSize_);
  UpdateLoopButton();
  UpdatePlayButton();
}

void ANTransportBar::LayoutContent(int x, int y, int width, int height) {
  HWND window = Window();
  if (!window) return;
  const int line = LinesToPixelsY(window, 0.38f);
  // Square buttons as high as the bar allows, but no wider than lets them
  // all fit in the bar's width (the view bar gives it 27.5 characters, 37.83
  // with the key buttons).
  const int count = HasKeyButtons() ? 8 : 6;
  const int playExtra = DlgUnitsToPixelsX(window, 10);
  const int b =
      std::max(std::min(height - DlgUnitsToPixelsY(window, 4) / 2 - line, (width - playExtra) / count), 8);
  const int top = y + line + DlgUnitsToPixelsY(window, 4) / 4;
  // The pictures are 1.3 lines square, smaller when the buttons are.
  const int size = std::min(TimelinePictureSize(window), std::max(b - 4, 8));
  if (size != pictureSize_) {
    pictureSize_ = size;
    LoadPictures();
  }
  int left = x;
  MoveWindow(GetDlgItem(window, kPlay), left, top, playExtra + b, b, TRUE);
  left += playExtra + b;
  for (const TransportButton& button : kButtons) {
    HWND control = GetDlgItem(window, int(button.id));
    if (!control) continue;
    MoveWindow(control, left, top, b, b, TRUE);
    left += b;
  }
}

INT_PTR ANTransportBar::DialogProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // Where the platform draws no drop-down part on the play button, its
  // context menu is the play-mode menu.
  if (message == WM_CONTEXTMENU && reinterpret_cast<HWND>(wParam) == GetDlgItem(Window(), kPlay)) {
    ShowPlayModeMenu();
    return TRUE;
  }
  if (message == WM_NOTIFY) {
    const NMHDR* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header && header->idFrom == kPlay && header->code == BCN_DROPDOWN) {
      ShowPlayModeMenu();
      return TRUE;
    }
  }
  return LScrollPanel::DialogProc(message, wParam, lParam);
}

void ANTransportBar::OnCommand(UINT id, UINT notificationCode) {
  (void)notificationCode;
  switch (id) {
    case kPlay: PostNotifyParent(kCodePlay, this, WPARAM(playMode_), 0); return;
    case kStart: SendNotifyParent(kCodeStart, this, 0, 0); return;
    case kEnd: SendNotifyParent(kCodeEnd, this, 0, 0); return;
    case kBack: SendNotifyParent(kCodeBack, this, 0, 0); return;
    case kForward: SendNotifyParent(kCodeForward, this, 0, 0); return;
    case kPreviousKey: SendNotifyParent(kCodePreviousKey, this, 0, 0); return;
    case kNextKey: SendNotifyParent(kCodeNextKey, this, 0, 0); return;
    case kLoop: SetLoop(!loop_); return;
    case kModeMenu: ShowPlayModeMenu(); return;
    case kModeEveryFrame:
    case kModeRealTime:
    case kModeCached:
    case kModeLastKey:
      SetPlayMode(int32_t(id - kModeEveryFrame));
      if (id == kModeLastKey && panel_) panel_->CollectKeyTimes();
      return;
    default: return;
  }
}

void ANTransportBar::SetLoop(bool on) {
  loop_ = on;
  UpdateLoopButton();
  LogText(on ? L"Playback: loop on" : L"Playback: loop off");
}

void ANTransportBar::UpdateLoopButton() {
  HWND window = Window();
  if (!window) return;
  if (!ShowButtonPicture(GetDlgItem(window, kLoop), loop_ ? 568 : 567, pictureSize_))
    SetDlgItemTextW(window, kLoop, loop_ ? L"Loop on" : L"Loop");
  DlgUpdateTooltipWithShortcut(this, &tips_, kLoop, loop_ ? L"Turn loop off (Ctrl+F9)" : L"Turn loop on (Ctrl+F9)",
                               nullptr, 0);
}

void ANTransportBar::SetPlayMode(int32_t mode) {
  if (panel_) panel_->Stop(false);
  playMode_ = std::min(std::max(mode, 0), 3);
  UpdatePlayButton();
  wchar_t text[60];
  swprintf(text, 60, L"Playback: play mode %d", int(playMode_));
  LogText(text);
}

void ANTransportBar::ShowPlayModeMenu() {
  if (panel_) panel_->Stop(false);
  HMENU menu = CreatePopupMenu();
  if (!menu) return;
  AppendMenuW(menu, MF_STRING, kModeEveryFrame, L"Play every frame (without sound)");
  AppendMenuW(menu, MF_STRING, kModeRealTime, L"Real-time playback");
  AppendMenuW(menu, MF_STRING, kModeCached, L"Real-time playback of cached frames");
  AppendMenuW(menu, MF_STRING, kModeLastKey, L"Play until last key frame");
  CheckMenuRadioItem(menu, kModeEveryFrame, kModeLastKey, kModeEveryFrame + UINT(playMode_), MF_BYCOMMAND);
  RECT box = {};
  GetWindowRect(GetDlgItem(Window(), kPlay), &box);
  const UINT command = UINT(TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RETURNCMD, box.left, box.bottom,
                                           0, Window(), nullptr));
  DestroyMenu(menu);
  if (command) OnCommand(command, 0);
}

void ANTransportBar::UpdatePlayButton() {
  HWND window = Window();
  if (!window) return;
  static const wchar_t* const kNames[4] = {L"Play", L"Play (real time)", L"Play (cached)", L"Play (to last key)"};
  if (!ShowButtonPicture(GetDlgItem(window, kPlay), PlayPicture(playMode_, playing_), pictureSize_))
    SetDlgItemTextW(window, kPlay, playing_ ? L"Stop" : kNames[playMode_]);
  DlgUpdateTooltipWithShortcut(this, &tips_, kPlay, PlayTip(playMode_, playing_, playing_ && IsCaching()), nullptr,
                               0);
}

void ANTransportBar::UpdateButtons(ANComposition* composition) {
  const bool on = composition && composition->FirstObject();
  for (UINT id : {kPlay, kStart, kBack, kEnd, kForward, kLoop, kPreviousKey, kNextKey})
    if (HWND button = GetDlgItem(Window(), int(id))) EnablePictureButton(button, on);
  UpdateKeyButtons();
}

void ANTransportBar::UpdateKeyButtons() {
  ANComposition* composition = panel_ ? panel_->Composition() : nullptr;
  if (!HasKeyButtons() || !Window() || !composition || !composition->FirstObject()) return;
  EnablePictureButton(GetDlgItem(Window(), kPreviousKey), !panel_->IsCursorPastKeys(false));
  EnablePictureButton(GetDlgItem(Window(), kNextKey), !panel_->IsCursorPastKeys(true));
}

void ANTransportBar::StopTransport() {
  if (sound_) sound_->Stop();
  playing_ = false;
  UpdatePlayButton();
}

void ANTransportBar::Play() {
  playing_ = true;
  UpdatePlayButton();
  playing_ = false;
  ANComposition* composition = panel_ ? panel_->Composition() : nullptr;
  if (!composition) return;
  rate_ = composition->format.frameRate > 0 ? composition->format.frameRate : 30;
  playStart_ = int32_t(composition->currentTime);
  playEnd_ = composition->GetContentDuration();
  // Played backward (a held Left key), the end itself is a start.
  if (playStart_ < 0 || (playStart_ >= playEnd_ && (speed_ > 0 || playStart_ > playEnd_))) playStart_ = 0;
  runMode_ = playMode_;
  if (runMode_ == kPlayUntilLastKey && panel_) {
    panel_->CollectKeyTimes();
    if (panel_->LastKeyTime(&lastKeyTime_) && playStart_ >= int32_t(lastKeyTime_) - 1) playStart_ = 0;
  }
  // The chain draws forward only: backward play has the canvas draw.
  if (panel_ && speed_ > 0) panel_->BeginPlaybackFrames(playStart_);
  if (playMode_ == kPlayCached) {
    // The range is what the preview cache can hold; it keeps only its
    // frames of it.
    const int32_t n = panel_ ? panel_->PlaybackCacheCapacity() : -1;
    if (n < 0) {
      LogText(L"Playback: the preview cache is not available; cached playback plays in real time");
      runMode_ = kPlayRealTime;
    } else {
      playEnd_ = int32_t(std::min<double>(playEnd_, playStart_ + n * (1000 / rate_)));
      panel_->KeepPlaybackFrames(playStart_, playEnd_);
    }
  }
  if (runMode_ == kPlayRealTime && sound_) {
    sound_->SetComposition(composition);
    // The sound plays forward at the normal speed only.
    if (speed_ == 1.0f) sound_->PlayFrom(playStart_);
  }
  playing_ = true;
  RunPlayback();
}

void ANTransportBar::PlayCached() {
  runMode_ = kPlayRealTime;
  if (playMode_ == kPlayCached) playEnd_ = std::min(playEnd_, int32_t((currentFrame_ - 1) * 1000 / rate_));
  ANComposition* composition = panel_ ? panel_->Composition() : nullptr;
  if (!composition || !Window()) return;
  if (sound_) {
    sound_->SetComposition(composition);
    sound_->PlayFrom(playStart_);
  }
  playing_ = true;
  UpdatePlayButton();
  // From the first kept frame, as it was when caching began, due now.
  startClock_ = PreciseClockMs();
  panel_->SetPlaybackTime(playStart_);
  RunPlayback();
}

void ANTransportBar::RunPlayback() {
  if (!Window()) return;
  if (running_) {
    // A step, a restart or a speed key while the loop runs: the running
    // loop starts over from the new play start instead of a second loop
    // running inside it (a held arrow key repeats many times a second).
    restarted_ = true;
    return;
  }
  struct Running {
    bool* flag;
    ~Running() { *flag = false; }
  } running{&running_};
  running_ = true;
  restarted_ = false;
  double rate = rate_;
  double frameMs = 1000 / rate;
  int32_t last = 0;
  float counter = 0;
  int64_t heardBefore = 0;
  LoopFlags flags;
  restarted_ = true;
  while (playing_) {
    if (restarted_) {
      restarted_ = false;
      rate = rate_;
      frameMs = 1000 / rate;
      last = int32_t((playStart_ + 1) * 0.001 * rate);
      currentFrame_ = last;
      counter = float(last);
      startClock_ = PreciseClockMs();
      heardBefore = 0;
      wchar_t text[120];
      swprintf(text, 120, L"Playback runs: mode %d from %d ms at speed %.2f", int(runMode_), int(playStart_),
               double(speed_));
      LogText(text);
    }
    const float v = (runMode_ == kPlayRealTime || speed_ > 0) ? speed_ : 1.0f;
    // The clock read ahead by the time a show takes: a frame is begun that
    // much before its time, to be on screen at it.
    const double lead = runMode_ == kPlayCached || speed_ < 0 ? 0.0 : showLead_;
    const int32_t t =
        int32_t(uint32_t(int64_t(((PreciseClock() + lead) - double(startClock_)) * v))) + playStart_;
    ANPlaybackStep step = PacePlayback(runMode_, rate, t, currentFrame_, last, speed_);
    // In real time a frame shown already waits for the next one.
    const bool shownAlready = runMode_ == kPlayRealTime && !step.fresh;
    if (runMode_ == kPlayRealTime) {
      currentFrame_ = speed_ > 1.0f ? step.frame - 1 : step.frame;
      if (step.fresh) last = currentFrame_;
    }
    int32_t T = step.frameTime;
    if (runMode_ == kPlayUntilLastKey && int32_t(lastKeyTime_) < T) {
      if (int32_t(lastKeyTime_ + frameMs) < T) {
        panel_->Stop(loop_);
        if (loop_) Play();
        if (!restarted_) return;
        continue;
      }
      T = int32_t(lastKeyTime_);
    }
    if (step.wait > 0 || shownAlready) {
      // The frame to come is taken from the chain as soon as it is drawn,
      // so that showing it at its time waits for nothing (the chain runs
      // forward only: backward play has the canvas draw each frame).
      const int32_t next = shownAlready ? int32_t((last + (speed_ > 1.0f ? 2 : 1)) * 1000 / rate) : T;
      if (speed_ > 0) panel_->PreparePlaybackFrame(next);
      if (step.wait > 0)
        MsgWaitForMultipleObjects(0, nullptr, FALSE, DWORD(step.wait), QS_ALLINPUT);
      else
        Sleep(0);  // under a ms to go: the chain's thread may have the core meanwhile
    } else {
      if (T > playEnd_) {
        if (loop_) {
          panel_->MoveCursor(0, false);
          return;
        }
        panel_->OnPlaybackReachedEnd(playEnd_);
        if (!restarted_) return;
        continue;
      }
      if (runMode_ == kPlayCached) {
        panel_->CachePlaybackFrame(T);
      } else {
        panel_->SetPlaybackTime(T);
        showLead_ = std::min(std::max(0.75 * showLead_ + 0.25 * panel_->LastShowMs(), 0.0), frameMs / 4);
        if (runMode_ == kPlayRealTime) FollowSound(&heardBefore);
      }
      if (runMode_ != kPlayRealTime) {
        counter += speed_;
        currentFrame_ = int32_t(counter);
      }
      if (currentFrame_ < 0 && speed_ > 0) StopTransport();
      // Backward play that reached the start ends there.
      if (T <= 0 && speed_ <= 0 && playing_) panel_->Stop(false);
    }
    MSG message;
    while (playing_ && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        PostQuitMessage(int(message.wParam));
        StopTransport();
        return;
      }
      if (!HandlePlaybackMessage(message, &flags)) return;
      // Started over (a held arrow key repeats faster than a restart may
      // take): the new run shows a frame before the next message is taken.
      if (restarted_) break;
    }
    if (!Window()) break;
  }
  if (flags.held) speed_ = savedSpeed_;
}

void ANTransportBar::FollowSound(int64_t* heardBefore) {
  if (speed_ != 1.0f || !sound_ || !sound_->IsPlaying()) return;
  // Only a position that moved since the last reading is fresh.
  const int64_t heard = sound_->PositionMs();
  if (heard <= *heardBefore) return;
  const double elapsed = PreciseClock() - double(startClock_);
  // The sound is heard only after it was started: a position ahead of the
  // time since then is the last playback's, read before the device took
  // the new one (following it would jump playback ahead by that much).
  if (double(heard) > elapsed + 1000 / rate_) return;
  *heardBefore = heard;
  const double ahead = elapsed - double(heard);
  if (std::fabs(ahead) > 500 / rate_) startClock_ += int64_t(std::lround(ahead));
}

bool ANTransportBar::HandlePlaybackMessage(MSG& message, LoopFlags* flags) {
  const UINT m = message.message;
  if (m == WM_LBUTTONDOWN || m == WM_RBUTTONDOWN || m == WM_NCLBUTTONDOWN || m == WM_NCRBUTTONDOWN) {
    // A click on the zoom bar (scrolling, zooming) lets playback go on.
    if (!panel_->IsZoomBarWindow(message.hwnd)) {
      speed_ = 1.0f;
      panel_->StopOrCancelCaching();
      return playing_;
    }
  }
  const WPARAM key = message.wParam;
  if (m == WM_SYSKEYDOWN && key == VK_F10) {
    // Normal speed; the system's menu key is not passed on.
    panel_->Stop(true);
    panel_->SetPlaybackSpeed(1.0f);
    return playing_;
  }
  if (m == WM_KEYDOWN) {
    const bool wanted = panel_->WantsArrowKey(UINT(key));
    bool handled = true;
    switch (key) {
      case VK_PAUSE:
      case VK_MEDIA_PLAY_PAUSE: panel_->TogglePlay(); break;
      case VK_ESCAPE:
      case VK_SPACE: panel_->Stop(false); return false;
      case VK_MULTIPLY: panel_->ZoomFull(); break;
      case VK_ADD: panel_->ZoomIn(); break;
      case VK_SUBTRACT: panel_->ZoomOut(); break;
      default: handled = false; break;
    }
    if (!handled && wanted) {
      handled = true;
      switch (key) {
        case VK_PRIOR: panel_->StepBackOneFrame(); break;
        case VK_NEXT: panel_->StepForwardOneFrame(); break;
        case VK_END: panel_->PlayEnd(); break;
        case VK_HOME: panel_->PlayFromStart(); break;
        case VK_LEFT:
        case VK_MEDIA_PREV_TRACK:
          flags->held = true;
          StepHeld(false);
          break;
        case VK_RIGHT:
        case VK_MEDIA_NEXT_TRACK:
          flags->held = true;
          StepHeld(true);
          break;
        case VK_F11:
        case VK_F12:
          panel_->Stop(true);
          panel_->SetPlaybackSpeed(key == VK_F11 ? 0.5f : 1.5f);
          break;
        default: handled = false; break;
      }
    }
    // A key the loop handled is not passed on: the window with the focus
    // would act on it a second time (an arrow key would move the selection).
    if (handled) return playing_;
  }
  if (m == WM_KEYUP && (key == VK_LEFT || key == VK_MEDIA_PREV_TRACK || key == VK_RIGHT ||
                        key == VK_MEDIA_NEXT_TRACK)) {
    const bool wasHeld = holdStart_ != 0 || speed_ != savedSpeed_;
    holdStart_ = 0;
    speed_ = savedSpeed_;
    flags->held = true;
    // The held key moved the clock at another speed (backward for Left):
    // playing goes on forward at the chosen speed from where the cursor
    // stands, without a jump of the clock.
    if (wasHeld && playing_) Play();
    return playing_;
  }
  if (m == WM_KEYUP && message.wParam == VK_SPACE) return true;  // the press already stopped it
  TranslateMessage(&message);
  DispatchMessageW(&message);
  return playing_;
}

void ANTransportBar::StepHeld(bool forward) {
  const uint32_t now = GetTickCount();
  int32_t n = 0;
  if (!holdStart_) {
    holdStart_ = now ? now : 1;
    if (!forward) speed_ = -1.0f;
  } else {
    n = HeldKeySteps(now - holdStart_);
    speed_ = forward ? float(n) : -float(n);
  }
  if (!forward) {
    // Backward: n frames back, then playing backward n times as fast.
    panel_->StepBack(n, true);
    return;
  }
  n = std::max(n, 1);
  if (runMode_ == kPlayRealTime && n == 1)
    Play();  // from the cursor
  else
    panel_->StepForward(n, true);
}

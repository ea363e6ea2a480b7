#include "ANTransportBar.h"

#include <commctrl.h>

#include <algorithm>
#include <cmath>
#include <cwchar>

#include "ANTimelinePanel.h"
#include "audio/ANCompositionSoundPlayer.h"
#include "gen/LLog.h"
#include "model/ANProject.h"
#include "ui/controls/LDialogUnits.h"
#include "ui/controls/LIconButton.h"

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

}  // namespace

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
    // A clock moved back to the sound has the frame shown wait for its
    // time again, never shows an earlier one.
    if (f <= lastFrame)
      step.wait = (int32_t((lastFrame + 1) * 1000 / rate) - t) / 2;
    else
      step.fresh = true;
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
  const DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
  CreateChildControl(this, L"Button", L"Play", kPlay, style, 0);
  CreateChildControl(this, L"Button", L"Loop", kLoop, style | BS_AUTOCHECKBOX | BS_PUSHLIKE, 0);
  CreateChildControl(this, L"Button", L"|<", kStart, style, 0);
  CreateChildControl(this, L"Button", L"<", kBack, style, 0);
  CreateChildControl(this, L"Button", L">", kForward, style, 0);
  CreateChildControl(this, L"Button", L">|", kEnd, style, 0);
  // A split button where the system draws one, else a drawn button whose
  // drop zone at its right sends the play-mode menu's command (Wine's
  // buttons draw nothing for the split style).
  DlgMakeDropButton(this);
  UpdatePlayButton();
}

void ANTransportBar::LayoutContent(int x, int y, int width, int height) {
  HWND window = Window();
  if (!window) return;
  const int line = DlgUnitsToPixelsY(window, 8);
  // Square buttons as high as the bar allows, but no wider than lets all
  // six fit in the bar's width (the view bar gives it 27.5 characters).
  const int fixed = DlgUnitsToPixelsX(window, 10) + DlgUnitsToPixelsX(window, 12) + DlgUnitsToPixelsX(window, 8);
  const int b = std::max(std::min(height - DlgUnitsToPixelsY(window, 4) / 2 - int(line * 0.38), (width - fixed) / 6), 8);
  const int top = y + int(line * 0.38) + DlgUnitsToPixelsY(window, 4) / 4;
  int left = x;
  const int playWidth = DlgUnitsToPixelsX(window, 10) + b + DlgUnitsToPixelsX(window, 12);
  MoveWindow(GetDlgItem(window, kPlay), left, top, playWidth, b, TRUE);
  left += playWidth;
  const UINT order[] = {kLoop, kStart, kBack, kForward, kEnd};
  for (UINT id : order) {
    const int w = id == kLoop ? b + DlgUnitsToPixelsX(window, 8) : b;
    MoveWindow(GetDlgItem(window, id), left, top, w, b, TRUE);
    left += w;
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
    case kLoop: SetLoop(IsDlgButtonChecked(Window(), kLoop) == BST_CHECKED); return;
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
  if (Window()) {
    CheckDlgButton(Window(), kLoop, on ? BST_CHECKED : BST_UNCHECKED);
    SetDlgItemTextW(Window(), kLoop, on ? L"Loop on" : L"Loop");
  }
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
  if (!Window()) return;
  static const wchar_t* const kNames[4] = {L"Play", L"Play (real time)", L"Play (cached)", L"Play (to last key)"};
  SetDlgItemTextW(Window(), kPlay, playing_ ? L"Stop" : kNames[playMode_]);
  (void)PlayTip;
}

void ANTransportBar::UpdateButtons(ANComposition* composition) {
  const bool on = composition && composition->FirstObject();
  for (UINT id : {kPlay, kStart, kBack, kEnd, kForward, kLoop})
    if (HWND button = GetDlgItem(Window(), int(id))) EnableWindow(button, on);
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
  if (playStart_ >= playEnd_ || playStart_ < 0) playStart_ = 0;
  runMode_ = playMode_;
  if (runMode_ == kPlayUntilLastKey && panel_) {
    panel_->CollectKeyTimes();
    if (panel_->LastKeyTime(&lastKeyTime_) && playStart_ >= int32_t(lastKeyTime_) - 1) playStart_ = 0;
  }
  if (panel_) panel_->BeginPlaybackFrames(playStart_);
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
    sound_->PlayFrom(playStart_);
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
  const double rate = rate_;
  const double frameMs = 1000 / rate;
  int32_t last = int32_t((playStart_ + 1) * 0.001 * rate);
  currentFrame_ = last;
  float counter = float(last);
  startClock_ = PreciseClockMs();
  bool held = false;
  bool restart = false;
  int64_t heardBefore = 0;
  if (!Window()) return;
  while (playing_) {
    const float v = (runMode_ == kPlayRealTime || speed_ > 0) ? speed_ : 1.0f;
    // The clock read ahead by the time a show takes: a frame is begun that
    // much before its time, to be on screen at it.
    const double lead = runMode_ == kPlayCached ? 0.0 : showLead_;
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
        return;
      }
      T = int32_t(lastKeyTime_);
    }
    if (step.wait > 0 || shownAlready) {
      // The frame to come is taken from the chain as soon as it is drawn,
      // so that showing it at its time waits for nothing.
      const int32_t next = shownAlready ? int32_t((last + (speed_ > 1.0f ? 2 : 1)) * 1000 / rate) : T;
      panel_->PreparePlaybackFrame(next);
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
        return;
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
      if ((currentFrame_ < 0 && speed_ > 0) || (T <= 0 && speed_ <= 0)) StopTransport();
    }
    MSG message;
    while (playing_ && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        PostQuitMessage(int(message.wParam));
        StopTransport();
        return;
      }
      if (!HandlePlaybackMessage(message, &held)) return;
    }
    if (!Window()) break;
  }
  if (held) {
    speed_ = savedSpeed_;
    savedSpeed_ = 1.0f;
  }
  if (!playing_ && restart) Play();
}

void ANTransportBar::FollowSound(int64_t* heardBefore) {
  if (speed_ != 1.0f || !sound_ || !sound_->IsPlaying()) return;
  // Only a position that moved since the last reading is fresh.
  const int64_t heard = sound_->PositionMs();
  if (heard <= *heardBefore) return;
  *heardBefore = heard;
  const double ahead = (PreciseClock() - double(startClock_)) - double(heard);
  if (std::fabs(ahead) > 500 / rate_) startClock_ += int64_t(std::lround(ahead));
}

bool ANTransportBar::HandlePlaybackMessage(MSG& message, bool* held) {
  const UINT m = message.message;
  if (m == WM_LBUTTONDOWN || m == WM_RBUTTONDOWN || m == WM_NCLBUTTONDOWN || m == WM_NCRBUTTONDOWN) {
    speed_ = 1.0f;
    panel_->StopOrCancelCaching();
    return false;
  }
  if (m == WM_KEYDOWN) {
    switch (message.wParam) {
      case VK_PAUSE:
      case VK_MEDIA_PLAY_PAUSE: panel_->TogglePlay(); return false;
      case VK_ESCAPE:
      case VK_SPACE: panel_->Stop(false); return false;
      case VK_PRIOR: panel_->StepBackOneFrame(); return false;
      case VK_NEXT: panel_->StepForwardOneFrame(); return false;
      case VK_END: panel_->PlayEnd(); return false;
      case VK_HOME: panel_->PlayFromStart(); return false;
      case VK_MULTIPLY: panel_->ZoomFull(); break;
      case VK_ADD: panel_->ZoomIn(); break;
      case VK_SUBTRACT: panel_->ZoomOut(); break;
      case VK_LEFT:
      case VK_RIGHT: *held = true; break;
      default: break;
    }
  }
  if (m == WM_KEYUP && message.wParam == VK_SPACE) return true;  // the press already stopped it
  TranslateMessage(&message);
  DispatchMessageW(&message);
  return playing_;
}

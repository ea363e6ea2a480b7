/*
 * Plays a composition's mix through one sound player in two modes: PlayFrom runs the mix on from a
 * given time, and Scrub feeds snippets one frame long through queue_. playing_ is set in both
 * modes, scrubbing_ only in the second. Halt runs before a new stream starts, so one mode ends
 * before the other begins.
 */
#include "audio/ANCompositionSoundPlayer.h"

#include <cmath>
#include <new>

#include "audio/ANSoundMix.h"
#include "model/ANProject.h"

ANCompositionSoundPlayer::ANCompositionSoundPlayer(ANProject* project, int32_t rate, int channels)
    : project_(project),
      rate_(rate > 0 ? rate : 44100),
      channels_(channels > 0 ? channels : 2) {
  device_ = MakeDefaultPlaybackDevice(GetDirectSoundDeviceCount() > 0 ? L_SOUND_DEVICE_DIRECTSOUND
                                                                      : L_SOUND_DEVICE_MME);
  // Set before the player is made, because the player gets the listener's address and its
  // callbacks go through owner.
  listener_.owner = this;
  player_.reset(new LSoundPlayer<Listener>(&listener_, 0, device_.kind));
  player_->SetDevice(device_);
}

ANCompositionSoundPlayer::~ANCompositionSoundPlayer() {
  // The player's feeding thread reads the queue: it goes first.
  player_.reset();
}

void ANCompositionSoundPlayer::Listener::OnPlayStopped(uint32_t) {
  owner->playing_ = false;
  owner->scrubbing_ = false;
}

void ANCompositionSoundPlayer::Halt() {
  player_->Stop();
  queue_.Clear();
  playing_ = scrubbing_ = false;
}

bool ANCompositionSoundPlayer::PlayFrom(int64_t ms) {
  Halt();
  if (!composition_) return false;
  LSampleStreamRef mix = CreateCompositionSoundMix(project_, composition_, rate_, channels_);
  mix->Seek(int32_t(MsToSamples(ms > 0 ? ms : 0, rate_)));
  playing_ = player_->Play(mix);
  return playing_;
}

void ANCompositionSoundPlayer::SetComposition(ANComposition* composition) {
  const bool wasPlaying = playing_ && !scrubbing_;
  // Read before Halt, which clears playing_ and would make this 0.
  const int64_t at = PositionMs();
  Halt();
  composition_ = composition;
  if (wasPlaying) PlayFrom(at);
}

void ANCompositionSoundPlayer::Stop() {
  Halt();
  composition_ = nullptr;
}

void ANCompositionSoundPlayer::Scrub(int64_t ms) {
  if (!composition_) return;
  // Scrubbing plays its own stream: a playback of the plain mix (or one that
  // ended) gives way to it.
  if (!scrubbing_ || player_->IsIdle()) {
    Halt();
    LSampleStreamRef mix = CreateCompositionSoundMix(project_, composition_, rate_, channels_);
    LSampleStreamRef snippets = LSampleStreamRef::FromPointer(new (std::nothrow) LSnippetStream(mix, &queue_));
    // Halt has left both flags false, so after a failure the next Scrub tries to start again.
    if (!player_->Play(snippets)) return;
    playing_ = scrubbing_ = true;
  }
  const double frameRate = composition_->format.frameRate > 0 ? composition_->format.frameRate : 30.0;
  // At 25 frames per second and 44100 Hz this is 40 ms, or 1764 sample frames.
  const int32_t frames = int32_t(std::lround(1000.0 / frameRate * rate_ * 0.001));
  player_->Pause();
  queue_.Append(int32_t(MsToSamples(ms > 0 ? ms : 0, rate_)), frames);
  player_->Resume();
}

int64_t ANCompositionSoundPlayer::PositionMs() {
  // While scrubbing, the player runs through the snippet stream, whose frames are not composition
  // time.
  if (!playing_ || scrubbing_) return 0;
  return SamplesToMs(player_->HeardFrames(), rate_);
}

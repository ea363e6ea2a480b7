// The preview sound of the transport bar: a composition's mix played from a
// time, and short snippets of it heard while the user drags the time cursor.
#pragma once

#include <cstdint>
#include <memory>

#include "audio/LSnippetStream.h"
#include "audio/LSoundPlayer.h"

class ANComposition;
class ANProject;

class ANCompositionSoundPlayer {
 public:
  // Plays on the DirectSound default device when DirectSound lists one,
  // otherwise on the waveOut default. Make it on the thread that pumps its
  // messages.
  ANCompositionSoundPlayer(ANProject* project, int32_t rate, int channels);
  ~ANCompositionSoundPlayer();
  ANCompositionSoundPlayer(const ANCompositionSoundPlayer&) = delete;
  ANCompositionSoundPlayer& operator=(const ANCompositionSoundPlayer&) = delete;

  // Takes the composition; when one was playing, the new one goes on from
  // the time that was being heard.
  void SetComposition(ANComposition* composition);
  // Plays the composition's mix, built anew, from the time. False when there
  // is no composition or the device would not play.
  bool PlayFrom(int64_t ms);
  // Stops, empties the scrub queue and forgets the composition.
  void Stop();
  // Has one frame's length of sound from the time heard next; the player
  // then runs on silently until the next scrub or Stop.
  void Scrub(int64_t ms);

  ANComposition* Composition() const { return composition_; }
  bool IsPlaying() const { return playing_; }
  bool IsScrubbing() const { return scrubbing_; }
  // The time being heard (ms of the composition), 0 when idle.
  int64_t PositionMs();
  LSoundPlayerBase& Player() { return *player_; }
  LScrubQueue& Queue() { return queue_; }
  const LSoundDeviceRecord& Device() const { return device_; }

 private:
  struct Listener {
    void OnPlayStarted(uint32_t) {}
    void OnPlayStopped(uint32_t);
    void OnPlayPosition(int32_t, uint32_t) {}
    void OnPlayLevels(const LSoundLevels&, uint32_t) {}
    ANCompositionSoundPlayer* owner;
  };

  // Stops the sound; the composition stays.
  void Halt();

  ANProject* project_;
  int32_t rate_;
  int channels_;
  ANComposition* composition_ = nullptr;
  LSoundDeviceRecord device_;
  Listener listener_;
  LScrubQueue queue_;
  std::unique_ptr<LSoundPlayer<Listener>> player_;
  bool playing_ = false;
  bool scrubbing_ = false;
};

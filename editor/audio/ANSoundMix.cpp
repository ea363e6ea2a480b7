#include "audio/ANSoundMix.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "audio/ANAudioEffectProcessor.h"
#include "audio/LAudioFile.h"
#include "audio/LReverseStream.h"
#include "audio/LSampleConvert.h"
#include "audio/LWavFile.h"
#include "effects/ANEffectFactory.h"
#include "gen/LCancelCheck.h"
#include "gen/LFile.h"
#include "gen/LNumbers.h"
#include "media/LVideoInput.h"
#include "model/ANFileTags.h"
#include "model/ANMediaCache.h"
#include "model/ANProject.h"
#include "model/ANProperty.h"
#include "model/ANPropertyTree.h"

namespace {

ANMediaCache* gMediaCache = nullptr;

// The compositions whose mixes are being built on this thread, innermost
// last: a composition that shows itself (only a damaged file can make one)
// is left out instead of being built without end.
thread_local std::vector<const ANComposition*> tBuilding;

bool IsBeingBuilt(const ANComposition* c) {
  for (const ANComposition* b : tBuilding)
    if (b == c) return true;
  return false;
}

int32_t RoundMs(double ms) {
  const double r = RoundDouble(ms);
  if (!(r > -2147483648.0)) return INT32_MIN;
  if (r > 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(r);
}

int32_t Frames(int64_t ms, int32_t rate) {
  const int64_t f = MsToSamples(ms, rate);
  return static_cast<int32_t>(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, f)));
}

bool IsNormalSpeed(double speed) { return IsAtMostEpsilon(std::fabs(speed - 1.0)); }

// An object's property of the id, never made: building a mix adds nothing
// to the objects it reads.
template <class T>
T* FindProperty(ANObject* object, int32_t id, int32_t type) {
  ANPropertyNode* found = ANPropertyNode::FindById(object, id);
  return found && found->type == type ? static_cast<T*>(found) : nullptr;
}

// The object's enabled audio effects and its volume envelope.
void FillParams(ANObject* object, ANSoundObjectParams* params) {
  BuildAudioEffectChain(&params->effects,
                        FindProperty<ANEffectList>(object, anprop::kEffectList, AN_TYPE_PROPERTY_EFFECT_LIST));
  BuildVolumeEnvelope(params, FindProperty<ANPropertyNumber>(object, anprop::kVolume, AN_TYPE_PROPERTY_NUMBER));
}

// The decoded copy the media cache holds for the file (the mix's cache, else
// the project's), else the file itself: a video's sound through the video
// input, any other file through the audio readers.
LSampleStreamRef OpenSoundSource(const wchar_t* path, ANMediaCache* projectCache) {
  wchar_t cached[260];
  for (ANMediaCache* cache : {gMediaCache, projectCache}) {
    if (cache && cache->FindEntry(path, AN_CACHE_SOUND, cached) && PathExists(cached)) return OpenWavFile(cached);
  }
  LNeverCancel never;
  if (IsVideoFileExtension(path)) {
    LSampleStreamRef sound = OpenVideoFileAudio(&never, path);
    if (!sound.IsBad()) return sound;
  }
  LAudioImportContext context(never);
  LResult result = L_FAILED;
  LSampleStreamRef sound;
  OpenAudioFile(&result, &sound, path, context);
  return result == L_DONE ? sound : LSampleStreamRef::Error(L_STREAM_CANNOT_OPEN);
}

ANMediaSound* SoundOf(ANObject* object, ANMediaItem* media) {
  if (!media) return nullptr;
  if (object->type == AN_TYPE_OBJECT_SOUND && media->type == AN_TYPE_MEDIA_SOUND)
    return static_cast<ANMediaSound*>(media);
  if (object->type == AN_TYPE_OBJECT_VIDEO && media->type == AN_TYPE_MEDIA_VIDEO)
    return static_cast<ANMediaVideo*>(media)->audio;
  return nullptr;
}

// Volume keys are timed on the object's time line, the processor works on
// the file's, which runs |speed| times as fast (backwards from the file's end
// for a negative speed): without this the envelope of a sped-up or reversed
// object would drift from the keys the timeline shows.
void MapPointsToFileTime(ANSoundObjectParams* params, double speed, int32_t fileMs) {
  const double s = std::fabs(speed);
  for (ANVolumePoint& p : params->points) p.ms = speed > 0 ? RoundMs(s * p.ms) : RoundMs(double(fileMs) - s * p.ms);
  std::stable_sort(params->points.begin(), params->points.end(),
                   [](const ANVolumePoint& a, const ANVolumePoint& b) { return a.ms < b.ms; });
}

}  // namespace

ANMediaCache* SetSoundMixMediaCache(ANMediaCache* cache) {
  ANMediaCache* previous = gMediaCache;
  gMediaCache = cache;
  return previous;
}

double MapVolumeDbToUnit(double db) {
  if (db <= -48) return -1;
  if (db >= 12) return 1;
  return db < 0 ? db / 48 : db / 12;
}

void BuildVolumeEnvelope(ANSoundObjectParams* params, const ANPropertyNumber* volume) {
  if (!params) return;
  params->points.clear();
  if (!volume || !volume->HasKeys()) {
    const float db = volume ? static_cast<float>(volume->track.value) : 0.0f;
    params->firstGain = params->secondGain = db;
    return;
  }
  params->firstGain = params->secondGain = 0;
  params->points.push_back({0, MapVolumeDbToUnit(volume->ValueAt(0))});
  for (const auto* k = volume->track.keys; k; k = k->next) {
    if (k->time > 0) params->points.push_back({static_cast<int32_t>(k->time), MapVolumeDbToUnit(k->value)});
  }
}

// ANObjectSoundStream

ANObjectSoundStream::ANObjectSoundStream(int32_t rate, int channels, int32_t startFrame, int32_t durationFrames)
    : LSampleStream(rate, channels, L_PEAK_FLOAT),
      startFrame_(startFrame),
      durationFrames_(std::max(0, durationFrames)) {}

void ANObjectSoundStream::SetInner(const LSampleStreamRef& inner) {
  inner_ = inner;
  if (inner_.IsBad()) SetStatus(L_STREAM_UPSTREAM_BAD);
}

void ANObjectSoundStream::Read(float* dst, int frames) {
  if (frames <= 0) return;
  const int channels = Channels();
  const int64_t s = startFrame_, d = durationFrames_, p = position_;
  const int64_t lead = std::min<int64_t>(std::max<int64_t>(s - p, 0), frames);
  const int64_t content = std::max<int64_t>(std::min(s + d, p + frames) - std::max(s, p), 0);
  ZeroSampleFrames(channels, dst, static_cast<int>(lead));
  if (content > 0 && Status() == L_STREAM_GOOD) {
    const int32_t wanted = static_cast<int32_t>(std::max<int64_t>(p - s, 0));
    if (inner_->GetPosition() != wanted) inner_->Seek(wanted);
    inner_->Read(dst + lead * channels, static_cast<int>(content));
  } else {
    ZeroSampleFrames(channels, dst + lead * channels, static_cast<int>(content));
  }
  ZeroSampleFrames(channels, dst + (lead + content) * channels, static_cast<int>(frames - lead - content));
  position_ += frames;
}

// Object streams by type.

LSampleStreamRef OpenMediaSoundStream(ANObject* object, ANMediaItem* media, ANMediaCache* projectCache) {
  ANMediaSound* sound = object ? SoundOf(object, media) : nullptr;
  if (!sound) return LSampleStreamRef();
  const bool exists = PathExists(sound->path);
  LSampleStreamRef source = exists ? OpenSoundSource(sound->path, projectCache)
                                   : LSampleStreamRef::Error(L_STREAM_CANNOT_OPEN);
  const int32_t rate = source.IsBad() ? sound->sampleRate : source->Rate();
  const int channels = source.IsBad() ? sound->channels : source->Channels();
  ANObjectSoundStream* placed = new (std::nothrow)
      ANObjectSoundStream(rate, channels, Frames(int64_t(object->start) + object->inPoint, rate),
                          Frames(object->duration, rate));
  LSampleStreamRef result = LSampleStreamRef::FromPointer(placed);
  if (!placed) return result;
  if (source.IsBad()) {
    placed->MarkBad();
    return result;
  }
  ANSoundObjectParams params;
  FillParams(object, &params);
  // The media's milliseconds the span plays: the picture of a video object
  // at time t of the object shows media time |speed| x t (counted from the
  // end when reversed), and the sound keeps with it.
  const double s = std::fabs(object->speed);
  const int32_t span = RoundMs(s * object->duration);
  int32_t from = RoundMs(s * object->inPoint);
  if (object->speed < 0) from = RoundMs(double(sound->duration) - s * object->inPoint) - span;
  if (!IsNormalSpeed(object->speed)) MapPointsToFileTime(&params, object->speed, sound->duration);
  LSampleStreamRef inner = CreateAudioEffectProcessor(from, from + span, params, source);
  if (!inner.IsBad() && !IsNormalSpeed(object->speed)) {
    params.speed = object->speed;
    params.speedFlag = 1;
    ApplySpeedStage(params.speed, params.speedFlag != 0, inner);
  }
  placed->SetInner(inner);
  return result;
}

LSampleStreamRef OpenNestedCompositionSound(ANProject* project, ANObject* object) {
  ANMediaItem* item = object ? object->GetMediaItem() : nullptr;
  if (!item || item->type != AN_TYPE_MEDIA_COMPOSITION) return LSampleStreamRef();
  ANComposition* nested = static_cast<ANComposition*>(item);
  if (IsBeingBuilt(nested)) return LSampleStreamRef::Error(L_STREAM_UPSTREAM_BAD);
  const int32_t rate = 44100;
  ANObjectSoundStream* placed = new (std::nothrow)
      ANObjectSoundStream(rate, 2, Frames(int64_t(object->start) + object->inPoint, rate),
                          Frames(object->duration, rate));
  LSampleStreamRef result = LSampleStreamRef::FromPointer(placed);
  if (!placed) return result;
  ANSoundObjectParams params;
  FillParams(object, &params);
  LSampleStreamRef mix;
  if (IsNormalSpeed(object->speed)) {
    mix = CreateCompositionSoundMix(project, nested, rate, 2);
  } else {
    // The nested objects are timed by the speed on a copy: scaling the
    // composition itself and back would round its times each time the sound
    // is built. The copy's ids are given back, so that building a mix leaves
    // no trace in the project.
    const uint32_t ids = GetNodeIdCounter();
    ANComposition* scaled = new (std::nothrow) ANComposition(*nested);
    if (scaled && scaled->ScaleSpeed(object->speed)) mix = CreateCompositionSoundMix(project, scaled, rate, 2);
    delete scaled;
    SetNodeIdCounter(ids);
    if (!scaled) mix = LSampleStreamRef::Error(L_STREAM_OUT_OF_MEMORY);
  }
  if (mix.IsBad()) {
    placed->MarkBad();
    return result;
  }
  placed->SetInner(CreateAudioEffectProcessor(object->inPoint, object->inPoint + object->duration, params, mix));
  return result;
}

LSampleStreamRef CreateObjectSoundStream(ANProject* project, ANObject* object) {
  if (!object) return LSampleStreamRef();
  switch (object->type) {
    case AN_TYPE_OBJECT_SOUND:
    case AN_TYPE_OBJECT_VIDEO:
      return OpenMediaSoundStream(object, object->GetMediaItem(), project ? project->mediaCache : nullptr);
    case AN_TYPE_OBJECT_COMPOSITION: return OpenNestedCompositionSound(project, object);
    default: return LSampleStreamRef();
  }
}

// The mix.

ANSoundMixStream::ANSoundMixStream(ANProject* project, ANComposition* composition, int32_t rate, int channels)
    : LSampleStream(rate, channels, L_PEAK_FLOAT) {
  if (!composition) return;
  length_ = Frames(composition->duration, Rate());
  work_.assign(size_t(L_SAMPLE_BLOCK_FRAMES) * Channels(), 0.0f);
  tBuilding.push_back(composition);
  for (ANObject* o = composition->FirstObject(); o; o = o->NextObject()) {
    if (o->duration <= 0 || !composition->IsObjectAudible(o)) continue;
    LSampleStreamRef stream = CreateObjectSoundStream(project, o);
    if (stream.IsBad()) continue;
    ConvertSampleStream(Rate(), Channels(), stream);
    if (stream.IsBad()) continue;
    streams_.insert(streams_.begin(), stream);
  }
  tBuilding.pop_back();
}

void ANSoundMixStream::Read(float* dst, int frames) {
  const int channels = Channels();
  while (frames > 0) {
    const int block = std::min(frames, L_SAMPLE_BLOCK_FRAMES);
    const size_t count = size_t(block) * channels;
    std::memset(dst, 0, count * sizeof(float));
    for (LSampleStreamRef& s : streams_) {
      s->Read(work_.data(), block);
      for (size_t i = 0; i < count; ++i) dst[i] += work_[i];
    }
    position_ += block;
    dst += count;
    frames -= block;
  }
}

void ANSoundMixStream::Seek(int32_t frame) {
  for (LSampleStreamRef& s : streams_) s->Seek(frame);
  position_ = frame;
}

LSampleStreamRef CreateCompositionSoundMix(ANProject* project, ANComposition* composition, int32_t rate, int channels) {
  return LSampleStreamRef::FromPointer(new (std::nothrow) ANSoundMixStream(project, composition, rate, channels));
}

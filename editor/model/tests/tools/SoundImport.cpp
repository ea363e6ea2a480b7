// For the check of adding sound files to a project with outside tools
// (tests/check_sound_import.py):
//   sound_import [--stream N] <cache folder> <file>...
// adds the files as the program does (its decoders and back ends installed)
// and prints per file "item <path>|<rate>|<channels>|<frames>|<cached WAV>"
// or "failed <path>|<message>"; a second run over the same files finds the
// decoded sound in the cache.
#include <windows.h>

#include <cstdio>
#include <cwchar>

#include "gen/LCancelCheck.h"
#include "gen/LProcess.h"
#include "gen/LSettings.h"
#include "media/LAudioImportBackends.h"
#include "model/ANAddMedia.h"
#include "model/ANMediaCache.h"
#include "model/ANProject.h"
#include "product/LProductServices.h"

int wmain(int argc, wchar_t** argv) {
  InstallProductServices();
  // The decoding child jobs run in copies of this program.
  if (argc >= 3 && wcscmp(argv[1], L"-exe") == 0) {
    LResult job = L_FAILED;
    SubProcessMain(&job, argv[2]);
    return job;
  }
  // "--stream N" first: the audio stream the FFmpeg back end decodes, for
  // this run only.
  wchar_t streamBefore[260] = {};
  const bool stream = argc >= 5 && wcscmp(argv[1], L"--stream") == 0;
  if (stream) {
    ReadSetting(L"FFMPEGAUDIO", L"SoundStreamIndex", L"", streamBefore);
    if (!WriteSettingInt(L"FFMPEGAUDIO", L"SoundStreamIndex", _wtoi(argv[2]))) return 2;
    argv += 2;
    argc -= 2;
  }
  if (argc < 3) return 2;
  InstallMediaAudioImport();
  int result = 0;
  {
    ANMediaCache cache(argv[1], 1000);
    FileListNode* first = nullptr;
    FileListNode** last = &first;
    for (int i = 2; i < argc; ++i) {
      *last = new FileListNode(argv[i]);
      last = &(*last)->next;
    }
    MediaErrorList errors;
    LArray<ANMediaItem*> added;
    ANAddMediaJob job{&errors, &cache, first, &added};
    LNeverCancel never;
    if (AddMediaFiles(never, job) != L_DONE) result = 1;
    for (uint32_t i = 0; i < added.count; ++i) {
      ANMediaItem* item = added[i];
      if (item->type == AN_TYPE_MEDIA_SOUND) {
        const ANMediaSound* sound = static_cast<ANMediaSound*>(item);
        wchar_t wav[MAX_PATH] = {};
        cache.FindEntry(sound->path, AN_CACHE_SOUND, wav);
        wprintf(L"item %ls|%d|%d|%lld|%ls\n", sound->path, sound->sampleRate, sound->channels,
                static_cast<long long>(sound->length), wav);
      }
      delete item;
    }
    for (FileListNode* f = first; f; f = f->next) {
      const wchar_t* message = errors.Find(f->path, nullptr);
      if (message) wprintf(L"failed %ls|%ls\n", f->path, message);
    }
    while (first) {
      FileListNode* next = first->next;
      delete first;
      first = next;
    }
  }
  if (stream) WriteSetting(L"FFMPEGAUDIO", L"SoundStreamIndex", streamBefore);
  fflush(stdout);
  return result;
}

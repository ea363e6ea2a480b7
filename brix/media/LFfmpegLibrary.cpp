/*
 * Loads the FFmpeg DLLs from the installed component on first use and offers plain functions over
 * their entry points. The first call that needs a library builds the table under one lock and
 * publishes it through an atomic pointer. Wrappers take their function either from the slots
 * filled at that moment or by name on each call, and do nothing or answer a failure value when it
 * is missing. Stored codec ids are translated here, and the older one-call decode and encode are
 * rebuilt over send and receive. Opening and closing codecs keeps a count that steers the choice
 * of thread numbers.
 */
#include "media/LFfmpegLibrary.h"

#include <atomic>
#include <cstring>
#include <set>
#include <string>

#include "gen/LCancelCheck.h"
#include "gen/LComponentResolver.h"
#include "gen/LLog.h"
#include "gen/LMemory.h"
#include "gen/LTextFormat.h"

// The table keeps the types of today's declarations, some of which FFmpeg
// marks deprecated (they are still exported by the DLLs the setup builds).
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

const wchar_t kFfmpegComponentName[] = L"ffmpeg23";

namespace {

// File names of today's libraries, by LFfmpegModule.
const wchar_t* const kModuleFiles[L_FF_MODULE_COUNT] = {
    L"avformat-59.dll", L"avcodec-59.dll", L"avutil-57.dll", L"swscale-6.dll", L"swresample-4.dll",
};
// Each DLL finds its siblings already loaded: the libraries below first.
const int kLoadOrder[L_FF_MODULE_COUNT] = {L_FF_AVUTIL, L_FF_SWSCALE, L_FF_SWRESAMPLE, L_FF_AVCODEC, L_FF_AVFORMAT};

// The entry points resolved once when the table is made. Calls the older
// generation had and today's libraries replaced are bound to the
// replacements: decoding and encoding through send/receive, frames through
// av_frame_*, packets through av_packet_*, pictures through av_image_*.
#define L_FF_SLOTS(X)                               \
  X(L_FF_AVFORMAT, av_read_frame)                   \
  X(L_FF_AVFORMAT, av_write_frame)                  \
  X(L_FF_AVFORMAT, av_interleaved_write_frame)      \
  X(L_FF_AVFORMAT, av_seek_frame)                   \
  X(L_FF_AVCODEC, avcodec_send_packet)              \
  X(L_FF_AVCODEC, avcodec_receive_frame)            \
  X(L_FF_AVCODEC, avcodec_send_frame)               \
  X(L_FF_AVCODEC, avcodec_receive_packet)           \
  X(L_FF_AVCODEC, avcodec_flush_buffers)            \
  X(L_FF_AVCODEC, avcodec_fill_audio_frame)         \
  X(L_FF_AVCODEC, av_packet_alloc)                  \
  X(L_FF_AVCODEC, av_packet_free)                   \
  X(L_FF_AVCODEC, av_packet_ref)                    \
  X(L_FF_AVCODEC, av_packet_unref)                  \
  X(L_FF_AVCODEC, av_init_packet)                   \
  X(L_FF_AVCODEC, avcodec_encode_subtitle)          \
  X(L_FF_AVCODEC, avcodec_decode_subtitle2)         \
  X(L_FF_AVCODEC, avsubtitle_free)                  \
  X(L_FF_AVUTIL, av_frame_alloc)                    \
  X(L_FF_AVUTIL, av_frame_free)                     \
  X(L_FF_AVUTIL, av_frame_unref)                    \
  X(L_FF_AVUTIL, av_freep)                          \
  X(L_FF_AVUTIL, av_free)                           \
  X(L_FF_AVUTIL, av_rescale)                        \
  X(L_FF_AVUTIL, av_rescale_rnd)                    \
  X(L_FF_AVUTIL, av_rescale_q)                      \
  X(L_FF_AVUTIL, av_samples_alloc)                  \
  X(L_FF_AVUTIL, av_samples_get_buffer_size)        \
  X(L_FF_AVUTIL, av_get_alt_sample_fmt)             \
  X(L_FF_AVUTIL, av_get_default_channel_layout)     \
  X(L_FF_AVUTIL, av_get_channel_layout_nb_channels) \
  X(L_FF_AVUTIL, av_fast_realloc)                   \
  X(L_FF_AVUTIL, av_image_fill_arrays)              \
  X(L_FF_AVUTIL, av_image_copy)                     \
  X(L_FF_AVUTIL, av_opt_set_int)                    \
  X(L_FF_AVUTIL, av_channel_layout_copy)            \
  X(L_FF_SWRESAMPLE, swr_alloc)                     \
  X(L_FF_SWRESAMPLE, swr_alloc_set_opts)            \
  X(L_FF_SWRESAMPLE, swr_init)                      \
  X(L_FF_SWRESAMPLE, swr_free)                      \
  X(L_FF_SWRESAMPLE, swr_convert)                   \
  X(L_FF_SWSCALE, sws_scale)

// Holds one typed pointer per row of L_FF_SLOTS. A pointer stays null when its library or entry
// point was not found, so it has to be tested before each use.
struct LFfmpegSlots {
#define L_FF_SLOT_FIELD(module, name) decltype(&::name) name;
  L_FF_SLOTS(L_FF_SLOT_FIELD)
#undef L_FF_SLOT_FIELD
};

// The table lock exists before any thread can ask for the table.
struct LFfmpegLock {
  CRITICAL_SECTION section;
  LFfmpegLock() { InitializeCriticalSection(&section); }
  ~LFfmpegLock() { DeleteCriticalSection(&section); }
};
// The thread that holds a critical section may enter it again. The code relies on this:
// CreateFfmpegLibrary holds the lock while Find and ReportOnce, called from inside the load, take
// it once more.
LFfmpegLock g_lock;

class LLockHold {
 public:
  LLockHold() { EnterCriticalSection(&g_lock.section); }
  ~LLockHold() { LeaveCriticalSection(&g_lock.section); }
};

// Keeps the module handles and the slots resolved from them together, so that one pointer store
// publishes both.
struct LFfmpegState {
  LFfmpegLibrary library;
  LFfmpegSlots slots;
};

// Read without the lock once made: the table never changes after that.
std::atomic<LFfmpegState*> g_state{nullptr};
// The table of zeros answered while no table could be made.
LFfmpegState g_empty{};
// Raised by BeginThreadedCodec and lowered by EndThreadedCodec, both under g_lock;
// ChooseCodecThreadCount shares out the processors by it.
int g_openCodecs = 0;
// The one entry point that Find treats as missing. It is compared under g_lock, since
// SetFfmpegHiddenEntryPoint may replace the string from another thread.
std::string g_hidden;
// Keys already reported, so that a wrapper called for every frame logs a missing entry point once
// and not each time.
std::set<std::string>* g_reported = nullptr;
// The text of the latest report. GetFfmpegMessage returns this buffer itself, so the next report
// replaces what a caller sees through the pointer.
wchar_t g_message[512];

// Captures the resolver's report instead of showing it.
class LCaptureCheck : public LNeverCancel {
 public:
  void ReportError(const wchar_t* text) override { FormatTextW(text_, 512, L"%s", text); }
  wchar_t text_[512] = {};
};

// Going through unsigned char keeps a byte such as 0xE9 at 0x00E9, where a signed char would turn
// it into 0xFFE9. At most n - 1 characters are kept, so n must be at least 1; null text gives an
// empty result.
void Widen(const char* text, wchar_t* out, int n) {
  int i = 0;
  for (; text && text[i] && i < n - 1; ++i) out[i] = static_cast<unsigned char>(text[i]);
  out[i] = 0;
}

void Report(const wchar_t* text) {
  FormatTextW(g_message, 512, L"%s", text);
  LogText(text);
}

// The second member of insert's result is false when the key was there already. The lock covers
// the set and also the message buffer that Report writes.
void ReportOnce(const char* key, const wchar_t* text) {
  LLockHold hold;
  if (!g_reported) g_reported = new std::set<std::string>;
  if (!g_reported->insert(key).second) return;
  Report(text);
}

// On success folder ends with its separator. On failure why, which must hold 512 characters, gets
// the resolver's own text if it gave one, or else a general sentence.
bool FindComponentFolder(wchar_t* folder, wchar_t* why) {
  LCaptureCheck check;
  wchar_t path[L_TEXT_BUFFER] = {};
  if (!ResolveComponent(check, kFfmpegComponentName, path) || !path[0]) {
    FormatTextW(why, 512, L"%s", check.text_[0] ? check.text_ : L"The FFmpeg component is not installed.");
    return false;
  }
  // The path names a file in the component's folder, or the folder itself
  // with a closing separator: keep everything up to the last separator.
  int cut = -1;
  for (int i = 0; path[i]; ++i)
    if (path[i] == L'\\' || path[i] == L'/') cut = i;
  path[cut + 1] = 0;
  FormatTextW260(folder, L"%s", path);
  return true;
}

// Runs with g_lock held and before the state is published, so it must work on the state passed in.
// Going through GetFfmpegLibrary from here would find no table and start the load again.
void LoadFfmpegLibraries(LFfmpegState* state) {
  LFfmpegLibrary& library = state->library;
  wchar_t folder[L_TEXT_BUFFER];
  wchar_t why[512];
  if (!FindComponentFolder(folder, why)) {
    FormatTextW(library.failure, 260, L"FFmpeg: %s", why);
    Report(library.failure);
    return;
  }
  for (int module : kLoadOrder) {
    wchar_t file[L_TEXT_BUFFER];
    FormatTextW260(file, L"%s%s", folder, kModuleFiles[module]);
    // The altered search path makes Windows look for a DLL's own dependencies in that DLL's folder
    // instead of the program's.
    library.modules[module] = LoadLibraryExW(file, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    // A failure does not end the loop, so each library that cannot be loaded gets its own report.
    // The failure field keeps the first cause, because the libraries loaded later depend on the
    // earlier ones.
    if (!library.modules[module]) {
      wchar_t text[512];
      FormatTextW(text, 512, L"FFmpeg: the library %s could not be loaded from %s (error %u).", kModuleFiles[module],
                  folder, static_cast<unsigned>(GetLastError()));
      if (!library.failure[0]) FormatTextW(library.failure, 260, L"%s", text);
      Report(text);
    }
  }
  // swresample is not required here. Without it decoding and scaling still work, while its slots
  // stay null and the FfSwr functions answer failure.
  library.loaded = library.modules[L_FF_AVFORMAT] && library.modules[L_FF_AVCODEC] && library.modules[L_FF_AVUTIL] &&
                   library.modules[L_FF_SWSCALE];
  // Leaves all slots null, even those of libraries that did load, so the wrappers over slots do
  // not run on half a set.
  if (!library.loaded) return;
#define L_FF_SLOT_RESOLVE(module, name) \
  state->slots.name = reinterpret_cast<decltype(&::name)>(library.Find(module, #name));
  L_FF_SLOTS(L_FF_SLOT_RESOLVE)
#undef L_FF_SLOT_RESOLVE
  // Today's libraries register their codecs and formats themselves and take
  // no lock manager: nothing more to do.
}

// Asking for the library first builds the table if there is none yet. If no state could be
// allocated, g_empty supplies a set of null pointers, so the reference can be used in either case.
const LFfmpegSlots& Slots() {
  GetFfmpegLibrary();
  LFfmpegState* state = g_state.load();
  return state ? state->slots : g_empty.slots;
}

// Looks the name up on each call, through Find's lock and GetProcAddress, whereas a slot is read
// directly. A newly hidden entry point therefore takes effect here at once, but in the slots only
// when the table is built again.
template <class F>
F ByName(int module, const char* name) {
  return reinterpret_cast<F>(GetFfmpegLibrary().Find(module, name));
}
#define L_FF_BY_NAME(module, name) ByName<decltype(&::name)>(module, #name)

// The same rows serve both directions, and both searches stop at the first match, so an id on
// either side belongs in one row only.
struct LStoredCodec {
  int stored;
  AVCodecID id;
};
// Stored ids are the older generation's numbers; today's enumeration moved
// several of them (one entry was removed before H.263).
const LStoredCodec kCodecTable[] = {
    {L_CODEC_MPEG1, AV_CODEC_ID_MPEG1VIDEO},
    {L_CODEC_MPEG2, AV_CODEC_ID_MPEG2VIDEO},
    {L_CODEC_H263, AV_CODEC_ID_H263},
    {L_CODEC_RV20, AV_CODEC_ID_RV20},
    {L_CODEC_MPEG4, AV_CODEC_ID_MPEG4},
    {L_CODEC_RAWVIDEO, AV_CODEC_ID_RAWVIDEO},
    {L_CODEC_WMV2, AV_CODEC_ID_WMV2},
    {L_CODEC_H263P, AV_CODEC_ID_H263P},
    {L_CODEC_FLV1, AV_CODEC_ID_FLV1},
    {L_CODEC_DVVIDEO, AV_CODEC_ID_DVVIDEO},
    {L_CODEC_HUFFYUV, AV_CODEC_ID_HUFFYUV},
    {L_CODEC_H264, AV_CODEC_ID_H264},
    {L_CODEC_THEORA, AV_CODEC_ID_THEORA},
    {L_CODEC_WMV3, AV_CODEC_ID_WMV3},
    {L_CODEC_GIF, AV_CODEC_ID_GIF},
    {L_CODEC_AMV, AV_CODEC_ID_AMV},
    {L_CODEC_VP8, AV_CODEC_ID_VP8},
    {L_CODEC_MSS2, AV_CODEC_ID_MSS2},
    {L_CODEC_VP9, AV_CODEC_ID_VP9},
    {L_CODEC_PCM_S16LE, AV_CODEC_ID_PCM_S16LE},
    {L_CODEC_PCM_S8, AV_CODEC_ID_PCM_S8},
    {L_CODEC_PCM_U8, AV_CODEC_ID_PCM_U8},
    {L_CODEC_PCM_S32LE, AV_CODEC_ID_PCM_S32LE},
    {L_CODEC_PCM_S32BE, AV_CODEC_ID_PCM_S32BE},
    {L_CODEC_PCM_BLURAY, AV_CODEC_ID_PCM_BLURAY},
    {L_CODEC_ADPCM_IMA_AMV, AV_CODEC_ID_ADPCM_IMA_AMV},
    {L_CODEC_AMR_NB, AV_CODEC_ID_AMR_NB},
    {L_CODEC_MP2, AV_CODEC_ID_MP2},
    {L_CODEC_MP3, AV_CODEC_ID_MP3},
    {L_CODEC_AAC, AV_CODEC_ID_AAC},
    {L_CODEC_AC3, AV_CODEC_ID_AC3},
    {L_CODEC_VORBIS, AV_CODEC_ID_VORBIS},
    {L_CODEC_WMAV2, AV_CODEC_ID_WMAV2},
    {L_CODEC_WMAVOICE, AV_CODEC_ID_WMAVOICE},
    {L_CODEC_WMAPRO, AV_CODEC_ID_WMAPRO},
    {L_CODEC_DVD_SUBTITLE, AV_CODEC_ID_DVD_SUBTITLE},
    {L_CODEC_TEXT, AV_CODEC_ID_TEXT},
    {L_CODEC_SSA, AV_CODEC_ID_SSA},
};

}  // namespace

const wchar_t* FfmpegModuleFileName(int module) {
  return module >= 0 && module < L_FF_MODULE_COUNT ? kModuleFiles[module] : L"";
}

// An id without a row gives AV_CODEC_ID_NONE, which FfFindDecoder and FfFindEncoder turn into a
// null codec without asking FFmpeg.
AVCodecID FfmpegCodecIdFromStored(int storedId) {
  for (const LStoredCodec& row : kCodecTable)
    if (row.stored == storedId) return row.id;
  return AV_CODEC_ID_NONE;
}

// An FFmpeg codec without a row has no stored number and gives -1.
int StoredCodecIdFromFfmpeg(AVCodecID id) {
  for (const LStoredCodec& row : kCodecTable)
    if (row.id == id) return row.stored;
  return -1;
}

// A bad module index or a null name fails without a report. A library that is not loaded is
// reported once for the module, a missing export once for its name; both give null.
void* LFfmpegLibrary::Find(int module, const char* name) {
  if (module < 0 || module >= L_FF_MODULE_COUNT || !name) return nullptr;
  wchar_t wide[128];
  // The wide copy serves the messages alone. GetProcAddress gets the original name, so one longer
  // than 127 characters is shortened only in the text.
  Widen(name, wide, 128);
  if (!modules[module]) {
    wchar_t text[512];
    // Once per library: its load failure named the cause already.
    FormatTextW(text, 512, L"FFmpeg: %s is not loaded, so \"%s\" and its other entry points are not available.",
                kModuleFiles[module], wide);
    char key[64];
    FormatTextA260(key, "module %d", module);
    ReportOnce(key, text);
    return nullptr;
  }
  void* entry = nullptr;
  {
    LLockHold hold;
    if (g_hidden != name) entry = reinterpret_cast<void*>(GetProcAddress(modules[module], name));
  }
  if (!entry) {
    wchar_t text[512];
    FormatTextW(text, 512, L"FFmpeg: the entry point \"%s\" is missing from %s.", wide, kModuleFiles[module]);
    ReportOnce(name, text);
  }
  return entry;
}

const wchar_t* GetFfmpegMessage() { return g_message; }

// The pointer is tested under the lock, so of several threads arriving together one loads and the
// others wait for its result. A failed load is stored as well: later calls return false without
// trying the DLLs again, until ResetFfmpegLibraryForTest clears the table.
bool CreateFfmpegLibrary() {
  LLockHold hold;
  if (!g_state.load()) {
    // The parentheses matter: they zero the state, so the slots are null when the load stops
    // early.
    auto* state = new (std::nothrow) LFfmpegState();
    if (!state) return false;
    LoadFfmpegLibraries(state);
    // Stored only after the load has finished, because other threads use the table without the
    // lock as soon as the pointer is set.
    g_state.store(state);
  }
  return g_state.load()->library.loaded;
}

// When not even the state could be allocated, the caller gets g_empty.library, and the next call
// tries the allocation again.
LFfmpegLibrary& GetFfmpegLibrary() {
  if (!g_state.load()) CreateFfmpegLibrary();
  LFfmpegState* state = g_state.load();
  return state ? state->library : g_empty.library;
}

HMODULE GetAvformatModule() { return GetFfmpegLibrary().modules[L_FF_AVFORMAT]; }
HMODULE GetAvcodecModule() { return GetFfmpegLibrary().modules[L_FF_AVCODEC]; }
HMODULE GetAvutilModule() { return GetFfmpegLibrary().modules[L_FF_AVUTIL]; }

// Slots already filled keep their pointers. For the change to reach them the table must be built
// again, which ResetFfmpegLibraryForTest brings about.
void SetFfmpegHiddenEntryPoint(const char* name) {
  LLockHold hold;
  g_hidden = name ? name : "";
}

// References taken earlier from GetFfmpegLibrary or Slots end with the deleted state, so no other
// thread may be using the table. The hidden name and the codec count are kept, while the reported
// keys are cleared so that the same failure is logged again.
void ResetFfmpegLibraryForTest() {
  LLockHold hold;
  // The DLLs stay loaded (the process may still hold their objects); the
  // table is made again on the next use.
  delete g_state.exchange(nullptr);
  if (g_reported) g_reported->clear();
  g_message[0] = 0;
}

// Resolves the folder only and loads nothing, so true does not promise that the DLLs will load.
bool IsFfmpegComponentInstalled() {
  wchar_t folder[L_TEXT_BUFFER];
  wchar_t why[512];
  return FindComponentFolder(folder, why);
}

// The first attempt captures any error text silently. The second passes the caller's own object,
// so that the resolver can report the failure through it.
bool EnsureFfmpegComponent(LCancelCheck& cancel) {
  if (IsFfmpegComponentInstalled()) return true;
  // The resolver reports a component it cannot find (nothing installs one
  // from here yet).
  wchar_t path[L_TEXT_BUFFER];
  return ResolveComponent(cancel, kFfmpegComponentName, path);
}

// With 8 processors and at least 700 MiB available, H.264 gets 8 threads while no codec is open, 7
// with one open and 4 with more. For a thread below normal priority the last two become 4 and 1.
// Codecs outside the switch get one thread regardless.
int ChooseCodecThreadCountFor(int storedCodecId, uint64_t availableBytes, int processors, int openCodecs,
                              bool belowNormalPriority) {
  if (availableBytes < 734003200ull) return 1;
  switch (storedCodecId) {
    case L_CODEC_MPEG1:
    case L_CODEC_MPEG2:
    case L_CODEC_MPEG4:
    case L_CODEC_H263P:
    case L_CODEC_H264: break;
    default: return 1;
  }
  int n = processors;
  if (openCodecs <= 0) return n;
  // MPEG-4 keeps at least 2 threads once another codec is open: with 2 processors and one open
  // codec, n - 1 gives 1 and is raised to 2. The return above comes before this floor, so a single
  // processor with nothing open still gives 1.
  const int floor = storedCodecId == L_CODEC_MPEG4 ? 2 : 1;
  if (openCodecs == 1)
    n = belowNormalPriority ? n / 2 : n - 1;
  else
    n = belowNormalPriority ? floor : n / 2;
  return n > floor ? n : floor;
}

// The priority is that of the calling thread, so the answer depends on who asks. Memory and
// priority are read before the lock is taken, as only g_openCodecs needs it.
int ChooseCodecThreadCount(int storedCodecId) {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  const bool below = GetThreadPriority(GetCurrentThread()) < THREAD_PRIORITY_NORMAL;
  const uint64_t available = GetAvailableMemory();
  LLockHold hold;
  return ChooseCodecThreadCountFor(storedCodecId, available, static_cast<int>(info.dwNumberOfProcessors), g_openCodecs,
                                   below);
}

// Each call needs one EndThreadedCodec later, or the codecs opened afterwards are given fewer
// threads. FfOpenCodec and FfCloseCodec make this pair themselves.
void BeginThreadedCodec() {
  LLockHold hold;
  ++g_openCodecs;
}

void EndThreadedCodec() {
  LLockHold hold;
  // A surplus call stops at 0, so it cannot cancel out a codec opened later.
  if (g_openCodecs > 0) --g_openCodecs;
}

int GetOpenCodecCount() {
  LLockHold hold;
  return g_openCodecs;
}

// May load the libraries, and also answers false when they are unavailable or the stored id has no
// row.
bool HasFfmpegEncoder(int storedCodecId) { return FfFindEncoder(storedCodecId) != nullptr; }

// The caller's slot owns a heap-allocated critical section from the create operation until
// destroy, which deletes it and clears the slot. Obtain and release must come in pairs on the same
// thread, and they skip an empty slot.
int FfmpegLockManager(void** mutex, int operation) {
  if (!mutex) return 0;
  auto* section = static_cast<CRITICAL_SECTION*>(*mutex);
  switch (operation) {
    case L_FF_LOCK_CREATE:
      section = new (std::nothrow) CRITICAL_SECTION;
      if (section) InitializeCriticalSection(section);
      *mutex = section;
      break;
    case L_FF_LOCK_OBTAIN:
      if (section) EnterCriticalSection(section);
      break;
    case L_FF_LOCK_RELEASE:
      if (section) LeaveCriticalSection(section);
      break;
    case L_FF_LOCK_DESTROY:
      if (section) {
        DeleteCriticalSection(section);
        delete section;
      }
      *mutex = nullptr;
      break;
    default: break;
  }
  return 0;
}

// Format.

int FfOpenInput(AVFormatContext** context, const char* url) {
  // With no format and no options given, FFmpeg probes the input itself. A missing entry point
  // gives -1, so callers need only test for a negative result.
  auto f = L_FF_BY_NAME(L_FF_AVFORMAT, avformat_open_input);
  return f ? f(context, url, nullptr, nullptr) : -1;
}

void FfCloseInput(AVFormatContext** context) {
  if (auto f = L_FF_BY_NAME(L_FF_AVFORMAT, avformat_close_input)) f(context);
}

int FfFindStreamInfo(AVFormatContext* context) {
  auto f = L_FF_BY_NAME(L_FF_AVFORMAT, avformat_find_stream_info);
  return f ? f(context, nullptr) : -1;
}

int FfFindBestStream(AVFormatContext* context, AVMediaType type, int related) {
  auto f = L_FF_BY_NAME(L_FF_AVFORMAT, av_find_best_stream);
  // The -1 leaves the stream number open to FFmpeg's choice, and the null pointer says that no
  // decoder is wanted in return.
  return f ? f(context, type, -1, related, nullptr, 0) : -1;
}

int FfReadFrame(AVFormatContext* context, AVPacket* packet) {
  auto f = Slots().av_read_frame;
  return f ? f(context, packet) : -1;
}

int FfSeekFrame(AVFormatContext* context, int stream, int64_t timestamp, int flags) {
  auto f = Slots().av_seek_frame;
  return f ? f(context, stream, timestamp, flags) : -1;
}

int FfIndexSearchTimestamp(AVStream* stream, int64_t timestamp) {
  auto f = L_FF_BY_NAME(L_FF_AVFORMAT, av_index_search_timestamp);
  // The backward flag picks the entry at or before the timestamp. A result of -1 can mean that
  // there is no such entry or that the function is missing.
  return f ? f(stream, timestamp, AVSEEK_FLAG_BACKWARD) : -1;
}

const AVOutputFormat* FfGuessFormat(const char* shortName, const char* fileName) {
  auto f = L_FF_BY_NAME(L_FF_AVFORMAT, av_guess_format);
  return f ? f(shortName, fileName, nullptr) : nullptr;
}

AVFormatContext* FfAllocFormatContext() {
  auto f = L_FF_BY_NAME(L_FF_AVFORMAT, avformat_alloc_context);
  return f ? f() : nullptr;
}

AVStream* FfNewStream(AVFormatContext* context) {
  auto f = L_FF_BY_NAME(L_FF_AVFORMAT, avformat_new_stream);
  return f && context ? f(context, nullptr) : nullptr;
}

int FfWriteHeader(AVFormatContext* context, AVDictionary** options) {
  auto f = L_FF_BY_NAME(L_FF_AVFORMAT, avformat_write_header);
  return f && context ? f(context, options) : -1;
}

int FfWriteFrame(AVFormatContext* context, AVPacket* packet) {
  auto f = Slots().av_write_frame;
  return f ? f(context, packet) : -1;
}

int FfInterleavedWriteFrame(AVFormatContext* context, AVPacket* packet) {
  auto f = Slots().av_interleaved_write_frame;
  return f ? f(context, packet) : -1;
}

// Belongs after a successful FfWriteHeader on the same context and before the context is freed.
int FfWriteTrailer(AVFormatContext* context) {
  auto f = L_FF_BY_NAME(L_FF_AVFORMAT, av_write_trailer);
  return f && context ? f(context) : -1;
}

int FfAvioClose(AVIOContext* io) {
  auto f = L_FF_BY_NAME(L_FF_AVFORMAT, avio_close);
  return f ? f(io) : -1;
}

// Packets.

void FfInitPacket(AVPacket* packet) {
  if (!packet) return;
  // av_init_packet leaves data and size as they are, so the caller sets those two; only the
  // fallback below clears them as well.
  if (auto f = Slots().av_init_packet) {
    f(packet);
    return;
  }
  // Without the library a packet still starts out empty, so that a later
  // free finds nothing to release.
  std::memset(packet, 0, sizeof(*packet));
}

// Releases what the packet refers to, while the structure itself stays the caller's. The result is
// 0 in each case, so it says nothing about success.
int FfFreePacket(AVPacket* packet) {
  auto f = Slots().av_packet_unref;
  if (!f || !packet) return 0;
  f(packet);
  return 0;
}

// The target gets a reference of its own, which needs its own FfFreePacket; releasing the source
// does not end it.
int FfCopyPacket(AVPacket* target, const AVPacket* source) {
  auto f = Slots().av_packet_ref;
  return f && target && source ? f(target, source) : -1;
}

// Codecs.

const AVCodec* FfFindDecoder(int storedCodecId) {
  auto f = L_FF_BY_NAME(L_FF_AVCODEC, avcodec_find_decoder);
  const AVCodecID id = FfmpegCodecIdFromStored(storedCodecId);
  return f && id != AV_CODEC_ID_NONE ? f(id) : nullptr;
}

const AVCodec* FfFindEncoder(int storedCodecId) {
  auto f = L_FF_BY_NAME(L_FF_AVCODEC, avcodec_find_encoder);
  const AVCodecID id = FfmpegCodecIdFromStored(storedCodecId);
  return f && id != AV_CODEC_ID_NONE ? f(id) : nullptr;
}

AVCodecContext* FfAllocContext() {
  auto f = L_FF_BY_NAME(L_FF_AVCODEC, avcodec_alloc_context3);
  // No codec is chosen at this point, so FfOpenCodec has to be given one.
  return f ? f(nullptr) : nullptr;
}

// Does not touch the count of open codecs. A context opened by FfOpenCodec has to pass through
// FfCloseCodec first, or the count stays one too high.
void FfFreeContext(AVCodecContext** context) {
  if (auto f = L_FF_BY_NAME(L_FF_AVCODEC, avcodec_free_context)) f(context);
}

int FfContextFromStream(AVCodecContext* context, const AVStream* stream) {
  auto f = L_FF_BY_NAME(L_FF_AVCODEC, avcodec_parameters_to_context);
  // Copies the stream's codec parameters into the context, which has to happen before FfOpenCodec,
  // since decoders read them while opening.
  return f && context && stream && stream->codecpar ? f(context, stream->codecpar) : -1;
}

int FfOpenCodec(AVCodecContext* context, const AVCodec* codec, AVDictionary** options) {
  auto f = L_FF_BY_NAME(L_FF_AVCODEC, avcodec_open2);
  if (!f || !context) return -1;
  const int result = f(context, codec, options);
  // Only a successful open is counted, so a caller whose open failed must not call FfCloseCodec to
  // balance it.
  if (result >= 0) BeginThreadedCodec();
  return result;
}

int FfCloseCodec(AVCodecContext* context) {
  auto f = L_FF_BY_NAME(L_FF_AVCODEC, avcodec_close);
  if (!f || !context) return -1;
  const int result = f(context);
  if (result >= 0) EndThreadedCodec();
  return result;
}

// Needed after a seek, so that pictures from the old position do not come out. It also lets a
// decoder that has been drained take packets again.
void FfFlushBuffers(AVCodecContext* context) {
  if (auto f = Slots().avcodec_flush_buffers; f && context) f(context);
}

namespace {

// The older one-call decode over send/receive: the packet goes in, and at
// most one picture comes out. When the decoder still holds a picture it
// cannot take the packet; that picture is handed out first and the packet
// sent after it, so nothing is lost and the caller's loop stays the same.
template <class Send, class Receive>
int DecodeOne(Send send, Receive receive, AVCodecContext* context, AVFrame* frame, int* got, const AVPacket* packet) {
  // Cleared before the checks, so that a call refused for a missing argument does not leave an old
  // 1 behind.
  if (got) *got = 0;
  if (!send || !receive || !context || !frame || !got) return -1;
  // A packet without data and with size 0 counts as the end of the stream, like a null one.
  // Repeated calls of this kind bring out the remaining pictures one at a time, until got stays 0.
  const bool drain = !packet || (!packet->data && packet->size == 0);
  // A packet counts as consumed whole: one of 1200 bytes gives 1200 even if no picture is out yet,
  // so the caller's loop does not send part of it again.
  const int used = drain ? 0 : packet->size;
  int result = send(context, drain ? nullptr : packet);
  if (result == AVERROR(EAGAIN)) {
    result = receive(context, frame);
    if (result < 0) return result;
    *got = 1;
    result = send(context, drain ? nullptr : packet);
    // Here got is already 1 while the result is 0 bytes used, so the caller must take the picture
    // before it repeats the packet.
    if (result == AVERROR(EAGAIN)) return 0;  // not taken: the caller sends it again
    // Asking again for the drain gives AVERROR_EOF, because the decoder is draining already. That
    // is expected and must not be passed on as an error.
    if (result < 0 && !(drain && result == AVERROR_EOF)) return result;
    return used;
  }
  // After the drain the decoder takes no more packets: one sent then is an
  // error, not a packet silently dropped.
  if (result < 0 && !(drain && result == AVERROR_EOF)) return result;
  // After an accepted packet, EAGAIN only means that more input is needed, and AVERROR_EOF that
  // the decoder is empty. Both leave got at 0 and are not errors.
  result = receive(context, frame);
  if (result == 0)
    *got = 1;
  else if (result != AVERROR(EAGAIN) && result != AVERROR_EOF)
    return result;
  return used;
}

// The older encode into a caller's buffer over send/receive, in the same way.
int EncodeOne(AVCodecContext* context, uint8_t* buffer, int size, const AVFrame* frame, LFfEncodedInfo* info) {
  // The result is the number of bytes written, 0 when the encoder has nothing to give yet, and -1
  // on failure. A null frame starts the drain; repeated calls then hand out the remaining packets
  // one by one.
  const LFfmpegSlots& slots = Slots();
  if (!slots.avcodec_send_frame || !slots.avcodec_receive_packet || !slots.av_packet_alloc || !slots.av_packet_free ||
      !context || (!buffer && size > 0))
    return -1;
  AVPacket* packet = slots.av_packet_alloc();
  if (!packet) return -1;
  int written = 0;
  int result = slots.avcodec_send_frame(context, frame);
  bool got = false;
  if (result == AVERROR(EAGAIN)) {
    // The encoder is full, so one packet is taken out to make room and the same frame is sent
    // again. That packet becomes this call's output; whatever the frame itself yields waits for a
    // later call.
    result = slots.avcodec_receive_packet(context, packet);
    got = result == 0;
    if (got) result = slots.avcodec_send_frame(context, frame);
    // A picture the encoder cannot take even now is lost to the caller's
    // contract: report it.
    if (result < 0) written = -1;
  } else if (result < 0 && !(!frame && result == AVERROR_EOF)) {
    // A picture sent after the drain would be lost: an error.
    written = -1;
  } else {
    result = slots.avcodec_receive_packet(context, packet);
    got = result == 0;
    if (result < 0 && result != AVERROR(EAGAIN) && result != AVERROR_EOF) written = -1;
  }
  // info is filled only along with a copied packet. After an error it keeps its old content, so
  // the caller has to look at the result first.
  if (got && written == 0) {
    if (packet->size > size) {
      written = -1;
    } else {
      std::memcpy(buffer, packet->data, static_cast<size_t>(packet->size));
      written = packet->size;
      if (info) {
        info->pts = packet->pts;
        info->dts = packet->dts;
        info->key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
      }
    }
  }
  // Reached on success and failure alike once the packet exists; its bytes have been copied by
  // then.
  slots.av_packet_free(&packet);
  return written;
}

}  // namespace

int FfDecodeVideo2(AVCodecContext* context, AVFrame* frame, int* gotPicture, const AVPacket* packet) {
  const LFfmpegSlots& slots = Slots();
  return DecodeOne(slots.avcodec_send_packet, slots.avcodec_receive_frame, context, frame, gotPicture, packet);
}

int FfDecodeAudio4(AVCodecContext* context, AVFrame* frame, int* gotFrame, const AVPacket* packet) {
  const LFfmpegSlots& slots = Slots();
  return DecodeOne(slots.avcodec_send_packet, slots.avcodec_receive_frame, context, frame, gotFrame, packet);
}

int FfEncodeVideo(AVCodecContext* context, uint8_t* buffer, int size, const AVFrame* frame, LFfEncodedInfo* info) {
  return EncodeOne(context, buffer, size, frame, info);
}

int FfEncodeAudio(AVCodecContext* context, uint8_t* buffer, int size, const void* samples, LFfEncodedInfo* info) {
  const LFfmpegSlots& slots = Slots();
  if (!context) return -1;
  // Null samples mean the end of the sound, and the null frame drains the encoder.
  if (!samples) return EncodeOne(context, buffer, size, nullptr, info);
  if (!slots.av_frame_alloc || !slots.av_frame_free || !slots.avcodec_fill_audio_frame || !slots.av_channel_layout_copy)
    return -1;
  const int channels = context->ch_layout.nb_channels;
  const int bytesPerSample = FfGetBitsPerSample(context->sample_fmt) / 8;
  if (channels <= 0 || bytesPerSample <= 0) return -1;
  // Encoders of a fixed frame size take that many samples; the others (PCM)
  // as many as the output buffer holds, as the older call did.
  const int count = context->frame_size > 0 ? context->frame_size : size / (channels * bytesPerSample);
  if (count <= 0) return -1;
  AVFrame* frame = slots.av_frame_alloc();
  if (!frame) return -1;
  frame->nb_samples = count;
  frame->format = context->sample_fmt;
  frame->sample_rate = context->sample_rate;
  int result = slots.av_channel_layout_copy(&frame->ch_layout, &context->ch_layout);
  // The frame is pointed at the caller's samples and holds no copy, so freeing it below leaves
  // them alone. The alignment of 1 means no padding: 1024 samples of 2 channels and 2 bytes take
  // exactly 4096 bytes.
  if (result >= 0)
    result = slots.avcodec_fill_audio_frame(frame, channels, context->sample_fmt, static_cast<const uint8_t*>(samples),
                                            count * channels * bytesPerSample, 1);
  const int written = result >= 0 ? EncodeOne(context, buffer, size, frame, info) : -1;
  slots.av_frame_free(&frame);
  return written;
}

AVFrame* FfAllocFrame() {
  auto f = Slots().av_frame_alloc;
  return f ? f() : nullptr;
}

void FfFreeFrame(AVFrame** frame) {
  if (auto f = Slots().av_frame_free; f && frame) f(frame);
}

void FfUnrefFrame(AVFrame* frame) {
  if (auto f = Slots().av_frame_unref; f && frame) f(frame);
}

int64_t FfBestEffortTimestamp(const AVFrame* frame) {
  // Today a field of the frame; the libraries must still be there, as the
  // frame can only have come from them.
  if (!frame || !GetFfmpegLibrary().loaded) return -1;
  return frame->best_effort_timestamp;
}

// Pictures.

int FfPictureGetSize(AVPixelFormat format, int width, int height) {
  // The alignment of 1 packs rows without padding: a 5 by 2 RGB24 picture has rows of 15 bytes and
  // takes 30. FfPictureFill uses the same alignment, and the two must agree or its planes would
  // run past a buffer sized here.
  auto f = L_FF_BY_NAME(L_FF_AVUTIL, av_image_get_buffer_size);
  return f ? f(format, width, height, 1) : -1;
}

int FfPictureFill(uint8_t* data[4], int strides[4], const uint8_t* buffer, AVPixelFormat format, int width,
                  int height) {
  // Only computes plane pointers into the given buffer and their strides. No pixels are copied, so
  // the buffer must outlive the use of data.
  auto f = Slots().av_image_fill_arrays;
  if (!f || !buffer || !data || !strides) return -1;
  return f(data, strides, buffer, format, width, height, 1);
}

int FfPictureCopy(uint8_t* targetData[4], const int targetStrides[4], const uint8_t* const sourceData[4],
                  const int sourceStrides[4], AVPixelFormat format, int width, int height) {
  // Unlike most calls here, this one answers 1 for success and 0 for failure. The casts only fit
  // the library's parameter types; the strides and the source pixels are read, not changed.
  auto f = Slots().av_image_copy;
  if (!f || !targetData || !targetStrides || !sourceData || !sourceStrides) return 0;
  f(targetData, const_cast<int*>(targetStrides), const_cast<const uint8_t**>(sourceData), sourceStrides, format, width,
    height);
  return 1;
}

// Memory and maths.

void* FfMalloc(size_t size) {
  auto f = L_FF_BY_NAME(L_FF_AVUTIL, av_malloc);
  return f ? f(size) : nullptr;
}

void FfFree(void* block) {
  if (auto f = Slots().av_free) f(block);
}

void FfFreep(void* pointerToBlock) {
  if (auto f = Slots().av_freep) f(pointerToBlock);
}

void* FfFastRealloc(void* block, unsigned int* size, size_t minimum) {
  auto f = Slots().av_fast_realloc;
  return f ? f(block, size, minimum) : nullptr;
}

int64_t FfRescale(int64_t a, int64_t b, int64_t c) {
  auto f = Slots().av_rescale;
  // The 0 given without the library looks the same as a true result of 0.
  return f ? f(a, b, c) : 0;
}

int64_t FfRescaleQ(int64_t a, AVRational from, AVRational to) {
  auto f = Slots().av_rescale_q;
  return f ? f(a, from, to) : 0;
}

int64_t FfRescaleRnd(int64_t a, AVRounding rounding, AVRational from, AVRational to) {
  auto f = Slots().av_rescale_rnd;
  if (!f) return 0;
  // The value is a * from / to, written as a * b / c. With a = 3003, from = 1/90000 and to =
  // 1/1000, b is 1000 and c is 90000; the quotient 33.37 becomes 33 or 34 by the rounding asked
  // for. Widening before the multiplication keeps the products from overflowing 32 bits.
  const int64_t b = static_cast<int64_t>(from.num) * to.den;
  const int64_t c = static_cast<int64_t>(to.num) * from.den;
  return f(a, b, c, rounding);
}

AVRational FfD2Q(double value, int max) {
  auto f = L_FF_BY_NAME(L_FF_AVUTIL, av_d2q);
  // The fallback 0/1 is a valid fraction, so dividing by its denominator does no harm.
  return f ? f(value, max) : AVRational{0, 1};
}

int FfSetInt(void* object, const char* name, int64_t value) {
  auto f = Slots().av_opt_set_int;
  // The last argument of 0 limits the search to the object's own options, without its children.
  return f && object && name ? f(object, name, value, 0) : -1;
}

AVDictionaryEntry* FfDictGetRotate(const AVDictionary* dictionary) {
  auto f = L_FF_BY_NAME(L_FF_AVUTIL, av_dict_get);
  // The key must match in case as well. The entry belongs to the dictionary and must not be freed
  // by the caller.
  return f ? f(dictionary, "rotate", nullptr, AV_DICT_MATCH_CASE) : nullptr;
}

int FfDictSet(AVDictionary** dictionary, const char* key, const char* value) {
  auto f = L_FF_BY_NAME(L_FF_AVUTIL, av_dict_set);
  return f ? f(dictionary, key, value, 0) : -1;
}

// Samples.

int FfGetBitsPerSample(AVSampleFormat format) {
  auto f = L_FF_BY_NAME(L_FF_AVUTIL, av_get_bytes_per_sample);
  // Turns bytes into bits, so 16-bit samples give 16. An unknown format has 0 bytes and gives 0,
  // the same as a missing library, and FfEncodeAudio refuses that value.
  return f ? f(format) * 8 : 0;
}

AVSampleFormat FfGetPackedSampleFormat(AVSampleFormat format) {
  // The 0 asks for the packed variant, so AV_SAMPLE_FMT_FLTP gives AV_SAMPLE_FMT_FLT. A missing
  // function gives AV_SAMPLE_FMT_NB, which is no real format.
  auto f = Slots().av_get_alt_sample_fmt;
  return f ? f(format, 0) : AV_SAMPLE_FMT_NB;
}

int64_t FfDefaultChannelLayout(int channels) {
  auto f = Slots().av_get_default_channel_layout;
  return f ? f(channels) : -1;
}

int FfChannelLayoutChannels(uint64_t layout) {
  auto f = Slots().av_get_channel_layout_nb_channels;
  return f ? f(layout) : -1;
}

int FfSamplesAlloc(uint8_t** data, int* lineSize, int channels, int samples, AVSampleFormat format) {
  auto f = Slots().av_samples_alloc;
  // Uses the same alignment of 1 as FfSamplesBufferSize, so a size computed there fits the block
  // allocated here. The block is released with FfFreep or FfFree on its first pointer.
  return f ? f(data, lineSize, channels, samples, format, 1) : -1;
}

int FfSamplesBufferSize(int* lineSize, int channels, int samples, AVSampleFormat format) {
  auto f = Slots().av_samples_get_buffer_size;
  return f ? f(lineSize, channels, samples, format, 1) : -1;
}

SwrContext* FfSwrAllocSetOpts(SwrContext* context, int64_t outLayout, AVSampleFormat outFormat, int outRate,
                              int64_t inLayout, AVSampleFormat inFormat, int inRate) {
  // A null context makes a new one, while an existing one gets the new settings. Either way
  // FfSwrInit must follow before FfSwrConvert.
  auto f = Slots().swr_alloc_set_opts;
  return f ? f(context, outLayout, outFormat, outRate, inLayout, inFormat, inRate, 0, nullptr) : nullptr;
}

int FfSwrInit(SwrContext* context) {
  auto f = Slots().swr_init;
  return f && context ? f(context) : -1;
}

void FfSwrFree(SwrContext** context) {
  if (auto f = Slots().swr_free; f && context) f(context);
}

int FfSwrConvert(SwrContext* context, uint8_t** out, int outCount, const uint8_t** in, int inCount) {
  auto f = Slots().swr_convert;
  return f && context ? f(context, out, outCount, in, inCount) : -1;
}

// Scaling.

SwsContext* FfSwsGetContext(int sourceWidth, int sourceHeight, AVPixelFormat sourceFormat, int targetWidth,
                            int targetHeight, AVPixelFormat targetFormat, int flags) {
  auto f = L_FF_BY_NAME(L_FF_SWSCALE, sws_getContext);
  // The three null pointers mean no source filter, no target filter and no extra scaler
  // parameters.
  return f ? f(sourceWidth, sourceHeight, sourceFormat, targetWidth, targetHeight, targetFormat, flags, nullptr,
               nullptr, nullptr)
           : nullptr;
}

void FfSwsFreeContext(SwsContext* context) {
  if (auto f = L_FF_BY_NAME(L_FF_SWSCALE, sws_freeContext)) f(context);
}

int FfSwsScale(SwsContext* context, const uint8_t* const source[], const int sourceStrides[], int sourceHeight,
               uint8_t* const target[], const int targetStrides[]) {
  auto f = Slots().sws_scale;
  // Only the first plane is tested, because packed formats leave the other plane pointers null.
  if (!f || !context || !source || !source[0] || !sourceStrides || !target || !target[0] || !targetStrides) return -1;
  // The slice starts at row 0 and spans sourceHeight rows, so the whole picture is scaled in one
  // call.
  return f(context, source, sourceStrides, 0, sourceHeight, target, targetStrides);
}

/*
 * Lists the formats that the installed ACM codec drivers offer, turns list positions into format
 * records and back, and encodes float samples through a chosen codec. Driver calls run under a
 * per-thread guard, so a fault in a codec comes back as an error code. Position 0 of the tag list
 * is plain PCM, answered from fixed tables; position n from 1 up is record n - 1 of the enumerated
 * list, whose driver is reopened for each question. Filling a list and looking up a position share
 * one filtered walk, which keeps positions consistent. The encoder is used in the order Open,
 * Write as often as needed, Finish; Finish drains the codec and closes it.
 */
#include "audio/LAcmFormats.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <mutex>

#include "audio/LSampleKernels.h"

// A driver gets wfx and extra as one buffer of both sizes added together, which holds only while
// extra starts right where wfx ends.
static_assert(offsetof(LAudioFormat, extra) == sizeof(WAVEFORMATEX), "extra bytes follow the WAVEFORMATEX");

namespace {

// ---- faults inside codec drivers ------------------------------------------------
//
// A driver is outside code: a hardware fault inside one of its calls must
// end that call, not the program. While a guarded call runs, a vectored
// handler sends a fault on its thread to a landing function that jumps back
// into the guard, which answers L_ACM_DRIVER_FAULT. The driver's frames are
// abandoned (what the driver held stays held); the caller only closes the
// call's driver or stream after that.

struct LAcmFaultGuard {
  // The five words that __builtin_setjmp fills and __builtin_longjmp reads.
  void* jump[5];
  // The guard that was active on this thread before this one. Guards nest: the driver enumeration
  // is itself guarded, and its callback makes further guarded calls.
  LAcmFaultGuard* outer;
};

// Thread-local slot that holds the innermost guard of each thread, null while none is running. It
// keeps TLS_OUT_OF_INDEXES until the handler is installed, and also when no slot could be had.
DWORD gAcmGuardSlot = TLS_OUT_OF_INDEXES;

// Other codes, such as those of C++ exceptions and breakpoints, answer false and go on to their
// usual handlers.
bool IsHardwareFault(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_PRIV_INSTRUCTION:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_OVERFLOW:
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
    case EXCEPTION_DATATYPE_MISALIGNMENT:
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_OVERFLOW:
    case EXCEPTION_FLT_UNDERFLOW:
    case EXCEPTION_FLT_INEXACT_RESULT:
    case EXCEPTION_FLT_DENORMAL_OPERAND:
    case EXCEPTION_FLT_STACK_CHECK: return true;
    default: return false;
  }
}

// Runs as ordinary code on the faulting thread once the handler has returned. No call led here, so
// there is no return address to go back to; the jump is the only way out.
__attribute__((noinline, noreturn)) void LandAfterFault() {
  auto* guard = static_cast<LAcmFaultGuard*>(TlsGetValue(gAcmGuardSlot));
  // The guard is taken off before the jump, because the landing side in CallAcmDriverGuarded
  // returns at once without touching the slot.
  TlsSetValue(gAcmGuardSlot, guard->outer);
  __builtin_longjmp(guard->jump, 1);
}

// A vectored handler sees the exceptions of the whole process, on the thread that raised them. The
// slot therefore tells whether this very thread is inside a guarded call; if not, the search goes
// on as if the handler were absent.
LONG WINAPI OnAcmFault(EXCEPTION_POINTERS* fault) {
  if (gAcmGuardSlot == TLS_OUT_OF_INDEXES || !TlsGetValue(gAcmGuardSlot) ||
      !IsHardwareFault(fault->ExceptionRecord->ExceptionCode)) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  // Changes to this saved context take effect when the thread resumes. With Rsp at 0x1234 the new
  // value is 0x1128: minus 256 is 0x1134, rounded down to 16 is 0x1130, less 8. A function expects
  // that remainder of 8 on entry, since a call would have pushed its return address.
  CONTEXT* context = fault->ContextRecord;
  // Below the faulting frame, aligned as after a call.
  context->Rsp = ((context->Rsp - 256) & ~DWORD64(15)) - 8;
  context->Rip = DWORD64(reinterpret_cast<uintptr_t>(&LandAfterFault));
  return EXCEPTION_CONTINUE_EXECUTION;
}

void InstallAcmFaultHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    gAcmGuardSlot = TlsAlloc();
    // The 1 puts the handler at the front of the vectored chain. Without a slot no handler is
    // added, and calls run unguarded.
    if (gAcmGuardSlot != TLS_OUT_OF_INDEXES) AddVectoredExceptionHandler(1, OnAcmFault);
  });
}

template <typename Call>
MMRESULT Guarded(Call&& call) {
  return AcmDriverGuarded(call);
}

// ---- the lists --------------------------------------------------------------------

constexpr int kPcmRates[13] = {6000,  8000,  11025, 16000, 22050,  32000, 44100,
                               48000, 64000, 88200, 96000, 176400, 192000};
// The order is part of the list's layout: bitsOffset in AcmListIndexFromFormat holds indices into
// this table, so both must change together.
constexpr int kPcmBits[4] = {16, 8, 24, 32};
// Mono and stereo take the first half, 5.1 and 7.1 the second. Each rate uses eight entries of a
// half, so a half may not exceed 13 * 8 = 104 entries or the rate table is overrun.
constexpr int kPcmHalf = L_ACM_PCM_FORMAT_COUNT / 2;
// Formats walked per tag at most.
constexpr DWORD kMaxFormatsPerTag = 500;

// Codecs the export cannot write with.
constexpr const wchar_t* kExcludedTagNames[] = {L"Windows Media Audio V1", L"Windows Media Audio V2",
                                                L"Microsoft G.723.1", L"ACELP.net"};

// This filter decides which formats get a listed position. Changing it shifts the positions in
// each codec's format list.
bool IsListedFormatName(const wchar_t* name) { return !wcsstr(name, L"ABR"); }

// Rounds up to whole bytes: 12 bits take 2, and 0 bits still count as 1.
int BytesPerSample(int bits) { return std::max((bits + 7) / 8, 1); }

// The details of format index of the tag on an open driver, into format.
MMRESULT FormatDetailsByIndex(const LAcmDriverApi& api, HACMDRIVER driver, DWORD tag, DWORD index, LAudioFormat* format,
                              ACMFORMATDETAILSW* details) {
  // The walk reuses the same two records for each index, so what the previous format left behind
  // must go before the driver fills them.
  memset(details, 0, sizeof *details);
  memset(&format->wfx, 0, sizeof(WAVEFORMATEX) + L_AUDIO_FORMAT_EXTRA);
  details->cbStruct = sizeof *details;
  details->dwFormatIndex = index;
  details->dwFormatTag = tag;
  details->pwfx = &format->wfx;
  // Tells the driver how much it may write: the header and the whole extra area.
  details->cbwfx = sizeof(WAVEFORMATEX) + L_AUDIO_FORMAT_EXTRA;
  format->wfx.wFormatTag = WORD(tag);
  const MMRESULT result = Guarded([&] { return api.formatDetails(driver, details, ACM_FORMATDETAILSF_INDEX); });
  // The name came from the driver and is searched as a string next, so its end is forced here.
  details->szFormat[ACMFORMATDETAILS_FORMAT_CHARS - 1] = 0;
  // Keeps a driver's size claim within the extra area, on which later copies and FormatBytes rely.
  format->wfx.cbSize = WORD(std::min<uint32_t>(format->wfx.cbSize, L_AUDIO_FORMAT_EXTRA));
  return result;
}

// Calls visit(listed position, driver index, format, details) for every
// listed format of the tag until it answers false.
template <typename Visit>
void WalkListedFormats(const LAcmDriverApi& api, HACMDRIVER driver, DWORD tag, Visit&& visit) {
  LAudioFormat format;
  ACMFORMATDETAILSW details;
  int listed = 0;
  // Two counters run here: index counts the driver's formats, listed only those that pass the
  // filter. If index 1 of 0, 1, 2 is filtered out, positions 0 and 1 stand for indices 0 and 2.
  for (DWORD index = 0; index < kMaxFormatsPerTag; ++index) {
    // The first failure is taken as the end of the driver's formats; a fault in the driver ends
    // the walk the same way.
    if (FormatDetailsByIndex(api, driver, tag, index, &format, &details) != MMSYSERR_NOERROR) return;
    if (!IsListedFormatName(details.szFormat)) continue;
    if (!visit(listed++, index, format, details)) return;
  }
}

// An open driver, closed at the end of the scope.
class LAcmDriverHandle {
 public:
  LAcmDriverHandle(const LAcmDriverApi& api, HACMDRIVERID id) : api_(api) {
    // A failed or faulting open may have written to driver_ already, so it is reset and the
    // destructor has nothing to close.
    if (Guarded([&] { return api_.driverOpen(&driver_, id, 0); }) != MMSYSERR_NOERROR) driver_ = nullptr;
  }
  ~LAcmDriverHandle() {
    if (driver_) Guarded([&] { return api_.driverClose(driver_, 0); });
  }
  HACMDRIVER get() const { return driver_; }

 private:
  // Held by reference: the call table must outlive the handle.
  const LAcmDriverApi& api_;
  HACMDRIVER driver_ = nullptr;
};

// Shared by the two enumeration callbacks, which get it as an integer. The last three members
// describe the driver being looked at and are overwritten for the next one.
struct LAcmEnumContext {
  const LAcmDriverApi* api;
  LAcmFormatTagList* list;
  std::vector<LAcmFormatTag> candidates;
  HACMDRIVERID driverId;
  ACMDRIVERDETAILSW details;
};

// Collects the usable tags of one driver. It answers TRUE even for tags it skips, since FALSE
// would end the enumeration.
BOOL CALLBACK OnAcmFormatTag(HACMDRIVERID, ACMFORMATTAGDETAILSW* tag, DWORD_PTR context, DWORD support) {
  auto* c = reinterpret_cast<LAcmEnumContext*>(context);
  if (!(support & ACMDRIVERDETAILS_SUPPORTF_CODEC) || tag->dwFormatTag == WAVE_FORMAT_PCM ||
      tag->cStandardFormats == 0) {
    return TRUE;
  }
  tag->szFormatTag[ACMFORMATTAGDETAILS_FORMATTAG_CHARS - 1] = 0;
  for (const wchar_t* excluded : kExcludedTagNames) {
    if (wcsstr(tag->szFormatTag, excluded)) return TRUE;
  }
  LAcmFormatTag record = {};
  record.driverId = c->driverId;
  record.formatTag = tag->dwFormatTag;
  // At most 47 characters are copied, and wcsncpy ends no name that it cuts. The record was zeroed
  // above, so the character after them is already the terminator.
  wcsncpy(record.name, tag->szFormatTag, 47);
  record.manufacturerId = c->details.wMid;
  record.productId = c->details.wPid;
  c->candidates.push_back(record);
  return TRUE;
}

// Each failure answers TRUE, so one broken driver costs only its own tags and the enumeration goes
// on to the next driver.
BOOL CALLBACK OnAcmDriver(HACMDRIVERID id, DWORD_PTR context, DWORD support) {
  auto* c = reinterpret_cast<LAcmEnumContext*>(context);
  const LAcmDriverApi& api = *c->api;
  if (!(support & ACMDRIVERDETAILS_SUPPORTF_CODEC)) return TRUE;
  memset(&c->details, 0, sizeof c->details);
  c->details.cbStruct = sizeof c->details;
  if (Guarded([&] { return api.driverDetails(id, &c->details, 0); }) != MMSYSERR_NOERROR) return TRUE;
  if (c->details.cFormatTags == 0) return TRUE;
  LAcmDriverHandle driver(api, id);
  if (!driver.get()) return TRUE;
  c->driverId = id;
  c->candidates.clear();
  ACMFORMATTAGDETAILSW tag = {};
  tag.cbStruct = sizeof tag;
  // The tags are only gathered during this call and probed after it. If it fails partway, those
  // already gathered for this driver are dropped.
  if (Guarded([&] { return api.formatTagEnum(driver.get(), &tag, OnAcmFormatTag, context, 0); }) != MMSYSERR_NOERROR) {
    return TRUE;
  }
  // A tag is listed only with a format the format list shows, so that the
  // positions of both lists name the same records.
  for (const LAcmFormatTag& record : c->candidates) {
    bool any = false;
    WalkListedFormats(api, driver.get(), record.formatTag,
                      [&](int, DWORD, const LAudioFormat&, const ACMFORMATDETAILSW&) {
                        // One listed format is enough, so the walk stops at the first.
                        any = true;
                        return false;
                      });
    if (any) c->list->push_back(record);
  }
  return TRUE;
}

// Position 1 is tags[0]. Position 0, which means PCM, and positions past the end give null. The
// pointer holds only while the list is unchanged.
const LAcmFormatTag* TagAt(const LAcmFormatTagList& tags, int tagPosition) {
  if (tagPosition < 1 || size_t(tagPosition) > tags.size()) return nullptr;
  return &tags[size_t(tagPosition) - 1];
}

}  // namespace

// Runs call with a guard in the thread's slot. A fault makes __builtin_setjmp return a second
// time, now nonzero, and the function answers L_ACM_DRIVER_FAULT. Destructors in the abandoned
// frames do not run, so the guarded code should hold nothing that needs them.
__attribute__((noinline)) MMRESULT CallAcmDriverGuarded(MMRESULT (*call)(void* context), void* context) {
  InstallAcmFaultHandler();
  if (gAcmGuardSlot == TLS_OUT_OF_INDEXES) return call(context);
  LAcmFaultGuard guard;
  guard.outer = static_cast<LAcmFaultGuard*>(TlsGetValue(gAcmGuardSlot));
  if (__builtin_setjmp(guard.jump)) return L_ACM_DRIVER_FAULT;
  // Set only after the jump buffer is filled; a fault must not find a guard with nowhere to jump.
  TlsSetValue(gAcmGuardSlot, &guard);
  MMRESULT result;
  try {
    result = call(context);
  } catch (...) {
    // A C++ exception of a callback leaves through here: the guard goes.
    TlsSetValue(gAcmGuardSlot, guard.outer);
    throw;
  }
  // The guard lives in this frame, so the slot must stop pointing to it before the function
  // returns.
  TlsSetValue(gAcmGuardSlot, guard.outer);
  return result;
}

// ---- the format record -------------------------------------------------------------

LAudioFormat::LAudioFormat() {
  // Clears the extra bytes too. This works only while the type has no virtual functions and no
  // members with constructors of their own.
  memset(this, 0, sizeof *this);
  SetPcm(16, 44100, 2);
}

// Fills a plain PCM record: 24 bits, 48000 Hz and 2 channels give a block of 6 bytes and 288000
// bytes per second. The extra bytes stay as they were, but cbSize 0 puts them out of use. Clearing
// the ids detaches the record from any codec.
void LAudioFormat::SetPcm(int bits, int rate, int channels) {
  memset(&wfx, 0, sizeof wfx);
  wfx.wFormatTag = WAVE_FORMAT_PCM;
  wfx.nChannels = WORD(channels);
  wfx.nSamplesPerSec = DWORD(rate);
  wfx.wBitsPerSample = WORD(bits);
  wfx.nBlockAlign = WORD(channels * BytesPerSample(bits));
  wfx.nAvgBytesPerSec = DWORD(rate) * wfx.nBlockAlign;
  wfx.cbSize = 0;
  manufacturerId = productId = 0;
}

uint32_t LAudioFormat::FormatBytes() const {
  return uint32_t(sizeof(WAVEFORMATEX)) + std::min<uint32_t>(wfx.cbSize, L_AUDIO_FORMAT_EXTRA);
}

// Takes a record from raw bytes, including the 16-byte form that has no cbSize. The checks come
// before the first assignment, so a refused record leaves this one as it was. The driver ids are
// not touched.
bool LAudioFormat::SetFormat(const void* format, uint32_t formatBytes) {
  if (!format || formatBytes < 16) return false;
  WAVEFORMATEX head = {};
  memcpy(&head, format, std::min<uint32_t>(formatBytes, sizeof head));
  // With 17 bytes only half of cbSize was copied, so anything short of the full header counts as
  // having no extra bytes.
  if (formatBytes < sizeof head) head.cbSize = 0;
  // A size the bytes do not back is refused, not shortened: cbSize 32 needs 18 + 32 = 50 bytes.
  if (head.cbSize > L_AUDIO_FORMAT_EXTRA || (head.cbSize && sizeof head + head.cbSize > formatBytes)) return false;
  wfx = head;
  memset(extra, 0, sizeof extra);
  memcpy(extra, static_cast<const uint8_t*>(format) + sizeof head, head.cbSize);
  return true;
}

// ---- the system's calls ---------------------------------------------------------------

const LAcmDriverApi& SystemAcmDriverApi() {
  // Filled by position, so the order must match the fields of LAcmDriverApi.
  static const LAcmDriverApi api = {acmDriverEnum,
                                    acmDriverDetailsW,
                                    acmDriverOpen,
                                    acmDriverClose,
                                    acmFormatTagEnumW,
                                    acmFormatDetailsW,
                                    acmStreamOpen,
                                    acmStreamSize,
                                    acmStreamPrepareHeader,
                                    acmStreamConvert,
                                    acmStreamUnprepareHeader,
                                    acmStreamClose};
  return api;
}

// ---- the PCM list ------------------------------------------------------------------

bool AcmPcmListEntry(int index, int* bits, int* rate, int* channels) {
  // Within a half the bit depth changes fastest, then the channel layout, then the rate. Index 62
  // gives 62 % 4 = 2 for 24 bits, bit 4 set for stereo, and 62 / 8 = 7 for 48000 Hz. An index
  // outside the list leaves the outputs alone.
  if (index < 0 || index >= L_ACM_PCM_FORMAT_COUNT) return false;
  const bool surround = index >= kPcmHalf;
  const int i = surround ? index - kPcmHalf : index;
  *bits = kPcmBits[i % 4];
  *channels = (i & 4) ? (surround ? 8 : 2) : (surround ? 6 : 1);
  *rate = kPcmRates[i / 8];
  return true;
}

std::wstring AcmPcmListText(int index) {
  int bits = 0, rate = 0, channels = 0;
  if (!AcmPcmListEntry(index, &bits, &rate, &channels)) return std::wstring();
  const wchar_t* layout = channels == 1 ? L"Mono" : channels == 2 ? L"Stereo" : channels == 6 ? L"5.1" : L"7.1";
  wchar_t text[64];
  swprintf(text, 64, L"%d Hz, %d Bits, %ls", rate, bits, layout);
  return text;
}

// ---- the installed codecs and the two lists ---------------------------------------------

void EnumerateAcmFormatTags(LAcmFormatTagList* list, const LAcmDriverApi& api) {
  list->clear();
  LAcmEnumContext context = {};
  context.api = &api;
  context.list = list;
  // The result is not looked at: drivers listed before a failure stay in the list.
  Guarded([&] { return api.driverEnum(OnAcmDriver, DWORD_PTR(&context), 0); });
}

void FillAcmFormatTagList(const LAcmFormatTagList& tags, std::vector<std::wstring>* strings) {
  strings->clear();
  // Takes position 0, which shifts the codecs to the 1-based positions that TagAt expects.
  strings->push_back(L"PCM Uncompressed");
  for (const LAcmFormatTag& tag : tags) strings->push_back(tag.name);
}

// False means that the position or its driver could not be used, and strings is then empty. A
// driver that opens gives true even if the walk lists nothing.
bool FillAcmFormatList(const LAcmFormatTagList& tags, int tagPosition, std::vector<std::wstring>* strings,
                       const LAcmDriverApi& api) {
  strings->clear();
  if (tagPosition == 0) {
    for (int i = 0; i < L_ACM_PCM_FORMAT_COUNT; ++i) strings->push_back(AcmPcmListText(i));
    return true;
  }
  const LAcmFormatTag* tag = TagAt(tags, tagPosition);
  if (!tag) return false;
  LAcmDriverHandle driver(api, tag->driverId);
  if (!driver.get()) return false;
  WalkListedFormats(api, driver.get(), tag->formatTag,
                    [&](int, DWORD, const LAudioFormat&, const ACMFORMATDETAILSW& details) {
                      strings->push_back(details.szFormat);
                      return true;
                    });
  return true;
}

bool AcmFormatFromListIndex(LAudioFormat* format, const LAcmFormatTagList& tags, int tagPosition, int formatPosition,
                            const LAcmDriverApi& api) {
  if (tagPosition == 0) {
    int bits = 0, rate = 0, channels = 0;
    if (!AcmPcmListEntry(formatPosition, &bits, &rate, &channels)) return false;
    format->SetPcm(bits, rate, channels);
    return true;
  }
  const LAcmFormatTag* tag = TagAt(tags, tagPosition);
  if (!tag || formatPosition < 0) return false;
  LAcmDriverHandle driver(api, tag->driverId);
  if (!driver.get()) return false;
  bool found = false;
  WalkListedFormats(api, driver.get(), tag->formatTag,
                    [&](int listed, DWORD, const LAudioFormat& candidate, const ACMFORMATDETAILSW&) {
                      if (listed != formatPosition) return true;
                      // Only the format itself is copied. The candidate has no meaningful driver
                      // ids; they come from the tag record below.
                      memcpy(&format->wfx, &candidate.wfx, sizeof(WAVEFORMATEX) + L_AUDIO_FORMAT_EXTRA);
                      found = true;
                      return false;
                    });
  if (!found) return false;
  format->manufacturerId = tag->manufacturerId;
  format->productId = tag->productId;
  return true;
}

bool AcmListIndexFromFormat(const LAudioFormat& format, const LAcmFormatTagList& tags, int* tagPosition,
                            int* formatPosition, const LAcmDriverApi& api) {
  *tagPosition = 0;
  *formatPosition = 0;
  const WAVEFORMATEX& f = format.wfx;
  if (f.wFormatTag == WAVE_FORMAT_PCM) {
    int entry = 0;
    // Picks the lowest listed rate that is not below the given one: 12000 Hz takes 16000. Rates up
    // to 6000 take entry 0, and those above 192000 keep the last entry, 12.
    if (f.nSamplesPerSec > uint32_t(kPcmRates[0])) {
      entry = 12;
      for (int i = 1; i < 13; ++i) {
        if (uint32_t(kPcmRates[i]) >= f.nSamplesPerSec) {
          entry = i;
          break;
        }
      }
    }
    int bits = f.wBitsPerSample;
    if (f.nChannels > 0 && f.nSamplesPerSec > 0) {
      // The depth is worked out from the byte rate, so it is the stored width of a sample: 288000
      // * 8 / (48000 * 2) = 24. The 64-bit arithmetic keeps the products from overflowing.
      bits = int(uint64_t(f.nAvgBytesPerSec) * 8 / (uint64_t(f.nSamplesPerSec) * f.nChannels));
    }
    const int bitsOffset = bits <= 8 ? 1 : bits <= 16 ? 0 : bits <= 24 ? 2 : 3;
    // Mono and stereo fill the first half of the list, 5.1 and 7.1 the
    // second: other counts take the nearest layout with at least as many.
    const int channels = f.nChannels;
    const bool surround = channels > 2;
    // Four channels go to 5.1, seven or more to 7.1, and zero to mono. For 48000 Hz, stereo, 24
    // bits the position below is (7 * 2 + 1) * 4 + 2 = 62, the reverse of AcmPcmListEntry.
    const int wide = surround ? (channels > 6 ? 1 : 0) : (channels == 2 ? 1 : 0);
    *formatPosition = (surround ? kPcmHalf : 0) + (entry * 2 + wide) * 4 + bitsOffset;
    return true;
  }
  // Zero means not found yet, which also ends each loop at its first match. The first pass wants
  // the tag and both driver ids to agree.
  int position = 0;
  for (size_t i = 0; i < tags.size() && !position; ++i) {
    if (tags[i].formatTag == f.wFormatTag && tags[i].manufacturerId == format.manufacturerId &&
        tags[i].productId == format.productId) {
      position = int(i) + 1;
    }
  }
  // A format stored without its driver's ids takes the first driver of its
  // coding.
  for (size_t i = 0; i < tags.size() && !position; ++i) {
    if (tags[i].formatTag == f.wFormatTag) position = int(i) + 1;
  }
  // Both outputs are 0 here, which would read as the first PCM entry, so a caller has to check the
  // result.
  if (!position) return false;
  *tagPosition = position;
  const LAcmFormatTag& tag = tags[size_t(position) - 1];
  LAcmDriverHandle driver(api, tag.driverId);
  if (!driver.get()) return false;
  bool found = false;
  WalkListedFormats(api, driver.get(), tag.formatTag,
                    [&](int listed, DWORD, const LAudioFormat& candidate, const ACMFORMATDETAILSW&) {
                      const WAVEFORMATEX& c = candidate.wfx;
                      // Rate, channels and byte rate decide; block size and extra bytes are not
                      // compared. The first listed format that agrees wins.
                      if (c.nSamplesPerSec != f.nSamplesPerSec || c.nChannels != f.nChannels ||
                          c.nAvgBytesPerSec != f.nAvgBytesPerSec) {
                        return true;
                      }
                      *formatPosition = listed;
                      found = true;
                      return false;
                    });
  // On false the tag position found above stays set, with format position 0.
  return found;
}

// ---- encoding ------------------------------------------------------------------------

bool LAcmEncoder::Open(const LAudioFormat& format, int rate, int channels, const LAcmFormatTagList* tags) {
  // Lets an open encoder be opened again; unfinished sound in its buffer is dropped.
  Close();
  if (rate <= 0) return false;
  channels_ = std::max(channels, 1);
  WAVEFORMATEX source = {};
  source.wFormatTag = WAVE_FORMAT_PCM;
  source.nChannels = WORD(channels_);
  source.nSamplesPerSec = DWORD(rate);
  source.wBitsPerSample = 16;
  source.nBlockAlign = WORD(2 * channels_);
  source.nAvgBytesPerSec = source.nSamplesPerSec * source.nBlockAlign;
  // The stream call wants a writable format, so it gets a copy, cut to the bytes the record really
  // uses.
  std::vector<uint8_t> target(reinterpret_cast<const uint8_t*>(&format.wfx),
                              reinterpret_cast<const uint8_t*>(&format.wfx) + format.FormatBytes());
  if (tags && (format.manufacturerId || format.productId)) {
    for (const LAcmFormatTag& tag : *tags) {
      if (tag.formatTag != format.wfx.wFormatTag || tag.manufacturerId != format.manufacturerId ||
          tag.productId != format.productId) {
        continue;
      }
      // Only a record with ids asks for a certain driver. Without a match, or if the open fails,
      // driver_ stays null and the system picks a driver for the format.
      if (Guarded([&] { return api_.driverOpen(&driver_, tag.driverId, 0); }) != MMSYSERR_NOERROR) driver_ = nullptr;
      break;
    }
  }
  auto* targetFormat = reinterpret_cast<WAVEFORMATEX*>(target.data());
  if (Guarded([&] {
        return api_.streamOpen(&stream_, driver_, &source, targetFormat, nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME);
      }) != MMSYSERR_NOERROR) {
    // Reset first, so that Close does not try to close a stream that was not opened.
    stream_ = nullptr;
    Close();
    return false;
  }
  // The 16-bit bytes of one coded block: the end of the sound is padded to
  // it so that the codec takes it.
  DWORD blockSource = 0;
  if (Guarded([&] {
        return api_.streamSize(stream_, std::max<DWORD>(format.wfx.nBlockAlign, 1), &blockSource,
                               ACM_STREAMSIZEF_DESTINATION);
      }) != MMSYSERR_NOERROR) {
    blockSource = 0;
  }
  // Rounded down to whole frames, at least one: in stereo 4098 bytes become 1024 * 4 = 4096, and a
  // codec that gave no answer gets 4.
  sourceBlock_ = std::max<uint32_t>(uint32_t(blockSource) / source.nBlockAlign, 1) * source.nBlockAlign;
  // Room for kSourceFrames frames, or for one coded block if that is larger. The cap of 16 MiB
  // bounds what a driver's answer can make us allocate.
  const uint32_t sourceBytes = std::max<uint32_t>(uint32_t(kSourceFrames) * source.nBlockAlign,
                                                  std::min<uint32_t>(sourceBlock_, 1u << 24));
  // If the cap cut the buffer below one block, the block shrinks with it.
  sourceBlock_ = std::min(sourceBlock_, sourceBytes);
  DWORD destinationBytes = 0;
  if (Guarded([&] { return api_.streamSize(stream_, sourceBytes, &destinationBytes, ACM_STREAMSIZEF_SOURCE); }) !=
          MMSYSERR_NOERROR ||
      destinationBytes == 0) {
    Close();
    return false;
  }
  source_.assign(sourceBytes, 0);
  destination_.assign(destinationBytes, 0);
  header_ = {};
  header_.cbStruct = sizeof header_;
  // The codec keeps using these addresses while the header is prepared, so neither vector may be
  // resized until Close has unprepared it.
  header_.pbSrc = source_.data();
  header_.cbSrcLength = sourceBytes;
  header_.pbDst = destination_.data();
  header_.cbDstLength = destinationBytes;
  if (Guarded([&] { return api_.streamPrepareHeader(stream_, &header_, 0); }) != MMSYSERR_NOERROR) {
    Close();
    return false;
  }
  prepared_ = true;
  sourceFill_ = 0;
  started_ = false;
  failed_ = false;
  return true;
}

// Hands the codec all buffered bytes and passes its output to OnEncoded. What the codec leaves
// unused moves to the front for the next call: of 4096 bytes with 4000 used, the last 96 stay.
bool LAcmEncoder::Convert(DWORD flags) {
  header_.cbSrcLength = sourceFill_;
  header_.cbDstLength = DWORD(destination_.size());
  header_.cbSrcLengthUsed = header_.cbDstLengthUsed = 0;
  // The start flag goes out once per stream, with the first conversion.
  if (!started_) flags |= ACM_STREAMCONVERTF_START;
  started_ = true;
  if (Guarded([&] { return api_.streamConvert(stream_, &header_, flags); }) != MMSYSERR_NOERROR) return false;
  // Both counts come from the driver and are held to the buffer sizes before they are used as
  // lengths.
  const uint32_t used = std::min<uint32_t>(header_.cbSrcLengthUsed, sourceFill_);
  const uint32_t made = std::min<uint32_t>(header_.cbDstLengthUsed, uint32_t(destination_.size()));
  memmove(source_.data(), source_.data() + used, sourceFill_ - used);
  sourceFill_ -= used;
  // No output is not an error, since a codec may take in sound before it gives any.
  return made == 0 || OnEncoded(destination_.data(), made);
}

// Takes interleaved samples, frames * channels_ of them, and converts them to 16 bits in the
// source buffer. After a failure each later call answers false.
bool LAcmEncoder::Write(const float* samples, int frames) {
  if (!prepared_ || failed_) return false;
  const uint32_t frameBytes = uint32_t(2 * channels_);
  while (frames > 0) {
    const int room = int((source_.size() - sourceFill_) / frameBytes);
    const int n = std::min(frames, room);
    auto* out = source_.data() + sourceFill_;
    for (int i = 0; i < n * channels_; ++i) {
      const int16_t v = FloatToInt16(samples[i]);
      memcpy(out + 2 * i, &v, 2);
    }
    sourceFill_ += uint32_t(n) * frameBytes;
    samples += int64_t(n) * channels_;
    frames -= n;
    // The codec is called only once a whole block is there; smaller writes just add up in the
    // buffer.
    if (sourceFill_ < sourceBlock_) continue;
    // A full buffer the codec takes nothing of would never empty.
    if (!Convert(ACM_STREAMCONVERTF_BLOCKALIGN) || sourceFill_ == source_.size()) {
      failed_ = true;
      return false;
    }
  }
  return true;
}

bool LAcmEncoder::Finish() {
  bool ok = prepared_ && !failed_;
  if (ok && sourceFill_ > 0) {
    // Rounds up to whole blocks: 5000 bytes with a block of 4096 become 8192. The added zeros are
    // silence in 16-bit PCM.
    const uint32_t padded = (sourceFill_ + sourceBlock_ - 1) / sourceBlock_ * sourceBlock_;
    const uint32_t end = std::min<uint32_t>(padded, uint32_t(source_.size()));
    memset(source_.data() + sourceFill_, 0, end - sourceFill_);
    sourceFill_ = end;
    ok = Convert(ACM_STREAMCONVERTF_BLOCKALIGN | ACM_STREAMCONVERTF_END);
    // What the block-aligned call left over is offered once more without that flag, so the codec
    // may take a partial block.
    if (ok && sourceFill_ > 0) ok = Convert(ACM_STREAMCONVERTF_END);
  }
  // Closes on failure too, so a second Finish answers false.
  Close();
  return ok;
}

// The order matters: the header is unprepared while its buffers and stream still exist, then the
// stream is closed, and the driver it ran on last. Each step checks its own state, so Close also
// serves a half-finished Open and repeated calls.
void LAcmEncoder::Close() {
  if (prepared_) {
    // Convert changed these lengths; the header must go back with the sizes it was prepared with.
    header_.cbSrcLength = DWORD(source_.size());
    header_.cbDstLength = DWORD(destination_.size());
    Guarded([&] { return api_.streamUnprepareHeader(stream_, &header_, 0); });
    prepared_ = false;
  }
  source_.clear();
  source_.shrink_to_fit();
  destination_.clear();
  destination_.shrink_to_fit();
  sourceFill_ = 0;
  if (stream_) Guarded([&] { return api_.streamClose(stream_, 0); });
  stream_ = nullptr;
  if (driver_) Guarded([&] { return api_.driverClose(driver_, 0); });
  driver_ = nullptr;
}

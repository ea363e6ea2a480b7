// The codec manager's lists and encoder: the PCM list and the mapping both
// ways; the driver cases through a fake manager (drivers that fail, fault
// or offer nothing listable, "ABR" formats); the encoder's buffers through a
// fake codec; and Wine's own codecs for real (listed, mapped, encoded and
// read back).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "KAcmWav.h"
#include "KTestSupport.h"
#include "audio/LAcmFormats.h"
#include "audio/LSampleKernels.h"
#include "audio/LWavFile.h"

namespace {

// ---- the PCM list ------------------------------------------------------------------

TEST(AcmPcmList, EntriesAndTheirTexts) {
  struct Row {
    // The rows follow one layout: 8 entries to a rate, mono before stereo, and within each the bit
    // depths in the order 16, 8, 24, 32. So 52 is 6 * 8 + 4, the seventh rate in 16-bit stereo.
    // From 104 the same pattern starts again with 5.1 and 7.1: 158 is 104 + 6 * 8 + 4 + 2.
    int index;
    const wchar_t* text;
    int blockAlign;
  } rows[] = {
      {0, L"6000 Hz, 16 Bits, Mono", 2},       {1, L"6000 Hz, 8 Bits, Mono", 1},
      {6, L"6000 Hz, 24 Bits, Stereo", 6},     {52, L"44100 Hz, 16 Bits, Stereo", 4},
      {103, L"192000 Hz, 32 Bits, Stereo", 8}, {104, L"6000 Hz, 16 Bits, 5.1", 12},
      {158, L"44100 Hz, 24 Bits, 7.1", 24},    {207, L"192000 Hz, 32 Bits, 7.1", 32},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.index);
    EXPECT_EQ(AcmPcmListText(row.index), row.text);
    LAudioFormat format;
    // Tag position 0 is the PCM list, which needs no driver, so an empty tag list is enough here
    // and below.
    ASSERT_TRUE(AcmFormatFromListIndex(&format, {}, 0, row.index));
    EXPECT_EQ(format.wfx.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(format.wfx.nBlockAlign, row.blockAlign);
    EXPECT_EQ(format.wfx.nAvgBytesPerSec, format.wfx.nSamplesPerSec * row.blockAlign);
    EXPECT_EQ(format.wfx.cbSize, 0);
  }
  std::vector<std::wstring> strings;
  ASSERT_TRUE(FillAcmFormatList({}, 0, &strings));
  ASSERT_EQ(strings.size(), size_t(L_ACM_PCM_FORMAT_COUNT));
  EXPECT_EQ(strings[52], L"44100 Hz, 16 Bits, Stereo");
  // 208 is one past the last entry: the text comes back empty, and the record lookup refuses it
  // just as it refuses -1.
  EXPECT_EQ(AcmPcmListText(208), L"");
  LAudioFormat format;
  EXPECT_FALSE(AcmFormatFromListIndex(&format, {}, 0, -1));
  EXPECT_FALSE(AcmFormatFromListIndex(&format, {}, 0, 208));
}

// Every entry, 5.1 and 7.1 among them, maps back to itself.
TEST(AcmPcmList, EveryEntryMapsBackToItsOwnPosition) {
  for (int i = 0; i < L_ACM_PCM_FORMAT_COUNT; ++i) {
    LAudioFormat format;
    ASSERT_TRUE(AcmFormatFromListIndex(&format, {}, 0, i));
    // Both start at -1, which is no valid position, so a call that returned true without setting
    // them would fail the checks.
    int tag = -1, position = -1;
    ASSERT_TRUE(AcmListIndexFromFormat(format, {}, &tag, &position));
    EXPECT_EQ(tag, 0);
    EXPECT_EQ(position, i) << AcmPcmListText(i).c_str();
  }
}

TEST(AcmPcmList, FormatsOffTheListTakeTheNearestEntry) {
  struct Row {
    int rate, channels, bits;
    // Written as sums where the place in the list matters: 104 skips the mono and stereo half, 7 *
    // 8 skips seven rates to reach 48000 Hz, 4 moves on to 7.1 and 2 to 24 bits.
    int position;
    const char* why;
  } rows[] = {
      {44100, 2, 16, 52, "the default record"},
      {4000, 1, 16, 0, "below the lowest rate"},
      {7000, 1, 8, 9, "between rates: the next one up"},
      {250000, 2, 32, 103, "above the highest rate"},
      {48000, 3, 16, 104 + 7 * 8, "three channels: 5.1"},
      {48000, 7, 24, 104 + 7 * 8 + 4 + 2, "seven channels: 7.1"},
      {22050, 1, 20, 4 * 8 + 2, "20 bits in 3 bytes read as 24"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    LAudioFormat format;
    format.SetPcm(row.bits, row.rate, row.channels);
    int tag = -1, position = -1;
    ASSERT_TRUE(AcmListIndexFromFormat(format, {}, &tag, &position));
    EXPECT_EQ(tag, 0);
    EXPECT_EQ(position, row.position);
  }
}

TEST(AcmFormatRecord, DefaultAndCopiedFormats) {
  const LAudioFormat format;
  EXPECT_EQ(format.wfx.wFormatTag, WAVE_FORMAT_PCM);
  EXPECT_EQ(format.wfx.nChannels, 2);
  EXPECT_EQ(format.wfx.nSamplesPerSec, 44100u);
  EXPECT_EQ(format.wfx.nAvgBytesPerSec, 176400u);
  EXPECT_EQ(format.wfx.nBlockAlign, 4);
  EXPECT_EQ(format.wfx.wBitsPerSample, 16);
  EXPECT_EQ(format.FormatBytes(), sizeof(WAVEFORMATEX));

  // Room for the 18 byte header and 4 more, of which the codec data claims only 2. That leaves
  // spare bytes at the end, which SetFormat has to tolerate and leave out of the record's size.
  uint8_t bytes[sizeof(WAVEFORMATEX) + 4] = {};
  auto* wfx = reinterpret_cast<WAVEFORMATEX*>(bytes);
  wfx->wFormatTag = WAVE_FORMAT_IMA_ADPCM;
  wfx->cbSize = 2;
  bytes[sizeof(WAVEFORMATEX)] = 0xF9;
  LAudioFormat copy;
  struct Row {
    // The byte count must cover the header and its cbSize: 18 + 1 bytes are too few for a cbSize
    // of 2, which needs 20. 16 bytes are the shortest record taken, a header that ends before
    // cbSize; 15 are refused. The last row claims one byte more than L_AUDIO_FORMAT_EXTRA.
    uint32_t bytes;
    WORD cbSize;
    bool ok;
  } rows[] = {{sizeof bytes, 2, true},
              {sizeof(WAVEFORMATEX) + 1, 2, false},
              {16, 0, true},
              {15, 0, false},
              {sizeof bytes, WORD(L_AUDIO_FORMAT_EXTRA + 1), false}};
  for (const Row& row : rows) {
    wfx->cbSize = row.cbSize;
    EXPECT_EQ(copy.SetFormat(bytes, row.bytes), row.ok) << row.bytes << " " << row.cbSize;
  }
  // The loop leaves the oversized cbSize of its last row in the buffer, so it has to be set back
  // before the copy is looked at.
  wfx->cbSize = 2;
  ASSERT_TRUE(copy.SetFormat(bytes, sizeof bytes));
  EXPECT_EQ(copy.FormatBytes(), sizeof(WAVEFORMATEX) + 2);
  EXPECT_EQ(copy.extra[0], 0xF9);
}

// ---- the driver cases through a fake manager ---------------------------------------------

struct FakeAcmFormat {
  const wchar_t* name;
  DWORD rate;
  WORD channels;
  DWORD bytesPerSecond;
};
struct FakeAcmTag {
  DWORD tag;
  const wchar_t* name;
  DWORD support;
  // Reported to the caller as it stands, apart from the size of formats: "Fake Empty" has three
  // formats but reports 0, so a lister has to go by this count to pass it over.
  DWORD standardFormats;
  std::vector<FakeAcmFormat> formats;
};
struct FakeAcmDriver {
  // A text must start with "listed" exactly when the driver, enumerated alone, gives at least one
  // tag, because the test compares the first six characters with the result.
  const char* why;  // the case, and whether its tags are listed
  DWORD support;
  WORD mid, pid;
  // What the driver details report, not the size of tags: the "no format tags" case has a tag in
  // its table but reports 0 here.
  DWORD formatTags;
  std::vector<FakeAcmTag> tags;
  // Picks the one fake call that goes wrong for this driver, either by returning an error or by
  // faulting inside the call. The other calls work as usual.
  enum Trouble { kNone, kDetailsFail, kDetailsFault, kOpenFails, kTagEnumFault, kFormatFault } trouble;
};

constexpr DWORD kCodec = ACMDRIVERDETAILS_SUPPORTF_CODEC;
// No two of these share rate, channels and bytes per second, so every entry can be found again
// from its record alone.
const std::vector<FakeAcmFormat> kAdpcmFormats = {{L"8.000 kHz, 4 Bit, Mono", 8000, 1, 4055},
                                                  {L"8.000 kHz, 4 Bit, Stereo", 8000, 2, 8110},
                                                  {L"22.050 kHz, 4 Bit, Mono", 22050, 1, 11100}};
// The first two ABR formats have the same rate, channels and bytes per second as the plain format
// after them. Only the name tells them apart, and leaving them out shifts the list against the
// driver's own numbering: positions 0, 1 and 2 are the driver's formats 1, 3 and 4.
const std::vector<FakeAcmFormat> kMp3Formats = {{L"ABR 8 kBit/s, 8.000 Hz, Mono", 8000, 1, 1000},
                                                {L"8 kBit/s, 8.000 Hz, Mono", 8000, 1, 1000},
                                                {L"ABR 56 kBit/s, 22.050 Hz", 22050, 2, 7000},
                                                {L"56 kBit/s, 22.050 Hz, Stereo", 22050, 2, 7000},
                                                {L"128 kBit/s, 44.100 Hz, Stereo", 44100, 2, 16000}};

// A driver's id is its index here plus 1. DriverOf hands out pointers into this vector, so it must
// not be changed while a fake call is running.
std::vector<FakeAcmDriver> gDrivers;
// Open count by driver handle. An entry exists only while the count is above zero, so an empty map
// means that every open was matched by a close.
std::map<uintptr_t, int> gOpenDrivers;

// The order matters: the ids come from the position, and the tests expect the MP3 driver as the
// ninth and the second 0x11 driver after it.
const std::vector<FakeAcmDriver> kDriverTable = {
    {"listed: ADPCM; PCM, converter tags, no standard formats, old media codecs and only-ABR tags are not",
     kCodec,
     1,
     2,
     6,
     {{0x11, L"Fake ADPCM", kCodec, 3, kAdpcmFormats},
      {WAVE_FORMAT_PCM, L"PCM", kCodec, 1, {{L"8.000 kHz, 16 Bit, Mono", 8000, 1, 16000}}},
      {0x31, L"Fake Converter Tag", ACMDRIVERDETAILS_SUPPORTF_CONVERTER, 3, kAdpcmFormats},
      {0x22, L"Fake Empty", kCodec, 0, kAdpcmFormats},
      {0x161, L"Windows Media Audio V2", kCodec, 3, kAdpcmFormats},
      {0x56, L"Fake Only ABR", kCodec, 1, {{L"ABR 64 kBit/s", 44100, 2, 8000}}}},
     FakeAcmDriver::kNone},
    {"not listed: a converter, not a codec",
     ACMDRIVERDETAILS_SUPPORTF_CONVERTER,
     3,
     4,
     1,
     {{0x40, L"Converter Only", kCodec, 3, kAdpcmFormats}},
     FakeAcmDriver::kNone},
    {"not listed: details fail",
     kCodec,
     5,
     6,
     1,
     {{0x41, L"No Details", kCodec, 3, kAdpcmFormats}},
     FakeAcmDriver::kDetailsFail},
    {"not listed: details fault",
     kCodec,
     7,
     8,
     1,
     {{0x42, L"Faulting Details", kCodec, 3, kAdpcmFormats}},
     FakeAcmDriver::kDetailsFault},
    {"not listed: no format tags",
     kCodec,
     9,
     10,
     0,
     {{0x43, L"No Tags", kCodec, 3, kAdpcmFormats}},
     FakeAcmDriver::kNone},
    {"not listed: does not open",
     kCodec,
     11,
     12,
     1,
     {{0x44, L"Closed", kCodec, 3, kAdpcmFormats}},
     FakeAcmDriver::kOpenFails},
    {"not listed: the tag enumeration faults",
     kCodec,
     13,
     14,
     1,
     {{0x45, L"Faulting Tags", kCodec, 3, kAdpcmFormats}},
     FakeAcmDriver::kTagEnumFault},
    {"not listed: format details fault",
     kCodec,
     15,
     16,
     1,
     {{0x46, L"Faulting Formats", kCodec, 3, kAdpcmFormats}},
     FakeAcmDriver::kFormatFault},
    {"listed: MP3 without its ABR formats",
     kCodec,
     172,
     10,
     1,
     {{0x55, L"MPEG Layer-3", kCodec, 5, kMp3Formats}},
     FakeAcmDriver::kNone},
    {"listed: the same coding by another driver",
     kCodec,
     17,
     18,
     1,
     {{0x11, L"Fake ADPCM Too", kCodec, 3, kAdpcmFormats}},
     FakeAcmDriver::kNone},
};

// A driver's own bug: a write to an address nothing maps.
int* volatile gDriverNowhere = reinterpret_cast<int*>(uintptr_t(16));
// The pointer itself is volatile, so the compiler has to load it at run time and cannot reason
// about the constant address. The write then faults inside the fake driver call, where the code
// under test has to catch it.
void Fault() { *gDriverNowhere = 1; }

FakeAcmDriver* DriverOf(HACMDRIVERID id) {
  const uintptr_t i = reinterpret_cast<uintptr_t>(id);
  // Ids start at 1 so that a null id names no driver.
  return i >= 1 && i <= gDrivers.size() ? &gDrivers[i - 1] : nullptr;
}
FakeAcmDriver* DriverOf(HACMDRIVER had) {
  const uintptr_t i = reinterpret_cast<uintptr_t>(had);
  // Handles are 0x100 plus the index, which keeps them apart from the ids: driver 9 has the handle
  // 0x108 and is gDrivers[8]. A handle that is not open, or was closed, finds nothing, so its use
  // shows up as an error from the fake calls.
  return gOpenDrivers.count(i) ? &gDrivers[size_t(i - 0x100)] : nullptr;
}

MMRESULT WINAPI FakeDriverEnum(ACMDRIVERENUMCB callback, DWORD_PTR instance, DWORD) {
  for (size_t i = 0; i < gDrivers.size(); ++i) {
    // Support flags are passed on unfiltered, converters included; choosing the codecs is left to
    // the callback, which ends the enumeration by returning FALSE.
    if (!callback(reinterpret_cast<HACMDRIVERID>(i + 1), instance, gDrivers[i].support)) break;
  }
  return 0;
}
MMRESULT WINAPI FakeDriverDetails(HACMDRIVERID id, ACMDRIVERDETAILSW* details, DWORD) {
  FakeAcmDriver* d = DriverOf(id);
  if (!d || d->trouble == FakeAcmDriver::kDetailsFail) return MMSYSERR_INVALHANDLE;
  if (d->trouble == FakeAcmDriver::kDetailsFault) Fault();
  details->wMid = d->mid;
  details->wPid = d->pid;
  details->cFormatTags = d->formatTags;
  details->fdwSupport = d->support;
  return 0;
}
MMRESULT WINAPI FakeDriverOpen(HACMDRIVER* had, HACMDRIVERID id, DWORD) {
  FakeAcmDriver* d = DriverOf(id);
  if (!d || d->trouble == FakeAcmDriver::kOpenFails) return MMSYSERR_NOTENABLED;
  const uintptr_t handle = 0x100 + (reinterpret_cast<uintptr_t>(id) - 1);
  // Counted rather than flagged, so a driver opened twice has to be closed twice before TearDown
  // accepts it.
  ++gOpenDrivers[handle];
  *had = reinterpret_cast<HACMDRIVER>(handle);
  return 0;
}
MMRESULT WINAPI FakeDriverClose(HACMDRIVER had, DWORD) {
  const uintptr_t i = reinterpret_cast<uintptr_t>(had);
  if (!gOpenDrivers.count(i)) return MMSYSERR_INVALHANDLE;
  // Dropping the entry at zero makes the handle invalid for DriverOf and lets the map become empty
  // again.
  if (--gOpenDrivers[i] == 0) gOpenDrivers.erase(i);
  return 0;
}
MMRESULT WINAPI FakeFormatTagEnum(HACMDRIVER had, ACMFORMATTAGDETAILSW* details, ACMFORMATTAGENUMCBW callback,
                                  DWORD_PTR instance, DWORD) {
  FakeAcmDriver* d = DriverOf(had);
  if (!d) return MMSYSERR_INVALHANDLE;
  if (d->trouble == FakeAcmDriver::kTagEnumFault) Fault();
  // Turns the pointer back into the id: the distance from the start of gDrivers is the index, and
  // ids are one higher.
  const HACMDRIVERID id = reinterpret_cast<HACMDRIVERID>(uintptr_t(d - gDrivers.data()) + 1);
  for (const FakeAcmTag& tag : d->tags) {
    details->dwFormatTag = tag.tag;
    details->cStandardFormats = tag.standardFormats;
    details->fdwSupport = tag.support;
    wcsncpy(details->szFormatTag, tag.name, ACMFORMATTAGDETAILS_FORMATTAG_CHARS);
    // Every tag is offered, PCM, converter tags and tags without standard formats too, so whatever
    // is missing from the final list was left out by the code under test.
    if (!callback(id, details, instance, tag.support)) break;
  }
  return 0;
}
MMRESULT WINAPI FakeFormatDetails(HACMDRIVER had, ACMFORMATDETAILSW* details, DWORD flags) {
  FakeAcmDriver* d = DriverOf(had);
  // Only lookup by index is played; any other flag is an error, as is a handle that is not open.
  if (!d || flags != ACM_FORMATDETAILSF_INDEX) return MMSYSERR_INVALPARAM;
  if (d->trouble == FakeAcmDriver::kFormatFault) Fault();
  for (const FakeAcmTag& tag : d->tags) {
    if (tag.tag != details->dwFormatTag) continue;
    // The index runs over all formats of the tag, ABR ones included, and one past the end is an
    // error rather than an empty record.
    if (details->dwFormatIndex >= tag.formats.size()) return ACMERR_NOTPOSSIBLE;
    const FakeAcmFormat& f = tag.formats[details->dwFormatIndex];
    // The record written below carries 2 bytes of codec data, so the caller's buffer must hold 18
    // + 2 = 20 bytes. A caller that offers only a plain header gets an error and no format.
    if (details->cbwfx < sizeof(WAVEFORMATEX) + 2) return MMSYSERR_INVALPARAM;
    WAVEFORMATEX* wfx = details->pwfx;
    wfx->wFormatTag = WORD(tag.tag);
    wfx->nChannels = f.channels;
    wfx->nSamplesPerSec = f.rate;
    wfx->nAvgBytesPerSec = f.bytesPerSecond;
    wfx->nBlockAlign = 256;
    wfx->wBitsPerSample = 4;
    wfx->cbSize = 2;
    // The driver's own index goes into the codec data, so a test can tell which format came back
    // even when the list positions have shifted.
    reinterpret_cast<uint8_t*>(wfx + 1)[0] = uint8_t(details->dwFormatIndex);
    wcsncpy(details->szFormat, f.name, ACMFORMATDETAILS_FORMAT_CHARS);
    return 0;
  }
  return ACMERR_NOTPOSSIBLE;
}

// The fake codec of the encoder: four bytes of 16-bit PCM (two mono frames)
// become one byte, the high byte of the first.
struct FakeAcmStream {
  int converts = 0;
  // The flags of each conversion in call order, so the first and the last call can be checked for
  // the start and end marks.
  std::vector<DWORD> flags;
  // The header lengths at prepare time, kept for the comparison in FakeStreamUnprepare.
  DWORD preparedSrc = 0, preparedDst = 0;
  bool unpreparedAsPrepared = false;
  bool opened = false, closed = false;
  // Set by a test after gStream is reset and before the encoder opens; each makes one stream call
  // go wrong.
  bool failOpen = false, faultConvert = false, zeroSize = false;
} gStream;

MMRESULT WINAPI FakeStreamOpen(HACMSTREAM* stream, HACMDRIVER, WAVEFORMATEX* source, WAVEFORMATEX* target, WAVEFILTER*,
                               DWORD_PTR, DWORD_PTR, DWORD flags) {
  // Takes only 16-bit sources and the made-up tag 0x7777, and insists on the non-realtime flag, so
  // an encoder that leaves it out cannot open the stream.
  if (gStream.failOpen || source->wBitsPerSample != 16 || target->wFormatTag != 0x7777 ||
      !(flags & ACM_STREAMOPENF_NONREALTIME)) {
    return ACMERR_NOTPOSSIBLE;
  }
  gStream.opened = true;
  *stream = reinterpret_cast<HACMSTREAM>(uintptr_t(0x77));
  return 0;
}
MMRESULT WINAPI FakeStreamSize(HACMSTREAM, DWORD input, DWORD* output, DWORD flags) {
  *output = gStream.zeroSize ? 0 : flags == ACM_STREAMSIZEF_SOURCE ? (input + 3) / 4 : input * 4;
  return 0;
}
// Keeps the lengths because the encoder may change them between prepare and unprepare, for
// instance for a short last block.
MMRESULT WINAPI FakeStreamPrepare(HACMSTREAM, ACMSTREAMHEADER* header, DWORD) {
  gStream.preparedSrc = header->cbSrcLength;
  gStream.preparedDst = header->cbDstLength;
  return 0;
}
MMRESULT WINAPI FakeStreamConvert(HACMSTREAM, ACMSTREAMHEADER* header, DWORD flags) {
  if (gStream.faultConvert) Fault();
  ++gStream.converts;
  gStream.flags.push_back(flags);
  // Converts whole blocks only, as many as fit on both sides. With 10 source bytes and enough
  // room, 2 blocks are made, 8 bytes are reported as used and 2 are left for the encoder to hand
  // over again.
  const DWORD blocks = std::min(header->cbSrcLength / 4, header->cbDstLength);
  // Samples are little-endian, so byte 1 of each 4 is the high byte of the block's first sample.
  for (DWORD i = 0; i < blocks; ++i) header->pbDst[i] = header->pbSrc[4 * i + 1];
  header->cbSrcLengthUsed = blocks * 4;
  header->cbDstLengthUsed = blocks;
  return 0;
}
MMRESULT WINAPI FakeStreamUnprepare(HACMSTREAM, ACMSTREAMHEADER* header, DWORD) {
  // The ACM wants a header unprepared with the same lengths it was prepared with, so an encoder
  // that shortened them for a conversion has to put them back first.
  gStream.unpreparedAsPrepared = header->cbSrcLength == gStream.preparedSrc &&
                                 header->cbDstLength == gStream.preparedDst;
  return 0;
}
MMRESULT WINAPI FakeStreamClose(HACMSTREAM, DWORD) {
  gStream.closed = true;
  return 0;
}

// Filled by position, so the order must follow the members of LAcmDriverApi.
const LAcmDriverApi kFakeDriverApi = {FakeDriverEnum,    FakeDriverDetails, FakeDriverOpen,      FakeDriverClose,
                                FakeFormatTagEnum, FakeFormatDetails, FakeStreamOpen,      FakeStreamSize,
                                FakeStreamPrepare, FakeStreamConvert, FakeStreamUnprepare, FakeStreamClose};

class AcmFakeDrivers : public testing::Test {
 protected:
  void SetUp() override {
    // A fresh copy for each test, because tests may replace gDrivers with a single driver.
    gDrivers = kDriverTable;
    gOpenDrivers.clear();
    gStream = FakeAcmStream();
  }
  // Runs after every test of the fixture, so driver handles must also be closed on the paths where
  // a driver fails or faults.
  void TearDown() override { EXPECT_TRUE(gOpenDrivers.empty()) << "a driver was left open"; }
};

TEST_F(AcmFakeDrivers, OnlyUsableCodecTagsAreListed) {
  LAcmFormatTagList tags;
  EnumerateAcmFormatTags(&tags, kFakeDriverApi);
  std::vector<std::wstring> strings;
  FillAcmFormatTagList(tags, &strings);
  EXPECT_EQ(strings,
            (std::vector<std::wstring>{L"PCM Uncompressed", L"Fake ADPCM", L"MPEG Layer-3", L"Fake ADPCM Too"}));
  // The strings have one entry more than the tags, since PCM comes first without a tag record.
  // List position p is therefore tags[p - 1], and MP3 at position 2 is tags[1].
  ASSERT_EQ(tags.size(), 3u);
  EXPECT_EQ(tags[1].driverId, reinterpret_cast<HACMDRIVERID>(uintptr_t(9)));
  EXPECT_EQ(tags[1].formatTag, 0x55u);
  EXPECT_EQ(tags[1].manufacturerId, 172);
  EXPECT_EQ(tags[1].productId, 10);

  // Each driver case alone: listed or passed over.
  for (const FakeAcmDriver& driver : kDriverTable) {
    SCOPED_TRACE(driver.why);
    // Alone in the table the driver gets id 1, so the earlier cases cannot hide or cause its
    // result.
    gDrivers = {driver};
    EnumerateAcmFormatTags(&tags, kFakeDriverApi);
    EXPECT_EQ(!tags.empty(), strncmp(driver.why, "listed", 6) == 0);
  }
}

TEST_F(AcmFakeDrivers, FormatListsLeaveOutAbrAndMapBothWays) {
  LAcmFormatTagList tags;
  EnumerateAcmFormatTags(&tags, kFakeDriverApi);
  std::vector<std::wstring> strings;
  ASSERT_TRUE(FillAcmFormatList(tags, 2, &strings, kFakeDriverApi));
  EXPECT_EQ(strings, (std::vector<std::wstring>{L"8 kBit/s, 8.000 Hz, Mono", L"56 kBit/s, 22.050 Hz, Stereo",
                                                L"128 kBit/s, 44.100 Hz, Stereo"}));
  ASSERT_TRUE(FillAcmFormatList(tags, 1, &strings, kFakeDriverApi));
  EXPECT_EQ(strings.size(), kAdpcmFormats.size());
  // With three tags the last valid position is 3. The refused call must also empty the list, which
  // still holds the strings of the call before.
  EXPECT_FALSE(FillAcmFormatList(tags, 4, &strings, kFakeDriverApi));
  EXPECT_TRUE(strings.empty());

  // Every listed format of every tag: the record at the position, and the
  // position of the record.
  for (int tag = 1; tag <= int(tags.size()); ++tag) {
    ASSERT_TRUE(FillAcmFormatList(tags, tag, &strings, kFakeDriverApi));
    for (int position = 0; position < int(strings.size()); ++position) {
      SCOPED_TRACE(testing::Message() << tag << "/" << position);
      LAudioFormat format;
      ASSERT_TRUE(AcmFormatFromListIndex(&format, tags, tag, position, kFakeDriverApi));
      EXPECT_EQ(format.wfx.wFormatTag, tags[size_t(tag) - 1].formatTag);
      EXPECT_EQ(format.manufacturerId, tags[size_t(tag) - 1].manufacturerId);
      EXPECT_EQ(format.productId, tags[size_t(tag) - 1].productId);
      // 18 + 2 bytes: the codec data has to come along with the header, or the codec could not be
      // opened from the record later.
      EXPECT_EQ(format.FormatBytes(), sizeof(WAVEFORMATEX) + 2);
      int tagBack = -1, positionBack = -1;
      ASSERT_TRUE(AcmListIndexFromFormat(format, tags, &tagBack, &positionBack, kFakeDriverApi));
      EXPECT_EQ(tagBack, tag);
      EXPECT_EQ(positionBack, position);
    }
    LAudioFormat none;
    EXPECT_FALSE(AcmFormatFromListIndex(&none, tags, tag, int(strings.size()), kFakeDriverApi));
  }
  // The MP3 position 1 is the driver's fourth format (two ABR ones before).
  LAudioFormat mp3;
  ASSERT_TRUE(AcmFormatFromListIndex(&mp3, tags, 2, 1, kFakeDriverApi));
  // The driver's formats count from 0, so its fourth is index 3, the value FakeFormatDetails
  // stored.
  EXPECT_EQ(mp3.extra[0], 3);

  struct Row {
    DWORD tag;
    WORD mid, pid;
    DWORD rate;
    // A false result still sets both positions to something a list can show: the coding's tag with
    // its first format if only the format is unknown, or the start of the PCM list if the coding
    // is unknown too.
    bool found;
    int tagPosition, formatPosition;
    const char* why;
  } rows[] = {
      {0x11, 17, 18, 22050, true, 3, 2, "the second driver of the coding"},
      {0x11, 0, 0, 8000, true, 1, 0, "no driver ids: the first driver of the coding"},
      {0x11, 1, 2, 44100, false, 1, 0, "a rate the codec does not list"},
      {0x99, 1, 2, 8000, false, 0, 0, "a coding no driver lists"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    LAudioFormat format;
    format.wfx.wFormatTag = WORD(row.tag);
    format.wfx.nSamplesPerSec = row.rate;
    format.wfx.nChannels = 1;
    // Bytes per second have to fit the rate for a match: 11100 belongs to 22050 Hz mono and 4055
    // to 8000 Hz mono. For 44100 Hz no value would match, as no fake ADPCM format has that rate.
    format.wfx.nAvgBytesPerSec = row.rate == 22050 ? 11100 : 4055;
    format.manufacturerId = row.mid;
    format.productId = row.pid;
    int tag = -1, position = -1;
    EXPECT_EQ(AcmListIndexFromFormat(format, tags, &tag, &position, kFakeDriverApi), row.found);
    EXPECT_EQ(tag, row.tagPosition);
    EXPECT_EQ(position, row.formatPosition);
  }
}

// ---- the encoder through a fake codec ----------------------------------------------

LAudioFormat FakeCodecFormat() {
  LAudioFormat format;
  format.wfx.wFormatTag = 0x7777;
  format.wfx.nChannels = 1;
  // One block of this codec is the single byte it makes out of two mono frames.
  format.wfx.nBlockAlign = 1;
  return format;
}

TEST_F(AcmFakeDrivers, EncoderHandsOverEveryBlockInOrderAndPadsTheEnd) {
  // Odd on purpose: two frames make a block, so the last block holds one real frame and has to be
  // filled up.
  const int frames = 20001;
  std::vector<float> samples(frames);
  // Each sample is a multiple of 256 in 16-bit terms, so its high byte shows which frame it came
  // from. For i = 1 it is 37 - 127 = -90, which scales to -23040 with the high byte -90. The
  // values repeat only after 255 frames, so lost, doubled or swapped blocks would show.
  for (int i = 0; i < frames; ++i) samples[size_t(i)] = float((i * 37) % 255 - 127) * 256 / 32767;
  // Odd sizes split a two-frame block across writes, so the encoder has to carry the rest over.
  // With 7 frames at a time the last write has only 2. The final size passes everything in one
  // call.
  for (int chunk : {1, 7, 8192, 8193, frames}) {
    SCOPED_TRACE(chunk);
    gStream = FakeAcmStream();
    ktest::AcmBytesEncoder encoder(kFakeDriverApi);
    ASSERT_TRUE(encoder.Open(FakeCodecFormat(), 8000, 1));
    for (int done = 0; done < frames; done += chunk) {
      ASSERT_TRUE(encoder.Write(samples.data() + done, std::min(chunk, frames - done)));
    }
    ASSERT_TRUE(encoder.Finish());
    // One byte for every two frames; the last frame's block padded.
    ASSERT_EQ(encoder.bytes.size(), size_t(frames + 1) / 2);
    for (size_t i = 0; i < encoder.bytes.size(); ++i) {
      // Byte i comes from frame 2 * i, the first of its block. The last byte, 10000, comes from
      // frame 20000, and the padding stands only in for the frame after it.
      ASSERT_EQ(int8_t(encoder.bytes[i]), int8_t(FloatToInt16(samples[2 * i]) >> 8)) << i;
    }
    // Tested as single bits, because one call may carry both marks when everything goes through in
    // one conversion.
    EXPECT_EQ(gStream.flags.front() & ACM_STREAMCONVERTF_START, DWORD(ACM_STREAMCONVERTF_START));
    EXPECT_EQ(gStream.flags.back() & ACM_STREAMCONVERTF_END, DWORD(ACM_STREAMCONVERTF_END));
    EXPECT_TRUE(gStream.unpreparedAsPrepared);
    EXPECT_TRUE(gStream.closed);
    EXPECT_FALSE(encoder.IsOpen());
  }
}

TEST_F(AcmFakeDrivers, EncoderFailuresAndDriverFaultsAreReported) {
  const std::vector<float> samples(10000, 0.25f);
  struct Row {
    const char* why;
    void (*arrange)();
    // Makes the encoder's owner turn down the encoded bytes, a failure outside the codec; the
    // stream opens normally in that case.
    bool refuse;
    bool opens;
  } rows[] = {
      {"the codec refuses the stream", [] { gStream.failOpen = true; }, false, false},
      {"no destination size", [] { gStream.zeroSize = true; }, false, false},
      {"the conversion faults in the driver", [] { gStream.faultConvert = true; }, false, true},
      {"the owner refuses the bytes", [] {}, true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    gStream = FakeAcmStream();
    // Has to come after the reset, which would clear the switch again, and before Open, which
    // already meets the first two troubles.
    row.arrange();
    ktest::AcmBytesEncoder encoder(kFakeDriverApi);
    encoder.refuse = row.refuse;
    ASSERT_EQ(encoder.Open(FakeCodecFormat(), 8000, 1), row.opens);
    // Must fail in every row, either because Open failed and nothing is open, or because the
    // conversion or the handing over of the bytes fails. Finish must then not report success
    // either.
    EXPECT_FALSE(encoder.Write(samples.data(), 10000));
    EXPECT_FALSE(encoder.Finish());
    // Without a destination size the fake stream is already open when Open gives up, so it has to
    // be closed there. If the codec refused the stream, both are false and there is nothing to
    // close.
    EXPECT_EQ(gStream.closed, gStream.opened);
  }
  ktest::AcmBytesEncoder encoder(kFakeDriverApi);
  // The last row set no trouble in gStream, so the refusal here comes from the rate of 0.
  EXPECT_FALSE(encoder.Open(FakeCodecFormat(), 0, 1));
  EXPECT_FALSE(encoder.Write(samples.data(), 1));
}

// ---- Wine's own codecs ----------------------------------------------------------------

// Wine lists its ADPCM, GSM and G.711 codecs; every listed format of every codec maps to
// itself both ways, through the real drivers.
TEST(AcmSystemCodecs, ListedCodecsMapBothWays) {
  LAcmFormatTagList tags;
  // Without an API argument the calls go to the system's real ACM drivers.
  EnumerateAcmFormatTags(&tags);
  for (uint32_t wanted :
       {WAVE_FORMAT_IMA_ADPCM, WAVE_FORMAT_ADPCM, WAVE_FORMAT_GSM610, WAVE_FORMAT_ALAW, WAVE_FORMAT_MULAW}) {
    bool found = false;
    for (const LAcmFormatTag& tag : tags) found |= tag.formatTag == wanted;
    EXPECT_TRUE(found) << wanted;
  }
  for (int tag = 1; tag <= int(tags.size()); ++tag) {
    std::vector<std::wstring> strings;
    ASSERT_TRUE(FillAcmFormatList(tags, tag, &strings));
    EXPECT_FALSE(strings.empty()) << tag;
    for (int position = 0; position < int(strings.size()); ++position) {
      SCOPED_TRACE(testing::Message() << tag << "/" << position);
      LAudioFormat format;
      ASSERT_TRUE(AcmFormatFromListIndex(&format, tags, tag, position));
      int tagBack = -1, positionBack = -1;
      ASSERT_TRUE(AcmListIndexFromFormat(format, tags, &tagBack, &positionBack));
      EXPECT_EQ(tagBack, tag);
      // Formats equal in rate, channels and bytes per second share the
      // first one's position.
      LAudioFormat first;
      ASSERT_TRUE(AcmFormatFromListIndex(&first, tags, tag, positionBack));
      EXPECT_EQ(first.wfx.nSamplesPerSec, format.wfx.nSamplesPerSec);
      EXPECT_EQ(first.wfx.nChannels, format.wfx.nChannels);
      EXPECT_EQ(first.wfx.nAvgBytesPerSec, format.wfx.nAvgBytesPerSec);
      // The search takes the first match, so a format with an earlier twin maps back to the twin,
      // never to a later position.
      EXPECT_LE(positionBack, position);
    }
  }
}

// A tone through each codec Wine encodes with into a WAV file, read back by
// our WAV reader (which decodes through the same manager). Wine lists
// Microsoft ADPCM but only decodes it: its stream is refused.
struct AcmToneRow {
  WORD coding;
  int rate, channels;
  // If false, only the refusal by Open is checked, and minSnr is not used.
  bool encodes;
  double minSnr;  // dB of the tone against the difference
};
const AcmToneRow kAcmToneRows[] = {
    {WAVE_FORMAT_IMA_ADPCM, 22050, 1, true, 25}, {WAVE_FORMAT_IMA_ADPCM, 44100, 2, true, 25},
    {WAVE_FORMAT_GSM610, 8000, 1, true, 15},     {WAVE_FORMAT_ALAW, 11025, 2, true, 30},
    {WAVE_FORMAT_MULAW, 8000, 1, true, 28},      {WAVE_FORMAT_ADPCM, 22050, 1, false, 0},
};

// The list positions of the codec's format of that rate and channel count.
bool PickAcmFormat(const LAcmFormatTagList& tags, const AcmToneRow& row, LAudioFormat* format) {
  for (size_t t = 0; t < tags.size(); ++t) {
    if (tags[t].formatTag != row.coding) continue;
    std::vector<std::wstring> strings;
    // Position 0 is PCM, so tags[t] stands at t + 1.
    FillAcmFormatList(tags, int(t) + 1, &strings);
    for (int p = 0; p < int(strings.size()); ++p) {
      // Each try overwrites the caller's record, so it holds the wanted format only when the
      // result is true.
      if (AcmFormatFromListIndex(format, tags, int(t) + 1, p) && int(format->wfx.nSamplesPerSec) == row.rate &&
          format->wfx.nChannels == row.channels) {
        return true;
      }
    }
  }
  return false;
}

TEST(AcmSystemCodecs, EncodedToneReadsBack) {
  LAcmFormatTagList tags;
  EnumerateAcmFormatTags(&tags);
  ktest::TempDir dir;
  for (const AcmToneRow& row : kAcmToneRows) {
    SCOPED_TRACE(testing::Message() << row.coding << " " << row.rate << " " << row.channels);
    LAudioFormat format;
    ASSERT_TRUE(PickAcmFormat(tags, row, &format));
    ktest::AcmBytesEncoder encoder;
    ASSERT_EQ(encoder.Open(format, row.rate, row.channels, &tags), row.encodes);
    if (!row.encodes) continue;
    // A second of sound and a bit more, so the writes of 3000 frames do not come out even: at 8000
    // Hz there are 8777 frames, written as 3000, 3000 and 2777.
    const int frames = row.rate + 777;
    const std::vector<float> tone = ktest::AcmTone(row.rate, row.channels, frames);
    for (int done = 0; done < frames; done += 3000) {
      // The samples are interleaved, so the offset is frames times channels while the count stays
      // in frames.
      ASSERT_TRUE(encoder.Write(tone.data() + size_t(done) * row.channels, std::min(3000, frames - done)));
    }
    ASSERT_TRUE(encoder.Finish());
    const std::wstring path = dir.File(L"tone.wav");
    ASSERT_TRUE(ktest::OverwriteFileBytes(path, ktest::AcmWavFile(format, frames, encoder.bytes)));
    LSampleStreamRef read = OpenWavFile(path.c_str());
    ASSERT_EQ(read->Status(), 0);
    ASSERT_EQ(read->Channels(), row.channels);
    // Block codecs encode whole blocks, so the padded last one may decode to more frames than were
    // written. Fewer would mean that the end was lost.
    EXPECT_GE(read->GetLength(), frames);
    std::vector<float> back(size_t(frames) * row.channels);
    read->Read(back.data(), frames);
    double error = 0, signal = 0;
    for (size_t i = 0; i < back.size(); ++i) {
      error += (back[i] - tone[i]) * (back[i] - tone[i]);
      signal += tone[i] * tone[i];
    }
    // A ratio of energies in dB: 30 dB means that the squared error is a thousandth of the squared
    // signal. The lower bound on the error avoids a division by zero if the tone came back
    // exactly.
    const double snr = 10 * std::log10(signal / std::max(error, 1e-12));
    EXPECT_GT(snr, row.minSnr);
  }
}

}  // namespace

// The sound formats of the system's audio compression manager: the format
// record, the installed codecs' format tags, the two lists a user picks from
// (format tags, then the formats of the chosen tag) with the mapping between
// list positions and format records both ways, and the encoder that turns
// float samples into a chosen format through a codec stream.
//
// Every manager call goes through LAcmDriverApi: the system's by default, a
// test's fake where the system has no such codec. A fault inside a codec
// driver (an access violation, say) ends that call as a failure.
#pragma once

#include <windows.h>
#include <mmreg.h>
#include <mmsystem.h>
#include <msacm.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

// Room for a format's extra bytes after its WAVEFORMATEX.
constexpr uint32_t L_AUDIO_FORMAT_EXTRA = 512;

// A WAVEFORMATEX with its extra bytes, then the ids of the codec driver that
// offers it (both 0 for PCM). Default: PCM, 2 channels, 44,100 Hz, 16 bits.
struct LAudioFormat {
  WAVEFORMATEX wfx;
  uint8_t extra[L_AUDIO_FORMAT_EXTRA];
  uint16_t manufacturerId;
  uint16_t productId;

  LAudioFormat();
  // Tag 1, block align = channels x whole bytes of the bits, no extra
  // bytes, driver ids 0.
  void SetPcm(int bits, int rate, int channels);
  // The WAVEFORMATEX and its cbSize extra bytes (cbSize is capped to the
  // room).
  uint32_t FormatBytes() const;
  // Copies a WAVEFORMATEX and its extra bytes (formatBytes in all); false
  // when it is shorter than 16 bytes or its extra bytes do not fit.
  bool SetFormat(const void* format, uint32_t formatBytes);
};

// One usable format tag of an installed codec driver.
struct LAcmFormatTag {
  HACMDRIVERID driverId;
  uint32_t formatTag;
  wchar_t name[48];
  uint16_t manufacturerId;
  uint16_t productId;
};
using LAcmFormatTagList = std::vector<LAcmFormatTag>;

// The manager's calls, by the system's signatures.
struct LAcmDriverApi {
  MMRESULT(WINAPI* driverEnum)(ACMDRIVERENUMCB, DWORD_PTR, DWORD);
  MMRESULT(WINAPI* driverDetails)(HACMDRIVERID, ACMDRIVERDETAILSW*, DWORD);
  MMRESULT(WINAPI* driverOpen)(HACMDRIVER*, HACMDRIVERID, DWORD);
  MMRESULT(WINAPI* driverClose)(HACMDRIVER, DWORD);
  MMRESULT(WINAPI* formatTagEnum)(HACMDRIVER, ACMFORMATTAGDETAILSW*, ACMFORMATTAGENUMCBW, DWORD_PTR, DWORD);
  MMRESULT(WINAPI* formatDetails)(HACMDRIVER, ACMFORMATDETAILSW*, DWORD);
  MMRESULT(WINAPI* streamOpen)
  (HACMSTREAM*, HACMDRIVER, WAVEFORMATEX*, WAVEFORMATEX*, WAVEFILTER*, DWORD_PTR, DWORD_PTR, DWORD);
  MMRESULT(WINAPI* streamSize)(HACMSTREAM, DWORD, DWORD*, DWORD);
  MMRESULT(WINAPI* streamPrepareHeader)(HACMSTREAM, ACMSTREAMHEADER*, DWORD);
  MMRESULT(WINAPI* streamConvert)(HACMSTREAM, ACMSTREAMHEADER*, DWORD);
  MMRESULT(WINAPI* streamUnprepareHeader)(HACMSTREAM, ACMSTREAMHEADER*, DWORD);
  MMRESULT(WINAPI* streamClose)(HACMSTREAM, DWORD);
};
// msacm32's calls.
const LAcmDriverApi& SystemAcmDriverApi();

// The answer of a manager call that faulted inside the driver.
constexpr MMRESULT L_ACM_DRIVER_FAULT = MMSYSERR_ERROR;
// Runs call(context), one manager call; a hardware fault inside the driver
// ends it with L_ACM_DRIVER_FAULT. The driver's frames are abandoned: the
// caller only closes that driver or stream afterwards.
MMRESULT CallAcmDriverGuarded(MMRESULT (*call)(void* context), void* context);
template <typename Call>
MMRESULT AcmDriverGuarded(Call&& call) {
  return CallAcmDriverGuarded([](void* c) { return (*static_cast<std::remove_reference_t<Call>*>(c))(); }, &call);
}

// ---- the PCM list -------------------------------------------------------------

// 208 PCM formats: 13 rates (6,000 to 192,000 Hz) x mono/stereo x 16, 8, 24
// and 32 bits, then the same for 5.1 and 7.1 from entry 104 on.
constexpr int L_ACM_PCM_FORMAT_COUNT = 208;
// Bits, rate and channels of an entry; false outside the list.
bool AcmPcmListEntry(int index, int* bits, int* rate, int* channels);
// "44100 Hz, 16 Bits, Stereo" ("Mono", "Stereo", "5.1", "7.1").
std::wstring AcmPcmListText(int index);

// ---- the installed codecs and the two lists ------------------------------------

// The format tags of every codec driver, in the manager's order: codecs only,
// no PCM, tags with standard formats of which at least one is listed, none of
// the speech and old media codecs the export cannot use. Drivers whose
// details or tags fail (or fault) are passed over.
void EnumerateAcmFormatTags(LAcmFormatTagList* list, const LAcmDriverApi& api = SystemAcmDriverApi());
// "PCM Uncompressed", then the name of every tag of the list.
void FillAcmFormatTagList(const LAcmFormatTagList& tags, std::vector<std::wstring>* strings);
// Position 0: the 208 PCM texts; position n: the format names of the list's
// tag n - 1, without the names that contain "ABR". False (strings empty)
// for a position outside the list or a driver that does not open.
bool FillAcmFormatList(const LAcmFormatTagList& tags, int tagPosition, std::vector<std::wstring>* strings,
                       const LAcmDriverApi& api = SystemAcmDriverApi());
// The format at list positions (tag, format); false when there is none.
bool AcmFormatFromListIndex(LAudioFormat* format, const LAcmFormatTagList& tags, int tagPosition, int formatPosition,
                            const LAcmDriverApi& api = SystemAcmDriverApi());
// The list positions of a format: PCM gives tag position 0 and the entry of
// the nearest rate at or above it, its channel layout and its bits; a codec
// format the first tag of the same coding and driver and the first listed
// format of the same rate, channels and bytes per second. False when the
// coding or the format is not listed.
bool AcmListIndexFromFormat(const LAudioFormat& format, const LAcmFormatTagList& tags, int* tagPosition,
                            int* formatPosition, const LAcmDriverApi& api = SystemAcmDriverApi());

// ---- encoding -----------------------------------------------------------------

// Float samples to a codec format through a non-realtime codec stream from
// 16-bit PCM. The owner takes the coded bytes in OnEncoded.
class LAcmEncoder {
 public:
  static constexpr int kSourceFrames = 8192;

  explicit LAcmEncoder(const LAcmDriverApi& api = SystemAcmDriverApi()) : api_(api) {}
  virtual ~LAcmEncoder() { Close(); }
  LAcmEncoder(const LAcmEncoder&) = delete;
  LAcmEncoder& operator=(const LAcmEncoder&) = delete;

  // A stream from 16-bit PCM of rate and channels (at least 1) to format;
  // false, with everything closed, when the codec refuses it. A format with
  // driver ids opens that driver when one of tags has them.
  bool Open(const LAudioFormat& format, int rate, int channels, const LAcmFormatTagList* tags = nullptr);
  // Converts frames x channels samples; false when the codec fails or the
  // owner refuses the bytes.
  bool Write(const float* samples, int frames);
  // Converts what is left (padded with silence to the codec's block), hands
  // it over; then closes. False when this or an earlier Write failed.
  bool Finish();
  // Closes without converting what is left.
  void Close();
  bool IsOpen() const { return stream_ != nullptr; }

 protected:
  // The coded bytes of one conversion, in order; false stops the encode.
  virtual bool OnEncoded(const uint8_t* bytes, uint32_t size) = 0;

 private:
  bool Convert(DWORD flags);

  const LAcmDriverApi& api_;
  HACMDRIVER driver_ = nullptr;
  HACMSTREAM stream_ = nullptr;
  ACMSTREAMHEADER header_ = {};
  bool prepared_ = false;
  std::vector<uint8_t> source_;
  std::vector<uint8_t> destination_;
  uint32_t sourceFill_ = 0;
  uint32_t sourceBlock_ = 2;  // bytes of 16-bit PCM per coded block
  int channels_ = 1;
  bool started_ = false;
  bool failed_ = false;
};

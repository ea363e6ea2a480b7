// Sound of any WAVE coding that an installed Audio Compression Manager codec
// converts to 16-bit PCM (ADPCM variants, GSM 6.10, ...), read from a region
// of a file.
//
// The stream makes its codec calls through LAcmApi: the system's by default,
// a test's fake where the system has no codec for a coding. A fault inside a
// codec ends its call as a failure.
#pragma once

#include <windows.h>
#include <mmreg.h>
#include <mmsystem.h>
#include <msacm.h>

#include <cstdint>

#include "audio/LSampleStream.h"
#include "gen/LByteSource.h"
#include "gen/LFile.h"

struct LAcmApi {
  MMRESULT(WINAPI* open)(HACMSTREAM*, WAVEFORMATEX* source, WAVEFORMATEX* target, DWORD flags);
  MMRESULT(WINAPI* size)(HACMSTREAM, DWORD input, DWORD* output, DWORD flags);
  MMRESULT(WINAPI* prepare)(HACMSTREAM, ACMSTREAMHEADER*);
  MMRESULT(WINAPI* convert)(HACMSTREAM, ACMSTREAMHEADER*, DWORD flags);
  MMRESULT(WINAPI* unprepare)(HACMSTREAM, ACMSTREAMHEADER*);
  MMRESULT(WINAPI* close)(HACMSTREAM);
};
// msacm32's calls.
const LAcmApi& SystemAcmApi();

// The samples of a WAVE format record (with its extra bytes: formatBytes in
// all) that start at the file's position, dataSize bytes of them (-1: to the
// file's end, the stream then being open-ended). The file is taken over.
//   4 the file is not open; 3 a record that is too short or names no rate
//   or channels; 5 no codec converts the coding to 16-bit PCM
LSampleStreamRef CreateAcmSampleStream(const void* format, uint32_t formatBytes, LFile& file, int64_t dataSize,
                                       const LAcmApi& api = SystemAcmApi());
// The same over bytes that are a file's or a copy in memory.
LSampleStreamRef CreateAcmSampleStream(const void* format, uint32_t formatBytes, LByteSource& bytes, int64_t dataSize,
                                       const LAcmApi& api = SystemAcmApi());

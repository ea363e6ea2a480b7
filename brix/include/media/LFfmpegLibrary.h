// The process-wide binding of the FFmpeg libraries. They are never linked:
// the five DLLs of the install-on-demand component "ffmpeg23" are loaded at
// run time and every entry point is resolved by name, so a missing DLL or a
// missing name shows as the wrapper's fixed failure value (and one log line
// naming the DLL or the entry point), never as a crash.
//
// Callers keep the calling contract of the older library generation that the
// program was written against (decode-one-packet calls that answer "got a
// picture", encode calls that fill a caller's buffer, codec ids as stored in
// settings); the wrappers implement it over today's send/receive calls. The
// structures are today's, from FFmpeg's own headers.
#pragma once

#include <cstdint>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/rational.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <windows.h>

class LCancelCheck;

// The component and the file names of its DLLs, in load order (each DLL
// finds its siblings in the component's folder).
extern const wchar_t kFfmpegComponentName[];  // "ffmpeg23"
enum LFfmpegModule : int {
  L_FF_AVFORMAT = 0,
  L_FF_AVCODEC = 1,
  L_FF_AVUTIL = 2,
  L_FF_SWSCALE = 3,
  L_FF_SWRESAMPLE = 4,
  L_FF_MODULE_COUNT = 5,
};
// "avformat-59.dll", ... by module.
const wchar_t* FfmpegModuleFileName(int module);

// Codec ids as stored in settings and passed between the program's parts
// (the numbers of the library generation the settings format was made with).
enum : int {
  L_CODEC_MPEG1 = 1,
  L_CODEC_MPEG2 = 2,
  L_CODEC_H263 = 5,
  L_CODEC_RV20 = 7,
  L_CODEC_MPEG4 = 13,
  L_CODEC_RAWVIDEO = 14,
  L_CODEC_WMV2 = 19,
  L_CODEC_H263P = 20,
  L_CODEC_FLV1 = 22,
  L_CODEC_DVVIDEO = 25,
  L_CODEC_HUFFYUV = 26,
  L_CODEC_H264 = 28,
  L_CODEC_THEORA = 31,
  L_CODEC_WMV3 = 72,
  L_CODEC_GIF = 98,
  L_CODEC_AMV = 108,
  L_CODEC_VP8 = 141,
  L_CODEC_MSS2 = 168,
  L_CODEC_VP9 = 169,
  L_CODEC_PCM_S16LE = 65536,
  L_CODEC_PCM_S8 = 65540,
  L_CODEC_PCM_U8 = 65541,
  L_CODEC_PCM_S32LE = 65544,
  L_CODEC_PCM_S32BE = 65545,
  L_CODEC_PCM_BLURAY = 65560,
  L_CODEC_ADPCM_IMA_AMV = 69651,
  L_CODEC_AMR_NB = 73728,
  L_CODEC_MP2 = 86016,
  L_CODEC_MP3 = 86017,
  L_CODEC_AAC = 86018,
  L_CODEC_AC3 = 86019,
  L_CODEC_VORBIS = 86021,
  L_CODEC_WMAV2 = 86024,
  L_CODEC_WMAVOICE = 86053,
  L_CODEC_WMAPRO = 86054,
  L_CODEC_DVD_SUBTITLE = 0x17000,
  L_CODEC_TEXT = 0x17002,
  L_CODEC_SSA = 0x17004,
};
// The one table between stored ids and today's AVCodecID. An id the table
// does not hold gives AV_CODEC_ID_NONE, and -1 the other way.
AVCodecID FfmpegCodecIdFromStored(int storedId);
int StoredCodecIdFromFfmpeg(AVCodecID id);

// The entry-point table: one instance, created on first use, never freed.
// Slots of calls that today's libraries no longer export hold their
// replacements (send/receive decoding and encoding, av_frame_alloc, ...);
// every pointer is null when its DLL or name is missing.
struct LFfmpegLibrary {
  HMODULE modules[L_FF_MODULE_COUNT];
  bool loaded;  // avformat, avcodec, avutil and swscale all loaded
  // Why the libraries are not usable ("" when they are).
  wchar_t failure[260];

  // Looks a name up in a module now (the wrappers' "by name" calls); null,
  // with one log line naming the DLL and the entry point, when missing.
  void* Find(int module, const char* name);
};

// The latest failure the binding met (a DLL or an entry point missing, the
// component not found), as logged; "" when none.
const wchar_t* GetFfmpegMessage();

LFfmpegLibrary& GetFfmpegLibrary();
// Creates the table when there is none; false when the libraries are not
// usable.
bool CreateFfmpegLibrary();
HMODULE GetAvformatModule();
HMODULE GetAvcodecModule();
HMODULE GetAvutilModule();

// Test hooks: the lookup refuses a hidden name as if the DLL lacked it, and
// a reset forgets the table so that the next use loads again (with another
// components folder or hidden names). Never used by the program.
void SetFfmpegHiddenEntryPoint(const char* name);
void ResetFfmpegLibraryForTest();

bool IsFfmpegComponentInstalled();
// Installed, or installs through the component prompt ("Video Component");
// true when present afterwards.
bool EnsureFfmpegComponent(LCancelCheck& cancel);

// Threads for a codec context about to be opened: 1 for codecs other than
// MPEG-1, MPEG-2, MPEG-4, H.263+ and H.264 (stored ids) or when less than
// 700 MiB are available; otherwise shared out among the codecs open. Today's
// libraries are thread-safe without a lock manager; the count still keeps
// parallel codecs from oversubscribing the processors.
int ChooseCodecThreadCount(int storedCodecId);
// The same rule with the inputs given (for tests).
int ChooseCodecThreadCountFor(int storedCodecId, uint64_t availableBytes, int processors, int openCodecs,
                              bool belowNormalPriority);
void BeginThreadedCodec();
void EndThreadedCodec();
int GetOpenCodecCount();
bool HasFfmpegEncoder(int storedCodecId);

// The lock manager the older libraries asked for: 0 create (the slot gets a
// new critical section, or null), 1 enter, 2 leave, 3 destroy. Answers 0.
// Today's libraries take no lock manager, so nothing registers it.
enum : int { L_FF_LOCK_CREATE = 0, L_FF_LOCK_OBTAIN = 1, L_FF_LOCK_RELEASE = 2, L_FF_LOCK_DESTROY = 3 };
int FfmpegLockManager(void** mutex, int operation);

// Wrappers: each answers the failure value named when its DLL or entry point
// is missing.
// Format (demuxing and muxing).
int FfOpenInput(AVFormatContext** context, const char* url);                          // -1
void FfCloseInput(AVFormatContext** context);                                         // none
int FfFindStreamInfo(AVFormatContext* context);                                       // -1
int FfFindBestStream(AVFormatContext* context, AVMediaType type, int related);        // -1
int FfReadFrame(AVFormatContext* context, AVPacket* packet);                          // -1
int FfSeekFrame(AVFormatContext* context, int stream, int64_t timestamp, int flags);  // -1
int FfIndexSearchTimestamp(AVStream* stream, int64_t timestamp);                      // -1 (backward)
const AVOutputFormat* FfGuessFormat(const char* shortName, const char* fileName);     // null
AVFormatContext* FfAllocFormatContext();                                              // null
AVStream* FfNewStream(AVFormatContext* context);                                      // null
int FfWriteHeader(AVFormatContext* context, AVDictionary** options);                  // -1
int FfWriteFrame(AVFormatContext* context, AVPacket* packet);                         // -1
int FfInterleavedWriteFrame(AVFormatContext* context, AVPacket* packet);              // -1
int FfWriteTrailer(AVFormatContext* context);                                         // -1
int FfAvioClose(AVIOContext* io);                                                     // -1
// Packets.
void FfInitPacket(AVPacket* packet);                         // none (zeroes when missing)
int FfFreePacket(AVPacket* packet);                          // 0
int FfCopyPacket(AVPacket* target, const AVPacket* source);  // -1
// Codecs.
const AVCodec* FfFindDecoder(int storedCodecId);  // null
const AVCodec* FfFindEncoder(int storedCodecId);  // null
AVCodecContext* FfAllocContext();                 // null (no codec)
void FfFreeContext(AVCodecContext** context);     // none
// Today's streams carry their parameters apart from any codec context.
int FfContextFromStream(AVCodecContext* context, const AVStream* stream);                // -1
int FfOpenCodec(AVCodecContext* context, const AVCodec* codec, AVDictionary** options);  // -1; counts the codec
int FfCloseCodec(AVCodecContext* context);                                               // -1; uncounts it
void FfFlushBuffers(AVCodecContext* context);                                            // none
// One packet in, at most one picture out; answers the bytes used or an error.
// A null or empty packet drains the decoder one picture per call.
int FfDecodeVideo2(AVCodecContext* context, AVFrame* frame, int* gotPicture, const AVPacket* packet);  // -1
int FfDecodeAudio4(AVCodecContext* context, AVFrame* frame, int* gotFrame, const AVPacket* packet);    // -1
// One picture in (null drains), at most one packet out copied into the
// buffer; answers its size (0 none yet) or -1. The packet's times and key
// flag go to info when given.
struct LFfEncodedInfo {
  int64_t pts;
  int64_t dts;
  bool key;
};
int FfEncodeVideo(AVCodecContext* context, uint8_t* buffer, int size, const AVFrame* frame,
                  LFfEncodedInfo* info = nullptr);  // -1
// One frame of context->frame_size packed samples in the context's format
// (null drains), as FfEncodeVideo.
int FfEncodeAudio(AVCodecContext* context, uint8_t* buffer, int size, const void* samples,
                  LFfEncodedInfo* info = nullptr);    // -1
AVFrame* FfAllocFrame();                              // null
void FfFreeFrame(AVFrame** frame);                    // none
void FfUnrefFrame(AVFrame* frame);                    // none
int64_t FfBestEffortTimestamp(const AVFrame* frame);  // -1
// Pictures.
int FfPictureGetSize(AVPixelFormat format, int width, int height);  // -1
// Fills data and strides over the buffer (align 1); -1 also for a null buffer.
int FfPictureFill(uint8_t* data[4], int strides[4], const uint8_t* buffer, AVPixelFormat format, int width,
                  int height);  // -1
int FfPictureCopy(uint8_t* targetData[4], const int targetStrides[4], const uint8_t* const sourceData[4],
                  const int sourceStrides[4], AVPixelFormat format, int width, int height);  // 0 (1 done)
// Memory and maths.
void* FfMalloc(size_t size);                                           // null
void FfFree(void* block);                                              // none
void FfFreep(void* pointerToBlock);                                    // none
void* FfFastRealloc(void* block, unsigned int* size, size_t minimum);  // null
int64_t FfRescale(int64_t a, int64_t b, int64_t c);                    // 0
int64_t FfRescaleQ(int64_t a, AVRational from, AVRational to);         // 0
// a from one time base to another with a rounding mode.
int64_t FfRescaleRnd(int64_t a, AVRounding rounding, AVRational from, AVRational to);  // 0
AVRational FfD2Q(double value, int max);                                               // 0/1
int FfSetInt(void* object, const char* name, int64_t value);                           // -1
// Dictionaries.
AVDictionaryEntry* FfDictGetRotate(const AVDictionary* dictionary);            // null ("rotate", match case)
int FfDictSet(AVDictionary** dictionary, const char* key, const char* value);  // -1
// Samples.
int FfGetBitsPerSample(AVSampleFormat format);                  // 0
AVSampleFormat FfGetPackedSampleFormat(AVSampleFormat format);  // AV_SAMPLE_FMT_NB (no format)
int64_t FfDefaultChannelLayout(int channels);                   // -1
int FfChannelLayoutChannels(uint64_t layout);                   // -1
int FfSamplesAlloc(uint8_t** data, int* lineSize, int channels, int samples, AVSampleFormat format);  // -1
int FfSamplesBufferSize(int* lineSize, int channels, int samples, AVSampleFormat format);             // -1
SwrContext* FfSwrAllocSetOpts(SwrContext* context, int64_t outLayout, AVSampleFormat outFormat, int outRate,
                              int64_t inLayout, AVSampleFormat inFormat, int inRate);                 // null
int FfSwrInit(SwrContext* context);                                                                   // -1
void FfSwrFree(SwrContext** context);                                                                 // none
int FfSwrConvert(SwrContext* context, uint8_t** out, int outCount, const uint8_t** in, int inCount);  // -1
// Scaling.
SwsContext* FfSwsGetContext(int sourceWidth, int sourceHeight, AVPixelFormat sourceFormat, int targetWidth,
                            int targetHeight, AVPixelFormat targetFormat, int flags);  // null
void FfSwsFreeContext(SwsContext* context);                                            // none
// From source row 0; -1 also when any pointer the call needs is null.
int FfSwsScale(SwsContext* context, const uint8_t* const source[], const int sourceStrides[], int sourceHeight,
               uint8_t* const target[], const int targetStrides[]);  // -1

// JPEG 2000 through OpenJPEG: the library is bound by its exported names,
// streams read and write the job's IStream (memory or file alike), and the
// library's component planes are copied to and from LImage pixels.
#include "image/LJpeg2000Codec.h"

#include <windows.h>
#include <objidl.h>

#include <openjpeg.h>

#include <cstdlib>
#include <cstring>

#include "gen/LCancelCheck.h"
#include "gen/LStream.h"
#include "image/LImage.h"
#include "image/LImageConvert.h"
#include "image/LPixelFormat.h"

namespace {

// The bound library: one pointer per export, all required.
struct LOpenJpegLibrary {
  // Stays null until LoadLibraryW succeeds, so FreeOpenJpegLibrary can be called on a library that
  // was never loaded.
  HMODULE module = nullptr;
// This list is expanded twice, once into the fields and once into the GetProcAddress calls. A name
// added here is therefore declared, bound and required in one step, and a library without it is
// refused.
#define L_OPJ_EXPORTS(X)                                                                                               \
  X(opj_version)                                                                                                       \
  X(opj_image_create) X(opj_image_destroy) X(opj_stream_default_create) X(opj_stream_create) X(opj_stream_destroy)     \
      X(opj_stream_set_read_function) X(opj_stream_set_write_function) X(opj_stream_set_skip_function)                 \
          X(opj_stream_set_seek_function) X(opj_stream_set_user_data) X(opj_stream_set_user_data_length)               \
              X(opj_set_info_handler) X(opj_create_decompress) X(opj_destroy_codec) X(opj_end_decompress)              \
                  X(opj_set_default_decoder_parameters) X(opj_setup_decoder) X(opj_read_header) X(opj_set_decode_area) \
                      X(opj_decode) X(opj_create_compress) X(opj_set_default_encoder_parameters) X(opj_setup_encoder)  \
                          X(opj_start_compress) X(opj_end_compress) X(opj_encode)
// decltype reads just the type from openjpeg.h and does not evaluate the name, so the signatures
// follow the header without linking against the library.
#define L_OPJ_FIELD(name) decltype(&::name) name = nullptr;
  L_OPJ_EXPORTS(L_OPJ_FIELD)
#undef L_OPJ_FIELD
};

void FreeOpenJpegLibrary(LOpenJpegLibrary* library) {
  // The assignment below clears the handle and the function pointers together, so a second call
  // finds a null module and does nothing.
  if (library->module) FreeLibrary(library->module);
  *library = LOpenJpegLibrary();
}

// A 64-bit library exports the plain names (no stdcall decoration).
bool LoadOpenJpegLibrary(LOpenJpegLibrary* library, const wchar_t* path) {
  *library = LOpenJpegLibrary();
  if (!path || !*path) return false;
  library->module = LoadLibraryW(path);
  if (!library->module) return false;
  bool complete = true;
// Binding goes on after a missing name; the result is judged once, after the whole list, and an
// incomplete library is then unloaded with its pointers cleared.
#define L_OPJ_BIND(name)                                                \
  library->name = reinterpret_cast<decltype(&::name)>(                  \
      reinterpret_cast<void*>(GetProcAddress(library->module, #name))); \
  complete = complete && library->name;
  L_OPJ_EXPORTS(L_OPJ_BIND)
#undef L_OPJ_BIND
  if (!complete) FreeOpenJpegLibrary(library);
  return complete;
}

// Releases what one handler call made, on every path.
struct Jp2Call {
  // The three objects below are created through this library's functions and have to be destroyed
  // through them too.
  LOpenJpegLibrary lib;
  opj_codec_t* codec = nullptr;
  opj_stream_t* stream = nullptr;
  opj_image_t* image = nullptr;

  // The order matters: the destroy functions live inside the module, so it is unloaded last. A
  // non-null object implies that the library was bound, because it could not have been created
  // otherwise.
  ~Jp2Call() {
    if (stream) lib.opj_stream_destroy(stream);
    if (codec) lib.opj_destroy_codec(codec);
    if (image) lib.opj_image_destroy(image);
    FreeOpenJpegLibrary(&lib);
  }
};

// What the message handler needs between calls: the library reports the total and the current part
// in separate messages, so both are remembered here.
struct InfoContext {
  LCancelCheck* progress;
  // Zero until the total has been announced; OnOpenJpegInfo reports nothing while it is.
  uint32_t parts;
  uint32_t current;
};

// Runs inside library calls such as opj_decode, with data being the InfoContext registered beside
// it. Messages that are not progress are ignored, and the test on parts prevents a division by
// zero. With 8 parts announced and current at 2, it reports 0.25.
void OnOpenJpegInfo(const char* message, void* data) {
  InfoContext* context = static_cast<InfoContext*>(data);
  if (ReadOpenJpegProgress(message, &context->parts, &context->current) && context->parts)
    context->progress->SetProgress(double(context->current) / context->parts);
}

// --- Streams over an IStream ------------------------------------------------

uint64_t Position(IStream* stream) {
  // A seek of zero bytes from the current place moves nothing but returns the position. A failed
  // seek gives 0, which callers cannot tell from the start of the stream.
  LARGE_INTEGER zero = {};
  ULARGE_INTEGER at = {};
  return SUCCEEDED(stream->Seek(zero, STREAM_SEEK_CUR, &at)) ? at.QuadPart : 0;
}

uint64_t Size(IStream* stream) {
  // STATFLAG_NONAME keeps Stat from allocating a name that would have to be freed. A failure gives
  // size 0, which DecodeJp2 treats as nothing to read.
  STATSTG stat = {};
  return SUCCEEDED(stream->Stat(&stat, STATFLAG_NONAME)) ? stat.cbSize.QuadPart : 0;
}

bool SeekTo(IStream* stream, uint64_t target) {
  LARGE_INTEGER to;
  to.QuadPart = LONGLONG(target);
  ULARGE_INTEGER at = {};
  // Success alone is not enough: the stream must report that it landed exactly on the target.
  return SUCCEEDED(stream->Seek(to, STREAM_SEEK_SET, &at)) && at.QuadPart == target;
}

// Read callback for the library, which expects -1 rather than 0 at the end of the data. The
// HRESULT is not looked at; the number of bytes delivered decides, so a short read still counts.
OPJ_SIZE_T ReadStream(void* buffer, OPJ_SIZE_T n, void* data) {
  IStream* stream = static_cast<IStream*>(data);
  if (!buffer || !stream || n == 0) return OPJ_SIZE_T(-1);
  ULONG read = 0;
  // IStream counts in 32 bits while the library's size is wider, so one call asks for at most 1
  // GiB and may return less than n.
  stream->Read(buffer, ULONG(n > 0x40000000 ? 0x40000000 : n), &read);
  return read ? read : OPJ_SIZE_T(-1);
}

// Write callback. Unlike a read, a request above 1 GiB is refused instead of shortened, and
// writing nothing is reported as -1.
OPJ_SIZE_T WriteStream(void* buffer, OPJ_SIZE_T n, void* data) {
  IStream* stream = static_cast<IStream*>(data);
  if (!buffer || !stream || n == 0 || n > 0x40000000) return OPJ_SIZE_T(-1);
  ULONG written = 0;
  stream->Write(buffer, ULONG(n), &written);
  return written ? written : OPJ_SIZE_T(-1);
}

// Reading: a skip stays within the stream.
OPJ_OFF_T SkipInput(OPJ_OFF_T n, void* data) {
  IStream* stream = static_cast<IStream*>(data);
  const uint64_t at = Position(stream), size = Size(stream);
  // Signed arithmetic lets a negative n skip backwards; a target before the start comes out
  // negative and is caught below.
  const int64_t target = int64_t(at) + n;
  // At position 100 of a 120-byte stream, a skip of 30 gives target 130 and returns -1 before any
  // seek, so the position is unchanged.
  if (target < 0 || uint64_t(target) > size || !SeekTo(stream, uint64_t(target))) return -1;
  return n;
}

// Writing: a skip past the end writes zero bytes up to the target.
OPJ_OFF_T SkipOutput(OPJ_OFF_T n, void* data) {
  IStream* stream = static_cast<IStream*>(data);
  const uint64_t at = Position(stream), size = Size(stream);
  const int64_t target = int64_t(at) + n;
  if (target < 0) return -1;
  // A target inside the data already written is a plain move and overwrites nothing.
  if (uint64_t(target) <= size) return SeekTo(stream, uint64_t(target)) ? n : -1;
  // The fill must begin at the end of the data, not at the current position, or the zeros would
  // overwrite bytes already written.
  if (!SeekTo(stream, size)) return -1;
  static const uint8_t kZeros[4096] = {};
  // With size 10 and target 5010, left starts at 5000 and is written as 4096 and then 904 bytes.
  // The writes themselves carry the position to the target, so no seek follows.
  for (uint64_t left = uint64_t(target) - size; left > 0;) {
    const ULONG chunk = ULONG(left < sizeof kZeros ? left : sizeof kZeros);
    ULONG written = 0;
    if (FAILED(stream->Write(kZeros, chunk, &written)) || written != chunk) return -1;
    left -= chunk;
  }
  return n;
}

// Positions count from the first byte of the IStream. A negative n is rejected before the cast
// would turn it into a huge unsigned target.
OPJ_BOOL SeekStream(OPJ_OFF_T n, void* data) {
  return n >= 0 && SeekTo(static_cast<IStream*>(data), uint64_t(n)) ? OPJ_TRUE : OPJ_FALSE;
}

// --- Decoding ----------------------------------------------------------------

LResult DecodeJp2(Jp2Call& call, IStream* source, LCancelCheck& cancel) {
  const LOpenJpegLibrary& lib = call.lib;
  const uint64_t at = Position(source), size = Size(source);
  // Also covers a failed Stat, and keeps the length computed below from wrapping.
  if (size <= at) return L_FAILED;
  // OPJ_TRUE makes this an input stream. It is stored in the call at once, so the early returns
  // below leave its release to the destructor.
  call.stream = lib.opj_stream_default_create(OPJ_TRUE);
  if (!call.stream) return L_FAILED;
  // The null argument is the free function: destroying the library's stream leaves the IStream to
  // the job that owns it.
  lib.opj_stream_set_user_data(call.stream, source, nullptr);
  // The library cannot ask an IStream for its size, so it is told how many bytes remain from the
  // current position.
  lib.opj_stream_set_user_data_length(call.stream, size - at);
  lib.opj_stream_set_read_function(call.stream, ReadStream);
  lib.opj_stream_set_skip_function(call.stream, SkipInput);
  lib.opj_stream_set_seek_function(call.stream, SeekStream);
  opj_dparameters_t parameters;
  lib.opj_set_default_decoder_parameters(&parameters);
  call.codec = lib.opj_create_decompress(OPJ_CODEC_JP2);
  if (!call.codec) return L_FAILED;
  // The handler receives the address of this local, so it has to stay in scope across the header
  // and decode calls below.
  InfoContext info = {&cancel, 0, 0};
  lib.opj_set_info_handler(call.codec, OnOpenJpegInfo, &info);
  // Cancellation is polled between library calls; the message handler reports progress but does
  // not stop a call that is running.
  if (cancel.IsCancelled()) return L_CANCELLED;
  if (!lib.opj_setup_decoder(call.codec, &parameters)) return L_FAILED;
  if (cancel.IsCancelled()) return L_CANCELLED;
  // The header call allocates the image and hands it over through call.image; opj_decode then
  // fills in its sample planes.
  if (!lib.opj_read_header(call.stream, call.codec, &call.image) || !call.image) return L_FAILED;
  if (cancel.IsCancelled()) return L_CANCELLED;
  if (!lib.opj_decode(call.codec, call.stream, call.image)) return L_FAILED;
  return L_DONE;
}

// A component can be described by the header and still have no sample plane, so the pointer is
// tested along with the size.
bool HasSamples(const opj_image_comp_t& c) { return c.data && c.w > 0 && c.h > 0; }

LResult ConvertJp2Rgb(const opj_image_t& source, LImage& image, LCancelCheck& cancel) {
  const uint32_t count = source.numcomps;
  if (count != 3 && count != 4) return L_FAILED;
  const opj_image_comp_t* c = source.comps;
  // One index, first + x, addresses the samples of every component below, so they must all have
  // the size of the first. Subsampled RGB is refused here.
  for (uint32_t i = 0; i < count; ++i)
    if (!HasSamples(c[i]) || c[i].w != c[0].w || c[i].h != c[0].h) return L_FAILED;
  const int width = int(c[0].w), height = int(c[0].h);
  // A fourth component is taken as alpha. The format is chosen so that its bytes per pixel equal
  // count, which the row pointer relies on when it advances.
  if (!image.Allocate(count == 4 ? L_PIXEL_FORMAT_BGRA32 : L_PIXEL_FORMAT_BGR24, width, height)) return L_FAILED;
  uint8_t* bits = image.GetBits();
  if (!bits) return L_FAILED;
  for (int y = 0; y < height; ++y) {
    if (cancel.IsCancelled()) return L_CANCELLED;
    // The offset is computed in ptrdiff_t because row number times stride can exceed an int in a
    // large picture.
    uint8_t* row = bits + ptrdiff_t(y) * image.stride0;
    const size_t first = size_t(y) * size_t(width);
    for (int x = 0; x < width; ++x, row += count) {
      // Components come as red, green, blue and pixels are stored as blue, green, red: component 0
      // goes to byte 2 and component 2 to byte 0.
      for (uint32_t i = 0; i < 3; ++i) row[2 - i] = ScaleJ2kSample(c[i].data[first + x], c[i].prec, c[i].sgnd);
      if (count == 4) row[3] = ScaleJ2kSample(c[3].data[first + x], c[3].prec, c[3].sgnd);
    }
    cancel.SetProgress(double(y + 1) / height);
  }
  return L_DONE;
}

LResult ConvertJp2Grey(const opj_image_t& source, LImage& image, LCancelCheck& cancel) {
  if (source.numcomps != 1 || !HasSamples(source.comps[0])) return L_FAILED;
  const opj_image_comp_t& c = source.comps[0];
  const int width = int(c.w), height = int(c.h);
  // Grey is stored as three equal bytes per pixel, so the result has the same layout as a colour
  // picture without alpha.
  if (!image.Allocate(L_PIXEL_FORMAT_BGR24, width, height)) return L_FAILED;
  uint8_t* bits = image.GetBits();
  if (!bits) return L_FAILED;
  for (int y = 0; y < height; ++y) {
    if (cancel.IsCancelled()) return L_CANCELLED;
    uint8_t* row = bits + ptrdiff_t(y) * image.stride0;
    const int32_t* samples = c.data + size_t(y) * size_t(width);
    for (int x = 0; x < width; ++x, row += 3) row[0] = row[1] = row[2] = ScaleJ2kSample(samples[x], c.prec, c.sgnd);
    cancel.SetProgress(double(y + 1) / height);
  }
  return L_DONE;
}

// How many image pixels share one sample of a component along a side.
uint32_t SubsamplingFactor(uint32_t size, uint32_t samples) {
  // The library rounds a subsampled side up, so the plain quotient can be one too small. For 1921
  // pixels and 961 samples it is 1, but 1921 / 960 gives the right factor, 2. The caller must have
  // ruled out zero samples; a single sample skips the second division, which would be by zero.
  uint32_t factor = size / samples;
  if (factor * samples != size && samples > 1) {
    const uint32_t wider = size / (samples - 1);
    if (wider > factor) factor = wider;
  }
  return factor;
}

LResult ConvertJp2Ycc(const opj_image_t& source, LImage& image, LCancelCheck& cancel) {
  // The corners are unsigned, so an empty or reversed area has to be rejected before the
  // subtraction below can wrap.
  if (source.numcomps != 3 || source.x1 <= source.x0 || source.y1 <= source.y0) return L_FAILED;
  const uint32_t width = source.x1 - source.x0, height = source.y1 - source.y0;
  uint32_t across[3], down[3];
  bool full = true;
  for (int i = 0; i < 3; ++i) {
    const opj_image_comp_t& c = source.comps[i];
    // Must come before the factors are worked out, because SubsamplingFactor divides by the sample
    // counts.
    if (!HasSamples(c)) return L_FAILED;
    across[i] = SubsamplingFactor(width, c.w);
    down[i] = SubsamplingFactor(height, c.h);
    // Stays true when all three planes have the size of the picture; the pixel loop then indexes
    // them directly and the factors are not used.
    full = full && c.w == width && c.h == height;
  }
  // Up to 4 pixels across and 2 down may share a sample. The products are formed in 64 bits: 961
  // samples at factor 2 cover 1922 pixels, enough for a width of 1921, whose last pixel reads
  // sample 1920 / 2 = 960.
  if (!full)
    for (int i = 0; i < 3; ++i) {
      const opj_image_comp_t& c = source.comps[i];
      // Every pixel must find its sample inside the component.
      if (across[i] < 1 || across[i] > 4 || down[i] < 1 || down[i] > 2 || uint64_t(c.w) * across[i] < width ||
          uint64_t(c.h) * down[i] < height)
        return L_FAILED;
    }
  // Width and height are unsigned here but Allocate takes int, so larger values are refused
  // instead of turning negative.
  if (width > 0x7FFFFFFF || height > 0x7FFFFFFF || !image.Allocate(L_PIXEL_FORMAT_BGR24, int(width), int(height)))
    return L_FAILED;
  uint8_t* bits = image.GetBits();
  if (!bits) return L_FAILED;
  // Polls and reports about a hundred times per picture: every 10 rows at height 1080. Heights
  // below 200 give 1, which also keeps the modulo from dividing by zero.
  const uint32_t every = height / 100 > 1 ? height / 100 : 1;
  for (uint32_t y = 0; y < height; ++y) {
    if (y % every == 0) {
      if (cancel.IsCancelled()) return L_CANCELLED;
      cancel.SetProgress(double(y) / height);
    }
    uint8_t* row = bits + ptrdiff_t(y) * image.stride0;
    for (uint32_t x = 0; x < width; ++x, row += 3) {
      uint8_t v[3];
      for (int i = 0; i < 3; ++i) {
        const opj_image_comp_t& c = source.comps[i];
        // Subsampled planes are read by repeating samples, without interpolation. With both
        // factors 2 and 961 samples per row, pixel x = 7, y = 5 reads sample 2 * 961 + 3 = 1925.
        const size_t at = full ? size_t(y) * width + x : size_t(y / down[i]) * c.w + x / across[i];
        // Scaling brings signed and unsigned chroma alike to 0..255 with neutral at 128, the form
        // ConvertYccToRgb expects.
        v[i] = ScaleJ2kSample(c.data[at], c.prec, c.sgnd);
      }
      ConvertYccToRgb(v[0], v[1], v[2], &row[2], &row[1], &row[0]);
    }
  }
  // The loop's last report comes from the start of a row and stays below 1, so completion is
  // reported separately.
  cancel.SetProgress(1.0);
  return L_DONE;
}

// The colour space of a file the library did not name, from its own boxes.
bool ColourSpaceFromBoxes(IStream* stream, int* space) {
  uint8_t method = 0;
  // This reader and the ICC one below put the stream back where they found it, so each can search
  // from the start on its own.
  if (!ReadJp2ColourMethod(stream, &method)) return false;
  *space = OPJ_CLRSPC_UNKNOWN;
  // Method 1 names its colour space by number and carries no profile to look into. The space stays
  // unknown, and DecodeJpeg2000Image then fails in its switch.
  if (method == 1) return true;
  uint32_t signature = 0;
  if (!ReadJp2IccColourSpace(stream, &signature)) return false;
  // Any other signature also returns true with the space still unknown, so a profile that was read
  // but is not supported fails in the caller's switch.
  if (signature == 0x47524159)
    *space = OPJ_CLRSPC_GRAY;  // "GRAY"
  else if (signature == 0x52474220)
    *space = OPJ_CLRSPC_SRGB;  // "RGB "
  else if (signature == 0x59436272)
    *space = OPJ_CLRSPC_SYCC;  // "YCbr"
  return true;
}

// --- Encoding ----------------------------------------------------------------

LResult FillJp2Image(opj_image_t& target, LImage& image, LCancelCheck& cancel) {
  // Serves both as component count and as bytes per pixel, so 4 components need a BGRA32 image and
  // 3 a BGR24 one. EncodeJpeg2000Image converts other formats beforehand.
  const int count = int(target.numcomps);
  uint8_t* bits = image.GetBits();
  if (!bits) return L_FAILED;
  for (int y = 0; y < image.height; ++y) {
    if (cancel.IsCancelled()) return L_CANCELLED;
    const uint8_t* row = bits + ptrdiff_t(y) * image.stride0;
    const size_t first = size_t(y) * size_t(image.width);
    for (int x = 0; x < image.width; ++x, row += count) {
      // The components were created as unsigned 8-bit, so the bytes go in unchanged; just the
      // blue, green, red order is reversed.
      for (int i = 0; i < 3; ++i) target.comps[i].data[first + x] = row[2 - i];
      if (count == 4) target.comps[3].data[first + x] = row[3];
    }
    cancel.SetProgress(double(y + 1) / image.height);
  }
  return L_DONE;
}

// Expects call.lib to be bound and call.image to be filled. The codec and stream made here are
// left in the call for its destructor, on success as well as on failure.
LResult EncodeJp2(Jp2Call& call, int32_t mode, int32_t quality, IStream* sink, LCancelCheck& cancel) {
  const LOpenJpegLibrary& lib = call.lib;
  opj_cparameters_t parameters;
  lib.opj_set_default_encoder_parameters(&parameters);
  // Mode 0 allocates by rate and leaves the rates at the library's defaults, so quality has no
  // effect there. Mode 1 is driven by quality, and other modes fail before a codec exists.
  if (mode == 0) {
    parameters.cp_disto_alloc = 1;
  } else if (mode == 1) {
    // The library refuses fixed allocation without an allocation matrix:
    // the quality target alone sets the layer.
    parameters.cp_fixed_quality = 1;
    parameters.tcp_distoratio[0] = GetJ2kDistortionRatio(quality);
  } else {
    return L_FAILED;
  }
  // One layer, matching the single ratio set at index 0.
  parameters.tcp_numlayers = 1;
  const opj_image_t& image = *call.image;
  // Small pictures cannot be halved as often as the default asks, so the count is lowered to suit
  // the shorter side.
  parameters.numresolution = CountJ2kResolutions(int(image.x1 - image.x0), int(image.y1 - image.y0),
                                                 parameters.numresolution);
  call.codec = lib.opj_create_compress(OPJ_CODEC_JP2);
  if (!call.codec) return L_FAILED;
  InfoContext info = {&cancel, 0, 0};
  lib.opj_set_info_handler(call.codec, OnOpenJpegInfo, &info);
  if (!lib.opj_setup_encoder(call.codec, &parameters, call.image)) return L_FAILED;
  call.stream = lib.opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE);
  if (!call.stream) return L_FAILED;
  lib.opj_stream_set_user_data(call.stream, sink, nullptr);
  lib.opj_stream_set_write_function(call.stream, WriteStream);
  // The JP2 writer skips over the codestream box's header and returns later to fill in its length.
  // The sink therefore has to be seekable, and a skip past its end has to create real bytes.
  lib.opj_stream_set_skip_function(call.stream, SkipOutput);
  lib.opj_stream_set_seek_function(call.stream, SeekStream);
  if (cancel.IsCancelled()) return L_CANCELLED;
  // The library requires start, encode and end in this order; the box length is not final until
  // opj_end_compress has run.
  if (!lib.opj_start_compress(call.codec, call.image, call.stream) || !lib.opj_encode(call.codec, call.stream))
    return L_FAILED;
  cancel.SetProgress(0.666);
  if (!lib.opj_end_compress(call.codec, call.stream)) return L_FAILED;
  cancel.SetProgress(1.0);
  return L_DONE;
}

void SetStatus(LCancelCheck& cancel, const wchar_t* verb) {
  SetTextFormat(cancel, 0, L"%s %s image", verb, GetImageFileTypeInfo(L_IMAGE_FILE_JPEG2000)->displayName);
}

// Reads exactly n bytes.
bool ReadAll(IStream* stream, void* buffer, ULONG n) {
  // A short read fails, unlike in ReadStream, because the box parser cannot use part of a header.
  ULONG read = 0;
  return SUCCEEDED(stream->Read(buffer, n, &read)) && read == n;
}

// The first byte is widened before the shift, since 0x80 or more moved up by 24 would not fit an
// int. The bytes 00 00 01 02 give 258.
uint32_t BigEndian32(const uint8_t* b) { return uint32_t(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3]; }

// Walks the boxes from the stream's position up to end for one of the type;
// true with the stream just past its header and the end of its content.
bool FindBox(IStream* stream, uint64_t end, uint32_t type, uint64_t* contentEnd) {
  for (uint64_t at = Position(stream); at + 8 <= end;) {
    uint8_t header[8];
    if (!ReadAll(stream, header, 8)) return false;
    uint64_t length = BigEndian32(header), headerSize = 8;
    // A length of 1 means that the real 64-bit length follows the type, which makes the header 16
    // bytes long.
    if (length == 1) {
      uint8_t wide[8];
      if (!ReadAll(stream, wide, 8)) return false;
      length = uint64_t(BigEndian32(wide)) << 32 | BigEndian32(wide + 4);
      headerSize = 16;
    } else if (length == 0) {
      length = end - at;  // the last box runs to the end
    }
    // A length shorter than its own header could keep the walk from advancing, and one past end
    // would leave the enclosing box. Since at never exceeds end here, the subtraction cannot wrap.
    if (length < headerSize || length > end - at) return false;
    if (BigEndian32(header + 4) == type) {
      *contentEnd = at + length;
      return true;
    }
    // The length counts from the start of the box, header included, so it is added to at and not
    // to the stream's current position.
    at += length;
    if (!SeekTo(stream, at)) return false;
  }
  return false;
}

// The "colr" box's content: true with the stream at its first byte.
bool FindColourBox(IStream* stream, uint64_t* contentEnd) {
  const uint64_t end = Size(stream);
  uint64_t headerEnd = 0;
  // The search starts behind the 12-byte signature box that opens a JP2 file. The second search
  // continues from where the first left the stream and stops at headerEnd, so a colour box outside
  // the header box is not found.
  return SeekTo(stream, 12) && FindBox(stream, end, 0x6A703268, &headerEnd) &&  // "jp2h"
         FindBox(stream, headerEnd, 0x636F6C72, contentEnd);                    // "colr"
}

// Puts the stream back where it was when it goes out of scope.
struct KeepPosition {
  // The position is taken on construction, so this must be declared before the first seek of the
  // function it protects.
  explicit KeepPosition(IStream* s) : stream(s), at(Position(s)) {}
  ~KeepPosition() { SeekTo(stream, at); }
  IStream* stream;
  uint64_t at;
};

}  // namespace

// An empty colour box fails on the position test instead of yielding the first byte of the next
// box.
bool ReadJp2ColourMethod(IStream* stream, uint8_t* method) {
  if (!stream) return false;
  KeepPosition keep(stream);
  uint64_t end = 0;
  return FindColourBox(stream, &end) && Position(stream) < end && ReadAll(stream, method, 1);
}

bool ReadJp2IccColourSpace(IStream* stream, uint32_t* colourSpace) {
  if (!stream) return false;
  KeepPosition keep(stream);
  uint64_t end = 0;
  if (!FindColourBox(stream, &end)) return false;
  const uint64_t start = Position(stream);
  // Method, precedence and approximation, then the profile; its signature
  // "acsp" sits at profile offset 36, the data colour space at offset 16.
  if (end < start + 3 || end - start - 3 > (64u << 20)) return false;
  // Counts the three leading bytes as well; the limit above keeps it small enough for the ULONG
  // cast below.
  const size_t size = size_t(end - start);
  uint8_t* box = static_cast<uint8_t*>(malloc(size));
  bool found = false;
  if (box && ReadAll(stream, box, ULONG(size))) {
    // The signature is searched for rather than expected at one place. In a regular profile it is
    // found at i = 3 + 36 = 39, and the colour space is read at 39 - 20 = 19, which is 3 + 16.
    // Matches before i = 23 are passed over, since stepping back 20 bytes would leave the profile.
    for (size_t i = 3; i + 4 <= size && !found; ++i) {
      if (memcmp(box + i, "acsp", 4) != 0 || i < 3 + 20) continue;
      *colourSpace = BigEndian32(box + i - 20);
      found = true;
    }
  }
  // Also reached when malloc failed, since free accepts null.
  free(box);
  return found;
}

uint8_t ScaleJ2kSample(int32_t sample, uint32_t precision, bool isSigned) {
  // Precisions outside 1..31 give 0; this also keeps the shifts below within range.
  if (precision == 0 || precision > 31) return 0;
  int64_t value = sample;
  // Moves a signed range up to start at zero: at precision 8, -128 becomes 0 and 127 becomes 255.
  if (isSigned) value += int64_t(1) << (precision - 1);
  const int64_t top = (int64_t(1) << precision) - 1;
  if (value < 0) value = 0;
  if (value > top) value = top;
  if (precision == 8) return uint8_t(value);
  // Rounds to the nearest of 0..255. At precision 12, 2048 gives (522240 + 2047) / 4095 = 128. The
  // product can exceed 32 bits at high precisions, hence int64_t.
  return uint8_t((value * 255 + top / 2) / top);
}

void ConvertYccToRgb(uint8_t y, uint8_t cb, uint8_t cr, uint8_t* red, uint8_t* green, uint8_t* blue) {
  // Chroma 128 is neutral, so cb = cr = 128 returns y in all three channels.
  const double u = double(cb) - 128, v = double(cr) - 128;
  // Clamping comes before the cast, which drops the fraction. For y = 200 and cr = 180, red is
  // about 272.9 and becomes 255; green, with cb = 128, is 162.87 and becomes 162.
  const auto clamp = [](double x) { return uint8_t(x < 0 ? 0 : x > 255 ? 255 : x); };
  *red = clamp(y + 1.402524544179523 * v);
  *green = clamp(y - 0.344 * u - 0.714 * v);
  *blue = clamp(y + 1.773049645390071 * u);
}

int CountJ2kResolutions(int width, int height, int defaultCount) {
  const int side = width < height ? width : height;
  // Lowers the count until the shorter side holds at least 2 to that power. For 100 x 40 with a
  // default of 6, 40 is below 64 but not below 32, so 5 remains. Counts of 31 and more are reduced
  // before the shift is evaluated, and 1 is the floor for a positive default.
  int count = defaultCount;
  while (count > 1 && (count >= 31 || side < (1 << count))) --count;
  return count;
}

// Maps quality linearly to a signal-to-noise target in decibels: 0 gives 20, 90 gives 38 and 100
// gives 40. Values outside that range are not clamped.
float GetJ2kDistortionRatio(int32_t quality) { return float(20.0 + 0.2 * quality); }

// Sets one of the two outputs and leaves the other alone, so the caller has to keep both between
// messages.
bool ReadOpenJpegProgress(const char* message, uint32_t* parts, uint32_t* current) {
  if (!message) return false;
  uint32_t* target = nullptr;
  const char* digits = nullptr;
  if (strncmp(message, "Progress parts: ", 16) == 0) {
    target = parts;
    digits = message + 16;
  } else if (strncmp(message, "Progress: ", 10) == 0) {
    target = current;
    digits = message + 10;
  } else {
    return false;
  }
  uint32_t value = 0;
  // Stops at the first character that is not a digit, so a trailing line break does no harm; no
  // digits at all yields 0 and still counts as progress.
  for (; *digits >= '0' && *digits <= '9'; ++digits) value = value * 10 + uint32_t(*digits - '0');
  *target = value;
  return true;
}

LResult DecodeJpeg2000Image(LImageDecodeJob& job, LCancelCheck& cancel) {
  SetStatus(cancel, L"Decoding");
  IStream* source = job.Stream();
  if (!source || !job.image) return L_FAILED;
  // Declared before anything is loaded, so every return below releases the library and its
  // objects.
  Jp2Call call;
  {
    // The second number is the length of the range, not its end: loading takes 0 to 0.25, decoding
    // runs to 0.75 and conversion to 1.
    LProgressRange range(cancel, 0.0, 0.25);
    if (!LoadOpenJpegLibrary(&call.lib, job.componentPath)) return L_FAILED;
    range.SetProgress(1.0);
  }
  LResult status = L_DONE;
  {
    LProgressRange range(cancel, 0.25, 0.5);
    status = DecodeJp2(call, source, range);
  }
  if (status != L_DONE) return status;
  int space = call.image->color_space;
  // The file's boxes are consulted just when the library reports the space as unknown; a space it
  // did name is taken as it is.
  if (space == OPJ_CLRSPC_UNKNOWN && !ColourSpaceFromBoxes(source, &space)) return L_FAILED;
  LProgressRange range(cancel, 0.75, 0.25);
  switch (space) {
    case OPJ_CLRSPC_SRGB: status = ConvertJp2Rgb(*call.image, *job.image, range); break;
    case OPJ_CLRSPC_GRAY: status = ConvertJp2Grey(*call.image, *job.image, range); break;
    case OPJ_CLRSPC_SYCC: status = ConvertJp2Ycc(*call.image, *job.image, range); break;
    default: status = L_FAILED;
  }
  // Counts 8 bits per component whatever their real precision: 8 for grey, 24 or 32 for RGB. It
  // describes the source, so grey gives 8 although its pixels are stored as BGR24.
  if (status == L_DONE) job.sourceDepth = int32_t(call.image->numcomps * 8);
  return status;
}

LResult EncodeJpeg2000Image(LImageEncodeJob& job, LCancelCheck& cancel) {
  SetStatus(cancel, L"Encoding");
  IStream* sink = job.Stream();
  if (!sink || !job.image || !job.image->IsValid()) return L_FAILED;
  // Two integers, mode and then quality. Without settings the defaults are mode 1 and quality 90.
  const int32_t* settings = static_cast<const int32_t*>(job.settings);
  const int32_t mode = settings ? settings[0] : 1, quality = settings ? settings[1] : 90;
  Jp2Call call;
  {
    LProgressRange range(cancel, 0.0, 0.1);
    if (!LoadOpenJpegLibrary(&call.lib, job.componentPath)) return L_FAILED;
    range.SetProgress(1.0);
  }
  // Declared outside the block because image may point to it until the samples have been copied.
  LImage converted;
  LImage* image = job.image;
  if (image->format != L_PIXEL_FORMAT_BGRA32 && image->format != L_PIXEL_FORMAT_BGR24) {
    // RGB565 has no alpha to keep, so three components are enough; the remaining formats go
    // through BGRA32.
    const int target = image->format == L_PIXEL_FORMAT_RGB565 ? L_PIXEL_FORMAT_BGR24 : L_PIXEL_FORMAT_BGRA32;
    LImageInfo info;
    info.Init(target, image->width, image->height);
    if (!converted.Create(info) || !ConvertImage(*image, converted)) return L_FAILED;
    image = &converted;
  }
  const uint32_t count = image->format == L_PIXEL_FORMAT_BGRA32 ? 4 : 3;
  opj_image_cmptparm_t components[4];
  memset(components, 0, sizeof components);
  for (uint32_t i = 0; i < count; ++i) {
    // Spacing 1 in both directions means no subsampling, so each plane holds one sample per pixel,
    // as FillJp2Image assumes.
    components[i].dx = components[i].dy = 1;
    components[i].w = OPJ_UINT32(image->width);
    components[i].h = OPJ_UINT32(image->height);
    components[i].prec = 8;
    components[i].sgnd = 0;
  }
  call.image = call.lib.opj_image_create(count, components, OPJ_CLRSPC_SRGB);
  if (!call.image) return L_FAILED;
  // The area is not derived from the component sizes and has to be set by hand; EncodeJp2 reads it
  // to choose the number of resolutions.
  call.image->x0 = call.image->y0 = 0;
  call.image->x1 = OPJ_UINT32(image->width);
  call.image->y1 = OPJ_UINT32(image->height);
  LResult status = L_DONE;
  {
    LProgressRange range(cancel, 0.1, 0.25);
    status = FillJp2Image(*call.image, *image, range);
  }
  if (status != L_DONE) return status;
  LProgressRange range(cancel, 0.35, 0.65);
  return EncodeJp2(call, mode, quality, sink, range);
}

// Loads the third-party libraries that the build installs into deps/bin by
// name, the way the program binds them at run time, and calls into each one:
// a version query and at least one entry point that does real work.
#include <windows.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/imgutils.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
#include <openjpeg.h>
#include <zlib.h>
}
#include <GL/glew.h>

#include <gtest/gtest.h>

#include "KTestSupport.h"

#include <cstring>
#include <string>

namespace {

// One DLL of the folder KESTROVA_DEPS_BIN names, loaded with the altered
// search path so that it finds its sibling DLLs in the same folder, and freed
// at the end of the scope.
class Library {
 public:
  // LoadLibraryExW defines the altered search path only for an absolute file name, so the folder
  // in the environment variable has to be absolute. A failed load raises nothing here: the object
  // is still built, and callers have to check Loaded() before relying on it.
  explicit Library(const std::wstring& name)
      : module_(LoadLibraryExW((ktest::FolderFromEnvironment(L"KESTROVA_DEPS_BIN") + L"\\" + name).c_str(), nullptr,
                               LOAD_WITH_ALTERED_SEARCH_PATH)),
        error_(module_ ? 0 : GetLastError()) {}
  ~Library() {
    if (module_) FreeLibrary(module_);
  }
  // A copy would call FreeLibrary a second time for a single load. Declaring these also suppresses
  // the move operations, so a Library stays where it was constructed.
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  bool Loaded() const { return module_ != nullptr; }
  // The system's error code when the load failed (126: a DLL it needs is missing).
  DWORD Error() const { return error_; }
  // Gives nullptr both when the library didn't load and when it lacks the export, so a test can
  // bind everything first and check all the pointers in one assertion. F isn't checked against the
  // real function, which is why BIND takes it from the header's declaration. The pointer is usable
  // only while this Library lives.
  template <class F>
  F Get(const char* name) const {
    return module_ ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module_, name))) : nullptr;
  }

 private:
  // Has to stay declared before error_: members are initialised in declaration order, and error_
  // both tests module_ and reads the error code that the load has just set.
  HMODULE module_;
  DWORD error_;
};

// The export of the same name, typed from its declaration in the header.
#define BIND(library, function) (library).Get<decltype(&function)>(#function)

// The major version comes from the headers the test is compiled with, so a major of 60 for avutil
// gives "avutil-60.dll". A DLL of another major has another file name and shows up as a failed
// load.
std::wstring VersionedName(const wchar_t* base, int major) {
  return std::wstring(base) + L"-" + std::to_wstring(major) + L".dll";
}

// Members are destroyed in reverse order, so avformat is released first and avutil last. Each test
// keeps one of these alive for as long as it uses functions bound from it.
struct FfmpegLibraries {
  // The order the program loads them in: each after the ones it needs.
  Library avutil{VersionedName(L"avutil", LIBAVUTIL_VERSION_MAJOR)};
  Library swscale{VersionedName(L"swscale", LIBSWSCALE_VERSION_MAJOR)};
  Library swresample{VersionedName(L"swresample", LIBSWRESAMPLE_VERSION_MAJOR)};
  Library avcodec{VersionedName(L"avcodec", LIBAVCODEC_VERSION_MAJOR)};
  Library avformat{VersionedName(L"avformat", LIBAVFORMAT_VERSION_MAJOR)};
};

TEST(Ffmpeg, LibrariesLoadByNameAndMatchTheirHeaders) {
  FfmpegLibraries ff;
  // The table is filled before any load has been checked. That works because BIND gives a null
  // pointer for a library that is absent, and the loop below looks at Loaded() first.
  struct Case {
    const char* name;
    const Library& library;
    unsigned (*version)();
    unsigned expected;
  } cases[] = {
      {"avutil", ff.avutil, BIND(ff.avutil, avutil_version), LIBAVUTIL_VERSION_INT},
      {"swscale", ff.swscale, BIND(ff.swscale, swscale_version), LIBSWSCALE_VERSION_INT},
      {"swresample", ff.swresample, BIND(ff.swresample, swresample_version), LIBSWRESAMPLE_VERSION_INT},
      {"avcodec", ff.avcodec, BIND(ff.avcodec, avcodec_version), LIBAVCODEC_VERSION_INT},
      {"avformat", ff.avformat, BIND(ff.avformat, avformat_version), LIBAVFORMAT_VERSION_INT},
  };
  // The order of the checks matters: a failed load is reported with its system error, then a
  // missing export by name, and only then is the pointer called.
  for (const Case& c : cases) {
    ASSERT_TRUE(c.library.Loaded()) << c.name << ": error " << c.library.Error();
    ASSERT_NE(c.version, nullptr) << c.name;
    // The integer packs major, minor and micro as major << 16 | minor << 8 | micro, so 60.3.100 is
    // 3933028. The file name pins only the major number; this comparison also fails when minor or
    // micro differ from the headers.
    EXPECT_EQ(c.version(), c.expected) << c.name;
  }
  // The build links no GPL code: the program loads these libraries as they are.
  auto license = BIND(ff.avcodec, avcodec_license);
  ASSERT_NE(license, nullptr);
  // The string reflects the options the DLL was configured with, so an exact match also fails for
  // a build switched to version 3 of the licence or to nonfree parts.
  EXPECT_STREQ(license(), "LGPL version 2.1 or later");
}

// FFmpeg's lookups find only components that were compiled in, so a failure here points at the
// configuration of the library build rather than at a damaged DLL.
TEST(Ffmpeg, FindsNativeCodecsMuxersDemuxersAndParsersByName) {
  FfmpegLibraries ff;
  auto findEncoder = BIND(ff.avcodec, avcodec_find_encoder_by_name);
  auto findDecoder = BIND(ff.avcodec, avcodec_find_decoder_by_name);
  auto parserInit = BIND(ff.avcodec, av_parser_init);
  auto parserClose = BIND(ff.avcodec, av_parser_close);
  auto guessFormat = BIND(ff.avformat, av_guess_format);
  auto findInput = BIND(ff.avformat, av_find_input_format);
  ASSERT_TRUE(findEncoder && findDecoder && parserInit && parserClose && guessFormat && findInput);

  // Every encoder the export formats ask FFmpeg for (the build carries only
  // those): video, sound and subtitle tracks.
  for (const char* name :
       {"mpeg1video",    "mpeg2video", "mpeg4",     "h263",      "h263p",  "flv",  "rv20", "wmv2", "dvvideo", "huffyuv",
        "mjpeg",         "amv",        "gif",       "apng",      "png",    "mp2",  "aac",  "ac3",  "vorbis",  "wmav2",
        "adpcm_ima_amv", "pcm_bluray", "pcm_s16le", "pcm_s16be", "dvdsub", "text", "ssa"}) {
    // A missing encoder ends the test, because the name is read through the pointer next. Missing
    // decoders and demuxers are only recorded, so one run lists all of those.
    const AVCodec* codec = findEncoder(name);
    ASSERT_NE(codec, nullptr) << "encoder " << name;
    EXPECT_STREQ(codec->name, name);
  }
  // Decoders of the files people import, from cameras, phones, editors,
  // the web and old Windows and QuickTime clips.
  for (const char* name :
       {"h264",     "hevc",      "mpeg1video", "mpeg2video", "mpeg4",    "msmpeg4", "vp6f",  "vp8",  "vp9",
        "prores",   "dnxhd",     "dvvideo",    "wmv3",       "vc1",      "theora",  "rv40",  "flv",  "mjpeg",
        "png",      "gif",       "apng",       "qtrle",      "rawvideo", "aac",     "mp3",   "ac3",  "eac3",
        "vorbis",   "opus",      "flac",       "alac",       "wmav2",    "wmapro",  "amrnb", "cook", "adpcm_ima_wav",
        "adpcm_ms", "pcm_s16le", "pcm_s24be",  "pcm_f32le",  "pcm_alaw", "dvdsub"})
    EXPECT_NE(findDecoder(name), nullptr) << "decoder " << name;
  // Outside libraries are not part of this build; unknown names give null.
  for (const char* name : {"libx264", "libvpx", "libmp3lame", "no-such-codec"})
    EXPECT_EQ(findEncoder(name), nullptr) << name;

  // The containers the export chooses by name, and those it guesses from the
  // output file's extension.
  struct MuxerCase {
    // Each row sets either shortName or fileName and leaves the other null, so that the guess
    // rests on one of them alone.
    const char* shortName;
    const char* fileName;
    // This is the muxer's own name, which need not resemble the extension: "clip.wmv" gives "asf",
    // "clip.m4v" gives "ipod" and "clip.m2ts" gives "mpegts".
    const char* expected;
  } muxers[] = {
      {"mp4", nullptr, "mp4"},          {"mov", nullptr, "mov"},        {"psp", nullptr, "psp"},
      {"ipod", nullptr, "ipod"},        {"flv", nullptr, "flv"},        {"matroska", nullptr, "matroska"},
      {"ogg", nullptr, "ogg"},          {"webm", nullptr, "webm"},      {"asf", nullptr, "asf"},
      {"dvd", nullptr, "dvd"},          {"mpeg", nullptr, "mpeg"},      {"avi", nullptr, "avi"},
      {nullptr, "clip.avi", "avi"},     {nullptr, "clip.wmv", "asf"},   {nullptr, "clip.asf", "asf"},
      {nullptr, "clip.mpg", "mpeg"},    {nullptr, "clip.3gp", "3gp"},   {nullptr, "clip.mp4", "mp4"},
      {nullptr, "clip.m4v", "ipod"},    {nullptr, "clip.mov", "mov"},   {nullptr, "clip.flv", "flv"},
      {nullptr, "clip.rm", "rm"},       {nullptr, "clip.gif", "gif"},   {nullptr, "clip.dv", "dv"},
      {nullptr, "clip.m2ts", "mpegts"}, {nullptr, "clip.ts", "mpegts"}, {nullptr, "clip.mkv", "matroska"},
      {nullptr, "clip.ogv", "ogv"},     {nullptr, "clip.webm", "webm"}, {nullptr, "clip.amv", "amv"},
      {nullptr, "clip.apng", "apng"},   {"swf", nullptr, "swf"},
  };
  for (const MuxerCase& m : muxers) {
    const AVOutputFormat* format = guessFormat(m.shortName, m.fileName, nullptr);
    // The message picks whichever of the two strings is set, since streaming a null C string is
    // not allowed.
    ASSERT_NE(format, nullptr) << (m.shortName ? m.shortName : m.fileName);
    EXPECT_STREQ(format->name, m.expected);
  }
  // With no file name or MIME type to fall back on, an unknown short name has to give null and not
  // some default container.
  EXPECT_EQ(guessFormat("no-such-format", nullptr, nullptr), nullptr);

  // Only presence is checked here, not the name: a demuxer can be registered under a
  // comma-separated list, as "matroska" is together with "webm", so comparing names would fail for
  // a demuxer that was found.
  for (const char* name :
       {"mov", "avi",  "asf",  "matroska", "mpeg", "mpegts", "mpegvideo", "h264",         "hevc", "dv",  "flv",
        "swf", "rm",   "ogg",  "mxf",      "gif",  "apng",   "image2",    "yuv4mpegpipe", "mp3",  "aac", "ac3",
        "wav", "aiff", "flac", "amr",      "caf",  "w64",    "au"})
    EXPECT_NE(findInput(name), nullptr) << "demuxer " << name;

  // av_parser_close accepts null, so a parser that is absent is reported and the loop still goes
  // on to the next one.
  for (AVCodecID id : {AV_CODEC_ID_H264, AV_CODEC_ID_MPEG4, AV_CODEC_ID_AAC, AV_CODEC_ID_MP3}) {
    AVCodecParserContext* parser = parserInit(id);
    EXPECT_NE(parser, nullptr) << "parser " << id;
    parserClose(parser);
  }
}

TEST(Ffmpeg, EncodesAFrameOnTwoThreadsAndOpensAnMp4Muxer) {
  FfmpegLibraries ff;
  auto findEncoder = BIND(ff.avcodec, avcodec_find_encoder_by_name);
  auto allocContext = BIND(ff.avcodec, avcodec_alloc_context3);
  auto openCodec = BIND(ff.avcodec, avcodec_open2);
  auto freeContext = BIND(ff.avcodec, avcodec_free_context);
  auto sendFrame = BIND(ff.avcodec, avcodec_send_frame);
  auto receivePacket = BIND(ff.avcodec, avcodec_receive_packet);
  auto allocPacket = BIND(ff.avcodec, av_packet_alloc);
  auto freePacket = BIND(ff.avcodec, av_packet_free);
  auto allocFrame = BIND(ff.avutil, av_frame_alloc);
  auto frameBuffer = BIND(ff.avutil, av_frame_get_buffer);
  auto freeFrame = BIND(ff.avutil, av_frame_free);
  auto allocOutput = BIND(ff.avformat, avformat_alloc_output_context2);
  auto freeFormat = BIND(ff.avformat, avformat_free_context);
  auto newStream = BIND(ff.avformat, avformat_new_stream);
  ASSERT_TRUE(findEncoder && allocContext && openCodec && freeContext && sendFrame && receivePacket && allocPacket &&
              freePacket && allocFrame && frameBuffer && freeFrame && allocOutput && freeFormat && newStream);

  const AVCodec* codec = findEncoder("mpeg4");
  ASSERT_NE(codec, nullptr);
  AVCodecContext* context = allocContext(codec);
  ASSERT_NE(context, nullptr);
  // Size, pixel format, time base and thread count have to be in place before avcodec_open2, which
  // sets the encoder up from them.
  context->width = 64;
  context->height = 48;
  context->pix_fmt = AV_PIX_FMT_YUV420P;
  context->time_base = AVRational{1, 25};
  context->thread_count = 2;  // slice threads run on Windows threads
  ASSERT_EQ(openCodec(context, codec, nullptr), 0);

  AVFrame* frame = allocFrame();
  AVPacket* packet = allocPacket();
  ASSERT_TRUE(frame && packet);
  // av_frame_get_buffer works out the planes from format, width and height, so these come before
  // it. The alignment argument of 0 lets FFmpeg choose one.
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = 64;
  frame->height = 48;
  frame->pts = 0;
  ASSERT_EQ(frameBuffer(frame, 0), 0);
  // In 4:2:0 the two chroma planes have half the width and height, 32 x 24 for a 64 x 48 picture.
  // Luma rises by 4 a row from 16 to 204, and chroma stays at the neutral 128. Rows are filled one
  // at a time because linesize may be wider than the picture.
  for (int plane = 0; plane < 3; ++plane)
    for (int y = 0; y < (plane ? 24 : 48); ++y)
      memset(frame->data[plane] + y * frame->linesize[plane], plane ? 128 : 16 + y * 4, plane ? 32 : 64);
  EXPECT_EQ(sendFrame(context, frame), 0);
  // Sending null ends the input. Without it the encoder may hold the frame back and answer the
  // receive call below with "try again" instead of a packet.
  EXPECT_EQ(sendFrame(context, nullptr), 0);  // drain
  ASSERT_EQ(receivePacket(context, packet), 0);
  EXPECT_GT(packet->size, 0);
  // The first frame has no earlier picture to be predicted from, so its packet must be marked as a
  // key frame.
  EXPECT_TRUE(packet->flags & AV_PKT_FLAG_KEY);
  // These free functions take the address of the pointer and set it to null.
  freePacket(&packet);
  freeFrame(&frame);
  freeContext(&context);

  // The file name is only recorded in the context. No output is opened and no header is written,
  // so the test leaves no clip.mp4 behind.
  AVFormatContext* output = nullptr;
  ASSERT_GE(allocOutput(&output, nullptr, "mp4", "clip.mp4"), 0);
  ASSERT_NE(output, nullptr);
  EXPECT_STREQ(output->oformat->name, "mp4");
  // The stream belongs to the output context and goes with it in freeFormat, so it is not released
  // separately.
  EXPECT_NE(newStream(output, nullptr), nullptr);
  freeFormat(output);
}

TEST(OpenJpeg, CreatesJp2CompressorAndDecompressor) {
  Library lib(L"libopenjp2.dll");
  ASSERT_TRUE(lib.Loaded()) << lib.Error();
  auto version = BIND(lib, opj_version);
  auto createCompress = BIND(lib, opj_create_compress);
  auto createDecompress = BIND(lib, opj_create_decompress);
  auto destroy = BIND(lib, opj_destroy_codec);
  ASSERT_TRUE(version && createCompress && createDecompress && destroy);
  // The version string is rebuilt from the header's three numbers, so a DLL that differs only in
  // its build number fails too.
  EXPECT_EQ(std::string(version()), std::to_string(OPJ_VERSION_MAJOR) + "." + std::to_string(OPJ_VERSION_MINOR) + "." +
                                        std::to_string(OPJ_VERSION_BUILD));
  // Both codecs are created before the first pass, as the elements of the list. A null one is
  // reported and skipped, and the other is still destroyed.
  for (opj_codec_t* codec : {createCompress(OPJ_CODEC_JP2), createDecompress(OPJ_CODEC_JP2)}) {
    EXPECT_NE(codec, nullptr);
    if (codec) destroy(codec);
  }
}

TEST(Zlib, CompressesAndRestoresABlock) {
  Library lib(L"zlib1.dll");
  ASSERT_TRUE(lib.Loaded()) << lib.Error();
  auto version = BIND(lib, zlibVersion);
  auto bound = BIND(lib, compressBound);
  auto compressBlock = BIND(lib, compress);
  auto uncompressBlock = BIND(lib, uncompress);
  ASSERT_TRUE(version && bound && compressBlock && uncompressBlock);
  EXPECT_STREQ(version(), ZLIB_VERSION);

  std::string input;
  // The text repeats every 97 lines, or 863 bytes, well inside deflate's 32 KB window. The 4096
  // lines make 36,434 bytes, which have to pack into fewer than 9,108.
  for (int i = 0; i < 4096; ++i) input += "frame " + std::to_string(i % 97) + "\n";
  // compressBound gives the worst-case size for this input, so compress can't run out of room.
  std::string packed(bound(static_cast<uLong>(input.size())), '\0');
  // The size goes in as the capacity of the buffer and comes back as the number of bytes written.
  // Later calls therefore pass packedSize, not packed.size().
  uLongf packedSize = static_cast<uLongf>(packed.size());
  ASSERT_EQ(compressBlock(reinterpret_cast<Bytef*>(&packed[0]), &packedSize,
                          reinterpret_cast<const Bytef*>(input.data()), static_cast<uLong>(input.size())),
            Z_OK);
  EXPECT_LT(packedSize, input.size() / 4);

  std::string output(input.size(), '\0');
  uLongf outputSize = static_cast<uLongf>(output.size());
  ASSERT_EQ(uncompressBlock(reinterpret_cast<Bytef*>(&output[0]), &outputSize,
                            reinterpret_cast<const Bytef*>(packed.data()), packedSize),
            Z_OK);
  EXPECT_EQ(outputSize, input.size());
  EXPECT_EQ(output, input);
  // A damaged stream is refused, not "restored".
  packed[packedSize / 2] ^= 0x55;
  // The previous call overwrote outputSize with its result, so the capacity is set again before
  // the buffer is reused.
  outputSize = static_cast<uLongf>(output.size());
  // Damage that still decodes as deflate data is caught by the checksum at the end of the zlib
  // stream.
  EXPECT_NE(uncompressBlock(reinterpret_cast<Bytef*>(&output[0]), &outputSize,
                            reinterpret_cast<const Bytef*>(packed.data()), packedSize),
            Z_OK);
}

TEST(Glew, ReportsItsVersionAndNeedsACurrentContext) {
  Library lib(L"glew32.dll");
  ASSERT_TRUE(lib.Loaded()) << lib.Error();
  auto getString = BIND(lib, glewGetString);
  auto init = BIND(lib, glewInit);
  auto errorString = BIND(lib, glewGetErrorString);
  ASSERT_TRUE(getString && init && errorString);
  // The header carries no version number: the library is of the 2.x interface.
  const char* version = reinterpret_cast<const char*>(getString(GLEW_VERSION));
  const char* major = reinterpret_cast<const char*>(getString(GLEW_VERSION_MAJOR));
  ASSERT_TRUE(version && major);
  EXPECT_STREQ(major, "2");
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(std::string(version).rfind("2.", 0), 0u) << version;
  // Without a current OpenGL context there is nothing to resolve against.
  const GLenum result = init();
  // Only failure is required, not a particular code, and the code returned must have a text that
  // can be shown.
  EXPECT_NE(result, static_cast<GLenum>(GLEW_OK));
  EXPECT_NE(errorString(result), nullptr);
}

}  // namespace

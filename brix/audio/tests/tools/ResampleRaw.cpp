// Converts raw interleaved float32 samples to another rate, for checks of
// the converters with outside tools: through the resampling effect (exact or
// approximate ratio) or through the rate-converting sink.
//
//   resample_raw IN OUT IN_RATE CHANNELS OUT_RATE stream|approximate|sink [...]
#include "RawSamples.h"
#include "audio/LSampleConvert.h"

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// Borrows the open file: Convert closes it, so the sink must be released before that.
class FileSink : public LSampleSink {
 public:
  FileSink(int32_t rate, int channels, FILE* file) : LSampleSink(rate, channels), file_(file) {}
  void Write(const float* samples, int frames) override {
    // One element is a whole frame, so fwrite's count is in frames, like framesWritten_.
    fwrite(samples, sizeof(float) * Channels(), frames, file_);
    framesWritten_ += frames;
  }

 private:
  FILE* file_;
};

// One job; 0 done, 1 failed.
int Convert(wchar_t** argv) {
  const int32_t inRate = _wtoi(argv[3]), outRate = _wtoi(argv[5]);
  const int channels = _wtoi(argv[4]);
  const std::wstring mode = argv[6];
  FILE* in = _wfopen(argv[1], L"rb");
  FILE* out = _wfopen(argv[2], L"wb");
  if (!in || !out || channels < 1) {
    fwprintf(stderr, L"cannot open the files\n");
    return 1;
  }
  std::vector<float> samples;
  float block[4096];
  size_t n;
  while ((n = fread(block, sizeof(float), 4096, in)) > 0) samples.insert(samples.end(), block, block + n);
  fclose(in);
  // Integer division drops a trailing partial frame: 7 stereo samples make 3 frames.
  const int32_t frames = static_cast<int32_t>(samples.size() / channels);

  if (mode == L"sink") {
    LSampleSinkRef sink = LSampleSinkRef::FromPointer(new FileSink(outRate, channels, out));
    // From here on sink takes frames at inRate, although FileSink was made for outRate; the loop
    // below therefore counts input frames.
    AdaptSinkToFormat(inRate, channels, sink);
    for (int32_t done = 0; done < frames; done += L_SAMPLE_BLOCK_FRAMES) {
      const int count = frames - done < L_SAMPLE_BLOCK_FRAMES ? frames - done : L_SAMPLE_BLOCK_FRAMES;
      sink->Write(samples.data() + static_cast<size_t>(done) * channels, count);
    }
    sink.Release();  // flushes the filter into the file
  } else {
    LSampleStreamRef stream;
    stream = LResampleEffect(outRate, mode == L"approximate")
                 .CreateStream(LSampleStreamRef::FromPointer(new MemoryStream(inRate, channels, samples)));
    if (stream.IsBad()) {
      fwprintf(stderr, L"no resampler (status %d)\n", stream->Status());
      return 1;
    }
    std::vector<float> buffer(static_cast<size_t>(L_SAMPLE_BLOCK_FRAMES) * channels);
    // This length belongs to the resampled stream, so this loop counts output frames, unlike the
    // sink branch.
    const int32_t length = stream->GetLength();
    for (int32_t done = 0; done < length; done += L_SAMPLE_BLOCK_FRAMES) {
      const int count = length - done < L_SAMPLE_BLOCK_FRAMES ? length - done : L_SAMPLE_BLOCK_FRAMES;
      stream->Read(buffer.data(), count);
      fwrite(buffer.data(), sizeof(float) * channels, count, out);
    }
  }
  // Must follow the sink's release, which still writes to out. A failure while fclose flushes its
  // buffer fails the job.
  return fclose(out) == 0 ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // A job takes six arguments, so argc is 7 for one job and 13 for two.
  if (argc < 7 || (argc - 1) % 6 != 0) {
    fwprintf(stderr, L"usage: resample_raw IN OUT IN_RATE CHANNELS OUT_RATE stream|approximate|sink ...\n");
    return 2;
  }
  // The shift by job - 1 puts a job's IN at argv[1] inside Convert: for the second job, job is 7
  // and argv[7] becomes argv[1]. The first failure skips the remaining jobs.
  for (int job = 1; job < argc; job += 6)
    if (Convert(argv + job - 1) != 0) return 1;
  return 0;
}

// Speed of the background render ("-bgproc -render_apng") on scene A at
// 1920 x 1080 and 30 fps, beside the renderer alone on the same frames. The
// scene is saved as a project file and rendered by RunBackgroundRender, the
// routine of "-bgproc" (loading, the composition source, the render-ahead
// thread, the output opened for APNG, the encode loop, one PNG encoding per
// frame), in turns with the composition source pulled on its own as export
// pulls it; then the PNG encoding of one rendered frame on its own, which
// the APNG sink does once per frame. bench/background_render.sh runs it on
// one processor beside ffmpeg's APNG encoder on the same frames.
// Run: build/wine-run build/bench/bench_background_render.exe [frames] [RAW-OUT]
//   RAW-OUT: the rendered frames as raw BGRA, for the peer.
#include "ANBackgroundRender.h"
#include "BenchClock.h"
#include "BenchSceneA.h"
#include "effects/ANEffectsServices.h"
#include "gen/LCancelCheck.h"
#include "gen/LPath.h"
#include "gen/LStream.h"
#include "image/LImageFile.h"
#include "media/LFrameSource.h"
#include "model/ANProjectFile.h"
#include "product/LProductServices.h"
#include "render/ANCompositionSource.h"
#include "render/ANRenderServices.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 1920, kHeight = 1080;
constexpr double kRate = 30;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The composition source pulled to its end: seconds (the encoding not
// counted); the frames go to raw when it is open, and with encodeMs each
// frame is also encoded as a PNG in memory, as the APNG sink does, and the
// mean encoding time is given.
double RenderAlone(ANProject* project, ANComposition* comp, int frames, FILE* raw, double* encodeMs) {
  LVideoFormat format;
  format.frameFormat.Init(L_PIXEL_FORMAT_BGRA32, kWidth, kHeight);
  format.frameRate = kRate;
  LFrameSourceRef source;
  CreateCompositionSource(&source, project, comp, format, 1);
  LVideoFrame frame;
  double seconds = 0, encoding = 0;
  size_t bytes = 0;
  int got = 0;
  for (; got < frames; ++got) {
    const double t0 = Now();
    if (!source->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT)) break;
    seconds += Now() - t0;
    if (raw) fwrite(frame.image.GetBits(), 1, size_t(frame.image.stride0) * kHeight, raw);
    if (encodeMs) {
      LByteBlock png;
      const double e0 = Now();
      SaveImageToMemoryAsPng(frame.image, &png);
      encoding += Now() - e0;
      bytes += png.length;
      free(png.data);
    }
  }
  if (got != frames) fprintf(stderr, "the source gave %d frames of %d\n", got, frames);
  if (encodeMs && got) {
    *encodeMs = encoding * 1e3 / got;
    printf("  PNG encoding of every frame on its own: %.1f ms per frame, %zu bytes per frame\n", *encodeMs,
           bytes / got);
  }
  return seconds;
}

double RenderInBackground(const std::wstring& project, const std::wstring& out) {
  const std::vector<const wchar_t*> args = {L"bench", L"-render_apng", L"1920",    L"1080",
                                            L"30",    project.c_str(), out.c_str()};
  LNeverCancel never;
  const double t0 = Now();
  const LResult result = RunBackgroundRender(never, args.data(), int(args.size()));
  const double seconds = Now() - t0;
  if (result != L_DONE) {
    fprintf(stderr, "the background render failed (%d)\n", int(result));
    exit(1);
  }
  return seconds;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  InstallProductServices();
  InstallRenderServices();
  InstallEffectsServices();
  const int frames = argc > 1 ? _wtoi(argv[1]) : 60;
  if (frames < 1) return 2;
  wchar_t folder[MAX_PATH];
  GetLongTempFolder(folder);
  const std::wstring project = std::wstring(folder) + L"\\bench_background_render.apj";
  const std::wstring out = std::wstring(folder) + L"\\bench_background_render.png";
  ANProject scene;
  ANComposition* comp = BuildBenchSceneA(&scene, int32_t(frames * 1000 / kRate));
  ANProjectFile file;
  if (!file.Save(project.c_str(), &scene, nullptr, true)) {
    fprintf(stderr, "cannot save the scene\n");
    return 1;
  }
  if (argc > 2) {
    FILE* raw = _wfopen(argv[2], L"wb");
    if (!raw) return 1;
    RenderAlone(&scene, comp, frames, raw, nullptr);
    fclose(raw);
  }
  printf("scene A, %d frames of %d x %d: the renderer alone and the background render to APNG, in turns\n", frames,
         kWidth, kHeight);
  std::vector<double> alone, background;
  double encodeMs = 0;
  for (int round = 0; round < 3; ++round) {
    alone.push_back(frames / RenderAlone(&scene, comp, frames, nullptr, round == 0 ? &encodeMs : nullptr));
    background.push_back(frames / RenderInBackground(project, out));
  }
  const double a = Median(alone), b = Median(background);
  printf("  renderer alone (composition source)   %7.2f fps  (%.1f ms per frame)\n", a, 1000 / a);
  printf("  background render to APNG             %7.2f fps  (%.1f ms per frame)\n", b, 1000 / b);
  printf("  export path over rendering: +%.0f%% (goal at most +25%%)\n", (a / b - 1) * 100);
  printf("  PNG encoding: %.0f%% of the background render's frame time, %.0f%% more than rendering\n",
         encodeMs * b / 10, encodeMs * a / 10);
  DeleteFileW(project.c_str());
  return 0;
}

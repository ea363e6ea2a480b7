// Seconds of wall time to write a data-disc image of a folder as the burn
// does for an image file: the request tree built from the folder, the image
// planned (ISO 9660, Joliet, UDF as the layout says) and written front to
// back. bench/disc_image.sh runs it beside xorriso's mkisofs emulation on
// the same files.
//
//   bench_disc_image LAYOUT FOLDER IMAGE
#include "BenchClock.h"

#include "gen/LCancelCheck.h"
#include "gen/LFile.h"
#include "media/LDiscPlanner.h"

#include "KDiscFolders.h"

#include <cstdio>
#include <cstdlib>

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: bench_disc_image LAYOUT FOLDER IMAGE\n");
    return 2;
  }
  const double start = Now();
  LDiscVolume volume;
  volume.SetLabel(L"BENCH");
  ktest::AddDiscFolderTree(volume, volume.Root(), argv[2]);
  const double listed = Now();
  LDiscImagePlan plan;
  plan.layout = _wtoi(argv[1]);
  plan.volume = &volume;
  LNeverCancel never;
  if (PlanDiscImage(&plan, never) != L_DONE) return 1;
  const double planned = Now();
  if (WriteDiscImageFile(plan, argv[3], never) != L_DONE) return 1;
  const double written = Now();
  printf("tree %.3f s, plan %.3f s, write %.3f s, total %.3f s, %u sectors\n", listed - start, planned - listed,
         written - planned, written - start, plan.lastSector + 1);
  return 0;
}

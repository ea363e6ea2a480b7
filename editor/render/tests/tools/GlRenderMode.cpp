// Chooses the render mode for OpenGL (3) as a drawing target does, with the
// log written into a folder, and prints "mode N". Run from a folder with and
// without glew32.dll beside it, it shows both outcomes of the choice.
//
//   gl_render_mode LOGFOLDER
#include <cstdio>

#include "gen/LLog.h"
#include "render/LGLContext.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: gl_render_mode LOGFOLDER\n");
    return 2;
  }
  llog_detail::LogStartIn(argv[1]);
  const int mode = ChooseRenderMode(3);
  LogStop();
  printf("mode %d\n", mode);
  return 0;
}

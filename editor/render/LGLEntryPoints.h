// The OpenGL entry points beyond version 1.1 that the drawing layer calls
// (texture units and the framebuffer-object family), resolved by the GLEW
// library (glew32.dll, loaded from the program's own folder) against the
// context current on the calling thread.
#pragma once

#include <windows.h>

#include <GL/gl.h>
#include <GL/glext.h>

struct LGLEntryPoints {
  PFNGLACTIVETEXTUREPROC ActiveTexture = nullptr;
  PFNGLGENFRAMEBUFFERSEXTPROC GenFramebuffers = nullptr;
  PFNGLDELETEFRAMEBUFFERSEXTPROC DeleteFramebuffers = nullptr;
  PFNGLBINDFRAMEBUFFEREXTPROC BindFramebuffer = nullptr;
  PFNGLCHECKFRAMEBUFFERSTATUSEXTPROC CheckFramebufferStatus = nullptr;
  PFNGLFRAMEBUFFERRENDERBUFFEREXTPROC FramebufferRenderbuffer = nullptr;
  PFNGLFRAMEBUFFERTEXTURE2DEXTPROC FramebufferTexture2D = nullptr;
  PFNGLGENRENDERBUFFERSEXTPROC GenRenderbuffers = nullptr;
  PFNGLDELETERENDERBUFFERSEXTPROC DeleteRenderbuffers = nullptr;
  PFNGLBINDRENDERBUFFEREXTPROC BindRenderbuffer = nullptr;
  PFNGLRENDERBUFFERSTORAGEEXTPROC RenderbufferStorage = nullptr;
  // Null without the multisample extension.
  PFNGLRENDERBUFFERSTORAGEMULTISAMPLEEXTPROC RenderbufferStorageMultisample = nullptr;
  // Null without the blit extension.
  PFNGLBLITFRAMEBUFFEREXTPROC BlitFramebuffer = nullptr;
};

// The entry points, resolved once per process while a context is current;
// null (and a log line, once) when the library cannot be loaded, does not
// initialise, or lacks the framebuffer-object functions. Safe to call from
// any thread.
const LGLEntryPoints* GetGLEntryPoints();

/*
 * Owns one hidden-window OpenGL context that draws into framebuffer objects and copies finished
 * frames into an LImage. SetSize builds the context and its buffers, BeginFrame takes the lock and
 * clears, the caller draws, and ReadBack resolves the samples, reads the pixels and releases the
 * lock. LGLContextScope lends the context to GL calls outside a frame, and LGLOffscreen rebuilds
 * it when the thread or the size changes. The thread recorded in ownerThread, the nesting lock and
 * the requested size are shared by these steps. The helpers at the end make throwaway 1 x 1
 * contexts to probe what the machine offers.
 */
#include "render/LGLContext.h"

#include "render/LGLEntryPoints.h"

#include "gen/LLog.h"
#include "image/LImage.h"

#include <GL/glext.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

const wchar_t* const kGLWindowClass = L"LOGL";

// Counted over every LGLContext, on whatever thread it lives, hence atomic. Created minus deleted
// gives the number still alive.
std::atomic<int> gContextsCreated{0};
std::atomic<int> gContextsDeleted{0};

// Indexes 0, 5, 10 and 15 are the diagonal, the multiples of 5.
void SetIdentity(float* m) {
  for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

// out = a x b, row-major.
void Multiply(const float* a, const float* b, float* out) {
  // out is written while a and b are still being read, so it must be a different array from both.
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      float sum = 0;
      for (int k = 0; k < 4; ++k) sum += a[4 * r + k] * b[4 * k + c];
      out[4 * r + c] = sum;
    }
  }
}

// A failed query leaves value at 0, so with no usable answer the fallback is returned instead of a
// size of zero.
GLint QueryInt(GLenum name, GLint fallback) {
  GLint value = 0;
  glGetIntegerv(name, &value);
  return value > 0 ? value : fallback;
}

// Each side times ceil(sqrt(samples)), limited to the largest buffer side.
void ScaleForSupersampling(int samples, GLint maxSide, int* w, int* h) {
  // For 4 samples the factor is 2, for 8 it is ceil(2.83) = 3, so 800 x 600 becomes 2400 x 1800.
  // The 0.1 keeps the cast from truncating a result just below a whole number.
  const int factor = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(samples))) + 0.1);
  // The products are formed in 64 bits so that a large side cannot overflow before it is limited.
  // Each side is limited on its own, so the proportions can change; the resolving blit stretches
  // them back.
  const int64_t sw = int64_t(*w) * factor;
  const int64_t sh = int64_t(*h) * factor;
  *w = static_cast<int>(sw < maxSide ? sw : maxSide);
  *h = static_cast<int>(sh < maxSide ? sh : maxSide);
}

// Matches whole words of the blank-separated list. A plain strstr would also accept a name that is
// only the beginning of a longer one, so a hit counts only with a blank or an end of the list on
// both sides; otherwise the search goes on one character later.
bool HasExtension(const char* list, const char* name) {
  const size_t n = strlen(name);
  for (const char* p = strstr(list, name); p; p = strstr(p + 1, name)) {
    const bool startOk = p == list || p[-1] == ' ';
    const bool endOk = p[n] == 0 || p[n] == ' ';
    if (startOk && endOk) return true;
  }
  return false;
}

// Sample counts of 0 and 1 both give plain storage. The new renderbuffer stays bound; the caller
// still has to attach it to a framebuffer.
GLuint NewRenderbuffer(const LGLEntryPoints* gl, GLenum internalFormat, int samples, int w, int h) {
  GLuint name = 0;
  gl->GenRenderbuffers(1, &name);
  gl->BindRenderbuffer(GL_RENDERBUFFER_EXT, name);
  if (samples > 1 && gl->RenderbufferStorageMultisample) {
    gl->RenderbufferStorageMultisample(GL_RENDERBUFFER_EXT, samples, internalFormat, w, h);
  } else {
    gl->RenderbufferStorage(GL_RENDERBUFFER_EXT, internalFormat, w, h);
  }
  return name;
}

// Zero stands for "none" in the name fields, so clearing the name makes a repeated call harmless.
// The context that owns the name must be current.
void DeleteRenderbuffer(const LGLEntryPoints* gl, GLuint* name) {
  if (*name) gl->DeleteRenderbuffers(1, name);
  *name = 0;
}

void DeleteTexture(GLuint* name) {
  if (*name) glDeleteTextures(1, name);
  *name = 0;
}

// Keeps what was current on the calling thread across a temporary context.
class CurrentContextKeeper {
 public:
  // Declare it before a temporary LGLContext: locals are destroyed in reverse order, so the
  // temporary context is gone before the thread's earlier one is made current again.
  CurrentContextKeeper() : context_(wglGetCurrentContext()), dc_(wglGetCurrentDC()) {}
  ~CurrentContextKeeper() {
    if (context_) {
      wglMakeCurrent(dc_, context_);
    } else {
      wglMakeCurrent(nullptr, nullptr);
    }
  }

 private:
  HGLRC context_;
  HDC dc_;
};

}  // namespace

// --- Context ---------------------------------------------------------------

LGLContext::LGLContext() {
  Init();
  InitializeCriticalSection(&lock);
}

// ownerThread is set only when Create has succeeded, and a Create that fails has already cleaned
// up through Destroy, so zero means there is nothing to release. The lock must be let go before
// the critical section is deleted.
LGLContext::~LGLContext() {
  if (ownerThread != 0) {
    Lock();
    DestroyLocked();
    Unlock();
  }
  DeleteCriticalSection(&lock);
}

// Overwrites handles and GL names without releasing them and resets the lock's bookkeeping, so it
// belongs only to construction. The sizes start at -1, which no real size equals.
void LGLContext::Init() {
  width = height = requestedWidth = requestedHeight = -1;
  window = nullptr;
  deviceContext = nullptr;
  glContext = nullptr;
  savedContext = nullptr;
  extensionsTested = hasFramebufferObjects = hasBlit = hasMultisample = false;
  framebufferActive = hardwareMultisampling = false;
  framebuffer = colorRenderbuffer = depthStencilRenderbuffer = 0;
  colorTexture = depthTexture = 0;
  resolveFramebuffer = resolveColorRenderbuffer = resolveDepthStencilRenderbuffer = 0;
  sampleCount = 0;
  accelerated = false;
  ownerThread = 0;
  SetIdentity(objectMatrix);
  SetIdentity(baseMatrix);
  textureFilter = GL_LINEAR;
  lockOwner = 0;
  lockDepth = 0;
  preferTextures = false;
  textureStencil = false;
  frameRestore = false;
  frameRestoreContext = nullptr;
  framebufferHeld = false;
  framebufferState = 0;
  frameRestoreDC = nullptr;
}

// The critical section is re-entrant itself, so the calling thread enters
// it before it reads the owner: the owner and the depth are only ever read
// and written with the section held.
void LGLContext::Lock() {
  const DWORD self = GetCurrentThreadId();
  EnterCriticalSection(&lock);
  // lockOwner can equal this thread only while it holds the section, because the outermost Unlock
  // clears it. A nested call is counted in lockDepth and its extra entry given back at once: after
  // three calls lockDepth is 2 and the section is held once.
  if (lockOwner == self) {
    savedContext = wglGetCurrentContext();
    ++lockDepth;
    LeaveCriticalSection(&lock);  // the outermost entry still holds it
    return;
  }
  lockOwner = self;
  lockDepth = 0;
}

void LGLContext::Unlock() {
  // Another thread holding the lock answers no here; a thread that is not the
  // owner finds the lock free and lets it go again.
  if (!TryEnterCriticalSection(&lock)) return;
  // The successful try above added one entry. It is given back on each path, and the outermost
  // Unlock gives back a second one, the entry kept by the first Lock.
  if (lockOwner != GetCurrentThreadId()) {
    LeaveCriticalSection(&lock);
    return;
  }
  if (lockDepth > 0) {
    if (savedContext && savedContext != glContext) {
      wglMakeCurrent(deviceContext, savedContext);
      savedContext = nullptr;
    }
    --lockDepth;
    LeaveCriticalSection(&lock);
    return;
  }
  // The owner is cleared while the section is still held; once it is free, another thread may
  // write its own id here.
  lockOwner = 0;
  LeaveCriticalSection(&lock);
  LeaveCriticalSection(&lock);
}

// True when the calling thread is exactly one Lock deep. Called right after Lock it tells a frame
// or scope whether it is the outermost user, and so the one that has to put the thread's earlier
// context back.
bool LGLContext::HoldsOuterLock() {
  if (!TryEnterCriticalSection(&lock)) return false;
  const bool outer = lockOwner == GetCurrentThreadId() && lockDepth == 0;
  LeaveCriticalSection(&lock);
  return outer;
}

// Without a context or device context it answers false and leaves the thread's current context
// alone, which lets DestroyLocked call it on an object that was never built.
bool LGLContext::MakeCurrent() {
  if (!glContext || !deviceContext) return false;
  return wglMakeCurrent(deviceContext, glContext) != FALSE;
}

// Builds the window, device context, pixel format, GL context and framebuffers in that order, each
// needing the one before. Each failure goes through Destroy, which copes with a half-built state
// but also zeroes the requested size, so the size must be set again before another try.
bool LGLContext::Create() {
  // A context this thread already owns only needs new framebuffers.
  if (glContext && ownerThread == GetCurrentThreadId()) {
    if (MakeCurrent() && SetupFramebuffers()) return true;
    Destroy();
    return false;
  }
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  windowClass.lpszClassName = kGLWindowClass;
  RegisterClassW(&windowClass);  // fails harmlessly when the class exists

  // The window is created without WS_VISIBLE and with no area; it is there to supply a device
  // context with a pixel format.
  window = CreateWindowExW(WS_EX_APPWINDOW, kGLWindowClass, L"GLPaint", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                           instance, nullptr);
  if (!window) {
    Destroy();
    return false;
  }
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  deviceContext = GetDC(window);
  if (!deviceContext) {
    Destroy();
    return false;
  }
  PIXELFORMATDESCRIPTOR pfd = {};
  pfd.nSize = 40;
  pfd.nVersion = 1;
  pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  pfd.iPixelType = PFD_TYPE_RGBA;
  pfd.cColorBits = 32;
  pfd.cRedBits = 8;
  pfd.cRedShift = 16;
  pfd.cGreenBits = 8;
  pfd.cGreenShift = 8;
  pfd.cBlueBits = 8;
  pfd.cBlueShift = 0;
  pfd.cAlphaBits = 8;
  pfd.cAlphaShift = 24;
  // These depth and stencil bits describe the window's own buffers. Frames are drawn into
  // framebuffer objects, whose depth and stencil storage SetupFramebuffers chooses separately.
  pfd.cDepthBits = 16;
  pfd.cStencilBits = 8;
  pfd.iLayerType = PFD_MAIN_PLANE;
  const int format = ChoosePixelFormat(deviceContext, &pfd);
  if (format == 0) {
    Destroy();
    return false;
  }
  PIXELFORMATDESCRIPTOR chosen = {};
  DescribePixelFormat(deviceContext, format, sizeof(chosen), &chosen);
  // A format that is not generic comes from the display driver, and a generic one flagged as
  // accelerated is still helped by a driver. Only generic without that flag is the software
  // implementation.
  accelerated = (chosen.dwFlags & PFD_GENERIC_ACCELERATED) || !(chosen.dwFlags & PFD_GENERIC_FORMAT);
  // The format must be set before wglCreateContext, and Windows lets a window's format be set only
  // once, which is why a rebuilt context starts from a new window.
  if (!SetPixelFormat(deviceContext, format, &pfd)) {
    Destroy();
    return false;
  }
  glContext = wglCreateContext(deviceContext);
  // Counted before the steps that can still fail, because Destroy counts the deletion in that case
  // too and the two totals stay in step.
  if (glContext) ++gContextsCreated;
  if (!glContext || !MakeCurrent() || !SetupFramebuffers()) {
    Destroy();
    return false;
  }
  // The context is kept: this thread owns it from now on.
  ownerThread = GetCurrentThreadId();
  return true;
}

void LGLContext::TestExtensions() {
  // The answers are kept for the life of the object, as Destroy does not reset them. When no list
  // can be had, extensionsTested stays false and the next call asks again.
  if (extensionsTested || !glContext) return;
  const char* list = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  if (!list) return;
  // The multisample extension itself requires framebuffer objects and blitting, so finding it
  // settles the three flags at once.
  if (HasExtension(list, "GL_EXT_framebuffer_multisample")) {
    hasFramebufferObjects = hasBlit = hasMultisample = true;
  } else {
    hasFramebufferObjects = HasExtension(list, "GL_EXT_framebuffer_object");
    hasBlit = HasExtension(list, "GL_EXT_framebuffer_blit");
  }
  extensionsTested = true;
}

// Makes the drawing framebuffer for the requested size and, for more than one sample, a
// single-sample one to resolve into. It tries renderbuffers first, then textures, then fewer
// samples, looping until a combination is complete. The context must be current. On success
// sampleCount may be lower than asked, and width and height hold the drawing size, not necessarily
// the requested one.
bool LGLContext::SetupFramebuffers() {
  TestExtensions();
  if (!hasFramebufferObjects) return false;
  const LGLEntryPoints* gl = GetGLEntryPoints();
  if (!gl) return false;
  // An extension can be listed while its entry point was not found; the feature then counts as
  // absent.
  if (!gl->BlitFramebuffer) hasBlit = false;
  if (!gl->RenderbufferStorageMultisample) hasMultisample = false;
  for (;;) {
    // Samples can only be resolved by a blit, so without one the frame is drawn with a single
    // sample.
    if (!hasBlit) sampleCount = 0;
    int w = requestedWidth;
    int h = requestedHeight;
    hardwareMultisampling = false;
    if (hasMultisample) {
      GLint maxSamples = 0;
      glGetIntegerv(GL_MAX_SAMPLES_EXT, &maxSamples);
      hardwareMultisampling = sampleCount <= maxSamples;
    }
    if (sampleCount < 0) sampleCount = 0;
    // Fewer than two samples is ordinary drawing, even though 0 passes the comparison with the
    // driver's limit.
    if (sampleCount < 2) hardwareMultisampling = false;
    if (framebufferActive && !hardwareMultisampling && sampleCount > 1) {
      ScaleForSupersampling(sampleCount, QueryInt(GL_MAX_RENDERBUFFER_SIZE_EXT, 64), &w, &h);
    }
    width = w;
    height = h;
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_LEQUAL);
    glDepthRange(0, 1);

    if (!framebuffer) {
      Lock();
      gl->GenFramebuffers(1, &framebuffer);
      Unlock();
    }
    gl->BindFramebuffer(GL_FRAMEBUFFER_EXT, framebuffer);
    // With preferTextures the status stays 0, which is not the complete status, so control drops
    // into the texture branch below.
    GLenum status = 0;
    if (!preferTextures) {
      const int rbSamples = hardwareMultisampling ? sampleCount : 0;
      DeleteRenderbuffer(gl, &colorRenderbuffer);
      DeleteRenderbuffer(gl, &depthStencilRenderbuffer);
      colorRenderbuffer = NewRenderbuffer(gl, GL_RGBA8, rbSamples, w, h);
      gl->FramebufferRenderbuffer(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT,
                                  colorRenderbuffer);
      depthStencilRenderbuffer = NewRenderbuffer(gl, GL_DEPTH24_STENCIL8_EXT, rbSamples, w, h);
      gl->FramebufferRenderbuffer(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT,
                                  depthStencilRenderbuffer);
      // The same packed renderbuffer serves as depth and as stencil, so it is attached at both
      // points.
      gl->FramebufferRenderbuffer(GL_FRAMEBUFFER_EXT, GL_STENCIL_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT,
                                  depthStencilRenderbuffer);
      status = gl->CheckFramebufferStatus(GL_FRAMEBUFFER_EXT);
    }
    framebufferActive = true;
    bool complete = status == GL_FRAMEBUFFER_COMPLETE_EXT ||
                    (status == GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE_EXT && hardwareMultisampling && sampleCount > 1);
    if (!complete) {
      // Texture fallback.
      hardwareMultisampling = false;
      w = requestedWidth;
      h = requestedHeight;
      if (sampleCount > 1) ScaleForSupersampling(sampleCount, QueryInt(GL_MAX_TEXTURE_SIZE, 64), &w, &h);
      width = w;
      height = h;
      gl->FramebufferRenderbuffer(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, 0);
      gl->FramebufferRenderbuffer(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, 0);
      gl->FramebufferRenderbuffer(GL_FRAMEBUFFER_EXT, GL_STENCIL_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, 0);
      DeleteRenderbuffer(gl, &colorRenderbuffer);
      DeleteRenderbuffer(gl, &depthStencilRenderbuffer);
      DeleteTexture(&colorTexture);
      DeleteTexture(&depthTexture);
      glGenTextures(1, &colorTexture);
      glBindTexture(GL_TEXTURE_2D, colorTexture);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      gl->FramebufferTexture2D(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, colorTexture, 0);
      // Stencil clipping needs a stencil buffer: a packed depth-stencil
      // texture first, plain depth only when the driver refuses it.
      glGenTextures(1, &depthTexture);
      glBindTexture(GL_TEXTURE_2D, depthTexture);
      // Older errors are drained first, so that the check after glTexImage2D speaks of that call
      // alone.
      while (glGetError() != GL_NO_ERROR) {
      }
      glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH24_STENCIL8_EXT, w, h, 0, GL_DEPTH_STENCIL_EXT,
                   GL_UNSIGNED_INT_24_8_EXT, nullptr);
      textureStencil = glGetError() == GL_NO_ERROR;
      if (textureStencil) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        gl->FramebufferTexture2D(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_TEXTURE_2D, depthTexture, 0);
        gl->FramebufferTexture2D(GL_FRAMEBUFFER_EXT, GL_STENCIL_ATTACHMENT_EXT, GL_TEXTURE_2D, depthTexture, 0);
        // A driver may accept the texture and still refuse it as an attachment, so the framebuffer
        // is tested as well. On refusal the stencil attachment is removed, and the same texture
        // name is given plain depth storage below.
        textureStencil = gl->CheckFramebufferStatus(GL_FRAMEBUFFER_EXT) == GL_FRAMEBUFFER_COMPLETE_EXT;
        if (!textureStencil) {
          gl->FramebufferTexture2D(GL_FRAMEBUFFER_EXT, GL_STENCIL_ATTACHMENT_EXT, GL_TEXTURE_2D, 0, 0);
        }
      }
      if (!textureStencil) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, w, h, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_DEPTH_TEXTURE_MODE, GL_INTENSITY);
        gl->FramebufferTexture2D(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_TEXTURE_2D, depthTexture, 0);
      }
      glBindTexture(GL_TEXTURE_2D, 0);
      complete = gl->CheckFramebufferStatus(GL_FRAMEBUFFER_EXT) == GL_FRAMEBUFFER_COMPLETE_EXT;
      if (!complete) {
        // The framebuffer is unbound and deleted so that the next round starts with a new one and
        // no leftover attachments.
        gl->BindFramebuffer(GL_FRAMEBUFFER_EXT, 0);
        DeleteTexture(&colorTexture);
        DeleteTexture(&depthTexture);
        Lock();
        gl->DeleteFramebuffers(1, &framebuffer);
        Unlock();
        framebuffer = 0;
        textureStencil = false;
        if (sampleCount > 1) {
          // Starting from 8, the rounds use 8, 4 and 2 samples, then 0, since 1 is turned into 0.
          // A failure at 0 ends the loop with false, so it cannot run on for ever.
          sampleCount /= 2;
          if (sampleCount == 1) sampleCount = 0;
          continue;
        }
        framebufferActive = false;
        return false;
      }
    }
    // Without samples to resolve, the drawing framebuffer is read directly and stays bound for the
    // caller.
    if (sampleCount <= 1) return true;
    // Multisampled or supersampled frames are resolved into a single-sample
    // framebuffer of the requested size, which is what ReadBack reads.
    if (!resolveFramebuffer) {
      Lock();
      gl->GenFramebuffers(1, &resolveFramebuffer);
      Unlock();
    }
    gl->BindFramebuffer(GL_FRAMEBUFFER_EXT, resolveFramebuffer);
    DeleteRenderbuffer(gl, &resolveColorRenderbuffer);
    DeleteRenderbuffer(gl, &resolveDepthStencilRenderbuffer);
    resolveColorRenderbuffer = NewRenderbuffer(gl, GL_RGBA8, 0, requestedWidth, requestedHeight);
    gl->FramebufferRenderbuffer(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT,
                                resolveColorRenderbuffer);
    resolveDepthStencilRenderbuffer =
        NewRenderbuffer(gl, GL_DEPTH24_STENCIL8_EXT, 0, requestedWidth, requestedHeight);
    gl->FramebufferRenderbuffer(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT,
                                resolveDepthStencilRenderbuffer);
    gl->FramebufferRenderbuffer(GL_FRAMEBUFFER_EXT, GL_STENCIL_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT,
                                resolveDepthStencilRenderbuffer);
    if (gl->CheckFramebufferStatus(GL_FRAMEBUFFER_EXT) == GL_FRAMEBUFFER_COMPLETE_EXT) {
      // The drawing framebuffer is bound again, because setting up the resolve target had replaced
      // it.
      gl->BindFramebuffer(GL_FRAMEBUFFER_EXT, framebuffer);
      return true;
    }
    // If the resolve target cannot be made, everything is freed and one more round runs without
    // samples, which needs no such target.
    sampleCount = 0;
    FreeFramebuffers();
  }
}

// Needs the context current, since the names belong to it. Afterwards framebufferActive is false,
// so a second call returns at once. sampleCount and the requested size are kept for building the
// buffers again.
void LGLContext::FreeFramebuffers() {
  if (!hasFramebufferObjects || !framebufferActive || framebuffer == 0) return;
  const LGLEntryPoints* gl = GetGLEntryPoints();
  if (!gl) return;
  gl->BindFramebuffer(GL_FRAMEBUFFER_EXT, 0);
  DeleteRenderbuffer(gl, &colorRenderbuffer);
  DeleteRenderbuffer(gl, &depthStencilRenderbuffer);
  DeleteRenderbuffer(gl, &resolveColorRenderbuffer);
  DeleteRenderbuffer(gl, &resolveDepthStencilRenderbuffer);
  DeleteTexture(&colorTexture);
  DeleteTexture(&depthTexture);
  Lock();
  if (framebuffer) gl->DeleteFramebuffers(1, &framebuffer);
  if (resolveFramebuffer) gl->DeleteFramebuffers(1, &resolveFramebuffer);
  Unlock();
  framebuffer = resolveFramebuffer = 0;
  framebufferActive = false;
  textureStencil = false;
}

// Releases in reverse order of creation: GL objects while the context is current, then the
// context, the device context and the window. It accepts a partly built object, and the deletion
// is counted only when wglDeleteContext succeeds.
void LGLContext::Destroy() {
  if (glContext) {
    MakeCurrent();
    FreeFramebuffers();
    wglMakeCurrent(nullptr, nullptr);
    if (wglDeleteContext(glContext)) ++gContextsDeleted;
    glContext = nullptr;
  }
  if (deviceContext) ReleaseDC(window, deviceContext);
  deviceContext = nullptr;
  if (window) {
    // A window can only be destroyed by its own thread; another thread asks.
    if (GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId()) {
      DestroyWindow(window);
    } else {
      // The window procedure is DefWindowProcW, which answers WM_CLOSE by destroying the window;
      // that happens when the owning thread next handles its messages.
      PostMessageW(window, WM_CLOSE, 0, 0);
    }
  }
  window = nullptr;
  // Zeroed sizes mean no size is set. sampleCount and the extension flags are left as they were.
  width = height = requestedWidth = requestedHeight = 0;
  ownerThread = 0;
}

bool LGLContext::CanUseFramebuffer() const {
  return hasFramebufferObjects && !framebufferHeld && framebufferState >= 2;
}

// The caller holds the lock. MakeCurrent may fail here, for instance when nothing was built, and
// Destroy still clears the rest.
void LGLContext::DestroyLocked() {
  MakeCurrent();
  Destroy();
}

bool LGLContext::Resize(int newWidth, int newHeight) {
  bool ok = true;
  if (newWidth != width || newHeight != height) {
    Destroy();
    // Stored after Destroy, which zeroes these fields, and before Create, which reads them.
    width = requestedWidth = newWidth;
    height = requestedHeight = newHeight;
    ok = Create();
  }
  glViewport(0, 0, width, height);
  return ok;
}

// Takes one of three ways. A different thread or sample count tears the whole context down and
// builds a new one; an unchanged or unusable size only clears the present buffers; another size on
// the same thread, say 800 x 600 to 1024 x 768, frees the framebuffers and lets Create make new
// ones in the existing context.
bool LGLContext::SetSize(int newWidth, int newHeight, int samples) {
  if (samples < 0) samples = 0;
  if (ownerThread != GetCurrentThreadId() || samples != sampleCount) {
    if (glContext || window) {
      Lock();
      DestroyLocked();
      Unlock();
    }
  } else {
    // A width or height of zero or less is not applied: the buffers keep their former size, and
    // the answer is still true because the context exists.
    if ((newWidth == requestedWidth && newHeight == requestedHeight) || newWidth <= 0 || newHeight <= 0 ||
        requestedWidth <= 0 || requestedHeight <= 0) {
      LGLContextScope scope(this);
      glClearColor(0, 0, 0, 0);
      glClearDepth(1.0);
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
      return ownerThread != 0;
    }
    Lock();
    MakeCurrent();
    FreeFramebuffers();
    Unlock();
  }
  sampleCount = samples;
  width = requestedWidth = newWidth;
  height = requestedHeight = newHeight;
  // The context is current only inside frames and scopes, so that another
  // thread taking it over can delete it.
  CurrentContextKeeper keep;
  Lock();
  if (!Create()) {
    Unlock();
    return false;
  }
  // These settings are stored in the GL context, so they hold for later frames until something
  // changes them.
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_TEXTURE_2D);
  glColor4f(1, 1, 1, 1);
  Unlock();
  return ownerThread != 0;
}

// Returns with the lock held; ReadBack releases it on each of its paths, so every BeginFrame must
// be followed by exactly one ReadBack, even when no pixels are wanted.
bool LGLContext::BeginFrame() {
  Lock();
  // Only the outermost entry notes the thread's earlier context. A frame begun inside a scope
  // leaves the restoring to that scope.
  if (HoldsOuterLock()) {
    frameRestoreContext = wglGetCurrentContext();
    frameRestoreDC = wglGetCurrentDC();
    frameRestore = true;
  }
  if (window) MoveWindow(window, 0, 0, width, height, FALSE);
  MakeCurrent();
  const LGLEntryPoints* gl = framebufferActive ? GetGLEntryPoints() : nullptr;
  if (gl && framebuffer) gl->BindFramebuffer(GL_FRAMEBUFFER_EXT, framebuffer);
  Clear();
  // The framebuffers were made for the drawing size (the supersampled size
  // included), so the frame only needs its viewport.
  glViewport(0, 0, width, height);
  SetIdentity(baseMatrix);
  // Turns the picture upside down: y = 1 lands at -1, the bottom row of the framebuffer.
  // glReadPixels delivers the bottom row first, so the top of the drawing comes first in memory.
  baseMatrix[5] = -1;
  ApplyProjection();
  glClearColor(0, 0, 0, 0);
  glClearDepth(1.0);
  glClearStencil(0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  return true;
}

// Ends the frame that BeginFrame started. With read false the image may be null and nothing is
// copied, but the context and the lock are still given back.
bool LGLContext::ReadBack(LImage* image, bool read) {
  // Resets the object matrix too. BeginFrame resets only the base matrix, so an object matrix set
  // between frames applies to the next frame and is then dropped.
  ResetProjection();
  if (read && !image) {
    EndFrameCurrency();
    Unlock();
    return false;
  }
  // Resolved frames have the requested size; without resolving the drawing
  // size is the requested size.
  const bool resolve = framebufferActive && sampleCount > 1;
  const int readWidth = resolve ? requestedWidth : width;
  const int readHeight = resolve ? requestedHeight : height;
  if (read) {
    if (readWidth <= 0 || readHeight <= 0) {
      image->Clear();
    } else if (!image->IsValid() || image->format != L_PIXEL_FORMAT_BGRA32 || image->width != readWidth ||
               image->height != readHeight) {
      // An image that already has the right format and size keeps its buffer, so a caller that
      // passes the same one for each frame avoids an allocation.
      image->Allocate(L_PIXEL_FORMAT_BGRA32, readWidth, readHeight);
    }
  }
  glFlush();
  const LGLEntryPoints* gl = framebufferActive ? GetGLEntryPoints() : nullptr;
  if (gl && resolve && gl->BlitFramebuffer) {
    gl->BindFramebuffer(GL_READ_FRAMEBUFFER_EXT, framebuffer);
    gl->BindFramebuffer(GL_DRAW_FRAMEBUFFER_EXT, resolveFramebuffer);
    // Multisampled pixels cannot be read directly, so colour is copied into the single-sample
    // target. A supersampled frame shrinks on the way: with a factor of 2, 1600 x 1200 becomes 800
    // x 600.
    gl->BlitFramebuffer(0, 0, width, height, 0, 0, readWidth, readHeight, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    gl->BindFramebuffer(GL_FRAMEBUFFER_EXT, resolveFramebuffer);
  } else if (gl) {
    gl->BindFramebuffer(GL_FRAMEBUFFER_EXT, framebuffer);
  } else {
    glReadBuffer(GL_BACK);
  }
  if (read && image->IsValid() && glContext) {
    uint8_t* bits = image->GetBits();
    if (bits) {
      glPixelStorei(GL_PACK_ALIGNMENT, 4);
      // The row length is counted in pixels and the stride in bytes, four to a BGRA pixel: a
      // stride of 416 gives 104, even if the image is only 101 wide. It is set back to 0
      // afterwards because the setting outlives the frame.
      glPixelStorei(GL_PACK_ROW_LENGTH, image->stride0 / 4);
      glReadPixels(0, 0, image->width, image->height, GL_BGRA, GL_UNSIGNED_BYTE, bits);
      glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    }
    if (gl) gl->BindFramebuffer(GL_FRAMEBUFFER_EXT, 0);
  }
  // Runs before Unlock, since it asks whether this thread holds the outer lock.
  EndFrameCurrency();
  Unlock();
  return true;
}

// Does nothing for a nested frame, whose lock is not the outermost. If the thread had this same
// context current before the frame, it simply stays current.
void LGLContext::EndFrameCurrency() {
  if (!frameRestore || !HoldsOuterLock()) return;
  frameRestore = false;
  if (frameRestoreContext == glContext) return;
  if (frameRestoreContext) {
    wglMakeCurrent(frameRestoreDC, frameRestoreContext);
  } else {
    wglMakeCurrent(nullptr, nullptr);
  }
}

void LGLContext::ApplyProjection() {
  float m[16];
  // With row vectors the object matrix acts first and the base matrix, with its vertical flip,
  // second.
  Multiply(objectMatrix, baseMatrix, m);
  // A row-major row-vector matrix is the column-major form of its transpose.
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixf(m);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

void LGLContext::ResetProjection() {
  SetIdentity(objectMatrix);
  SetIdentity(baseMatrix);
  ApplyProjection();
}

void LGLContext::Clear() {
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// Reads bytes 0, 1, 2 and 4 and skips byte 3, so the array must hold at least five bytes. Each is
// scaled from 0..255 to 0..1.
void LGLContext::ClearToColor(const uint8_t* rgbxa) {
  glClearColor(rgbxa[0] / 255.0f, rgbxa[1] / 255.0f, rgbxa[2] / 255.0f, rgbxa[4] / 255.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// Leaves depth as it is, so later drawing is still tested against what was drawn before.
void LGLContext::ClearColorOnly(const uint8_t* rgbxa) {
  glClearColor(rgbxa[0] / 255.0f, rgbxa[1] / 255.0f, rgbxa[2] / 255.0f, rgbxa[4] / 255.0f);
  glClear(GL_COLOR_BUFFER_BIT);
}

// Acts on the texture bound at the moment, so bind it first. A change of textureFilter reaches a
// texture only when this is called for it again.
void LGLContext::SetTextureParameters() {
  if (!glContext) return;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, textureFilter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, textureFilter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_FALSE);
}

void LGLContext::EnableTextures() { glEnable(GL_TEXTURE_2D); }
void LGLContext::DisableTextures() { glDisable(GL_TEXTURE_2D); }

GLuint LGLContext::GenTexture() {
  GLuint name = 0;
  glGenTextures(1, &name);
  return name;
}

void LGLContext::BindTexture(GLuint texture) { glBindTexture(GL_TEXTURE_2D, texture); }

// --- Scope -----------------------------------------------------------------

LGLContextScope::LGLContextScope(LGLContext* context) : context_(context) {
  // The lock is taken before the outermost test, so the test counts this scope's own entry. Inside
  // a frame the scope is nested and leaves the context current for the frame.
  context_->Lock();
  const bool outermost = context_->HoldsOuterLock();
  HGLRC current = wglGetCurrentContext();
  if (context_->glContext && current != context_->glContext) {
    // Outside a frame the thread gets its own context back at the end.
    if (outermost) {
      restore_ = true;
      restoreContext_ = current;
      restoreDC_ = wglGetCurrentDC();
    }
    context_->MakeCurrent();
  }
}

// The earlier context is put back before the lock is released: a context that is current on one
// thread cannot be made current on another.
LGLContextScope::~LGLContextScope() {
  if (restore_) {
    if (restoreContext_) {
      wglMakeCurrent(restoreDC_, restoreContext_);
    } else {
      wglMakeCurrent(nullptr, nullptr);
    }
  }
  context_->Unlock();
}

// --- Off-screen holder ---------------------------------------------------------

LGLOffscreen::LGLOffscreen() = default;

LGLOffscreen::~LGLOffscreen() {
  // Plain call: the derived part is gone by now.
  LGLOffscreen::OnRelease();
  if (context_.ownerThread != 0) {
    context_.Lock();
    context_.DestroyLocked();
    context_.Unlock();
  }
}

// True means a frame has begun and the lock is held until ReadBack; false means no frame and no
// lock. The same thread and size go straight to BeginFrame, a new size goes through SetSize, and a
// new thread has the old context destroyed first, with OnRelease called before that and OnBound
// after the rebuild.
bool LGLOffscreen::Bind(const LImageInfo& format, int samples) {
  if (!format.IsValid() || format.format != L_PIXEL_FORMAT_BGRA32) return false;
  const DWORD self = GetCurrentThreadId();
  if (context_.ownerThread == self && format.width == boundWidth_ && format.height == boundHeight_) {
    return context_.BeginFrame();
  }
  boundWidth_ = format.width;
  boundHeight_ = format.height;
  if (context_.ownerThread != self) {
    OnRelease();
    context_.Lock();
    context_.DestroyLocked();
    context_.Unlock();
    // After a failure the new bound size is already stored, but ownerThread is 0, so the next call
    // cannot take the short way and tries to build again.
    if (!context_.SetSize(boundWidth_, boundHeight_, samples)) return false;
  } else if (context_.requestedWidth != boundWidth_ || context_.requestedHeight != boundHeight_) {
    if (!context_.SetSize(boundWidth_, boundHeight_, samples)) return false;
  }
  OnBound();
  return context_.BeginFrame();
}

// --- Helpers and probes --------------------------------------------------------

int GLGetMaxTextureSize() { return QueryInt(GL_MAX_TEXTURE_SIZE, 2048); }

// glGetError also clears the error it reports, so asking a second time can give a different
// answer.
bool GLNoError() { return glGetError() == GL_NO_ERROR; }

namespace {

// Guards the two flags below, which hold the remembered result of the acceleration probe.
std::mutex gProbeMutex;
bool gProbed = false;
bool gAccelerated = false;

}  // namespace

bool IsOpenGLAccelerated() {
  // One probe at a time: concurrent first calls wait for the first probe
  // instead of each making a context.
  std::lock_guard<std::mutex> hold(gProbeMutex);
  // Only a successful probe is remembered. After a failure the answer is false and the next call
  // probes again.
  if (gProbed) return gAccelerated;
  CurrentContextKeeper keep;
  LGLContext context;
  if (context.SetSize(1, 1, 0) && context.BeginFrame()) {
    gAccelerated = context.accelerated;
    gProbed = true;
    // Ends the frame without reading pixels, so that the lock is free before the temporary context
    // is destroyed.
    context.ReadBack(nullptr, false);
  }
  return gAccelerated;
}

// The parts are zeroed first and filled from the left, stopping at the first thing that does not
// fit: "3.1" gives 3, 1, 0, "4.x" gives 4, 0, 0, and null gives zeros.
void ParseOpenGLVersion(const char* text, int* major, int* minor, int* release) {
  int* parts[3] = {major, minor, release};
  for (int* part : parts) *part = 0;
  if (!text) return;
  const char* p = text;
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      if (*p != '.') return;
      ++p;
    }
    if (*p < '0' || *p > '9') return;
    long value = 0;
    while (*p >= '0' && *p <= '9') {
      // Once the value has nine digits further ones are skipped, so it stays at or below 999999999
      // and fits an int.
      if (value < 100000000) value = value * 10 + (*p - '0');
      ++p;
    }
    *parts[i] = static_cast<int>(value);
  }
}

void GetOpenGLVersion(int* major, int* minor, int* release) {
  *major = *minor = *release = 0;
  CurrentContextKeeper keep;
  LGLContext context;
  if (!context.SetSize(1, 1, 0) || !context.BeginFrame()) return;
  char text[260] = {};
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  // At most 259 characters are copied into a zeroed array of 260, so the text stays terminated
  // even when the version string is longer.
  if (version) strncpy(text, version, 259);
  char* blank = strchr(text, ' ');
  if (blank) *blank = 0;
  ParseOpenGLVersion(text, major, minor, release);
  LImage pixel;
  context.ReadBack(&pixel, true);
}

// Builds a complete context and destroys it again on each call, so it is costly and its answer is
// not remembered. exchange returns the earlier value, so only the first failure in the process is
// logged.
bool CanMakeOpenGLContext() {
  static std::atomic<bool> failureLogged{false};
  CurrentContextKeeper keep;
  LGLContext context;
  if (context.SetSize(1, 1, 0)) return true;
  if (!failureLogged.exchange(true)) LogText(L"OpenGL: no context with framebuffer objects can be made");
  return false;
}

// Only mode 3 is tested; other values pass through unchanged, without making a context.
int ChooseRenderMode(int mode) {
  if (mode != 3 || CanMakeOpenGLContext()) return mode;
  LogText(L"The OpenGL render mode is not available here; frames are drawn with GDI+");
  return 2;
}

int GetOpenGLContextsCreated() { return gContextsCreated.load(); }
// The two counters are read one after the other, so the difference can be briefly out of date
// while other threads create or delete contexts.
int GetOpenGLContextsAlive() { return gContextsCreated.load() - gContextsDeleted.load(); }

namespace lgl_detail {
// Makes the next IsOpenGLAccelerated call probe again; it waits for a probe in progress, since
// that holds the same mutex.
void ForgetOpenGLProbe() {
  std::lock_guard<std::mutex> hold(gProbeMutex);
  gProbed = false;
  gAccelerated = false;
}
}  // namespace lgl_detail

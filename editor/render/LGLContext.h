// The OpenGL surface: a context on a hidden window of its own that draws into
// off-screen framebuffer objects, its re-entrant per-context lock, the
// off-screen holder that binds it to a frame size, the read-back of a frame
// into a top-down BGRA32 image, and the process-wide probes.
//
// A context belongs to the thread that created it; SetSize and Bind on
// another thread destroy it and create a new one there. A frame runs from
// BeginFrame (lock taken) to ReadBack (lock released) on the owner thread.
#pragma once

#include <windows.h>

#include <GL/gl.h>

#include <cstdint>

class LImage;
struct LImageInfo;

struct LGLContext {
  LGLContext();
  ~LGLContext();
  LGLContext(const LGLContext&) = delete;
  LGLContext& operator=(const LGLContext&) = delete;

  // Sizes -1, every handle, name, flag, count and thread id 0, both
  // matrices the identity, the texture filter GL_LINEAR; the lock is made
  // by the constructor only.
  void Init();

  // Makes sure the calling thread owns a context of that frame size and
  // sample count (below 0 counts as 0), creating or re-creating it. On
  // success depth testing, blending (source alpha, one minus source alpha),
  // 2-D texturing and the colour (1, 1, 1, 1) are on. True when the context
  // has an owner thread.
  bool SetSize(int width, int height, int samples);
  // Takes the frame lock (held until ReadBack), makes the context current
  // (until ReadBack, which gives the thread back the context it had),
  // binds the framebuffer, clears to transparent black, sets the viewport
  // and the flipped projection. True.
  bool BeginFrame();
  // Ends the frame. With read set the frame (the requested size) is read
  // into the image, which is made BGRA32 of that size when it is not; the
  // first row is the top of the frame. Always releases the frame lock;
  // false only when read is set and no image is given.
  bool ReadBack(LImage* image, bool read);

  // Hidden window, pixel format, GL context and framebuffers for the stored
  // requested size; on success the calling thread is the owner. Any failure
  // destroys what was made.
  bool Create();
  void Destroy();
  // Destroy with the lock held and the context current.
  void DestroyLocked();
  // Destroy, store the size and Create when the size differs; then the viewport.
  bool Resize(int newWidth, int newHeight);
  bool SetupFramebuffers();
  // hasFramebufferObjects set, framebufferHeld clear and the framebuffer's
  // state at least 2.
  bool CanUseFramebuffer() const;
  void TestExtensions();
  void FreeFramebuffers();

  // Re-entrant on the owning thread; Unlock from any other thread does nothing.
  void Lock();
  void Unlock();
  // True when the calling thread holds the lock and has not re-entered it.
  bool HoldsOuterLock();
  // wglMakeCurrent when both the GL context and the device context exist.
  bool MakeCurrent();

  // Loads object matrix x base matrix into GL_PROJECTION, the identity into
  // GL_MODELVIEW.
  void ApplyProjection();
  // Both matrices the identity, then ApplyProjection.
  void ResetProjection();
  // Colour to (0, 0, 0, 1) and depth.
  void Clear();
  // A colour record: bytes red, green, blue, one ignored, alpha.
  void ClearToColor(const uint8_t* rgbxa);
  void ClearColorOnly(const uint8_t* rgbxa);
  // The context's filter, clamp-to-edge wrapping and no mipmaps on the
  // bound 2-D texture, when there is a GL context.
  void SetTextureParameters();

  void EnableTextures();
  void DisableTextures();
  GLuint GenTexture();
  void BindTexture(GLuint texture);

  // The size of the framebuffer drawn into (larger than requested when
  // supersampling); -1 after Init.
  int width;
  int height;
  HWND window;
  HDC deviceContext;
  HGLRC glContext;
  // The context that was current when the lock was re-entered.
  HGLRC savedContext;
  bool extensionsTested;
  bool hasFramebufferObjects;
  bool hasBlit;
  bool hasMultisample;
  bool framebufferActive;
  bool hardwareMultisampling;
  GLuint framebuffer;
  GLuint colorRenderbuffer;
  GLuint depthStencilRenderbuffer;
  GLuint colorTexture;
  GLuint depthTexture;
  GLuint resolveFramebuffer;
  GLuint resolveColorRenderbuffer;
  GLuint resolveDepthStencilRenderbuffer;
  // Requested samples per pixel; 0 or 1 means none.
  int sampleCount;
  // The frame size the client asked for; -1 after Init.
  int requestedWidth;
  int requestedHeight;
  // The pixel format is hardware accelerated.
  bool accelerated;
  // The creating thread; 0 when there is no usable context.
  DWORD ownerThread;
  // Transform of the drawn geometry, row-vector convention (translation in
  // elements 12 and 13); the base matrix is applied after it.
  float objectMatrix[16];
  float baseMatrix[16];
  // GL_LINEAR or GL_NEAREST, given to every texture.
  GLint textureFilter;
  DWORD lockOwner;
  // Re-entries beyond the first lock.
  unsigned lockDepth;
  CRITICAL_SECTION lock;
  // Skip renderbuffers and draw into textures at once (for drivers whose
  // renderbuffers misbehave); the texture path keeps depth and stencil.
  bool preferTextures;
  // The texture path keeps its stencil in a combined depth-stencil texture.
  bool textureStencil;
  // What was current on the thread when the outermost frame began.
  bool frameRestore;
  HGLRC frameRestoreContext;
  HDC frameRestoreDC;
  // Kept by the renderer's frame code: a framebuffer it must not draw into
  // now, and how far the framebuffer's setup went (0 none; 2 and above
  // usable). Both cleared by Init.
  bool framebufferHeld;
  int framebufferState;

 private:
  // At the end of the outermost frame: the thread's earlier context current again.
  void EndFrameCurrency();
};

// Locks the context and makes it current unless it already is; the end of
// the scope unlocks and gives the thread back the context it had (at the
// outermost level directly, on re-entry through the lock's saved context).
class LGLContextScope {
 public:
  explicit LGLContextScope(LGLContext* context);
  ~LGLContextScope();
  LGLContextScope(const LGLContextScope&) = delete;
  LGLContextScope& operator=(const LGLContextScope&) = delete;

 private:
  LGLContext* context_;
  bool restore_ = false;
  HGLRC restoreContext_ = nullptr;
  HDC restoreDC_ = nullptr;
};

// One client surface: a context bound to a frame size.
class LGLOffscreen {
 public:
  LGLOffscreen();
  // Calls OnRelease, then destroys the context under its lock.
  virtual ~LGLOffscreen();
  LGLOffscreen(const LGLOffscreen&) = delete;
  LGLOffscreen& operator=(const LGLOffscreen&) = delete;

  // The format must be valid BGRA32. On the owner thread with the bound size
  // only a frame begins; otherwise the context is (re-)made for the size and
  // samples on the calling thread (OnRelease first when the thread changed),
  // OnBound runs, and a frame begins. False when no context can be made.
  bool Bind(const LImageInfo& format, int samples);

  LGLContext& Context() { return context_; }
  int BoundWidth() const { return boundWidth_; }
  int BoundHeight() const { return boundHeight_; }

 protected:
  // After every bind that (re-)made the context.
  virtual void OnBound() {}
  // Before the context is released because the binding thread changed.
  virtual void OnRelease() {}

 private:
  LGLContext context_;
  int boundWidth_ = -1;
  int boundHeight_ = -1;
};

// GL_MAX_TEXTURE_SIZE, 2048 when the query gives 0 or less.
int GLGetMaxTextureSize();
// True when glGetError has nothing pending; clears a pending error.
bool GLNoError();

// The chosen pixel format is hardware accelerated. Probed once per process
// (under a lock, so concurrent first calls make one probe); a failed probe is
// tried again on the next call.
bool IsOpenGLAccelerated();
// The version of a temporary context: GL_VERSION up to its first blank, read
// as major.minor.release; all 0 when no context can be made.
void GetOpenGLVersion(int* major, int* minor, int* release);
// The same probe under the name the application's services use.
inline void GetOpenGlVersion(int* major, int* minor, int* release) { GetOpenGLVersion(major, minor, release); }
// Reads a GL_VERSION text as GetOpenGLVersion does; missing parts stay 0.
void ParseOpenGLVersion(const char* text, int* major, int* minor, int* release);
// A context with framebuffer objects can be made on the calling thread
// (checked by making a 1 x 1 one). Drawing targets choose OpenGL only then;
// the first failure in the process is logged.
bool CanMakeOpenGLContext();
// The render mode to draw with: mode 3 (OpenGL) only when a context can be
// made on the calling thread, else 2 (GDI+) with a log line; other modes as
// given.
int ChooseRenderMode(int mode);
// GL contexts created in this process so far (the probes included), and
// those of them not deleted yet.
int GetOpenGLContextsCreated();
int GetOpenGLContextsAlive();

namespace lgl_detail {
// Forgets the probe of IsOpenGLAccelerated, so that the next call probes.
void ForgetOpenGLProbe();
}  // namespace lgl_detail

/*
 * Checks the OpenGL context wrapper and the offscreen surface on top of it by drawing small frames
 * and comparing single pixels, lock state and context counts. A frame starts with Bind, or with
 * SetSize and BeginFrame, goes on with plain OpenGL calls and ends with ReadBack, which releases
 * the lock taken at its start. The helpers set up pixel coordinates, draw a red triangle on blue
 * and read pixels as 32-bit words, so that errors of orientation and size show in the corners. The
 * context counts cover the whole program, so tests compare them with a value taken beforehand.
 */
#include "render/LGLContext.h"

#include <gtest/gtest.h>

#include <GL/glext.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "image/LImage.h"

namespace {

// Object matrix for pixel coordinates: x to the right and y down from the
// frame's top-left corner, so that row 0 of the read image is y 0.
void UseContextPixelSpace(LGLContext& c, int width, int height) {
  float* m = c.objectMatrix;
  // Starts from the identity: indexes 0, 5, 10 and 15 are the diagonal of a 4 by 4 matrix stored
  // by columns.
  for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
  // For a width of 8, x = 0 goes to -1 and x = 8 to 8 * 0.25 - 1 = 1. The negative y factor with
  // the offset 1 puts y = 0 at the top edge. This covers the whole target however many pixels it
  // has, so a supersampled frame uses the requested size too.
  m[0] = 2.0f / width;
  m[5] = -2.0f / height;
  m[12] = -1;
  m[13] = 1;
  // The matrix has no effect on drawing until it is applied.
  c.ApplyProjection();
}

// Gives the pixel as 0xAARRGGBB on this platform's byte order. Coordinates are not checked, so
// they have to lie inside a 4-byte image.
uint32_t ContextPixelAt(LImage& image, int x, int y) {
  uint32_t word = 0;
  memcpy(&word, image.GetBits() + intptr_t(y) * image.stride0 + x * 4, 4);
  return word;
}

LImageInfo ContextFormat(int pixelFormat, int width, int height) {
  LImageInfo info;
  info.Init(pixelFormat, width, height);
  return info;
}

const uint8_t kBlueClear[5] = {0, 0, 255, 0, 255};  // red, green, blue, ignored, alpha
// The colour of kBlueClear as it comes back from the image: alpha in the top byte, blue in the
// lowest.
const uint32_t kBlueBgra = 0xFF0000FFu;
const uint32_t kRedBgra = 0xFFFF0000u;

// Clears to blue and fills the triangle (0, 0), (w, 0), (0, h) red: the
// upper-left half of the frame.
void DrawTopLeftTriangle(LGLContext& c, int width, int height) {
  // Needs a frame in progress, with the context current on the calling thread.
  c.ClearToColor(kBlueClear);
  UseContextPixelSpace(c, width, height);
  c.DisableTextures();
  glColor4ub(255, 0, 0, 255);
  glBegin(GL_TRIANGLES);
  glVertex2d(0, 0);
  glVertex2d(width, 0);
  glVertex2d(0, height);
  glEnd();
  // The current colour is state that outlives the drawing, so it goes back to white for whatever
  // is drawn next.
  glColor4f(1, 1, 1, 1);
}

// Counts the calls of the two hooks, so that tests can tell a newly made or resized surface from
// one that merely begins another frame.
class CountingOffscreen : public LGLOffscreen {
 public:
  int bound = 0;
  int released = 0;

 protected:
  void OnBound() override { ++bound; }
  void OnRelease() override { ++released; }
};

// The first test of the program: the probe runs once for concurrent first
// calls, and every caller gets its answer.
TEST(OpenGLProbe, ConcurrentFirstCallsShareOneProbe) {
  // Drops the kept answer, so that the threads below meet a probe that has not run.
  lgl_detail::ForgetOpenGLProbe();
  const int before = GetOpenGLContextsCreated();
  std::atomic<int> waiting{8};
  // Integers instead of a vector of bool, whose elements share bytes and could not be written from
  // several threads at once. -1 marks an answer that was not written.
  std::vector<int> answers(8, -1);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      // Each thread counts itself in and waits until the count is 0, so the eight calls start as
      // close together as possible.
      --waiting;
      while (waiting.load() > 0) std::this_thread::yield();
      answers[i] = IsOpenGLAccelerated() ? 1 : 0;
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(GetOpenGLContextsCreated() - before, 1);
  // Only agreement is required: whether the machine accelerates OpenGL does not matter here.
  for (int answer : answers) EXPECT_EQ(answer, answers[0]);
  EXPECT_EQ(IsOpenGLAccelerated(), answers[0] == 1);
  EXPECT_EQ(GetOpenGLContextsCreated() - before, 1) << "the answer is kept";
}

TEST(LGLContext, IsMadeAndKeptByTheCallingThread) {
  LGLContext c;
  // A new object has no size and no owner thread. SetSize is what creates the rendering context
  // and ties it to the calling thread.
  EXPECT_EQ(c.width, -1);
  EXPECT_EQ(c.ownerThread, 0u);
  ASSERT_TRUE(c.SetSize(8, 6, 0));
  EXPECT_EQ(c.ownerThread, GetCurrentThreadId());
  EXPECT_NE(c.glContext, nullptr);
  EXPECT_TRUE(c.framebufferActive);
  EXPECT_EQ(c.width, 8);
  EXPECT_EQ(c.height, 6);
  const int created = GetOpenGLContextsCreated();
  EXPECT_TRUE(c.SetSize(8, 6, 0)) << "same size: kept";
  EXPECT_EQ(GetOpenGLContextsCreated(), created);

  ASSERT_TRUE(c.BeginFrame());
  EXPECT_EQ(wglGetCurrentContext(), c.glContext);
  EXPECT_EQ(c.lockOwner, GetCurrentThreadId());
  LImage image;
  // Reading ends the frame, so the lock owner returns to 0.
  ASSERT_TRUE(c.ReadBack(&image, true));
  EXPECT_EQ(c.lockOwner, 0u) << "the frame lock is released";
  ASSERT_TRUE(image.IsValid());
  EXPECT_EQ(image.format, L_PIXEL_FORMAT_BGRA32);
  EXPECT_EQ(image.width, 8);
  EXPECT_EQ(image.height, 6);
  EXPECT_EQ(ContextPixelAt(image, 7, 5), 0u) << "frames start transparent black";

  // A failed read has to end the frame as well, or the lock would stay with this thread and block
  // others.
  ASSERT_TRUE(c.BeginFrame());
  EXPECT_FALSE(c.ReadBack(nullptr, true)) << "read without an image";
  EXPECT_EQ(c.lockOwner, 0u) << "still releases the frame lock";
}

TEST(LGLContext, CanUseFramebufferNeedsTheExtensionAnUnheldFramebufferAndState2) {
  struct Case {
    bool objects, held;
    int state;
    bool usable;
  };
  const Case cases[] = {
      {true, false, 2, true}, {true, false, 3, true},  {true, false, 1, false},
      {true, true, 2, false}, {false, false, 2, false}, {true, false, 0, false},
  };
  LGLContext c;
  EXPECT_FALSE(c.CanUseFramebuffer()) << "a new context";
  // The fields are set by hand, so no rendering context is needed. A framebuffer is usable when
  // the extension is there, nobody holds it and the state is 2 or more.
  for (const Case& k : cases) {
    c.hasFramebufferObjects = k.objects;
    c.framebufferHeld = k.held;
    c.framebufferState = k.state;
    EXPECT_EQ(c.CanUseFramebuffer(), k.usable) << k.objects << k.held << k.state;
  }
  c.Init();
  EXPECT_FALSE(c.framebufferHeld);
  EXPECT_EQ(c.framebufferState, 0);
}

TEST(LGLContext, EndsWithItsGLContext) {
  // Counts living contexts rather than created ones, since the latter never shows a deletion.
  const int alive = GetOpenGLContextsAlive();
  {
    LGLContext c;
    ASSERT_TRUE(c.SetSize(4, 4, 0));
    EXPECT_EQ(GetOpenGLContextsAlive(), alive + 1);
  }
  EXPECT_EQ(GetOpenGLContextsAlive(), alive) << "the rendering context is deleted with the object";
}

TEST(LGLContext, LockIsReentrantAndHoldsOtherThreadsUntilTheOutermostUnlock) {
  LGLContext c;
  ASSERT_TRUE(c.SetSize(4, 4, 0));
  c.Lock();
  c.Lock();  // does not block
  // The depth counts the extra locks: 0 after the first Lock and 1 after the second.
  EXPECT_EQ(c.lockDepth, 1u);
  // The other thread is known to wait on the lock once the lock's count of
  // waiters changed (a minute at most).
  const LONG heldAlone = c.lock.LockCount;
  std::atomic<bool> entered{false};
  std::thread other([&] {
    c.Lock();
    // Set after Lock returns, so it stays false for as long as the other thread is kept out.
    entered = true;
    c.Unlock();
  });
  // The wait ends when the waiter count changes, when the other thread gets in by mistake, or
  // after 60 seconds, so a broken lock fails the test instead of hanging it.
  const ULONGLONG start = GetTickCount64();
  while (c.lock.LockCount == heldAlone && !entered && GetTickCount64() - start < 60000) Sleep(1);
  EXPECT_NE(c.lock.LockCount, heldAlone) << "the other thread waits on the lock";
  EXPECT_FALSE(entered.load());
  c.Unlock();
  // Still held by this thread, the other still waiting: a lock let go here
  // would no longer name this thread its owner.
  EXPECT_EQ(c.lock.OwningThread, reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(GetCurrentThreadId())))
      << "an inner unlock keeps the lock";
  EXPECT_EQ(c.lockOwner, GetCurrentThreadId());
  EXPECT_FALSE(entered.load()) << "an inner unlock keeps the lock";
  // The outermost unlock has to come before the join, since the other thread cannot finish until
  // it gets the lock.
  c.Unlock();
  other.join();
  EXPECT_TRUE(entered.load());
  EXPECT_EQ(c.lockOwner, 0u);
}

TEST(LGLContext, OnlyTheLockOwnerCanUnlock) {
  LGLContext c;
  for (int depth : {0, 1}) {
    SCOPED_TRACE(depth);
    c.Lock();
    if (depth) c.Lock();
    // An unlock from a thread that does not own the lock must change neither owner nor depth. It
    // is tried with one lock (depth 0) and with two (depth 1).
    std::thread stranger([&] { c.Unlock(); });
    stranger.join();
    EXPECT_EQ(c.lockOwner, GetCurrentThreadId());
    EXPECT_EQ(c.lockDepth, unsigned(depth));
    if (depth) c.Unlock();
    c.Unlock();
    EXPECT_EQ(c.lockOwner, 0u);
  }
}

TEST(LGLContext, ReenteredLockRestoresTheContextCurrentAtReentry) {
  LGLContext a;
  LGLContext b;
  ASSERT_TRUE(a.SetSize(4, 4, 0));
  ASSERT_TRUE(b.SetSize(4, 4, 0));
  ASSERT_TRUE(b.BeginFrame());  // b's frame holds its lock
  // Now b's lock is held while a is current, so a scope on b that ends must bring back a, neither
  // b nor nothing.
  a.MakeCurrent();              // something else is drawn meanwhile
  {
    // A nested use of b (a texture upload) makes b current ...
    LGLContextScope scope(&b);
    EXPECT_EQ(wglGetCurrentContext(), b.glContext);
  }
  // ... and its end gives the thread back the context it had.
  EXPECT_EQ(wglGetCurrentContext(), a.glContext);
  // OpenGL calls go to the thread's current context, so b has to be current again before its frame
  // is read.
  b.MakeCurrent();
  LImage image;
  EXPECT_TRUE(b.ReadBack(&image, true));
}

// The draw size differs from the requested one when samples are made by drawing larger: 7 by 5
// with 4 samples on the texture path is drawn at 14 by 10.
struct FrameCase {
  const char* name;
  int width, height, samples;
  bool preferTextures;
  int drawWidth, drawHeight;  // the framebuffer drawn into
};

TEST(LGLOffscreen, RendersAClearAndATriangleIntoATopDownImage) {
  const FrameCase cases[] = {
      {"plain", 16, 12, 0, false, 16, 12},
      {"odd size", 7, 5, 0, false, 7, 5},
      {"multisampled", 16, 12, 4, false, 16, 12},
      // Texture path with 4 samples: drawn at twice the size, read at the
      // size asked for.
      {"supersampled textures", 7, 5, 4, true, 14, 10},
      {"textures", 9, 7, 0, true, 9, 7},
  };
  for (const FrameCase& fc : cases) {
    SCOPED_TRACE(fc.name);
    LGLOffscreen surface;
    // Chosen before Bind, which creates the framebuffer according to it.
    surface.Context().preferTextures = fc.preferTextures;
    ASSERT_TRUE(surface.Bind(ContextFormat(L_PIXEL_FORMAT_BGRA32, fc.width, fc.height), fc.samples));
    LGLContext& c = surface.Context();
    EXPECT_EQ(c.width, fc.drawWidth);
    EXPECT_EQ(c.height, fc.drawHeight);
    EXPECT_EQ(c.requestedWidth, fc.width);
    DrawTopLeftTriangle(c, fc.width, fc.height);
    LImage image;
    ASSERT_TRUE(c.ReadBack(&image, true));
    ASSERT_EQ(image.width, fc.width);
    ASSERT_EQ(image.height, fc.height);
    EXPECT_EQ(ContextPixelAt(image, 0, 0), kRedBgra) << "top-left corner";
    EXPECT_EQ(ContextPixelAt(image, fc.width - 1, fc.height - 1), kBlueBgra) << "bottom-right corner";
    // The points keep clear of the diagonal, where samples would mix both colours. At 7 by 5,
    // pixel (1, 1) reaches to (2, 2), and 2/7 + 2/5 = 0.69 is below 1, so it is wholly red. Pixel
    // (5, 3) starts at 5/7 + 3/5 = 1.31 and is wholly blue.
    EXPECT_EQ(ContextPixelAt(image, 1, 1), kRedBgra);
    EXPECT_EQ(ContextPixelAt(image, fc.width - 2, fc.height - 2), kBlueBgra);

    // A second frame on the same thread and size is drawn without a new context.
    const int created = GetOpenGLContextsCreated();
    ASSERT_TRUE(surface.Bind(ContextFormat(L_PIXEL_FORMAT_BGRA32, fc.width, fc.height), fc.samples));
    c.ClearToColor(kBlueClear);
    ASSERT_TRUE(c.ReadBack(&image, true));
    // Red in the first frame, so blue here shows that the second frame was really drawn and read.
    EXPECT_EQ(ContextPixelAt(image, 0, 0), kBlueBgra);
    EXPECT_EQ(GetOpenGLContextsCreated(), created);
  }
}

TEST(LGLContext, SamplesFollowTheDriversExtensionsAndLimit) {
  GLint maxSamples = 0;
  {
    // The limit can only be asked of a current context, so a small one is made for it and ends
    // with this block.
    LGLContext probe;
    ASSERT_TRUE(probe.SetSize(1, 1, 0));
    probe.MakeCurrent();
    glGetIntegerv(GL_MAX_SAMPLES_EXT, &maxSamples);
  }
  ASSERT_GE(maxSamples, 2);
  struct Case {
    const char* name;
    bool fbo, blit, multisample;
    int samples;
    bool made;
    int samplesKept;
    bool hardware;
  } cases[] = {
      {"all extensions", true, true, true, 4, true, 4, true},
      {"more samples than the driver's", true, true, true, maxSamples * 2, true, maxSamples * 2, false},
      {"no multisample extension", true, true, false, 4, true, 4, false},
      {"no blit: no samples", true, false, false, 4, true, 0, false},
      {"no framebuffer objects", false, false, false, 0, false, 0, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    LGLContext c;
    // The extension test runs once per context; these answers stand in for it.
    c.extensionsTested = true;
    c.hasFramebufferObjects = k.fbo;
    c.hasBlit = k.blit;
    c.hasMultisample = k.multisample;
    ASSERT_EQ(c.SetSize(10, 6, k.samples), k.made);
    if (!k.made) {
      EXPECT_EQ(c.ownerThread, 0u);
      EXPECT_EQ(c.glContext, nullptr);
      EXPECT_EQ(c.width, 0);
      continue;
    }
    // The sample count is kept even when the hardware cannot provide it, and hardwareMultisampling
    // tells the two ways apart. Without the blit extension the count falls to 0.
    EXPECT_EQ(c.sampleCount, k.samplesKept);
    EXPECT_EQ(c.hardwareMultisampling, k.hardware);
    EXPECT_EQ(c.width, 10);
    ASSERT_TRUE(c.BeginFrame());
    DrawTopLeftTriangle(c, 10, 6);
    LImage image;
    ASSERT_TRUE(c.ReadBack(&image, true));
    ASSERT_EQ(image.width, 10);
    EXPECT_EQ(ContextPixelAt(image, 0, 0), kRedBgra);
    EXPECT_EQ(ContextPixelAt(image, 9, 5), kBlueBgra);
  }
}

TEST(LGLOffscreen, BindsOnlyBgra32AndMakesNoContextForTheSameSize) {
  CountingOffscreen surface;
  EXPECT_FALSE(surface.Bind(ContextFormat(L_PIXEL_FORMAT_BGR24, 8, 8), 0));
  EXPECT_FALSE(surface.Bind(LImageInfo(), 0));
  EXPECT_EQ(surface.bound, 0);

  ASSERT_TRUE(surface.Bind(ContextFormat(L_PIXEL_FORMAT_BGRA32, 8, 8), 0));
  // A read without an image ends the frame that Bind began, so that the next Bind starts from a
  // released lock.
  surface.Context().ReadBack(nullptr, false);
  ASSERT_TRUE(surface.Bind(ContextFormat(L_PIXEL_FORMAT_BGRA32, 8, 8), 0));
  surface.Context().ReadBack(nullptr, false);
  EXPECT_EQ(surface.bound, 1) << "the same size only begins a frame";

  ASSERT_TRUE(surface.Bind(ContextFormat(L_PIXEL_FORMAT_BGRA32, 10, 4), 0));
  LImage image;
  surface.Context().ReadBack(&image, true);
  EXPECT_EQ(surface.bound, 2);
  EXPECT_EQ(image.width, 10);
  EXPECT_EQ(image.height, 4);
}

TEST(LGLOffscreen, ABindFromAnotherThreadRecreatesTheContextThere) {
  CountingOffscreen surface;
  const LImageInfo format = ContextFormat(L_PIXEL_FORMAT_BGRA32, 12, 10);
  ASSERT_TRUE(surface.Bind(format, 0));
  // The frame has to end here: its lock belongs to this thread and would keep the worker's Bind
  // waiting.
  surface.Context().ReadBack(nullptr, false);
  const DWORD mainThread = GetCurrentThreadId();
  const int releasedBefore = surface.released;
  const int alive = GetOpenGLContextsAlive();

  DWORD workerThread = 0;
  DWORD ownerSeen = 0;
  bool bound = false;
  uint32_t corner = 0;
  // The worker only records what it sees. The join makes those values visible to this thread,
  // which does the checking.
  std::thread worker([&] {
    workerThread = GetCurrentThreadId();
    bound = surface.Bind(format, 0);
    if (!bound) return;
    ownerSeen = surface.Context().ownerThread;
    DrawTopLeftTriangle(surface.Context(), 12, 10);
    LImage image;
    surface.Context().ReadBack(&image, true);
    corner = ContextPixelAt(image, 0, 0);
  });
  worker.join();
  ASSERT_TRUE(bound);
  EXPECT_EQ(ownerSeen, workerThread);
  EXPECT_EQ(corner, kRedBgra);
  // Moving to another thread releases the surface once, and the living count stays level because
  // the new context replaces the old one.
  EXPECT_EQ(surface.released, releasedBefore + 1);
  EXPECT_EQ(GetOpenGLContextsAlive(), alive) << "the first thread's context is deleted";

  ASSERT_TRUE(surface.Bind(format, 0));
  EXPECT_EQ(surface.Context().ownerThread, mainThread);
  DrawTopLeftTriangle(surface.Context(), 12, 10);
  LImage image;
  ASSERT_TRUE(surface.Context().ReadBack(&image, true));
  EXPECT_EQ(ContextPixelAt(image, 11, 9), kBlueBgra);
  EXPECT_EQ(GetOpenGLContextsAlive(), alive) << "and so is the worker's";
  EXPECT_EQ(wglGetCurrentContext(), nullptr) << "current only inside the frame";
}

TEST(LGLOffscreen, TheTexturePathKeepsAStencilForClips) {
  LGLOffscreen surface;
  surface.Context().preferTextures = true;
  ASSERT_TRUE(surface.Bind(ContextFormat(L_PIXEL_FORMAT_BGRA32, 8, 8), 0));
  LGLContext& c = surface.Context();
  EXPECT_NE(c.colorTexture, 0u) << "drawing into textures";
  GLint stencilBits = 0;
  // Asks about the framebuffer now bound, so it has to come between Bind and ReadBack.
  glGetIntegerv(GL_STENCIL_BITS, &stencilBits);
  EXPECT_GE(stencilBits, 1);

  // Mark the left half in the stencil, then fill the whole frame red where
  // the stencil is set.
  UseContextPixelSpace(c, 8, 8);
  c.ClearToColor(kBlueClear);
  c.DisableTextures();
  glEnable(GL_STENCIL_TEST);
  // The test passes everywhere and writes 1, so columns 0 to 3 are marked. This relies on the
  // stencil being 0 when the frame starts.
  glStencilFunc(GL_ALWAYS, 1, 0xFF);
  glStencilOp(GL_REPLACE, GL_REPLACE, GL_REPLACE);
  // Colour writes are off while marking, so the first rectangle leaves the blue picture untouched.
  glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  glRectd(0, 0, 4, 8);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  // Now pixels pass where the stencil holds 1, and KEEP leaves the marks alone. The red rectangle
  // covers all 8 columns but reaches only the first 4.
  glStencilFunc(GL_EQUAL, 1, 0xFF);
  glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
  glColor4ub(255, 0, 0, 255);
  glRectd(0, 0, 8, 8);
  glDisable(GL_STENCIL_TEST);
  glColor4f(1, 1, 1, 1);
  LImage image;
  ASSERT_TRUE(c.ReadBack(&image, true));
  EXPECT_EQ(ContextPixelAt(image, 1, 4), kRedBgra) << "inside the clip";
  EXPECT_EQ(ContextPixelAt(image, 6, 4), kBlueBgra) << "outside the clip";
}

TEST(OpenGLVersion, ReadsMajorMinorAndReleaseBeforeTheFirstBlank) {
  struct Case {
    const char* text;
    int major, minor, release;
  } cases[] = {
      {"2.1.8787", 2, 1, 8787},
      {"4.5", 4, 5, 0},
      {"1.2.08", 1, 2, 8},  // decimal, not octal
      {"3.09", 3, 9, 0},
      {"10.20.30", 10, 20, 30},
      {"1", 1, 0, 0},
      {"1.x", 1, 0, 0},
      {"", 0, 0, 0},
      {"OpenGL ES 3.0", 0, 0, 0},
      {nullptr, 0, 0, 0},
  };
  for (const Case& k : cases) {
    // Preset to -1, so a 0 in the table proves that the output was written, even for null or empty
    // text. Reading stops at the first part that is not a number: "1.x" gives 1, 0, 0.
    int major = -1, minor = -1, release = -1;
    ParseOpenGLVersion(k.text, &major, &minor, &release);
    EXPECT_EQ(major, k.major) << (k.text ? k.text : "null");
    EXPECT_EQ(minor, k.minor) << (k.text ? k.text : "null");
    EXPECT_EQ(release, k.release) << (k.text ? k.text : "null");
  }
}

TEST(OpenGLVersion, ComesFromATemporaryContext) {
  LGLContext c;
  ASSERT_TRUE(c.SetSize(1, 1, 0));
  c.MakeCurrent();
  int major = 0, minor = 0, release = 0;
  // The expected numbers are parsed from this context's own version string, so the test holds on
  // any driver.
  ParseOpenGLVersion(reinterpret_cast<const char*>(glGetString(GL_VERSION)), &major, &minor, &release);
  int gotMajor = -1, gotMinor = -1, gotRelease = -1;
  GetOpenGLVersion(&gotMajor, &gotMinor, &gotRelease);
  EXPECT_GE(gotMajor, 1);
  EXPECT_EQ(gotMajor, major);
  EXPECT_EQ(gotMinor, minor);
  EXPECT_EQ(gotRelease, release);
  int servicesMajor = -1, servicesMinor = -1, servicesRelease = -1;
  GetOpenGlVersion(&servicesMajor, &servicesMinor, &servicesRelease);
  // Major and minor are compared as one number, 4.5 becoming 4005. The release is left out of this
  // comparison.
  EXPECT_EQ(servicesMajor * 1000 + servicesMinor, major * 1000 + minor);
  EXPECT_EQ(wglGetCurrentContext(), c.glContext) << "the caller's current context is kept";
}

TEST(OpenGLRenderMode, OpenGLIsChosenWhereAContextCanBeMade) {
  // Both modes are returned unchanged only where a context can be made, so that is required first.
  ASSERT_TRUE(CanMakeOpenGLContext());
  EXPECT_EQ(ChooseRenderMode(3), 3);
  EXPECT_EQ(ChooseRenderMode(2), 2);
}

}  // namespace

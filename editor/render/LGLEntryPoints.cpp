#include "render/LGLEntryPoints.h"

#include "gen/LLog.h"

#include <cwchar>
#include <mutex>

namespace {

std::mutex gMutex;
LGLEntryPoints gEntries;
bool gResolved = false;
bool gFailureLogged = false;

// The library keeps each entry point in an exported pointer variable that its
// initialisation fills.
template <typename Fn>
bool ResolveVariable(HMODULE module, const char* name, Fn* entry) {
  void* variable = reinterpret_cast<void*>(GetProcAddress(module, name));
  *entry = variable ? *static_cast<Fn*>(variable) : nullptr;
  return *entry != nullptr;
}

// From the program's own folder only: a bare name would also search the
// current folder.
HMODULE LoadGlew() {
  wchar_t path[MAX_PATH + 16];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return nullptr;
  wchar_t* slash = wcsrchr(path, L'\\');
  if (!slash) return nullptr;
  wcscpy(slash + 1, L"glew32.dll");
  return LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

bool Resolve(HMODULE module, LGLEntryPoints* e) {
  using InitFn = GLenum(APIENTRY*)();
  InitFn init = reinterpret_cast<InitFn>(reinterpret_cast<void*>(GetProcAddress(module, "glewInit")));
  if (!init || init() != 0) return false;
  // Bitwise & so that every variable is looked up.
  const bool all =
      ResolveVariable(module, "__glewActiveTexture", &e->ActiveTexture) &
      ResolveVariable(module, "__glewGenFramebuffersEXT", &e->GenFramebuffers) &
      ResolveVariable(module, "__glewDeleteFramebuffersEXT", &e->DeleteFramebuffers) &
      ResolveVariable(module, "__glewBindFramebufferEXT", &e->BindFramebuffer) &
      ResolveVariable(module, "__glewCheckFramebufferStatusEXT", &e->CheckFramebufferStatus) &
      ResolveVariable(module, "__glewFramebufferRenderbufferEXT", &e->FramebufferRenderbuffer) &
      ResolveVariable(module, "__glewFramebufferTexture2DEXT", &e->FramebufferTexture2D) &
      ResolveVariable(module, "__glewGenRenderbuffersEXT", &e->GenRenderbuffers) &
      ResolveVariable(module, "__glewDeleteRenderbuffersEXT", &e->DeleteRenderbuffers) &
      ResolveVariable(module, "__glewBindRenderbufferEXT", &e->BindRenderbuffer) &
      ResolveVariable(module, "__glewRenderbufferStorageEXT", &e->RenderbufferStorage);
  // Optional: callers check the extension flags before using these.
  ResolveVariable(module, "__glewRenderbufferStorageMultisampleEXT", &e->RenderbufferStorageMultisample);
  ResolveVariable(module, "__glewBlitFramebufferEXT", &e->BlitFramebuffer);
  return all;
}

}  // namespace

const LGLEntryPoints* GetGLEntryPoints() {
  std::lock_guard<std::mutex> hold(gMutex);
  if (gResolved) return &gEntries;
  if (!wglGetCurrentContext()) return nullptr;
  // Loaded once and kept: the entry points live in the library's variables.
  static HMODULE module = LoadGlew();
  LGLEntryPoints entries;
  if (module && Resolve(module, &entries)) {
    gEntries = entries;
    gResolved = true;
    return &gEntries;
  }
  if (!gFailureLogged) {
    gFailureLogged = true;
    LogText(module ? L"OpenGL: glew32.dll lacks the framebuffer-object entry points"
                   : L"OpenGL: glew32.dll could not be loaded from the program's folder");
  }
  return nullptr;
}

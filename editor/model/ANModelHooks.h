// What the project model asks of the modules above it. Modules depend one
// way (the renderer and the effects build on the model), so each such call is
// a hook here that its module installs at start-up: InstallRenderServices
// (render/ANRenderServices.h) and InstallEffectsServices
// (effects/ANEffectsServices.h). A hook that is not installed answers as if
// its module had nothing: no frame to drop, no text outline, no effect.
// Every Set function answers the hook it replaces.
#pragma once

#include <cstdint>

class ANEffect;
class ANMediaItem;
class ANParamNode;
class LFrameSourceRef;
class LGraphicsPath;
class LImage;
class LRichText;
struct ANTextFont;

// The editor's frame cache (render/ANFrameCache.h): drops the cached frames
// before an undo snapshot is reloaded; flag 0 keeps the entries of kind 2,
// flag 1 drops everything.
using ANFrameCacheClearHook = void (*)(int flag);
ANFrameCacheClearHook SetFrameCacheClearHook(ANFrameCacheClearHook hook);
void ClearEditorFrameCache(int flag);

// The renderer's text layout (render/ANTextOutline.h, BuildTextOutline):
// fills the path with the laid-out outline of the text; false when no
// outline was made. Without a builder no text has an outline.
using ANTextOutlineBuilder = bool (*)(const LRichText& text, LGraphicsPath* path, const ANTextFont& font,
                                      int32_t alignment, int32_t animation, double value1, double value2,
                                      double value3);
ANTextOutlineBuilder SetTextOutlineBuilder(ANTextOutlineBuilder builder);
bool MakeTextOutline(const LRichText& text, LGraphicsPath* path, const ANTextFont& font, int32_t alignment,
                     int32_t animation, double value1, double value2, double value3);

// The effect factory (effects/ANEffectFactory.h): which effect types keep
// their parameters as property nodes (HasEffectParameterNodes), a new
// effect node of a type (CreateEffectNode), the effect nodes of an older
// effect-chain text (CreateEffectNodesFromChainText) and fresh settings read
// from a node (CreateEffectSettingsFromNode). Without a factory no type has
// parameter nodes and no effect node or settings object is made.
struct ANEffectFactoryHooks {
  bool (*hasParameterNodes)(int32_t effectId);
  ANEffect* (*createNode)(const ANParamNode* settings, int32_t effectId);
  ANEffect* (*nodesFromChainText)(const char* text) = nullptr;
  ANParamNode* (*settingsFromNode)(const ANEffect* node) = nullptr;
};
ANEffectFactoryHooks SetEffectFactory(const ANEffectFactoryHooks& factory);
bool EffectHasParameterNodes(int32_t effectId);
// Null for a type the factory does not know, for settings it cannot read,
// when out of memory, and when no factory is installed.
ANEffect* MakeEffectNode(const ANParamNode* settings, int32_t effectId);
// The nodes made from an effect-chain text, linked through next in text
// order; null when none were made or no factory is installed.
ANEffect* MakeEffectNodesFromChainText(const char* text);
// A new settings object read from the node, owned by the caller; null when
// the factory cannot make one or none is installed.
ANParamNode* MakeEffectSettings(const ANEffect* node);

// The media bin's thumbnails (panels, MakeMediaThumbnail): writes the 64 x 48
// thumbnail of the item's file into the cache file; false when none was
// made. Until the media bin installs one, no thumbnail is made.
using ANThumbnailMaker = bool (*)(const wchar_t* source, const ANMediaItem& item, const wchar_t* cacheFile);
ANThumbnailMaker SetThumbnailMaker(ANThumbnailMaker maker);
bool MakeMediaThumbnail(const wchar_t* source, const ANMediaItem& item, const wchar_t* cacheFile);

// The renderer's OpenGL surface (render/LGLContext.h, render/LGLTexture.h)
// as the effects that draw with OpenGL use it: each such effect node owns one
// surface, used by one thread at a time, which keeps its context from draw to
// draw and re-makes it when the thread or the size changes.
struct ANGLQuad {
  // The output: BGRA32 of this size; samples per pixel (0 none).
  int width = 0;
  int height = 0;
  int samples = 0;
  // The final matrix, row-vector convention (translation in 12 and 13);
  // +y is the top of the output.
  float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // (left, bottom, right, top) of the input in 0..1, y from its bottom edge.
  double texture[4] = {0, 0, 1, 1};
  // Where that part is drawn, in the matrix's units.
  double vertex[4] = {-1, -1, 1, 1};
};

class ANGLEffectSurface {
 public:
  virtual ~ANGLEffectSurface() = default;
  // Binds at the quad's size on the calling thread, uploads the input (BGRA32
  // or BGR24) as a texture, clears to transparent black, draws the quad and
  // reads the frame into output (BGRA32, top row first). False when no
  // context can be bound; false after the read when the upload failed.
  virtual bool DrawQuad(const ANGLQuad& quad, LImage& input, LImage* output) = 0;
};

// isAccelerated answers IsOpenGLAccelerated (render/LGLContext.h);
// createSurface makes a surface that has no context yet, owned by the caller.
struct ANGLEffectServices {
  bool (*isAccelerated)() = nullptr;
  ANGLEffectSurface* (*createSurface)() = nullptr;
};
ANGLEffectServices SetGLEffectServices(const ANGLEffectServices& services);
// False when no renderer lent its OpenGL surface.
bool IsEffectOpenGLAccelerated();
// Null when no renderer lent its OpenGL surface or out of memory.
ANGLEffectSurface* MakeGLEffectSurface();
// The Snowflakes node the renderer places over an object's effect chain
// (effects/ANParticleFilters.h). makeNode puts into out a node drawing the
// effect over upstream, built from the saved sprite set when one is held;
// false when none was made. keepSprites hands the node's sprites over as the
// saved set once its frame is drawn; releaseSprites frees the saved set.
// Without hooks no snowflakes are drawn.
struct ANSnowflakeNodeHooks {
  bool (*makeNode)(const ANEffect* effect, const LFrameSourceRef& upstream, LFrameSourceRef* out) = nullptr;
  void (*keepSprites)(const LFrameSourceRef& node) = nullptr;
  void (*releaseSprites)() = nullptr;
};
ANSnowflakeNodeHooks SetSnowflakeNodeHooks(const ANSnowflakeNodeHooks& hooks);
bool MakeSnowflakeNode(const ANEffect* effect, const LFrameSourceRef& upstream, LFrameSourceRef* out);
void KeepSnowflakeSprites(const LFrameSourceRef& node);
void ReleaseSnowflakeSprites();

/*
 * Keeps one process-wide slot per service that higher modules lend to the model and forwards the
 * model's calls through it. Each Set function stores a new hook, or a whole struct of them, and
 * hands back the old one, so a caller can restore it later. Each forwarding function tests its own
 * pointer first, so a call made before installation returns false or null, or does nothing. The
 * slots are plain globals read without a lock, so install hooks before other threads start
 * calling.
 */
#include "model/ANModelHooks.h"

namespace {
ANFrameCacheClearHook gFrameCacheClear = nullptr;
ANTextOutlineBuilder gTextOutlineBuilder = nullptr;
// The four pointers are tested one by one where they are used, so a factory may supply just some
// of them.
ANEffectFactoryHooks gEffectFactory = {nullptr, nullptr, nullptr, nullptr};
ANThumbnailMaker gThumbnailMaker = nullptr;
ANSnowflakeNodeHooks gSnowflakeNode;
}  // namespace

ANFrameCacheClearHook SetFrameCacheClearHook(ANFrameCacheClearHook hook) {
  const ANFrameCacheClearHook previous = gFrameCacheClear;
  gFrameCacheClear = hook;
  return previous;
}

void ClearEditorFrameCache(int flag) {
  if (gFrameCacheClear) gFrameCacheClear(flag);
}

ANTextOutlineBuilder SetTextOutlineBuilder(ANTextOutlineBuilder builder) {
  const ANTextOutlineBuilder previous = gTextOutlineBuilder;
  gTextOutlineBuilder = builder;
  return previous;
}

bool MakeTextOutline(const LRichText& text, LGraphicsPath* path, const ANTextFont& font, int32_t alignment,
                     int32_t animation, double value1, double value2, double value3) {
  // The && guards the empty slot and gives false for it; path is then left untouched.
  return gTextOutlineBuilder && gTextOutlineBuilder(text, path, font, alignment, animation, value1, value2, value3);
}

ANEffectFactoryHooks SetEffectFactory(const ANEffectFactoryHooks& factory) {
  const ANEffectFactoryHooks previous = gEffectFactory;
  // The struct is replaced whole, so a member left null in the new factory removes the earlier
  // function instead of keeping it.
  gEffectFactory = factory;
  return previous;
}

bool EffectHasParameterNodes(int32_t effectId) {
  return gEffectFactory.hasParameterNodes && gEffectFactory.hasParameterNodes(effectId);
}

ANEffect* MakeEffectNode(const ANParamNode* settings, int32_t effectId) {
  return gEffectFactory.createNode ? gEffectFactory.createNode(settings, effectId) : nullptr;
}

ANEffect* MakeEffectNodesFromChainText(const char* text) {
  return gEffectFactory.nodesFromChainText ? gEffectFactory.nodesFromChainText(text) : nullptr;
}

ANParamNode* MakeEffectSettings(const ANEffect* node) {
  return gEffectFactory.settingsFromNode ? gEffectFactory.settingsFromNode(node) : nullptr;
}

ANThumbnailMaker SetThumbnailMaker(ANThumbnailMaker maker) {
  const ANThumbnailMaker previous = gThumbnailMaker;
  gThumbnailMaker = maker;
  return previous;
}

bool MakeMediaThumbnail(const wchar_t* source, const ANMediaItem& item, const wchar_t* cacheFile) {
  return gThumbnailMaker && gThumbnailMaker(source, item, cacheFile);
}

namespace {
ANGLEffectServices gGLEffectServices;
}  // namespace

ANGLEffectServices SetGLEffectServices(const ANGLEffectServices& services) {
  const ANGLEffectServices previous = gGLEffectServices;
  gGLEffectServices = services;
  return previous;
}

bool IsEffectOpenGLAccelerated() { return gGLEffectServices.isAccelerated && gGLEffectServices.isAccelerated(); }

ANGLEffectSurface* MakeGLEffectSurface() {
  return gGLEffectServices.createSurface ? gGLEffectServices.createSurface() : nullptr;
}

ANSnowflakeNodeHooks SetSnowflakeNodeHooks(const ANSnowflakeNodeHooks& hooks) {
  const ANSnowflakeNodeHooks previous = gSnowflakeNode;
  gSnowflakeNode = hooks;
  return previous;
}

bool MakeSnowflakeNode(const ANEffect* effect, const LFrameSourceRef& upstream, LFrameSourceRef* out) {
  // Without makeNode, out is not written, so the caller must go by the result.
  return gSnowflakeNode.makeNode && gSnowflakeNode.makeNode(effect, upstream, out);
}

void KeepSnowflakeSprites(const LFrameSourceRef& node) {
  if (gSnowflakeNode.keepSprites) gSnowflakeNode.keepSprites(node);
}

void ReleaseSnowflakeSprites() {
  if (gSnowflakeNode.releaseSprites) gSnowflakeNode.releaseSprites();
}

#include "render/ANEffectGraph.h"

#include <cmath>
#include <memory>
#include <new>

#include "gen/LCancelCheck.h"
#include "image/LImage.h"
#include "model/ANModelHooks.h"
#include "model/ANParamNode.h"
#include "model/ANPropertyTree.h"
#include "render/ANFilterNodes.h"

namespace {

class ANEffectGraphNode : public LFrameFilter {
 public:
  explicit ANEffectGraphNode(const LFrameSourceRef& upstream) : LFrameFilter(upstream) {}
  void SetUpstream(const LFrameSourceRef& upstream) { upstream_.Assign(upstream); }
};

// Fills node with the node of one effect over chain; false when the effect
// adds no node. Out of memory leaves the null source in node, which fails
// the chain.
bool BuildEffectNode(const LFrameSourceRef& chain, double effectScale, ANEffect* effect, LFrameSourceRef* node) {
  switch (effect->effectId) {
    case 15:  // Pixelate
      node->Attach(new (std::nothrow) LPixelateFilter(chain, effect, effectScale));
      return true;
    case 16:  // Blur / Sharpen
      node->Attach(new (std::nothrow) LBlurSharpenFilter(chain, effect, effectScale));
      return true;
    case 40:  // Tiles
      node->Attach(new (std::nothrow) LTilesFilter(chain, effect, effectScale));
      return true;
    case 83:  // Snowflakes: the renderer draws them with a node of its own.
      return false;
    default:
      break;
  }
  std::unique_ptr<ANParamNode> settings(MakeEffectSettings(effect));
  if (!settings) return false;
  // An effect whose filter is not available builds nothing and is skipped:
  // the chain passes the frame on as it is.
  return settings->CreateVideoFilter(node, chain, chain->GetFormat().frameFormat);
}

const ANEffect* FindEnabledEffect(const ANEffectList* effects, int32_t effectId) {
  for (ANNode* n = effects ? effects->children : nullptr; n; n = n->next) {
    if (n->type != AN_TYPE_PROPERTY_EFFECT) continue;
    const ANEffect* effect = static_cast<const ANEffect*>(n);
    if (effect->enabled && effect->effectId == effectId) return effect;
  }
  return nullptr;
}

}  // namespace

LFrameFilter* BuildEffectFilterGraph(const LFrameSourceRef& upstream, double effectScale,
                                     const ANEffectList* effects) {
  ANEffectGraphNode* graph = new (std::nothrow) ANEffectGraphNode(upstream);
  if (!graph) return nullptr;
  for (ANNode* n = effects ? effects->children : nullptr; n; n = n->next) {
    if (n->type != AN_TYPE_PROPERTY_EFFECT) continue;
    ANEffect* effect = static_cast<ANEffect*>(n);
    if (!effect->enabled) continue;
    LFrameSourceRef node;
    if (BuildEffectNode(graph->Upstream(), effectScale, effect, &node)) graph->SetUpstream(node);
  }
  return graph;
}

bool RunObjectEffectGraph(LCancelCheck& cancel, LImage& layer, ANEffectList* effects, double time,
                          double effectScale, LImage* result) {
  if (!result || !layer.IsValid()) return false;
  LFrameSourceRef still;
  still.Attach(new (std::nothrow) LStillImageSource(layer));
  if (!still.IsGood()) return false;
  LFrameSourceRef graph;
  graph.Attach(BuildEffectFilterGraph(still, effectScale, effects));
  if (!graph.IsGood()) return false;
  // Snowflakes are drawn over the whole chain by a node of their own, which
  // keeps its sprites for the next frame once this one is drawn.
  LFrameSourceRef flakes;
  const ANEffect* snowflakes = FindEnabledEffect(effects, 83);
  const bool withFlakes = snowflakes && MakeSnowflakeNode(snowflakes, graph, &flakes);
  const LFrameSourceRef& top = withFlakes ? flakes : graph;
  // Effects evaluate their parameters at the frame's own time, which the
  // still source takes from the seek.
  LVideoFrame frame;
  const bool made = top->Seek(static_cast<int32_t>(std::trunc(time))) &&
                    top->GetFrame(&cancel, &frame, L_NO_WAIT_LIMIT);
  if (withFlakes) KeepSnowflakeSprites(flakes);
  if (!made || cancel.IsCancelled()) return false;
  // The frame may still borrow the layer's pixels: copy them out.
  if (!result->Allocate(frame.image.Info().format, frame.image.Info().width, frame.image.Info().height)) return false;
  return LImage::CopyPixels(*result, frame.image) && result->IsValid();
}

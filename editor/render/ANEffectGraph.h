// The effect chain of one object: its enabled effect nodes in list order,
// each as a frame filter over a still image of the object's layer. The chain
// is rebuilt for every pass from fresh settings read from the nodes, and
// every filter keeps its own copy of them, so an edit never reaches a chain
// already built.
#pragma once

#include "media/LFrameSource.h"

class ANEffectList;
class LCancelCheck;
class LImage;

// The graph node: a filter that passes everything to its upstream, which
// becomes the last node of the chain. Null when out of memory. A node that
// cannot be allocated leaves the null source as the chain, so the whole
// chain fails. Effects whose filter is not available are left out: the chain
// passes the frame on unchanged for them.
LFrameFilter* BuildEffectFilterGraph(const LFrameSourceRef& upstream, double effectScale,
                                     const ANEffectList* effects);

// The layer with the list's enabled effects applied at the time (ms) into
// result, effectScale being the object's size on the frame (see
// MaskScaleOf). An enabled Snowflakes effect is drawn last, over the whole
// chain, by the node of MakeSnowflakeNode (model/ANModelHooks.h). False when the chain cannot be built or run, or on cancel.
bool RunObjectEffectGraph(LCancelCheck& cancel, LImage& layer, ANEffectList* effects, double time,
                          double effectScale, LImage* result);

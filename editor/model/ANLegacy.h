// Projects of document versions 1 and 2 placed everything in pixels of the
// composition's frame. These routines bring such a project, once read, into
// composition units (height 1, origin at the centre), and merge the older
// byte-valued colour tracks into colour properties.
#pragma once

#include "model/ANKey.h"

class ANComposition;
class ANPropertyColor;

// Converts a composition read from a version 1 or 2 document: the aspect
// becomes the frame's W:H, the view is reset (zoom 1, offset 0, 0), and every
// object's position, anchor, scale, masks, shape path, stroke width and blur
// radius are re-expressed in composition units. Parent links must already be
// made. A composition without a positive frame size is left as it is; a
// composition object whose nested composition has no positive frame size is
// skipped.
void ConvertLegacyComposition(ANComposition* composition);

// Replaces the colour's keys by one key at every time where any of the three
// tracks (channel values 0..255) has a key, holding the three channels there
// divided by 255; without any key, the constants divided by 255 become the
// constant. False when a key could not be allocated.
bool MergeByteTracksToColor(const ANKeyTrack<double>& red, const ANKeyTrack<double>& green,
                            const ANKeyTrack<double>& blue, ANPropertyColor* color);

class ANObject;
class ANNodeRegistry;
struct LSdfChunk;

// The older effect lists of objects: 48 (an effect-chain text and the index
// of the selected effect) and 133 (items with an effect id, an older
// parameter list and the effect's own chunks). Each effect is made by the
// effect factory; an effect the factory does not know is dropped. False for
// any other tag.
bool LoadOlderEffectList(ANObject* object, LSdfChunk& chunk, ANNodeRegistry* registry);

// Mirroring and flipping whole images, into a second image or in place.
#pragma once

#include "gen/LResult.h"

class LCancelCheck;
class LImage;

enum LFlipMode : int {
  L_FLIP_NONE = 0,      // a plain copy
  L_FLIP_MIRROR = 1,    // left and right exchanged in every row
  L_FLIP_VERTICAL = 2,  // rows exchanged top for bottom
  L_FLIP_BOTH = 3,      // a half turn
};

// Flips the source into the destination, which is made with the source's
// header when its format or size differ. A source equal to the destination
// is flipped in place. Formats 0..5, 7, 8 and 9; others L_FAILED.
LResult FlipImage(LCancelCheck& cancel, LImage& source, LImage& destination, int mode);
// Formats 0..5, 7, 8 and 9. A vertical flip of a one-row packed RGB image
// is refused (L_FAILED).
LResult FlipImageInPlace(LImage& image, int mode);

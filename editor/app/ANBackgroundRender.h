// The background render worker: with "-bgproc" the program renders a
// project's active composition to an animated PNG (and its sound to a WAV
// file when asked) without any window, then exits. Other processes use it
// to render in the background.
#pragma once

#include "gen/LCancelCheck.h"
#include "gen/LResult.h"

// args[0] is the program path; then "-render_apng" (any case), width,
// height, frame rate, project path, output path and an optional WAV path.
// L_DONE, L_CANCELLED (the loader or the encode stopped) or L_FAILED. A run
// that does not finish leaves no output file of its own behind, and never
// removes a file that was there before it started.
LResult RunBackgroundRender(LCancelCheck& progress, const wchar_t* const* args, int count);

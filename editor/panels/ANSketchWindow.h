// The sketch window: a free-hand drawing pad run modally over the main
// window, which renders what the user drew into an image.
//
// Stand-in: the drawing pad is not built yet. RunSketchWindow logs that it
// is not available and answers that no sketch was made, so the Sketch
// command adds nothing.
#pragma once

#include <windows.h>

class LImage;

// Runs the pad for a picture of that aspect ratio (width / height); true
// with the rendered sketch in the image when the user created one.
bool RunSketchWindow(HWND parent, float aspectRatio, LImage* sketch);

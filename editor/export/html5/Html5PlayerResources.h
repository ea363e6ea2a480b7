// Resource ids of the player scripts that make up script.js of an HTML5
// site (type RCDATA), and the file that lists them: html5/Html5Player.rc.
// A program that writes sites links that .rc file.
#pragma once

// Bitmaps: images and videos, with alpha stacked under the colour.
#define IDR_HTML5_BITMAPS 334
// Effects: black and white, sepia, negative, colour adjustments.
#define IDR_HTML5_EFFECTS 335
// The core: type constants, player state, keys, transforms, drawing loop.
#define IDR_HTML5_CORE 336
// Loading the media of a list of objects.
#define IDR_HTML5_LOADER 337
// Cueing video and sound, and the "Press to play" intro.
#define IDR_HTML5_MEDIA 338
// No media to cue: the player starts at once.
#define IDR_HTML5_NO_MEDIA 339
// The frame loop, with looping.
#define IDR_HTML5_FRAME_LOOP 340
// Shapes: outlines, fills, strokes, masks with feather.
#define IDR_HTML5_SHAPES 341
// Text.
#define IDR_HTML5_TEXT 342
// Checks only: a loader and frame loop that show the time the page's
// address asks for. Never written into a site.
#define IDR_HTML5_TEST_LOOP 343

// What the renderer lends the project model below it (model/ANModelHooks.h).
// The program installs it at start-up, before any project is opened.
#pragma once

class ANGLEffectSurface;
class LImage;

// The renderer's raster placement, which the colour kernels run
// (image/LColourKernels.h): parameters is an ANRegionTransform
// (image/LTurnedRegion.h); the destination receives that rectangle of the
// source turned by its angle, and what the source does not cover is zero.
// A destination without pixels gets them for its own header first.
void PlaceRaster(LImage& destination, const void* parameters, int* status, LImage& source, int bytesPerPixel);

// A new off-screen OpenGL surface for an effect node (model/ANModelHooks.h);
// it makes its context on the first draw.
ANGLEffectSurface* CreateGLEffectSurface();

// Installs the frame cache's Clear (render/ANFrameCache.h) as the model's
// frame-cache hook and BuildTextOutline (render/ANTextOutline.h) as its
// text-outline builder, PlaceRaster as the colour kernels' raster
// placement, and its OpenGL surface for the effects that draw with OpenGL.
void InstallRenderServices();

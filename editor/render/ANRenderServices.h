// What the renderer lends the project model below it (model/ANModelHooks.h).
// The program installs it at start-up, before any project is opened.
#pragma once

// Installs the frame cache's Clear (render/ANFrameCache.h) as the model's
// frame-cache hook and BuildTextOutline (render/ANTextOutline.h) as its
// text-outline builder.
void InstallRenderServices();

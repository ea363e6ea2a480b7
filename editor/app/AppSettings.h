// The application's named settings with their defaults, read from and
// written to the settings store (gen/LSettings.h). Section "Settings" unless
// said otherwise. Folders are 260-unit buffers.
#pragma once

// "DefaultCacheFolder": a stored folder that is writable, else the long form
// of the user's temporary folder.
void GetDefaultCacheFolder(wchar_t* folder260);
// Stores the folder; true when it differs from the folder in effect before.
bool SetDefaultCacheFolder(const wchar_t* folder);
int GetKeptCacheSize();    // "KeptCacheSize", 1000
int GetPreviewRamLimit();  // "PreviewRAMLimit", 1000
int GetCacheRamLimit();    // "CacheRAMLimit", 1000
// "ConvertedVideoFolder": the stored folder, else the user's Videos folder
// (the Documents folder when there is none) joined with "Kestrova".
void GetConvertedVideoFolder(wchar_t* folder260);
// "ProjectsFolder": the stored folder, else "Kestrova Animation Software
// Projects" in the Documents folder, which is created (with its missing
// parents) when it is read.
void GetProjectsFolder(wchar_t* folder260);
int GetRenderMode();  // "RenderMode", 2
// Stores the mode; true when it changed.
bool SetRenderMode(int mode);
int GetInterpolationModePreview();  // "InterpolationModePreview", 0
int GetInterpolationModeExport();   // "InterpolationModeExport", 1
// "EnableSnapping", true; read once per process and kept.
bool IsSnappingEnabled();
int GetSnappingGridCellSize();   // "SnappingGridCellSize", 50
bool IsCanvasSnappingEnabled();  // "EnableCanvasSnapping", false
bool IsWelcomeDialogEnabled();   // "EnableWelcomeDialog", true
bool SetWelcomeDialogEnabled(bool enabled);
// The OpenGL version of a temporary context is 1.3 or later.
bool HasOpenGl13();
// A GL_VERSION text reads 1.3 or later: major above 1, or major 1 and minor
// above 2 (only the text before the first blank counts).
bool IsOpenGl13VersionText(const char* version);
// Section "HTML5Export", "OutputFolder": the stored folder, else the
// Documents folder.
void GetHtml5OutputFolder(wchar_t* folder260);

// The frame filters of Rotation, Scale, Position, Crop, Border, Zoom and Motion.
#pragma once

// Installs the frame-filter makers of these effects (effects/ANEffectSettings.h).
void InstallGeometryFilterMakers();

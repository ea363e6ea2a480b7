// Fitting a picture's size into a box with its aspect ratio kept.
#pragma once

// Fits a sourceWidth x sourceHeight picture into the box: the side that
// binds takes the box's size, the other follows the aspect, rounded to the
// nearest integer and at least 1. Any zero input gives 0 x 0. Note the
// order: height first.
void FitSizeToAspect(int* height, int* width, int sourceWidth, int sourceHeight, int boxWidth, int boxHeight);
// The same in doubles, without rounding and without the minimum.
void FitSizeToAspectF(double* height, double* width, double sourceWidth, double sourceHeight, double boxWidth,
                      double boxHeight);

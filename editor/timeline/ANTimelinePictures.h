// The pictures of the timeline's buttons (the program's own vector art,
// kept as PNG pictures in its resources) as icons at the size a button
// shows them.
#pragma once

#include <windows.h>

// The picture id at size x size as an icon with its alpha (a quarter of it
// when dimmed, for a disabled button); null when the program file has no
// such picture.
HICON LoadTimelinePicture(int id, int size, bool dimmed);
// The button (BS_ICON) shows the picture at size x size in place of its
// text, which it loses (a drawn button would show both); the icon it showed before is destroyed (the timeline's buttons show
// only icons of their own). False, and the button keeps what it showed, when
// the picture is missing.
bool ShowButtonPicture(HWND button, int id, int size);
// The size of a timeline button's picture: 1.3 lines of the window's dialog
// font, square.
int TimelinePictureSize(HWND window);
// Enables or disables a button that shows a picture: the picture is shown
// again, dimmed while the button is disabled.
void EnablePictureButton(HWND button, bool on);

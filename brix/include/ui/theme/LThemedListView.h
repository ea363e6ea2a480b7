// List views and tree views of the dark look.
//
// The themers give the control dark colours, draw its hot, selected and
// disabled items (and a report list's header, a tree's expand glyphs and
// frame) and put drawn companion scroll bars (LThemedScrollBar, ids + 10000
// vertical and + 20000 horizontal, which must be free in the window) in
// place of the control's own bars. The control keeps all its data; the
// companions only show and set its scroll position.
//
// - ThemeIconListView: a list shown as icons (AddListView); its vertical
//   companion is "ScrollBar"; "AccentuateBorder" = 1, set by the caller, asks
//   for an accent fill on the focused selected item.
// - ThemeReportListView: a report list with columns; companions "VScrollBar"
//   and "HScrollBar"; its previous procedure is kept under "OldWndProcDark",
//   the header's under "OldWndProc"; "CanRedraw" follows WM_SETREDRAW.
// - ThemeTreeView: companions "VScrollBar" and "HScrollBar".
//
// Each changes only its own control: the list-view window class (and every
// other list view of the process) stays as it was. The sort glyphs of the
// report lists and the expand glyphs of the trees are shared by every themed
// control that uses them and freed when the last of those goes.
#pragma once

#include <windows.h>

class LWindow;

// Each answers false when the window is not dark, there is no such control
// or it is themed already.
bool ThemeIconListView(LWindow* window, UINT id);
bool ThemeReportListView(LWindow* window, UINT id);
bool ThemeTreeView(LWindow* window, UINT id);

// ---- Geometry and steps (pure; the tests check them as tables)

// A companion's rectangle in the parent's coordinates beside a control whose
// rectangle there is control, inset by border pixels from each edge, with
// the bar sizes cx (SM_CXVSCROLL) and cy (SM_CYHSCROLL); the other bar, when
// needed, takes the corner.
RECT CompanionRect(const RECT& control, bool vertical, int border, bool otherNeeded, int cx, int cy);
// The border a report list's companions keep from its edges: 2 inside a
// client edge, 3 with a border as well, else 0.
int ReportListCompanionBorder(bool clientEdge, bool border);
// The border an icon list's companion keeps: 2 for a client edge plus 1 for
// a border.
int IconListCompanionBorder(bool clientEdge, bool border);

// The pixels a report list scrolls for a companion's scroll code: itemHeight
// per line (vertical) or 8 pixels (horizontal), page lines (or 8 x page
// pixels) per page; a thumb move goes to thumb from current (the top index,
// or the horizontal scroll offset). Other codes: 0.
int ReportListScrollDelta(bool vertical, int code, int itemHeight, int page, int thumb, int current);
// The pixels an icon list scrolls: half the item spacing per line, the page
// per page, to thumb from current for a thumb move.
int IconListScrollDelta(int code, int itemSpacing, int page, int thumb, int current);
// A tree companion's new position for a scroll code, clamped to the range
// minimum..maximum - page + 1 (the last position that shows a whole page).
int TreeScrollPosition(int code, int position, int page, int thumb, int minimum, int maximum);
// Where a tree's expand glyph (16 x 16) goes for an item whose text starts
// at textLeft: centred in the indent of the item's button, which lies two
// indents to the left when the tree shows item images, else one.
int TreeGlyphX(int textLeft, int indent, bool windows10, bool images);
// The tree's expand glyph resources: chevrons on Windows 10 and later,
// triangles before.
int TreeCollapsedGlyphId(bool windows10);
int TreeExpandedGlyphId(bool windows10);

// ---- Shared glyphs

// Themed report lists using the sort glyphs (306 up, 305 down) and themed
// trees using the expand glyphs; the glyphs exist while this is above 0.
int ThemedSortGlyphUsers();
int ThemedTreeGlyphUsers();
// The loaded glyph, or null (not in use, or the program has no such icon).
HICON ThemedSortGlyph(bool up);
HICON ThemedTreeGlyph(bool expanded);

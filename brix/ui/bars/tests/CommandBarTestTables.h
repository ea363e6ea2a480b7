// The Home tab's buttons that the command bar's unit tests and its screen
// tool share: two push buttons, a separator and one button of each other
// style, then three that only the unit tests use (a check split drop-down,
// command 2 as the right-group marker, and a push button after it).
#pragma once

#include "ui/bars/LCommandBar.h"

const LCommandBarButtonDef kTestHomeButtons[] = {
    {2113, 0, L"Open", L"Open a project", 0, 0},
    {2120, 0, L"Save", L"Save the project", 0, 0},
    {0, 0, nullptr, nullptr, L_CB_STYLE_SEPARATOR, 0},
    {2130, 0, L"Grid", L"Show the grid", L_CB_STYLE_CHECK, 0},
    {2140, 0, L"Export", L"Export", L_CB_STYLE_SPLIT, 0},
    {2150, 0, L"Recent", L"Recent projects", L_CB_STYLE_DROPDOWN, 0},
    {2160, 0, L"Both", nullptr, L_CB_STYLE_SPLIT | L_CB_STYLE_DROPDOWN | L_CB_STYLE_CHECK, 0},
    {2, 0, L"Marker", nullptr, L_CB_STYLE_CHECK, 0},
    {2170, 0, L"Help", nullptr, 0, 0},
};
// The first six: one button of each style, as the tool shows them.
const int kTestHomeStyleButtons = 6;

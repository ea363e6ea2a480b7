// The export type menu of the Save Video button: one item per export type
// (command 8050 + type) with its picture, and "Export Wizard".
#pragma once

#include <windows.h>

// The first command of the export menu; the item of type t is this + t.
constexpr UINT AN_EXPORT_MENU_FIRST_COMMAND = 8050;
// "Export Wizard".
constexpr UINT AN_EXPORT_MENU_WIZARD_COMMAND = 8071;

// Appends the items to the menu, in the menu's order, with their pictures.
void BuildExportMenu(HMENU menu);
// Loads the item pictures once for the process.
void LoadExportMenuImages();

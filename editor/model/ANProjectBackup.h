// File > Backup: the project and every media file its objects show, copied
// into one folder, with a project file there whose media paths are relative
// to that folder, so that the folder can be moved as a whole.
#pragma once

#include "gen/LResult.h"

class ANProject;
class LCancelCheck;
class ANUiState;

// Saves the project into the folder as projectName + ".apj", reads it back
// into a separate project, copies each distinct media file into the folder
// (a name already taken there gets " - 1", " - 2" ... before its
// extension), points the copy's media items at the copied files and saves
// it over the backup project file. Errors go to the progress interface's
// ReportError. ui may be null.
LResult BackupProject(LCancelCheck& progress, ANProject* project, ANUiState* ui, const wchar_t* folder,
                      const wchar_t* projectName);

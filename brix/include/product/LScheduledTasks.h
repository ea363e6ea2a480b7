// One-time tasks by which Windows starts the program again later with a
// switch (a reminder after installation, a survey), each recorded in the
// settings section "Scheduler" so that the uninstaller deletes every task it
// made; and the count of days on which the program was used.
#pragma once

#include <ctime>

// "Qorvel Software\Kestrova<suffix>" (a task in the folder "Qorvel Software"),
// or "Kestrova<suffix>" before Vista; cut to 259 units.
void ScheduledTaskName(const wchar_t* suffix, wchar_t* name260);
// The trigger's boundaries: start, and start + 30 days, as local
// "YYYY-MM-DDThh:mm:ss".
void ScheduledTaskBoundaries(time_t start, wchar_t* begin32, wchar_t* end32);

// Creates (or replaces) the task that runs program with the arguments once
// at start; false when any step fails.
bool CreateScheduledTask(const wchar_t* suffix, const wchar_t* program, const wchar_t* arguments, time_t start);
// Deletes the task and its record; a task that no longer exists, or was
// never recorded, counts as deleted.
bool DeleteScheduledTask(const wchar_t* suffix);
// Uninstall: every recorded task, last first.
void DeleteAllScheduledTasks();
// The "-installsched" job: the reminder a day after installation (Windows
// 10 and later).
bool ScheduleInstallTasks();
// The survey task, 45 s from now (immediate) or two days from now.
bool ScheduleSurveyTask(bool immediate);

// Adds one to "DaysUsedProgram" when the local date differs from that of
// "DayFirstRunDate", which then becomes now.
void CountDayUsed();
void CountDayUsedAt(time_t now);

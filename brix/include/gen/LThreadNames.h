// The crash reporter's table of named threads: at most 64 threads, each with
// a name of at most four characters, so that reports can say which thread
// was running.
#pragma once

#include <cstddef>

constexpr int L_MAX_NAMED_THREADS = 64;

// Enters the calling thread with `name` (cut to 4 characters; its thread id
// in decimal when null or empty). Nothing when the table is full.
void RegisterThreadName(const wchar_t* name);
// Removes the calling thread.
void UnregisterThreadName();
// Renames the calling thread's entry when it is registered.
void SetCurrentThreadName(const wchar_t* name);
// Copies the calling thread's name into out (at least 5 units); "Unnamed"
// and false when the thread is not registered.
bool GetCurrentThreadName(wchar_t* out, size_t outCount);
// The same for the thread of that id.
bool GetThreadNameById(unsigned long threadId, wchar_t* out, size_t outCount);

// The program's command line: split once at the start; the start-up removes
// the switches it has handled, and the main window reads what is left.
#pragma once

// Splits the process's command line (CommandLineToArgvW); false when it
// cannot. Argument 0 is the program path.
bool InitArguments();
// Takes the given arguments instead (tests, and the hand-off of a second
// start). The texts are copied.
void SetArguments(const wchar_t* const* argv, int argc);
int ArgumentCount();
// Argument index, or null past the end.
const wchar_t* Argument(int index);
// The argument vector, argument 0 first; ArgumentCount() entries and a null.
const wchar_t* const* Arguments();

// Removes one argument: the rest move down and the count drops by one.
void RemoveArgument(int index);
// True when an argument after the program path equals the text exactly.
bool HasArgument(const wchar_t* text);
// The hexadecimal digits at the start of the text; 0 for none.
unsigned ParseHexArgument(const wchar_t* text);

// The current folder the program was started in, kept before the start-up
// moves to the program's folder (as it does under Wine), so that the
// relative paths of this start's own command line keep their meaning.
// Empty until RememberStartFolder ran.
void RememberStartFolder();
const wchar_t* StartFolder();

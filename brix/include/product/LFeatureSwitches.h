// Feature switches: behaviour that exists in two working variants is chosen
// once per user, at random with even odds, and kept in the text value "SVar"
// of the settings section "Software". The text is the decided switches one
// after another without separators:
// - a four-character code (an upper-case letter, then three units that are
//   not upper-case letters): the code itself means on, the code with its
//   fourth unit raised by 12 means off ("Aa9b" on, "Aa9n" off);
// - any other name: the name followed by "on" or "off".
// The text is read on every query (nothing is cached), so a decision made
// by another instance is seen at once. Both answers are working behaviour;
// no switch is a permission.
#pragma once

#include <cstdint>

class LString;

// The whole switch text; false and "" when the value is missing.
bool SVarGetText(LString* text);
// By a pair of long names: the on name anywhere in the text answers true,
// else the off name false; otherwise one is drawn, appended and stored.
bool SVarTest(const wchar_t* onName, const wchar_t* offName);
// By one name (a four-character code or a long name), deciding and storing
// the switch when the text does not decide it yet.
bool SVarDecide(const wchar_t* name);

// What the stored text says of the name without deciding it: 1 on, 0 off,
// -1 undecided. The text is cut into tokens at every upper-case letter that
// follows a unit which is not one; the first token that matches decides.
int SVarLookUp(const wchar_t* text, const wchar_t* name);
// The token that stores the name's decision ("Aa9b"/"Aa9n", "Nameon"/
// "Nameoff"), at most 259 units; false for an empty or too long name.
bool SVarFormatToken(const wchar_t* name, bool on, wchar_t* token260);

// The random bits behind new decisions: a process-wide pool of 31 bits,
// reseeded before its first use and after every 31 draws.
void SVarSeedPool();
int SVarDrawBit();
// How many bits were drawn since the last seeding (for tests).
int SVarDrawsSinceSeed();
// The seed's mix of the computer's name: for each UTF-16 unit c,
// hash ^= c << shift, shift = (shift + 6) mod 25.
uint32_t HashComputerNameText(const wchar_t* name);
uint32_t HashComputerName();

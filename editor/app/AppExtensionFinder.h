// The "-extfind <product> [file]" run: a file of a type that another
// program of the maker opens, double-clicked while that program is not
// installed, reaches this program, which offers to install the program on
// demand ("Install-on-Demand Component") and then opens the file in it.
#pragma once

// The switch's job (arguments after the switch: product, file); 0 when the
// file went to the program, 1 otherwise.
int RunExtensionFinder();

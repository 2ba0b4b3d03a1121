// Cuts a parameter text in place into a C argument vector. The arguments point into the text.
//
// Blanks and line ends separate arguments; tabs do not. An argument, or what follows its leading
// "@", may stand in double quotes. A backslash before a double quote makes it an ordinary
// character. In a quoted argument two backslashes stand for one, unless it is a network path
// written with single backslashes.
#pragma once

#include <vector>

namespace admintool {

// Makes `argv` the program name, the arguments of `parm` and a null. Returns the count without the
// null.
int make_argv(char* parm, const char* pgmname, std::vector<char*>& argv);

// Puts the arguments of `p` behind the first `argc` entries of `argv`, without a closing null, and
// returns the new count.
int expand_argv(char* p, std::vector<char*>& argv, int argc);

}  // namespace admintool

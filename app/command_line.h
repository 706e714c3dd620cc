// The names on the program's command line, split by the program's own rules rather than the
// system's, so that a name dropped onto a shortcut arrives whole.
#pragma once

#include <string>
#include <vector>

#include "platform/plain_text.h"

namespace veridune {

// Takes the next name from remaining, which never begins with a space, and leaves behind it
// the rest without leading and trailing spaces. A name in double quotes ends at the next
// quote (an unclosed quote takes the rest); any other name ends at the next space. The name
// is handed on exactly as taken: quotes inside it are ordinary characters.
std::wstring TakeNextName(std::wstring& remaining);

// Every name of a command-line text, in order. An empty pair of quotes gives an empty name.
std::vector<std::wstring> SplitCommandLine(const std::wstring& text);

// What follows the program's own name in the full command line that the system gives a
// process: the name ends at its closing quote when it begins with one, else at the first space
// or tab.
std::wstring TextAfterProgramName(const std::wstring& full_command_line);

}  // namespace veridune

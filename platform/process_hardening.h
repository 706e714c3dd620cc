// What every executable of ours does first, before it loads or reads anything.
#pragma once

namespace veridune {

// Restricts the DLLs that the process, or the system on its behalf, loads by bare name later
// on to the system folder: never the executable's own folder or the current folder. The
// program is often run from a downloads folder, where a planted DLL would otherwise be loaded.
// Returns false when the system lacks the means (Windows 7 without update KB2533623); the
// current folder is then at least left out of the search. Linux searches no such folders:
// nothing to do there, and the answer is true.
//
// Call it at the very start of every main (wmain, wWinMain), before anything else.
bool RestrictDllLoading();

}  // namespace veridune

// How this system joins a folder and a name and takes a file's name from a path. On Windows
// these are the path texts ("\" after the folder, ":" after a drive). On Linux "/" is the only
// separator, and "\" and ":" are ordinary characters of a name.
#pragma once

#include "platform/native_string.h"

namespace veridune {

// The folder, ending in the separator (Windows: AddBackslash). An empty folder stays empty on
// Linux, so that joining a name to it gives the name itself.
NativeString WithSeparator(const NativeString& folder);

// The same in place.
void AddSeparator(NativeString& folder);

// WithSeparator(folder) followed by name.
NativeString JoinPath(const NativeString& folder, const NativeString& name);

// The name of a file (Windows: FileNamePart); "" for a path that ends in the separator.
NativeString FileNameOf(const NativeString& path);

// The name the file filter looks at. Windows: the text behind the last "\", behind the first
// ":" when there is no "\", else the whole path. Linux: the text behind the last "/".
NativeString FilterNameOf(const NativeString& path);

// The path without the separators at its end, but never shortened to nothing or to a drive
// alone (Windows: "C:\" stays).
NativeString WithoutTrailingSeparator(const NativeString& path);

}  // namespace veridune

// The lister's second way: it opens a container image through libtsk and answers the
// parent's reads of the disk inside it (filesystems/serve_format.h) until its input ends.
#pragma once

#include <tsk/libtsk.h>

namespace veridune::fs_lister {

// The process's exit status: 0 when the parent ended the reads, else 1 (why on stderr).
int ServeDisk(const TSK_TCHAR* image);

}  // namespace veridune::fs_lister

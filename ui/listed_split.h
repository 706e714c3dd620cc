// The split of a listed file, from the results list's "分割": its pieces at its header offsets,
// and, when its search looked for programs stored encoded and found some, each decoded program
// after them, named and written as the CLI's --carve writes it.
#pragma once

#include <string>

#include "platform/file_system.h"
#include "results/split_file.h"
#include "ui/window_item.h"

namespace veridune::ui {

// The output folder is made below program_folder. A file listed with no program stored encoded
// is split exactly as SplitFile by path splits it. Else the file is opened before its folder is
// made, so that its decoded programs are read through views of it: one whose bytes no longer
// decode to it leaves the split with the source changed once everything else is written; a
// file that cannot be opened leaves its folder made and empty, as a split without them.
SplitResult SplitListedFile(FileSystem& file_system, const std::wstring& program_folder,
                            const WindowItem& item);

}  // namespace veridune::ui

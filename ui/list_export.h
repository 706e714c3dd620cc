// The results list saved as a file: CSV by RFC 4180 in UTF-8 with a byte-order mark (so that
// Excel reads the Chinese names), a line of column names and then a line for each listed file
// in the list's order. docs/automation.md says what each column holds.
#pragma once

#include <string>
#include <vector>

#include "detect/image_facts.h"
#include "platform/file_system.h"
#include "ui/window_item.h"

namespace veridune::ui {

// A field as RFC 4180 writes it: in double quotes, with each double quote doubled, when it
// holds a comma, a double quote, CR or LF; else as it is.
std::string CsvField(const std::string& text);

// What a listed file's images are, "PE32+ x86-64 gui exe" for each, joined by "; ".
std::string ImageKindsText(const std::vector<ImageFacts>& images);

// The whole file. The facts and signatures of each file's images are read again from the file
// (ui/listed_file.h); where that fails, the kinds column says why and the signatures column is
// empty.
std::string ListCsv(FileSystem& file_system, const std::vector<WindowItem>& items);

}  // namespace veridune::ui

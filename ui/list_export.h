// The results list saved as a file: CSV by RFC 4180 in UTF-8 with a byte-order mark (so that
// Excel reads the Chinese names), a line of column names and then a line for each listed file
// in the list's order. docs/automation.md says what each column holds. The file is made on a
// thread of its own (ui/list_exporter.h); these are its texts.
#pragma once

#include <string>
#include <vector>

#include "image/image_facts.h"
#include "ui/window_item.h"

namespace veridune::ui {

// A field as RFC 4180 writes it: in double quotes, with each double quote doubled, when it
// holds a comma, a double quote, CR or LF; else as it is.
std::string CsvField(const std::string& text);

// What a listed file's images are, "PE32+ x86-64 gui exe" for each, joined by "; ".
std::string ImageKindsText(const std::vector<ImageFacts>& images);

// An image's signature result (ui/signature_result.h) on one line, as a cell holds it: each
// further signature after " / " where the properties box starts a line, "有效  签名者:A
// 颁发者:B / 嵌套签名:有效  签名者:A  颁发者:B"; any other line break a space.
std::wstring OneLineSignatureResult(const std::wstring& result);

// The byte-order mark and the line of column names; with encoded, "编码的程序" last.
std::string ListCsvHead(bool encoded = false);

// The line of a listed file: its kinds (ImageKindsText, or "无法读取：" and why) and the
// signature results of its images, joined by "; " (empty when it could not be read). With
// encoded, last the programs stored encoded its search found in it, each named as the details
// name it ("编码的程序1  偏移:3000(BB8)  编码:XOR 41"), joined by "; ".
std::string ListCsvLine(const WindowItem& item, const std::string& kinds,
                        const std::vector<std::wstring>& signature_results, bool encoded = false);

}  // namespace veridune::ui

// How the window names a program stored encoded: its encoding, and its line in the details.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "decode/confirm.h"
#include "decode/encoding.h"

namespace veridune::ui {

// "XOR 41", "XOR 0A1B2C" (the key's bytes in the order they meet the program's first byte),
// "ADD 07", "ROL 3", "XOR递增 41" (the key byte at the first byte, one more each byte), "倒序",
// "倒序XOR 41", "Base64", "Base64（UTF-16）", "十六进制文本".
std::wstring EncodingText(const decode::Encoding& encoding);

// "编码的程序1  偏移:4096(1000)  编码:XOR 41": index from 0; the offset is that of the encoded
// program's lowest byte in the file.
std::wstring EncodedHeading(std::size_t index, const decode::EncodedImage& image);

// A line for each of images after the details text ("\r\n" before each), nothing for none.
std::wstring EncodedDetailsLines(const std::vector<decode::EncodedImage>& images);

}  // namespace veridune::ui

// The path texts, for any text and width: no crash, the parts fit the path, and a shortened
// path is never wider than asked whenever its name leaves room for three bytes of folder.
//
// Input, little-endian:
//   bytes 0-1   the width, as a signed 16-bit number
//   the rest    the path (see TakeWideText)
#include "fuzz/fuzz_target.h"
#include "platform/text_services.h"
#include "search/path_texts.h"

namespace veridune::fuzz {

std::vector<std::string> Seeds() {
  const auto seed = [](std::int16_t width, const std::wstring& path) {
    std::string input;
    input += static_cast<char>(width & 0xFF);
    input += static_cast<char>((width >> 8) & 0xFF);
    return input + EncodeWideText(path);
  };
  return {
      seed(0, L""),
      seed(-5, L"C:\\a.exe"),
      seed(20, L"C:\\Program Files\\Some Vendor\\Tool\\tool.exe"),
      seed(30, L"D:\\下载\\新建文件夹\\很长的文件名字.exe"),
      seed(12, L"E:\\새 폴더\\😀\\x.exe"),
      seed(40, L"\\\\server\\share\\deep\\deeper\\name"),
      seed(10, L"C:\\dir\\*.exe"),
      seed(300, std::wstring(400, L'中')),
  };
}

}  // namespace veridune::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veridune;
  using veridune::fuzz::Check;
  fuzz::InputReader input(data, size);
  const int width = static_cast<std::int16_t>(input.U16());
  const std::wstring path = fuzz::TakeWideText(input, 1024);

  const std::wstring name = FileNamePart(path);
  Check(
      path.size() >= name.size() && path.compare(path.size() - name.size(), name.size(), name) == 0,
      "the file name is not a tail of the path");
  const std::wstring folder = FolderPart(path);
  if (path.find(L'*') == std::wstring::npos && folder.size() + name.size() < path.size()) {
    Check(folder.size() + 1 + name.size() == path.size() &&
              path.compare(0, folder.size(), folder) == 0,
          "folder, separator and name do not make the path");
  }
  const std::wstring with = AddBackslash(path);
  Check(!with.empty() && with.back() == L'\\' && with.compare(0, path.size(), path) == 0,
        "AddBackslash did not keep the text and end it in a backslash");

  const std::wstring shortened = ShortenPath(path, width);
  if (AnsiLength(path) <= width) {
    Check(shortened == path, "a path that fits was changed");
  } else {
    Check(shortened.size() >= name.size() &&
              shortened.compare(shortened.size() - name.size(), name.size(), name) == 0,
          "the shortened path lost its file name");
    const long long room = static_cast<long long>(width) - AnsiLength(name) - 4;
    if (room >= 3) Check(AnsiLength(shortened) <= width, "the shortened path is wider than asked");
  }
  return 0;
}

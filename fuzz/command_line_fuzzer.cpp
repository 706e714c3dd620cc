// Splitting the start's command line, for any text: no crash, every name comes back when the
// names are written out again, and the text after the program's name is a tail of the line.
//
// Input: the text (see TakeWideText).
#include "app/command_line.h"
#include "fuzz/fuzz_target.h"

namespace veridune::fuzz {
namespace {

// The names written as a command line that splits back into them: a name with a space, or an
// empty one, in quotes (such a name never holds a quote, else it could not have been split).
std::wstring Join(const std::vector<std::wstring>& names) {
  std::wstring line;
  for (const std::wstring& name : names) {
    if (!line.empty()) line += L' ';
    const bool quote = name.empty() || name.find(L' ') != std::wstring::npos;
    line += quote ? L"\"" + name + L"\"" : name;
  }
  return line;
}

}  // namespace

std::vector<std::string> Seeds() {
  return {
      EncodeWideText(L""),
      EncodeWideText(L"   "),
      EncodeWideText(L"\"C:\\My Tools\\a.exe\"   D:\\Down b.dat"),
      EncodeWideText(L"a \"\" b \"unclosed c"),
      EncodeWideText(L"\"C:\\a\"b a\"b\tc"),
      EncodeWideText(L"\"C:\\程序\\查看.exe\" \"D:\\새 폴더\\x.exe\""),
  };
}

}  // namespace veridune::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veridune;
  using veridune::fuzz::Check;
  fuzz::InputReader input(data, size);
  const std::wstring text = fuzz::TakeWideText(input, 4096);

  const std::vector<std::wstring> names = SplitCommandLine(text);
  for (const std::wstring& name : names) {
    Check(name.size() <= text.size(), "a name longer than the line");
    Check(name.empty() || text.find(name) != std::wstring::npos, "a name not taken from the line");
  }
  Check(SplitCommandLine(fuzz::Join(names)) == names, "the names written out split differently");

  const std::wstring rest = TextAfterProgramName(text);
  Check(
      rest.size() <= text.size() && text.compare(text.size() - rest.size(), rest.size(), rest) == 0,
      "the text after the program's name is not a tail of the line");
  return 0;
}

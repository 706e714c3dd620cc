/*
 * Builds the two texts that depend on the window title. HelpBodyText inserts the title as given,
 * so a trailing colon is gone from it when the caller passes HelpTitle's result.
 */
#include "ui/help/help_text.h"

namespace veridune::ui {

std::wstring HelpTitle(std::wstring_view window_title) {
  // Removes one colon at most. The empty test must come first, because back() on an empty view is
  // undefined.
  if (!window_title.empty() && window_title.back() == L'\uFF1A') window_title.remove_suffix(1);
  return std::wstring(window_title);
}

std::wstring HelpBodyText(std::wstring_view title) {
  const std::wstring t(title);
  // Neighbouring literals merge before any + is applied, so source line breaks add nothing to the
  // text; a paragraph ends where "\r" is written. Each + has the std::wstring t, or a sum holding
  // it, on one side.
  return L"    "
         L"很多工具软件都可以将几个可执行的文件(*.exe)"
         L"捆绑成一个文件，比如将某个可执行文件和你计算机中"
         L"的记事本捆绑在一起，这样，当你打开记事本时，也就同时运行了这个可执行文件，这就是文件捆绑"
         L"。"
         L"\r"
         L"    "
         L"当你在网上下载了某个文件，怎样知道这个文件是不是捆绑了其他的可执行文件呢？或者你的计算机"
         L"中是"
         L"否有被捆绑的文件呢？通过《" +
         t +
         L"》就可以进行检查。"
         L"\r"
         L"    1、在“搜索位置”中设定要搜索的位置。"
         L"\r"
         L"    2、在“搜索限定”中设置好限定范围。"
         L"\r"
         L"    3、点击“开始搜索”按钮，即可知道结果。"
         L"\r\r"
         L"    注："
         L"\r"
         L"    1、也可以为《" +
         t +
         L"》在桌面上建立一个快捷方式，然后将要检查的文件直接拖到这个快捷方式图标上进行检查。"
         L"\r"
         L"    "
         L"2、如果在搜索结果中找到了捆绑有可执行文件的文件，那么可以点击“文件分解”按钮将这些可执行"
         L"文件"
         L"分解。对分解后的文件进行测试，就可以将需要的保留下来，不需要的删除。"
         L"\r"
         L"    "
         L"3、文件分解时使用的文件名是在原文件名的后面加上“_#序号."
         L"exe”，序号同时代表了分解后的文件在原文"
         L"件中的排列顺序。分解的文件保存在当前文件所在文件夹下对应的子文件夹中。"
         L"\r"
         L"    说明："
         L"\r"
         L"    "
         L"1、本工具通过在文件中搜索Windows的可执行文件标志来判断是否捆绑有可执行文件，因此不能保证"
         L"所有的"
         L"判断都准确无误。可以通过对分解的文件进行测试，如果分解的所有文件都不能够正常运行，那么属"
         L"于误判。"
         L"只要分解的文件有一个可以运行，就说明判断准确。"
         L"\r"
         L"    2、有的正常安装文件中也可能将多个可执行文件打包，请注意和恶意捆绑的文件进行区别。";
}

}  // namespace veridune::ui

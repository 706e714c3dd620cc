// The texts of the help page.
#pragma once

#include <string>
#include <string_view>

namespace veridune::ui {

inline constexpr std::wstring_view kHelpVersionLine = L"Ver:1.00";
inline constexpr std::wstring_view kHelpContactLine = L"E-mail:help@veridune.example";
inline constexpr std::wstring_view kHelpDateLine = L"2004.5.10";

// The product name shown on the page: the window title without a trailing full-width colon.
std::wstring HelpTitle(std::wstring_view window_title);

// The explanatory text, with the title named twice in it. Carriage returns end lines; there
// is none after the last paragraph.
std::wstring HelpBodyText(std::wstring_view title);

}  // namespace veridune::ui

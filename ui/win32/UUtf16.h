// The window's text at the system's edge: the form speaks UTF-8, the W calls of Windows take UTF-16.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

// Returns utf8 as UTF-16; bytes that are no UTF-8 become U+FFFD.
std::wstring Utf16(std::string_view utf8);

// Returns utf16 as UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf8(std::wstring_view utf16);

// Returns window's text (its caption or content) as the system holds it, in UTF-16.
std::wstring WindowText(HWND window);

// Returns path with every "/" turned into "\", as the shell's dialogs want it.
std::wstring WindowsPath(std::string_view path);

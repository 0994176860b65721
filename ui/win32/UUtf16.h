// The window's text at the system's edge: the form speaks UTF-8, the W calls of Windows take UTF-16.
#pragma once

#include "datesort/System.h"

#include <windows.h>

#include <string>
#include <string_view>

// The window converts as the engine does (System.h), so a name reads the same in the window as in the
// files it names.
using datesort::Utf16;
using datesort::Utf8;

// Returns window's text (its caption or content) as the system holds it, in UTF-16.
std::wstring WindowText(HWND window);

// Returns path with every "/" turned into "\", as the shell's dialogs want it.
std::wstring WindowsPath(std::string_view path);

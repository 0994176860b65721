// Helpers that the Windows platform files share: UTF-8 and UTF-16 conversion and the paths handed to the
// system's W calls.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "Platform.h"

#include <string>
#include <string_view>

namespace datesort::platform {

// Returns the code of the calling thread's last failed system call.
TSystemCode LastError() noexcept;

// Returns text, UTF-8, as UTF-16; bytes that are no UTF-8 become U+FFFD.
std::wstring Wide(std::string_view text);

// Returns text, UTF-16, as UTF-8; a lone surrogate becomes U+FFFD.
std::string Narrow(std::wstring_view text);

// Returns path made absolute and normal by the system ("/" becomes "\"); path itself when that fails.
std::wstring FullWide(const std::wstring& path);

// Returns path as the W calls take it: in UTF-16, and with the "\\?\" prefix when its absolute form is too
// long for the system's ordinary limit.
std::wstring SystemPath(const std::string& path);

// Returns the attributes of the file or folder at path, INVALID_FILE_ATTRIBUTES when there is none.
DWORD AttributesOf(const std::string& path);

} // namespace datesort::platform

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

#include <optional>
#include <string>
#include <string_view>

namespace datesort::platform {

// Returns the code of the calling thread's last failed system call.
TSystemCode LastError() noexcept;

// Returns text, UTF-8, as UTF-16; bytes that are no UTF-8 become U+FFFD.
std::wstring Utf16(std::string_view text);

// Returns text, UTF-16, as UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf8(std::wstring_view text);

// Returns path made absolute and normal by the system ("/" becomes "\"); path itself when that fails.
std::wstring FullWide(const std::wstring& path);

// Returns path made absolute and normal by the system, except that its last name stays exactly as given:
// the system would drop the name's trailing dots and blanks, and take a device's name ("nul.html") for the
// device. A path that starts with "\\?\" or "\\.\" is returned as it is.
std::wstring FullWideKeepingName(const std::wstring& path);

// Returns path as the W calls take it: in UTF-16, absolute, with the "\\?\" prefix, so that the system takes
// it as it stands: no length limit, and its last name is that very name (see FullWideKeepingName).
std::wstring SystemPath(const std::string& path);

// Returns whether the system takes a file of this name, in any folder, for one of its devices (NUL, CON,
// COM1, ... with or without an extension).
bool IsDeviceName(std::wstring_view name);

// Returns the identity of the file that handle has open; nothing when the system does not tell.
std::optional<TFileIdentity> IdentityOf(HANDLE handle);

// Returns the attributes of the file or folder at path, INVALID_FILE_ATTRIBUTES when there is none.
DWORD AttributesOf(const std::string& path);

} // namespace datesort::platform

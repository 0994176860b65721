#include "UUtf16.h"

#include "datesort/System.h"

#include <algorithm>

// The window converts as the engine does, so a name reads the same in the window as in the files it names.
std::wstring Utf16(std::string_view utf8) {
    return datesort::Utf16(utf8);
}

std::string Utf8(std::wstring_view utf16) {
    return datesort::Utf8(utf16);
}

std::wstring WindowText(HWND window) {
    const int length = GetWindowTextLengthW(window);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int copied = GetWindowTextW(window, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(std::max(0, copied)));
    return text;
}

std::wstring WindowsPath(std::string_view path) {
    std::wstring wide = Utf16(path);
    std::ranges::replace(wide, L'/', L'\\');
    return wide;
}

/*
 * Copies text out of a window and turns UTF-8 paths into backslashed UTF-16.
 */
#include "UUtf16.h"

#include <algorithm>

std::wstring WindowText(HWND window) {
    const int length = GetWindowTextLengthW(window);
    // One extra element holds the terminating null, which GetWindowTextW writes but doesn't count.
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

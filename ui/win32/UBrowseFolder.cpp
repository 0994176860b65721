#include "UBrowseFolder.h"

#include "UUtf16.h"

#include <shlobj.h>

std::wstring BrowseStartFolder;

int CALLBACK BrowseCallback(HWND dialog, UINT message, LPARAM, LPARAM) {
    if (message != BFFM_INITIALIZED)
        return 0;
    SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(BrowseStartFolder.c_str()));
    // Wine's dialog finds no folder by its path here (seen with wine 8), but does by its item id list; asking
    // again for the same folder changes nothing where the path was found.
    PIDLIST_ABSOLUTE item = nullptr;
    if (SUCCEEDED(SHParseDisplayName(BrowseStartFolder.c_str(), nullptr, &item, 0, nullptr))) {
        SendMessageW(dialog, BFFM_SETSELECTIONW, FALSE, reinterpret_cast<LPARAM>(item));
        CoTaskMemFree(item);
    }
    return 0;
}

std::string BrowseForFolder(HWND owner, const std::string& title, const std::string& startFolder,
                            bool mayCreateNewFolder) {
    // The dialog fails on a start folder written with "/" (seen under wine): it gets "\" only.
    BrowseStartFolder = WindowsPath(startFolder);
    const std::wstring wideTitle = Utf16(title);
    wchar_t path[MAX_PATH + 1] = {};

    BROWSEINFOW info{};
    info.hwndOwner = owner;
    info.pszDisplayName = path;
    info.lpszTitle = wideTitle.c_str();
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE | (mayCreateNewFolder ? 0 : BIF_NONEWFOLDERBUTTON);
    info.lpfn = BrowseStartFolder.empty() ? nullptr : BrowseCallback;

    PIDLIST_ABSOLUTE item = SHBrowseForFolderW(&info);
    if (item == nullptr)
        return {};
    std::string result;
    if (SHGetPathFromIDListW(item, path))
        result = Utf8(path);
    CoTaskMemFree(item);
    return result;
}

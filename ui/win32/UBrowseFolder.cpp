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
    // The item's display name, which the dialog writes and this program does not read.
    wchar_t displayName[MAX_PATH + 1] = {};

    BROWSEINFOW info{};
    info.hwndOwner = owner;
    info.pszDisplayName = displayName;
    info.lpszTitle = wideTitle.c_str();
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE | (mayCreateNewFolder ? 0 : BIF_NONEWFOLDERBUTTON);
    info.lpfn = BrowseStartFolder.empty() ? nullptr : BrowseCallback;

    PIDLIST_ABSOLUTE item = SHBrowseForFolderW(&info);
    if (item == nullptr)
        return {};
    // The folder's path at any length (SHGetPathFromIDListW stops at MAX_PATH); none for an item outside
    // the file system.
    std::string result;
    PWSTR folder = nullptr;
    if (SUCCEEDED(SHGetNameFromIDList(item, SIGDN_FILESYSPATH, &folder))) {
        result = Utf8(folder);
        CoTaskMemFree(folder);
    }
    CoTaskMemFree(item);
    return result;
}

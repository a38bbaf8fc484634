// Shell calls: the folder browser, and handing a file, folder or web address to the desktop.
#pragma once

#include "platform/types.h"

// An item chosen in the folder browser. Free it with CoTaskMemFree or ILFree.
struct ITEMIDLIST;
using PIDLIST_ABSOLUTE = ITEMIDLIST*;
using PCIDLIST_ABSOLUTE = const ITEMIDLIST*;
using LPITEMIDLIST = ITEMIDLIST*;
using LPCITEMIDLIST = const ITEMIDLIST*;

using BFFCALLBACK = int (*)(HWND hwnd, UINT message, LPARAM lParam, LPARAM data);

constexpr UINT BIF_RETURNONLYFSDIRS = 0x0001;

struct BROWSEINFOW {
    HWND hwndOwner;            // modal to it; with none, the program's windows keep working
    PCIDLIST_ABSOLUTE pidlRoot;
    LPWSTR pszDisplayName;     // receives the chosen folder's name; MAX_PATH characters
    LPCWSTR lpszTitle;
    UINT ulFlags;
    BFFCALLBACK lpfn;
    LPARAM lParam;
    int iImage;
};
using LPBROWSEINFOW = BROWSEINFOW*;

// Shows the folder browser and returns when the user is done: the chosen folder, or null when
// the user cancels.
PIDLIST_ABSOLUTE SHBrowseForFolderW(LPBROWSEINFOW bi);

// The item's file-system path, into a buffer of MAX_PATH characters (of size characters for
// the Ex form). FALSE, with an empty buffer, when the path does not fit: never a cut path.
// A root is "/", with its separator; other folders have no separator at the end.
BOOL SHGetPathFromIDListW(PCIDLIST_ABSOLUTE pidl, LPWSTR path);
BOOL SHGetPathFromIDListEx(PCIDLIST_ABSOLUTE pidl, LPWSTR path, DWORD size, int flags);

void CoTaskMemFree(LPVOID memory);
void ILFree(LPITEMIDLIST pidl);

constexpr int SE_ERR_NOASSOC = 31;

// "open" (the default) hands a web address or a file to the desktop's default handler;
// "explore" opens a folder there. Nothing goes through a shell command line, and parameters
// are not passed on. Returns a value above 32 on success; else ERROR_FILE_NOT_FOUND for a
// missing file or folder, SE_ERR_NOASSOC for another verb or when the desktop cannot open it.
HINSTANCE ShellExecuteW(HWND hwnd, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory, int showCmd);

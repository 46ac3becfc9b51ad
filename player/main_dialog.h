// The main dialog with its play list, the about box, help requests, the
// file dialog that adds presentations, and the remote-mode window that
// hosts a networked show session.
#pragma once

#include "platform/win32.h"

INT_PTR AppMainDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR AppAboutDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR AppAboutBox();
int AppOpenFileDialog(HWND owner, char* path);
int AppHelpRequest(UINT kind, DWORD data, int mappingFlag);
void AppIdleHelp(HWND window, int idleSource, HWND idleWindow, DWORD menuItem, DWORD* helpId);
LRESULT AppRemoteWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The remote-mode show callback answers the show's owner codes for opening
// and freeing its one show, and these of the networked session.
enum : UINT {
    APP_REMOTE_PLAY = 9,         // play the show that was opened
    APP_REMOTE_CLOSE = 10,       // close the remote-mode window
    APP_REMOTE_FILE_DIALOG = 17, // the file dialog: owner window, path buffer
};
LONG_PTR AppShowCallback(void* entry, UINT command, LONG_PTR windowOrPath, LONG_PTR data);

// One side of a networked show: the presenter driving audiences, or an
// audience following its presenter.
#pragma once

#include "show/team/team_conn.h"

struct TeamSession {
    int constructed = 0;
    TeamConnSet* set = nullptr;
    int lastResult = 0;
    int role = -1; // 0 presenter, 1 audience
    ShowObj* show = nullptr;
    HWND owner = nullptr;
    HMODULE resources = nullptr;
    TeamRoleProc roleCallback = nullptr;
};

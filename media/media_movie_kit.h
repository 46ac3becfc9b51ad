// The movie kit that plays animation items: its nine entries as the media
// code binds them, and the player-data record it exchanges.
#pragma once

#include "platform/win32/types.h"

#include <cstdint>

inline constexpr int MOVIE_PLAYER_DATA_SIZE = 378;

// Offsets in the player-data record.
enum MoviePlayerDataField : int {
    MPD_WINDOW = 0x104,       // u32
    MPD_EVENT_MESSAGE = 0x108, // u16: 0x11FB
    MPD_NATURAL_W = 0x10A,
    MPD_NATURAL_H = 0x10E,
    MPD_PLACEMENT = 0x112,    // 4 x i32
    MPD_DISPLAY_OPTION = 0x126,
    MPD_OPENED_1 = 0x132,
    MPD_REPEAT = 0x136,
    MPD_OPENED_0 = 0x13A,
    MPD_SPEED = 0x15C,        // u16: 10, 20 or 30
    MPD_REQUEST_W = 0x15E,
    MPD_REQUEST_H = 0x162,
    MPD_DISPLAY_RECT = 0x166, // 4 x i32
    MPD_PLAY_1 = 0x176,
};

inline constexpr uint16_t MOVIE_EVENT_MESSAGE = 0x11FB;

using MpCreatePresentation = intptr_t (*)(HINSTANCE);
using MpKillPresentation = void (*)(intptr_t);
using MpLoadMovie = int (*)(intptr_t, const char*);
using MpPlayMovie = int (*)(intptr_t, int, int);
using MpStopMovie = void (*)(intptr_t);
using MpGetPlayerData = void (*)(intptr_t, void*, int);
using MpSetPlayerData = int (*)(intptr_t, const void*, int);
using MpGetActor = void* (*)(intptr_t, uint32_t, int);
using MpFree = void (*)(void*);

// The off-screen page copy of the running show, published by the show; an
// animation that keeps its last frame copies it there.
extern HDC gShowMemDC;

// VRMEDPLG (libvrmedplg.so): plays one media file per media object and
// tells a window of the caller's choosing when playback has ended. Callers
// see integer object ids only; the library owns its objects and windows.
//
// Sound and video go through GStreamer's playbin: video frames reach the
// object's video window (a child of the caller's window), and the sound goes
// to the audio sink that PGT_AUDIO_SINK names (a GStreamer launch line such
// as "fakesink sync=true"), else to the system's default output.
#pragma once

#include "platform/win32/types.h"

#include <cstdint>

// Commands of VmpMediaCmd.
inline constexpr WORD VMP_CMD_PLAY = 1;
inline constexpr WORD VMP_CMD_STOP = 2;
inline constexpr WORD VMP_CMD_DRAW = 3; // not supported: -1
inline constexpr WORD VMP_CMD_SEEK = 4;

// Items of VmpMediaQuery.
inline constexpr WORD VMP_Q_OPEN = 1;
inline constexpr WORD VMP_Q_CAPS = 2;
inline constexpr WORD VMP_Q_DEVTYPE = 3;
inline constexpr WORD VMP_Q_VIDEO_WINDOW = 4;
inline constexpr WORD VMP_Q_STATUS = 5; // value 0 position, 1 start, 2 start + length (ms)
inline constexpr WORD VMP_Q_MODE = 6;   // 3 while playing
inline constexpr WORD VMP_Q_NATURAL_SIZE = 7; // height << 16 | width

inline constexpr LONG VMP_MODE_PLAYING = 3;
inline constexpr LONG VMP_MODE_STOPPED = 4;

// Device types: 12 has a picture.
inline constexpr WORD VMP_DEVICE_VIDEO = 12;
inline constexpr WORD VMP_DEVICE_WAVE = 7;

// Capability flags of query 2.
inline constexpr LONG VMP_CAP_PICTURE = 0x01;
inline constexpr LONG VMP_CAP_PICTURE_PRESENT = 0x04;
inline constexpr LONG VMP_CAP_MOVING = 0x10;
inline constexpr LONG VMP_CAP_MOVING_PRESENT = 0x40;
inline constexpr LONG VMP_CAP_AUDIO = 0x700;

// The end of playback reaches the notify window as its notify message with
// this first parameter.
inline constexpr WPARAM VMP_NOTIFY_ENDED = 2;

#pragma GCC visibility push(default)
extern "C" {
LONG_PTR VmpMediaCmd(DWORD id, WORD command, LONG_PTR value);
LONG_PTR VmpMediaQuery(DWORD id, WORD item, LONG_PTR value);
LONG_PTR VmpMediaConfig(DWORD id, WORD item, LONG_PTR value);
DWORD VmpCreateMediaObj(const char* fileName, WORD deviceType, WORD reserved, HWND parent,
                        HWND notifyWindow, WORD notifyMessage);
LONG_PTR VmpDestroyMediaObj(DWORD id);
void InitVmpDll();
void FiniVmpDll();
}
#pragma GCC visibility pop

// The player binds the entries by name with these types.
using VmpMediaCmdProc = LONG_PTR (*)(DWORD, WORD, LONG_PTR);
using VmpMediaQueryProc = LONG_PTR (*)(DWORD, WORD, LONG_PTR);
using VmpMediaConfigProc = LONG_PTR (*)(DWORD, WORD, LONG_PTR);
using VmpCreateMediaObjProc = DWORD (*)(const char*, WORD, WORD, HWND, HWND, WORD);
using VmpDestroyMediaObjProc = LONG_PTR (*)(DWORD);

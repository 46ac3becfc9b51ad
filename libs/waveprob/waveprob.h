// WAVEPROB (libwaveprob.so): tells the player whether the machine has a
// sound output, so that sounds are not played where they cannot be heard.
// The answer comes from the audio sink PGT_AUDIO_SINK names (a GStreamer
// launch line; it answers 1 when it can be made ready), else from
// GStreamer's device monitor (1 when any audio sink device is listed).
#pragma once

#pragma GCC visibility push(default)
extern "C" int Os2QueryWaveDevice();
#pragma GCC visibility pop

using Os2QueryWaveDeviceProc = int (*)();

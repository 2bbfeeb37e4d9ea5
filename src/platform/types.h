// Fixed-width names used across the engine and the real-time libraries.
#pragma once

#include <cstdint>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = unsigned int;
using BOOL = int;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Error codes shared by the MIDI and timer services.
constexpr UINT MMSYSERR_NOERROR = 0;
constexpr UINT MMSYSERR_ERROR = 1;
constexpr UINT MMSYSERR_BADDEVICEID = 2;
constexpr UINT MMSYSERR_NOTENABLED = 3;
constexpr UINT MMSYSERR_ALLOCATED = 4;
constexpr UINT MMSYSERR_INVALHANDLE = 5;
constexpr UINT MMSYSERR_NODRIVER = 6;
constexpr UINT MMSYSERR_NOMEM = 7;
constexpr UINT MMSYSERR_NOTSUPPORTED = 8;
constexpr UINT MMSYSERR_INVALFLAG = 10;
constexpr UINT MMSYSERR_INVALPARAM = 11;
constexpr UINT MIDIERR_NOTREADY = 67;
constexpr UINT MIDIERR_NODEVICE = 68;
constexpr UINT MIDIERR_STILLPLAYING = 65;
constexpr UINT TIMERR_NOCANDO = 97;

using DWORD_PTR = std::uintptr_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
// Handle of a message target (see messages.h); 0 is no target.
using HWND = std::uint32_t;

constexpr UINT WM_USER = 0x400;

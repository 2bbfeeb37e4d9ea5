// Command ids, transport messages and scroll codes shared by the frame and its windows.
#pragma once

#include "platform/types.h"

// File menu.
constexpr int ID_FILE_NEW = 301;
constexpr int ID_FILE_OPEN = 302;
constexpr int ID_FILE_SAVE = 303;
constexpr int ID_FILE_SAVEAS = 304;
constexpr int ID_FILE_EXIT = 305;
constexpr int ID_FILE_EXPORT_AUDIO = 306;
// Edit menu.
constexpr int ID_EDIT_CUT_LEAVE = 401;
constexpr int ID_EDIT_CUT_DELETE = 402;
constexpr int ID_EDIT_COPY = 403;
constexpr int ID_EDIT_PASTE = 404;
constexpr int ID_EDIT_PASTE_REPEAT = 405;
constexpr int ID_EDIT_ADJUST_VOLUME = 406;
constexpr int ID_EDIT_ADJUST_PITCH = 407;
constexpr int ID_EDIT_UNDO = 408;
constexpr int ID_EDIT_REDO = 409;
// Settings menu; the output devices are ID_OUTPUT_MAPPER and ID_OUTPUT_FIRST + d.
constexpr int ID_SET_WIDE_NAME = 201;
constexpr int ID_SET_WIDE_INSTRUMENT = 202;
constexpr int ID_SET_METRONOME = 203;
constexpr int ID_SET_TIME_SIGNATURE = 204;
constexpr int ID_SET_RECORD_REPLACE = 205;
constexpr int ID_SET_RECORD_MERGE = 206;
constexpr int ID_SET_COUNT_IN = 207;
constexpr int ID_SET_LOOP = 208;
constexpr int ID_OUTPUT_MAPPER = 209;
constexpr int ID_OUTPUT_FIRST = 210;
// The first id after the device entries (later devices are not listed).
constexpr int ID_OUTPUT_END = 300;
// Transport menu: the transport buttons' keys.
constexpr int ID_TRANSPORT_PLAY_STOP = 501;
constexpr int ID_TRANSPORT_RECORD = 502;
constexpr int ID_TRANSPORT_REWIND = 503;
// Window and Help menus.
constexpr int ID_WINDOW_TILE = 101;
constexpr int ID_WINDOW_CASCADE = 102;
constexpr int ID_HELP_CONTENTS = 901;
constexpr int ID_HELP_USING = 902;
constexpr int ID_HELP_ABOUT = 903;
// Entries of the Window menu's list of children.
constexpr int ID_FIRST_MDICHILD = 0xFF00;

// Transport messages from the transport bar to the frame.
constexpr UINT WM_TRANSPORT_RECORD = WM_USER + 10;
constexpr UINT WM_TRANSPORT_PLAY = WM_USER + 11;
constexpr UINT WM_TRANSPORT_STOP = WM_USER + 12;
constexpr UINT WM_TRANSPORT_REWIND = WM_USER + 13;
constexpr UINT WM_TRANSPORT_KEYBOARD = WM_USER + 14;
constexpr UINT WM_TRANSPORT_TRACK = WM_USER + 15;

// Scroll codes handed to the views' OnHScroll/OnVScroll.
constexpr UINT SB_LINEUP = 0;
constexpr UINT SB_LINELEFT = 0;
constexpr UINT SB_LINEDOWN = 1;
constexpr UINT SB_LINERIGHT = 1;
constexpr UINT SB_PAGEUP = 2;
constexpr UINT SB_PAGELEFT = 2;
constexpr UINT SB_PAGEDOWN = 3;
constexpr UINT SB_PAGERIGHT = 3;
constexpr UINT SB_THUMBPOSITION = 4;
constexpr UINT SB_THUMBTRACK = 5;
constexpr UINT SB_TOP = 6;
constexpr UINT SB_BOTTOM = 7;
constexpr UINT SB_ENDSCROLL = 8;

// Menu-select flags of the status line's prompt logic.
constexpr UINT MF_POPUP = 0x0010;
constexpr UINT MF_SEPARATOR = 0x0800;
constexpr UINT MENU_CLOSED = 0xFFFF;

// String-table ids of the status prompts that are not commands.
constexpr int IDS_MENU_TITLE = 2;
constexpr int IDS_WINDOW_ENTRY = 3;
constexpr int IDS_IDLE = 4;
constexpr int IDS_PLAYING = 5;
constexpr int IDS_RECORDING = 6;
constexpr int IDS_OUTPUT_POPUP = 7;

// System-menu commands (the MDI children's window menus).
constexpr int SC_SIZE = 0xF000;
constexpr int SC_MOVE = 0xF010;
constexpr int SC_MINIMIZE = 0xF020;
constexpr int SC_MAXIMIZE = 0xF030;
constexpr int SC_NEXTWINDOW = 0xF040;
constexpr int SC_CLOSE = 0xF060;
constexpr int SC_RESTORE = 0xF120;
constexpr int SC_TASKLIST = 0xF130;

#pragma once

// Command ids of the program's menus, bars and windows. The numbers are fixed: windows post and
// send them to each other, and the menu and string resources are numbered after them.

// Framework commands.
constexpr int ID_FILE_NEW = 57600;
constexpr int ID_FILE_CLOSE = 57602;
constexpr int ID_FILE_SAVE = 57603;
constexpr int ID_FILE_SAVE_AS = 57604;
constexpr int ID_FILE_PRINT_SETUP = 57606;
constexpr int ID_FILE_PRINT = 57607;
constexpr int ID_FILE_PRINT_DIRECT = 57608;
constexpr int ID_FILE_SEND_MAIL = 57612;
constexpr int ID_FILE_NEW_FRAME = 57613;
constexpr int ID_FILE_MRU_FILE1 = 57616;  // the recent files, up to 16 of them
constexpr int ID_APP_ABOUT = 57664;
constexpr int ID_APP_EXIT = 57665;

// Application.
constexpr int ID_ADD_PARENT_IMAGE = 165;  // menu "親画像を追加(&M)..."
constexpr int ID_PREFCHANGEDMSG = 189;
constexpr int ID_CMCHANGEDMSG = 190;
constexpr int ID_APP_HELP = 227;  // menu "ヘルプ(&H)"
constexpr int ID_CMCHANGED = 229;
constexpr int ID_PREFCHANGED = 310;
constexpr int ID_ANO_FILE_OPEN = 314;  // menu "開く...(&O)\tCtrl+O"
constexpr int ID_EXOPENFILE = 349;
constexpr int ID_ANODOCSAVED = 351;

// Annotation window: its view and panes.
constexpr int ID_MOUSELEAVECOMMENT = 161;
constexpr int ID_OPENIMAGEANO = 176;
constexpr int ID_OPENSOUNDANO = 177;
constexpr int ID_CLEARANOTATION = 198;
constexpr int ID_ANOFINDNEXT = 200;
constexpr int ID_TITLECHANGED = 204;
constexpr int ID_FILEDROPPED = 205;
constexpr int ID_COMMENTCHANGED = 208;
constexpr int ID_MOUSEONCOMMENT = 244;
constexpr int ID_UPDATE_UI = 254;
constexpr int ID_COMMENTSELCHANGED = 306;
constexpr int ID_ADDANOTATION = 307;
constexpr int ID_ENDCOMMENTEDIT = 311;
constexpr int ID_DESELECTCOMMENT = 312;
constexpr int ID_STARTCOMMENTEDIT = 313;
constexpr int ID_STOPWAVE = 345;

// Folder browser.
constexpr int ID_OPENSEARCHRESULT = 196;
constexpr int ID_FUNC_ANOTAION = 302;
constexpr int ID_DIRECTORYCHANGED = 32789;
constexpr int ID_DIRECTORYRENAMED = 32790;
constexpr int ID_FILECOPIED = 32794;
constexpr int ID_FILEDCLICKED = 32795;
constexpr int ID_FILEMOVED = 32797;
constexpr int ID_REFRESHTHUMBNAIL = 32896;

#pragma once
// Command ids of the browser's menu, tool bar, keys and context menus. The numbers are fixed: the
// menu and string resources are numbered after them. The ids the browser shares with other windows
// (the tree's notices, the search result, the annotation hand-off) are in platform/command_ids.h.

// View.
constexpr int kIdThumbnailView = 32853;
constexpr int kIdIconView = 32801;
constexpr int kIdDetailView = 32804;
constexpr int kIdLayoutLarge = 32855;  // large, medium and small follow each other
constexpr int kIdLayoutMedium = 32856;
constexpr int kIdLayoutSmall = 32857;
constexpr int kIdShowInfo = 32834;
constexpr int kIdRefresh = 32863;
constexpr int kIdReloadItems = 32815;

// Sort. Date, extension and name follow each other.
constexpr int kIdSortByDate = 32847;
constexpr int kIdSortByExtension = 32848;
constexpr int kIdSortByName = 32849;
constexpr int kIdSortByAttribute = 201;
constexpr int kIdSortAscending = 32846;
constexpr int kIdSortDescending = 32850;

// Files and images.
constexpr int kIdNewTreeFolder = 32809;
constexpr int kIdDelete = 32788;
constexpr int kIdRename = 32816;
constexpr int kIdBatchRename = 32861;
constexpr int kIdMoveToFolder = 32808;
constexpr int kIdCopyToFolder = 32782;
constexpr int kIdBatchResize = 32859;
constexpr int kIdCopyImage = 32781;
constexpr int kIdCommentSearch = 184;

// The framework's ids the browser handles.
constexpr int kIdPrintDialog = 57609;
constexpr int kIdCopy = 57634;
constexpr int kIdCut = 57635;
constexpr int kIdPaste = 57637;
constexpr int kIdSelectAll = 57642;
constexpr int kIdUndo = 57643;
constexpr int kIdNextPane = 57680;
constexpr int kIdPrevPane = 57681;

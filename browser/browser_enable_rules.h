#pragma once
// The browser view's enable and check rules as a pure function of what the view sees, so they can
// be tested as a table.

#include "platform/commands.h"

enum class BrowserFocus { None, Items, Tree, Other };

struct BrowserEnableInput {
    BrowserFocus focus = BrowserFocus::None;
    int selected = 0;
    bool allSelectedResizable = false;  // every selected file JPEG, TIFF or BMP
    bool canOpenInAnnotation = false;
    bool treeExists = false;
    bool treeHasFolder = false;
    bool editVisible = false;
    bool editHasSelection = false;
    bool editCanUndo = false;
    bool clipboardHasText = false;
    bool clipboardHasFiles = false;  // the browser's file-copy or file-cut format
    int listCount = 0;
    int viewMode = 1;
    int layout = 1;
    bool showInfo = true;
    bool descending = false;
    int sortMethod = 0;
};

// Fills enabled and checked for the browser's commands; false for a command the view does not rule.
bool UpdateBrowserCommand(const BrowserEnableInput& in, kv::CommandState& state);

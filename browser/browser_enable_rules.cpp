#include "browser/browser_enable_rules.h"

#include "browser/file_list.h"
#include "platform/command_ids.h"

namespace {

bool ItemsOrTree(const BrowserEnableInput& in, int minSelected) {
    if (in.focus == BrowserFocus::Items)
        return in.selected >= minSelected;
    if (in.focus == BrowserFocus::Tree)
        return in.treeHasFolder;
    return false;
}

}  // namespace

bool UpdateBrowserCommand(const BrowserEnableInput& in, kv::CommandState& state) {
    const int id = state.id;
    state.enabled = true;
    switch (id) {
        case 32853:
        case 32801:
        case 32804:
            state.checked = in.viewMode == (id == 32853 ? 1 : id == 32801 ? 2 : 3);
            return true;
        case 32855:
        case 32856:
        case 32857:
            state.checked = in.layout == id - 32855 + 1;
            return true;
        case 32834:
            state.checked = in.showInfo;
            return true;
        case 32846:
        case 32850:
            state.checked = (id == 32850) == in.descending;
            return true;
        case 32849:
        case 32848:
        case 32847:
        case 201: {
            const int method = id == 32849   ? kSortByName
                               : id == 32848 ? kSortByType
                               : id == 32847 ? kSortByTime
                                             : kSortByAttribute;
            state.checked = in.sortMethod == method;
            return true;
        }
        case 184:
        case 32863:
        case 32797:
        case 32790:
            return true;
        case 32809:
            state.enabled = in.treeExists && in.treeHasFolder;
            return true;
        case 57634:
        case 57635:
            if (in.editVisible) {
                state.enabled = in.editHasSelection;
                return true;
            }
            state.enabled = ItemsOrTree(in, 1);
            return true;
        case 32808:
        case 32782:
        case 32788:
            state.enabled = ItemsOrTree(in, 1);
            return true;
        case 32816:
            state.enabled = in.focus == BrowserFocus::Items
                                ? in.selected == 1
                                : in.focus == BrowserFocus::Tree && in.treeHasFolder;
            return true;
        case 32861:
            state.enabled = in.focus == BrowserFocus::Items && in.selected >= 1;
            return true;
        case 32859:
            state.enabled = in.focus == BrowserFocus::Items && in.selected >= 1 && in.allSelectedResizable;
            return true;
        case 32781:
            state.enabled = in.selected == 1 && in.allSelectedResizable;
            return true;
        case 57643:
            state.enabled = in.editVisible && in.editCanUndo;
            return true;
        case 57642:
            state.enabled = in.editVisible || in.listCount > 0;
            return true;
        case 57637:
            state.enabled = in.editVisible
                                ? in.clipboardHasText
                                : in.focus == BrowserFocus::Tree && in.treeHasFolder && in.clipboardHasFiles;
            return true;
        case 57609:
            state.enabled = in.listCount > 0;
            return true;
        case ID_FUNC_ANOTAION:
            state.enabled = in.canOpenInAnnotation;
            return true;
        default:
            return false;
    }
}

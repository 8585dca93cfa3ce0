/*
 * Decides whether a browser command is enabled and whether it is checked, working only from a
 * snapshot of the view that the caller fills in. One switch on the command id writes the answer
 * into the passed state and reports whether the id is ruled here. Focus chooses between the
 * selected items and the tree's folder, while a visible edit takes copy, cut and paste over before
 * focus is looked at. Nothing is remembered between calls, so the snapshot has to be current.
 */
#include "browser/browser_enable_rules.h"

#include "browser/browser_commands.h"
#include "browser/file_list.h"
#include "platform/command_ids.h"

namespace {

// The minimum applies to the item list alone; in the tree a folder being there is enough. With any
// other focus the answer is no, even while items are still selected.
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
    // Set ahead of the switch so that the cases that rule only the check mark leave the command
    // enabled. It is written even when the result is false.
    state.enabled = true;
    switch (id) {
        case kIdThumbnailView:
        case kIdIconView:
        case kIdDetailView:
            state.checked = in.viewMode == (id == kIdThumbnailView ? 1 : id == kIdIconView ? 2 : 3);
            return true;
        case kIdLayoutLarge:
        case kIdLayoutMedium:
        case kIdLayoutSmall:
            // Depends on the three layout ids being consecutive: medium gives 32856 - 32855 + 1 =
            // 2.
            state.checked = in.layout == id - kIdLayoutLarge + 1;
            return true;
        case kIdShowInfo:
            state.checked = in.showInfo;
            return true;
        case kIdSortAscending:
        case kIdSortDescending:
            // Comparing two booleans checks exactly one of the two directions.
            state.checked = (id == kIdSortDescending) == in.descending;
            return true;
        case kIdSortByName:
        case kIdSortByExtension:
        case kIdSortByDate:
        case kIdSortByAttribute: {
            const int method = id == kIdSortByName        ? kSortByName
                               : id == kIdSortByExtension ? kSortByType
                               : id == kIdSortByDate      ? kSortByTime
                                                          : kSortByAttribute;
            state.checked = in.sortMethod == method;
            return true;
        }
        case kIdCommentSearch:
        case kIdRefresh:
        case ID_FILEMOVED:
        case ID_DIRECTORYRENAMED:
            return true;
        case kIdNewTreeFolder:
            state.enabled = in.treeExists && in.treeHasFolder;
            return true;
        case kIdCopy:
        case kIdCut:
            if (in.editVisible) {
                state.enabled = in.editHasSelection;
                return true;
            }
            state.enabled = ItemsOrTree(in, 1);
            return true;
        case kIdMoveToFolder:
        case kIdCopyToFolder:
        case kIdDelete:
            state.enabled = ItemsOrTree(in, 1);
            return true;
        case kIdRename:
            state.enabled = in.focus == BrowserFocus::Items
                                ? in.selected == 1
                                : in.focus == BrowserFocus::Tree && in.treeHasFolder;
            return true;
        case kIdBatchRename:
            state.enabled = in.focus == BrowserFocus::Items && in.selected >= 1;
            return true;
        case kIdBatchResize:
            // The count is tested separately because a flag about every selected file says nothing
            // when none is selected.
            state.enabled = in.focus == BrowserFocus::Items && in.selected >= 1 && in.allSelectedResizable;
            return true;
        case kIdCopyImage:
            state.enabled = in.selected == 1 && in.allSelectedResizable;
            return true;
        case kIdUndo:
            state.enabled = in.editVisible && in.editCanUndo;
            return true;
        case kIdSelectAll:
            state.enabled = in.editVisible || in.listCount > 0;
            return true;
        case kIdPaste:
            // Text goes into the edit, files only into a tree folder, so focus on the items
            // disables a paste of files.
            state.enabled = in.editVisible
                                ? in.clipboardHasText
                                : in.focus == BrowserFocus::Tree && in.treeHasFolder && in.clipboardHasFiles;
            return true;
        case kIdPrintDialog:
            state.enabled = in.listCount > 0;
            return true;
        case ID_FUNC_ANOTAION:
            state.enabled = in.canOpenInAnnotation;
            return true;
        default:
            return false;
    }
}

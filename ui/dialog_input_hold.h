#pragma once

// Runs a dialog as the one window that takes input, as a modal dialog does, without the toolkit's
// modality, which drops the other windows' clicks and keys unseen. While it runs, a key meant for
// another window goes to the dialog; a click, a wheel turn, a drop or a request to close another
// window is refused, and the dialog comes to the front, takes the focus and flashes its caption.
// Dialogs and menus opened meanwhile (message boxes, the dialog's own) take their input as usual.

class CDialogEx;

// Shows the dialog and returns the result it ended with.
int RunHoldingInput(CDialogEx& dialog);

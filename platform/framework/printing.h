#pragma once
// The framework's printing: the application's current printer (one for every window), print
// set-up, the print command with its print dialog and the print loop that calls the view's
// printing overrides, and direct printing without the dialog.

#include <QPrinterInfo>
#include <QString>

#include <functional>
#include <memory>

class QPainter;
class QPrinter;
class QWidget;

namespace fw {

class View;

// One print job: the printer the preparation chose and the pages to print.
struct PrintInfo {
    QPrinter* printer = nullptr;
    bool direct = false;  // no print dialog: the current printer as it stands
    int minPage = 1;
    int maxPage = 0xFFFF;
    int currentPage = 1;
};

// The current printer: the system's default printer, or with none installed Qt's PDF output on the
// default paper size. Made on first use; print set-up changes it for every window.
QPrinter& CurrentPrinter();
// Replaces the current printer (tests inject a PDF printer); null drops it, so that the next use
// asks the printer query again.
void SetCurrentPrinter(std::unique_ptr<QPrinter> printer);
// Whether the current printer is the PDF stand-in (or a PDF file chosen in a dialog).
bool CurrentPrinterIsPdf();

enum class PrintDialogRole { Print, Setup };

// Tests answer the print and set-up dialogs and the printer query without a window. The dialog hook
// may change the printer as the user would (orientation, another PDF file) and returns IDOK or
// IDCANCEL; the query returns the installed default printer (null: none); `prepare` returning
// false makes a preparation fail as an unreachable printer would.
struct PrintHooks {
    std::function<int(QPrinter& printer, PrintDialogRole role)> dialog;
    std::function<QPrinterInfo()> defaultPrinter;
    std::function<bool(const PrintInfo& info)> prepare;
};
void SetPrintHooks(PrintHooks hooks);

// Gives the job the current printer; unless direct, the print dialog is asked first. False when the
// user cancels or the printer cannot be used.
bool DoPreparePrinting(QWidget* owner, PrintInfo& info);

// Print set-up (57606): the choice of printer and page; on OK the current printer follows it.
bool RunPrintSetup(QWidget* owner);

// A print to a file, written to a stand-in that a layer above makes and finishes. `Open` gets the
// file the user named and gives the file the pages go to (empty: nothing is printed, and Open has
// told the user why). `Close` follows every successful Open: `started` false drops the stand-in
// (a job that could not start, told already); true checks the pages written and puts them in
// place, telling the user when that fails. It gives whether the named file now holds them.
class PrintFile {
public:
    virtual ~PrintFile() = default;
    virtual QString Open(const QString& path) = 0;
    virtual bool Close(bool started) = 0;
};

// The print command (57607, with the dialog) and direct printing (57608): prepares through the view,
// then begins, prints each page and ends through its printing overrides. True when pages were sent.
// With `file`, a print to a file goes through it; without, straight to the file.
bool PrintView(View* view, bool direct, PrintFile* file = nullptr);

}  // namespace fw

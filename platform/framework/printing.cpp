/*
 * Keeps one printer for the windows to share and runs print jobs on it. A job starts in PrintView,
 * which has the view prepare it; by default that comes back here to DoPreparePrinting, which hands
 * out the shared printer and may ask the dialog. PrintView then calls the view's begin, page and
 * end overrides around one QPainter. The printer and the hooks are statics without a lock, so
 * calls belong on one thread.
 */
#include "platform/framework/printing.h"

#include <QPageLayout>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>

#include <algorithm>

#include "platform/framework/application.h"
#include "platform/framework/view.h"
#include "resources/string_table.h"

namespace fw {

namespace {

constexpr unsigned kStrPrintStartFailed = 61760;

std::unique_ptr<QPrinter>& Current() {
    static std::unique_ptr<QPrinter> printer;
    return printer;
}

PrintHooks& Hooks() {
    static PrintHooks hooks;
    return hooks;
}

std::unique_ptr<QPrinter> MakeDefaultPrinter() {
    const QPrinterInfo info =
        Hooks().defaultPrinter ? Hooks().defaultPrinter() : QPrinterInfo::defaultPrinter();
    // With no printer installed the fallback writes PDF but has no file name yet; PrintView asks
    // for one before it prints.
    if (!info.isNull())
        return std::make_unique<QPrinter>(info, QPrinter::HighResolution);
    auto pdf = std::make_unique<QPrinter>(QPrinter::HighResolution);
    pdf->setOutputFormat(QPrinter::PdfFormat);
    return pdf;
}

// The job could not start (a printer that refuses it, a file that cannot be written): the user
// chose Print, so say so, naming where the pages were to go.
void ReportPrintStartFailure(QWidget* owner, const QPrinter& printer) {
    const QString target =
        printer.outputFileName().isEmpty() ? printer.printerName() : printer.outputFileName();
    const QString text = QString::fromStdString(LoadResString(kStrPrintStartFailed)).arg(target);
    if (Application* app = Application::Instance()) {
        app->MessageBox(text, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    MessageBoxRequest request;
    request.owner = owner;
    request.text = text;
    request.type = MB_OK | MB_ICONEXCLAMATION;
    ShowMessageBox(request);
}

int RunDialog(QWidget* owner, QPrinter& printer, PrintDialogRole role) {
    if (Hooks().dialog)
        return Hooks().dialog(printer, role);
    QPrintDialog dialog(&printer, owner);
    // One page of one document: no ranges to choose in either role; the set-up role is the same
    // dialog, whose choice of printer and page the current printer keeps.
    dialog.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintShowPageSize);
    return dialog.exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

}  // namespace

// The reference stays good only until SetCurrentPrinter replaces the object, so nothing a running
// job calls may do that.
QPrinter& CurrentPrinter() {
    if (!Current())
        Current() = MakeDefaultPrinter();
    return *Current();
}

void SetCurrentPrinter(std::unique_ptr<QPrinter> printer) {
    Current() = std::move(printer);
}

bool CurrentPrinterIsPdf() {
    return CurrentPrinter().outputFormat() == QPrinter::PdfFormat;
}

void SetPrintHooks(PrintHooks hooks) {
    Hooks() = std::move(hooks);
}

bool DoPreparePrinting(QWidget* owner, PrintInfo& info) {
    QPrinter& printer = CurrentPrinter();
    info.printer = &printer;
    if (Hooks().prepare && !Hooks().prepare(info))
        return false;
    if (!printer.isValid())
        return false;
    if (info.direct)
        return true;
    return RunDialog(owner, printer, PrintDialogRole::Print) == IDOK;
}

bool RunPrintSetup(QWidget* owner) {
    return RunDialog(owner, CurrentPrinter(), PrintDialogRole::Setup) == IDOK;
}

bool PrintView(View* view, bool direct, PrintFile* file) {
    if (!view)
        return false;
    PrintInfo info;
    info.direct = direct;
    if (!view->OnPreparePrinting(info) || !info.printer)
        return false;
    QPrinter& printer = *info.printer;
    // The PDF stand-in has no file until a print dialog names one: direct printing asks for it too.
    const auto needsFile = [&printer] {
        return printer.outputFormat() == QPrinter::PdfFormat && printer.outputFileName().isEmpty();
    };
    if (needsFile() && RunDialog(view, printer, PrintDialogRole::Print) != IDOK)
        return false;
    // A dialog can be accepted without a file being named, so the test is repeated after it.
    if (needsFile())
        return false;
    view->OnBeginPrinting(printer, info);
    // The range is worked out after OnBeginPrinting because that override may set it. Qt gives 0
    // for a page that was not chosen: with pages 1 to 3, fromPage 2 and toPage 0, first is max(1,
    // 2) = 2 and last is min(3, 3) = 3.
    const int first = std::max(info.minPage, printer.fromPage() > 0 ? printer.fromPage() : info.minPage);
    const int last = std::min(info.maxPage, printer.toPage() > 0 ? printer.toPage() : info.maxPage);
    const QString named = printer.outputFileName();
    const bool toFile = file != nullptr && !named.isEmpty();
    QPainter painter;
    bool printed = false;
    bool started = true;
    bool opened = false;
    // An empty range skips the printing but still reaches OnEndPrinting; started stays true, so no
    // failure is reported, and the result is false.
    if (first <= last) {
        if (toFile) {
            const QString stand = file->Open(named);
            opened = !stand.isEmpty();
            // Stays false if Open fails; opened is false too then, which keeps the report below
            // silent, as Open has already told the user.
            started = false;
            if (opened)
                printer.setOutputFileName(stand);
        }
        if (!toFile || opened) {
            started = painter.begin(&printer);
            if (started) {
                for (int page = first; page <= last; ++page) {
                    if (page > first)
                        printer.newPage();
                    info.currentPage = page;
                    view->OnPrint(painter, info);
                }
                printed = painter.end();
            }
        }
        // The printer is shared and outlives the job, so it gets the user's file name back; the
        // failure report also reads the name from it.
        if (opened)
            printer.setOutputFileName(named);
    }
    view->OnEndPrinting(info);
    if (!started && (!toFile || opened))
        ReportPrintStartFailure(view, printer);
    // Close stands first in the condition so that it runs even when the pages failed.
    if (opened)
        printed = file->Close(started) && printed;
    return printed;
}

}  // namespace fw

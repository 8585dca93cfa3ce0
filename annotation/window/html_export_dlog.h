#pragma once

// The web page export behind a progress dialog: the targets are checked on the user-interface
// thread, then the worker writes the page and its files and reports a file it could not write.

#include <QString>

#include <string>

#include "annotation/export/html_export.h"
#include "ui/progress_dlog.h"

class CHtmlExportDlog : public CProgressDlog {
    Q_OBJECT
public:
    // `body` (the view's copy, its title the base of the names) stays the caller's and must not
    // change while the dialog runs.
    CHtmlExportDlog(QWidget* parent, kv::PhotoDocBody& body, const std::string& folder);

    // True when the export may start: no target is read-only (6274 names the first one) and, when
    // any exists, the user agreed to overwrite (6091, asked once).
    bool CheckTargets();
    std::string GetPagePath() const { return export_.PagePath(); }
    const kv::HtmlExport::Result& Result() const { return result_; }

    // Tests: the worker sets the cancel flag after content `index` (-1: never).
    static void SetCancelAfterForTest(int index);

private:
    static unsigned ExportThread(void* dialog);

    kv::HtmlExport export_;
    kv::HtmlExport::Result result_;
};

// Command 300 of the annotation view: `body` is the view's working copy holding the current
// content tree; the base of the names is the document file's name without extension, or the
// title box text for a document never saved. Asks for the folder, checks the targets and runs
// the export.
void ExportDocumentAsHtml(QWidget* parent, kv::PhotoDocBody& body, const std::string& documentPath,
                          const QString& titleText);

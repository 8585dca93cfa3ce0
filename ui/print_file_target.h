#pragma once
// A print to a PDF file, written beside the file the user named and put in its place only when the
// whole document is there. A failure (no room, no access) is told with its reason, and the named
// file is left as it was.

#include <QString>

#include "base/atomic_target.h"
#include "platform/framework/printing.h"

class CPrintFileTarget : public fw::PrintFile {
public:
    QString Open(const QString& path) override;
    bool Close(bool started) override;

    // Whether `path` holds a whole PDF document: it ends with the end-of-file marker, and the
    // cross-reference table sits where the trailer says (a file cut short or missing a stretch
    // fails).
    static bool IsWholePdf(const QString& path);

private:
    void ReportFailure(int error) const;

    kv::CAtomicTarget target_;
    QString path_;
};

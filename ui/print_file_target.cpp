/*
 * Gives the print engine a temporary path to write to, then checks the finished PDF and either
 * moves it to the user's path or drops it and shows the reason. Open comes first, since it sets
 * the target and the path that the failure message quotes. Close judges the print by the file on
 * disk, because the engine reports no write error itself; a broken document is probed for the
 * system error behind it.
 */
#include "ui/print_file_target.h"

#include <QFile>

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/error_texts.h"
#include "base/res_text.h"
#include "ui/message_box.h"

namespace {

constexpr int kStrPrintToFileFailed = 61761;

// The reason a write to the stand-in fails now: a document found cut short was cut by a write the
// print engine does not report, so write on where it stopped and take the error that gives.
int WriteError(int fd) {
    if (lseek(fd, 0, SEEK_END) < 0)
        return errno;
    const std::vector<char> block(64 * 1024, 0);
    for (int i = 0; i < 16; ++i) {
        const ssize_t n = write(fd, block.data(), block.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            break;
    }
    if (fsync(fd) != 0)
        return errno;
    // No probe gave an error, so the cause stays unknown; EIO keeps the result nonzero, as Close
    // takes 0 for success.
    return EIO;
}

}  // namespace

QString CPrintFileTarget::Open(const QString& path) {
    path_ = path;
    if (!target_.Open(QFile::encodeName(path).toStdString())) {
        ReportFailure(errno);
        return {};
    }
    return QFile::decodeName(QByteArray::fromStdString(target_.TempPath()));
}

bool CPrintFileTarget::Close(bool started) {
    // A print that never started is dropped without a message.
    if (!started) {
        target_.Abandon();
        return false;
    }
    const QString written = QFile::decodeName(QByteArray::fromStdString(target_.TempPath()));
    int error = 0;
    if (!IsWholePdf(written))
        error = WriteError(target_.Fd());
    else if (!target_.Commit())
        error = errno;
    if (error == 0)
        return true;
    target_.Abandon();
    ReportFailure(error);
    return false;
}

bool CPrintFileTarget::IsWholePdf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file.size();
    if (size < 32 || !file.seek(std::max<qint64>(0, size - 1024)))
        return false;
    const QByteArray tail = file.readAll().trimmed();
    if (!tail.endsWith("%%EOF"))
        return false;
    const qsizetype at = tail.lastIndexOf("startxref");
    if (at < 0)
        return false;
    bool ok = false;
    // The offset lies between the 9 characters of startxref and the 5 of the end marker: for
    // "startxref\n1234\n%%EOF" that is mid(9, 6), which trims to 1234.
    const qint64 xref = tail.mid(at + 9, tail.size() - 5 - at - 9).trimmed().toLongLong(&ok);
    if (!ok || xref <= 0 || xref >= size || !file.seek(xref))
        return false;
    return file.read(4) == "xref";
}

void CPrintFileTarget::ReportFailure(int error) const {
    const QString text =
        kv::ResText(kStrPrintToFileFailed).arg(path_, QString::fromStdString(kv::SystemErrorText(error)));
    ShowMessageText(text, fw::MB_OK | fw::MB_ICONEXCLAMATION);
}

// The part every window's print-to-a-full-disk test shares: the disk is filled, then a print to a
// new file and one over the PDF printed before each give the one print-failure message naming the
// file and the reason, and leave the disk as it was.
#pragma once

#include <QDir>
#include <QString>
#include <QStringList>
#include <QTest>

#include <cerrno>
#include <functional>

#include "base/error_texts.h"
#include "base/res_text.h"
#include "tests/support/file_bytes_qt.h"
#include "tests/support/full_disk.h"

namespace kvtest {

// `kept` is the PDF printed on `disk` before, its only file; `messages` collects the texts shown;
// `print` prints the window's page to the PDF named. Failures are reported to the running test.
inline void CheckPrintsOnFullDisk(const QString& disk, const QString& kept, QStringList& messages,
                                  const std::function<void(const QString&)>& print) {
    const QByteArray keptBytes = ReadAll(kept);
    FillDisk(disk);
    const QString reason = QString::fromStdString(kv::SystemErrorText(ENOSPC));
    for (const QString& pdf : {disk + QStringLiteral("/new.pdf"), kept}) {
        messages.clear();
        print(pdf);
        QCOMPARE(messages, QStringList{kv::ResText(61761).arg(pdf, reason)});
        QCOMPARE(QDir(disk).entryList(QDir::Files | QDir::Hidden), QStringList({"filler", "kept.pdf"}));
        QCOMPARE(ReadAll(kept), keptBytes);
    }
}

}  // namespace kvtest

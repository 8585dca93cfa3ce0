// A whole file as a QByteArray, for the tests that compare bytes in Qt's terms; a file that cannot
// be read reads as empty. Kept apart from file_bytes.h so that tests without Qt need none.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace kvtest {

inline QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace kvtest

// Private per-user folders for a test that starts the programs' application code: their settings,
// data and single-instance sockets go below the test's own folder, never the user's.
#pragma once

#include <QDir>
#include <QFile>
#include <QString>

namespace kvtest {

// Makes root/runtime (owner-only, as the runtime folder must be), root/config and root/data and
// points XDG_RUNTIME_DIR, XDG_CONFIG_HOME and XDG_DATA_HOME at them. False when one cannot be made.
inline bool UsePrivateUserDirs(const QString& root) {
    const QDir dir(root);
    for (const char* sub : {"runtime", "config", "data"})
        if (!dir.mkpath(QString::fromLatin1(sub)))
            return false;
    if (!QFile::setPermissions(dir.filePath("runtime"),
                               QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        return false;
    qputenv("XDG_RUNTIME_DIR", dir.filePath("runtime").toUtf8());
    qputenv("XDG_CONFIG_HOME", dir.filePath("config").toUtf8());
    qputenv("XDG_DATA_HOME", dir.filePath("data").toUtf8());
    return true;
}

}  // namespace kvtest

#include "browser/file_list.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QWidget>

#include "base/reg_settings.h"
#include "browser/imprint_settings.h"

namespace {
QPointer<QWidget> g_mainWnd;
}

void EmptyThumbnailCache() {
    const QString folder = QString::fromStdString(kv::GetCacheFolder());
    if (folder.isEmpty())
        return;  // without a user data folder there is no cache to empty
    QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        const QString suffix = QFileInfo(name).suffix();
        if (suffix.compare(QLatin1String("bmp"), Qt::CaseInsensitive) == 0 ||
            suffix.compare(QLatin1String("raw"), Qt::CaseInsensitive) == 0)
            dir.remove(name);
    }
}

void InitFileList() {
    GetImprintSettings().Load();
    kv::GetCacheFolder();
    g_mainWnd.clear();
    EmptyThumbnailCache();
}

void ShutdownFileList() {
    GetImprintSettings().Save();
    EmptyThumbnailCache();
}

void SetFileListMainWnd(QWidget* window) {
    g_mainWnd = window;
}

QWidget* GetFileListMainWnd() {
    return g_mainWnd;
}

/*
 * Moves bitmaps, byte blocks and file lists through Qt's clipboard and drag and drop, using
 * numeric clipboard formats and drop-effect bits on the program's side. ClipboardMimeType is the
 * shared key: the Cache methods store under the name it returns and ReadFileList looks data up by
 * the same name. Fill a CFileDataSource first, then call either StartDrag or SetClipboard once,
 * since both give the object away.
 */
#include "ui/data_source.h"

#include <QClipboard>
#include <QDrag>
#include <QDropEvent>
#include <QGuiApplication>
#include <QUrl>

#include "base/file_helpers.h"
#include "base/file_kinds.h"
#include "image/dib_bitmap.h"
#include "ui/drop_files_block.h"

Qt::DropActions ToDropActions(int effects) {
    Qt::DropActions actions;
    if (effects & DROPEFFECT_COPY) {
        actions |= Qt::CopyAction;
    }
    if (effects & DROPEFFECT_MOVE) {
        actions |= Qt::MoveAction;
    }
    if (effects & DROPEFFECT_LINK) {
        actions |= Qt::LinkAction;
    }
    return actions;
}

void AnswerDrop(QDropEvent* event, int effects) {
    const Qt::DropActions actions = ToDropActions(effects);
    // Effects without a copy, move or link bit, such as DROPEFFECT_SCROLL alone, leave the set
    // empty, which equals IgnoreAction.
    if (actions == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    // A drop takes a single action: copy and move together (3) give copy, move and link (6) give
    // move.
    event->setDropAction(actions & Qt::CopyAction   ? Qt::CopyAction
                         : actions & Qt::MoveAction ? Qt::MoveAction
                                                    : Qt::LinkAction);
    event->accept();
}

int ToDropEffect(Qt::DropAction action) {
    switch (action) {
        case Qt::CopyAction:
            return DROPEFFECT_COPY;
        case Qt::MoveAction:
        case Qt::TargetMoveAction:
            return DROPEFFECT_MOVE;
        case Qt::LinkAction:
            return DROPEFFECT_LINK;
        default:
            return DROPEFFECT_NONE;
    }
}

QString ClipboardMimeType(unsigned format) {
    switch (format) {
        case CF_TEXT:
            return QStringLiteral("text/plain");
        case CF_DIB:
            return QStringLiteral("application/x-kavero-dib");
        case CF_HDROP:
            return QStringLiteral("text/uri-list");
        default:
            break;
    }
    const QString registered = kv::ClipboardFormatMimeType(format);
    // The number in the fallback name keeps different unregistered formats apart.
    return registered.isEmpty() ? QStringLiteral("application/x-kavero-format-%1").arg(format) : registered;
}

bool ReadFileList(const QMimeData* data, unsigned format, std::vector<std::string>& list) {
    if (!data) {
        // Without data nothing is appended, yet entries the caller already had still make the
        // result true.
        return !list.empty();
    }
    if (format == CF_HDROP) {
        return kv::GetDroppedFiles(data, ClipboardMimeType(format), list);
    }
    const QByteArray block = data->data(ClipboardMimeType(format));
    return ReadDropFilesBlock(block.constData(), static_cast<size_t>(block.size()), list);
}

void CFileDataSource::CacheDib(const kv::CDibBitmap& bitmap) {
    const QByteArray packed = bitmap.CopyToGlobalDib();
    if (packed.isEmpty()) {
        return;
    }
    setData(ClipboardMimeType(CF_DIB), packed);
    setImageData(bitmap.ToQImage());
}

void CFileDataSource::CacheBytes(unsigned format, const void* bytes, size_t length) {
    // A null pointer is accepted only with length 0, which stores an empty block.
    if (!bytes && length != 0) {
        return;
    }
    // This QByteArray constructor copies the bytes, so the caller may free its buffer afterwards.
    setData(ClipboardMimeType(format),
            QByteArray(static_cast<const char*>(bytes), static_cast<qsizetype>(length)));
}

void CFileDataSource::CacheFileList(const std::vector<std::string>& paths, unsigned format) {
    QList<QUrl> urls;
    for (const std::string& path : paths) {
        urls.append(QUrl::fromLocalFile(QString::fromStdString(path)));
    }
    setUrls(urls);
    // CF_HDROP maps to text/uri-list, which setUrls has just filled; storing the block there too
    // would replace the URL list.
    if (format != CF_HDROP) {
        const std::string block = PackDropFilesBlock(paths);
        setData(ClipboardMimeType(format), QByteArray(block.data(), static_cast<qsizetype>(block.size())));
    }
}

int CFileDataSource::StartDrag(QObject* source, int allowedEffects) {
    auto* drag = new QDrag(source);
    // The drag now owns this object, so it must have been created with new. exec returns once the
    // drag ends, and deleting the drag deletes this object too; use no members after that.
    drag->setMimeData(this);
    const Qt::DropAction action = drag->exec(ToDropActions(allowedEffects));
    drag->deleteLater();
    return ToDropEffect(action);
}

void CFileDataSource::SetClipboard() {
    QGuiApplication::clipboard()->setMimeData(this);
}

#pragma once

// The data the windows put on the clipboard and hand to drag and drop: a bitmap as a packed DIB (and
// as an image for other programs), byte blocks under a clipboard format, and file lists (the
// dropped-file block under the program's format, and text/uri-list for every program).

#include <QMimeData>
#include <QString>
#include <string>
#include <vector>

namespace kv {
class CDibBitmap;
}
class QDropEvent;
class QObject;

// Standard clipboard formats; the program's own formats are registered at start-up.
enum StandardClipboardFormat : unsigned { CF_TEXT = 1, CF_DIB = 8, CF_HDROP = 15 };

// Drop effects.
enum DropEffect : int {
    DROPEFFECT_NONE = 0,
    DROPEFFECT_COPY = 1,
    DROPEFFECT_MOVE = 2,
    DROPEFFECT_LINK = 4,
    DROPEFFECT_SCROLL = int(0x80000000u),
};
Qt::DropActions ToDropActions(int effects);
int ToDropEffect(Qt::DropAction action);
// Accepts a drag or drop with the first of copy, move and link that `effects` allow, or ignores it.
void AnswerDrop(QDropEvent* event, int effects);

// The MIME type a clipboard format travels under: CF_HDROP as text/uri-list, CF_TEXT as text/plain,
// CF_DIB as the packed-DIB type, a registered format as its own type.
QString ClipboardMimeType(unsigned format);

// The file list offered in a format: the dropped-file block of the program's formats, or the URL
// list of CF_HDROP. Appends to `list`; true when it then holds an entry.
bool ReadFileList(const QMimeData* data, unsigned format, std::vector<std::string>& list);

class CFileDataSource : public QMimeData {
    Q_OBJECT
public:
    CFileDataSource() = default;

    // The bitmap as a packed DIB under CF_DIB, and as an image; nothing when it cannot be packed.
    void CacheDib(const kv::CDibBitmap& bitmap);
    // A copy of `length` bytes under the format.
    void CacheBytes(unsigned format, const void* bytes, size_t length);
    // The paths as a dropped-file block under the format (CF_HDROP: a URL list only), and as
    // text/uri-list for every program.
    void CacheFileList(const std::vector<std::string>& paths, unsigned format);

    // Runs drag and drop from `source` with the allowed drop effects and returns the effect. The
    // drag takes the data source over: it is gone when this returns.
    int StartDrag(QObject* source, int allowedEffects);
    // Puts the data on the clipboard, which takes the data source over.
    void SetClipboard();
};

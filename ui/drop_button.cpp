/*
 * Turns Qt drag events into numeric notifications for the button's parent and the parent's reply
 * into a drop effect. Entry and move share one path: the scroll test, a format and file test, then
 * the code whose reply answers the drag. A drop repeats the format and file test before it is
 * reported.
 */
#include "ui/drop_button.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <filesystem>

#include "ui/data_source.h"
#include "ui/window_helpers.h"

bool CFileDropTarget::HasAcceptedFormat(const QMimeData* data) const {
    if (!data) {
        return false;
    }
    for (unsigned format : formats_) {
        if (data->hasFormat(ClipboardMimeType(format))) {
            return true;
        }
    }
    return false;
}

CDropButton::CDropButton(QWidget* parent) : CButtonEx(parent) {}

bool CDropButton::Create(const QString& caption, const QRect& rect, QWidget* parent, int id,
                         const QColor& colour) {
    const bool ok = CButtonEx::Create(caption, rect, parent, id, colour);
    if (ok) {
        setAcceptDrops(true);
    }
    return ok;
}

// Accepted formats add up, but files are read in the last one passed: after 5 and then 7 both are
// accepted, while FileTest reads as 7.
void CDropButton::AddDropFormat(unsigned format) {
    if (format != 0) {
        target_.AddFormat(format);
    }
    format_ = format;
}

int CDropButton::Send(int code) {
    ButtonNotify n{code, GetControlId(this), 0, 0};
    emit Notify(&n);
    return n.reply;
}

bool CDropButton::FileTest(const QMimeData* data) const {
    std::vector<std::string> files;
    if (!ReadFileList(data, format_, files)) {
        return false;
    }
    // The error code overload turns a missing or unreadable path into false instead of an
    // exception.
    std::error_code ec;
    return std::filesystem::is_regular_file(files.front(), ec);
}

void CDropButton::EnterOrMove(QDragMoveEvent* event, int code) {
    // The scroll test comes first, without any format or file test.
    if (Send(kDropScroll) & DROPEFFECT_SCROLL) {
        event->ignore();
        return;
    }
    if (!target_.HasAcceptedFormat(event->mimeData()) || !FileTest(event->mimeData())) {
        event->ignore();
        return;
    }
    AnswerDrop(event, Send(code));
}

void CDropButton::dragEnterEvent(QDragEnterEvent* event) {
    EnterOrMove(event, kDropEnter);
}

void CDropButton::dragMoveEvent(QDragMoveEvent* event) {
    EnterOrMove(event, kDropOver);
}

void CDropButton::dropEvent(QDropEvent* event) {
    if (!target_.HasAcceptedFormat(event->mimeData()) || !FileTest(event->mimeData())) {
        event->ignore();
        return;
    }
    // Lent to the receiver for this one notification, since the data belongs to the event.
    current_ = event->mimeData();
    Send(kDropFiles);
    current_ = nullptr;
    event->acceptProposedAction();
}

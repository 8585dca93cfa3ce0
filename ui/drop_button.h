#pragma once

// A push button that takes files dragged onto it and reports the drag to its parent through
// Notify: 1003 (the drag-scroll test) at every entry and move, then 1001 on entry and 1002 on a move
// when the first dragged path is a file, whose reply is the drop effect; 1000 when files are dropped.

#include <QList>
#include <QPointer>
#include <vector>

#include "ui/owner_draw_button.h"

class QMimeData;

// The clipboard formats a drop target accepts, tested in the order they were added.
class CFileDropTarget {
public:
    void AddFormat(unsigned format) { formats_.append(format); }
    bool HasAcceptedFormat(const QMimeData* data) const;

private:
    QList<unsigned> formats_;
};

class CDropButton : public CButtonEx {
    Q_OBJECT
public:
    explicit CDropButton(QWidget* parent = nullptr);

    // As CButtonEx::Create, and the button takes drops.
    bool Create(const QString& caption, const QRect& rect, QWidget* parent, int id, const QColor& colour);

    // A nonzero format joins the accepted ones; the format the files are read in becomes `format`.
    void AddDropFormat(unsigned format);

    // The dragged data while a drop is being reported (code 1000), else null.
    const QMimeData* CurrentData() const { return current_; }
    unsigned CurrentFormat() const { return format_; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    int Send(int code);
    bool FileTest(const QMimeData* data) const;
    void EnterOrMove(QDragMoveEvent* event, int code);

    CFileDropTarget target_;
    unsigned format_ = 0;
    const QMimeData* current_ = nullptr;
};

#pragma once

// Places the contents on paper: one top-level content with its sub-contents (a group) at a time,
// indented by level, measured first so a group that does not fit continues on the next page; and
// the document title fitted into its line.

#include <QFont>
#include <QRect>
#include <QString>

class QPainter;
namespace kv {

class CAPhotoTree;

struct AnoPrintSettings;

class ContentPrintLayout {
public:
    // `detailed`: contents print with user name and creation time.
    ContentPrintLayout(const CAPhotoTree& tree, const AnoPrintSettings& settings, bool detailed);

    // How much of group `n` fits into `page` from position `start` (items of the group in
    // pre-order, 0 the top-level content). `last` becomes the last position that fits. Returns the
    // position the next page starts with, 0 when the rest of the group fits.
    int MeasureRootGroupPage(QPainter& painter, int n, int start, int& last, const QRect& page);
    // Draws positions start to last; returns the next start, 0 when the group is finished.
    int DrawRootGroupPage(QPainter& painter, int n, int start, int last, const QRect& page);
    // Places one content (tree index) at the top of `current` and moves that top below it. False
    // when it does not fit and `force` is not set; forced, it is cut at the page bottom.
    bool PrintContent(QPainter& painter, int item, const QRect& page, QRect& current, bool force, bool draw);

    // The title centred in a line of the title height at the top of `rect`.
    static void PrintTitle(QPainter& painter, const QRect& rect, const AnoPrintSettings& settings,
                           const QString& title, QFont& font);
    // Draws `text` in `rect`, making `font` one pixel smaller at a time (never below 1) while the
    // text is wider than the rectangle. The font keeps the reduced size.
    static void DrawTextFitted(QPainter& painter, const QRect& rect, QFont& font, const QString& text,
                               unsigned flags);

private:
    int PrintRootGroup(QPainter& painter, int n, int start, int& last, const QRect& page, bool draw);
    int LayoutGroup(QPainter& painter, int item, bool outermost);

    const CAPhotoTree& tree_;
    const AnoPrintSettings& settings_;
    bool detailed_;
    // The walk's state.
    QRect page_;
    QRect current_;
    int counter_ = 0;
    int start_ = 0;
    int last_ = 0;
    int size_ = 0;
    bool draw_ = false;
};

}  // namespace kv

#pragma once

// The content tree of the annotation window: every content of a document with its level, in
// pre-order, laid out and drawn row by row with the contents' own cell drawing. It keeps the
// current item, the ticks (and the red marks the image pane sets), edits a comment in place,
// reorders top-level contents by dragging and shows search hits in a read-only box over an item.
//
// Items are addressed 1-based (0 = none); names ending in At take zero-based positions.
// Notifications reach the parent as Notify(code) with the tree-view codes the pane expects;
// the comment-edit commands go synchronously through Command(id); the hover commands go to the
// command target.

#include "annotation/document/content_record.h"

#include <QAbstractScrollArea>
#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

class QPainter;
class QPlainTextEdit;

#include "platform/framework/view.h"

namespace kv {

class EditControl;

// Removes every character CP932 cannot store from the control (the document would fail to save
// them), keeping the selection on the same characters; returns the removed characters.
QString RemoveNonCp932Chars(EditControl& edit);
// The EditControl of a QPlainTextEdit.
std::unique_ptr<EditControl> MakePlainEditControl(QPlainTextEdit& edit);

class CAPhotoTree : public QAbstractScrollArea {
    Q_OBJECT
public:
    enum Notification {
        kNotifyKillFocus = 8,
        kNotifyClick = 513,
        kNotifyDoubleClick = 515,
        kNotifyRightClick = 516,
        kNotifyCheck = 1025,
        kNotifySelChanged = -402,
    };
    enum Command {
        kMouseLeaveComment = 161,
        kCommentChanged = 208,
        kMouseOnComment = 244,
        kEndCommentEdit = 311,
        kStartCommentEdit = 313,
    };
    enum ItemRelation { kNextSibling = 1, kPrevSibling = 2, kParent = 3, kFirstChild = 4 };
    static constexpr int kTreeId = 1051;
    static constexpr int kCommentBoxId = 1050;
    static constexpr int kHitBoxId = 2365;
    static constexpr int kCommentLimit = 512;

    // Layout constants.
    static constexpr int kFirstTop = 4;
    static constexpr int kTextLeft = 30;
    static constexpr int kIndent = 20;
    static constexpr int kMinItemHeight = 24;
    static constexpr int kItemGap = 9;
    static constexpr int kRowMargin = 4;
    static constexpr int kScrollLine = 8;

    explicit CAPhotoTree(QWidget* parent = nullptr);
    ~CAPhotoTree() override;

    void SetShowDateTime(bool show);
    bool ShowDateTime() const { return showDate_; }
    void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }
    bool IsReadOnly() const { return readOnly_; }
    void SetDragEnabled(bool enabled) { dragEnabled_ = enabled; }
    void SetHotTracking(bool tracking) { hotTracking_ = tracking; }
    void SetCommandTarget(fw::View* target) { commandTarget_ = target; }
    void SetEditButton(QWidget* button) { editButton_ = button; }

    // Contents.
    void LoadContents(const std::vector<ContentTreeItem>& items);
    int InsertContent(const ContentRecord& content, int parent);
    int AddContent(const ContentRecord& content, int parent) { return InsertContent(content, parent); }
    // Throws std::out_of_range for an index outside the list.
    void SetContent(int index, const ContentRecord& content, bool relayout);
    int DeleteItem(int index);
    int DeleteChecked();
    void DeleteAll();
    void MoveCurrentItem(int target);
    const ContentRecord& GetContent(int index) const;
    const ContentRecord& GetContentAt(int position) const { return GetContent(position + 1); }
    std::string GetItemText(int index) const;

    // Structure; every query answers 0 (or -1 for a level) outside the list.
    int GetCount() const { return static_cast<int>(items_.size()); }
    bool HasItems() const { return !items_.empty(); }
    int GetLevel(int index) const;
    int GetParentItem(int index) const;
    int GetFirstChild(int index) const;
    int GetNextSibling(int index) const;
    int GetPrevSibling(int index) const;
    int GetRootItem(int index) const;
    int CountEarlierSiblings(int index) const;
    int GetRelatedItem(int index, int relation) const;
    int GetRootSubtreeSize(int n) const;
    // The last item of the subtree of index (index itself without descendants).
    int GetSubtreeEnd(int index) const;
    // The n-th top-level item (from 0), 0 when there is none.
    int GetRootAt(int n) const;
    int GetRootCount() const;

    // Selection and states.
    int GetCurrentItem() const;
    bool SetCurrentItem(int index, bool notify, bool erase);
    int GetHotItem() const { return hot_; }
    void SetHotItem(int index, bool erase);
    void SetCheck(int index, int state, bool notify);
    void ToggleCheck(int index);
    void CheckAll(bool notify);
    int GetCheckState(int index) const;
    bool IsChecked(int index) const { return GetCheckState(index) == 1; }
    int GetCheckedCount() const;
    int GetFirstChecked() const;
    void GetCheckedItems(std::vector<int>& indices) const;
    bool GetCheckedIndices(std::vector<int>& positions) const;
    bool FirstCheckedHasChildren() const;

    // Comment editing.
    bool BeginEdit();
    void EndEdit();
    bool IsEditing() const { return commentBox_ != nullptr && editing_ != 0; }
    QPlainTextEdit* GetCommentEdit() const { return IsEditing() ? commentBox_ : nullptr; }
    int GetEditingItem() const { return editing_; }
    bool HasFocus() const;

    // Search: positions are code points of the searched text.
    int FindNext(const QString& text, bool downward, bool matchCase);
    bool SearchItem(int position, const QString& text, bool downward, bool matchCase, int start, int end);
    void ShowSearchHit(int position, int start, int end);
    QPlainTextEdit* GetSearchHitBox() const { return hitBox_; }
    int GetSearchHitItem() const { return hitItem_; }
    // The searched text of an item: with dates shown its display text, else its text.
    QString GetSearchText(int position) const;

    // Layout, in viewport coordinates.
    void RecalcLayout();
    QRect GetItemRect(int index) const;
    QRect GetRowRect(int index) const;
    QRect GetRowsBounds() const;
    QRect GetTextRect(int index, bool withDateLine) const;
    static QRect GetCheckBoxRect(const QRect& row);
    int HitTest(const QPoint& point) const;
    void UpdateScrollBars();
    void EnsureVisible(int position);
    int ScrollPos() const;

    void DrawItem(QPainter& painter, int index, bool erase);
    void RedrawItem(int index);
    static void DrawCheckBox(QPainter& painter, const QRect& rect, int state);
    void DrawTreeLines(QPainter& painter, const QRect& row, int index);

    void OnClick(const QPoint& point);
    bool IsDragging() const { return dragging_; }
    int GetDropTarget() const { return dropTarget_; }

signals:
    void Notify(int code);
    // Sent synchronously to the parent: 313, 208 and 311.
    void CommandToParent(int id);
    // 244 and 161 when no command target is set.
    void CommandToTarget(int id);
    // Characters CP932 cannot store were taken out of the comment box.
    void NonCp932Removed(const QString& characters);
    // Tab was pressed in the comment box (the pane moves the focus on).
    void CommentBoxTab();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct TreeViewItem {
        int current = 0;
        int state = 0;
        int level = 0;
        ContentRecord content;
        QRect layout;  // content coordinates
    };

    bool Valid(int index) const { return index >= 1 && index <= GetCount(); }
    TreeViewItem& Item(int index) { return items_[static_cast<size_t>(index - 1)]; }
    const TreeViewItem& Item(int index) const { return items_[static_cast<size_t>(index - 1)]; }
    QFont ItemFont(int index) const;
    QPlainTextEdit* CreateEditBox(int index, const QRect& rect, const QString& text);
    void CloseHitBox();
    void OnCommentTextChanged();
    void ScrollTo(int position);
    void SendToTarget(int id);
    void PointerLeft();

    std::vector<TreeViewItem> items_;
    ContentRecord empty_;
    int hot_ = 0;
    int dropTarget_ = 0;
    bool dragging_ = false;
    QPlainTextEdit* commentBox_ = nullptr;
    int editing_ = 0;
    QPlainTextEdit* hitBox_ = nullptr;
    int hitItem_ = 0;
    bool showDate_ = true;
    bool readOnly_ = false;
    bool dragEnabled_ = true;
    bool hotTracking_ = true;
    bool busy_ = false;
    bool updatingBars_ = false;
    int wheelRemainder_ = 0;
    QPointer<fw::View> commandTarget_;
    QPointer<QWidget> editButton_;
};

}  // namespace kv

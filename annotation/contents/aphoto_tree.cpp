/*
 * Shows a tree of content records and lets the user select, check, drag, search and edit them in
 * place. The tree is a flat list in which each item is followed by its descendants and carries its
 * level, so parents, siblings and subtrees are found by scanning levels. An index counts from 1
 * with 0 for none, while a position counts from 0. Changes to the list pass through RecalcLayout,
 * which measures the rows in unscrolled coordinates and sets the scroll bar; painting and hit
 * tests shift those rectangles by ScrollPos. Two boxes may lie over the rows, one for editing and
 * one for a search hit. EndEdit stores the edited text and closes both, so it has to run before
 * items are removed or replaced.
 */
#include "annotation/contents/aphoto_tree.h"

#include "annotation/contents/content_drawing.h"
#include "base/edit_text.h"
#include "platform/commands.h"
#include "platform/cp932.h"
#include "platform/framework/view.h"
#include "ui/draw_helpers.h"
#include "ui/window_metrics.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QWheelEvent>

#include <algorithm>
#include <stdexcept>

namespace kv {

namespace {

const QColor kBackground(255, 255, 255);

// Red sits in the lowest byte, so 0x0000FF gives pure red and 0xFF0000 pure blue.
QColor RefColor(uint32_t c) {
    return QColor(c & 0xff, (c >> 8) & 0xff, (c >> 16) & 0xff);
}

// Stored texts keep the CR LF line breaks of the file; the boxes speak LF.
QString ToBoxText(const std::string& text) {
    QString s = QString::fromStdString(text);
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return s;
}
// Restores the stored form of the line breaks; EndEdit compares and saves texts in this form.
std::string FromBoxText(const QString& text) {
    return WithStoredLineBreaks(text.toStdString());
}

// The search works on code points because it reverses texts, which would tear surrogate pairs
// apart in UTF-16.
std::u32string ToCodePoints(const QString& s) {
    const QList<uint> ucs = s.toUcs4();
    return std::u32string(ucs.begin(), ucs.end());
}

// The UTF-16 position of a code-point position and back.
int CodePointToUtf16(const QString& s, int cp) {
    // With a pair as the second character of three, code point 2 maps to UTF-16 position 3. A
    // count past the end stops at the length of the text.
    int pos = 0;
    for (int i = 0; i < cp && pos < s.size(); ++i) {
        pos += (s.at(pos).isHighSurrogate() && pos + 1 < s.size()) ? 2 : 1;
    }
    return pos;
}
// Counts the UTF-16 units before the position, leaving out the low half of a pair: in a text of
// one letter, one pair and one letter, position 3 gives code point 2.
int Utf16ToCodePoint(const QString& s, int pos) {
    int cp = 0;
    for (int i = 0; i < pos && i < s.size(); ++i) {
        if (!(s.at(i).isLowSurrogate() && i > 0 && s.at(i - 1).isHighSurrogate())) {
            ++cp;
        }
    }
    return cp;
}

// Adapts a box to the EditControl interface so the shared text helpers can work on it. It holds a
// reference and owns nothing, so the box must outlive it.
class PlainEditControl : public EditControl {
public:
    explicit PlainEditControl(QPlainTextEdit& edit) : edit_(edit) {}
    QString Text() const override { return edit_.toPlainText(); }
    void SetText(const QString& text) override { edit_.setPlainText(text); }
    void GetSelection(int& start, int& end) const override {
        const QTextCursor c = edit_.textCursor();
        start = c.selectionStart();
        end = c.selectionEnd();
    }
    void SetSelection(int start, int end) override {
        QTextCursor c = edit_.textCursor();
        // The first call drops the old selection and sets the anchor, the second drags the caret
        // away from it. Without KeepAnchor the result would be a bare caret at end.
        c.setPosition(start);
        c.setPosition(end, QTextCursor::KeepAnchor);
        edit_.setTextCursor(c);
        edit_.ensureCursorVisible();
    }

private:
    QPlainTextEdit& edit_;
};

// Line breaks and tabs pass at once. For other characters the conversion itself is the test, and
// its exception means no.
bool EncodableInCp932(char32_t c) {
    if (c == U'\n' || c == U'\r' || c == U'\t') {
        return true;
    }
    try {
        const QString s = QString::fromUcs4(&c, 1);
        Utf8ToCp932(s.toStdString());
        return true;
    } catch (const TextEncodingError&) {
        return false;
    }
}

// The height of a text wrapped at words into `width`, a word wider than the line broken anywhere.
int WrappedTextHeight(const QFont& font, int width, const QString& text) {
    // Lays out each paragraph on its own and counts the lines, using the same wrap mode as the
    // edit boxes so that the count agrees with what the box shows.
    const QFontMetrics fm(font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTabStopDistance(8 * fm.horizontalAdvance(QChar(' ')));
    int lines = 0;
    for (const QString& paragraph : text.split(QChar('\n'))) {
        QTextLayout layout(paragraph, font);
        layout.setTextOption(option);
        layout.beginLayout();
        int n = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // A narrow pane can make the width zero or negative; at least one pixel keeps the line
            // breaking going.
            line.setLineWidth(std::max(1, width));
            ++n;
        }
        layout.endLayout();
        // An empty paragraph still takes up a line, so a text with a blank line between two short
        // ones counts three.
        lines += std::max(1, n);
    }
    return lines * fm.lineSpacing();
}

}  // namespace

// The caller owns the adapter, not the box behind it.
std::unique_ptr<EditControl> MakePlainEditControl(QPlainTextEdit& edit) {
    return std::make_unique<PlainEditControl>(edit);
}

// Drops what CP932 cannot store and returns the dropped characters, each listed once, or an empty
// string when nothing had to go. The selection is carried over to the shortened text.
QString RemoveNonCp932Chars(EditControl& edit) {
    const QString text = edit.Text();
    int start = 0, end = 0;
    edit.GetSelection(start, end);
    QString kept, removed;
    int newStart = 0, newEnd = 0;
    for (int i = 0; i < text.size();) {
        // A surrogate pair is tested and kept or dropped as a whole; a lone half is handled as a
        // single unit.
        const int len = (text.at(i).isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
        const char32_t c =
            len == 2 ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1)) : text.at(i).unicode();
        if (EncodableInCp932(c)) {
            kept += text.mid(i, len);
        } else if (!removed.contains(text.mid(i, len))) {
            removed += text.mid(i, len);
        }
        i += len;
        // Each end of the selection moves to the length kept so far, up to the last character that
        // ends at or before it. With "aXb", X refused and the caret at 3, newStart goes 1, 1, 2
        // and the caret ends behind the b.
        if (i <= start) {
            newStart = static_cast<int>(kept.size());
        }
        if (i <= end) {
            newEnd = static_cast<int>(kept.size());
        }
    }
    // The box is written to only when something was removed, since setting the text replaces the
    // whole content and moves the caret.
    if (!removed.isEmpty()) {
        edit.SetText(kept);
        edit.SetSelection(newStart, newEnd);
    }
    return removed;
}

CAPhotoTree::CAPhotoTree(QWidget* parent) : QAbstractScrollArea(parent) {
    setObjectName(QStringLiteral("1051"));
    setFrameShape(QFrame::StyledPanel);
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, move events would arrive only while a button is held and the hot item
    // could not follow the pointer.
    viewport()->setMouseTracking(true);
    // paintEvent fills the whole viewport itself, so a background fill by Qt would be wasted and
    // could flicker.
    viewport()->setAutoFillBackground(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // UpdateScrollBars switches this policy between off and on according to the height of the
    // rows.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setSingleStep(kScrollLine);
}

CAPhotoTree::~CAPhotoTree() = default;

// The date line is part of the measured cell, so showing or hiding it changes row heights and
// calls for a new layout, not just a repaint.
void CAPhotoTree::SetShowDateTime(bool show) {
    showDate_ = show;
    RecalcLayout();
    viewport()->update();
}

// ---- contents -------------------------------------------------------------------------------

void CAPhotoTree::LoadContents(const std::vector<ContentTreeItem>& items) {
    EndEdit();  // the boxes belong to the old items
    items_.clear();
    for (const ContentTreeItem& it : items) {
        // Items start neither current nor checked, with an empty rectangle that RecalcLayout fills
        // in below.
        items_.push_back(TreeViewItem{0, 0, it.level, it.record, {}});
    }
    hot_ = 0;
    RecalcLayout();
    viewport()->update();
}

// With a valid parent the content becomes its last child, otherwise a new top-level item at the
// end. Returns the new index. For levels 0, 1, 2, 0 and parent 1, the loop passes positions 1 and
// 2 and stops at 3, so the item gets level 1 and index 4.
int CAPhotoTree::InsertContent(const ContentRecord& content, int parent) {
    int level = 0;
    int position = GetCount();
    if (Valid(parent)) {
        level = Item(parent).level + 1;
        position = parent;  // zero-based: the item after the parent
        while (position < GetCount() && items_[static_cast<size_t>(position)].level >= level) {
            ++position;
        }
    }
    items_.insert(items_.begin() + position, TreeViewItem{0, 0, level, content, {}});
    // The hot index may now point to a different item, so it is dropped.
    hot_ = 0;
    RecalcLayout();
    viewport()->update();
    return position + 1;
}

// Without relayout the row keeps its old height, which suits changes that do not affect the size
// of the text. An invalid index throws, unlike in the getters.
void CAPhotoTree::SetContent(int index, const ContentRecord& content, bool relayout) {
    if (!Valid(index)) {
        throw std::out_of_range("content tree index");
    }
    Item(index).content = content;
    if (relayout) {
        RecalcLayout();
    }
    viewport()->update();
}

// Removes the item together with its descendants. GetSubtreeEnd gives the last index, which is
// also the zero-based position one past it: index 2 with end 4 erases positions 1 to 3.
int CAPhotoTree::DeleteItem(int index) {
    if (!Valid(index)) {
        throw std::out_of_range("content tree index");
    }
    EndEdit();  // the boxes may sit on the items that go
    const int end = GetSubtreeEnd(index);
    items_.erase(items_.begin() + (index - 1), items_.begin() + end);
    hot_ = 0;
    RecalcLayout();
    viewport()->update();
    return 1;
}

// Runs backwards because a deletion shifts just the items behind it, leaving the indices still to
// be visited as they are. The result is 1 even when nothing was checked.
int CAPhotoTree::DeleteChecked() {
    for (int i = GetCount(); i >= 1; --i) {
        if (i <= GetCount() && Item(i).state == 1) {
            DeleteItem(i);
        }
    }
    return 1;
}

void CAPhotoTree::DeleteAll() {
    EndEdit();
    items_.clear();
    hot_ = 0;
    RecalcLayout();
    viewport()->update();
}

// Moves the current item with its whole subtree. Levels stay as they are and the current and check
// flags travel with the items, so the moved item remains current.
void CAPhotoTree::MoveCurrentItem(int target) {
    const int c = GetCurrentItem();
    if (c == 0 || !Valid(target)) {
        return;
    }
    const int end = GetSubtreeEnd(c);
    if (target >= c && target <= end) {
        return;  // onto itself or into its own subtree
    }
    std::vector<TreeViewItem> moved(items_.begin() + (c - 1), items_.begin() + end);
    items_.erase(items_.begin() + (c - 1), items_.begin() + end);
    // Up: in front of the target; down: after the target (whose index dropped by the subtree).
    const int insertAt = target < c ? target - 1 : target - static_cast<int>(moved.size());
    // Moving the subtree 2 to 3 down to target 5: after the erase the target is item 3, and
    // insertAt is 5 - 2 = 3, the position right behind it. Moving up from 5 to target 2 gives 1,
    // the position of the target itself.
    items_.insert(items_.begin() + insertAt, moved.begin(), moved.end());
    RecalcLayout();
    viewport()->update();
}

// An invalid index yields the shared empty record, so callers need no check. The reference goes
// stale once the list changes; copy the record to keep it longer.
const ContentRecord& CAPhotoTree::GetContent(int index) const {
    return Valid(index) ? Item(index).content : empty_;
}

std::string CAPhotoTree::GetItemText(int index) const {
    return Valid(index) ? Item(index).content.GetText() : std::string();
}

// ---- structure ------------------------------------------------------------------------------

int CAPhotoTree::GetLevel(int index) const {
    // An invalid index gives -1, which cannot be mistaken for the 0 of a top-level item.
    return Valid(index) ? Item(index).level : -1;
}

// The parent is the nearest earlier item one level up. In levels 0, 2 the second item looks for
// level 1, meets level 0 first and so has no parent.
int CAPhotoTree::GetParentItem(int index) const {
    if (!Valid(index)) {
        return 0;
    }
    const int want = Item(index).level - 1;
    for (int i = index - 1; i >= 1; --i) {
        if (Item(i).level == want) {
            return i;
        }
        if (Item(i).level < want) {
            return 0;  // a missing ancestor
        }
    }
    return 0;
}

// Descendants follow their item directly, so a child can only be the next item, and only when it
// is exactly one level deeper.
int CAPhotoTree::GetFirstChild(int index) const {
    return Valid(index) && Valid(index + 1) && Item(index + 1).level == Item(index).level + 1 ? index + 1 : 0;
}

// Deeper items in between are skipped as descendants of earlier siblings; a shallower one ends the
// family. Returns 0 when there is no further sibling.
int CAPhotoTree::GetNextSibling(int index) const {
    if (!Valid(index)) {
        return 0;
    }
    const int level = Item(index).level;
    for (int i = index + 1; i <= GetCount(); ++i) {
        if (Item(i).level == level) {
            return i;
        }
        if (Item(i).level < level) {
            return 0;
        }
    }
    return 0;
}

int CAPhotoTree::GetPrevSibling(int index) const {
    if (!Valid(index)) {
        return 0;
    }
    const int level = Item(index).level;
    for (int i = index - 1; i >= 1; --i) {
        if (Item(i).level == level) {
            return i;
        }
        if (Item(i).level < level) {
            return 0;
        }
    }
    return 0;
}

int CAPhotoTree::GetRootItem(int index) const {
    if (!Valid(index)) {
        return 0;
    }
    // The nearest earlier top-level item (an item is its own root), whatever lies between.
    for (int i = index; i >= 1; --i) {
        if (Item(i).level <= 0) {
            return i;
        }
    }
    return 0;
}

// Gives the zero-based place of an item among its siblings. Top-level items and invalid indices
// give -1.
int CAPhotoTree::CountEarlierSiblings(int index) const {
    if (!Valid(index) || Item(index).level <= 0) {
        return -1;
    }
    int n = 0;
    for (int i = GetPrevSibling(index); i != 0; i = GetPrevSibling(i)) {
        ++n;
    }
    return n;
}

int CAPhotoTree::GetRelatedItem(int index, int relation) const {
    switch (relation) {
        case kNextSibling:
            return GetNextSibling(index);
        case kPrevSibling:
            return GetPrevSibling(index);
        case kParent:
            return GetParentItem(index);
        case kFirstChild:
            return GetFirstChild(index);
        default:
            return 0;
    }
}

// Returns the last index of the subtree, which is the item's own index when it has no descendants.
int CAPhotoTree::GetSubtreeEnd(int index) const {
    if (!Valid(index)) {
        return 0;
    }
    int end = index;
    while (end + 1 <= GetCount() && Item(end + 1).level > Item(index).level) {
        ++end;
    }
    return end;
}

// n counts from 0 while the result is an index from 1. The counter advances only on top-level
// items, because the level test comes first and cuts the expression short.
int CAPhotoTree::GetRootAt(int n) const {
    int seen = 0;
    for (int i = 1; i <= GetCount(); ++i) {
        if (Item(i).level <= 0 && seen++ == n) {
            return i;
        }
    }
    return 0;
}

int CAPhotoTree::GetRootCount() const {
    return static_cast<int>(
        std::count_if(items_.begin(), items_.end(), [](const TreeViewItem& it) { return it.level <= 0; }));
}

int CAPhotoTree::GetRootSubtreeSize(int n) const {
    const int root = GetRootAt(n);
    return root == 0 ? 0 : GetSubtreeEnd(root) - root + 1;
}

// ---- selection ------------------------------------------------------------------------------

int CAPhotoTree::GetCurrentItem() const {
    for (int i = 1; i <= GetCount(); ++i) {
        if (Item(i).current) {
            return i;
        }
    }
    return 0;
}

// Makes one item current, or none with index 0, and returns whether anything changed. A change
// also clears the checks and reports that even when notify is false, and the check notice goes out
// before the one about the selection.
bool CAPhotoTree::SetCurrentItem(int index, bool notify, bool /*erase*/) {
    // The hot item exists for the state with no current item, so it ends as soon as one is chosen.
    if (index != 0 && hot_ != 0) {
        RedrawItem(hot_);
        hot_ = 0;
    }
    bool changed = false;
    for (int i = 1; i <= GetCount(); ++i) {
        const int flag = i == index ? 1 : 0;
        if (Item(i).current != flag) {
            Item(i).current = flag;
            RedrawItem(i);
            changed = true;
        }
    }
    if (changed) {
        SetCheck(0, 1, true);
        if (notify) {
            emit Notify(kNotifySelChanged);
        }
    }
    return changed;
}

void CAPhotoTree::SetHotItem(int index, bool /*erase*/) {
    if (hot_ == index) {
        return;
    }
    // RedrawItem ignores index 0, so neither call needs a test for having no hot item.
    RedrawItem(hot_);
    hot_ = index;
    RedrawItem(hot_);
}

// Index 0 clears every check and ignores the state argument. The notice goes out on request even
// when no state has changed.
void CAPhotoTree::SetCheck(int index, int state, bool notify) {
    if (index == 0) {
        for (int i = 1; i <= GetCount(); ++i) {
            if (Item(i).state != 0) {
                Item(i).state = 0;
                RedrawItem(i);
            }
        }
    } else {
        if (!Valid(index)) {
            throw std::out_of_range("content tree index");
        }
        if (Item(index).state != state) {
            Item(index).state = state;
            RedrawItem(index);
        }
    }
    if (notify) {
        emit Notify(kNotifyCheck);
    }
}

void CAPhotoTree::ToggleCheck(int index) {
    if (!Valid(index)) {
        return;
    }
    // This has to come before the check: when the current item changes, all checks are cleared. A
    // checked item that is already current keeps its state here and is then unchecked; one that
    // was not current loses its check and gets it back.
    SetCurrentItem(index, true, true);
    SetCheck(index, Item(index).state == 1 ? 0 : 1, true);
    emit Notify(kNotifyClick);
}

// With notify set, one notice goes out for each item, not one for the whole run.
void CAPhotoTree::CheckAll(bool notify) {
    for (int i = 1; i <= GetCount(); ++i) {
        SetCheck(i, 1, notify);
    }
}

int CAPhotoTree::GetCheckState(int index) const {
    return Valid(index) ? Item(index).state : 0;
}

int CAPhotoTree::GetCheckedCount() const {
    return static_cast<int>(
        std::count_if(items_.begin(), items_.end(), [](const TreeViewItem& it) { return it.state == 1; }));
}

int CAPhotoTree::GetFirstChecked() const {
    for (int i = 1; i <= GetCount(); ++i) {
        if (Item(i).state == 1) {
            return i;
        }
    }
    return 0;
}

// Appends indices counted from 1 to what the vector already holds. GetCheckedIndices differs on
// both points: it clears the vector and stores positions counted from 0.
void CAPhotoTree::GetCheckedItems(std::vector<int>& indices) const {
    for (int i = 1; i <= GetCount(); ++i) {
        if (Item(i).state == 1) {
            indices.push_back(i);
        }
    }
}

bool CAPhotoTree::GetCheckedIndices(std::vector<int>& positions) const {
    positions.clear();
    for (int i = 1; i <= GetCount(); ++i) {
        if (Item(i).state == 1) {
            positions.push_back(i - 1);
        }
    }
    return !positions.empty();
}

bool CAPhotoTree::FirstCheckedHasChildren() const {
    const int first = GetFirstChecked();
    return first != 0 && GetFirstChild(first) != 0;
}

// ---- comment editing ------------------------------------------------------------------------

QFont CAPhotoTree::ItemFont(int index) const {
    // Painting, measuring and the boxes all take their font from here, which keeps their line
    // breaks in step.
    QFont font = ContentQFont(GetContent(index).Font());
    font.setFamily(MapFontFace(font.family()));
    return font;
}

// The box is a child of the viewport, so it shares the coordinates of the row rectangles and moves
// when the viewport scrolls.
QPlainTextEdit* CAPhotoTree::CreateEditBox(int index, const QRect& rect, const QString& text) {
    auto* box = new QPlainTextEdit(viewport());
    box->setFont(ItemFont(index));
    box->setFrameShape(QFrame::Box);
    box->setLineWidth(1);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    box->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Together with the one-pixel frame this leaves 2 pixels on each side of the text; GetTextRect
    // and OnCommentTextChanged count on that figure.
    box->document()->setDocumentMargin(1);
    box->setPlainText(text);
    box->setGeometry(rect);
    return box;
}

// The comment box counts as part of the tree, so the current row keeps its highlight while its
// text is being edited.
bool CAPhotoTree::HasFocus() const {
    const QWidget* f = QApplication::focusWidget();
    return f != nullptr && (f == this || f == viewport() || (IsEditing() && f == commentBox_));
}

// Opens the comment box on the first checked item, which need not be the current one. Returns
// false when the tree is read-only, nothing is checked or the record has no valid kind.
bool CAPhotoTree::BeginEdit() {
    if (readOnly_) {
        return false;
    }
    dragging_ = false;
    // A running edit is stored first, so that its text is in the record before a new box is
    // filled.
    EndEdit();
    const int first = GetFirstChecked();
    if (first == 0) {
        return false;
    }
    emit CommandToParent(kStartCommentEdit);
    // The signal just sent may have led its receiver to change the list, so the index is tested
    // again before use.
    if (!Valid(first) || !Item(first).content.HasValidKind()) {
        return false;
    }
    editing_ = first;
    const ContentRecord& content = Item(first).content;
    commentBox_ = CreateEditBox(first, GetTextRect(first, false), ToBoxText(content.GetText()));
    commentBox_->setObjectName(QStringLiteral("1050"));
    QPalette pal = commentBox_->palette();
    pal.setColor(QPalette::Text, RefColor(content.TextColor()));
    commentBox_->setPalette(pal);
    commentBox_->selectAll();
    commentBox_->installEventFilter(this);
    // Connected after the box has received its text, so filling it does not set off the handler;
    // the direct call further down does that once the box is shown.
    connect(commentBox_, &QPlainTextEdit::textChanged, this, &CAPhotoTree::OnCommentTextChanged);
    RedrawItem(first);
    commentBox_->show();
    commentBox_->setFocus();
    OnCommentTextChanged();  // grow to the text at once
    UpdateScrollBars();
    return true;
}

// Strips refused characters, applies the length limit and makes the box taller when the text needs
// it. The box does not shrink again while the edit lasts.
void CAPhotoTree::OnCommentTextChanged() {
    if (commentBox_ == nullptr || busy_) {
        return;
    }
    // The corrections below change the text and would call this handler again. While the flag is
    // set, EndEdit also returns at once, so the box cannot vanish in the middle.
    busy_ = true;
    auto edit = MakePlainEditControl(*commentBox_);
    const QString removed = RemoveNonCp932Chars(*edit);
    // Runs after the removal, so refused characters do not use up the limit.
    LimitEditTextAtCaret(*edit, kCommentLimit);
    QString text = commentBox_->toPlainText();
    if (text.endsWith(QChar('\n'))) {
        text += QChar(' ');  // the empty last line counts
    }
    const QRect inner = commentBox_->geometry().adjusted(2, 2, -2, -2);
    const int height = WrappedTextHeight(commentBox_->font(), inner.width(), text);
    if (inner.height() < height) {
        QRect r = commentBox_->geometry();
        // Adds back the 2 pixels above and below the text: 60 pixels of lines need a box of 64.
        r.setHeight(height + 4);
        commentBox_->setGeometry(r);
        UpdateScrollBars();
    }
    busy_ = false;
    // Sent after the flag is cleared, so a receiver that takes the focus away, for example with a
    // message, can still end the edit.
    if (!removed.isEmpty()) {
        emit NonCp932Removed(removed);
    }
}

void CAPhotoTree::CloseHitBox() {
    if (hitBox_ != nullptr) {
        hitBox_->hide();
        // Deletion waits for the event loop, since the call may come from within one of the box's
        // own events.
        hitBox_->deleteLater();
        hitBox_ = nullptr;
    }
    hitItem_ = 0;
}

// Stores the edited text if it has changed and closes both boxes. It may be called at any time;
// with no edit running it just closes the search box.
void CAPhotoTree::EndEdit() {
    if (busy_) {
        return;
    }
    CloseHitBox();
    if (commentBox_ == nullptr || editing_ == 0) {
        return;
    }
    const int item = editing_;
    const std::string text = FromBoxText(commentBox_->toPlainText());
    // A text stored with bare LFs (older documents) is unchanged when only its breaks differ.
    if (Valid(item) && text != WithStoredLineBreaks(Item(item).content.GetText())) {
        // Sent while the record still holds the old text, so the owner can act on the state before
        // the change.
        emit CommandToParent(kCommentChanged);
        Item(item).content.SetTextOnly(text);
        RecalcLayout();
    }
    QPlainTextEdit* box = commentBox_;
    // The members are cleared before the box is hidden. Hiding can move the focus, and a handler
    // that ran then would otherwise find the edit still open and try to end it again.
    commentBox_ = nullptr;
    editing_ = 0;
    box->removeEventFilter(this);
    box->disconnect(this);
    // Has to be read before hide, which takes the focus from the box. The tree takes over the
    // focus only if the box had it.
    const bool hadFocus = box->hasFocus();
    box->hide();
    box->deleteLater();
    if (hadFocus) {
        setFocus();
    }
    viewport()->update();
    // By now the edit state is fully reset, so a receiver may ask about it or start another edit.
    emit CommandToParent(kEndCommentEdit);
    UpdateScrollBars();
}

bool CAPhotoTree::eventFilter(QObject* watched, QEvent* event) {
    if (watched == commentBox_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Tab) {
        // Tab is passed on as a signal and swallowed, so it does not end up as a character in the
        // comment.
        emit CommentBoxTab();
        return true;
    }
    if (watched == commentBox_ && event->type() == QEvent::FocusOut) {
        // Whoever takes the focus is known only once it has it.
        QMetaObject::invokeMethod(
            this,
            [this, box = QPointer<QPlainTextEdit>(commentBox_)] {
                // By the time this runs the box may have been deleted, or another edit may have
                // opened a new one; both cases must be left alone.
                if (box == nullptr || box != commentBox_) {
                    return;
                }
                QWidget* f = QApplication::focusWidget();
                // Moving to the edit button does not end the edit here, so the button's own
                // handler still finds it running.
                if (f == box || (editButton_ != nullptr && f == editButton_)) {
                    return;
                }
                EndEdit();
            },
            Qt::QueuedConnection);
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

// ---- search ---------------------------------------------------------------------------------

QString CAPhotoTree::GetSearchText(int position) const {
    // Must match the text shown in the search box, date line included, because hits are given as
    // positions within it.
    const ContentRecord& content = GetContentAt(position);
    return ToBoxText(showDate_ ? content.FormatDisplayText() : content.GetText());
}

// Looks for the next hit in the item that holds the last one, then goes through the items in the
// chosen direction and wraps round. Returns the zero-based position of the item, or -1.
int CAPhotoTree::FindNext(const QString& text, bool downward, bool matchCase) {
    if (items_.empty()) {
        return -1;
    }
    if (hitItem_ != 0 && hitBox_ != nullptr) {
        const QTextCursor c = hitBox_->textCursor();
        const QString shown = hitBox_->toPlainText();
        // The selection in the box marks the last hit. The box counts UTF-16 units and the search
        // code points, hence the conversion.
        const int s = Utf16ToCodePoint(shown, c.selectionStart());
        const int e = Utf16ToCodePoint(shown, c.selectionEnd());
        const int position = hitItem_ - 1;
        if (SearchItem(position, text, downward, matchCase, s, e)) {
            return position;
        }
    }
    CloseHitBox();
    const int n = GetCount();
    const int c = GetCurrentItem();
    int p = 0;
    if (c != 0) {
        // The index c, read as a position, is already the item after the current one, and c - 2 is
        // the one before. With five items, going down from the last gives 5, which wraps to 0;
        // going up from the first gives -1, which wraps to 4.
        p = downward ? c : c - 2;
        if (p < 0) {
            p = n - 1;
        }
    }
    if (p >= n) {
        p = 0;
    }
    if (downward) {
        // The scan starts behind the current item and covers n items, so the current one is
        // searched last and a sole match in it is still found.
        for (int i = 0; i < n; ++i) {
            const int pos = (p + i) % n;
            if (SearchItem(pos, text, true, matchCase, -1, -1)) {
                return pos;
            }
        }
    } else {
        for (int i = 0; i < n; ++i) {
            // Adding n keeps the left side of the remainder positive: with n = 5, p = 1 and i = 3
            // the position is 3.
            const int pos = (p - i + n) % n;
            if (SearchItem(pos, text, false, matchCase, -1, -1)) {
                return pos;
            }
        }
    }
    return -1;
}

// Searches one item and, on a hit, makes it current and selects the hit. s and e are the bounds of
// the last hit, or -1 to search the whole text.
bool CAPhotoTree::SearchItem(int position, const QString& pattern, bool downward, bool matchCase, int s,
                             int e) {
    std::u32string text = ToCodePoints(GetSearchText(position));
    std::u32string pat = ToCodePoints(pattern);
    if (!matchCase) {
        // One code point for one, so positions stay where they were.
        for (char32_t& ch : text) {
            ch = QChar::toUpper(ch);
        }
        for (char32_t& ch : pat) {
            ch = QChar::toUpper(ch);
        }
    }
    // An upward search reverses both texts, so the same forward find meets the last occurrence
    // first.
    if (!downward) {
        std::reverse(text.begin(), text.end());
        std::reverse(pat.begin(), pat.end());
    }
    const int len = static_cast<int>(text.size());
    const int plen = static_cast<int>(pat.size());
    int offset = 0;
    if (s != -1) {
        if (e != -1 && e != s) {
            // Starts one character beyond the last hit, so overlapping hits are found too. Upward,
            // with length 10, pattern length 2 and a hit at 6, the offset is 10 - 2 - 6 + 1 = 3,
            // which allows hits at 5 or earlier.
            offset = downward ? s + 1 : (len - plen - s) + 1;
        } else {
            offset = s;
        }
    }
    // An empty pattern would match everywhere and is refused; so is a start beyond the text.
    if (plen == 0 || offset < 0 || offset >= len) {
        return false;
    }
    const size_t found = text.find(pat, static_cast<size_t>(offset));
    if (found == std::u32string::npos) {
        return false;
    }
    int f = static_cast<int>(found);
    if (!downward) {
        // Turns the place in the reversed text back into one in the original. Searching "abcabc"
        // upward for "bc" finds 0 in the reversed text, and 6 - 2 - 0 = 4 is the later occurrence.
        f = len - plen - f;
    }
    // The current item changes first, since receivers of the notice may close the search box; the
    // next call opens it again if need be.
    SetCurrentItem(position + 1, true, true);
    ShowSearchHit(position, f, f + plen);
    return true;
}

void CAPhotoTree::ShowSearchHit(int position, int start, int end) {
    if (!Valid(position + 1)) {
        return;
    }
    // Further hits in the same item reuse the box and move just the selection.
    if (hitItem_ != position + 1 || hitBox_ == nullptr) {
        CloseHitBox();
        hitBox_ = CreateEditBox(position + 1, GetTextRect(position + 1, showDate_), GetSearchText(position));
        hitBox_->setObjectName(QStringLiteral("2365"));
        hitBox_->setReadOnly(true);
        // A read-only box for showing a hit needs no caret; the selection marks the place.
        hitBox_->setCursorWidth(0);
        hitItem_ = position + 1;
        hitBox_->show();
    }
    const QString shown = hitBox_->toPlainText();
    auto edit = MakePlainEditControl(*hitBox_);
    edit->SetSelection(CodePointToUtf16(shown, start), CodePointToUtf16(shown, end));
}

// ---- layout ---------------------------------------------------------------------------------

void CAPhotoTree::RecalcLayout() {
    // Stacks the rows from the top and stores their rectangles without the scroll offset. The
    // one-pixel image merely provides a painter to measure with, as nothing is drawn for display
    // here.
    const QRect client = viewport()->rect();
    QImage scratch(1, 1, QImage::Format_RGB32);
    QPainter painter(&scratch);
    int top = kFirstTop;
    for (int i = 1; i <= GetCount(); ++i) {
        TreeViewItem& it = Item(i);
        const int left = client.left() + kTextLeft + kIndent * std::max(0, it.level);
        const int width = std::max(1, client.right() + 1 - left);
        painter.setFont(ItemFont(i));
        QRect cell(left, top, width, 0);
        // The cell goes in with height 0 and comes back with the height its content needs.
        DrawCell(it.content, painter, cell, kCellMeasureFormat, showDate_);
        const int height = std::max(kMinItemHeight, cell.height());
        it.layout = QRect(left, top, std::max(1, client.right() + 1 - left), height);
        top += height + kItemGap;
    }
    painter.end();
    UpdateScrollBars();
}

// The policy is tested as well because a bar that has been switched on is not visible until the
// tree itself is shown.
int CAPhotoTree::ScrollPos() const {
    return verticalScrollBar()->isVisible() || verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn
               ? verticalScrollBar()->value()
               : 0;
}

QRect CAPhotoTree::GetItemRect(int index) const {
    return Valid(index) ? Item(index).layout.translated(0, -ScrollPos()) : QRect();
}

// The row covers the full width from the left edge, so the check box and tree lines left of the
// text belong to it for clicks and repaints.
QRect CAPhotoTree::GetRowRect(int index) const {
    const QRect item = GetItemRect(index);
    if (item.isNull()) {
        return QRect();
    }
    const int right = std::max(item.left() + item.width(), viewport()->width());
    return QRect(0, item.top() - kRowMargin, right, item.height() + 2 * kRowMargin);
}

QRect CAPhotoTree::GetRowsBounds() const {
    QRect bounds;
    for (int i = 1; i <= GetCount(); ++i) {
        bounds = bounds.united(GetRowRect(i));
    }
    return bounds;
}

QRect CAPhotoTree::GetTextRect(int index, bool withDateLine) const {
    if (!Valid(index)) {
        return QRect();
    }
    QImage scratch(1, 1, QImage::Format_RGB32);
    QPainter painter(&scratch);
    painter.setFont(ItemFont(index));
    CellLayoutMode mode;
    mode.fullHeight = Item(index).level == 0;
    mode.detailed = withDateLine;
    // Measured from a cell of no height, so the rectangle is the text's own, not the row's.
    const QRect item = GetItemRect(index);
    QRect cell(item.left(), item.top(), item.width(), 0), icon, text;
    MeasureCell(Item(index).content, painter, 96, kCellMeasureFormat, mode, item, cell, icon, text);
    // The margin equals the frame and document margin of an edit box, so text in the box lies
    // where the painted text was.
    return text.adjusted(-2, -2, 2, 2);
}

QRect CAPhotoTree::GetCheckBoxRect(const QRect& row) {
    return QRect(row.left() + 10, row.top() + 9, 14, 14);
}

int CAPhotoTree::HitTest(const QPoint& point) const {
    for (int i = 1; i <= GetCount(); ++i) {
        if (GetRowRect(i).contains(point)) {
            return i;
        }
    }
    return 0;
}

// Decides whether the bar is needed and sets its range. The flag stops nested calls: changing the
// policy resizes the viewport, and resizeEvent would otherwise end the edit and lay out again.
void CAPhotoTree::UpdateScrollBars() {
    if (updatingBars_) {
        return;
    }
    updatingBars_ = true;
    QRect bounds;
    for (int i = 1; i <= GetCount(); ++i) {
        const QRect& l = Item(i).layout;
        // Only the vertical extent matters here, so a width of one pixel will do; it keeps the
        // rectangle from counting as empty.
        bounds = bounds.united(QRect(0, l.top() - kRowMargin, 1, l.height() + 2 * kRowMargin));
    }
    if (commentBox_ != nullptr) {
        // The box may have grown past the last row. Its geometry is in viewport coordinates, so
        // the scroll offset is added to match the layout.
        bounds = bounds.united(commentBox_->geometry().translated(0, ScrollPos()));
    }
    // Rounds up to whole scroll steps: with a step of 20, a content height of 101 becomes 120.
    const int h = bounds.isEmpty() ? 0 : (bounds.bottom() + 1 + kScrollLine - 1) / kScrollLine * kScrollLine;
    QScrollBar* bar = verticalScrollBar();
    if (viewport()->height() < h) {
        if (verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOn) {
            setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            // The flag must be cleared first, because RecalcLayout calls this method again. On
            // that second pass the policy is already on and the range gets set.
            updatingBars_ = false;
            RecalcLayout();  // the bar took width from the client
            return;
        }
        bar->setPageStep(viewport()->height());
        bar->setRange(0, h - viewport()->height());
    } else {
        // Scrolls back to the top while the bar is still there, so no offset is left over once it
        // has gone.
        bar->setValue(0);
        if (verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff) {
            setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            updatingBars_ = false;
            RecalcLayout();
            return;
        }
        bar->setRange(0, 0);
    }
    updatingBars_ = false;
}

void CAPhotoTree::ScrollTo(int position) {
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(std::clamp(position, bar->minimum(), bar->maximum()));
}

// Takes a zero-based position. Nothing moves when the row is fully in view or the position has no
// item.
void CAPhotoTree::EnsureVisible(int position) {
    const QRect row = GetRowRect(position + 1);
    const QRect client = viewport()->rect();
    if (row.isNull() || (row.top() >= client.top() && row.bottom() <= client.bottom())) {
        return;
    }
    int pos = ScrollPos();
    if (row.top() < client.top()) {
        pos -= kScrollLine * ((client.top() - row.top()) / kScrollLine);
    } else {
        pos += kScrollLine * ((row.bottom() + 1 - (client.bottom() + 1)) / kScrollLine);
    }
    ScrollTo(pos);
}

void CAPhotoTree::scrollContentsBy(int /*dx*/, int dy) {
    viewport()->scroll(0, dy);  // moves the boxes along
}

// ---- drawing --------------------------------------------------------------------------------

void CAPhotoTree::RedrawItem(int index) {
    if (Valid(index)) {
        viewport()->update(GetRowRect(index));
    }
}

void CAPhotoTree::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), kBackground);
    for (int i = 1; i <= GetCount(); ++i) {
        // The background has just been filled as a whole, so the items need not erase their rows.
        DrawItem(painter, i, false);
    }
}

// Draws one item: background, cell, check box, then tree lines. Rows outside the viewport are
// skipped. The look of the current item comes first, then the drop mark, then the blue text of the
// hot item.
void CAPhotoTree::DrawItem(QPainter& painter, int index, bool erase) {
    if (!Valid(index)) {
        return;
    }
    const QRect client = viewport()->rect();
    QRect item = GetItemRect(index);
    if (item.bottom() < client.top() || item.top() > client.bottom()) {
        return;
    }
    const QRect row = GetRowRect(index);
    if (!row.intersects(client)) {
        return;
    }
    const TreeViewItem& it = Item(index);
    painter.save();
    painter.setFont(ItemFont(index));
    QColor text = RefColor(it.content.TextColor());
    if (!it.current) {
        if (dragging_ && index == dropTarget_) {
            painter.fillRect(row, kBackground);
            // The mark shows where MoveCurrentItem will insert: below the target when dragging
            // down, above it when dragging up.
            const int y = GetCurrentItem() < dropTarget_ ? row.bottom() + 1 - 3 : row.top();
            painter.fillRect(QRect(kTextLeft, y, row.right() + 1 - kTextLeft, 3), Qt::black);
        } else if (index == hot_) {
            if (erase) {
                painter.fillRect(row, kBackground);
            }
            text = QColor(0, 0, 255);
        } else if (erase) {
            painter.fillRect(row, kBackground);
        }
    } else if (!HasFocus()) {
        painter.fillRect(row, GetSysColor(COLOR_INACTIVEBORDER));
    } else {
        painter.fillRect(row, GetSysColor(COLOR_HIGHLIGHT));
        text = GetSysColor(COLOR_HIGHLIGHTTEXT);
    }
    painter.setPen(text);
    // DrawCell may alter the rectangle it is given, as RecalcLayout relies on, so it gets a copy.
    QRect cell = item;
    DrawCell(it.content, painter, cell, kCellDrawFormat, showDate_);
    if (IsEditing() && it.current) {
        painter.setPen(QPen(Qt::white, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(GetTextRect(index, false).adjusted(-1, -1, 0, 0));
    }
    DrawCheckBox(painter, GetCheckBoxRect(row), it.state);
    painter.setPen(QPen(Qt::black, 1));
    DrawTreeLines(painter, row, index);
    painter.restore();
}

// State 2 is a solid red square. Any other state is a white square with a frame two pixels thick,
// and state 1 adds the tick.
void CAPhotoTree::DrawCheckBox(QPainter& painter, const QRect& rect, int state) {
    painter.save();
    if (state == 2) {
        painter.fillRect(rect, QColor(255, 0, 0));
    } else {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Qt::black, 1));
        painter.drawRect(rect.adjusted(0, 0, -1, -1));
        painter.drawRect(rect.adjusted(1, 1, -2, -2));
        painter.fillRect(rect.adjusted(2, 2, -2, -2), Qt::white);
        if (state == 1) {
            const QRect r = rect.adjusted(1, 1, -1, -1);
            const int left = r.left(), top = r.top(), right = r.left() + r.width(),
                      bottom = r.top() + r.height();
            painter.setPen(QPen(Qt::black, 2));
            const QPoint points[] = {
                {left, top + r.height() / 2}, {left + r.width() / 3, bottom - 2}, {right, top + 2}};
            painter.drawPolyline(points, 3);
        }
    }
    painter.restore();
}

// Draws one column for each level down to the item's own. For an item of level 2, column 1 is a
// line passing through if its level 1 ancestor has a later sibling, and column 2 is the branch
// leading to the item.
void CAPhotoTree::DrawTreeLines(QPainter& painter, const QRect& row, int index) {
    const int level = GetLevel(index);
    for (int j = 1; j <= level; ++j) {
        const int x0 = row.left() + kIndent * j + 5;
        const int x1 = row.left() + kIndent * j + 27;
        // The lines reach a little beyond the row at top and bottom so that those of neighbouring
        // rows meet.
        const int y0 = row.top() - 1;
        const int y1 = row.bottom() + 1 + 1;
        const int cx = (x0 + x1) / 2;
        const int cy = (y0 + y1) / 2;
        if (j < level) {
            // The ancestor at this depth: the nearest earlier item of that level with nothing
            // shallower in between; a missing one draws nothing.
            int ancestor = 0;
            for (int i = index - 1; i >= 1; --i) {
                if (Item(i).level <= j) {
                    ancestor = Item(i).level == j ? i : 0;
                    break;
                }
            }
            if (ancestor != 0 && GetNextSibling(ancestor) != 0) {
                painter.drawLine(cx, y0, cx, y1);
            }
        } else {
            // The branch runs up towards the earlier rows and right to the item; it goes on
            // downwards only when another sibling follows.
            painter.drawLine(cx, cy, cx, y0);
            painter.drawLine(cx, cy, x1, cy);
            if (GetNextSibling(index) != 0) {
                painter.drawLine(cx, cy, cx, y1);
            }
        }
    }
}

// ---- events ---------------------------------------------------------------------------------

void CAPhotoTree::resizeEvent(QResizeEvent* event) {
    // The box was placed for the old width, so the edit is stored and closed first. A resize
    // caused by the scroll bar itself must not end the edit, and UpdateScrollBars does the new
    // layout in that case.
    if (!updatingBars_) {
        EndEdit();
    }
    QAbstractScrollArea::resizeEvent(event);
    if (!updatingBars_) {
        RecalcLayout();
    }
}

void CAPhotoTree::showEvent(QShowEvent* event) {
    QAbstractScrollArea::showEvent(event);
    RecalcLayout();
}

bool CAPhotoTree::event(QEvent* event) {
    // The base class handles the change first, so the measuring below uses the new settings.
    const bool handled = QAbstractScrollArea::event(event);
    switch (event->type()) {
        // The desktop's settings changed: fonts, metrics, style or formats the cells are measured in.
        case QEvent::ApplicationFontChange:
        case QEvent::FontChange:
        case QEvent::StyleChange:
        case QEvent::ThemeChange:
        case QEvent::LocaleChange:
            RecalcLayout();
            viewport()->update();
            break;
        default:
            break;
    }
    return handled;
}

void CAPhotoTree::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    // The background of the current row depends on the focus, so it is redrawn here and when the
    // focus leaves.
    RedrawItem(GetCurrentItem());
}

void CAPhotoTree::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    RedrawItem(GetCurrentItem());
    emit Notify(kNotifyKillFocus);
}

void CAPhotoTree::wheelEvent(QWheelEvent* event) {
    // Touchpads deliver fractions of a notch: whole notches only, each one page.
    wheelRemainder_ += event->angleDelta().y();
    // A notch is 120 units. Three events of 50 add up to 150, which gives one page and leaves 30
    // for the next event; the sign is kept, so both directions work alike.
    const int notches = wheelRemainder_ / 120;
    wheelRemainder_ -= notches * 120;
    if (notches != 0) {
        ScrollTo(ScrollPos() - notches * viewport()->height());
    }
    event->accept();
}

// A click on a check box toggles it, one on the current row deselects it, one on another row
// selects that row, and one beside the rows clears the selection.
void CAPhotoTree::OnClick(const QPoint& point) {
    const int h = HitTest(point);
    if (h != 0 && GetCheckBoxRect(GetRowRect(h)).contains(point)) {
        ToggleCheck(h);
        return;
    }
    const int current = GetCurrentItem();
    if (h == current) {
        // The current row may be unchecked while other rows are checked; their checks are cleared
        // as well.
        if (h != GetFirstChecked()) {
            SetCheck(0, 0, true);
        }
        SetCurrentItem(0, true, true);
    } else {
        if (current != 0) {
            SetCheck(0, 0, true);
            SetCurrentItem(0, true, true);
        }
        if (h != 0) {
            SetCurrentItem(h, true, true);
        }
    }
    emit Notify(kNotifyClick);
}

void CAPhotoTree::mousePressEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        setFocus();
        OnClick(p);
        const int h = HitTest(p);
        // Only top-level items can be dragged, and only when the click has left them current; the
        // click that deselects a row starts no drag.
        if (h != 0 && GetLevel(h) == 0 && GetCurrentItem() == h && dragEnabled_) {
            dragging_ = true;
            // Starting with the item itself as target makes a release without movement do nothing.
            dropTarget_ = h;
        }
    } else if (event->button() == Qt::RightButton) {
        const int h = HitTest(p);
        if (h == 0) {
            return;
        }
        EndEdit();
        // An item already checked is left alone, as toggling would uncheck it and BeginEdit works
        // on checked items.
        if (!IsChecked(h)) {
            ToggleCheck(h);
        }
        BeginEdit();
        emit Notify(kNotifyRightClick);
    }
}

void CAPhotoTree::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    const QRect client = viewport()->rect();
    if (dragging_ && (event->buttons() & Qt::LeftButton)) {
        if (p.y() < client.top()) {
            // Scrolls faster the further the pointer is outside: 25 pixels above the edge give 25
            // / 10 + 1 = 3 pixels for each move event.
            ScrollTo(ScrollPos() - ((client.top() - p.y()) / 10 + 1));
        } else if (p.y() > client.bottom()) {
            ScrollTo(ScrollPos() + ((p.y() - client.bottom()) / 10 + 1));
        }
        const int h = HitTest(p);
        if (h == dropTarget_) {
            return;
        }
        int target = h != 0 ? GetRootItem(h) : 0;
        // When dragging down, the target becomes the last item of the root's subtree, since
        // MoveCurrentItem inserts right behind it and would otherwise split the root from its
        // children. With root 3, children 4 and 5 and the next root 6, the target is 5.
        if (target != 0 && GetCurrentItem() < target && GetFirstChild(target) != 0) {
            const int next = GetNextSibling(target);
            target = next != 0 ? next - 1 : GetCount();
        }
        RedrawItem(dropTarget_);
        dropTarget_ = target;
        RedrawItem(dropTarget_);
        return;
    }
    if (!client.contains(p)) {
        return;
    }
    // Items light up under the pointer only while nothing is current or checked.
    if (GetCurrentItem() != 0 || GetFirstChecked() != 0 || !hotTracking_) {
        return;
    }
    SetHotItem(HitTest(p), true);
    SendToTarget(kMouseOnComment);
}

bool CAPhotoTree::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::Leave) {
        PointerLeft();
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void CAPhotoTree::leaveEvent(QEvent* event) {
    QAbstractScrollArea::leaveEvent(event);
    PointerLeft();
}

// Both the viewport and the tree report the pointer leaving. The first call sets hot_ to 0, so the
// second does nothing and the command is sent once.
void CAPhotoTree::PointerLeft() {
    if (!dragging_ && GetCurrentItem() == 0 && hot_ != 0) {
        SetHotItem(0, true);
        SendToTarget(kMouseLeaveComment);
    }
}

void CAPhotoTree::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !dragging_) {
        return;
    }
    const int target = dropTarget_;
    // The drag state ends before the move, so the repaint that follows shows no drop mark.
    dragging_ = false;
    dropTarget_ = 0;
    // A drop beside the rows leaves target 0, and then the list stays as it is.
    if (target != GetCurrentItem()) {
        RedrawItem(target);
        if (target != 0) {
            MoveCurrentItem(target);
        }
    }
}

void CAPhotoTree::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const QPoint p = event->position().toPoint();
    const int h = HitTest(p);
    if (h != 0) {
        SetCurrentItem(h, true, true);
        // A double click on a check box makes the item current but is not reported as a double
        // click.
        if (GetCheckBoxRect(GetRowRect(h)).contains(p)) {
            return;
        }
    }
    emit Notify(kNotifyDoubleClick);
}

// Commands go straight to the target when one is set and still exists; otherwise they leave as a
// signal.
void CAPhotoTree::SendToTarget(int id) {
    if (commandTarget_ != nullptr) {
        SendCommand(commandTarget_.data(), id);
    } else {
        emit CommandToTarget(id);
    }
}

}  // namespace kv

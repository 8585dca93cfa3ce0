/*
 * Shows a document's title and its tree of comments beside a column of command buttons, and edits
 * both. The tree holds the contents; this pane reads and writes them by index, where 1 is the
 * first and 0 means none. Button clicks and tree notices become commands for the owner view, or
 * are handled here, as editing, sound and deletion are. The flags for open, read-only and
 * view-only decide through IsCommandEnabled() what is allowed, and UpdateButtons() has to follow a
 * change of them. LoadContents() and StoreContents() exchange the tree with the document body.
 */
#include "annotation/contents/aphoto_comment_pane.h"

#include "annotation/contents/ano_user_settings.h"
#include "annotation/contents/content_sound.h"
#include "annotation/document/photo_doc_body.h"
#include "base/date_size_text.h"
#include "base/edit_text.h"
#include "base/geometry.h"
#include "base/res_text.h"
#include "platform/commands.h"
#include "ui/message_box.h"
#include "ui/owner_draw_button.h"
#include "ui/theme.h"
#include "ui/window_helpers.h"
#include "ui/window_metrics.h"

#include <QApplication>
#include <QDesktopServices>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QUrl>

#include <stdexcept>

namespace kv {

namespace {

constexpr int ID_COMMENTCHANGED = 208;
constexpr int ID_UPDATE_UI = 254;
constexpr int ID_COMMENTSELCHANGED = 306;
constexpr int ID_ADDANOTATION = 307;
constexpr int ID_ENDCOMMENTEDIT = 311;
constexpr int ID_STARTCOMMENTEDIT = 313;
constexpr int ID_OPENIMAGEANO = 176;
constexpr int ID_TITLECHANGED = 204;
constexpr int kRightClickCommand = 245;
constexpr int ID_EDIT_COPY = 57634;
constexpr int ID_EDIT_CUT = 57635;
constexpr int ID_EDIT_PASTE = 57637;
constexpr int ID_EDIT_UNDO = 57643;

// The title box. Qt's line edit keeps taking composed text from an input method while it is
// read-only; this one takes none then.
class TitleBox : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

    // Answering false for ImEnabled tells Qt that the box wants no input method, so composition
    // does not start while it is read-only.
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override {
        if (query == Qt::ImEnabled && isReadOnly()) {
            return false;
        }
        return QLineEdit::inputMethodQuery(query);
    }

protected:
    // Covers composed text that arrives although the query above said no, for example when the box
    // turns read-only during a composition.
    void inputMethodEvent(QInputMethodEvent* event) override {
        if (isReadOnly()) {
            event->ignore();
            return;
        }
        QLineEdit::inputMethodEvent(event);
    }
};

// One button of the column. The caption is UTF-8, and a command of 0 marks a button that
// OnButton() handles itself instead of posting.
struct ButtonDef {
    int id;
    const char* caption;
    QRect du;
    int command;
};

// Template 908, in dialog units.
const ButtonDef kButtons[] = {
    {APhotoCommentPane::kEditButton, "編集", {6, 34, 79, 14}, 0},
    {APhotoCommentPane::kOpenButton, "開く", {163, 16, 79, 16}, 314},
    {APhotoCommentPane::kSaveButton, "保存", {163, 34, 79, 16}, 57603},
    {APhotoCommentPane::kSaveContentsButton, "コンテンツの保存", {163, 52, 79, 16}, 300},
    {APhotoCommentPane::kSavePrintButton, "プリント画面の保存", {163, 70, 79, 16}, 271},
    {APhotoCommentPane::kDeleteButton, "削除", {163, 88, 79, 16}, 308},
    {APhotoCommentPane::kPrintButton, "印刷", {163, 115, 79, 16}, 57609},
    {APhotoCommentPane::kMailButton, "メール作成", {163, 133, 79, 16}, 57612},
    {APhotoCommentPane::kInfoLinkButton, "Info Link", {163, 161, 79, 16}, 0},
    {APhotoCommentPane::kExitButton, "終了", {163, 188, 79, 16}, 57665},
};

// An area's right and bottom lie one past the last pixel, whereas QRect::right() is left + width -
// 1. The sums avoid that: a rectangle at (10, 20) sized 30 by 40 becomes {10, 20, 40, 60}.
AreaRect ToAreaRect(const QRect& r) {
    return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}
QRect ToQRect(const AreaRect& r) {
    return QRect(r.left, r.top, static_cast<int>(r.Width()), static_cast<int>(r.Height()));
}

}  // namespace

APhotoCommentPane::APhotoCommentPane(QWidget* parent, int id) : QWidget(parent) {
    setObjectName(QString::number(id));
    setAutoFillBackground(false);
    // The template's font for every control; the tree draws its items in their own fonts.
    setFont(MakeUiFont(kv::ResText(30), 9));

    titleLabel_ = new QLabel(QStringLiteral("タイトル"), this);
    titleLabel_->setGeometry(DialogUnitsToPixels(QRect(5, 5, 164, 8)));
    titleLabel_->hide();

    title_ = new TitleBox(this);
    title_->setObjectName(QString::number(kTitleEdit));
    title_->setGeometry(DialogUnitsToPixels(QRect(5, 16, 150, 14)));
    connect(title_, &QLineEdit::textChanged, this, &APhotoCommentPane::OnTitleChanged);

    for (const ButtonDef& def : kButtons) {
        auto* button = new CButtonEx(this);
        // The edit button lies inside the frame that paintEvent() draws with COLOR_BTNFACE; the
        // others stand on the workspace colour to its right.
        const QColor colour = GetThemeSysColor(def.id == kEditButton ? COLOR_BTNFACE : COLOR_APPWORKSPACE);
        button->Create(QString::fromUtf8(def.caption), DialogUnitsToPixels(def.du), this, def.id, colour);
        button->setObjectName(QString::number(def.id));
        // The id is captured by value because `def` is gone from scope when the click arrives.
        connect(button, &QPushButton::clicked, this, [this, id = def.id] { OnButton(id); });
        buttons_.emplace_back(def.id, button);
    }
    Button(kEditButton)->setEnabled(false);
    Button(kDeleteButton)->setEnabled(false);

    // Created after the buttons, since it is handed the edit button below. The size is a
    // placeholder until Layout() runs at the end.
    tree_ = new CAPhotoTree(this);
    tree_->setGeometry(0, 0, 10, 10);
    tree_->SetShowDateTime(AnoUserSettings().ShowDateTime != 0);
    tree_->SetEditButton(Button(kEditButton));
    connect(tree_, &CAPhotoTree::Notify, this, &APhotoCommentPane::OnTreeNotify);
    connect(tree_, &CAPhotoTree::CommandToParent, this, &APhotoCommentPane::OnTreeCommand);
    connect(tree_, &CAPhotoTree::NonCp932Removed, this, &APhotoCommentPane::RefuseCharacters);
    connect(tree_, &CAPhotoTree::CommentBoxTab, title_, [this] { title_->setFocus(Qt::TabFocusReason); });
    Layout();
}

APhotoCommentPane::~APhotoCommentPane() {
    // The tree outlives this part of the pane while QWidget deletes the children.
    tree_->disconnect(this);
    // The children are deleted after this class's members. A focus loss or text change raised then
    // would call slots that use members already destroyed.
    title_->disconnect(this);
    CloseSound();
}

// Gives null for an unknown id. Callers in this class use the result unchecked, so the ids they
// name must keep their rows in kButtons.
CButtonEx* APhotoCommentPane::Button(int id) const {
    for (const auto& [bid, button] : buttons_) {
        if (bid == id) {
            return button;
        }
    }
    return nullptr;
}

int APhotoCommentPane::ButtonCommand(int id) {
    for (const ButtonDef& def : kButtons) {
        if (def.id == id) {
            return def.command;
        }
    }
    // Reached by ids without a row in the table. 2215 still has a command; for others 0 means
    // there is nothing to post.
    return id == 2215 ? 32813 : 0;
}

// ---- set-up and state -----------------------------------------------------------------------

void APhotoCommentPane::Attach(fw::View* owner) {
    SetTitle(QString());
    tree_->SetCommandTarget(owner);
    tree_->DeleteAll();
    // Set after the tree is emptied, so a notice raised by the clearing would still go to the
    // former owner.
    owner_ = owner;
    UpdateButtons();
    update();
}

void APhotoCommentPane::SetDocumentOpen(bool open) {
    documentOpen_ = open;
    UpdateButtons();
}

void APhotoCommentPane::SetReadOnly(bool readOnly) {
    readOnly_ = readOnly;
    tree_->SetReadOnly(readOnly);
    UpdateButtons();
}

void APhotoCommentPane::SetViewOnly(bool viewOnly) {
    viewOnly_ = viewOnly;
    if (viewOnly) {
        // View-only includes read-only. Switching it off does not undo this; SetReadOnly(false)
        // has to follow if editing is wanted again.
        readOnly_ = true;
        tree_->SetReadOnly(true);
    }
    // Dragging a content elsewhere in the tree would change the document's order.
    tree_->SetDragEnabled(!viewOnly);
    UpdateButtons();
}

void APhotoCommentPane::ApplyShowDateTime() {
    tree_->SetShowDateTime(AnoUserSettings().ShowDateTime != 0);
    UpdateButtons();
}

void APhotoCommentPane::SetHotTracking(bool tracking) {
    hotTracking_ = tracking;
    tree_->SetHotTracking(tracking);
}

// Focus in a direct child, such as a button, counts too. DoCommand() relies on this to leave
// clipboard commands alone while another pane has the focus.
bool APhotoCommentPane::HasFocus() const {
    const QWidget* f = QApplication::focusWidget();
    return f != nullptr && (f == this || f == title_ || tree_->HasFocus() || f->parentWidget() == this);
}

int APhotoCommentPane::GetMinWidth() const {
    // The widths are fixed at construction, so the result does not change with the pane's size.
    // Two buttons of 120 pixels would give 280.
    return Button(kOpenButton)->width() + Button(kEditButton)->width() + 40;
}

QWidget* APhotoCommentPane::EditTarget() const {
    if (title_->hasFocus()) {
        return title_;
    }
    // The comment box is the fallback even when it lacks the focus, and it can be null, which is
    // why callers test the result.
    return tree_->GetCommentEdit();
}

// `reason` receives a message id just for the two limits on adding a content. Other refusals leave
// it untouched, so the caller should set it to 0 first.
bool APhotoCommentPane::IsCommandEnabled(int id, int* reason) const {
    const bool editable = documentOpen_ && !readOnly_ && !viewOnly_;
    switch (id) {
        case 271:
        case 300:
            // These write copies out and leave the document alone, so read-only does not block
            // them.
            return documentOpen_ && !viewOnly_;
        case ID_ADDANOTATION: {
            if (!editable) {
                return false;
            }
            if (tree_->GetCount() >= kMaxContents) {
                if (reason != nullptr) {
                    *reason = 1066;
                }
                return false;
            }
            const int first = tree_->GetFirstChecked();
            // With nothing checked the new content starts at the top level and the depth limit
            // cannot apply. A content already at kMaxLevel may not receive a child.
            if (first != 0 && tree_->GetLevel(first) >= kMaxLevel) {
                if (reason != nullptr) {
                    *reason = 6261;
                }
                return false;
            }
            return true;
        }
        case 308:
        case 32787:
            return editable && tree_->GetCheckedCount() > 0;
        case ID_STARTCOMMENTEDIT:
            return editable && tree_->GetFirstChecked() != 0;
        case 57603:
        case 57604:
            return editable;
        case 57612:
            return documentOpen_ && !viewOnly_;
        case ID_EDIT_COPY:
            return EditTarget() != nullptr && CanCopyEditSelection(EditTarget());
        case ID_EDIT_CUT:
            return EditTarget() != nullptr && CanCutEditSelection(EditTarget());
        case ID_EDIT_PASTE:
            return EditTarget() != nullptr && CanPasteText(EditTarget());
        case ID_EDIT_UNDO: {
            // Without a target both casts below give null and the answer is false.
            const QWidget* target = EditTarget();
            if (const auto* line = qobject_cast<const QLineEdit*>(target)) {
                return line->isUndoAvailable();
            }
            if (const auto* plain = qobject_cast<const QPlainTextEdit*>(target)) {
                return plain->document()->isUndoAvailable();
            }
            return false;
        }
        default:
            // Commands not listed are refused just in view-only mode; whether a document is open
            // does not matter for them.
            return !viewOnly_;
    }
}

// Brings the controls in line with the state flags and the tree's checks. It does not run by
// itself, so code that changes either calls it afterwards.
void APhotoCommentPane::UpdateButtons() {
    title_->setReadOnly(readOnly_ || viewOnly_);
    // Depends on the open document alone, so printing stays available in read-only and view-only
    // mode.
    Button(kPrintButton)->setEnabled(documentOpen_);
    Button(kSaveButton)->setEnabled(IsCommandEnabled(57603));
    Button(kEditButton)->setEnabled(IsCommandEnabled(ID_STARTCOMMENTEDIT));
    Button(kDeleteButton)->setEnabled(IsCommandEnabled(308));
    Button(kSaveContentsButton)->setEnabled(IsCommandEnabled(300));
    Button(kSavePrintButton)->setEnabled(IsCommandEnabled(271));
    Button(kMailButton)->setEnabled(IsCommandEnabled(57612));
    UpdateCaption();
}

void APhotoCommentPane::UpdateCaption() {
    Button(kEditButton)->setText(kv::ResText(editMode_ ? 7062 : 7061));
}

int APhotoCommentPane::EndEditMode() {
    // The flag is cleared before the tree is told, so a notice coming back through OnTreeCommand()
    // meets the final state.
    editMode_ = false;
    tree_->EndEdit();
    UpdateCaption();
    return 1;
}

void APhotoCommentPane::DeselectAll(bool notify) {
    tree_->SetCheck(0, 0, true);
    tree_->SetCurrentItem(0, notify, true);
    editMode_ = false;
    tree_->EndEdit();
    UpdateButtons();
}

// ---- contents -------------------------------------------------------------------------------

void APhotoCommentPane::LoadContents(const PhotoDocBody& body) {
    tree_->LoadContents(body.contents);
}

int APhotoCommentPane::StoreContents(PhotoDocBody& body) const {
    // The body's list is rebuilt from nothing, so an empty tree yields an empty list. The order
    // together with the levels carries the hierarchy: level 0 starts a group and deeper levels
    // belong to it.
    body.contents.clear();
    for (int i = 1; i <= tree_->GetCount(); ++i) {
        body.contents.push_back({tree_->GetLevel(i), tree_->GetContent(i)});
    }
    return 1;
}

QString APhotoCommentPane::GetTitle() const {
    return title_->text();
}

void APhotoCommentPane::SetTitle(const QString& title) {
    // A title set by the program (a document loading) is no edit: it reports no change, else the
    // posted notice would mark the just-opened document modified.
    const bool wasQuiet = titleQuiet_;
    titleQuiet_ = true;
    title_->setText(title);
    // setText() emits textChanged before it returns, so the flag covers exactly that call. The
    // former value is put back rather than false, which keeps an enclosing quiet period intact.
    titleQuiet_ = wasQuiet;
}

int APhotoCommentPane::AddContent(const ContentRecord& content) {
    // The new content becomes a child just when a single content is checked. With none or several
    // checked the parent is unclear, and 0 adds it at the top level.
    const int parent = tree_->GetCheckedCount() == 1 ? tree_->GetFirstChecked() : 0;
    return tree_->AddContent(content, parent);
}

const ContentRecord& APhotoCommentPane::GetCurrentContent() const {
    const int current = tree_->GetCurrentItem();
    // The result refers to a stored record, so copy it before changing the tree, as
    // PlayOrShowCurrent() does.
    return current != 0 ? tree_->GetContent(current) : empty_;
}

void APhotoCommentPane::ReplaceCurrentContent(const ContentRecord& content) {
    const int current = tree_->GetCurrentItem();
    if (current != 0) {
        tree_->SetContent(current, content, true);
    }
}

void APhotoCommentPane::SetContentTime(int index, const ContentTime& time) {
    // The tree's records are changed by copy and write back: SetContent() is the way in, so that
    // the tree learns of the change.
    ContentRecord content = tree_->GetContent(index);
    content.SetCreationTime(time);
    tree_->SetContent(index, content, true);
}

// Marks a content as written by the current user now. The index has to name an existing content.
void APhotoCommentPane::StampContent(int index) {
    ContentRecord content = tree_->GetContent(index);
    content.SetUserName(AnoUserSettings().UserName.toStdString());
    // Read once, so that date and time belong to the same moment even around midnight.
    const QDateTime now = GetCurrentSystemTime();
    content.SetCreationTime({now.date().year(), now.date().month(), now.date().day(), now.time().hour(),
                             now.time().minute(), now.time().second()});
    tree_->SetContent(index, content, false);
}

void APhotoCommentPane::PlayOrShowCurrent() {
    if (tree_->GetCurrentItem() == 0) {
        return;
    }
    const ContentRecord content = GetCurrentContent();
    if (content.Kind() == kContentSound) {
        // Sounds are played by the pane, while images are left to the owner view. Other kinds do
        // nothing.
        PlaySound(content);
    } else if (content.Kind() == kContentImage) {
        Send(ID_OPENIMAGEANO);
    }
}

void APhotoCommentPane::PlaySound(const ContentRecord& content) {
    if (content.Kind() != kContentSound || content.Payload().empty()) {
        return;
    }
    // The wave object is about to be refilled, so a sound still playing from its buffers has to
    // stop first.
    CloseSound();
    // Data that cannot be loaded as a wave is passed over silently.
    if (wave_.LoadFromMemory(content.Payload())) {
        PlayContentSound(wave_);
    }
}

void APhotoCommentPane::CloseSound() {
    // The player is shared with the editors' preview and the recording dialog: only the pane's
    // own sound, while it still plays, is stopped.
    if (wave_.BuffersInFlight() > 0) {
        StopContentSound();
    }
}

// Returns 1 after a deletion, and 0 when nothing was checked or the user cancelled.
int APhotoCommentPane::DeleteChecked() {
    if (tree_->GetCheckedCount() == 0) {
        return 0;
    }
    // The question differs when the first checked content has children.
    const int text = tree_->FirstCheckedHasChildren() ? 6258 : 6259;
    if (ShowMessageId(text, fw::MB_OKCANCEL) != fw::IDOK) {
        tree_->setFocus();
        return 0;
    }
    tree_->DeleteChecked();
    UpdateButtons();
    return 1;
}

void APhotoCommentPane::FindNext(const QString& text, bool downward, bool matchCase) {
    const int hit = tree_->FindNext(text, downward, matchCase);
    // A negative index means no match; the user is told and the view is not scrolled.
    if (hit < 0) {
        ShowMessageId(6280);
        return;
    }
    tree_->EnsureVisible(hit);
}

// ---- areas ----------------------------------------------------------------------------------

ContentArea APhotoCommentPane::GetHotGroupArea() const {
    // A group is a root and the contents below it, and its area is read from the root. With no
    // content under the mouse the root is 0 and the area is empty.
    const int root = tree_->GetRootItem(tree_->GetHotItem());
    return root != 0 ? tree_->GetContent(root).Area() : ContentArea();
}

ContentArea APhotoCommentPane::GetCurrentGroupArea() const {
    const int root = tree_->GetRootItem(tree_->GetCurrentItem());
    return root != 0 ? tree_->GetContent(root).Area() : ContentArea();
}

ContentArea APhotoCommentPane::GetRootArea(int n) const {
    const int root = tree_->GetRootAt(n);
    return root != 0 ? tree_->GetContent(root).Area() : ContentArea();
}

void APhotoCommentPane::SetGroupArea(int index, const ContentArea& area) {
    // The index may name any member of the group, not just its root.
    const int root = tree_->GetRootItem(index);
    if (root == 0) {
        return;
    }
    for (int i = 1; i <= tree_->GetCount(); ++i) {
        // Writes the area to each member, so they stay equal. If contents 1 to 3 have root 1 and
        // content 4 is its own root, index 3 changes 1, 2 and 3 but not 4.
        if (tree_->GetRootItem(i) == root) {
            ContentRecord content = tree_->GetContent(i);
            content.Area() = area;
            tree_->SetContent(i, content, false);
        }
    }
}

void APhotoCommentPane::SetCurrentArea(const ContentArea& area) {
    const int current = tree_->GetCurrentItem();
    // An unchanged rectangle ends here, so it brings no new user name or time. The shape is not
    // compared.
    if (current == 0 || tree_->GetContent(current).Area().Rect() == area.Rect()) {
        return;
    }
    SetGroupArea(current, area);
    // Just the current content is stamped; the rest of its group gets the area but keeps its
    // author and time.
    StampContent(current);
}

// Entry i - 1 belongs to content i. SetAllAreas() expects the same order, so a list can be taken,
// altered and put back as long as the tree keeps its contents.
void APhotoCommentPane::GetAllAreas(std::vector<ContentArea>& areas) const {
    areas.clear();
    for (int i = 1; i <= tree_->GetCount(); ++i) {
        areas.push_back(tree_->GetContent(i).Area());
    }
}

void APhotoCommentPane::SetAllAreas(const std::vector<ContentArea>& areas) {
    // Tested before anything is written, so a short list leaves the tree unchanged. Surplus
    // entries are ignored.
    if (areas.size() < static_cast<size_t>(tree_->GetCount())) {
        throw std::invalid_argument("fewer areas than contents");
    }
    for (int i = 1; i <= tree_->GetCount(); ++i) {
        ContentRecord content = tree_->GetContent(i);
        content.Area() = areas[static_cast<size_t>(i - 1)];
        tree_->SetContent(i, content, false);
    }
}

// Runs `change` on the rectangle of each content, children included, so members of a group that
// had equal areas still have them afterwards.
void APhotoCommentPane::ForEachArea(const std::function<void(AreaRect&)>& change) {
    for (int i = 1; i <= tree_->GetCount(); ++i) {
        ContentRecord content = tree_->GetContent(i);
        AreaRect r = content.Area().Rect();
        change(r);
        content.Area().SetRect(r);
        tree_->SetContent(i, content, false);
    }
}

void APhotoCommentPane::OffsetAllAreas(int dx, int dy) {
    ForEachArea([&](AreaRect& r) {
        r.left += dx;
        r.right += dx;
        r.top += dy;
        r.bottom += dy;
    });
}

void APhotoCommentPane::ScaleAllAreas(int from, int to) {
    // Zero would be a divisor below, and equal sizes need no work.
    if (from == 0 || from == to) {
        return;
    }
    // 64-bit products: a large image times a large size must not wrap.
    ForEachArea([&](AreaRect& r) {
        const int64_t left = int64_t{to} * r.left / from;
        const int64_t top = int64_t{to} * r.top / from;
        // The width is scaled by itself and added to the new left edge, so equal widths stay equal
        // wherever they lie. From 3 to 2, left 10 and right 20 give left 6, width 6 and right 12;
        // scaling the right edge directly would give 13.
        const int64_t right = left + r.Width() * to / from;
        const int64_t bottom = top + r.Height() * to / from;
        r = {static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right),
             static_cast<int32_t>(bottom)};
    });
}

// Width and height are those of the image before the turn.
void APhotoCommentPane::RotateAllAreas(int degrees, int width, int height) {
    const QPoint centre(width / 2, height / 2);
    // The turned image no longer starts at (0, 0), so its corner is subtracted from each area. A
    // 100 by 60 image turned by 90 degrees about (50, 30) spans x 20 to 80 and y -20 to 80, and
    // the areas move by (-20, 20).
    const QRect image = RotateRectAround(QRect(0, 0, width, height), centre, degrees);
    ForEachArea([&](AreaRect& r) {
        const QRect turned = RotateRectAround(ToQRect(r), centre, degrees).translated(-image.topLeft());
        r = ToAreaRect(turned);
    });
}

bool APhotoCommentPane::HitTestAreas(QPoint point, std::vector<int>& positions) const {
    for (int i = 1; i <= tree_->GetCount(); ++i) {
        // Just the roots are tested, because the contents below them share the group's area.
        if (tree_->GetLevel(i) == 0) {
            const AreaRect& r = tree_->GetContent(i).Area().Rect();
            // Right and bottom are outside: an area from 10 to 20 is hit at 19 but not at 20.
            if (point.x() >= r.left && point.x() < r.right && point.y() >= r.top && point.y() < r.bottom) {
                // Positions count from 0, as MarkContents() expects. They are appended, so the
                // caller passes an empty list.
                positions.push_back(i - 1);
            }
        }
    }
    return !positions.empty();
}

void APhotoCommentPane::MarkContents(const std::vector<int>& positions) {
    for (int i = 1; i <= tree_->GetCount(); ++i) {
        const bool marked = std::find(positions.begin(), positions.end(), i - 1) != positions.end();
        // Contents missing from the list lose their mark, so the call replaces the former marking
        // rather than adding to it.
        tree_->SetCheck(i, marked ? 2 : 0, true);
    }
}

// ---- commands -------------------------------------------------------------------------------

void APhotoCommentPane::Post(int id) {
    // With no owner attached the command is dropped.
    if (owner_ != nullptr) {
        PostCommand(owner_.data(), id);
    }
}

void APhotoCommentPane::Send(int id) {
    if (owner_ != nullptr) {
        SendCommand(owner_.data(), id);
    }
}

bool APhotoCommentPane::DoCommand(int id) {
    if (id == 308 || id == 32787) {
        // A deletion does not need the focus in the pane. A cancelled question counts as not
        // carried out.
        return DeleteChecked() != 0;
    }
    if (id != ID_EDIT_COPY && id != ID_EDIT_CUT && id != ID_EDIT_PASTE && id != ID_EDIT_UNDO) {
        return false;
    }
    // Without the focus test a copy meant for another pane would act on the comment box here.
    if (!HasFocus() || !IsCommandEnabled(id)) {
        return false;
    }
    QWidget* target = EditTarget();
    if (auto* line = qobject_cast<QLineEdit*>(target)) {
        // The filter above let four ids through, so the last branch can only be undo.
        id == ID_EDIT_COPY    ? line->copy()
        : id == ID_EDIT_CUT   ? line->cut()
        : id == ID_EDIT_PASTE ? line->paste()
                              : line->undo();
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(target)) {
        id == ID_EDIT_COPY    ? plain->copy()
        : id == ID_EDIT_CUT   ? plain->cut()
        : id == ID_EDIT_PASTE ? plain->paste()
                              : plain->undo();
    } else {
        return false;
    }
    return true;
}

void APhotoCommentPane::OnButton(int id) {
    if (id == kEditButton) {
        OnEditButton();
    } else if (id == kInfoLinkButton) {
        OpenInfoLink();
    } else if (const int command = ButtonCommand(id); command != 0) {
        Post(command);
    }
}

void APhotoCommentPane::OpenInfoLink() {
    // The address comes from the machine-wide settings, trusted like the installation itself.
    QDesktopServices::openUrl(QUrl(QString::fromStdString(GetInfoLinkAddress())));
}

void APhotoCommentPane::OnEditButton() {
    // The button is a switch. Starting needs a checked content; without one the mode stays off and
    // the caption stays as it was.
    if (editMode_) {
        editMode_ = false;
        tree_->EndEdit();
    } else if (tree_->GetFirstChecked() != 0) {
        editMode_ = true;
        tree_->BeginEdit();
    }
    UpdateCaption();
}

void APhotoCommentPane::RefuseCharacters(const QString& removed) {
    const QString message = kv::ResText(6297).arg(removed);
    // Emitted before the message is shown, so a listener does not have to wait for the user to
    // dismiss it.
    emit CharactersRefused(message);
    ShowMessageText(message);
}

void APhotoCommentPane::OnTitleChanged() {
    // Removing or cutting characters below changes the text and emits textChanged again; the flag
    // makes that inner call return at once.
    if (titleBusy_) {
        return;
    }
    titleBusy_ = true;
    LineEditControl<QLineEdit> edit(*title_);
    const QString removed = RemoveNonCp932Chars(edit);
    // Runs after the removal, so refused characters do not use up part of the limit.
    LimitEditTextAtCaret(edit, kTitleLimit);
    titleBusy_ = false;
    if (!removed.isEmpty()) {
        RefuseCharacters(removed);
    }
    // Quiet suppresses just the notice: a title set by the program is still stripped, shortened
    // and, if need be, reported to the user.
    if (!titleQuiet_)
        Post(ID_TITLECHANGED);
}

void APhotoCommentPane::OnTreeNotify(int code) {
    switch (code) {
        case CAPhotoTree::kNotifySelChanged:
            // The sound and the edit belong to the content being left, so both end before the
            // owner hears of the new selection.
            CloseSound();
            editMode_ = false;
            tree_->EndEdit();
            UpdateCaption();
            Post(ID_COMMENTSELCHANGED);
            UpdateButtons();
            break;
        case CAPhotoTree::kNotifyClick:
            Post(ID_UPDATE_UI);
            UpdateButtons();
            Layout();
            break;
        case CAPhotoTree::kNotifyDoubleClick:
            PlayOrShowCurrent();
            break;
        case CAPhotoTree::kNotifyRightClick:
            Post(kRightClickCommand);
            break;
        case CAPhotoTree::kNotifyKillFocus:
            // A sound does not play on once the user has left the tree.
            CloseSound();
            break;
        default:
            break;
    }
}

void APhotoCommentPane::OnTreeCommand(int id) {
    switch (id) {
        case ID_STARTCOMMENTEDIT:
            // The tree can start and end an edit without the button, so the mode and caption are
            // brought in line here before the owner is told.
            editMode_ = true;
            UpdateCaption();
            Send(ID_STARTCOMMENTEDIT);
            break;
        case ID_ENDCOMMENTEDIT:
            editMode_ = false;
            UpdateCaption();
            Send(ID_ENDCOMMENTEDIT);
            break;
        case ID_COMMENTCHANGED:
            // Stamped before the owner is told, so the owner already finds the new author and time
            // in the content.
            StampContent(tree_->GetEditingItem());
            Send(ID_COMMENTCHANGED);
            break;
        default:
            break;
    }
}

// ---- layout and painting --------------------------------------------------------------------

void APhotoCommentPane::Layout() {
    // A resize event can arrive before the constructor has made the tree.
    if (tree_ == nullptr) {
        return;
    }
    const int right = width() - 10;
    for (const auto& [id, button] : buttons_) {
        if (id != kEditButton) {
            // Just the horizontal place follows the pane's width; the height from the template
            // stays.
            button->move(right - button->width(), button->y());
        }
    }
    // The column's buttons share one width in the template, so the exit button's left edge stands
    // for the whole column.
    const int exitLeft = Button(kExitButton)->x();
    // Ten pixels stay free on both sides: with the column at 300 the title is 280 wide. The
    // minimum of 1 keeps the width positive in a very narrow pane.
    title_->setGeometry(10, title_->y(), std::max(1, exitLeft - 10 - 10), title_->height());
    CButtonEx* edit = Button(kEditButton);
    // QRect::bottom() is the last row inside, so 1 is added to reach the edge before the gap of
    // 10. Title, button and tree are placed in this order because each takes its top from the one
    // before.
    edit->move(10, title_->geometry().bottom() + 1 + 10);
    const int treeTop = edit->geometry().bottom() + 1 + 10;
    tree_->setGeometry(10, treeTop, std::max(1, exitLeft - 10 - 10), std::max(1, height() - 10 - treeTop));
    update();
}

void APhotoCommentPane::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Layout();
}

void APhotoCommentPane::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    const QColor workspace = GetThemeSysColor(COLOR_APPWORKSPACE);
    painter.fillRect(rect(), workspace);
    // The label widget is hidden; it supplies the place and the text that are painted here.
    const QRect label = titleLabel_->geometry();
    const QRect tree = tree_->geometry();
    QRect frame = label.united(tree);
    // The label keeps its template width while the tree follows the pane, so the sides come from
    // the tree alone and the union matters for the height.
    frame.setLeft(tree.left());
    frame.setRight(tree.right());
    // Half of the gap of 10 that Layout() leaves, so the frame stays clear of the pane's edge and
    // the button column.
    frame.adjust(-5, -5, 5, 5);
    DrawBevelFrame(painter, frame, GetThemeSysColor(COLOR_BTNFACE), workspace, workspace,
                   GetThemeSysColor(COLOR_MENU), QColor(), GetAccentColor());
    painter.setFont(MakeUiFont(kv::ResText(30), 9));
    painter.setPen(Qt::black);
    painter.drawText(label, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, titleLabel_->text());
}

void APhotoCommentPane::mousePressEvent(QMouseEvent* event) {
    // A press on free space of the pane, outside its child controls, drops the checks and the
    // selection and ends an edit. The first `true` in the next call has the change reported, as
    // DeselectAll(true) would.
    tree_->SetCheck(0, 0, true);
    tree_->SetCurrentItem(0, true, true);
    editMode_ = false;
    tree_->EndEdit();
    UpdateButtons();
    QWidget::mousePressEvent(event);
}

void APhotoCommentPane::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->accept();  // a child pane never closes on Esc
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace kv

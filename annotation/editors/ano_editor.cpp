/*
 * Keeps the text of one prospective content and hands the user's commands to an owner window. The
 * base class holds the buttons, the read-only flag and text_, and the comment editor adds a text
 * box. Typing runs through OnTextChanged, which filters and shortens the text and then asks the
 * update query which buttons may be pressed. Pressing Add posts an id and leaves the text in the
 * box until GetText pulls it out through UpdateData(true). The box and text_ are separate copies
 * that agree only after an UpdateData call.
 */
#include "annotation/editors/ano_editor.h"

#include "annotation/contents/aphoto_tree.h"
#include "annotation/document/content_record.h"
#include "base/edit_text.h"
#include "platform/commands.h"
#include "platform/framework/application.h"
#include "platform/framework/frame_window.h"
#include "resources/string_table.h"
#include "ui/message_box.h"
#include "ui/owner_draw_button.h"
#include "ui/theme.h"
#include "ui/window_helpers.h"
#include "ui/window_metrics.h"
#include "ui/zel_frame_wnd.h"

#include <QKeyEvent>
#include <QPlainTextEdit>

namespace kv {

namespace {

constexpr int ID_EDIT_CLEAR = 32787;
constexpr int ID_EDIT_COPY = 57634;
constexpr int ID_EDIT_CUT = 57635;
constexpr int ID_EDIT_PASTE = 57637;
constexpr int ID_EDIT_UNDO = 57643;

}  // namespace

CAnoEditor::CAnoEditor(int templateId, QWidget* parent) : QWidget(parent), templateId_(templateId) {
    setObjectName(QString::number(templateId));
    setAutoFillBackground(true);
}

CAnoEditor::~CAnoEditor() = default;

// owner_ is a QPointer, which turns null when its window is destroyed, so a closed owner falls
// back to the main window instead of leaving a dangling pointer. The result is null when there is
// no application either.
fw::FrameWindow* CAnoEditor::Owner() const {
    if (owner_) {
        return owner_.data();
    }
    return fw::Application::Instance() != nullptr ? fw::Application::Instance()->MainWindow() : nullptr;
}

CButtonEx* CAnoEditor::MakeButton(int id, const QString& caption, const QRect& dialogUnits) {
    auto* button = new CButtonEx(this);
    button->Create(caption, DialogUnitsToPixels(dialogUnits), this, id, GetThemeSysColor(COLOR_BTNFACE));
    SetControlId(button, id);
    WatchKeys(button);
    return button;
}

void CAnoEditor::WatchKeys(QWidget* child) {
    child->installEventFilter(this);
}

void CAnoEditor::PostToOwner(int id) {
    if (fw::FrameWindow* owner = Owner()) {
        PostCommand(owner, id);
    }
}

void CAnoEditor::UpdateButtons() {
    auto answer = [this](int id) {
        CommandState state;
        state.id = id;
        state.enabled = false;
        if (std::optional<CommandState> given = updateQuery_ ? updateQuery_(id) : std::nullopt) {
            state = *given;
        }
        return state;
    };
    if (add_ != nullptr) {
        const CommandState add = answer(ID_ADDANOTATION);
        add_->setEnabled(add.enabled);
        // An enabled Add passes an empty string, which replaces the reason left from an earlier
        // refusal.
        SetRefusalReason(add_, add.enabled ? QString() : add.reason.value_or(QString()));
    }
    if (clear_ != nullptr) {
        clear_->setEnabled(answer(ID_CLEARANOTATION).enabled);
    }
}

void CAnoEditor::SetReadOnly(bool readOnly) {
    readOnly_ = readOnly;
    UpdateButtons();
}

// Only stores the text. The control shows it after UpdateData(false), and a GetText before that
// lets the control's old content overwrite it.
void CAnoEditor::SetText(const QString& text) {
    text_ = text;
}

QString CAnoEditor::GetText() {
    UpdateData(true);
    return text_;
}

// Empties the text and the control without posting ID_CLEARANOTATION, so the owner can reset an
// editor without getting a command back.
void CAnoEditor::Clear() {
    text_.clear();
    UpdateData(false);
}

void CAnoEditor::OnAdd() {
    PostToOwner(ID_ADDANOTATION);
}

bool CAnoEditor::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
            case Qt::Key_Escape:
                return true;  // an embedded editor never closes
            case Qt::Key_Delete:
                // Returning false lets the key go on to the watched control, so with the base
                // OnDeleteKey the text box still deletes characters itself.
                return OnDeleteKey() != 0;
            default:
                break;  // Enter goes to the focused control: there is no default button
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CAnoEditor::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Layout();
}

// ---- the comment editor ---------------------------------------------------------------------

CTextAnoEditor::CTextAnoEditor(QWidget* parent) : CAnoEditor(905, parent) {
    setFont(MakeUiFont(QStringLiteral("ＭＳ ゴシック"), 9));
    edit_ = new QPlainTextEdit(this);
    SetControlId(edit_, kEdit);
    edit_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    edit_->setTabChangesFocus(true);
    WatchKeys(edit_);
    add_ = MakeButton(kAddButton, QStringLiteral("追加"), QRect(0, 0, 36, 14));
    clear_ = MakeButton(kClearButton, QStringLiteral("クリア"), QRect(0, 0, 36, 14));
    connect(add_, &QPushButton::clicked, this, [this] { OnAdd(); });
    connect(clear_, &QPushButton::clicked, this, [this] { OnClear(); });
    connect(edit_, &QPlainTextEdit::textChanged, this, &CTextAnoEditor::OnTextChanged);
    Layout();
}

// Both corrections below edit the box and so emit textChanged again; busy_ turns those nested
// calls away. Characters are removed before the limit is applied, so refused ones do not use up
// the 512. The message comes last, when the box is settled and busy_ is down again.
void CTextAnoEditor::OnTextChanged() {
    if (busy_) {
        return;
    }
    busy_ = true;
    auto edit = MakePlainEditControl(*edit_);
    const QString removed = RemoveNonCp932Chars(*edit);
    LimitEditTextAtCaret(*edit, kTextLimit);
    busy_ = false;
    UpdateButtons();
    if (!removed.isEmpty()) {
        const QString message = QString::fromStdString(LoadResString(6297)).arg(removed);
        emit CharactersRefused(message);
        ShowMessageText(message);
    }
}

void CTextAnoEditor::UpdateData(bool save) {
    // The text carries the document's CR LF breaks; the box speaks LF.
    if (save) {
        text_ = QString::fromStdString(WithStoredLineBreaks(edit_->toPlainText().toStdString()));
    } else {
        // Works on a copy because QString::replace changes the string in place and text_ must keep
        // its CR LF: "a\r\nb" stays in text_ while the box gets "a\nb". setPlainText also emits
        // textChanged, so loaded text is filtered and limited like typed text.
        QString box = text_;
        edit_->setPlainText(box.replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    }
}

// The command goes out even when the box was already empty, so the owner still hears of the press.
void CTextAnoEditor::OnClear() {
    edit_->clear();
    PostToOwner(ID_CLEARANOTATION);
    UpdateButtons();
}

void CTextAnoEditor::showEvent(QShowEvent* event) {
    UpdateButtons();
    CAnoEditor::showEvent(event);
}

bool CTextAnoEditor::CanExecute(int id) const {
    // The edit commands need the caret in this box; Add and Clear do not, since pressing their
    // buttons may move the focus away.
    const bool focus = edit_->hasFocus();
    switch (id) {
        case ID_CLEARANOTATION:
        case ID_ADDANOTATION:
            return !IsReadOnly() && !edit_->toPlainText().isEmpty();
        case ID_EDIT_COPY:
        case ID_EDIT_CLEAR:
            return focus && CanCopyEditSelection(edit_);
        case ID_EDIT_CUT:
            return focus && CanCutEditSelection(edit_);
        case ID_EDIT_PASTE:
            return focus && CanPasteText(edit_);
        case ID_EDIT_UNDO:
            return focus && edit_->document()->isUndoAvailable();
        default:
            return false;
    }
}

// Returns 1 only for an edit command carried out here. Add passes CanExecute and still returns 0,
// because it is the owner's work.
int CTextAnoEditor::Execute(int id) {
    if (!CanExecute(id)) {
        return 0;
    }
    switch (id) {
        case ID_EDIT_COPY:
            edit_->copy();
            return 1;
        case ID_EDIT_CUT:
            edit_->cut();
            return 1;
        case ID_EDIT_PASTE:
            edit_->paste();
            return 1;
        case ID_EDIT_UNDO:
            edit_->undo();
            return 1;
        default:
            return 0;
    }
}

void CTextAnoEditor::Layout() {
    // A resize can reach this before the constructor has made the controls.
    if (add_ == nullptr || edit_ == nullptr) {
        return;
    }
    const QRect r = rect().adjusted(5, 5, -5, -5);
    // QRect::right() is the last pixel inside, hence the + 1. In an editor 300 wide, r spans 5 to
    // 294 and a button 60 wide starts at 235. The box below then ends at pixel 229, which leaves a
    // gap of five.
    add_->move(r.right() + 1 - add_->width(), r.top());
    clear_->move(add_->x(), add_->y() + add_->height() + 5);
    edit_->setGeometry(QRect(QPoint(r.left(), r.top()), QPoint(add_->x() - 5 - 1, r.bottom())));
}

// The 10 is the two margins of 5 that Layout takes off; the pane reserves room for its tabs from
// this value.
int CTextAnoEditor::GetMinHeight() const {
    return add_ != nullptr ? add_->height() + 10 : 0;
}

}  // namespace kv

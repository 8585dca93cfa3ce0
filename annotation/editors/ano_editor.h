#pragma once

// The content editors under the annotation window's photo: each prepares what the next content
// will carry (a comment, a sound file, an image file) and tells its owner when the user presses
// Add (307) or Clear (198). The image pane asks the current editor for its kind and text and
// builds the content itself.

#include "platform/commands.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class CButtonEx;
class QPlainTextEdit;

namespace fw {
class FrameWindow;
}

namespace kv {

class CAnoEditor : public QWidget {
    Q_OBJECT
public:
    enum ControlId { kAddButton = 1073, kClearButton = 1083 };
    static constexpr int ID_CLEARANOTATION = 198;
    static constexpr int ID_ADDANOTATION = 307;

    CAnoEditor(int templateId, QWidget* parent = nullptr);
    ~CAnoEditor() override;

    int TemplateId() const { return templateId_; }
    // The window that receives the editor's commands; null means the application's main window.
    void SetOwner(fw::FrameWindow* owner) { owner_ = owner; }
    fw::FrameWindow* Owner() const;
    // The owner's command-update answer for 307 and 198; no answer disables the button. A refused
    // Add shows the answer's reason on its button.
    using UpdateQuery = std::function<std::optional<CommandState>(int id)>;
    void SetUpdateQuery(UpdateQuery query) { updateQuery_ = std::move(query); }

    virtual int GetKind() const = 0;
    virtual bool CanExecute(int id) const = 0;
    virtual int Execute(int id) = 0;
    virtual void Layout() = 0;
    virtual void UpdateButtons();
    virtual int GetMinHeight() const = 0;
    virtual void SetReadOnly(bool readOnly);
    virtual void SetText(const QString& text);
    virtual QString GetText();
    virtual void Clear();
    // The Delete key: nonzero consumes it.
    virtual int OnDeleteKey() { return 0; }

    bool IsReadOnly() const { return readOnly_; }
    CButtonEx* AddButton() const { return add_; }
    CButtonEx* ClearButton() const { return clear_; }

protected:
    // The dialog data exchange: true pulls the controls into the text, false pushes it back.
    virtual void UpdateData(bool save) { Q_UNUSED(save); }
    virtual void OnAdd();
    virtual void OnClear() = 0;
    void PostToOwner(int id);
    // Creates a program button as a child; `colour` is what lies behind it.
    CButtonEx* MakeButton(int id, const QString& caption, const QRect& dialogUnits);
    // Watches a child for the keys the embedded dialog handles itself.
    void WatchKeys(QWidget* child);

    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

    QString text_;
    CButtonEx* add_ = nullptr;
    CButtonEx* clear_ = nullptr;

private:
    int templateId_;
    bool readOnly_ = false;
    QPointer<fw::FrameWindow> owner_;
    UpdateQuery updateQuery_;
};

// The comment editor (template 905): a multi-line edit, Add and Clear.
class CTextAnoEditor : public CAnoEditor {
    Q_OBJECT
public:
    static constexpr int kEdit = 2362;
    static constexpr int kTextLimit = 512;

    explicit CTextAnoEditor(QWidget* parent = nullptr);

    int GetKind() const override { return 1; }
    bool CanExecute(int id) const override;
    int Execute(int id) override;
    void Layout() override;
    int GetMinHeight() const override;
    QPlainTextEdit* Edit() const { return edit_; }

signals:
    // Characters CP932 cannot store were refused.
    void CharactersRefused(const QString& message);

protected:
    void UpdateData(bool save) override;
    void OnClear() override;
    void showEvent(QShowEvent* event) override;

private:
    void OnTextChanged();

    QPlainTextEdit* edit_ = nullptr;
    bool busy_ = false;
};

}  // namespace kv

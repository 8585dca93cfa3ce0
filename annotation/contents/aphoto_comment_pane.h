#pragma once

// The right-hand pane of the annotation window: the document title, the content tree, the edit
// button and the column of buttons that drive the window. It turns button presses and tree
// events into commands for its owner (the annotation view), answers the view's questions about
// the contents and their areas, enforces the content limits, and plays sound contents.

#include "annotation/contents/aphoto_tree.h"
#include "annotation/document/wave.h"

#include <QPointer>
#include <QWidget>

#include <array>

class QLabel;
class QLineEdit;
class CButtonEx;

namespace kv {

class PhotoDocBody;

class APhotoCommentPane : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxContents = 256;
    static constexpr int kMaxLevel = 7;
    static constexpr int kTitleLimit = 64;

    // Control ids of the template.
    enum ControlId {
        kTitleLabel = 2735,
        kTitleEdit = 1080,
        kEditButton = 1056,
        kOpenButton = 1008,
        kSaveButton = 2256,
        kSaveContentsButton = 2257,
        kSavePrintButton = 2258,
        kDeleteButton = 1055,
        kPrintButton = 1011,
        kMailButton = 1012,
        kInfoLinkButton = 1013,
        kExitButton = 1016,
    };

    explicit APhotoCommentPane(QWidget* parent = nullptr, int id = 0);
    ~APhotoCommentPane() override;

    // Set-up and state.
    void Attach(fw::View* owner);
    void SetDocumentOpen(bool open);
    void SetReadOnly(bool readOnly);
    void SetViewOnly(bool viewOnly);
    bool IsViewOnly() const { return viewOnly_; }
    void ApplyShowDateTime();
    void SetHotTracking(bool tracking);
    bool IsEditMode() const { return editMode_; }
    bool HasFocus() const;
    int GetMinWidth() const;
    bool IsCommandEnabled(int id, int* reason = nullptr) const;
    void UpdateButtons();
    int EndEditMode();
    void DeselectAll(bool notify);

    // Contents (indices 1-based unless said otherwise).
    void LoadContents(const PhotoDocBody& body);
    int StoreContents(PhotoDocBody& body) const;
    QString GetTitle() const;
    void SetTitle(const QString& title);
    int AddContent(const ContentRecord& content);
    const ContentRecord& GetCurrentContent() const;
    void ReplaceCurrentContent(const ContentRecord& content);
    ContentRecord GetContentCopy(int index) const { return tree_->GetContent(index); }
    void SetContentTime(int index, const ContentTime& time);
    void StampContent(int index);
    int GetCurrentIndex() const { return tree_->GetCurrentItem() - 1; }
    int GetRootCount() const { return tree_->GetRootCount(); }
    int GetRootItem(int n) const { return tree_->GetRootAt(n); }
    int GetRootSubtreeSize(int n) const { return tree_->GetRootSubtreeSize(n); }
    void PlayOrShowCurrent();
    void PlaySound(const ContentRecord& content);
    void CloseSound();
    int DeleteChecked();
    void FindNext(const QString& text, bool downward, bool matchCase);

    // Areas; only the rectangles move, scale and turn.
    ContentArea GetArea(int index) const { return tree_->GetContent(index).Area(); }
    ContentArea GetAreaAt(int position) const { return tree_->GetContentAt(position).Area(); }
    ContentArea GetHotGroupArea() const;
    ContentArea GetCurrentGroupArea() const;
    ContentArea GetRootArea(int n) const;
    void SetGroupArea(int index, const ContentArea& area);
    void SetCurrentArea(const ContentArea& area);
    void GetAllAreas(std::vector<ContentArea>& areas) const;
    // Throws std::invalid_argument when the array is shorter than the tree.
    void SetAllAreas(const std::vector<ContentArea>& areas);
    void OffsetAllAreas(int dx, int dy);
    void ScaleAllAreas(int from, int to);
    void RotateAllAreas(int degrees, int width, int height);
    bool HitTestAreas(QPoint point, std::vector<int>& positions) const;
    void MarkContents(const std::vector<int>& positions);

    // Clipboard and delete commands the view offers the pane first; true when carried out.
    bool DoCommand(int id);

    CAPhotoTree* Tree() const { return tree_; }
    QLineEdit* TitleEdit() const { return title_; }
    CButtonEx* Button(int id) const;

    // The command a button sends (posted), 0 for none.
    static int ButtonCommand(int id);

signals:
    // Characters CP932 cannot store were refused in the title or the comment box.
    void CharactersRefused(const QString& message);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Layout();
    void OnTreeNotify(int code);
    void OnTreeCommand(int id);
    void OnButton(int id);
    void OnTitleChanged();
    void OnEditButton();
    void OpenInfoLink();
    void UpdateCaption();
    void Post(int id);
    void Send(int id);
    void RefuseCharacters(const QString& removed);
    QWidget* EditTarget() const;
    void ForEachArea(const std::function<void(AreaRect&)>& change);

    CAPhotoTree* tree_ = nullptr;
    QLineEdit* title_ = nullptr;
    QLabel* titleLabel_ = nullptr;
    std::vector<std::pair<int, CButtonEx*>> buttons_;
    QPointer<fw::View> owner_;
    bool documentOpen_ = false;
    bool readOnly_ = false;
    bool viewOnly_ = false;
    bool editMode_ = false;
    bool hotTracking_ = true;
    bool titleBusy_ = false;
    bool titleQuiet_ = false;  // SetTitle is running
    CWave wave_;
    ContentRecord empty_;
};

}  // namespace kv

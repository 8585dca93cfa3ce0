#pragma once

// The annotation window's frame: menu bar, tool bar, status bar with its read-only pane, the
// 300 ms status tick, its placement and bar settings, and the command that hands an image content
// to the viewer window.

#include "annotation/window/aphoto_view.h"
#include "platform/commands.h"
#include "ui/zel_frame_wnd.h"

#include <QImage>
#include <QTimer>

#include <functional>
#include <memory>

class CStatusBarEx;
class CToolBarEx;
class QMenu;

class CAnoMainFrame : public CZelFrameWnd {
    Q_OBJECT
public:
    static constexpr int kTimerMs = 300;
    enum StatusPane { kMessagePane = 0, kSizePane = 1, kReadOnlyPane = 2 };

    CAnoMainFrame();
    ~CAnoMainFrame() override;

    // Called by the template once the view exists: hands the view its owner and prompt tracker.
    void AttachView(CAPhotoView* view);
    CAPhotoView* View() const;
    CToolBarEx* ToolBar() const { return toolBar_; }
    CStatusBarEx* StatusBar() const { return statusBar_; }
    CStatusPrompt* Prompt() const { return prompt_.get(); }
    QTimer& StatusTimer() { return timer_; }

    // How image contents reach the viewer window (command 176); the application wires the viewer.
    void SetImageContentSink(CAPhotoView::ImageContentSink sink) { imageSink_ = std::move(sink); }

    // A view-only window offers no change: its tool bar carries no Font button.
    void SetViewOnly(bool viewOnly);
    // The status tick: prompts, the read-only pane, the size indicator and the tool bar states.
    void OnTimer();
    void SaveFrameSettings();
    bool OnCommand(int id) override;
    void OnUpdateCommand(kv::CommandState& state);

    // The tool bar strip: 13 pictures of 24 x 24 on magenta.
    static QImage ToolBarBitmap();
    // The menu of the window.
    static std::vector<MenuTemplateItem> MenuLayout();
    // The window's keyboard shortcuts; the image pane sends them from its own controls too.
    static std::vector<AccelEntry> Accelerators();
    // The recent files the File menu lists.
    static constexpr int kMaxRecentEntries = 4;

    // The smallest window that keeps both panes usable: the view's minimum plus everything around
    // the view (bars and borders). Empty while the view has no panes.
    QSize MinTrackSize() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool PreTranslateMessage(QObject* target, QEvent* event) override;

private:
    void OnOpenImageContent();
    // Puts the recent files into the File menu in place of the entries shown before.
    void FillRecentFiles(QMenu* file);
    void UpdateMinimumSize();
    void ShowToolBar(bool show);
    void ShowStatusBar(bool show);

    QWidget* toolRow_ = nullptr;
    CToolBarEx* toolBar_ = nullptr;
    CStatusBarEx* statusBar_ = nullptr;
    std::unique_ptr<CStatusPrompt> prompt_;
    bool toolBarVisible_ = true;
    bool statusBarVisible_ = true;
    bool updatingMinimum_ = false;
    QTimer timer_;
    CAPhotoView::ImageContentSink imageSink_;
    CAccelTable accel_;
};

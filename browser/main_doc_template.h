#pragma once
// The folder browser's document template, document and frame (the program's main window): menu
// bar, tool bar, two-pane status bar and the browser view with its folder tree and function panes.
// The frame hands the browser's files to the other windows: documents and images to the
// annotation window, movies to the desktop's player and sounds to its own player.

#include <QImage>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

#include "annotation/document/wave.h"
#include "browser/zel_main_view.h"
#include "platform/commands.h"
#include "platform/framework/doc_template.h"
#include "platform/framework/document.h"
#include "ui/zel_frame_wnd.h"

class CMainToolBar;
class CStatusBarEx;
class CTreePane;
class CZelFuncPane;
class QMenu;

class CZelMainDoc : public fw::Document {
    Q_OBJECT
public:
    // The browsed folder: remembered as "ScanFolder"; no file is read.
    bool OnOpenDocument(const QString& path) override;
    // Command 32789: the view loads the tree's folder.
    void OnDirectoryChanged();
};

class CZelMainFrame : public CZelFrameWnd {
    Q_OBJECT
public:
    static constexpr int kTimerMs = 300;
    static constexpr int kStatusInfo = 32852;

    // Opens a file in the annotation window (into the current document when asked); nonzero on
    // success. The application supplies it.
    using AnnotationOpener = std::function<int(const QString& path, bool intoCurrent, int32_t option)>;
    // Whether every window of the program may close now. The application supplies it.
    using CloseQuery = std::function<bool()>;

    CZelMainFrame();
    ~CZelMainFrame() override;

    // Called by the template once the view exists: the panes, the tool bar row and the view.
    void AttachView(CZelMainView* view);
    CZelMainView* View() const;
    CTreePane* TreePane() const { return tree_; }
    CZelFuncPane* FuncPane() const { return func_; }
    CMainToolBar* ToolBar() const { return toolBar_; }
    CStatusBarEx* StatusBar() const { return statusBar_; }
    QTimer& StatusTimer() { return timer_; }
    kv::CWave& SoundPlayer() { return wave_; }

    void SetAnnotationOpener(AnnotationOpener opener) { opener_ = std::move(opener); }
    void SetCloseQuery(CloseQuery query) { closeQuery_ = std::move(query); }

    // At the end of start-up without a document from the command line: the last browsed folder
    // ("ScanFolder", else the desktop) is selected in the tree.
    void OpenInitialFolder();
    // Before the program ends: the sounds stop and the view's settings are saved.
    bool StopAllSounds();
    // The 300 ms tick: the status prompt, the view's two status texts and the tool bar's states.
    void OnTimer();
    void SaveFrameSettings();

    bool OnCommand(int id) override;
    void OnUpdateCommand(kv::CommandState& state);

    static std::vector<MenuTemplateItem> MenuLayout();
    // Accelerator tables 143 (the frame's) and 128 (the framework's standard keys).
    static std::vector<AccelEntry> FrameKeys();
    static std::vector<AccelEntry> StandardKeys();
    // Icon 4082, the caption's.
    static QIcon FrameIcon();

protected:
    bool PreTranslateMessage(QObject* target, QEvent* event) override;
    bool CanClose() override;

private:
    void ShowToolBar(bool show);
    void ShowStatusBar(bool show);
    // The hand-offs.
    bool CheckFile(const QString& path);
    void OnFuncAnnotation();
    void OnFileDoubleClicked();
    bool OpenInAnnotation(const QString& path, bool intoCurrent);
    void OpenMovie(const QString& path);
    void PlaySound(const QString& path);

    QWidget* toolRow_ = nullptr;
    CMainToolBar* toolBar_ = nullptr;
    CStatusBarEx* statusBar_ = nullptr;
    std::unique_ptr<CStatusPrompt> prompt_;
    CAccelTable frameKeys_;
    CAccelTable standardKeys_;
    bool toolBarVisible_ = true;
    bool statusBarVisible_ = true;
    QTimer timer_;
    kv::CWave wave_;
    CTreePane* tree_ = nullptr;
    CZelFuncPane* func_ = nullptr;
    AnnotationOpener opener_;
    CloseQuery closeQuery_;
};

class CMainDocTemplate : public fw::DocTemplate {
public:
    CMainDocTemplate();
    // No second browser: while the frame exists nothing is opened.
    fw::Document* OpenDocumentFile(const QString& path, bool visible = true) override;
    fw::FrameWindow* CreateNewFrame(fw::Document* document, fw::FrameWindow* other) override;
    // True without a document; otherwise the sounds stop and the document answers whether its
    // frame may close.
    bool CanClose();
    // The application names a just saved annotation document; the browser keeps no per-item
    // document paths, so nothing changes.
    void ForgetAnnotationDocument(const QString& path);
    // Given to the frame when it is made (and at once to an existing one).
    void SetAnnotationOpener(CZelMainFrame::AnnotationOpener opener);
    void SetCloseQuery(CZelMainFrame::CloseQuery query);

protected:
    fw::Document* NewDocument() override { return new CZelMainDoc; }
    fw::FrameWindow* NewFrame() override { return new CZelMainFrame; }
    fw::View* NewView() override { return new CZelMainView; }

private:
    CZelMainFrame::AnnotationOpener opener_;
    CZelMainFrame::CloseQuery closeQuery_;
};

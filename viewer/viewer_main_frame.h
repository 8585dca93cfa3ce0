#pragma once
// The viewer's top-level window: the program's own frame with menu bar, a tool bar of twelve
// buttons and a one-pane status bar; it remembers its placement and which bars are shown.

#include <QFont>
#include <QImage>
#include <vector>

#include "platform/commands.h"
#include "ui/menu_bar.h"
#include "ui/status_bar_ex.h"
#include "ui/tool_bar_ex.h"
#include "ui/zel_frame_wnd.h"

class QTimer;
class CViewerView;

class CViewerStatBar : public CStatusBarEx {
    Q_OBJECT
public:
    explicit CViewerStatBar(QWidget* owner);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// Menu 130, the accelerators of table 130, the context menu 163 and the tool bar's commands.
std::vector<MenuTemplateItem> ViewerMenu();
std::vector<AccelEntry> ViewerAccelerators();
std::vector<MenuTemplateItem> ViewerContextMenu();
std::vector<int> ViewerToolBarCommands();
// Bitmap 1019: twelve 24 x 24 images on magenta.
QImage ViewerToolBarBitmap();

class CViewerMainFrame : public CZelFrameWnd {
    Q_OBJECT
public:
    CViewerMainFrame();
    ~CViewerMainFrame() override;

    CViewerView* View() const;
    CToolBarEx* ToolBar() const { return toolBar_; }
    CViewerStatBar* StatusBar() const { return statusBar_; }
    bool ToolBarShown() const { return toolBarShown_ != 0; }
    bool StatusBarShown() const { return statusBarShown_ != 0; }

    // Writes "ViewerToolBar", "ViewerStatBar" and "ViewerFrame".
    void StoreSettings();
    // Brings the tool bar, status pane and open menus up to the commands' states.
    void UpdateCommandUI();

    bool OnCommand(int id) override;
    void OnUpdateCommand(kv::CommandState& state);

protected:
    bool PreTranslateMessage(QObject* target, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void ApplyBars();

    CViewerStatBar* statusBar_ = nullptr;
    CToolBarEx* toolBar_ = nullptr;
    CAccelTable accel_;
    QTimer* idle_ = nullptr;
    int toolBarShown_ = 1;
    int statusBarShown_ = 1;
    bool stored_ = false;
};

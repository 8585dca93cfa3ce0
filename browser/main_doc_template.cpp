/*
 * Builds and runs the browser's main window as a document, a frame and a template. The template
 * creates the frame, then has it move the view under the tool bar and add the tree and function
 * panes; OpenInitialFolder needs that done before it can show a folder. Menu, tool bar, keys and
 * panes send command ids to the frame, which handles its own and passes the rest to its base
 * class. A timer copies the view's state into the bars. Opening files in the annotation part goes
 * through a callback that the template keeps and hands to the frame.
 */
#include "browser/main_doc_template.h"

#include <QFileInfo>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

#include <sys/stat.h>

#include "annotation/sound/wave_load_file.h"
#include "base/file_kinds.h"
#include "base/reg_settings.h"
#include "base/res_text.h"
#include "base/shell_open.h"
#include "browser/browser_commands.h"
#include "browser/file_list.h"
#include "browser/main_tool_bar.h"
#include "browser/tree_pane.h"
#include "browser/zel_func_pane.h"
#include "platform/command_ids.h"
#include "resources/string_table.h"
#include "ui/message_box.h"
#include "ui/status_bar_ex.h"
#include "ui/theme.h"
#include "ui/window_metrics.h"

namespace {

constexpr int kStrFileNotFound = 6126;
constexpr int kStrPathTooLong = 6254;
constexpr int kStrNoMoviePlayer = 6289;
constexpr int kIdToolBar = 32772;
constexpr int kIdStatusBar = 59393;
constexpr const char* kMainFrame = "MainFrame";
constexpr const char* kShowBrowserBar = "ShowBrowserBar";
constexpr const char* kShowStatusBar = "ShowStatusBar";

// The rectangle functions take the section by name, the other settings calls by its string id.
std::string PreferenceSection() {
    return LoadResString(kv::kPreferenceSection);
}

}  // namespace

// ---- document ----

bool CZelMainDoc::OnOpenDocument(const QString& path) {
    OnNewDocument();
    // The path is stored unchecked under the string that OpenInitialFolder reads, which also deals
    // with a folder that cannot be selected.
    kv::SetRegStringById(kv::kPreferenceSection, 5, path.toStdString());
    return true;
}

void CZelMainDoc::OnDirectoryChanged() {
    UpdateAllViews(nullptr, ID_DIRECTORYCHANGED);
}

// ---- frame ----

CZelMainFrame::CZelMainFrame() {
    // Only the first line of string 128 is the title; the template is built from the whole string.
    setWindowTitle(kv::ResText(128).split(QLatin1Char('\n')).value(0));
    SetCaptionIcon(FrameIcon());
    setMinimumSize(200, 200);
    // This size stands when no rectangle is stored or the stored one is off screen, for example
    // after a monitor was removed.
    resize(960, 640);
    QRect stored;
    if (kv::GetRegRectByName(PreferenceSection(), kMainFrame, &stored) && kv::IsRectOnScreen(stored))
        setGeometry(stored);
    // Both bars default to 1, so they show until a setting says otherwise.
    toolBarVisible_ = kv::GetRegDword(kv::kPreferenceSection, kShowBrowserBar, 1) != 0;
    statusBarVisible_ = kv::GetRegDword(kv::kPreferenceSection, kShowStatusBar, 1) != 0;

    CMenuBar& bar = MenuBar();
    bar.SetBarColor(GetThemeSysColor(COLOR_MENU));
    bar.Create(this, QMargins(), 59398);
    bar.LoadMenu(MenuLayout());
    bar.SetBorders(QMargins(4, 2, 4, 2));
    setMenuWidget(&bar);
    bar.OnUpdateCmdUI([this](kv::CommandState& state) { OnUpdateCommand(state); });

    toolRow_ = new QWidget(this);
    toolBar_ = new CMainToolBar(toolRow_);
    toolBar_->SetPromptSource([this](int id) { return MenuBar().CommandPrompt(id); });
    toolBar_->SetBarColor(GetThemeSysColor(COLOR_BTNFACE));
    toolRow_->setFixedHeight(toolBar_->sizeHint().height());
    // The bar is far wider than the window needs and the row clips it, so it reaches the right
    // edge at usual widths without being resized along with the window.
    toolBar_->setGeometry(QRect(QPoint(0, 0), QSize(2000, toolBar_->sizeHint().height())));
    connect(toolBar_, &CToolBarEx::Command, this, [this](int id) { kv::SendCommand(this, id); });
    // Without a view the loaded method is dropped here. Once there is one, the view leads and
    // OnTimer copies its method back to the bar.
    connect(toolBar_, &CMainToolBar::SortMethodLoaded, this, [this](int method) {
        if (CZelMainView* view = View())
            view->SetSortMethod(method);
    });

    statusBar_ = new CStatusBarEx(this);
    statusBar_->SetIndicators({kStatusInfo, kStatusInfo});
    // The first pane keeps its width of 200 and the second takes the rest.
    statusBar_->SetPaneInfo(0, kStatusInfo, SBPS_NORMAL, 200);
    statusBar_->SetPaneInfo(1, kStatusInfo, SBPS_STRETCH, 100);
    statusBar_->SetPaneText(0, QString());
    statusBar_->SetPaneText(1, QString());
    setStatusBar(statusBar_);
    prompt_ = std::make_unique<CStatusPrompt>(statusBar_, 0);
    prompt_->Enable();

    frameKeys_.Load(this, FrameKeys());
    standardKeys_.Load(this, StandardKeys());
    // Both calls use the bars directly, so they come after the bars are built.
    ShowToolBar(toolBarVisible_);
    ShowStatusBar(statusBarVisible_);
    timer_.setInterval(kTimerMs);
    connect(&timer_, &QTimer::timeout, this, &CZelMainFrame::OnTimer);
    timer_.start();
}

CZelMainFrame::~CZelMainFrame() {
    timer_.stop();
    // The tool bar writes the sort method when it goes: the view's, which it follows.
    if (CZelMainView* view = View())
        toolBar_->SetSortMethod(view->SortMethod());
}

void CZelMainFrame::AttachView(CZelMainView* view) {
    // Taking the view out keeps it alive: setCentralWidget deletes the central widget it replaces.
    takeCentralWidget();  // the view moves under the tool bar row
    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(toolRow_);
    view->setParent(central);
    column->addWidget(view, 1);
    setCentralWidget(central);

    // Both panes get the same format id, so that each recognises path lists from the other.
    const unsigned pathList = kv::GetClipboardFormatIds().PathList;
    tree_ = new CTreePane;
    // The tree takes and hands out path lists from the start, whatever the program opened first.
    tree_->SetDropFormat(pathList);
    tree_->SetCommandSink([this](int id) { kv::SendCommand(this, id); });
    tree_->SetCommandUpdate([this](kv::CommandState& state) { OnUpdateCommand(state); });
    func_ = new CZelFuncPane;
    func_->Setup(this, pathList);
    view->SetPanes(tree_, func_);
    // The view decides for each command whether it is posted or sent; the tree's commands are
    // always sent.
    view->SetCommandSink([this](int id, bool post) {
        if (post)
            kv::PostCommand(this, id);
        else
            kv::SendCommand(this, id);
    });
    // Changing a widget's parent hides it, so the view has to be shown again.
    view->show();
}

// Null when no view is active or it is of another class, so callers test the result.
CZelMainView* CZelMainFrame::View() const {
    return qobject_cast<CZelMainView*>(GetActiveView());
}

void CZelMainFrame::OpenInitialFolder() {
    CZelMainView* view = View();
    // Does nothing until AttachView has made the tree.
    if (!tree_ || !view)
        return;
    const QString desktop = QString::fromStdString(kv::GetDesktopFolder());
    QString folder = QString::fromStdString(kv::GetRegStringById(kv::kPreferenceSection, 5));
    // Nothing is stored before the first folder was opened, so the desktop serves as the start.
    if (folder.isEmpty())
        folder = desktop;
    // A folder gone since the last run leaves the browser on the desktop rather than on nothing.
    if (!tree_->SelectFolder(folder) && folder != desktop && tree_->SelectFolder(desktop))
        folder = desktop;
    // If the stored folder cannot be selected but the desktop can, the view shows the desktop. If
    // neither can, it still gets the stored path. A stored path equal to the desktop is not tried
    // twice.
    view->ShowFolder(folder);
    view->SetInitialised();
}

// Closes the frame's player, stops the view's and saves the view's settings. It always returns
// true, so it cannot hold up a close.
bool CZelMainFrame::StopAllSounds() {
    wave_.Close();
    if (CZelMainView* view = View()) {
        view->Sound().Stop();
        view->SaveSettings();
    }
    return true;
}

// ---- bars and status ----

void CZelMainFrame::ShowToolBar(bool show) {
    // The flag serves the menu's check mark, the toggle command and the stored setting.
    toolBarVisible_ = show;
    // The row is hidden along with the bar; otherwise its fixed height would stay as an empty
    // strip above the view.
    toolRow_->setVisible(show);
    toolBar_->setVisible(show);
}

void CZelMainFrame::ShowStatusBar(bool show) {
    statusBarVisible_ = show;
    statusBar_->setVisible(show);
}

void CZelMainFrame::OnTimer() {
    if (!prompt_)
        return;
    prompt_->Update();
    if (CZelMainView* view = View()) {
        statusBar_->SetPaneText(0, view->GetStatusText(0));
        statusBar_->SetPaneText(1, view->GetStatusText(1));
        // Repeated on each tick, so a sort method chosen in the menu reaches the bar with a short
        // delay.
        toolBar_->SetSortMethod(view->SortMethod());
    }
    // The buttons ask the same handler as the menu, so both show the same state.
    toolBar_->OnUpdateCmdUI([this](kv::CommandState& state) { OnUpdateCommand(state); });
}

// The frame answers for its two bars and the view for everything else. Without a view, other
// states stay as they came in, and the tool bar's entry is disabled.
void CZelMainFrame::OnUpdateCommand(kv::CommandState& state) {
    if (state.id == kIdToolBar) {
        state.enabled = View() != nullptr;
        state.checked = toolBarVisible_;
        return;
    }
    if (state.id == kIdStatusBar) {
        state.checked = statusBarVisible_;
        return;
    }
    if (CZelMainView* view = View())
        view->OnUpdateCommand(state);
}

void CZelMainFrame::SaveFrameSettings() {
    kv::SetRegDword(kv::kPreferenceSection, kShowStatusBar, statusBar_->isVisible() ? 1 : 0);
    kv::SetRegDword(kv::kPreferenceSection, kShowBrowserBar, toolBarVisible_ ? 1 : 0);
    kv::SetRegRectByName(PreferenceSection(), kMainFrame, frameGeometry());
}

bool CZelMainFrame::CanClose() {
    // A close query, once set, replaces the base class's question and is not asked in addition to
    // it.
    const bool may = closeQuery_ ? closeQuery_() : CZelFrameWnd::CanClose();
    if (may) {
        // The view goes only later, with its document: a memo it plays must not outlast the window.
        if (CZelMainView* view = View())
            view->Sound().Close();
        // Saved while the window still shows: the status bar's state comes from isVisible, which
        // turns false once the window is hidden. A refused close saves nothing.
        SaveFrameSettings();
    }
    return may;
}

bool CZelMainFrame::PreTranslateMessage(QObject* target, QEvent* event) {
    // The first table that knows the key takes it and the second is not asked, so FrameKeys wins
    // where both hold a key, as with Ctrl+P and Ctrl+Q.
    if (frameKeys_.Translate(event) || standardKeys_.Translate(event))
        return true;
    return CZelFrameWnd::PreTranslateMessage(target, event);
}

// ---- commands ----

bool CZelMainFrame::OnCommand(int id) {
    switch (id) {
        case ID_PREFCHANGEDMSG:
        case ID_CMCHANGEDMSG:
            return true;  // the application still posts them; nothing in the browser follows them
        case kIdToolBar:
            ShowToolBar(!toolBarVisible_);
            return true;
        case kIdStatusBar:
            ShowStatusBar(!statusBarVisible_);
            return true;
        case ID_STOPWAVE:
            // Both players: a double-clicked sound file's and the view's sound memo.
            wave_.Stop();
            if (CZelMainView* view = View())
                view->Sound().Stop();
            return true;
        case ID_FUNC_ANOTAION:
            OnFuncAnnotation();
            return true;
        case ID_FILEDCLICKED:
            OnFileDoubleClicked();
            return true;
        case ID_DIRECTORYCHANGED:
            // The document passes the change to all its views; without one of this class the view
            // is told directly.
            if (auto* doc = qobject_cast<CZelMainDoc*>(GetActiveDocument()))
                doc->OnDirectoryChanged();
            else if (CZelMainView* view = View())
                view->OnUpdate(nullptr, ID_DIRECTORYCHANGED);
            return true;
        default:
            return CZelFrameWnd::OnCommand(id);
    }
}

// ---- hand-offs ----

bool CZelMainFrame::CheckFile(const QString& path) {
    const std::string p = path.toStdString();
    struct stat st;
    // Only existence is tested, so a folder passes as well. The length is looked at after a
    // failure, to choose the more exact message.
    if (::stat(p.c_str(), &st) == 0)
        return true;
    if (IsPathTooLong(p))
        ShowMessageId(kStrPathTooLong, fw::MB_OK | fw::MB_ICONEXCLAMATION);
    else
        ShowMessageText(kv::ResText(kStrFileNotFound).replace(QStringLiteral("%s"), path),
                        fw::MB_OK | fw::MB_ICONEXCLAMATION);
    return false;
}

bool CZelMainFrame::OpenInAnnotation(const QString& path, bool intoCurrent) {
    // False without an opener, and also when the opener returns 0.
    return opener_ && opener_(path, intoCurrent, 0) != 0;
}

void CZelMainFrame::OnFuncAnnotation() {
    CZelMainView* view = View();
    if (!view)
        return;
    std::vector<std::string> documents;
    std::vector<std::string> images;
    view->GetSelectionDocuments(documents);
    view->GetSelectionImages(images);
    // Documents take precedence: one document selected with four images opens just the document.
    // Images count only when no document is selected.
    const std::vector<std::string>& list = documents.empty() ? images : documents;
    // Three or more files open nothing, not even the first two.
    if (list.empty() || list.size() > 2)
        return;
    const QString first = QString::fromStdString(list[0]);
    if (!CheckFile(first))
        return;
    // Paused only after the checks that return early, so each way on from here reaches the Resume
    // below.
    view->Worker().Pause();
    // The second file is opened into the current document, so it is tried only once the first has
    // opened.
    if (OpenInAnnotation(first, false) && list.size() == 2) {
        const QString second = QString::fromStdString(list[1]);
        if (CheckFile(second))
            OpenInAnnotation(second, true);
    }
    view->Worker().Resume();
}

void CZelMainFrame::OnFileDoubleClicked() {
    const int index = GetCurrentFileItemIndex();
    if (index < 0 || index >= GetFileItemCount())
        return;
    FileItem* item = GetFileItem(index, true);
    if (!item)
        return;
    const QString path = QString::fromStdString(item->GetPath());
    // A document skips the tests for other kinds and goes straight to the annotation part.
    if (!item->IsPvnDocument()) {
        // For these items only a missing file is reported; nothing is opened.
        if (item->HasMakerFlag3()) {
            CheckFile(path);
            return;
        }
        if (item->IsMovieFile()) {
            OpenMovie(path);
            return;
        }
        if (item->IsWavFile()) {
            PlaySound(path);
            return;
        }
    }
    if (!CheckFile(path))
        return;
    CZelMainView* view = View();
    // The worker also runs without the annotation part being reached, so movies and sounds
    // returned above leave it alone.
    if (view)
        view->Worker().Pause();
    OpenInAnnotation(path, false);
    if (view)
        view->Worker().Resume();
}

void CZelMainFrame::OpenMovie(const QString& path) {
    if (!CheckFile(path))
        return;
    // Set by the call below. The message appears only when no program is associated; other
    // failures stay silent.
    bool noAssociation = false;
    if (!kv::OpenWithShell(path.toStdString(), &noAssociation) && noAssociation)
        ShowMessageId(kStrNoMoviePlayer, fw::MB_OK | fw::MB_ICONEXCLAMATION);
}

void CZelMainFrame::PlaySound(const QString& path) {
    // Both players stop before the file is checked, so a missing file still silences what was
    // playing.
    wave_.Stop();
    if (CZelMainView* view = View())
        view->Sound().Stop();
    if (!CheckFile(path))
        return;
    kv::PlayWaveFile(wave_, path);
}

// ---- tables ----

std::vector<MenuTemplateItem> CZelMainFrame::MenuLayout() {
    // The key named after the tab is only shown. The keys themselves are bound in FrameKeys and
    // StandardKeys, so a change has to be made in both places.
    const auto item = [](const char* text, int id) {
        return MenuTemplateItem{QString::fromUtf8(text), id, {}};
    };
    // With no text, id or children, this entry stands for a separator.
    const MenuTemplateItem sep{};
    return {
        {QStringLiteral("ファイル(&F)"),
         0,
         {item("フォルダ新規作成(&N)\tCtrl+N", kIdNewTreeFolder),
          item("アノテーション表示(&A)", ID_FUNC_ANOTAION), sep, item("印刷...(&P)\tCtrl+P", kIdPrintDialog),
          sep, item("終了(&Q)\tCtrl+Q", ID_APP_EXIT)}},
        {QStringLiteral("編集(&E)"),
         0,
         {item("元に戻す(&U)\tCtrl+Z", kIdUndo), sep, item("切り取り(&T)\tCtrl+X", kIdCut),
          item("コピー(&C)\tCtrl+C", kIdCopy), item("貼り付け(&P)\tCtrl+V", kIdPaste),
          item("削除(&D)", kIdDelete), sep, item("名前の変更(&R)", kIdRename),
          item("全て選択(&A)\tCtrl+A", kIdSelectAll), sep,
          item("コメント検索(&F)...\tCtrl+F", kIdCommentSearch)}},
        {QStringLiteral("表示(&V)"),
         0,
         {item("ツール バー(&T)", kIdToolBar),
          item("ステータス バー(&S)", kIdStatusBar),
          sep,
          item("サムネイル表示(&N)", kIdThumbnailView),
          item("アイコン表示(&I)", kIdIconView),
          item("詳細リスト表示(&D)", kIdDetailView),
          sep,
          {QStringLiteral("サムネイルサイズ設定(&P)"),
           0,
           {item("大-160x120(&L)", kIdLayoutLarge), item("中-120x 90(&M)", kIdLayoutMedium),
            item("小- 80x 60(&S)", kIdLayoutSmall)}},
          item("画像情報表示(&I)", kIdShowInfo),
          sep,
          item("最新の情報に更新(&U)\tCtrl+R", kIdRefresh)}},
        {QStringLiteral("ソート(&S)"),
         0,
         {item("日付順(&T)", kIdSortByDate), item("名前順(&M)", kIdSortByName),
          item("拡張子順(&E)", kIdSortByExtension), item("属性順(&A)", kIdSortByAttribute), sep,
          item("昇順(&A)", kIdSortAscending), item("降順(&D)", kIdSortDescending)}},
        {QStringLiteral("ツール(&T)"),
         0,
         {item("一括リネーム(&R)", kIdBatchRename), item("一括リサイズ(&S)", kIdBatchResize)}},
        {QStringLiteral("ヘルプ(&H)"),
         0,
         {item("ヘルプ(&H)", ID_APP_HELP), item("バージョン情報(&V)...", ID_APP_ABOUT)}},
    };
}

// Ctrl+B, Ctrl+Y and Ctrl+M send commands that the menu does not list, so this table is where to
// look for them.
std::vector<AccelEntry> CZelMainFrame::FrameKeys() {
    const auto ctrl = [](Qt::Key key, int id) {
        return AccelEntry{QKeyCombination(Qt::ControlModifier, key), id};
    };
    return {ctrl(Qt::Key_F, kIdCommentSearch), ctrl(Qt::Key_B, kIdCopyImage),
            ctrl(Qt::Key_Y, kIdCopyToFolder),  ctrl(Qt::Key_P, ID_FILE_PRINT),
            ctrl(Qt::Key_M, kIdMoveToFolder),  ctrl(Qt::Key_N, kIdNewTreeFolder),
            ctrl(Qt::Key_I, kIdShowInfo),      ctrl(Qt::Key_R, kIdRefresh),
            ctrl(Qt::Key_Q, ID_APP_EXIT)};
}

// The editing commands have second keys here, such as Ctrl+Insert for copy and Shift+Delete for
// cut. Ctrl+P and Ctrl+Q repeat FrameKeys with the same ids, so a change made only here has no
// effect.
std::vector<AccelEntry> CZelMainFrame::StandardKeys() {
    const auto key = [](Qt::KeyboardModifiers mods, Qt::Key k, int id) {
        return AccelEntry{QKeyCombination(mods, k), id};
    };
    return {
        key(Qt::ControlModifier, Qt::Key_A, kIdSelectAll), key(Qt::ControlModifier, Qt::Key_C, kIdCopy),
        key(Qt::ControlModifier, Qt::Key_Insert, kIdCopy), key(Qt::ControlModifier, Qt::Key_P, ID_FILE_PRINT),
        key(Qt::ControlModifier, Qt::Key_Q, ID_APP_EXIT),  key(Qt::ControlModifier, Qt::Key_V, kIdPaste),
        key(Qt::ShiftModifier, Qt::Key_Insert, kIdPaste),  key(Qt::ControlModifier, Qt::Key_X, kIdCut),
        key(Qt::ShiftModifier, Qt::Key_Delete, kIdCut),    key(Qt::ControlModifier, Qt::Key_Z, kIdUndo),
        key(Qt::AltModifier, Qt::Key_Backspace, kIdUndo),  key(Qt::NoModifier, Qt::Key_F6, kIdNextPane),
        key(Qt::ShiftModifier, Qt::Key_F6, kIdPrevPane)};
}

QIcon CZelMainFrame::FrameIcon() {
    // A folder holding a photo.
    QPixmap icon(16, 16);
    icon.fill(Qt::transparent);
    QPainter p(&icon);
    p.setPen(QColor(120, 80, 0));
    p.setBrush(QColor(240, 196, 80));
    // With a one-pixel pen drawRect covers one pixel more each way: 15 by 11 fills columns 0 to 15
    // and rows 4 to 15, down to the icon's edge.
    p.drawRect(0, 4, 15, 11);
    p.drawRect(0, 2, 6, 2);
    p.setPen(GetDeepPurpleColor());
    p.setBrush(QColor(255, 251, 240));
    p.drawRect(4, 6, 9, 7);
    // The photo's outline runs from 4 to 13 across and 6 to 13 down. The two fills take the 8 by 6
    // pixels inside, rows 7 to 9 and 10 to 12.
    p.fillRect(QRect(5, 7, 8, 3), QColor(110, 170, 230));
    p.fillRect(QRect(5, 10, 8, 3), QColor(70, 140, 60));
    // Painting has to end before the pixmap is copied into the icon.
    p.end();
    return QIcon(icon);
}

// ---- template ----

CMainDocTemplate::CMainDocTemplate() : fw::DocTemplate(kv::ResText(128)) {}

fw::Document* CMainDocTemplate::OpenDocumentFile(const QString& path, bool visible) {
    // One browser frame at a time: while it exists, a further open is refused with null.
    if (GetFrame())
        return nullptr;
    return fw::DocTemplate::OpenDocumentFile(path, visible);
}

fw::FrameWindow* CMainDocTemplate::CreateNewFrame(fw::Document* document, fw::FrameWindow* other) {
    fw::FrameWindow* frame = fw::DocTemplate::CreateNewFrame(document, other);
    // The base class has created the frame and its view by now, so the view can be moved. The
    // callbacks are handed over here because they may have been set before any frame existed.
    if (auto* main = qobject_cast<CZelMainFrame*>(frame)) {
        if (auto* view = qobject_cast<CZelMainView*>(main->GetActiveView()))
            main->AttachView(view);
        main->SetAnnotationOpener(opener_);
        main->SetCloseQuery(closeQuery_);
    }
    return frame;
}

bool CMainDocTemplate::CanClose() {
    fw::Document* doc = GetDocument();
    if (!doc)
        return true;
    // The sounds stop and the view's settings are saved before the document is asked, so both
    // happen even if it then refuses to close.
    if (auto* frame = qobject_cast<CZelMainFrame*>(GetFrame()))
        frame->StopAllSounds();
    return doc->CanCloseFrame(GetFrame());
}

void CMainDocTemplate::ForgetAnnotationDocument(const QString&) {}

void CMainDocTemplate::SetAnnotationOpener(CZelMainFrame::AnnotationOpener opener) {
    // Kept for a frame created later and passed on at once to one that already exists.
    opener_ = std::move(opener);
    if (auto* frame = qobject_cast<CZelMainFrame*>(GetFrame()))
        frame->SetAnnotationOpener(opener_);
}

void CMainDocTemplate::SetCloseQuery(CZelMainFrame::CloseQuery query) {
    // Kept and passed on like the opener, so it can be set before or after the frame is created.
    closeQuery_ = std::move(query);
    if (auto* frame = qobject_cast<CZelMainFrame*>(GetFrame()))
        frame->SetCloseQuery(closeQuery_);
}

/*
 * Runs the program from start to exit and passes files between its browser, annotation and viewer
 * windows. InitInstance sets the registry names, settles whether this is the only instance, builds
 * the three templates, loads the settings and shows the windows; ExitInstance saves those settings
 * and then gives up the lock. Files handed over by a later start and files sent by the browser
 * share the flag g_annotationOpen, so that one open does not begin inside another. Commands arrive
 * in OnCommand, which looks them up in one table before the framework sees them.
 */
#include "app/zel_app.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

#include <stdexcept>

#include "annotation/contents/ano_user_settings.h"
#include "annotation/contents/content_sound.h"
#include "annotation/document/wave.h"
#include "annotation/sound/wave_player_wnd.h"
#include "annotation/window/ano_doc_template.h"
#include "app/shell_hooks.h"
#include "base/file_kinds.h"
#include "base/helper_messages.h"
#include "base/instance_hand_over.h"
#include "base/reg_settings.h"
#include "base/shell_open.h"
#include "browser/file_list.h"
#include "browser/main_doc_template.h"
#include "dialogs/splash_dlog.h"
#include "imageio/importable_file.h"
#include "platform/command_ids.h"
#include "platform/commands.h"
#include "platform/registry.h"
#include "resources/string_table.h"
#include "ui/dialog_ex.h"
#include "ui/theme.h"
#include "ui/window_metrics.h"
#include "viewer/viewer_doc_template.h"

namespace {

// 1 while OpenInAnnotationWindow (or a hand-over) has an open of the annotation window running:
// a nested event loop of that open must not start another one.
int32_t g_annotationOpen = 0;

// Shortest time the start-up splash stays, in milliseconds; destroying it in InitInstance waits
// for the rest. The About box uses the same dialog class with the shorter time below.
constexpr int kSplashMinimumMs = 2500;
constexpr int kAboutMinimumMs = 1000;
// Message 6291: the viewer already shows this file. The string table has no text for it.
const char kViewerShowsFile[] = "このファイルは既にビューアーで表示されています。";

// The framework's own settings ("Recent File List", "Settings") beside the program's sections.
class RegistryProfileStore : public fw::ProfileStore {
public:
    // The base ends in a backslash so that a section name can follow directly: key "Kavero" and
    // profile "7321" give "Software\Kavero\7321\", and section "Settings" is appended to that.
    RegistryProfileStore(QString key, QString profile)
        : base_(QStringLiteral("Software\\%1\\%2\\").arg(key, profile).toStdString()) {}
    QString GetString(const QString& section, const QString& entry) override {
        const auto v = kv::registry::GetString(kv::RegistryRoot::CurrentUser, base_ + section.toStdString(),
                                               entry.toStdString());
        // A value that is not stored reads as an empty string, so the framework cannot tell it
        // from one stored empty.
        return v ? QString::fromStdString(*v) : QString();
    }
    void SetString(const QString& section, const QString& entry, const QString& value) override {
        kv::registry::SetString(kv::RegistryRoot::CurrentUser, base_ + section.toStdString(),
                                entry.toStdString(), value.toStdString());
    }

private:
    std::string base_;
};

// True when both paths lead to one file. Canonical paths resolve symbolic links, so a link and its
// target compare equal.
bool SameFile(const QString& a, const QString& b) {
    const QString ca = QFileInfo(a).canonicalFilePath(), cb = QFileInfo(b).canonicalFilePath();
    // canonicalFilePath is empty for a file that does not exist. If either side is missing, the
    // absolute paths are compared instead; otherwise two missing files would match as two empty
    // strings.
    if (!ca.isEmpty() && !cb.isEmpty())
        return ca == cb;
    return QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath();
}

}  // namespace

void StartQuickTime() {}

void StopQuickTime() {}

CZelApp::CZelApp(const QStringList& arguments) : arguments_(arguments) {
    SetAppTitle(QString::fromStdString(LoadResString(57344)));
}

// Defined here because the header only forward-declares the classes held by unique_ptr, and
// deleting them needs their full definitions.
CZelApp::~CZelApp() = default;

// The cast is unchecked: it relies on the process's one fw::Application being a CZelApp.
CZelApp* CZelApp::Instance() {
    return static_cast<CZelApp*>(fw::Application::Instance());
}

// Records the step in memory first, so Trace() has it even when no file is named or the file
// cannot be opened.
void CZelApp::TraceStep(const QString& step) {
    trace_.append(step);
    const QString file = qEnvironmentVariable("KAVERO_TRACE_FILE");
    if (file.isEmpty())
        return;
    // The file is opened and closed again for each step, so the lines written so far remain if a
    // later step ends the process.
    QFile out(file);
    if (out.open(QIODevice::Append | QIODevice::Text))
        out.write(step.toUtf8() + '\n');
}

// False before CheckSingleInstance has run, after this start handed its file over, and after
// ExitInstance, because handOver_ is null at those times.
bool CZelApp::HoldsInstanceLock() const {
    return handOver_ && handOver_->HoldsLock();
}

// The order of the steps matters: registry names come before the settings read through them, and
// the templates before the files opened in them. Returns false when another instance took over
// this start, when the shell command fails or when there is no main window.
bool CZelApp::InitInstance() {
    TraceStep(QStringLiteral("InitCommonControls"));
    // Widgets need no global set-up, and there is no component system to start.
    TraceStep(QStringLiteral("InitOle"));
    TraceStep(QStringLiteral("EnableControlContainer"));

    TraceStep(QStringLiteral("SetRegistryKey"));
    const QString registryKey = GetRegistryPathPart(1), profileName = GetRegistryPathPart(2);
    kv::SetFrameworkRegistryNames(registryKey.toStdString(), profileName.toStdString());
    // Has to be in place before LoadStdProfileSettings, which reads the recent files through this
    // store.
    SetProfileStore(std::make_unique<RegistryProfileStore>(registryKey, profileName));

    TraceStep(QStringLiteral("SetRegistryBase36"));
    kv::SetRegistryRoot(kv::RegRoot::CurrentUser);
    kv::SetRegistryBaseFromString(kv::kRegistryNamesString);

    TraceStep(QStringLiteral("LoadStdProfileSettings"));
    LoadStdProfileSettings(4);

    TraceStep(QStringLiteral("ParseCommandLine"));
    const fw::CommandLineInfo info = fw::ParseCommandLine(arguments_);

    TraceStep(QStringLiteral("SetRegistryBase10"));
    kv::SetRegistryRoot(kv::RegRoot::CurrentUser);
    // Replaces the base set a few steps earlier; the loads of the program's own settings further
    // down run with this one.
    kv::SetRegistryBaseFromString(kv::kSettingsBaseString);

    TraceStep(QStringLiteral("CheckSingleInstance"));
    // A start that handed its file over leaves before settingsLoaded_ is set, so its ExitInstance
    // does not write over the settings of the running instance.
    if (!CheckSingleInstance(info))
        return false;

    // The GUI-free helpers (file names, the web page export) report through the message box.
    // They carry the program's title, as every other box of it does.
    kv::SetHelperMessageHandler([title = AppTitle()](int, const std::string& text) {
        fw::ShowMessageBox({nullptr, QString::fromStdString(text), title, fw::MB_OK | fw::MB_ICONEXCLAMATION});
    });

    TraceStep(QStringLiteral("RegisterClipboardFormats"));
    kv::RegisterClipboardFormats();

    TraceStep(QStringLiteral("SetDialogBkColor"));
    CDialogEx::SetDialogColor(GetThemeSysColor(COLOR_BTNFACE));

    // Sounds of contents, memos and recordings all play through the one shared player.
    kv::theWavePlayer();
    kv::SetContentSoundPlayer({[](kv::CWave& wave) { return wave.Play(); },
                               [] {
                                   // The player is looked up at each stop, not captured, and null
                                   // means there is nothing to reset.
                                   if (kv::WavePlayer* player = kv::WavePlayer::Shared())
                                       player->Reset();
                               }});

    TraceStep(QStringLiteral("Splash"));
    // The object is made even when the command line suppresses the splash; in that case it is just
    // not shown.
    splash_ = std::make_unique<CSplashDlog>(kSplashMinimumMs);
    if (info.showSplash)
        splash_->Create();

    TraceStep(QStringLiteral("CMainDocTemplate"));
    // The template pointers are kept for use only; this class does not delete them.
    browserTemplate_ = new CMainDocTemplate;
    AddDocTemplate(browserTemplate_);
    // The browser hands its files to the annotation window and closes only when every window may.
    browserTemplate_->SetAnnotationOpener([this](const QString& path, bool intoCurrent, int32_t option) {
        return OpenInAnnotationWindow(path, intoCurrent, option);
    });
    browserTemplate_->SetCloseQuery([this] { return CanCloseAllFrames(); });
    // Read after RegisterClipboardFormats has run. The annotation and viewer templates get the
    // same id, so both work with one path-list format.
    const unsigned pathList = kv::GetClipboardFormatIds().PathList;
    TraceStep(QStringLiteral("CAnoDocTemplate"));
    annotationTemplate_ = new CAnoDocTemplate(pathList, false);
    TraceStep(QStringLiteral("CViewerDocTemplate"));
    viewerTemplate_ = new CViewerDocTemplate(pathList);
    TraceStep(QStringLiteral("AddDocTemplates"));
    annotationTemplate_->SetViewerTemplate(viewerTemplate_);
    AddDocTemplate(annotationTemplate_);
    AddDocTemplate(viewerTemplate_);

    // From here on shutdown saves what start-up loads.
    settingsLoaded_ = true;
    // The loads from here on have their counterparts in ExitInstance, under the settingsLoaded_
    // check. A new setting needs a step in both places.
    TraceStep(QStringLiteral("LoadAnoUserSettings"));
    LoadAnoUserSettings();
    TraceStep(QStringLiteral("StartQuickTime"));
    StartQuickTime();
    TraceStep(QStringLiteral("LoadLegacyCMSettings"));
    kv::LoadLegacyCMSettings();
    TraceStep(QStringLiteral("InitFileList"));
    InitFileList();
    TraceStep(QStringLiteral("LoadExifRowTables"));
    kv::shell_hooks::LoadExifRowTables();
    TraceStep(QStringLiteral("LoadColorMatchSettings"));
    kv::shell_hooks::LoadColorMatchSettings(kv::GetInstallFolder(), 0, 0, 17);

    TraceStep(QStringLiteral("CloseSplash"));
    splash_.reset();  // waits out the rest of the splash's time unless it was clicked

    TraceStep(QStringLiteral("RegisterShellFileTypes"));  // the installed .desktop and MIME files do this

    TraceStep(QStringLiteral("OnFileNew"));
    // Opens the browser before the command line is handled, so a file named there does not take
    // the browser's place.
    OnFileNew();

    TraceStep(QStringLiteral("ProcessShellCommand"));
    if (!ProcessShellCommand(info))
        return false;
    fw::FrameWindow* main = MainWindow();
    if (!main)
        return false;

    TraceStep(QStringLiteral("SetFileListMainWnd"));
    // Waits until here because the file list needs a main window that exists.
    SetFileListMainWnd(main);

    TraceStep(QStringLiteral("ShowMainWindow"));
    main->show();
    main->update();

    // A document from the command line comes to the front, and the browser's initial folder is
    // then not opened. Without such a document the browser opens its folder.
    if (commandLineFrame_) {
        TraceStep(QStringLiteral("ActivateCommandLineFrame"));
        commandLineFrame_->ActivateFrame();
    } else {
        TraceStep(QStringLiteral("OpenInitialFolder"));
        if (auto* frame = qobject_cast<CZelMainFrame*>(browserTemplate_->GetFrame()))
            frame->OpenInitialFolder();
    }
    // The windows can open documents now: the hand-overs taken since the lock was ours, and those
    // still to come, open from the event loop.
    handOver_->Serve(
        [this] {
            // This callback only brings the main window forward. The next one opens a path, and
            // when it returns false the hand-over keeps that path until ResumeHandOvers offers it
            // again.
            if (fw::FrameWindow* main = MainWindow())
                main->ActivateFrame();
        },
        [this](const QString& path) { return OnExOpenFile(path); });
    return true;
}

// Also copes with a start that ended early: handOver_ may be null, and settings are saved only if
// start-up reached their loading.
int CZelApp::ExitInstance() {
    // Listening stops first, so that no new file comes in while the settings are being saved. The
    // lock itself is kept until the end.
    if (handOver_)
        handOver_->StopListening();
    if (settingsLoaded_) {
        TraceStep(QStringLiteral("StopQuickTime"));
        StopQuickTime();
        TraceStep(QStringLiteral("ShutdownFileList"));
        ShutdownFileList();
        TraceStep(QStringLiteral("SaveLegacyCMSettings"));
        kv::SaveLegacyCMSettings();
        TraceStep(QStringLiteral("SaveColorMatchSettings"));
        kv::shell_hooks::SaveColorMatchSettings();
        TraceStep(QStringLiteral("SaveExifRowVisibility"));
        kv::shell_hooks::SaveExifRowVisibility();
        TraceStep(QStringLiteral("SaveAnoUserSettings"));
        SaveAnoUserSettings();
    }
    TraceStep(QStringLiteral("FrameworkExit"));
    const int code = fw::Application::ExitInstance();
    // Last, after everything is saved: a new instance never sees half-written settings.
    TraceStep(QStringLiteral("ReleaseLock"));
    handOver_.reset();
    return code;
}

// False only when the running instance accepted this start; every other role lets start-up go on.
bool CZelApp::CheckSingleInstance(const fw::CommandLineInfo& info) {
    handOver_ = std::make_unique<kv::InstanceHandOver>(QString::fromLatin1(kAppId));
    // A start without a file hands over an empty path.
    const bool hasFile = info.shellCommand == fw::CommandLineInfo::FileOpen && !info.fileName.isEmpty();
    if (handOver_->Start(hasFile ? info.fileName : QString(), 200) != kv::InstanceHandOver::Role::HandedOver)
        return true;
    // The running instance has this start's file: nothing more to do here.
    handOver_.reset();
    return false;
}

// The result says whether the hand-over is finished, not whether a document opened. False means
// "offer it again later"; an empty path or an unreadable file returns true, so it is not offered
// endlessly.
bool CZelApp::OnExOpenFile(const QString& handedPath) {
    // Each hand-over carries its own path, so two at once lose neither; the stored value is the
    // fall-back.
    QString path = handedPath;
    if (path.isEmpty())
        path = QString::fromStdString(kv::GetRegString(kv::kPreferenceSection, "ExOpenFile"));
    if (path.isEmpty())
        return true;
    if (g_annotationOpen)
        return false;  // an open of the annotation window runs: this one waits for it
    TraceStep(QStringLiteral("ExOpenFile:") + path);
    const std::string utf8 = path.toStdString();
    // These kinds go to the annotation window and would replace its document, so that is checked
    // before anything is closed. Other files go straight to OpenDocumentFile.
    if (kv::IsPvnDocumentPath(utf8) || kv::IsImportableFile(utf8)) {
        if (!annotationTemplate_)
            return true;
        // A file that cannot be read leaves the shown document as it is.
        if (!annotationTemplate_->CanReplaceCurrentDocumentWith(path))
            return true;
    }
    g_annotationOpen = 1;
    fw::Document* doc = OpenDocumentFile(path);
    g_annotationOpen = 0;
    if (doc)
        TraceStep(QStringLiteral("Opened:") + path);
    return true;
}

// Zero covers several cases: another open is running, there is no template, the current document
// may not be closed, or the open itself failed.
int CZelApp::OpenInAnnotationWindow(const QString& path, bool intoCurrent, int32_t openOption) {
    if (g_annotationOpen || !annotationTemplate_)
        return 0;
    // The current document stays when a file is put into it, so there is no question about closing
    // it on this path.
    if (intoCurrent) {
        g_annotationOpen = 1;
        fw::Document* doc = annotationTemplate_->OpenIntoCurrentDocument(path, true);
        g_annotationOpen = 0;
        ResumeHandOvers();
        return doc ? 1 : 0;
    }
    if (!annotationTemplate_->CanCloseCurrentDocument())
        return 0;
    // The option is meant for this one open. It is set back to 0 right afterwards, so that later
    // opens, such as those from the file dialog, do not inherit it.
    annotationTemplate_->SetOpenOption(openOption);
    g_annotationOpen = 1;
    fw::Document* doc = annotationTemplate_->OpenDocumentFile(path, true);
    annotationTemplate_->SetOpenOption(0);
    g_annotationOpen = 0;
    // Must follow the clearing of g_annotationOpen; while the flag is set, OnExOpenFile would
    // refuse the kept paths again.
    ResumeHandOvers();
    return doc ? 1 : 0;
}

void CZelApp::ResumeHandOvers() {
    if (handOver_)
        handOver_->DeliverKept();
}

// The result 0 stands for both "already shown" and "could not be opened"; only the first case
// shows a message here.
int CZelApp::OpenInViewer(const QString& path) {
    if (!viewerTemplate_)
        return 0;
    // The frame is checked as well, because a document without a window could not be brought
    // forward.
    if (FindOpenDocumentByPath(viewerTemplate_, path) && viewerTemplate_->GetFrame()) {
        DoMessageBox(QString::fromUtf8(kViewerShowsFile), fw::MB_OK, 0);
        viewerTemplate_->GetFrame()->ActivateFrame();
        return 0;
    }
    return viewerTemplate_->OpenDocumentFile(path, true) ? 1 : 0;
}

// Stops at the first refusal, so the windows after it are not asked. A template that does not
// exist counts as agreement.
bool CZelApp::CanCloseAllFrames() {
    if (browserTemplate_ && !browserTemplate_->CanClose())
        return false;
    if (annotationTemplate_ && !annotationTemplate_->CanCloseCurrentDocument())
        return false;
    if (viewerTemplate_ && !viewerTemplate_->CanClose())
        return false;
    return true;
}

// The commands are posted, so the windows handle them after this call. The browser is reached as
// the main window, the other two through their templates.
void CZelApp::BroadcastCommand(int id) {
    if (fw::FrameWindow* main = MainWindow())
        kv::PostCommand(main, id);
    if (annotationTemplate_ && annotationTemplate_->GetFrame())
        kv::PostCommand(annotationTemplate_->GetFrame(), id);
    if (viewerTemplate_ && viewerTemplate_->GetFrame())
        kv::PostCommand(viewerTemplate_->GetFrame(), id);
}

// No count is kept: one call with true enables the windows however often they were disabled.
void CZelApp::EnableAllFrames(bool enable) {
    if (fw::FrameWindow* main = MainWindow())
        main->setEnabled(enable);
    if (annotationTemplate_ && annotationTemplate_->GetFrame())
        annotationTemplate_->GetFrame()->setEnabled(enable);
    if (viewerTemplate_ && viewerTemplate_->GetFrame())
        viewerTemplate_->GetFrame()->setEnabled(enable);
}

QString CZelApp::GetRegistryPathPart(int index) {
    return QString::fromStdString(kv::GetResStringPart(kv::kRegistryNamesString, index, '\\'));
}

QString CZelApp::GetResourceStringPart(int stringId, int index) {
    return QString::fromStdString(kv::GetResStringPart(static_cast<unsigned>(stringId), index, '\n'));
}

// The extension comes with its leading dot, which RunOpenFileDialog cuts off.
QString CZelApp::GetDocumentExtension() {
    return GetResourceStringPart(129, fw::DocTemplate::filterExt);
}

fw::Document* CZelApp::FindOpenDocumentByPath(fw::DocTemplate* docTemplate, const QString& path) {
    if (!docTemplate)
        return nullptr;
    // A template has one document at most, so a single comparison is enough. An untitled document
    // has an empty path and does not match.
    fw::Document* doc = docTemplate->GetDocument();
    // The same file, however it is spelled; names differing only in case are different files here.
    return doc && !doc->PathName().isEmpty() && SameFile(doc->PathName(), path) ? doc : nullptr;
}

// Lets only the program's own documents into the list; images and other files opened are left out
// without notice.
void CZelApp::AddToRecentFileList(const QString& path) {
    if (kv::IsPvnDocumentPath(path.toStdString()))
        fw::Application::AddToRecentFileList(path);
}

void CZelApp::OnOpenRecentFile(int index) {
    // The index is checked against the list as it is now, and one outside it does nothing.
    if (index >= 0 && index < RecentFiles().size())
        OpenInAnnotationWindow(RecentFiles().at(index), false, 0);
}

int CZelApp::DoMessageBox(const QString& text, unsigned type, unsigned /*helpId*/) {
    fw::MessageBoxRequest request;
    // The owner is chosen while the windows are still enabled, since disabling a window can take
    // the focus from it. The last dialog shown is the fall-back.
    request.owner = fw::AskingWindow();
    if (!request.owner)
        request.owner = CDialogEx::LastDialogShown();
    // Disables all three windows, not just the owner, so none takes input while the box is up.
    EnableAllFrames(false);
    const unsigned buttons = type & fw::MB_TYPEMASK;
    // Adds the exclamation icon only when the caller gave none and the buttons are one of these
    // four sets. MB_YESNO alone becomes MB_YESNO with the icon; a type that already has an icon
    // stays as it is.
    if ((type & fw::MB_ICONMASK) == 0 && (buttons == fw::MB_OK || buttons == fw::MB_OKCANCEL ||
                                          buttons == fw::MB_YESNOCANCEL || buttons == fw::MB_YESNO))
        type |= fw::MB_ICONEXCLAMATION;
    request.text = text;
    request.caption = AppTitle();
    request.type = type;
    const int result = fw::ShowMessageBox(request);
    EnableAllFrames(true);
    return result;
}

const kv::CommandMap<CZelApp>& CZelApp::CommandTable() {
    // Built once, on the first call, and shared from then on. A new command needs an entry here,
    // or OnCommand passes it to the framework.
    static const kv::CommandMap<CZelApp> table = kv::CommandMap<CZelApp>()
                                                     .on(ID_APP_ABOUT, &CZelApp::OnAppAbout)
                                                     .on(ID_FILE_NEW_FRAME, &CZelApp::OnNewAnnotationWindow)
                                                     .on(ID_FILE_NEW, &CZelApp::OnFileNew)
                                                     .on(ID_ANO_FILE_OPEN, &CZelApp::OnFileOpen)
                                                     .on(ID_ADD_PARENT_IMAGE, &CZelApp::OnAddParentImage)
                                                     .on(ID_APP_HELP, &CZelApp::OnHelp)
                                                     .on(ID_PREFCHANGED, &CZelApp::OnPrefChanged)
                                                     .on(ID_CMCHANGED, &CZelApp::OnCMChanged)
                                                     .on(ID_EXOPENFILE, &CZelApp::OnExOpenFileCommand)
                                                     .on(ID_ANODOCSAVED, &CZelApp::OnAnoDocSaved);
    return table;
}

bool CZelApp::OnCommand(int id) {
    return CommandTable().dispatch(*this, id) || fw::Application::OnCommand(id);
}

void CZelApp::OnFileOpen() {
    RunOpenFileDialog(false);
}

void CZelApp::OnAddParentImage() {
    RunOpenFileDialog(true);
}

void CZelApp::OnPrefChanged() {
    // The broadcast uses a different id from the one handled here, so CommandTable does not take
    // it for another change.
    BroadcastCommand(ID_PREFCHANGEDMSG);
}

void CZelApp::OnCMChanged() {
    BroadcastCommand(ID_CMCHANGEDMSG);
}

void CZelApp::OnExOpenFileCommand() {
    // The empty path makes OnExOpenFile read the stored "ExOpenFile" value.
    OnExOpenFile(QString());
}

void CZelApp::OnFileNew() {
    // The active document gets the first chance to start over; the browser is opened only when the
    // framework reports that nothing was renewed.
    if (RenewActiveDocument())
        return;
    if (browserTemplate_)
        browserTemplate_->OpenDocumentFile(QString(), true);
}

bool CZelApp::ProcessShellCommand(const fw::CommandLineInfo& info) {
    if (info.shellCommand != fw::CommandLineInfo::FileOpen)
        return fw::Application::ProcessShellCommand(info);
    fw::Document* doc = OpenDocumentFile(info.fileName);
    if (!doc)
        return true;  // start-up goes on without the document
    // Kept so that InitInstance can bring this window forward after showing the main window. A
    // document without a frame ends start-up.
    commandLineFrame_ = doc->GetFrame();
    return commandLineFrame_ != nullptr;
}

void CZelApp::OnAnoDocSaved() {
    if (!annotationTemplate_ || !browserTemplate_)
        return;
    // The path has to be read before the next line clears it.
    const QString path = annotationTemplate_->GetImportedAnnotationPath();
    annotationTemplate_->ClearImportedAnnotationPath();
    browserTemplate_->ForgetAnnotationDocument(path);
}

void CZelApp::OnNewAnnotationWindow() {
    if (!annotationTemplate_)
        return;
    if (annotationTemplate_->GetDocument()) {
        // One annotation window: an open one starts over with an empty document.
        annotationTemplate_->OpenDocumentFile(QString(), true);
        return;
    }
    // A new window is built in steps: document, frame, title, contents, first update. Each failure
    // is reported, and once the document exists it is closed first, so no half-built window stays
    // behind.
    fw::Document* doc = annotationTemplate_->CreateNewDocument();
    if (!doc) {
        annotationTemplate_->ReportCreateFailure();
        return;
    }
    fw::FrameWindow* frame = annotationTemplate_->CreateNewFrame(doc, nullptr);
    if (!frame) {
        annotationTemplate_->CloseDocument();
        annotationTemplate_->ReportCreateFailure();
        return;
    }
    annotationTemplate_->SetDefaultTitle(doc);
    if (!doc->OnNewDocument()) {
        annotationTemplate_->CloseDocument();
        annotationTemplate_->ReportCreateFailure();
        return;
    }
    annotationTemplate_->InitialUpdateFrame(frame, doc, true);
}

void CZelApp::RunOpenFileDialog(bool addParent) {
    if (!annotationTemplate_)
        return;
    // Asked before the dialog appears, so the user does not choose a file in vain. Adding a parent
    // image keeps the current document and needs no question.
    if (!addParent && !annotationTemplate_->CanCloseCurrentDocument())
        return;
    const QString filter = CAnoDocTemplate::BuildOpenFilter(addParent);
    QFileDialog dialog(nullptr, QString(), QString(), filter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(GetDocumentExtension().mid(1));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString path = dialog.selectedFiles().front();
    if (addParent)
        annotationTemplate_->OpenIntoCurrentDocument(path, true);
    else
        annotationTemplate_->OpenDocumentFile(path, true);
}

void CZelApp::OnAppAbout() {
    // The widget with the focus becomes the parent; it may be null, and the dialog then has no
    // parent.
    CSplashDlog about(QApplication::focusWidget(), kAboutMinimumMs);
    about.exec();
}

void CZelApp::OnHelp() {
    // The desktop's browser shows the page; a missing page or one no program opens is said so.
    const std::string index = kv::GetInstallFolder() + "Help/index.html";
    // The path is captured by value because the callback may run after OnHelp has returned.
    kv::OpenWithShellWatched(index, [index] { kv::ShowHelperMessage(kv::kStrNoHelpViewer, index); });
}

/*
 * Runs the reader application from start-up to exit. InitInstance settles where settings live,
 * then tries to hand the file to a running reader; only if that doesn't happen does it build the
 * document templates, load settings, open the first document and begin serving hand-overs. Menu
 * commands arrive through OnCommand and mostly act on annotationTemplate_, asking it whether the
 * current document may close before replacing it. ExitInstance undoes this in a fixed order,
 * giving up the instance hand-over last.
 */
#include "reader/reader_app.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <stdexcept>

#include "annotation/contents/ano_user_settings.h"
#include "annotation/contents/content_sound.h"
#include "annotation/document/wave.h"
#include "annotation/sound/wave_player_wnd.h"
#include "annotation/window/ano_doc_template.h"
#include "base/file_kinds.h"
#include "base/helper_messages.h"
#include "base/instance_hand_over.h"
#include "base/reg_settings.h"
#include "base/shell_open.h"
#include "dialogs/file_save_dlog.h"
#include "dialogs/splash_dlog.h"
#include "image/pixel_store.h"
#include "metadata/tag_name_map.h"
#include "platform/command_ids.h"
#include "platform/registry.h"
#include "resources/string_table.h"
#include "ui/dialog_ex.h"
#include "ui/theme.h"
#include "ui/window_metrics.h"
#include "ui/zel_frame_wnd.h"
#include "viewer/viewer_doc_template.h"

namespace {

constexpr int kSplashMinimumMs = 2500;
constexpr int kAboutMinimumMs = 1000;
constexpr int kInstanceWaitMs = 200;
constexpr int kOpenFilterString = 6077;
constexpr int kPathTooLongString = 6254;
constexpr int kNewDocumentFailedString = 61700;
constexpr int kDocumentString = 129;
constexpr int kApplicationExit = 57665;
// The help page built into the program (resource 256).
const char kHelpResource[] = ":/reader/256.html";
// Used when the string table has no filter for the open dialog.
const char kDefaultOpenFilter[] = "Kavero Notaviser(*.PVN)|*.PVN||";

// The framework's own settings ("Recent File List") beside the program's sections.
class RegistryProfileStore : public fw::ProfileStore {
public:
    // The base ends in a backslash so a section name can be appended directly: key A, profile B
    // and section S give Software\A\B\S.
    RegistryProfileStore(const QString& key, const QString& profile)
        : base_(QStringLiteral("Software\\%1\\%2\\").arg(key, profile).toStdString()) {}
    // A missing value comes back as a null QString, which isEmpty() doesn't tell apart from a
    // stored empty one.
    QString GetString(const QString& section, const QString& entry) override {
        const auto v = kv::registry::GetString(kv::RegistryRoot::CurrentUser, base_ + section.toStdString(),
                                               entry.toStdString());
        return v ? QString::fromStdString(*v) : QString();
    }
    void SetString(const QString& section, const QString& entry, const QString& value) override {
        kv::registry::SetString(kv::RegistryRoot::CurrentUser, base_ + section.toStdString(),
                                entry.toStdString(), value.toStdString());
    }

private:
    std::string base_;
};

// One backslash-separated part of the registry names string; InitInstance takes part 1 as the key
// and part 2 as the profile.
QString RegistryPathPart(int index) {
    return QString::fromStdString(kv::GetResStringPart(kv::kRegistryNamesString, index, '\\'));
}

// write() may accept fewer bytes than asked: if 4 of 10 are taken, the loop goes on with the
// remaining 6. An interrupted call is retried, and a result of 0 counts as failure so the loop
// can't spin. An empty array succeeds without writing.
bool WriteAll(int fd, const QByteArray& bytes) {
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= n;
    }
    return true;
}

}  // namespace

CReaderApp::CReaderApp(const QStringList& arguments) : arguments_(arguments) {
    SetAppTitle(GetResourceStringPart(kDocumentString, 0));
}

CReaderApp::~CReaderApp() = default;

// The cast is unchecked and relies on the process's application object being a CReaderApp, as main
// creates it.
CReaderApp* CReaderApp::Instance() {
    return static_cast<CReaderApp*>(fw::Application::Instance());
}

// False once the file was handed to another reader or ExitInstance has dropped the object.
bool CReaderApp::HoldsInstanceLock() const {
    return handOver_ && handOver_->HoldsLock();
}

// Returns false when the start should go no further: the file was handed over, or no document or
// main window came up.
bool CReaderApp::InitInstance() {
    // Widgets need no global set-up and there is no component system to start.
    const QString registryKey = RegistryPathPart(1), profileName = RegistryPathPart(2);
    kv::SetFrameworkRegistryNames(registryKey.toStdString(), profileName.toStdString());
    // The store is in place before LoadStdProfileSettings, so the framework's settings can be read
    // through it.
    SetProfileStore(std::make_unique<RegistryProfileStore>(registryKey, profileName));
    LoadStdProfileSettings(4);
    fw::CommandLineInfo info = fw::ParseCommandLine(arguments_);
    // "-Embedding" and "-Automation" only keep the splash away: the reader has no other use for
    // a start without a window.
    if (info.shellCommand == fw::CommandLineInfo::FileNothing)
        info.shellCommand = fw::CommandLineInfo::FileNew;
    kv::SetRegistryRoot(kv::RegRoot::CurrentUser);
    kv::SetRegistryBaseFromString(kv::kSettingsBaseString);

    // Comes before the splash, the templates and the settings, so a start that hands its file over
    // shows nothing and leaves settingsLoaded_ false.
    if (IsAnotherInstanceRunning(info))
        return false;

    kv::RegisterClipboardFormats();

    // The object exists even when the splash is suppressed; only Create() depends on showSplash.
    splash_ = std::make_unique<CSplashDlog>(kSplashMinimumMs);
    if (info.showSplash)
        splash_->Create();

    // Read after RegisterClipboardFormats above, since both templates are given this id.
    const unsigned pathList = kv::GetClipboardFormatIds().PathList;
    // Every document opens view-only and read-only.
    annotationTemplate_ = new CAnoDocTemplate(pathList, true);
    viewerTemplate_ = new CViewerDocTemplate(pathList);
    annotationTemplate_->SetViewerTemplate(viewerTemplate_);
    AddDocTemplate(annotationTemplate_);
    AddDocTemplate(viewerTemplate_);

    CDialogEx::SetDialogColor(GetThemeSysColor(COLOR_BTNFACE));
    // Sounds of contents play through the one shared player.
    kv::theWavePlayer();
    kv::SetContentSoundPlayer({[](kv::CWave& wave) { return wave.Play(); },
                               [] {
                                   // The shared player is looked up at each stop rather than
                                   // captured, and it may be null.
                                   if (kv::WavePlayer* player = kv::WavePlayer::Shared())
                                       player->Reset();
                               }});
    // Lets ExitInstance save. A start that ended earlier must not write settings it never loaded
    // over the stored ones.
    settingsLoaded_ = true;
    LoadAnoUserSettings();
    kv::LoadExifRowTables();

    splash_.reset();  // waits out the rest of the splash's time unless it was clicked

    // Document types are registered by the installed desktop entry and MIME files.
    // A path opens through the templates' type match; without one the annotation window opens empty.
    if (info.shellCommand == fw::CommandLineInfo::FileNew) {
        // An empty path asks for a new, empty document. Starts without a command arrive here too,
        // since FileNothing was turned into FileNew above.
        if (!annotationTemplate_->OpenDocumentFile(QString(), true))
            return false;
    } else if (!ProcessShellCommand(info)) {
        return false;
    }
    fw::FrameWindow* main = MainWindow();
    if (!main)
        return false;
    main->show();
    main->update();
    // The window can open documents now: the hand-overs taken since the lock was ours, and those
    // still to come, open from the event loop.
    handOver_->Serve(
        [this] {
            // handOver_ is set here, because IsAnotherInstanceRunning keeps it whenever it returns
            // false. The count rises even when there is no window to bring forward.
            ++activations_;
            if (fw::FrameWindow* main = MainWindow())
                main->ActivateFrame();
        },
        [this](const QString& path) {
            OnExOpenFile(path);
            // True even if the document was refused or failed to open, as OnExOpenFile reports no
            // result.
            return true;
        });
    return true;
}

int CReaderApp::ExitInstance() {
    // Stops first, so no further file is taken in while the settings are being saved.
    if (handOver_)
        handOver_->StopListening();
    if (settingsLoaded_)
        SaveAnoUserSettings();
    // The code is kept in a local so the hand-over object can be released after the framework has
    // finished.
    const int code = fw::Application::ExitInstance();
    // Last, after everything is saved: a new reader never sees half-written settings.
    handOver_.reset();
    return code;
}

// Returns true when this process should end because another reader took the start. In every other
// role the object is kept, for HoldsInstanceLock and for Serve later on.
bool CReaderApp::IsAnotherInstanceRunning(const fw::CommandLineInfo& info) {
    handOver_ = std::make_unique<kv::InstanceHandOver>(QString::fromLatin1(kAppId));
    // Only an open command with a file name passes a path; any other start passes an empty one.
    const bool hasFile = info.shellCommand == fw::CommandLineInfo::FileOpen && !info.fileName.isEmpty();
    if (handOver_->Start(hasFile ? info.fileName : QString(), kInstanceWaitMs) !=
        kv::InstanceHandOver::Role::HandedOver)
        return false;
    // The running reader has this start's file: nothing more to do here.
    handOver_.reset();
    return true;
}

// Opens a path received from another start. An empty path falls back to the ExOpenFile setting,
// and if that is empty too nothing happens. The template is asked before opening, so a refusal
// leaves the current document as it was.
void CReaderApp::OnExOpenFile(const QString& handedPath) {
    QString path = handedPath;
    if (path.isEmpty())
        path = QString::fromStdString(kv::GetRegString(kv::kPreferenceSection, "ExOpenFile"));
    if (path.isEmpty() || !annotationTemplate_)
        return;
    if (!annotationTemplate_->CanReplaceCurrentDocumentWith(path))
        return;
    OpenDocumentFile(path);
}

// Resource strings hold several newline-separated parts: for string 129, part 0 is the application
// title and the filterExt part the file extension.
QString CReaderApp::GetResourceStringPart(int stringId, int index) {
    return QString::fromStdString(kv::GetResStringPart(static_cast<unsigned>(stringId), index, '\n'));
}

// Other file kinds can be opened but are silently kept out of the recent list.
void CReaderApp::AddToRecentFileList(const QString& path) {
    if (kv::IsPvnDocumentPath(path.toStdString()))
        fw::Application::AddToRecentFileList(path);
}

// Built on the first call and reused afterwards; a new command needs an entry here, or OnCommand
// passes it to the framework.
const kv::CommandMap<CReaderApp>& CReaderApp::CommandTable() {
    static const kv::CommandMap<CReaderApp> table = kv::CommandMap<CReaderApp>()
                                                        .on(ID_ANO_FILE_OPEN, &CReaderApp::OnFileOpen)
                                                        .on(ID_APP_HELP, &CReaderApp::OnHelp)
                                                        .on(ID_FILE_NEW, &CReaderApp::OnFileNew)
                                                        .on(ID_FILE_NEW_FRAME, &CReaderApp::OnNewFrame)
                                                        .on(ID_APP_ABOUT, &CReaderApp::OnAppAbout)
                                                        .on(kApplicationExit, &CReaderApp::OnAppExit)
                                                        .on(ID_PREFCHANGED, &CReaderApp::OnPrefChanged);
    return table;
}

bool CReaderApp::OnCommand(int id) {
    // Print setup (57606) is the framework's.
    return CommandTable().dispatch(*this, id) || fw::Application::OnCommand(id);
}

void CReaderApp::OnOpenRecentFile(int index) {
    // An index beyond the list is ignored.
    if (index < 0 || index >= RecentFiles().size() || !annotationTemplate_)
        return;
    // Copied before the close question, so a change to the list during it can't alter which file
    // opens.
    const QString path = RecentFiles().at(index);
    if (!annotationTemplate_->CanCloseCurrentDocument())
        return;
    annotationTemplate_->OpenDocumentFile(path, true);
}

void CReaderApp::OnFileNew() {
    // True means the active document took care of the request; otherwise the template opens an
    // empty one.
    if (RenewActiveDocument())
        return;
    if (annotationTemplate_)
        annotationTemplate_->OpenDocumentFile(QString(), true);
}

// The caller owns the dialog through the returned pointer, even though it has a Qt parent;
// destroying it also detaches it from that parent.
std::unique_ptr<QFileDialog> CReaderApp::MakeOpenDialog(QWidget* parent) {
    QString filter = QString::fromStdString(LoadResString(kOpenFilterString));
    if (filter.isEmpty())
        filter = QString::fromLatin1(kDefaultOpenFilter);
    auto dialog = std::make_unique<QFileDialog>(parent);
    // Qt's own dialog compares the patterns without case, so "*.PVN" lists "b.pvn" too.
    dialog->setOptions(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilters(CFileSaveDlog::ToNameFilters(filter));
    // mid(1) drops the leading dot, so ".ext" becomes "ext". Qt adds this suffix to a typed name
    // that has none.
    dialog->setDefaultSuffix(GetResourceStringPart(kDocumentString, fw::DocTemplate::filterExt).mid(1));
    return dialog;
}

// Returns true only when the template delivers a document; a refused path leaves the current one
// alone.
bool CReaderApp::OpenChosenPath(const QString& path) {
    if (!annotationTemplate_)
        return false;
    // The limit counts encoded bytes, not characters: in UTF-8, 1400 kana take 4200 bytes, above a
    // PATH_MAX of 4096. The comparison is >= because PATH_MAX includes the terminating null.
    if (QFile::encodeName(path).size() >= PATH_MAX) {
        MessageBox(QString::fromStdString(LoadResString(kPathTooLongString)));
        return false;
    }
    return annotationTemplate_->OpenDocumentFile(path, true) != nullptr;
}

void CReaderApp::OnFileOpen() {
    // Asked before the dialog appears, so the user doesn't pick a file only to have the current
    // document refuse to close.
    if (!annotationTemplate_ || !annotationTemplate_->CanCloseCurrentDocument())
        return;
    std::unique_ptr<QFileDialog> dialog = MakeOpenDialog(MainWindow());
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return;
    OpenChosenPath(dialog->selectedFiles().front());
}

// Copies the built-in page to a file an outside viewer can open, and returns its path, or an empty
// string on any failure.
QString CReaderApp::WriteHelpFile() {
    QFile resource(QString::fromLatin1(kHelpResource));
    if (!resource.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray page = resource.readAll();
    const std::string folder = kv::CTempFileStore::Folder();
    if (page.isEmpty() || folder.empty())
        return QString();
    const std::string path = folder + '/' + kHelpFileName;
    // An older page, or anything else put there under its name, goes first; a link is removed
    // itself, never followed.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return QString();
    // O_EXCL makes the open fail if something has appeared under the name since the unlink, so an
    // existing file is never written into. Mode 0600 keeps the page to this user.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return QString();
    const bool written = WriteAll(fd, page);
    // close() stands first so the descriptor is released even after a failed write, and because it
    // can report a late write error. A partial page is then removed.
    if (::close(fd) != 0 || !written) {
        ::unlink(path.c_str());
        return QString();
    }
    return QString::fromStdString(path);
}

void CReaderApp::OnHelp() {
    const QString path = WriteHelpFile();
    if (path.isEmpty())
        return;
    // The callback holds its own copy of the path, so it doesn't depend on this function's local.
    kv::OpenWithShellWatched(path.toStdString(), [this, page = path.toStdString()] {
        MessageBox(QString::fromStdString(kv::FormatHelperMessage(kv::kStrNoHelpViewer, page)));
    });
}

void CReaderApp::OnAppAbout() {
    // The splash window doubles as the about box, here run modally with a shorter minimum time.
    CSplashDlog about(MainWindow(), kAboutMinimumMs);
    about.exec();
}

// Ends the program by closing the main window, once the document agrees to close.
void CReaderApp::OnAppExit() {
    if (annotationTemplate_ && !annotationTemplate_->CanCloseCurrentDocument())
        return;
    if (fw::FrameWindow* main = MainWindow())
        main->close();
}

// Reuses the template's document and frame if they exist and creates only what is missing.
void CReaderApp::OnNewFrame() {
    if (!annotationTemplate_)
        return;
    // For failures once a document exists: it is closed before the message, so no half-made
    // document stays behind. The check for a missing document shows the message alone, having
    // nothing to close.
    const auto fail = [this] {
        annotationTemplate_->CloseDocument();
        MessageBox(QString::fromStdString(LoadResString(kNewDocumentFailedString)));
    };
    fw::Document* doc = annotationTemplate_->GetDocument();
    if (!doc)
        doc = annotationTemplate_->CreateNewDocument();
    if (!doc) {
        MessageBox(QString::fromStdString(LoadResString(kNewDocumentFailedString)));
        return;
    }
    fw::FrameWindow* frame = annotationTemplate_->GetFrame();
    if (!frame)
        frame = annotationTemplate_->CreateNewFrame(doc, nullptr);
    if (!frame) {
        fail();
        return;
    }
    annotationTemplate_->SetDefaultTitle(doc);
    // The frame gets its first update only after the document has initialised itself; a failure
    // here never reaches that step.
    if (!doc->OnNewDocument()) {
        fail();
        return;
    }
    annotationTemplate_->InitialUpdateFrame(frame, doc, true);
}

void CReaderApp::OnPrefChanged() {
    if (fw::FrameWindow* main = MainWindow())
        kv::PostCommand(main, ID_PREFCHANGEDMSG);
    // The annotation frame can be the main window itself; the comparison keeps it from getting the
    // message twice.
    if (annotationTemplate_ && annotationTemplate_->GetFrame() &&
        annotationTemplate_->GetFrame() != MainWindow())
        kv::PostCommand(annotationTemplate_->GetFrame(), ID_PREFCHANGEDMSG);
}

#pragma once
// The application object of the single-document framework: start-up and exit hooks, the
// document templates, the command line, the recent-file list and the one message-box path.

#include <QFont>
#include <QObject>
#include <QPointer>

#include <QString>
#include <QStringList>
#include "platform/framework/frame_window.h"

#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace fw {

class DocTemplate;
class Document;

// Message-box types and answers, numbered as the stored resources and callers expect.
enum : unsigned {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_ABORTRETRYIGNORE = 0x2,
    MB_YESNOCANCEL = 0x3,
    MB_YESNO = 0x4,
    MB_RETRYCANCEL = 0x5,
    MB_TYPEMASK = 0xF,
    MB_ICONHAND = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONEXCLAMATION = 0x30,
    MB_ICONASTERISK = 0x40,
    MB_ICONMASK = 0xF0,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };

struct MessageBoxRequest {
    QWidget* owner = nullptr;
    QString text;
    QString caption;
    unsigned type = MB_OK;
};
// Tests answer message boxes without a window: the hook receives the request and returns the
// button. An empty hook restores the real box.
using MessageBoxHook = std::function<int(const MessageBoxRequest&)>;
void SetMessageBoxHook(MessageBoxHook hook);
// Shows a modal box (or asks the hook). Buttons and icon follow `type`. A request without an owner
// gets the asking window, so the box is centred over it.
int ShowMessageBox(const MessageBoxRequest& request);
// The window a message box belongs to: the modal dialog that runs, else the window the user last
// pressed a key or button in (a popup menu counts as the window it belongs to, a dialog closed
// since as the window that opened it), else the active
// window, else the main window. Without a window manager Qt may know no active window at all.
QWidget* AskingWindow();

// The font dialog (Qt's own, not the desktop's): tests answer it through the hook, which may change
// the font and returns true for OK.
using FontDialogHook = std::function<bool(QFont& font)>;
void SetFontDialogHook(FontDialogHook hook);
bool ChooseFont(QWidget* owner, QFont& font);

// What the command line asks for. Only "-" starts a switch and "--" ends the switches: a leading
// "/" is an ordinary path here.
struct CommandLineInfo {
    enum ShellCommand { FileNew, FileOpen, FileNothing };
    ShellCommand shellCommand = FileNew;
    QString fileName;
    bool showSplash = true;
    bool runEmbedded = false;
    bool runAutomated = false;
};
CommandLineInfo ParseCommandLine(const QStringList& arguments);

// Key-value storage behind the framework's own settings ("Recent File List", "Settings").
// The application supplies it; without one the settings live only in memory.
class ProfileStore {
public:
    virtual ~ProfileStore() = default;
    virtual QString GetString(const QString& section, const QString& entry) = 0;
    virtual void SetString(const QString& section, const QString& entry, const QString& value) = 0;
};

class Application : public QObject {
    Q_OBJECT
public:
    Application();
    ~Application() override;
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // The one application object of the process (null before it is constructed).
    static Application* Instance();

    // Runs InitInstance, the event loop when it succeeded, then ExitInstance; returns the exit code.
    int Run();

    virtual bool InitInstance() { return true; }
    virtual int ExitInstance();
    virtual void AddToRecentFileList(const QString& path);
    virtual int DoMessageBox(const QString& text, unsigned type, unsigned helpId);
    int MessageBox(const QString& text, unsigned type = MB_OK) { return DoMessageBox(text, type, 0); }

    // Commands routed to the application after the frames, views and documents declined them.
    virtual bool OnCommand(int id);
    // A recent file chosen from a menu (index from 0); the default opens it through the templates.
    virtual void OnOpenRecentFile(int index);

    QString AppTitle() const { return appTitle_; }
    void SetAppTitle(const QString& title) { appTitle_ = title; }

    // Framework settings.
    void SetProfileStore(std::unique_ptr<ProfileStore> store);
    ProfileStore* Profile() const { return profile_.get(); }
    void LoadStdProfileSettings(int maxRecentFiles);
    // Writes the recent-file list when it changed since it was loaded.
    void SaveStdProfileSettings();
    const QStringList& RecentFiles() const { return recentFiles_; }

    // Document manager: the templates belong to it and go with it.
    void AddDocTemplate(DocTemplate* docTemplate);
    const std::vector<std::unique_ptr<DocTemplate>>& DocTemplates() const { return templates_; }
    // Opens the path with the template that takes it best (a document already open is only brought
    // forward; ties go to the first template); null on failure.
    virtual Document* OpenDocumentFile(const QString& path);
    virtual bool ProcessShellCommand(const CommandLineInfo& info);
    virtual void OnFileNew();
    // New in a frame that shows a document: the document, once its changes are dealt with, starts
    // again under its default title. False when the active window shows no document.
    bool RenewActiveDocument();
    // Asked before the main window closes: may every document go? The default asks each one.
    virtual bool SaveAllModified();
    // Closes every document and its frame (at exit, after the user agreed).
    void CloseAllDocuments();

    FrameWindow* MainWindow() const { return mainWindow_; }
    void SetMainWindow(FrameWindow* frame) { mainWindow_ = frame; }

private:
    static Application* instance_;
    QString appTitle_;
    std::unique_ptr<ProfileStore> profile_;
    QStringList recentFiles_;
    int maxRecentFiles_ = 0;
    bool recentDirty_ = false;
    std::vector<std::unique_ptr<DocTemplate>> templates_;
    QPointer<FrameWindow> mainWindow_;
};

}  // namespace fw

#pragma once
// The main program's application object: start-up and shutdown in their fixed order, the single
// running instance and the hand-over from a second start, the three document templates, the
// application-wide commands and every message box of the program.

#include <QString>
#include <QStringList>

#include <memory>

#include "platform/commands.h"
#include "platform/framework/application.h"

class CAnoDocTemplate;
class CMainDocTemplate;
class CSplashDlog;
class CViewerDocTemplate;

namespace kv {
class InstanceHandOver;
}  // namespace kv

class CZelApp : public fw::Application {
    Q_OBJECT
public:
    // The name of the single-instance lock.
    static constexpr const char* kAppId = "Velmora.KN";

    explicit CZelApp(const QStringList& arguments = QStringList());
    ~CZelApp() override;

    static CZelApp* Instance();

    bool InitInstance() override;
    int ExitInstance() override;
    void AddToRecentFileList(const QString& path) override;
    // Recent documents open in the annotation window, after its save question.
    void OnOpenRecentFile(int index) override;
    int DoMessageBox(const QString& text, unsigned type, unsigned helpId) override;
    bool OnCommand(int id) override;
    void OnFileNew() override;
    bool ProcessShellCommand(const fw::CommandLineInfo& info) override;

    // Opens a file in the annotation window (into the current document when asked); nonzero on
    // success, 0 on failure or while another such open runs.
    int OpenInAnnotationWindow(const QString& path, bool intoCurrent, int32_t openOption);
    // Opens an image in the viewer; 0 when the viewer already shows it (it is brought forward).
    int OpenInViewer(const QString& path);
    // Asks the browser, the annotation window and the viewer in turn; the first refusal wins.
    bool CanCloseAllFrames();
    // Posts the command to each of the three windows that exists.
    void BroadcastCommand(int id);
    void EnableAllFrames(bool enable);

    // Part `index` of the registry names ("SOFTWARE\Kavero\7321" at backslashes) or of a string
    // resource (at newlines); std::invalid_argument outside the parts.
    static QString GetRegistryPathPart(int index);
    static QString GetResourceStringPart(int stringId, int index);
    static QString GetDocumentExtension();
    static fw::Document* FindOpenDocumentByPath(fw::DocTemplate* docTemplate, const QString& path);

    CMainDocTemplate* BrowserTemplate() const { return browserTemplate_; }
    CAnoDocTemplate* AnnotationTemplate() const { return annotationTemplate_; }
    CViewerDocTemplate* ViewerTemplate() const { return viewerTemplate_; }
    fw::FrameWindow* CommandLineFrame() const { return commandLineFrame_; }
    bool HoldsInstanceLock() const;

    // The steps start-up and shutdown ran, in order (also appended to $KAVERO_TRACE_FILE when set).
    const QStringList& Trace() const { return trace_; }

private:
    void TraceStep(const QString& step);
    bool CheckSingleInstance(const fw::CommandLineInfo& info);
    // Opens the path a later start handed over (else the stored one); false while another open of
    // the annotation window runs, so the hand-over keeps it for later.
    bool OnExOpenFile(const QString& handedPath);
    // Offers the hand-overs kept during an open of the annotation window again.
    void ResumeHandOvers();
    void OnExOpenFileCommand();
    void OnFileOpen();
    void OnAddParentImage();
    void OnPrefChanged();
    void OnCMChanged();
    static const kv::CommandMap<CZelApp>& CommandTable();
    void OnAnoDocSaved();
    void OnNewAnnotationWindow();
    void RunOpenFileDialog(bool addParent);
    void OnAppAbout();
    void OnHelp();

    QStringList arguments_;
    QStringList trace_;
    CMainDocTemplate* browserTemplate_ = nullptr;
    CAnoDocTemplate* annotationTemplate_ = nullptr;
    CViewerDocTemplate* viewerTemplate_ = nullptr;
    std::unique_ptr<kv::InstanceHandOver> handOver_;
    std::unique_ptr<CSplashDlog> splash_;
    fw::FrameWindow* commandLineFrame_ = nullptr;
    // Start-up got as far as loading the settings that shutdown saves.
    bool settingsLoaded_ = false;
};

// Start and stop of the movie layer; it needs no global set-up, so both always succeed.
void StartQuickTime();
void StopQuickTime();

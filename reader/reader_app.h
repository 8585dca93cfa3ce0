#pragma once
// The reader program's application object: a view-only second program beside the main one. It
// opens PVN documents in the annotation window and image contents in the viewer, keeps its own
// settings and recent files, runs once per user and opens its help page in the desktop's browser.

#include <QString>
#include <QStringList>

#include <memory>

#include "platform/commands.h"
#include "platform/framework/application.h"

class CAnoDocTemplate;
class CSplashDlog;
class CViewerDocTemplate;
class QFileDialog;
class QWidget;

namespace kv {
class InstanceHandOver;
}  // namespace kv

class CReaderApp : public fw::Application {
    Q_OBJECT
public:
    // The name of the single-instance lock and socket.
    static constexpr const char* kAppId = "Velmora.KNReader";
    // The help page's file name in the private temporary folder.
    static constexpr const char* kHelpFileName = "KN2_Reader.html";

    explicit CReaderApp(const QStringList& arguments = QStringList());
    ~CReaderApp() override;

    static CReaderApp* Instance();

    bool InitInstance() override;
    int ExitInstance() override;
    // Only PVN documents enter the list, whatever the case of their extension.
    void AddToRecentFileList(const QString& path) override;
    void OnOpenRecentFile(int index) override;
    bool OnCommand(int id) override;
    void OnFileNew() override;

    // Field `index` of a newline-separated string resource; std::invalid_argument outside them.
    static QString GetResourceStringPart(int stringId, int index);
    // The open dialog of command 314: Qt's own dialog with the filter of string 6077.
    static std::unique_ptr<QFileDialog> MakeOpenDialog(QWidget* parent);
    // Opens a chosen path in the annotation window; a path of PATH_MAX bytes or more shows 6254.
    bool OpenChosenPath(const QString& path);
    // Writes the built-in help page afresh into the private temporary folder; empty on failure.
    static QString WriteHelpFile();

    CAnoDocTemplate* AnnotationTemplate() const { return annotationTemplate_; }
    CViewerDocTemplate* ViewerTemplate() const { return viewerTemplate_; }
    bool HoldsInstanceLock() const;
    // The first of the recent-file commands of the File menu.
    static constexpr int kRecentFileFirst = 57616;

    // Activations served for later starts of the reader.
    int Activations() const { return activations_; }

private:
    // True when another reader runs and took this start's file, if any. A reader that neither
    // answers nor lets go leaves this start to run on its own, so its file is shown either way.
    bool IsAnotherInstanceRunning(const fw::CommandLineInfo& info);
    // Opens the path a later start handed over (else the stored one), as its command line would;
    // a file that cannot be read leaves the shown document as it is.
    void OnExOpenFile(const QString& handedPath);
    static const kv::CommandMap<CReaderApp>& CommandTable();
    void OnFileOpen();
    void OnHelp();
    void OnAppAbout();
    void OnAppExit();
    void OnNewFrame();
    void OnPrefChanged();

    QStringList arguments_;
    CAnoDocTemplate* annotationTemplate_ = nullptr;
    CViewerDocTemplate* viewerTemplate_ = nullptr;
    std::unique_ptr<kv::InstanceHandOver> handOver_;
    std::unique_ptr<CSplashDlog> splash_;
    bool settingsLoaded_ = false;
    int activations_ = 0;
};

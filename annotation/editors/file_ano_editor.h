#pragma once

// The sound and image tabs under the annotation window's photo: a folder list to pick a file from
// (folders first, then the files of the editor's kinds), Up to the parent folder and, at the top,
// the list of drives ("/" and the user's mounted volumes). The sound editor previews or records a
// WAV file; the image editor shows a preview of the picked picture. Each remembers its folder.

#include "annotation/document/wave.h"
#include "annotation/editors/ano_editor.h"
#include "image/dib_bitmap.h"

#include <QIcon>
#include <QListWidget>
#include <QStandardPaths>

#include <functional>
#include <string>
#include <vector>

namespace kv {

// One folder's listing. The empty folder stands for the list of drives.
class CFolderListing {
public:
    void SetFolder(const std::string& folder);
    const std::string& Folder() const { return folder_; }
    void SetExtensions(std::vector<std::string> extensions);
    const std::vector<std::string>& Extensions() const { return extensions_; }
    void Refresh();
    // The parent folder; from the root "/" the drive list; from the drive list the drive list.
    void GoUp();
    const std::vector<std::string>& Files() const { return files_; }
    const std::vector<std::string>& SubFolders() const { return folders_; }

private:
    std::string folder_;
    std::vector<std::string> extensions_;
    std::vector<std::string> files_;
    std::vector<std::string> folders_;
};

// A drive of the drive list as the list shows it: the mount's full path, so two cards of the same
// name stay apart, with the volume label beside it where there is one.
QString DriveItemText(const std::string& root, const QString& label);

// The one-column list of a listing: sub-folders first, then files, each with its desktop icon.
class CFileListCtrl : public QListWidget {
    Q_OBJECT
public:
    static constexpr int kPathRole = Qt::UserRole;
    static constexpr int kFolderRole = Qt::UserRole + 1;

    explicit CFileListCtrl(QWidget* parent = nullptr);
    void Fill(const CFolderListing& listing);
    // Selects and focuses the items of `path` (case ignored), deselects the others; an empty path
    // deselects all.
    void SelectPath(const std::string& path, bool scroll);
    // The selected item's path when it is a file, else empty.
    std::string GetSelectedFile() const;
    static std::string PathOf(const QListWidgetItem* item);
    static bool IsFolderItem(const QListWidgetItem* item);
};

// The file editors' button icons, 16 x 16 and 32 x 32, drawn like the tool bar's art: 4067 play,
// 4068 up, 4069 stop, 4070 record; a null icon for any other id.
QIcon FileEditorIcon(int id);

class CFileAnoEditor : public CAnoEditor {
    Q_OBJECT
public:
    enum ControlId { kUpButton = 1076, kFileList = 1077 };

    CFileAnoEditor(int templateId, QWidget* parent);

    // Fills the extensions, picks the start folder and lists it. Run once after construction.
    void Initialize();

    bool CanExecute(int id) const override;
    int Execute(int) override { return 0; }
    QString GetText() override;
    // Nothing selected.
    void Clear() override;
    int OnDeleteKey() override { return 0; }

    const CFolderListing& Listing() const { return listing_; }
    CFileListCtrl* List() const { return list_; }
    CButtonEx* UpButton() const { return up_; }
    void GoUp();
    void OpenItem(QListWidgetItem* item);
    void ShowFolder(const std::string& folder);

protected:
    virtual std::vector<std::string> GetExtensions() const = 0;
    virtual std::string GetDefaultFolder() const = 0;
    virtual void OnOpenFile(const std::string& path) = 0;
    virtual void OnFolderChanged() = 0;
    virtual void OnSelectionChanged() { UpdateButtons(); }
    void OnClear() override;
    void showEvent(QShowEvent* event) override;
    // Where a list starts without a document: the folder a setting names, else the user's folder
    // of that kind, else home; never the program's or the working folder, where no user keeps
    // sounds or pictures.
    static std::string StartFolder(const char* setting, QStandardPaths::StandardLocation kind);
    static void SaveFolderSetting(const char* name, const std::string& folder);

    CFolderListing listing_;
    CFileListCtrl* list_ = nullptr;
    CButtonEx* up_ = nullptr;
};

class CSoundAnoEditor : public CFileAnoEditor {
    Q_OBJECT
public:
    enum SoundControl { kStopButton = 1078, kRecordButton = 1082, kPlayButton = 1075 };
    // The recording dialog, run modally with the editor as owner on the editor's sound; 1 when
    // the user kept the recording. The program's recording dialog unless set.
    using RecordDialog = std::function<int(QWidget* owner, CWave& wave)>;
    static void SetRecordDialog(RecordDialog dialog);
    // What the recording-folder check asks of the system beside the folder's mode bits: whether
    // access() lets the process write the folder, and whether the process is root. Tests run as
    // root and answer for another user; empty restores the system's answers.
    struct WriteAccess {
        bool accessAllowsWrite = false;
        bool root = false;
    };
    using WriteAccessProbe = std::function<WriteAccess(const std::string& folder)>;
    static void SetWriteAccessProbe(WriteAccessProbe probe);

    explicit CSoundAnoEditor(QWidget* parent = nullptr);
    ~CSoundAnoEditor() override;

    int GetKind() const override { return 2; }
    void Layout() override;
    void UpdateButtons() override;
    // Also silences the sound it was playing.
    void Clear() override;
    int GetMinHeight() const override;

    void Play();
    void Record();
    // Called when the player returns the sound's last buffer.
    void OnPlayEnd() { UpdateButtons(); }
    CButtonEx* PlayButton() const { return play_; }
    CButtonEx* RecordButton() const { return record_; }
    const CWave& Wave() const { return wave_; }

protected:
    std::vector<std::string> GetExtensions() const override { return {"wav"}; }
    std::string GetDefaultFolder() const override {
        return StartFolder("SoundAnoDefault", QStandardPaths::MusicLocation);
    }
    void OnOpenFile(const std::string& path) override;
    void OnFolderChanged() override { UpdateButtons(); }

private:
    class PlayEndListener : public CWaveListener {
    public:
        explicit PlayEndListener(CSoundAnoEditor* editor) : editor_(editor) {}
        void OnPlayEnd(CWave*) override { editor_->OnPlayEnd(); }

    private:
        CSoundAnoEditor* editor_;
    };

    // Writes the recording as a new "New.wav" of the shown folder when it can be written, else of
    // the user's sound folder; the path, or empty.
    std::string SaveRecording();

    CButtonEx* record_ = nullptr;
    CButtonEx* play_ = nullptr;
    CButtonEx* stop_ = nullptr;
    CWave wave_;
    PlayEndListener listener_{this};
};

class CImageAnoEditor : public CFileAnoEditor {
    Q_OBJECT
public:
    static constexpr int kPreviewFrame = 2218;

    explicit CImageAnoEditor(QWidget* parent = nullptr);
    ~CImageAnoEditor() override;

    int GetKind() const override { return 3; }
    void Layout() override;
    int GetMinHeight() const override;

    QRect PreviewFrame() const { return frame_; }
    const CDibBitmap& Preview() const { return preview_; }
    // Where the preview is drawn inside the frame.
    QRect PreviewRect() const;

protected:
    std::vector<std::string> GetExtensions() const override {
        return {"BMP", "TIF", "TIFF", "JPG", "JPE", "JPEG"};
    }
    std::string GetDefaultFolder() const override {
        return StartFolder("ImageAnoDefault", QStandardPaths::PicturesLocation);
    }
    void OnOpenFile(const std::string&) override {}
    void OnFolderChanged() override;
    void OnSelectionChanged() override;
    void OnAdd() override;
    void OnClear() override;
    void paintEvent(QPaintEvent* event) override;

private:
    QRect frame_;
    CDibBitmap preview_;
};

// 0 JPEG, 1 TIFF, 2 raw ("VRW"), 3 anything else, by the extension in any case.
int GetImageFileKind(const std::string& path);

// The preview of an image file: the camera's ".THM" companion, else the Exif thumbnail, else the
// image decoded and reduced into the box, else black 64 x 64.
class CPreviewMaker {
public:
    CPreviewMaker(std::string importerPattern, int width, int height)
        : pattern_(std::move(importerPattern)), width_(width), height_(height) {}
    void MakePreview(const std::string& path, CDibBitmap& picture) const;
    bool FromThmFile(const std::string& path, CDibBitmap& picture) const;
    bool FromExifThumbnail(const std::string& path, CDibBitmap& picture) const;
    bool FromImage(const std::string& path, CDibBitmap& picture) const;

private:
    std::string pattern_;
    int width_;
    int height_;
};

}  // namespace kv

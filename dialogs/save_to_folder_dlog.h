#pragma once
// The target folder of a batch (resized images, an HTML export) on the folder tree, with a new-folder
// button and in-place renaming. Beside the tree it can offer a file type, a JPEG compression, a bit
// depth and a rename with prefix and first serial number; callers that need only the folder open it
// in the compact layout, which leaves those options outside the window.

#include <QString>
#include <QStringList>

#include "ui/dialog_ex.h"

class CButtonEx;
class CByteLimitEdit;
class CShellTreeCtrl;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSlider;
class ShellTreeItem;

enum SaveToFolderControlId : int { kIdFileTypeLabel = 2072, kIdFileType = 2095, kIdRenameCheck = 2045 };

class CSaveToFolderDlog : public CDialogEx {
    Q_OBJECT
public:
    static constexpr int kPrefixBytes = 10;
    static constexpr int kNumberBytes = 5;

    // `quality` (1 to 100) changes only on OK. `folder` follows the selection while the dialog is
    // open; an empty one starts at the folder chosen last in this run.
    CSaveToFolderDlog(const QStringList& typeNames, int startType, int* quality, int sourceBits,
                      QString* folder, bool forceRename, bool fullLayout, QWidget* parent = nullptr);

    // After IDOK.
    int FileType() const { return fileType_; }
    int BitDepthChoice() const { return bitDepth_; }
    bool RenameChecked() const { return rename_; }
    QString Prefix() const { return prefix_; }
    QString FirstNumber() const { return firstNumber_; }

    // The values the next dialog of this run starts with; ResetKeptValues restores the first ones.
    static QString LastPrefix();
    static QString LastFirstNumber();
    static QString LastFolder();
    static void ResetKeptValues();

    CShellTreeCtrl* Tree() const { return tree_; }
    CButtonEx* OkButton() const { return ok_; }
    CButtonEx* CancelButton() const { return cancel_; }
    QPushButton* NewFolderButton() const { return newFolder_; }
    QComboBox* TypeList() const { return typeList_; }
    QSlider* QualitySlider() const { return slider_; }
    QRadioButton* Bits48() const { return bits48_; }
    QCheckBox* RenameCheck() const { return renameCheck_; }
    CByteLimitEdit* PrefixEdit() const { return prefixEdit_; }
    CByteLimitEdit* NumberEdit() const { return numberEdit_; }

protected:
    bool OnInitDialog() override;

private:
    void ApplyLayout();
    void ReadData();
    void ShowData();
    void UpdateControls();
    void OnSliderMoved(int position);
    void OnEndLabelEdit(ShellTreeItem* item, const QString& text);
    void OnNewFolder();
    void OnOk();

    QStringList typeNames_;
    int startType_;
    int* quality_;
    int sourceBits_;
    QString* folder_;
    bool forceRename_;
    bool fullLayout_;
    int fileType_ = 0;
    int bitDepth_ = 1;
    bool rename_ = false;
    QString prefix_;
    QString firstNumber_;
    int sliderPos_;

    CShellTreeCtrl* tree_;
    QPushButton* newFolder_;
    CButtonEx* ok_;
    CButtonEx* cancel_;
    QComboBox* typeList_;
    QList<QWidget*> jpegControls_;
    QList<QWidget*> bitControls_;
    QList<QWidget*> renameControls_;
    QSlider* slider_;
    QLabel* sliderValue_;
    QRadioButton* bits24_;
    QRadioButton* bits48_;
    QCheckBox* renameCheck_;
    CByteLimitEdit* prefixEdit_;
    CByteLimitEdit* numberEdit_;
};

#pragma once
// The save-as dialog for images: the program's own file dialog (never the desktop's, so the panel
// below can be added) with a JPEG compression slider and a 24-bit/48-bit choice for TIFF. On OK
// a name without the extension of any listed type gets the chosen type's. The dialog asks nothing
// about existing files; the caller asks with ConfirmOverwrite once the name is final.

#include <QFileDialog>
#include <QString>
#include <string_view>

class QLabel;
class QRadioButton;
class QSlider;

// Controls of the appended panel.
enum FileSaveControlId : int {
    kIdBits24 = 2001,
    kIdBits48 = 2002,
    kIdLowCompression = 2117,
    kIdQualityLabel = 2160,
    kIdQualitySlider = 2161,
    kIdHighCompression = 2172,
    kIdQualityValue = 2229,
    kIdBitDepthLabel = 2301,
};

class CFileSaveDlog : public QFileDialog {
    Q_OBJECT
public:
    // `quality` (1 to 100) is written whenever the slider moves; `sourceBits` is the bits per
    // pixel of the image to save and `defaultExt` its extension (with or without the dot), which
    // picks the filter shown first. `filter` is "description|patterns|...|" with patterns such
    // as "*.JPG;*.JPEG". The dialog never asks about overwriting, whatever `options` say.
    CFileSaveDlog(int* quality, int sourceBits, const QString& defaultExt, const QString& fileName,
                  QFileDialog::Options options, const QString& filter, QWidget* parent = nullptr);

    // IDOK or IDCANCEL. A name the file system cannot take is refused with a message and the
    // dialog comes back.
    int DoModal();

    // After OK: the chosen path with an extension of a listed type, and the bit depth (0 for
    // 24-bit, 1 for 48-bit).
    QString GetPathName() const { return path_; }
    int BitDepthChoice() const { return bitDepth_; }

    // The 1-based number of the filter shown now.
    int SelectedFilterIndex() const;
    // The 1-based number of the first filter one of whose extensions contains `extension`,
    // compared without case ("TIF" finds "*.TIFF"); 0 when none does.
    static int FindFilterIndex(const QString& filter, const QString& extension);
    // `path` as it stays when its extension is one of any filter's (the type it names is written),
    // else with a dot and filter `index`'s first extension, as the filter spells it, appended.
    static QString AppendFilterExtension(const QString& path, const QString& filter, int index);
    // The filter text as the dialog lists it: one "description (*.A *.B)" per filter.
    static QStringList ToNameFilters(const QString& filter);

    QSlider* QualitySlider() const { return slider_; }
    QLabel* QualityValue() const { return value_; }
    QRadioButton* Bits24() const { return bits24_; }
    QRadioButton* Bits48() const { return bits48_; }
    QWidget* OptionPanel() const { return panel_; }

private:
    void BuildOptionPanel();
    void OnSliderMoved(int position);
    void ReadBitDepth();
    void UpdateOptionControls();

    int* quality_;
    int sourceBits_;
    QString sourceExt_;
    QString filter_;
    QString path_;
    int bitDepth_ = 1;
    QWidget* panel_ = nullptr;
    QLabel* qualityLabel_ = nullptr;
    QSlider* slider_ = nullptr;
    QLabel* value_ = nullptr;
    QLabel* low_ = nullptr;
    QLabel* high_ = nullptr;
    QLabel* bitLabel_ = nullptr;
    QRadioButton* bits24_ = nullptr;
    QRadioButton* bits48_ = nullptr;
};

// Before writing over `path`: true when nothing is there or the user agrees to replace it.
bool ConfirmOverwrite(const QString& path);

// The folder a save dialog opens in: the folder of the document's file when it has one, else the
// folder last used for this dialog (the user's setting `settingName`), else the pictures folder.
QString SaveDialogFolder(const QString& documentPath, std::string_view settingName);
// Keeps `folder` as the one last used for the dialog.
void RememberSaveDialogFolder(std::string_view settingName, const QString& folder);

/*
 * Extends Qt's file dialog with a panel for JPEG compression and TIFF bit depth, and turns the
 * user's choice into a final path. File types come as a string of description and pattern fields
 * split by '|', and a 1-based index into it ties the selected type to its extensions. A change of
 * type re-evaluates which panel controls apply. DoModal repeats the dialog until the path fits the
 * file system or the user cancels; asking about an existing file and remembering the folder are
 * separate functions for the caller.
 */
#include "dialogs/file_save_dlog.h"

#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSlider>
#include <QStandardPaths>

#include <climits>
#include <string>
#include <vector>

#include "base/path_helpers.h"
#include "base/reg_settings.h"
#include "platform/framework/application.h"
#include "ui/dialog_data.h"
#include "ui/window_helpers.h"
#include "ui/window_metrics.h"

namespace {

// The panel's controls in dialog units, from the panel's top-left corner.
constexpr QSize kPanelSize(275, 32);

// An empty list is the single sign that the index names no usable filter, whatever a failed lookup
// left behind; the scan in AppendFilterExtension stops on it.
std::vector<std::string> FilterExtensions(const QString& filter, int index) {
    std::vector<std::string> list;
    if (!kv::GetFilterExtensions(filter.toStdString(), index, list, '|')) {
        list.clear();
    }
    return list;
}

// An extension that names a real type, not a wildcard of a catch-all filter.
bool IsPlainExtension(const std::string& extension) {
    return !extension.empty() && extension.find_first_of("*?") == std::string::npos;
}

// Whether the file system takes the path: each name within NAME_MAX bytes, the whole within
// PATH_MAX.
bool FitsFileSystem(const QString& path) {
    const QByteArray encoded = QFile::encodeName(path);
    // PATH_MAX counts the terminating NUL, so a path of exactly that many bytes is already too
    // long.
    if (encoded.size() >= PATH_MAX) {
        return false;
    }
    for (const QByteArray& name : encoded.split('/')) {
        // Counted in encoded bytes, not characters: 86 kana of three UTF-8 bytes each make 258
        // bytes, too many where NAME_MAX is 255.
        if (name.size() > NAME_MAX) {
            return false;
        }
    }
    return true;
}

}  // namespace

CFileSaveDlog::CFileSaveDlog(int* quality, int sourceBits, const QString& defaultExt, const QString& fileName,
                             QFileDialog::Options options, const QString& filter, QWidget* parent)
    : QFileDialog(parent), quality_(quality), sourceBits_(sourceBits), filter_(filter) {
    // Qt's own dialog is needed because the panel is added to its grid layout. Its overwrite
    // question is off because it would test the typed name, before DoModal has added an extension.
    setOptions(options | QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite);
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    sourceExt_ = defaultExt.toUpper();
    if (sourceExt_.startsWith(QLatin1Char('.'))) {
        sourceExt_.remove(0, 1);
    }
    const QStringList names = ToNameFilters(filter);
    setNameFilters(names);
    // A raw image is saved as TIFF unless the user picks another type.
    const int start =
        FindFilterIndex(filter, sourceExt_ == QLatin1String("VRW") ? QStringLiteral("TIFF") : sourceExt_);
    // Filter indexes count from 1 and 0 means not found. The upper bound matters because
    // ToNameFilters may stop before the end of the string.
    if (start >= 1 && start <= names.size()) {
        selectNameFilter(names.at(start - 1));
    }
    if (!fileName.isEmpty()) {
        selectFile(fileName);
    }
    BuildOptionPanel();
    connect(this, &QFileDialog::filterSelected, this, [this] {
        ReadBitDepth();
        UpdateOptionControls();
    });
}

void CFileSaveDlog::BuildOptionPanel() {
    panel_ = new QWidget(this);
    panel_->setFixedSize(DialogUnitsToPixels(kPanelSize));
    auto place = [this](QWidget* w, const QRect& du, int id) {
        w->setGeometry(DialogUnitsToPixels(du));
        SetControlId(w, id);
    };
    qualityLabel_ = new QLabel(QStringLiteral("圧縮率:"), panel_);
    place(qualityLabel_, QRect(2, 6, 28, 8), kIdQualityLabel);
    slider_ = new QSlider(Qt::Horizontal, panel_);
    place(slider_, QRect(31, 2, 100, 15), kIdQualitySlider);
    value_ = new QLabel(QStringLiteral("100"), panel_);
    place(value_, QRect(135, 5, 16, 11), kIdQualityValue);
    low_ = new QLabel(QStringLiteral("低圧縮"), panel_);
    place(low_, QRect(28, 20, 39, 8), kIdLowCompression);
    high_ = new QLabel(QStringLiteral("高圧縮"), panel_);
    place(high_, QRect(116, 20, 30, 8), kIdHighCompression);
    bitLabel_ = new QLabel(QStringLiteral("ビット長"), panel_);
    place(bitLabel_, QRect(157, 7, 29, 8), kIdBitDepthLabel);
    bits24_ = new QRadioButton(QStringLiteral("24Bit"), panel_);
    place(bits24_, QRect(188, 5, 31, 10), kIdBits24);
    bits48_ = new QRadioButton(QStringLiteral("48Bit"), panel_);
    place(bits48_, QRect(219, 5, 31, 10), kIdBits48);

    // The slider sits 2 pixels right of its label, centred on it.
    const QRect label = qualityLabel_->geometry();
    QRect r = slider_->geometry();
    // QRect::right() is the last pixel inside, hence the extra 1: a label ending at pixel 59 puts
    // the slider at 62, with 60 and 61 free.
    r.moveLeft(label.right() + 1 + 2);
    r.moveTop(label.center().y() - r.height() / 2);
    slider_->setGeometry(r);

    slider_->setRange(1, 100);
    // The slider shows compression, the reverse of quality: quality 75 stands at 26 and quality
    // 100 at 1, which is also the start without a quality pointer. The range has to be set first,
    // since the default maximum of 99 would cut off a value of 100. The signal is connected
    // afterwards, so setting the start value does not write to the caller's quality.
    slider_->setValue(101 - (quality_ ? *quality_ : 100));
    value_->setText(QString::number(slider_->value()));
    connect(slider_, &QSlider::valueChanged, this, &CFileSaveDlog::OnSliderMoved);
    (bitDepth_ == 0 ? bits24_ : bits48_)->setChecked(true);
    // The two buttons share a parent and exclude each other, so a change of either one toggles
    // this one, and a single connection is enough.
    connect(bits24_, &QRadioButton::toggled, this, &CFileSaveDlog::ReadBitDepth);

    // Below the dialog's own controls, across its whole width.
    if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
        // rowCount() is the first row past the existing ones, so nothing already in the grid is
        // covered.
        grid->addWidget(panel_, grid->rowCount(), 0, 1, grid->columnCount(), Qt::AlignLeft);
    }
    UpdateOptionControls();
}

// Reverses the mapping of BuildOptionPanel: position 26 gives quality 75. The caller's value
// follows the slider at once, without waiting for OK.
void CFileSaveDlog::OnSliderMoved(int position) {
    value_->setText(QString::number(position));
    if (quality_) {
        *quality_ = 101 - position;
    }
}

void CFileSaveDlog::ReadBitDepth() {
    bitDepth_ = bits48_->isChecked() ? 1 : 0;
}

// 1-based like the indexes of FindFilterIndex; when the selected filter is not in the list,
// indexOf gives -1 and the result is 0.
int CFileSaveDlog::SelectedFilterIndex() const {
    return static_cast<int>(nameFilters().indexOf(selectedNameFilter())) + 1;
}

void CFileSaveDlog::UpdateOptionControls() {
    const int selected = SelectedFilterIndex();
    auto is = [&](const char* extension) {
        // Without the test for at least 1, no selection (0) would equal an extension that no
        // filter has (also 0).
        return selected >= 1 && selected == FindFilterIndex(filter_, QLatin1String(extension));
    };
    const bool jpeg = is("JPEG") || is("JPG");
    for (QWidget* w :
         {static_cast<QWidget*>(qualityLabel_), static_cast<QWidget*>(slider_), static_cast<QWidget*>(value_),
          static_cast<QWidget*>(low_), static_cast<QWidget*>(high_)}) {
        w->setEnabled(jpeg);
    }
    // 48 bits only where they can go: a TIFF of a TIFF or raw source deeper than 24 bits.
    const bool deepSource = sourceExt_ == QLatin1String("TIFF") || sourceExt_ == QLatin1String("TIF") ||
                            sourceExt_ == QLatin1String("VRW");
    // A 48-bit VRW source with TIFF selected enables the choice; the same source saved as JPEG, or
    // a 24-bit TIFF source, does not.
    const bool deep = (is("TIFF") || is("TIF")) && deepSource && sourceBits_ > 24;
    for (QWidget* w :
         {static_cast<QWidget*>(bitLabel_), static_cast<QWidget*>(bits24_), static_cast<QWidget*>(bits48_)}) {
        w->setEnabled(deep);
    }
    if (!deep) {
        // Set directly as well, because checking a button that is already checked emits no signal
        // and ReadBitDepth would not run.
        bitDepth_ = 0;
        bits24_->setChecked(true);
    }
}

int CFileSaveDlog::DoModal() {
    for (;;) {
        if (exec() != QDialog::Accepted) {
            return fw::IDCANCEL;
        }
        ReadBitDepth();
        // The extension is added before the length check, since it can push a name over the limit.
        // path_ is meant to be read after IDOK only: a cancel does not set it.
        path_ = AppendFilterExtension(selectedFiles().value(0), filter_, SelectedFilterIndex());
        if (FitsFileSystem(path_)) {
            return fw::IDOK;
        }
        ShowMessageId(kMsgPathTooLong, fw::MB_OK | fw::MB_ICONEXCLAMATION);
        // Puts the name back as the user entered it, without the added extension, for the next
        // round of the loop.
        selectFile(selectedFiles().value(0));
    }
}

// Returns the 1-based index of the first filter with an extension that contains the wanted text,
// ignoring case, or 0. Containment works one way: "TIF" finds "TIFF", but "TIFF" does not find
// "TIF", so UpdateOptionControls asks for both spellings. An empty extension is contained in any
// text and so matches the first one listed.
int CFileSaveDlog::FindFilterIndex(const QString& filter, const QString& extension) {
    const std::string wanted = extension.toUpper().toStdString();
    for (int index = 1;; ++index) {
        std::vector<std::string> list;
        if (!kv::GetFilterExtensions(filter.toStdString(), index, list, '|')) {
            // A filter without patterns ends the list as the dialog reads it.
            return 0;
        }
        for (const std::string& e : list) {
            if (QString::fromStdString(e).toUpper().toStdString().find(wanted) != std::string::npos) {
                return index;
            }
        }
    }
}

QString CFileSaveDlog::AppendFilterExtension(const QString& path, const QString& filter, int index) {
    const std::vector<std::string> list = FilterExtensions(filter, index);
    if (list.empty() || !IsPlainExtension(list.front())) {
        return path;
    }
    // An extension typed that one of the types takes stays, and picks the format itself.
    std::string typed;
    kv::GetExtensionPart(path.toStdString(), typed, false);
    const QString upper = QString::fromStdString(typed).toUpper();
    // Searches all the types, not just the selected one, and compares whole extensions: "a.tif"
    // stays as it is with JPEG selected if some type lists TIF. With nothing typed the loop is
    // skipped.
    for (int other = 1; !typed.empty(); ++other) {
        const std::vector<std::string> extensions = FilterExtensions(filter, other);
        if (extensions.empty()) {
            break;
        }
        for (const std::string& e : extensions) {
            if (QString::fromStdString(e).toUpper() == upper) {
                return path;
            }
        }
    }
    // The typed ending is kept, not replaced: "scan.v2" with JPG as the type's first extension
    // becomes "scan.v2.JPG".
    return path + QLatin1Char('.') + QString::fromStdString(list.front());
}

QStringList CFileSaveDlog::ToNameFilters(const QString& filter) {
    QStringList names;
    const QStringList fields = filter.split(QLatin1Char('|'));
    // "JPEG (*.JPG;*.JPEG)|*.JPG;*.JPEG||" becomes the one entry "JPEG (*.JPG *.JPEG)". Each pair
    // gives one name in the same order, which keeps list positions in step with the filter
    // indexes; the empty field after the last pair ends the loop.
    for (int i = 0; i + 1 < fields.size(); i += 2) {
        QString description = fields.at(i).trimmed();
        const QString patterns = fields.at(i + 1).trimmed();
        if (description.isEmpty() || patterns.isEmpty()) {
            break;
        }
        // The description usually lists the patterns already: show them once, as the dialog reads
        // them.
        const int open = static_cast<int>(description.lastIndexOf(QLatin1Char('(')));
        // An opening parenthesis at position 0 is left alone, since cutting there would leave no
        // description.
        if (description.endsWith(QLatin1Char(')')) && open > 0) {
            description = description.left(open).trimmed();
        }
        QStringList list = patterns.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& p : list) {
            p = p.trimmed();
        }
        names.append(description + QStringLiteral(" (") + list.join(QLatin1Char(' ')) + QLatin1Char(')'));
    }
    return names;
}

bool ConfirmOverwrite(const QString& path) {
    const QFileInfo info(path);
    // exists() follows links and is false for a link whose target is gone, so the link itself is
    // tested too; the user is then asked before it is written through.
    if (!info.exists() && !info.isSymLink()) {
        return true;
    }
    const QString text = QStringLiteral("%1 は既に存在します。\n上書きしますか?").arg(info.fileName());
    return ShowMessageText(text, fw::MB_YESNO | fw::MB_ICONEXCLAMATION) == fw::IDYES;
}

QString SaveDialogFolder(const QString& documentPath, std::string_view settingName) {
    if (!documentPath.isEmpty()) {
        const QString folder = QFileInfo(documentPath).absolutePath();
        // A document folder that no longer exists falls through to the remembered folder, then to
        // Pictures, then to the home folder.
        if (QFileInfo(folder).isDir()) {
            return folder;
        }
    }
    const QString last = QString::fromStdString(kv::GetRegString(kv::kPreferenceSection, settingName));
    if (!last.isEmpty() && QFileInfo(last).isDir()) {
        return last;
    }
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // Qt may name a Pictures folder that has not been created, so it is tested before use.
    return QFileInfo(pictures).isDir() ? pictures : QDir::homePath();
}

void RememberSaveDialogFolder(std::string_view settingName, const QString& folder) {
    // An empty folder leaves the remembered one in place. The path is stored as absolute, so that
    // SaveDialogFolder finds the same folder from another working directory.
    if (!folder.isEmpty()) {
        kv::SetRegString(kv::kPreferenceSection, settingName, QDir(folder).absolutePath().toStdString());
    }
}

/*
 * Picks a target folder on a tree, with optional settings for file type, compression, bit depth
 * and renaming. After OnInitDialog has filled the controls, UpdateControls is the hub: a new
 * selection, file type or rename check runs it, and it reads the controls, greys what does not
 * apply and copies the selected path into the caller's string. OK writes the quality back and
 * keeps prefix, number and folder in a process-wide record from which the next dialog starts.
 * Renaming a folder on the tree reads the tree again and selects the folder under its new name.
 */
#include "dialogs/save_to_folder_dlog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStyle>

#include "dialogs/file_save_dlog.h"
#include "dialogs/folder_select_dlog.h"
#include "dialogs/rename_dlog.h"
#include "dialogs/shell_tree_ctrl.h"
#include "platform/framework/application.h"
#include "ui/dialog_data.h"
#include "ui/owner_draw_button.h"
#include "ui/window_helpers.h"

namespace {

// What the dialogs of one run hand on to the next.
struct KeptValues {
    QString prefix = QStringLiteral("IMAGE");
    QString firstNumber = QStringLiteral("0001");
    QString folder;
};
// Shared by all dialogs of this class in the process: read when one is built and updated on OK, so
// a cancelled dialog leaves it as it was.
KeptValues g_kept;

}  // namespace

QString CSaveToFolderDlog::LastPrefix() {
    return g_kept.prefix;
}
QString CSaveToFolderDlog::LastFirstNumber() {
    return g_kept.firstNumber;
}
QString CSaveToFolderDlog::LastFolder() {
    return g_kept.folder;
}
void CSaveToFolderDlog::ResetKeptValues() {
    g_kept = KeptValues();
}

// The slider shows compression while the caller gives quality, and the two run in opposite
// directions: quality 85 puts the slider at 101 - 85 = 16, and OnOk turns 16 back into 85. Without
// a quality pointer the slider starts at 1.
CSaveToFolderDlog::CSaveToFolderDlog(const QStringList& typeNames, int startType, int* quality,
                                     int sourceBits, QString* folder, bool forceRename, bool fullLayout,
                                     QWidget* parent)
    : CDialogEx(3020, parent),
      typeNames_(typeNames),
      startType_(startType),
      quality_(quality),
      sourceBits_(sourceBits),
      folder_(folder),
      forceRename_(forceRename),
      fullLayout_(fullLayout),
      prefix_(g_kept.prefix),
      firstNumber_(g_kept.firstNumber),
      sliderPos_(101 - (quality ? *quality : 100)) {
    // The start folder goes into the caller's own string, so that string can change before the
    // dialog is even shown. A null pointer is allowed and means that no path is handed back.
    if (folder_ && folder_->isEmpty()) {
        *folder_ = g_kept.folder;
    }
    setWindowTitle(QStringLiteral("フォルダ選択"));
    SetClientSizeDu(QSize(298, 169));
    tree_ = new CShellTreeCtrl(this);
    PlaceControl(tree_, QRect(3, 6, 154, 142), kIdFolderTree);
    newFolder_ = new QPushButton(QStringLiteral("F"), this);
    PlaceControl(newFolder_, QRect(3, 152, 19, 16), kIdNewFolder);
    ok_ = new CButtonEx(this);
    ok_->setText(QStringLiteral("選択"));
    ok_->setDefault(true);
    PlaceControl(ok_, QRect(191, 153, 50, 14), fw::IDOK);
    cancel_ = new CButtonEx(this);
    cancel_->setText(QStringLiteral("キャンセル"));
    PlaceControl(cancel_, QRect(245, 153, 50, 14), fw::IDCANCEL);

    auto label = [this](const char* text, const QRect& du, int id) {
        auto* l = new QLabel(QString::fromUtf8(text), this);
        PlaceControl(l, du, id);
        return l;
    };
    label("ファイルの種類:", QRect(162, 8, 48, 8), kIdFileTypeLabel);
    typeList_ = new QComboBox(this);
    PlaceControl(typeList_, QRect(212, 5, 84, 14), kIdFileType);
    // Three lists gather the widgets that belong to one option, labels included, so UpdateControls
    // can grey them together.
    bitControls_ << label("ビット長", QRect(162, 31, 29, 8), kIdBitDepthLabel);
    bits24_ = new QRadioButton(QStringLiteral("24Bit"), this);
    PlaceControl(bits24_, QRect(211, 30, 31, 10), kIdBits24);
    bits48_ = new QRadioButton(QStringLiteral("48Bit"), this);
    PlaceControl(bits48_, QRect(258, 30, 31, 10), kIdBits48);
    bitControls_ << bits24_ << bits48_;
    jpegControls_ << label("圧縮率:", QRect(162, 55, 28, 8), kIdQualityLabel);
    slider_ = new QSlider(Qt::Horizontal, this);
    PlaceControl(slider_, QRect(207, 51, 70, 15), kIdQualitySlider);
    sliderValue_ = label("100", QRect(279, 54, 16, 11), kIdQualityValue);
    jpegControls_ << slider_ << sliderValue_ << label("低圧縮", QRect(203, 70, 30, 8), kIdLowCompression)
                  << label("高圧縮", QRect(262, 70, 30, 8), kIdHighCompression);
    renameCheck_ = new QCheckBox(QStringLiteral("ファイル名を変更する"), this);
    PlaceControl(renameCheck_, QRect(162, 93, 95, 10), kIdRenameCheck);
    renameControls_ << label("ファイル名", QRect(169, 113, 36, 8), kIdPrefixLabel);
    prefixEdit_ = new CByteLimitEdit(this);
    PlaceControl(prefixEdit_, QRect(207, 110, 40, 14), kIdPrefix);
    renameControls_ << prefixEdit_ << label("+ 通し番号", QRect(249, 113, 45, 8), kIdSerialLabel)
                    << label("一枚目の番号", QRect(202, 130, 50, 8), kIdFirstNumberLabel);
    numberEdit_ = new CByteLimitEdit(this);
    PlaceControl(numberEdit_, QRect(255, 127, 40, 14), kIdFirstNumber);
    renameControls_ << numberEdit_;

    connect(ok_, &QPushButton::clicked, this, &CSaveToFolderDlog::OnOk);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(newFolder_, &QPushButton::clicked, this, &CSaveToFolderDlog::OnNewFolder);
}

// The connections are made last, so filling the controls does not run the handlers; the explicit
// calls before them set up the first state instead. Populate has to come before SelectPath, which
// fails on a tree without a root.
bool CSaveToFolderDlog::OnInitDialog() {
    CDialogEx::OnInitDialog();
    tree_->Populate(0);
    tree_->SetLabelEditing(true);
    if (folder_ && !folder_->isEmpty()) {
        tree_->SelectPath(folder_->toStdString());
    }
    // The range comes first, because a new QSlider runs from 0 to 99 and would cut a position of
    // 100 to 99.
    slider_->setRange(1, 100);
    slider_->setValue(sliderPos_);
    sliderValue_->setText(QString::number(sliderPos_));
    newFolder_->setText(QString());
    newFolder_->setIcon(style()->standardIcon(QStyle::SP_FileDialogNewFolder));
    typeList_->addItems(typeNames_);
    fileType_ = startType_;
    prefixEdit_->SetByteLimit(kPrefixBytes);
    numberEdit_->SetByteLimit(kNumberBytes);
    ShowData();
    numberEdit_->SetDigitsOnly(true);
    ApplyLayout();
    UpdateControls();
    ReadData();
    UpdateControls();

    // activated and clicked fire for the user's actions, not for setCurrentIndex or setChecked, so
    // UpdateControls can call ShowData without starting itself again.
    connect(typeList_, &QComboBox::activated, this, [this] {
        ReadData();
        UpdateControls();
    });
    connect(renameCheck_, &QCheckBox::clicked, this, &CSaveToFolderDlog::UpdateControls);
    connect(tree_, &QTreeWidget::currentItemChanged, this, &CSaveToFolderDlog::UpdateControls);
    connect(slider_, &QSlider::valueChanged, this, &CSaveToFolderDlog::OnSliderMoved);
    // Only a folder on disk that is not a top place of the tree may be renamed.
    connect(tree_, &CShellTreeCtrl::BeginLabelEdit, this, [](ShellTreeItem* item, bool* allow) {
        *allow = item && item->IsFileSystem() && item->ParentItem();
    });
    connect(tree_, &CShellTreeCtrl::EndLabelEdit, this, &CSaveToFolderDlog::OnEndLabelEdit);
    return true;
}

void CSaveToFolderDlog::ApplyLayout() {
    if (fullLayout_) {
        return;
    }
    // Only the tree and its buttons: the options stay outside the narrowed window.
    const QRect tree = tree_->geometry();
    const int clientLeft = ClientOrigin().x();
    QRect cancel = cancel_->geometry();
    cancel.moveRight(tree.right());
    cancel_->setGeometry(cancel);
    QRect ok = ok_->geometry();
    // QRect::right() is the last pixel inside, hence the extra 1: with cancel.left() at 200 the
    // button ends at 191, and pixels 192 to 199 make the gap of 8.
    ok.moveRight(cancel.left() - 8 - 1);
    ok_->setGeometry(ok);
    // The margin left of the tree is repeated on its right: with the client area starting at 10
    // and the tree covering 16 to 315, this gives 315 + 1 + 6 = 322.
    const int clientRight = tree.right() + 1 + (tree.left() - clientLeft);
    setFixedWidth(clientRight + NonClientMargins().right());
}

void CSaveToFolderDlog::ReadData() {
    fileType_ = typeList_->currentIndex();
    bitDepth_ = bits48_->isChecked() ? 1 : 0;
    rename_ = renameCheck_->isChecked();
    prefix_ = prefixEdit_->text();
    firstNumber_ = numberEdit_->text();
}

void CSaveToFolderDlog::ShowData() {
    typeList_->setCurrentIndex(fileType_);
    (bitDepth_ == 1 ? bits48_ : bits24_)->setChecked(true);
    renameCheck_->setChecked(rename_);
    if (prefixEdit_->text() != prefix_) {
        prefixEdit_->setText(prefix_);
    }
    if (numberEdit_->text() != firstNumber_) {
        numberEdit_->setText(firstNumber_);
    }
}

void CSaveToFolderDlog::UpdateControls() {
    ReadData();
    // ReadData has just taken rename_ from the check box, so a forced rename is set again on each
    // run and shown before the rename fields are switched.
    if (forceRename_) {
        rename_ = true;
        renameCheck_->setEnabled(false);
        ShowData();
    }
    // value() gives an empty string for an index outside the list, such as -1 when there are no
    // types, and that greys both the JPEG and the TIFF options.
    const QString type = typeNames_.value(fileType_);
    for (QWidget* w : jpegControls_) {
        w->setEnabled(type.contains(QLatin1String("JPEG")));
    }
    for (QWidget* w : bitControls_) {
        w->setEnabled(type.contains(QLatin1String("TIFF")) && sourceBits_ > 24);
    }
    for (QWidget* w : renameControls_) {
        w->setEnabled(rename_);
    }
    const ShellTreeItem* item = tree_->SelectedItem();
    const bool fileSystem = item && item->IsFileSystem();
    ok_->setEnabled(fileSystem);
    newFolder_->setEnabled(fileSystem);
    // While the selection is no folder on disk, the caller's string keeps the last valid path and
    // OK stays greyed.
    if (fileSystem && folder_) {
        *folder_ = QString::fromStdString(item->Path());
    }
}

void CSaveToFolderDlog::OnSliderMoved(int position) {
    sliderPos_ = position;
    sliderValue_->setText(QString::number(position));
}

void CSaveToFolderDlog::OnEndLabelEdit(ShellTreeItem* item, const QString& text) {
    if (!item || !item->IsFileSystem()) {
        return;
    }
    const std::string newPath = RenameFolder(item->Path(), text);
    if (newPath.empty()) {
        return;
    }
    // The refresh deletes an item whose old name is gone, so item must not be used from here on.
    // If it was selected, the selection passes to the root, and folder_ with it, until SelectPath
    // brings both to the renamed folder.
    tree_->RefreshAll(newPath);
    // The refresh put a new item in the old one's place.
    tree_->SelectPath(newPath);
}

void CSaveToFolderDlog::OnNewFolder() {
    const ShellTreeItem* item = tree_->SelectedItem();
    if (!item || !item->IsFileSystem()) {
        return;
    }
    CreateNewFolderInTree(*tree_, item->Path());
}

void CSaveToFolderDlog::OnOk() {
    ReadData();
    if (!CheckMaxBytes(prefixEdit_, kPrefixBytes) || !CheckMaxBytes(numberEdit_, kNumberBytes)) {
        return;
    }
    if (IsForbiddenFileName(prefix_)) {
        ShowMessageId(kMsgInvalidFileNameChars, fw::MB_OK | fw::MB_ICONEXCLAMATION);
        return;
    }
    // The kept values and the caller's quality change only past this point; a refused check above
    // leaves both as they were and the dialog open.
    g_kept.prefix = prefix_;
    g_kept.firstNumber = firstNumber_;
    if (folder_) {
        g_kept.folder = *folder_;
    }
    if (quality_) {
        *quality_ = 101 - sliderPos_;
    }
    accept();
}

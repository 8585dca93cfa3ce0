/*
 * Lets the user edit the colour-matching settings and stores them only on OK. OnInitDialog loads
 * the stored settings into the controls and the two path members; the line edits show just the
 * file's name, while the full paths stay in the members. UpdateControls derives the enabled state
 * of the controls from the check boxes, so it has to run after they change. OnBrowse replaces one
 * path, and OnOk checks that the needed profiles are chosen, saves, closes the dialog and notifies
 * the main window.
 */
#include "dialogs/cm_settings_dlog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>

#include "base/path_helpers.h"
#include "colormatch/color_match_settings.h"
#include "platform/command_ids.h"
#include "platform/commands.h"
#include "platform/framework/application.h"
#include "resources/string_table.h"
#include "ui/owner_draw_button.h"
#include "ui/theme.h"
#include "ui/window_metrics.h"

namespace {

constexpr int kStrProfileFilter = 6020;
constexpr int kStrNoProfileChosen = 6245;

// The list offers the camera's own space, sRGB and Adobe RGB, in that order.
constexpr int32_t kListCodes[] = {17, 14, 7};

QString FileNamePart(const std::string& path) {
    std::string name;
    kv::GetFileTitlePart(path, name, true);
    return QString::fromStdString(name);
}

// "name|*.A;*.B||" as a file-dialog filter; each pattern in both cases, since extensions name kinds
// without regard to case.
QString ProfileFilter() {
    const std::vector<std::string> parts = kv::SplitResString(kStrProfileFilter, '|');
    QStringList filters;
    // Fields come in pairs, description then patterns. A last field without a partner is left out,
    // and an empty description ends the list.
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].empty()) {
            break;
        }
        QStringList patterns;
        for (const QString& p : QString::fromStdString(parts[i + 1]).split(u';', Qt::SkipEmptyParts)) {
            // "*.ICM" gives "*.ICM" and "*.icm"; a pattern without letters, such as "*.*", gives
            // the same text twice, and the duplicate is dropped below.
            patterns << p.toUpper() << p.toLower();
        }
        patterns.removeDuplicates();
        QString description = QString::fromStdString(parts[i]);
        // Cuts off the patterns a description may already carry: "Profile (*.ICM)" becomes
        // "Profile". Without a parenthesis indexOf gives -1, and left(-1) keeps the whole text.
        description = description.left(description.indexOf(u'(')).trimmed();
        filters << description + QStringLiteral(" (") + patterns.join(u' ') + u')';
    }
    return filters.join(QStringLiteral(";;"));
}

}  // namespace

CCMSettingsDlog::CCMSettingsDlog(QWidget* parent) : CDialogEx(kTemplateId, parent) {
    setWindowTitle(QStringLiteral("カラーマッチング"));
    SetClientSizeDu(QSize(222, 128));

    doCM_ = new QCheckBox(QStringLiteral("カラーマッチング処理を行う"), this);
    PlaceControl(doCM_, QRect(7, 7, 150, 10), kIdDoColorMatching);
    spaceLabel_ = new QLabel(QStringLiteral("色空間"), this);
    PlaceControl(spaceLabel_, QRect(19, 24, 40, 8), kIdColorSpaceLabel);
    spaceList_ = new QComboBox(this);
    // The order must follow kListCodes, because the list index is what ColorSpaceToIndex and
    // IndexToColorSpace translate.
    spaceList_->addItems(
        {QStringLiteral("カメラオリジナル色空間"), QStringLiteral("sRGB"), QStringLiteral("AdobeRGB")});
    PlaceControl(spaceList_, QRect(62, 21, 110, 14), kIdColorSpaceList);

    displayCheck_ = new QCheckBox(QStringLiteral("ディスプレイプロファイル"), this);
    PlaceControl(displayCheck_, QRect(19, 42, 140, 10), kIdDisplayProfileCheck);
    displayName_ = new QLineEdit(this);
    displayName_->setReadOnly(true);
    PlaceControl(displayName_, QRect(31, 55, 134, 13), kIdDisplayProfileName);
    displayBrowse_ = new CButtonEx(this);
    displayBrowse_->setText(QStringLiteral("参照..."));
    PlaceControl(displayBrowse_, QRect(169, 54, 46, 14), kIdDisplayBrowse);

    printerCheck_ = new QCheckBox(QStringLiteral("プリンタプロファイル"), this);
    PlaceControl(printerCheck_, QRect(19, 74, 140, 10), kIdPrinterProfileCheck);
    printerName_ = new QLineEdit(this);
    printerName_->setReadOnly(true);
    PlaceControl(printerName_, QRect(31, 87, 134, 13), kIdPrinterProfileName);
    printerBrowse_ = new CButtonEx(this);
    printerBrowse_->setText(QStringLiteral("参照..."));
    PlaceControl(printerBrowse_, QRect(169, 86, 46, 14), kIdPrinterBrowse);

    ok_ = new CButtonEx(this);
    ok_->setText(QStringLiteral("OK"));
    ok_->setDefault(true);
    PlaceControl(ok_, QRect(109, 108, 50, 14), kIdCMSettingsOk);
    cancel_ = new CButtonEx(this);
    cancel_->setText(QStringLiteral("キャンセル"));
    PlaceControl(cancel_, QRect(165, 108, 50, 14), kIdCMSettingsCancel);

    // clicked is emitted for the user's clicks but not for setChecked, so code that sets a box
    // itself must call UpdateControls, as OnInitDialog does.
    for (QCheckBox* box : {doCM_, displayCheck_, printerCheck_}) {
        connect(box, &QCheckBox::clicked, this, &CCMSettingsDlog::UpdateControls);
    }
    connect(spaceList_, &QComboBox::currentIndexChanged, this, &CCMSettingsDlog::UpdateControls);
    connect(displayBrowse_, &QPushButton::clicked, this, [this] { OnBrowse(true); });
    connect(printerBrowse_, &QPushButton::clicked, this, [this] { OnBrowse(false); });
    connect(ok_, &QPushButton::clicked, this, &CCMSettingsDlog::OnOk);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

CCMSettingsDlog::~CCMSettingsDlog() = default;

// 17 gives 0, 14 gives 1 and 7 gives 2. Another stored code, such as 8, gives -1, which leaves the
// list without a selection; pressing OK in that state stores 14.
int CCMSettingsDlog::ColorSpaceToIndex(int32_t code) {
    for (int i = 0; i < 3; ++i) {
        if (kListCodes[i] == code) {
            return i;
        }
    }
    return -1;
}

int32_t CCMSettingsDlog::IndexToColorSpace(int index) {
    // Anything but the camera's own space and Adobe RGB is kept as sRGB, nothing chosen included.
    return index == 0 || index == 2 ? kListCodes[index] : 14;
}

bool CCMSettingsDlog::OnInitDialog() {
    CDialogEx::OnInitDialog();
    kv::ColorMatchSettings settings;
    kv::GetColorMatchSettings(settings);
    doCM_->setChecked(settings.DoInputCM != 0);
    displayCheck_->setChecked(settings.DoDispCM != 0);
    printerCheck_->setChecked(settings.DoPrintCM != 0);
    {
        // Selecting an entry would emit currentIndexChanged and run UpdateControls before
        // everything is loaded; the one call near the end of this method covers it.
        const QSignalBlocker block(spaceList_);
        spaceList_->setCurrentIndex(ColorSpaceToIndex(settings.ColorSpace));
    }
    displayPath_ = settings.DisplayProfile;
    printerPath_ = settings.PrinterProfile;
    displayName_->setText(FileNamePart(displayPath_));
    printerName_->setText(FileNamePart(printerPath_));

    setWindowIcon(QApplication::windowIcon());
    const QColor face = GetThemeSysColor(COLOR_MENU);
    displayBrowse_->SetColor(face);
    printerBrowse_->SetColor(face);
    SetBackgroundColor(face);
    UpdateControls();
    return true;
}

void CCMSettingsDlog::UpdateControls() {
    // A profile row needs both the master switch and its own box. Disabled boxes keep their
    // checks, so switching matching off and on again brings back the earlier choice.
    const bool on = doCM_->isChecked();
    spaceLabel_->setEnabled(on);
    spaceList_->setEnabled(on);
    displayCheck_->setEnabled(on);
    printerCheck_->setEnabled(on);
    const bool display = on && displayCheck_->isChecked();
    displayBrowse_->setEnabled(display);
    displayName_->setEnabled(display);
    const bool printer = on && printerCheck_->isChecked();
    printerBrowse_->setEnabled(printer);
    printerName_->setEnabled(printer);
}

// Virtual, so a subclass can supply a path without showing the file dialog. OnBrowse takes an
// empty result as a cancel.
QString CCMSettingsDlog::ChooseProfileFile(const QString& folder) {
    QFileDialog dialog(this, QString(), folder, ProfileFilter());
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::ReadOnly, false);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return QString();
    }
    return dialog.selectedFiles().first();
}

void CCMSettingsDlog::OnBrowse(bool display) {
    // Browsing starts in the installation's Profiles folder each time, not in the folder of the
    // profile chosen before.
    const std::string folder = kv::JoinPath(kv::GetColorMatchInstallFolder(), "Profiles");
    const QString path = ChooseProfileFile(QString::fromStdString(folder));
    if (path.isEmpty()) {
        return;
    }
    // Binds to the member of the row being browsed. The new path lives only in the dialog until
    // OnOk saves it, so Cancel discards it.
    std::string& kept = display ? displayPath_ : printerPath_;
    kept = path.toStdString();
    (display ? displayName_ : printerName_)->setText(FileNamePart(kept));
}

void CCMSettingsDlog::OnOk() {
    const bool on = doCM_->isChecked();
    const bool display = displayCheck_->isChecked();
    const bool printer = printerCheck_->isChecked();
    // A checked profile without a file blocks OK, but only while the master switch is on. With the
    // switch off empty paths pass, and the two profile checks are still stored as they stand.
    if (on && ((display && displayPath_.empty()) || (printer && printerPath_.empty()))) {
        const QString text = QString::fromStdString(LoadResString(kStrNoProfileChosen));
        // Without an application object the message is shown directly, under this dialog's own
        // title.
        if (fw::Application* app = fw::Application::Instance()) {
            app->DoMessageBox(text, fw::MB_OK | fw::MB_ICONEXCLAMATION, 0);
        } else {
            fw::ShowMessageBox({this, text, windowTitle(), fw::MB_OK | fw::MB_ICONEXCLAMATION});
        }
        // Leaves without accept, so the dialog stays open with its entries and the user can choose
        // a file or clear the check.
        return;
    }
    kv::ColorMatchSettings settings;
    settings.DoInputCM = on ? 1 : 0;
    settings.DoDispCM = display ? 1 : 0;
    settings.DoPrintCM = printer ? 1 : 0;
    settings.ColorSpace = IndexToColorSpace(spaceList_->currentIndex());
    settings.DisplayProfile = displayPath_;
    settings.PrinterProfile = printerPath_;
    // Saved before the commands are posted, so a window that handles them can read the new
    // settings.
    const bool changed = kv::ReplaceColorMatchSettings(settings) != 0;
    accept();
    fw::Application* app = fw::Application::Instance();
    // Without an application or a main window no command is posted. ID_PREFCHANGED goes out on
    // each successful OK; ID_CMCHANGED follows it only when the replace reported a change.
    if (fw::FrameWindow* main = app ? app->MainWindow() : nullptr) {
        kv::PostCommand(main, ID_PREFCHANGED);
        if (changed) {
            kv::PostCommand(main, ID_CMCHANGED);
        }
    }
}

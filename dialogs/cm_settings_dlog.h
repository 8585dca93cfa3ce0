#pragma once

// The colour-matching settings dialog: the master switch, the working colour space, and the display
// and printer profiles. OK stores the settings and tells the windows that preferences (and, when
// anything changed, colour management) changed.

#include <QString>

#include <string>

#include "ui/dialog_ex.h"

class CButtonEx;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

// Control ids of the dialog layout.
enum CMSettingsControlId : int {
    kIdDoColorMatching = 2083,
    kIdColorSpaceLabel = 1070,
    kIdColorSpaceList = 2056,
    kIdDisplayProfileCheck = 2327,
    kIdDisplayProfileName = 2081,
    kIdDisplayBrowse = 2233,
    kIdPrinterProfileCheck = 2328,
    kIdPrinterProfileName = 2225,
    kIdPrinterBrowse = 2237,
    kIdCMSettingsOk = 1,
    kIdCMSettingsCancel = 2,
};

class CCMSettingsDlog : public CDialogEx {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 217;

    explicit CCMSettingsDlog(QWidget* parent = nullptr);
    ~CCMSettingsDlog() override;

    // List index of a colour-space code (-1 for a code the list does not offer), and the code an
    // index stores.
    static int ColorSpaceToIndex(int32_t code);
    static int32_t IndexToColorSpace(int index);

    const std::string& DisplayProfilePath() const { return displayPath_; }
    const std::string& PrinterProfilePath() const { return printerPath_; }

protected:
    bool OnInitDialog() override;
    // Asks for a profile file starting in `folder`; empty when the user cancels.
    virtual QString ChooseProfileFile(const QString& folder);

private:
    void UpdateControls();
    void OnBrowse(bool display);
    void OnOk();

    QCheckBox* doCM_;
    QLabel* spaceLabel_;
    QComboBox* spaceList_;
    QCheckBox* displayCheck_;
    QLineEdit* displayName_;
    CButtonEx* displayBrowse_;
    QCheckBox* printerCheck_;
    QLineEdit* printerName_;
    CButtonEx* printerBrowse_;
    CButtonEx* ok_;
    CButtonEx* cancel_;
    std::string displayPath_;
    std::string printerPath_;
};

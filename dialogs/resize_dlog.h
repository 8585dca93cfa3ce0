#pragma once
// The batch resize's new size: width and height kept in the first image's aspect ratio, within
// the 8 to 3840 pixels the program handles, with the memory the resized image will take.

#include <QSize>
#include <QString>

#include "ui/dialog_ex.h"

class CButtonEx;
class CByteLimitEdit;
class QLabel;
class QRadioButton;

enum ResizeControlId : int {
    kIdBicubic = 2029,
    kIdBilinear = 2030,
    kIdHeight = 2076,
    kIdSizeNumber = 2077,
    kIdSizeUnit = 2078,
    kIdWidth = 2079,
    kIdResizeOk = 2344,
    kIdResizeCancel = 2345,
};

class CResizeDlog : public CDialogEx {
    Q_OBJECT
public:
    static constexpr int kMaxSide = 3840;
    static constexpr int kMinSide = 8;

    // `interpolation`: 0 bilinear, 1 bicubic. `bitsPerPixel` sizes the estimate.
    CResizeDlog(int sourceWidth, int sourceHeight, int width, int height, int interpolation, int bitsPerPixel,
                QWidget* parent = nullptr);

    // After IDOK: the size as decimal texts and the interpolation.
    QString WidthText() const { return width_; }
    QString HeightText() const { return height_; }
    int Interpolation() const { return interpolationResult_; }

    // The largest size of the source's aspect ratio within kMaxSide x kMaxSide.
    static QSize MaximumSize(int sourceWidth, int sourceHeight);
    // The memory a bitmap of the size takes, as number text and unit ("2.1", "MB").
    static void FormatSizeEstimate(int width, int height, int bitsPerPixel, QString& number, QString& unit);

    QSize Maximum() const { return maximum_; }
    CByteLimitEdit* WidthEdit() const { return widthEdit_; }
    CByteLimitEdit* HeightEdit() const { return heightEdit_; }
    QLabel* SizeNumber() const { return sizeNumber_; }
    QLabel* SizeUnit() const { return sizeUnit_; }
    QRadioButton* BicubicRadio() const { return bicubic_; }
    CButtonEx* OkButton() const { return ok_; }
    CButtonEx* CancelButton() const { return cancel_; }

public slots:
    void reject() override;

protected:
    bool OnInitDialog() override;

private:
    void OnWidthChanged();
    void OnHeightChanged();
    void OnOk();
    void ReadData();
    void ShowData();
    void UpdateSizeEstimate();
    void SavePosition();

    // Set while the dialog writes its fields: those changes are not the user's.
    bool showing_ = false;
    int sourceWidth_;
    int sourceHeight_;
    int bitsPerPixel_;
    QSize maximum_;
    QString width_;
    QString height_;
    QString sizeNumberText_;
    QString sizeUnitText_;
    int interpolation_;
    int interpolationResult_;
    CByteLimitEdit* widthEdit_;
    CByteLimitEdit* heightEdit_;
    QLabel* sizeNumber_;
    QLabel* sizeUnit_;
    QRadioButton* bilinear_;
    QRadioButton* bicubic_;
    CButtonEx* ok_;
    CButtonEx* cancel_;
};

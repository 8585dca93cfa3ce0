/*
 * Lets the user pick a new image size with the aspect ratio locked to the source, plus an
 * interpolation method. A typed side is read into the text members and cut to the maximum, the
 * other side is computed from it, and both are written back with a memory estimate. showing_
 * breaks the circle, because writing a field fires the same signal as typing in it. OnOk checks
 * the limits a last time, and the window position is stored on OK and on reject alike.
 */
#include "dialogs/resize_dlog.h"

#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>

#include <algorithm>
#include <cstdint>

#include "base/reg_settings.h"
#include "image/pixel_helpers.h"
#include "platform/framework/application.h"
#include "resources/string_table.h"
#include "ui/dialog_data.h"
#include "ui/owner_draw_button.h"

namespace {

constexpr char kPositionName[] = "ResizeDlogPos";

// The number a size field holds: its leading digits, saturated well above any limit (the field
// takes digits only).
int64_t FieldValue(const QString& text) {
    int64_t value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            break;
        }
        // Saturating at each step keeps value * 10 + 9 well inside int64_t however many digits are
        // typed, and the result still fits an int. "99999999999" gives 2147483647, "12a3" gives 12
        // and an empty text gives 0.
        value = std::min<int64_t>(value * 10 + (c.unicode() - '0'), INT32_MAX);
    }
    return value;
}

QString PreferenceSection() {
    return QString::fromStdString(LoadResString(kv::kPreferenceSection));
}

}  // namespace

// The source sides are raised to at least 1 because they serve as divisors later. maximum_ is
// computed from the members, so it relies on sourceWidth_ and sourceHeight_ being declared before
// it in the class.
CResizeDlog::CResizeDlog(int sourceWidth, int sourceHeight, int width, int height, int interpolation,
                         int bitsPerPixel, QWidget* parent)
    : CDialogEx(3014, parent),
      sourceWidth_(std::max(sourceWidth, 1)),
      sourceHeight_(std::max(sourceHeight, 1)),
      bitsPerPixel_(bitsPerPixel),
      maximum_(MaximumSize(sourceWidth_, sourceHeight_)),
      width_(QString::number(width)),
      height_(QString::number(height)),
      interpolation_(interpolation == 1 ? 1 : 0),
      interpolationResult_(interpolation_) {
    UpdateSizeEstimate();

    setWindowTitle(QStringLiteral("画像リサイズ"));
    SetClientSizeDu(QSize(183, 151));
    PlaceControl(new QGroupBox(QStringLiteral("変更後の画像"), this), QRect(3, 4, 120, 69), 2739);
    PlaceControl(new QLabel(QStringLiteral("幅　："), this), QRect(15, 20, 30, 8));
    widthEdit_ = new CByteLimitEdit(this);
    PlaceControl(widthEdit_, QRect(47, 18, 32, 14), kIdWidth);
    PlaceControl(new QLabel(QStringLiteral("Pixels"), this), QRect(84, 20, 27, 8));
    PlaceControl(new QLabel(QStringLiteral("高さ："), this), QRect(15, 36, 30, 8));
    heightEdit_ = new CByteLimitEdit(this);
    PlaceControl(heightEdit_, QRect(47, 34, 32, 14), kIdHeight);
    PlaceControl(new QLabel(QStringLiteral("Pixels"), this), QRect(84, 36, 27, 8));
    PlaceControl(new QLabel(QStringLiteral("サイズ："), this), QRect(15, 52, 30, 8));
    sizeNumber_ = new QLabel(QStringLiteral("0"), this);
    PlaceControl(sizeNumber_, QRect(47, 50, 32, 14), kIdSizeNumber);
    sizeUnit_ = new QLabel(QStringLiteral("K"), this);
    PlaceControl(sizeUnit_, QRect(84, 52, 27, 8), kIdSizeUnit);
    PlaceControl(new QGroupBox(QStringLiteral("補間方法"), this), QRect(3, 79, 120, 65), 2740);
    bilinear_ = new QRadioButton(QStringLiteral("バイリニア"), this);
    PlaceControl(bilinear_, QRect(27, 97, 46, 10), kIdBilinear);
    bicubic_ = new QRadioButton(QStringLiteral("バイキュービック"), this);
    PlaceControl(bicubic_, QRect(27, 119, 90, 10), kIdBicubic);
    ok_ = new CButtonEx(this);
    ok_->setText(QStringLiteral("OK"));
    ok_->setDefault(true);
    PlaceControl(ok_, QRect(128, 113, 50, 14), kIdResizeOk);
    cancel_ = new CButtonEx(this);
    cancel_->setText(QStringLiteral("キャンセル"));
    PlaceControl(cancel_, QRect(128, 131, 50, 14), kIdResizeCancel);
    for (QLabel* number : {sizeNumber_}) {
        number->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    connect(ok_, &QPushButton::clicked, this, &CResizeDlog::OnOk);
    connect(cancel_, &QPushButton::clicked, this, &CResizeDlog::reject);
    connect(widthEdit_, &QLineEdit::textChanged, this, &CResizeDlog::OnWidthChanged);
    connect(heightEdit_, &QLineEdit::textChanged, this, &CResizeDlog::OnHeightChanged);
}

// The longer side gets kMaxSide and the other follows by integer division, rounding down: 1920 x
// 1080 gives 3840 x 2160, and 3000 x 4000 gives 2880 x 3840. int64_t keeps the products from
// overflowing.
QSize CResizeDlog::MaximumSize(int sourceWidth, int sourceHeight) {
    const int64_t w = std::max(sourceWidth, 1);
    const int64_t h = std::max(sourceHeight, 1);
    int64_t maxW = 0;
    int64_t maxH = 0;
    if (h < w) {
        maxW = kMaxSide;
        maxH = h * kMaxSide / w;
        if (maxH > kMaxSide) {
            maxH = kMaxSide;
            maxW = w * kMaxSide / h;
        }
    } else {
        maxH = kMaxSide;
        maxW = w * kMaxSide / h;
        if (maxW > kMaxSide) {
            maxW = kMaxSide;
            maxH = h * kMaxSide / w;
        }
    }
    return QSize(static_cast<int>(maxW), static_cast<int>(maxH));
}

void CResizeDlog::FormatSizeEstimate(int width, int height, int bitsPerPixel, QString& number,
                                     QString& unit) {
    // A value must exceed 1024 to reach the next unit, so exactly 1024 is still shown in bytes.
    // 2048 becomes "2" in the kilo unit; 3145728 becomes 3072 and then "3.0" in the mega unit.
    double value = static_cast<double>(kv::ComputeDibSize(width, height, bitsPerPixel));
    int unitId = kMsgSizeUnitBytes;
    const char* format = "%.0f";
    if (value > 1024) {
        value /= 1024;
        unitId = kMsgSizeUnitKilo;
        if (value > 1024) {
            value /= 1024;
            unitId = kMsgSizeUnitMega;
            format = "%.1f";
        }
    }
    number = QString::asprintf(format, value);
    unit = QString::fromStdString(LoadResString(static_cast<unsigned>(unitId)));
}

void CResizeDlog::UpdateSizeEstimate() {
    FormatSizeEstimate(static_cast<int>(FieldValue(width_)), static_cast<int>(FieldValue(height_)),
                       bitsPerPixel_, sizeNumberText_, sizeUnitText_);
}

bool CResizeDlog::OnInitDialog() {
    CDialogEx::OnInitDialog();
    (interpolation_ == 1 ? bicubic_ : bilinear_)->setChecked(true);
    // The starting texts must be in the fields first, since OnHeightChanged reads them back from
    // there.
    ShowData();
    // The starting size is checked like a typed height: within the maximum, the width following it.
    OnHeightChanged();
    widthEdit_->SetDigitsOnly(true);
    heightEdit_->SetDigitsOnly(true);
    QRect stored;
    // Just the stored corner is used, not the stored size. A rectangle that is on no screen now is
    // ignored, and the dialog keeps its default place.
    if (kv::GetRegRectByName(PreferenceSection().toStdString(), kPositionName, &stored) &&
        kv::IsRectOnScreen(stored)) {
        move(stored.topLeft());
    }
    return true;
}

void CResizeDlog::ReadData() {
    width_ = widthEdit_->text();
    height_ = heightEdit_->text();
    interpolation_ = bicubic_->isChecked() ? 1 : 0;
}

// Fields are written in the order the dialog reads them. A size written here is the program's, not
// the user's: it recomputes nothing, so a recomputed size never feeds back into the typed one.
void CResizeDlog::ShowData() {
    showing_ = true;
    // Fields that already hold the text are skipped: QLineEdit::setText moves the cursor to the
    // end, which would disturb someone typing in the middle of a number.
    if (sizeNumber_->text() != sizeNumberText_) {
        sizeNumber_->setText(sizeNumberText_);
    }
    if (heightEdit_->text() != height_) {
        heightEdit_->setText(height_);
    }
    if (widthEdit_->text() != width_) {
        widthEdit_->setText(width_);
    }
    if (sizeUnit_->text() != sizeUnitText_) {
        sizeUnit_->setText(sizeUnitText_);
    }
    showing_ = false;
}

// Makes the height the leading side. With a 4000 x 3000 source the maximum is 3840 x 2880, so a
// typed 3000 is cut to 2880 and the width becomes 2880 * 4000 / 3000 = 3840. A height within the
// maximum keeps its typed text, so an emptied field stays empty while the width shows 1.
void CResizeDlog::OnHeightChanged() {
    if (showing_) {
        return;
    }
    ReadData();
    int64_t height = FieldValue(height_);
    if (height > maximum_.height()) {
        height = maximum_.height();
        height_ = QString::number(height);
    }
    const int64_t width = height * sourceWidth_ / sourceHeight_;
    width_ = width < 1 ? QStringLiteral("1") : QString::number(width);
    UpdateSizeEstimate();
    ShowData();
}

// The mirror of OnHeightChanged, with the width leading. Sizes below kMinSide are let through
// while typing, since "1" may be the start of "1920"; OnOk refuses them.
void CResizeDlog::OnWidthChanged() {
    if (showing_) {
        return;
    }
    ReadData();
    int64_t width = FieldValue(width_);
    if (width > maximum_.width()) {
        width = maximum_.width();
        width_ = QString::number(width);
    }
    const int64_t height = width * sourceHeight_ / sourceWidth_;
    height_ = height < 1 ? QStringLiteral("1") : QString::number(height);
    UpdateSizeEstimate();
    ShowData();
}

void CResizeDlog::SavePosition() {
    kv::SaveWindowRectByName(this, PreferenceSection().toStdString(), kPositionName);
}

void CResizeDlog::OnOk() {
    SavePosition();
    ReadData();
    const int64_t width = FieldValue(width_);
    const int64_t height = FieldValue(height_);
    if (std::max(width, height) > kMaxSide) {
        ShowMessageId(kMsgImageTooLarge, fw::MB_OK | fw::MB_ICONEXCLAMATION);
        return;
    }
    if (std::min(width, height) < kMinSide) {
        ShowMessageId(kMsgImageSizeUnsupported, fw::MB_OK | fw::MB_ICONEXCLAMATION);
        return;
    }
    // interpolation_ is reread at each edit; Interpolation() returns this copy, which changes only
    // once a size has been accepted.
    interpolationResult_ = interpolation_;
    accept();
}

// Overridden because Escape and the window's close button also end in QDialog::reject, so the
// position is stored on those ways too.
void CResizeDlog::reject() {
    SavePosition();
    CDialogEx::reject();
}

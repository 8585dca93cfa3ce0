/*
 * Paints a push button by hand: paintEvent renders the face into a transparent image of the
 * button's size and copies it to the widget. DrawItem picks the icon face if an icon is set and
 * the text face otherwise, and both choose their bevel colours by the pressed and disabled state.
 * Losing the focus is reported through the Notify signal.
 */
#include "ui/owner_draw_button.h"

#include <QFocusEvent>
#include <QImage>
#include <QPainter>

#include "resources/string_table.h"
#include "ui/draw_helpers.h"
#include "ui/theme.h"
#include "ui/window_helpers.h"
#include "ui/window_metrics.h"

namespace {
// The face of the buttons' text.
constexpr unsigned kStrButtonFace = 30;
// Default-constructed and therefore invalid, unlike kBlack, which is a real colour.
const QColor kNone;
const QColor kGrey(160, 160, 164);
const QColor kWhite(255, 255, 255);
const QColor kBlack(0, 0, 0);
}  // namespace

CButtonEx::CButtonEx(QWidget* parent) : QPushButton(parent) {
    // Enter never presses a button of the program's dialogs by itself.
    setAutoDefault(false);
    setIconSize(QSize(32, 32));  // the icon buttons' usual size; small buttons choose 16 x 16
}

CButtonEx::~CButtonEx() = default;

bool CButtonEx::Create(const QString& caption, const QRect& rect, QWidget* parent, int id,
                       const QColor& colour) {
    colour_ = colour;
    setText(caption);
    setParent(parent);
    setGeometry(rect);
    SetControlId(this, id);
    show();
    return true;
}

void CButtonEx::SetColor(const QColor& colour) {
    colour_ = colour;
    update();
}

void CButtonEx::DrawItem(QImage& image, bool pressed, bool disabled) const {
    if (!icon().isNull()) {
        DrawIconFace(image, pressed, disabled);
    } else {
        DrawTextFace(image, pressed, disabled);
    }
}

void CButtonEx::DrawIconFace(QImage& image, bool pressed, bool disabled) const {
    const QColor face = GetThemeSysColor(COLOR_BTNFACE);
    const QRect item = image.rect();
    {
        QPainter p(&image);
        if (disabled) {
            DrawBevelFrame(p, item, face, colour_, GetBevelBlueColor(), kNone, GetBevelBlueColor(), kNone);
        } else if (pressed) {
            DrawBevelFrame(p, item, face, colour_, GetDeepPurpleColor(), GetBevelBlueColor(), kNone, kWhite);
        } else {
            DrawBevelFrame(p, item, face, colour_, kWhite, kNone, GetBevelBlueColor(), GetDeepPurpleColor());
        }
        // The icon area (the button's icon size) centred in the item rectangle.
        const QSize size = iconSize();
        // A 32 x 32 icon in a 40 x 36 button starts at (4, 2), or at (5, 3) while pressed.
        QRect area((item.width() - size.width()) / 2, (item.height() - size.height()) / 2, size.width(),
                   size.height());
        if (pressed && !disabled) {
            area.translate(1, 1);
        }
        p.drawPixmap(area.topLeft(), icon().pixmap(size));
        // The painter has to let go of the image before DrawEmbossed reworks the icon area, which
        // by then holds the drawn pixmap.
        p.end();
        if (disabled) {
            DrawEmbossed(image, area, face, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW));
        }
    }
}

void CButtonEx::DrawTextFace(QImage& image, bool pressed, bool disabled) const {
    QPainter p(&image);
    const QColor fill = GetPanelLightColor();
    if (pressed) {
        DrawBevelFrame(p, image.rect(), fill, colour_, kBlack, kGrey, kGrey, kNone);
    } else if (disabled) {
        DrawBevelFrame(p, image.rect(), fill, colour_, kGrey, kNone, kGrey, colour_);
    } else {
        DrawBevelFrame(p, image.rect(), fill, colour_, kGrey, kNone, kGrey, kBlack);
    }
    p.setFont(MakeUiFont(QString::fromStdString(LoadResString(kStrButtonFace)), 9));
    p.setPen(disabled ? kGrey : kBlack);
    // An 80 x 24 button leaves 76 x 20 for the text; pressing shifts that area by one pixel
    // without shrinking it.
    QRect r = image.rect().adjusted(2, 2, -2, -2);
    if (pressed) {
        r.translate(1, 1);
    }
    DrawTextGuarded(p, text(), r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_EXPANDTABS);
}

void CButtonEx::paintEvent(QPaintEvent*) {
    // The face is drawn over what lies behind the button, which shows in its rounded corners.
    QImage image(size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so without this fill the places the face leaves out would
    // show garbage.
    image.fill(Qt::transparent);
    DrawItem(image, isDown(), !isEnabled());
    QPainter(this).drawImage(0, 0, image);
}

void CButtonEx::focusOutEvent(QFocusEvent* event) {
    QPushButton::focusOutEvent(event);
    // The notification is a local, so receivers may use the pointer only while the signal is being
    // emitted and must not keep it.
    ButtonNotify n{kButtonKillFocus, GetControlId(this), 0, 0};
    emit Notify(&n);
}

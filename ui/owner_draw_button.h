#pragma once

// The program's push buttons: owner-drawn with a text face or an icon face, in a rounded bevel
// frame whose corners take the button colour (the colour of what lies behind the button).

#include <QColor>
#include <QPushButton>

class QImage;

// Notification codes a button reports to its parent.
enum ButtonNotifyCode : int {
    kButtonKillFocus = 8,
    kDropFiles = 1000,
    kDropEnter = 1001,
    kDropOver = 1002,
    kDropScroll = 1003,
};

// One notification; the receiver may set `reply`.
struct ButtonNotify {
    int code = 0;
    int id = 0;
    int value = 0;
    int reply = 0;
};

class CButtonEx : public QPushButton {
    Q_OBJECT
public:
    explicit CButtonEx(QWidget* parent = nullptr);
    ~CButtonEx() override;

    // Sets caption, geometry, control id and button colour, and shows the button under `parent`.
    bool Create(const QString& caption, const QRect& rect, QWidget* parent, int id, const QColor& colour);

    void SetColor(const QColor& colour);
    QColor Color() const { return colour_; }

    // Draws the face for a state into `image` (the button's size), as the button paints itself.
    void DrawItem(QImage& image, bool pressed, bool disabled) const;

signals:
    // Sent synchronously to the parent; `notify->reply` comes back to the sender.
    void Notify(ButtonNotify* notify);

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void DrawIconFace(QImage& image, bool pressed, bool disabled) const;
    void DrawTextFace(QImage& image, bool pressed, bool disabled) const;

    QColor colour_;
};

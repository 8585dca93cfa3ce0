#pragma once

// Base of the program's dialogs: a caption and border painted in the theme colours with a close
// button of its own instead of the desktop's frame, the program-wide dialog colour as background, and
// group boxes replaced by rounded panels whose buttons and texts take the panel colour.

#include <QColor>
#include <QDialog>
#include <QList>
#include <QMargins>
#include <QPoint>
#include <QRect>

class QGroupBox;
class QTimer;

class CDialogEx : public QDialog {
    Q_OBJECT
public:
    explicit CDialogEx(int templateId, QWidget* parent = nullptr);
    ~CDialogEx() override;

    // The program-wide dialog colour; invalid (none) until start-up sets it.
    static void SetDialogColor(const QColor& colour);
    static QColor DialogColor();

    // The dialog shown most recently while it exists, else null.
    static CDialogEx* LastDialogShown();

    // The bold caption font, made once from the menu font.
    static const QFont& CaptionFont();

    int TemplateId() const { return templateId_; }

    void SetBackgroundColor(const QColor& colour);
    QColor BackgroundColor() const { return background_; }

    // The frame the dialog's layout asks for. Without a caption there is no close button; the system
    // menu gives the close button. Call before placing controls: the client origin depends on it.
    void SetDialogStyle(bool caption, bool systemMenu, bool thickFrame);

    // Runs the dialog modally; the result of done().
    virtual int DoModal();

    // Geometry of the painted frame, in window coordinates.
    QMargins NonClientMargins() const;
    QRect CaptionRect() const;
    QRect CloseButtonRect() const;
    bool IsClosePressed() const { return closePressed_; }

    // The client area's origin, and controls placed in dialog units from it.
    QPoint ClientOrigin() const;
    void SetClientSizeDu(const QSize& dialogUnits);
    void PlaceControl(QWidget* control, const QRect& dialogUnits, int id = 0);

    const QList<QGroupBox*>& GroupBoxes() const { return groupBoxes_; }

    // Gives the buttons and texts inside a panel the panel colour, the others the background colour.
    void UpdateControlColors();

    // Blinks the caption a few times: the answer of a dialog that holds the input to a click or key
    // meant for another window.
    void FlashCaption();
    bool IsFlashing() const { return flashesLeft_ > 0; }

protected:
    // Runs once, just before the dialog is first shown.
    virtual bool OnInitDialog();

    void setVisible(bool visible) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    // The steps of the dialog's painting, for dialogs that paint their own background first.
    void PaintNonClient(QPainter& painter);
    void PaintGroupBoxes(QPainter& painter);

private:
    void OnFlashTick();
    void UpdateClosePressed(const QPoint& point);
    bool InCloseButton(const QPoint& point) const;

    int templateId_;
    QColor background_;
    bool initialised_ = false;
    bool hasCaption_ = true;
    bool hadSystemMenu_ = true;
    bool thickFrame_ = false;
    bool active_ = false;
    QList<QGroupBox*> groupBoxes_;
    QPoint pressPoint_{-1, -1};
    bool closePressed_ = false;
    bool moving_ = false;
    QPoint moveOffset_;
    // While flashing, the caption is dimmed at even counts.
    QTimer* flashTimer_ = nullptr;
    int flashesLeft_ = 0;
};

// The dialog base under Qt Test: its caption close button, its rounded group-box panels, the last
// dialog shown, and a screenshot of a sample dialog with owner-drawn buttons in every state.

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>

#include "tests/support/posted_events.h"
#include "ui/dialog_ex.h"
#include "ui/owner_draw_button.h"
#include "ui/theme.h"
#include "ui/window_metrics.h"

namespace {

// Delivers the event straight to `w`, without the window system, and returns once it has been
// handled. `pos` is in the widget's own coordinates.
void SendMouse(QWidget* w, QEvent::Type type, const QPoint& pos) {
    // buttons() tells what is held after the event: nothing after a release, the left button after
    // a press or during a drag.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), Qt::LeftButton, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

// Red, yellow, black and their antialiased blends on a transparent ground: colours that must all
// vanish when the disabled icon is embossed.
QPixmap SampleIcon() {
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(200, 60, 40));
    p.setPen(QPen(Qt::black, 2));
    p.drawEllipse(QRect(4, 4, 24, 24));
    p.fillRect(QRect(12, 12, 8, 8), QColor(250, 220, 60));
    return pm;
}

// A dialog shaped like the program's: two panels with check boxes and texts, and buttons below.
class SampleDialog : public CDialogEx {
public:
    SampleDialog() : CDialogEx(100) {
        setWindowTitle(QStringLiteral("画像の保存"));
        SetClientSizeDu(QSize(260, 150));
        panel = new QGroupBox(QStringLiteral("保存する形式"), this);
        PlaceControl(panel, QRect(7, 7, 120, 60));
        // A child of the dialog and not of `panel`: it belongs to the panel by position alone. Its
        // rectangle (14, 22, 100 x 10) lies within (7, 7, 120 x 60), while `outsideText` at y 72
        // starts below the panel's end at 67.
        inside = new QCheckBox(QStringLiteral("Exif 情報を残す"), this);
        PlaceControl(inside, QRect(14, 22, 100, 10));
        insideText = new QLabel(QStringLiteral("画質 (1-100):"), this);
        PlaceControl(insideText, QRect(14, 38, 100, 10));
        ordinary = new QGroupBox(QStringLiteral("色の管理"), this);
        ordinary->setCheckable(true);
        PlaceControl(ordinary, QRect(133, 7, 120, 60));
        outsideText = new QLabel(QStringLiteral("枠の外の文字"), this);
        PlaceControl(outsideText, QRect(7, 72, 120, 10));
        // Read while the dialog is built, so the colour must be set before; initTestCase does
        // that.
        const QColor behind = CDialogEx::DialogColor();
        const char* names[] = {"標準", "押下", "無効"};
        // The index is the state in both rows: 0 normal, 1 pressed, 2 disabled. The text buttons
        // start at x 7, 63 and 119, the icon buttons at 7, 37 and 67.
        for (int i = 0; i < 3; ++i) {
            text[i] = new CButtonEx(this);
            text[i]->setText(QString::fromUtf8(names[i]));
            text[i]->SetColor(behind);
            PlaceControl(text[i], QRect(7 + i * 56, 90, 50, 14), 1000 + i);
            icon[i] = new CButtonEx(this);
            icon[i]->setIcon(QIcon(SampleIcon()));
            icon[i]->SetColor(behind);
            PlaceControl(icon[i], QRect(7 + i * 30, 110, 26, 32), 1100 + i);
        }
        // setDown gives the pressed look without a mouse, and it lasts for the screenshot.
        text[1]->setDown(true);
        icon[1]->setDown(true);
        text[2]->setEnabled(false);
        icon[2]->setEnabled(false);
    }
    // Each control has the dialog as its parent and is deleted with it; the tests only look at
    // them through these pointers.
    QGroupBox* panel;
    QGroupBox* ordinary;
    QCheckBox* inside;
    QLabel* insideText;
    QLabel* outsideText;
    CButtonEx* text[3];
    CButtonEx* icon[3];
};

}  // namespace

class DialogExTest : public QObject {
    Q_OBJECT
private slots:
    // The colour is static and so shared by the dialogs of all tests; it is set once, before the
    // first one is made.
    void initTestCase() { CDialogEx::SetDialogColor(GetThemeSysColor(COLOR_BTNFACE)); }
    void closeButtonNeedsPressAndReleaseOnIt();
    void draggingTheCaptionMovesTheDialog();
    void captionAndBorderTakeTheThemeColours();
    void groupBoxesBecomeRoundedPanels();
    void lastDialogShownIsClearedWithTheDialogs();
    void sampleDialogScreenshot();
    void buttonReportsLosingTheFocus();
};

void DialogExTest::closeButtonNeedsPressAndReleaseOnIt() {
    CDialogEx dlg(1);
    dlg.setWindowTitle(QStringLiteral("テスト"));
    dlg.resize(240, 120);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    const QRect close = dlg.CloseButtonRect();
    QVERIFY(!close.isEmpty());
    // The button's right edge lies 22 - 18 = 4 pixels inside the frame. QRect::right() is the last
    // column within the rectangle, hence the + 1.
    QCOMPARE(close.right() + 1, dlg.width() - GetSystemMetrics(SM_CXDLGFRAME) + 18 - 22);
    const QPoint on = close.center(), off = close.center() + QPoint(-40, 30);

    // Press on it, drag off, release: nothing.
    SendMouse(&dlg, QEvent::MouseButtonPress, on);
    QVERIFY(dlg.IsClosePressed());
    SendMouse(&dlg, QEvent::MouseMove, off);
    // The pressed state follows the pointer: it goes when the drag leaves the button and comes
    // back below when the drag returns.
    QVERIFY(!dlg.IsClosePressed());
    SendMouse(&dlg, QEvent::MouseButtonRelease, off);
    QVERIFY(kvtest::DeliverPostedEvents());  // a close the release asked for has happened
    QVERIFY(dlg.isVisible());

    // Press off it, release on it: nothing.
    SendMouse(&dlg, QEvent::MouseButtonPress, off);
    SendMouse(&dlg, QEvent::MouseButtonRelease, on);
    QVERIFY(kvtest::DeliverPostedEvents());
    QVERIFY(dlg.isVisible());

    // Press, drag off and back, release on it: the dialog closes.
    SendMouse(&dlg, QEvent::MouseButtonPress, on);
    SendMouse(&dlg, QEvent::MouseMove, off);
    SendMouse(&dlg, QEvent::MouseMove, on);
    QVERIFY(dlg.IsClosePressed());
    SendMouse(&dlg, QEvent::MouseButtonRelease, on);
    // The pressed state ends with the release itself, whether or not the dialog has closed by
    // then.
    QVERIFY(!dlg.IsClosePressed());
    // Waits, since the close may arrive through the event queue after the release has been
    // handled.
    QTRY_VERIFY(!dlg.isVisible());
    QCOMPARE(dlg.result(), int(QDialog::Rejected));
}

void DialogExTest::draggingTheCaptionMovesTheDialog() {
    CDialogEx dlg(1);
    dlg.resize(240, 120);
    dlg.move(100, 100);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    const QPoint grip = dlg.CaptionRect().center();
    // Taken after the window is shown, because a window manager may put it somewhere other than
    // the place asked for.
    const QPoint start = dlg.pos();
    SendMouse(&dlg, QEvent::MouseButtonPress, grip);
    // Built by hand because a real move has no button() of its own, only the held one in
    // buttons(); SendMouse names the left button in both.
    QMouseEvent move(QEvent::MouseMove, QPointF(grip + QPoint(30, 20)),
                     QPointF(dlg.mapToGlobal(grip) + QPoint(30, 20)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&dlg, &move);
    QCOMPARE(dlg.pos(), start + QPoint(30, 20));
    // The dialog has moved with the pointer, so the point under it is `grip` again in the dialog's
    // coordinates.
    SendMouse(&dlg, QEvent::MouseButtonRelease, grip);
    QVERIFY(dlg.isVisible());
}

void DialogExTest::captionAndBorderTakeTheThemeColours() {
    CDialogEx dlg(1);
    dlg.resize(200, 100);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    const QImage img = dlg.grab().toImage();
    QCOMPARE(img.pixelColor(0, 0), GetThemeSysColor(COLOR_ACTIVEBORDER));
    QCOMPARE(img.pixelColor(199, 99), GetFrameDarkColor());
    // Column 3 lies within the 5-pixel border, between its outer line and the client area.
    QCOMPARE(img.pixelColor(3, 50), GetThemeSysColor(COLOR_BTNFACE));
    const QRect caption = dlg.CaptionRect();
    // The width is 200 less 5 pixels of border on either side. The 18 pixels of height below the
    // top border put the client area at 5 + 18 = 23.
    QCOMPARE(caption, QRect(5, 5, 190, 18));
    QCOMPARE(img.pixelColor(caption.left() + 2, caption.top() + 2), GetAccentColor());
    QCOMPARE(dlg.ClientOrigin(), QPoint(5, 23));

    // Without a caption there is no close button to press.
    CDialogEx plain(2);
    plain.SetDialogStyle(false, false, false);
    plain.resize(100, 60);
    plain.show();
    QVERIFY(plain.CloseButtonRect().isNull());
    // Only the border is left above the client area: 23 - 18 = 5.
    QCOMPARE(plain.ClientOrigin(), QPoint(5, 5));
}

void DialogExTest::groupBoxesBecomeRoundedPanels() {
    SampleDialog dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QCOMPARE(dlg.GroupBoxes(), QList<QGroupBox*>{dlg.panel});
    const QImage img = dlg.grab().toImage();
    // The panel is a direct child of the dialog, so its geometry is already in the coordinates of
    // the grab.
    const QRect r = dlg.panel->geometry();

    // Rounded: the very corner keeps the dialog's colour, the edge next to it is drawn.
    QCOMPARE(img.pixelColor(r.topLeft()), CDialogEx::DialogColor());
    // Four pixels along from the corner, the rounding is over and the straight edge has begun.
    QCOMPARE(img.pixelColor(r.left() + 4, r.top()), QColor(Qt::black));
    QCOMPARE(img.pixelColor(r.left(), r.top() + 4), QColor(Qt::black));
    QCOMPARE(img.pixelColor(r.right() - 4, r.bottom()), QColor(Qt::black));
    QCOMPARE(img.pixelColor(r.center().x(), r.bottom() - 3), QColor(Qt::white));

    // Buttons and texts inside the panel take the panel colour, the one outside does not.
    for (QWidget* w : {static_cast<QWidget*>(dlg.inside), static_cast<QWidget*>(dlg.insideText)}) {
        // Without the automatic fill, the palette colour alone would not be painted behind the
        // control.
        QVERIFY(w->autoFillBackground());
        QCOMPARE(w->palette().color(QPalette::Window), GetPanelLightColor());
        // Near the top right corner, away from where the text begins.
        const QPoint probe = w->geometry().topLeft() + QPoint(w->width() - 2, 1);
        QCOMPARE(img.pixelColor(probe), GetPanelLightColor());
    }
    QVERIFY(!dlg.outsideText->autoFillBackground());
    QCOMPARE(dlg.outsideText->palette().color(QPalette::Window), CDialogEx::DialogColor());

    // The checkable group box stays an ordinary one and draws itself.
    QVERIFY(!dlg.GroupBoxes().contains(dlg.ordinary));
}

void DialogExTest::lastDialogShownIsClearedWithTheDialogs() {
    // Holds only if the dialogs of the earlier tests are gone; they lived on the stack and ended
    // with their functions.
    QCOMPARE(CDialogEx::LastDialogShown(), nullptr);
    auto* first = new CDialogEx(1);
    auto* second = new CDialogEx(2);
    first->show();
    QCOMPARE(CDialogEx::LastDialogShown(), first);
    second->show();
    QCOMPARE(CDialogEx::LastDialogShown(), second);
    delete second;
    // Null and not `first`, although that one is still visible: no earlier dialog is brought back.
    QCOMPARE(CDialogEx::LastDialogShown(), nullptr);
    // Hidden first, because show() on a visible widget does nothing and so would not record it
    // again.
    first->hide();
    first->show();
    QCOMPARE(CDialogEx::LastDialogShown(), first);
    delete first;
    QCOMPARE(CDialogEx::LastDialogShown(), nullptr);
}

void DialogExTest::sampleDialogScreenshot() {
    SampleDialog dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    const QImage img = dlg.grab().toImage();
    // Saved before the colour checks, so that the picture is there to look at when one of them
    // fails.
    QVERIFY(img.save(QStringLiteral(KAVERO_TEST_OUTPUT_DIR "/dialog_ex_sample.png")));

    // Each face as its state table gives it: the outer light line at the top, the outer dark line
    // at the bottom, the corners in the button colour.
    struct Face {
        CButtonEx* button;
        QColor top, bottom;
    } faces[] = {
        {dlg.text[0], QColor(160, 160, 164), QColor(0, 0, 0)},
        {dlg.text[1], QColor(0, 0, 0), CDialogEx::DialogColor()},
        {dlg.text[2], QColor(160, 160, 164), CDialogEx::DialogColor()},
        {dlg.icon[0], QColor(255, 255, 255), GetDeepPurpleColor()},
        {dlg.icon[1], GetDeepPurpleColor(), QColor(255, 255, 255)},
        {dlg.icon[2], GetBevelBlueColor(), CDialogEx::DialogColor()},
    };
    for (const Face& f : faces) {
        const QRect r = f.button->geometry();
        // Three pixels in from the left, clear of the corner that the third check expects in the
        // dialog's colour. A pressed icon button swaps the lines of the normal one: white over
        // purple becomes purple over white.
        QCOMPARE(img.pixelColor(r.left() + 3, r.top()), f.top);
        QCOMPARE(img.pixelColor(r.left() + 3, r.bottom()), f.bottom);
        QCOMPARE(img.pixelColor(r.topLeft()), CDialogEx::DialogColor());
    }
    // The disabled icon is embossed: only the face, highlight and shadow colours remain in it.
    const QRect r = dlg.icon[2]->geometry();
    // The 32 x 32 square of the icon, centred in the button, so that the button's own edge lines
    // stay out of the count.
    const QRect area(r.left() + (r.width() - 32) / 2, r.top() + (r.height() - 32) / 2, 32, 32);
    // rgb() gives an opaque value, as pixel() does for the opaque grab, so the two can be compared
    // directly.
    const QSet<QRgb> allowed = {GetThemeSysColor(COLOR_BTNFACE).rgb(), GetSysColor(COLOR_BTNHIGHLIGHT).rgb(),
                                GetSysColor(COLOR_BTNSHADOW).rgb()};
    int shadow = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            QVERIFY(allowed.contains(img.pixel(x, y)));
            shadow += img.pixel(x, y) == GetSysColor(COLOR_BTNSHADOW).rgb();
        }
    }
    // An area in the plain face colour would pass the check above; over 100 of its 1024 pixels in
    // shadow prove that a shape was drawn.
    QVERIFY(shadow > 100);
}

void DialogExTest::buttonReportsLosingTheFocus() {
    CDialogEx dlg(1);
    auto* a = new CButtonEx(&dlg);
    a->Create(QStringLiteral("A"), QRect(10, 30, 60, 20), &dlg, 77, QColor());
    auto* b = new CButtonEx(&dlg);
    b->Create(QStringLiteral("B"), QRect(80, 30, 60, 20), &dlg, 78, QColor());
    QList<int> codes, ids;
    // Only `a` is connected, so whatever `b` reports stays out of the lists.
    connect(a, &CButtonEx::Notify, this, [&](ButtonNotify* n) {
        codes.append(n->code);
        ids.append(n->id);
    });
    dlg.show();
    // Focus events reach a widget only in the active window, so being exposed is not enough here.
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    a->setFocus();
    // Taking the focus away from `a` is what makes it report. The single code below also shows
    // that gaining the focus reported nothing.
    b->setFocus();
    QCOMPARE(codes, QList<int>{kButtonKillFocus});
    QCOMPARE(ids, QList<int>{77});
}

QTEST_MAIN(DialogExTest)
#include "dialog_ex_test.moc"

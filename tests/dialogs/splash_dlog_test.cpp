#include <QElapsedTimer>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "dialogs/splash_dlog.h"
#include "tests/support/modal_driver.h"

namespace {

// Whether an event loop ran during `run`, as a wait for the rest of the minimum does: a marker
// posted before it is delivered only then. Tells "did not wait" without timing it.
template <class Run>
bool WaitedIn(Run run) {
    bool delivered = false;
    QObject marker;
    QMetaObject::invokeMethod(
        &marker, [&delivered] { delivered = true; }, Qt::QueuedConnection);
    run();
    return delivered;
}

}  // namespace

class SplashDlogTest : public QObject {
    Q_OBJECT
private slots:
    void staysTheMinimumTime() {
        QElapsedTimer shown;
        {
            CSplashDlog splash(2500);
            shown.start();  // just before it is shown, so never later than the splash's own clock
            splash.Create();
            QVERIFY(splash.isVisible());
            QTest::qWait(2000);  // start-up finishes early: time passing is what is tested here
        }
        QVERIFY2(shown.elapsed() >= 2500, qPrintable(QString::number(shown.elapsed())));
        // Not the whole minimum again after start-up, which would end at 4.5 s.
        QVERIFY2(shown.elapsed() < 2000 + 2500, qPrintable(QString::number(shown.elapsed())));
    }

    void clickDuringTheWaitEndsIt() {
        QElapsedTimer t;
        t.start();
        {
            CSplashDlog splash(60000);  // a wait the click did not end would last a minute
            splash.Create();
            QTimer::singleShot(300, &splash, [&splash] { QTest::mouseClick(&splash, Qt::LeftButton); });
        }
        QVERIFY(t.elapsed() < 60000);
    }

    void noExtraWaitAfterTheMinimum() {
        CSplashDlog* splash = new CSplashDlog(300);
        splash->Create();
        QTest::qWait(400);  // past the minimum: time passing is what is tested here
        QVERIFY(!WaitedIn([splash] { delete splash; }));
    }

    void clickClosesAtOnce() {
        auto* splash = new CSplashDlog(2500);
        splash->Create();
        QTest::mouseClick(splash, Qt::LeftButton, {}, QPoint(20, 20));
        QVERIFY(!splash->isVisible());
        QVERIFY(splash->WasClicked());
        QVERIFY(!WaitedIn([splash] { delete splash; }));
    }

    void neverShownNeverWaits() {
        QVERIFY(!WaitedIn([] { CSplashDlog splash(2500); }));
    }

    void aboutBoxKeysCloseItButTheCommandWaits() {
        for (int key : {Qt::Key_Return, Qt::Key_Escape}) {
            QElapsedTimer t;
            t.start();
            {
                CSplashDlog about(nullptr, 1000);
                kvtest::WhenModal<CSplashDlog>("the about box",
                                               [key](CSplashDlog* d) { QTest::keyClick(d, Qt::Key(key)); });
                about.exec();
                QVERIFY(!about.isVisible());  // gone at once...
            }
            QVERIFY(t.elapsed() >= 1000);  // ...but the command returns after the whole second
        }
        // A click ends it without the wait (the rest would be most of the minute).
        auto* about = new CSplashDlog(nullptr, 60000);
        bool clicked = false;
        kvtest::WhenModal<CSplashDlog>("the about box", [&clicked](CSplashDlog* d) {
            QVERIFY(d->grab().save(QStringLiteral(KAVERO_TEST_OUTPUT_DIR "/about.png")));
            clicked = true;
            QTest::mouseClick(d, Qt::LeftButton);
        });
        about->exec();
        QVERIFY(clicked);
        QVERIFY(!WaitedIn([about] { delete about; }));
    }

    void pictureSizeAndCentre() {
        CSplashDlog splash(0);
        QCOMPARE(splash.Picture().size(), QSize(609, 340));
        QCOMPARE(splash.size(), QSize(609, 340));
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        QVERIFY(qAbs(splash.geometry().center().x() - screen.center().x()) <= 1);
        QVERIFY(qAbs(splash.geometry().center().y() - screen.center().y()) <= 1);
        splash.Create();
        const QImage shot = splash.grab().toImage();
        QCOMPARE(shot.size(), QSize(609, 340));
        // The window shows the picture pixel for pixel.
        QCOMPARE(shot.convertToFormat(QImage::Format_RGB32).pixel(5, 5), splash.Picture().pixel(5, 5));
        QVERIFY(shot.save(QStringLiteral(KAVERO_TEST_OUTPUT_DIR "/splash.png")));
        // The picture's version line reads in the interface's language: no English word, the number.
        const QString version = CSplashDlog::VersionText();
        QVERIFY2(!version.contains(QRegularExpression(QStringLiteral("[A-Za-z]"))), qPrintable(version));
        QVERIFY2(version.contains(QStringLiteral("7.3.2")), qPrintable(version));
    }
};

QTEST_MAIN(SplashDlogTest)
#include "splash_dlog_test.moc"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "dialogs/splash_dlog.h"
#include "tests/modal_driver.h"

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
            QTest::qWait(600);  // start-up finishes early: time passing is what is tested here
        }
        QVERIFY2(shown.elapsed() >= 2500, qPrintable(QString::number(shown.elapsed())));
        QVERIFY(shown.elapsed() < 4000);
    }

    void clickDuringTheWaitEndsIt() {
        QElapsedTimer t;
        t.start();
        {
            CSplashDlog splash(2500);
            splash.Create();
            QTimer::singleShot(300, &splash, [&splash] { QTest::mouseClick(&splash, Qt::LeftButton); });
        }
        QVERIFY(t.elapsed() < 2000);
    }

    void noExtraWaitAfterTheMinimum() {
        CSplashDlog* splash = new CSplashDlog(300);
        splash->Create();
        QTest::qWait(400);  // past the minimum: time passing is what is tested here
        QElapsedTimer t;
        t.start();
        delete splash;
        QVERIFY(t.elapsed() < 100);
    }

    void clickClosesAtOnce() {
        QElapsedTimer t;
        {
            CSplashDlog splash(2500);
            splash.Create();
            t.start();
            QTest::mouseClick(&splash, Qt::LeftButton, {}, QPoint(20, 20));
            QVERIFY(!splash.isVisible());
            QVERIFY(splash.WasClicked());
        }
        QVERIFY(t.elapsed() < 1000);
    }

    void neverShownNeverWaits() {
        QElapsedTimer t;
        t.start();
        { CSplashDlog splash(2500); }
        QVERIFY(t.elapsed() < 500);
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
        // A click ends it without the wait (the rest would be most of the second).
        QElapsedTimer t;
        t.start();
        qint64 clickedAt = 0;
        {
            CSplashDlog about(nullptr, 1000);
            kvtest::WhenModal<CSplashDlog>("the about box", [&t, &clickedAt](CSplashDlog* d) {
                QVERIFY(d->grab().save(QStringLiteral(KAVERO_TEST_OUTPUT_DIR "/about.png")));
                clickedAt = t.elapsed();
                QTest::mouseClick(d, Qt::LeftButton);
            });
            about.exec();
        }
        QVERIFY(clickedAt > 0);
        QVERIFY(t.elapsed() - clickedAt < 500);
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
    }
};

QTEST_MAIN(SplashDlogTest)
#include "splash_dlog_test.moc"

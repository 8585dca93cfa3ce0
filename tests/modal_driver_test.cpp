// The shared modal-dialog driver, checked from outside: each scenario runs in a child process of this
// same program (argument --scenarios), so a scenario that is meant to fail, or one that would hang,
// fails or hangs only there. The parent checks the child's verdict, its time, the driver's message, and
// that no dialog was left open.

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <cstring>
#include <vector>

#include "tests/support/modal_driver.h"

namespace {

// A modal dialog with an OK button, as the program's dialogs have.
class PlainDialog : public QDialog {
    Q_OBJECT
public:
    PlainDialog() {
        ok = new QPushButton(QStringLiteral("OK"), this);
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    }
    QPushButton* ok;
};

class InnerDialog : public PlainDialog {
    Q_OBJECT
};

// Reports the dialogs still shown, as each scenario ends while its dialogs still exist.
void ReportOpenDialogs() {
    int open = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) open += qobject_cast<QDialog*>(w) && w->isVisible();
    qInfo("dialogs left open: %d", open);
}

}  // namespace

// The scenarios, run one per child process.
class Scenarios : public QObject {
    Q_OBJECT
private slots:
    void driven() {
        kvtest::WhenModal<PlainDialog>("the plain dialog",
                                       [](PlainDialog* d) { QTest::mouseClick(d->ok, Qt::LeftButton); });
        PlainDialog dialog;
        const int result = dialog.exec();
        ReportOpenDialogs();
        QCOMPARE(result, int(QDialog::Accepted));
    }

    void checkFailsInTheStep() {
        kvtest::WhenModal<PlainDialog>("the plain dialog", [](PlainDialog*) { QVERIFY(false); });
        PlainDialog dialog;
        dialog.exec();
        ReportOpenDialogs();
    }

    void stepReportsFailure() {
        kvtest::WhenModalChecked<PlainDialog>("the plain dialog", [](PlainDialog*) { return false; });
        PlainDialog dialog;
        dialog.exec();
        ReportOpenDialogs();
    }

    // Another dialog comes instead: it is closed once the wait for the expected one ends.
    void dialogNeverComes() {
        kvtest::WhenModal<QFileDialog>(
            "the file dialog", [](QFileDialog* d) { d->reject(); }, 1500);
        PlainDialog dialog;
        dialog.exec();
        ReportOpenDialogs();
    }

    // The step does nothing that ends the dialog: it is closed once the limit has passed again.
    void stepLeavesTheDialogOpen() {
        kvtest::WhenModal<PlainDialog>(
            "the plain dialog", [](PlainDialog*) {}, 1500);
        PlainDialog dialog;
        dialog.exec();
        ReportOpenDialogs();
    }

    // The inner dialog's step fails while the outer one is open below it: both are closed.
    void nestedDialogs() {
        kvtest::WhenModal<PlainDialog>("the outer dialog", [](PlainDialog*) {
            kvtest::WhenModal<InnerDialog>("the inner dialog", [](InnerDialog*) { QFAIL("on purpose"); });
            InnerDialog inner;
            inner.exec();
        });
        PlainDialog outer;
        outer.exec();
        ReportOpenDialogs();
    }

    // After the failure the test goes on into dialogs nobody drives: they are closed as they come.
    void laterDialogsOfAFailedTest() {
        kvtest::WhenModal<PlainDialog>("the plain dialog", [](PlainDialog*) { QVERIFY(false); });
        PlainDialog first;
        first.exec();
        PlainDialog second;
        second.exec();
        QMessageBox::information(nullptr, QStringLiteral("third"), QStringLiteral("no one answers"));
        ReportOpenDialogs();
        qInfo("the test went on to its end");
    }
};

class ModalDriverTest : public QObject {
    Q_OBJECT
private slots:
    void scenario_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("passes");
        QTest::addColumn<QStringList>("shown");  // lines the child's output holds
        QTest::newRow("driven") << "driven" << true << QStringList{};
        QTest::newRow("a check fails in the step")
            << "checkFailsInTheStep" << false
            << QStringList{"modal driver: the plain dialog: a check inside the step failed"};
        QTest::newRow("the step reports failure")
            << "stepReportsFailure" << false
            << QStringList{"modal driver: the plain dialog: the driving step failed"};
        QTest::newRow("the dialog never comes")
            << "dialogNeverComes" << false
            << QStringList{"modal driver: the file dialog: did not appear within 1.5 s"};
        QTest::newRow("the step leaves the dialog open")
            << "stepLeavesTheDialogOpen" << false
            << QStringList{"modal driver: the plain dialog: still open 1.5 s after its step"};
        QTest::newRow("nested dialogs")
            << "nestedDialogs" << false
            << QStringList{"on purpose", "modal driver: the inner dialog: a check inside the step failed"};
        QTest::newRow("later dialogs of a failed test")
            << "laterDialogsOfAFailedTest" << false
            << QStringList{"modal driver: the plain dialog: a check inside the step failed",
                           "the test went on to its end"};
    }

    void scenario() {
        QFETCH(QString, name);
        QFETCH(bool, passes);
        QFETCH(QStringList, shown);
        QProcess child;
        child.setProcessChannelMode(QProcess::MergedChannels);
        QElapsedTimer clock;
        clock.start();
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--scenarios"), name});
        QVERIFY(child.waitForStarted());
        const bool ended = child.waitForFinished(60000);
        const qint64 took = clock.elapsed();
        if (!ended)
            child.kill();
        const QString output = QString::fromUtf8(child.readAll());
        QVERIFY2(ended, qPrintable(output));
        QVERIFY2(took < 30000, qPrintable(QStringLiteral("%1 ms").arg(took)));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QVERIFY2((child.exitCode() == 0) == passes, qPrintable(output));
        for (const QString& line : shown) QVERIFY2(output.contains(line), qPrintable(output));
        QVERIFY2(output.contains(QStringLiteral("dialogs left open: 0")), qPrintable(output));
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc > 2 && std::strcmp(argv[1], "--scenarios") == 0) {
        Scenarios scenarios;
        std::vector<char*> args{argv[0], argv[2]};
        return QTest::qExec(&scenarios, int(args.size()), args.data());
    }
    ModalDriverTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "modal_driver_test.moc"

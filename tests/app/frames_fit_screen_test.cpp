// Every frame opens inside the available area of a 1024 x 768 screen, through the program's own
// start and open paths: on a first start, on a start with the placements the first one stored (whose
// sizes stay as they were), and on a start with placements larger than the screen. Built twice: with
// the main program (browser, annotation window, viewer) and with the reader (annotation window,
// viewer).

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "annotation/contents/aphoto_comment_pane.h"
#include "annotation/contents/aphoto_tree.h"
#include "annotation/window/ano_doc_template.h"
#include "annotation/window/ano_main_frame.h"
#include "base/reg_settings.h"
#include "platform/command_ids.h"
#include "platform/registry.h"
#include "resources/string_table.h"
#include "tests/support/private_user_dirs.h"
#include "viewer/viewer_doc_template.h"
#if defined(KV_READER_BUILD)
#include "reader/reader_app.h"
using App = CReaderApp;
#else
#include "app/zel_app.h"
using App = CZelApp;
#endif

namespace {

// A frame of the running program and the value that keeps its placement.
struct FrameCase {
    const char* name;
    std::function<QWidget*(App&)> frame;
    const char* value;
};

std::vector<FrameCase> Frames() {
    return {
        {"annotation", [](App& app) { return app.AnnotationTemplate()->CurrentFrame(); }, "AnoFrame"},
            {"viewer", [](App& app) { return app.ViewerTemplate()->GetFrame(); }, "ViewerFrame"},
#if !defined(KV_READER_BUILD)
            {"browser", [](App& app) { return app.MainWindow(); }, "MainFrame"},
#endif
    };
}

std::string Section() {
    return LoadResString(kv::kPreferenceSection);
}

QRect Stored(const FrameCase& c) {
    QRect rect;
    kv::GetRegRectByName(Section(), c.value, &rect);
    return rect;
}

}  // namespace

class FramesFitScreenTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        QVERIFY(kvtest::UsePrivateUserDirs(dir_.path()));
        // Both programs load their importers from the build's installation folder.
        QFile machine(dir_.filePath("machine.reg"));
        QVERIFY(machine.open(QIODevice::WriteOnly));
        machine.write("REGEDIT4\n");
        for (const char* key : {"7321", "KNReader"})
            machine.write("\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kavero\\" + QByteArray(key) +
                          "]\n\"HomePath\"=\"" + QByteArray(KAVERO_STAGE_DIR) + "/\"\n");
        machine.close();
        kv::registry::SetMachineFilePath(dir_.filePath("machine.reg").toStdString());
        QCOMPARE(QProcess::execute(QStringLiteral(KAVERO_TOOL), {dir_.filePath("sample")}), 0);
        QVERIFY(QFile::exists(Sample()));
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(screen.size(), QSize(1024, 768));
    }

    void framesOpenInsideTheScreen() {
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        std::map<std::string, QSize> firstStored;
        struct Start {
            const char* name;
            // A placement stored before the start, as a program that let its frames grow left it.
            QRect planted;
        } starts[] = {
            {"first start", QRect()},
            {"start with the stored placements", QRect()},
            {"start with placements larger than the screen", QRect(600, 500, 2426, 1100)},
        };
        for (const Start& start : starts) {
            if (start.planted.isValid())
                for (const FrameCase& c : Frames()) kv::SetRegRectByName(Section(), c.value, start.planted);
            App app({"-Embedding", Sample()});
            QVERIFY(app.InitInstance());
            OpenImageContent(app);
            for (const FrameCase& c : Frames()) {
                QWidget* frame = c.frame(app);
                QVERIFY2(frame && frame->isVisible(), c.name);
                QVERIFY(QTest::qWaitForWindowExposed(frame));
                QCoreApplication::processEvents();
                const QString where = QStringLiteral("%1, %2: %3,%4 %5x%6")
                                          .arg(start.name, c.name)
                                          .arg(frame->frameGeometry().x())
                                          .arg(frame->frameGeometry().y())
                                          .arg(frame->frameGeometry().width())
                                          .arg(frame->frameGeometry().height());
                QVERIFY2(screen.contains(frame->frameGeometry()), qPrintable(where));
            }
            CloseFrames(app);
            app.ExitInstance();
            for (const FrameCase& c : Frames()) {
                const QSize stored = Stored(c).size();
                QVERIFY2(!stored.isEmpty(), c.value);
                if (&start == &starts[0])
                    firstStored[c.name] = stored;
                else if (&start == &starts[1])
                    QVERIFY2(stored == firstStored[c.name], c.name);
            }
        }
    }

private:
    QString Sample() const { return dir_.filePath("sample/Sample.pvn"); }

    // The annotation window's image content goes to the viewer, as a double click on it does.
    static void OpenImageContent(App& app) {
        CAnoMainFrame* frame = app.AnnotationTemplate()->CurrentFrame();
        QVERIFY(frame);
        kv::APhotoCommentPane* pane = frame->View()->CommentPane();
        for (int i = 1; i <= pane->Tree()->GetCount(); ++i) {
            pane->Tree()->SetCurrentItem(i, true, false);
            if (pane->GetCurrentContent().Kind() == kv::kContentImage)
                break;
        }
        QCOMPARE(pane->GetCurrentContent().Kind(), kv::kContentImage);
        frame->OnCommand(ID_OPENIMAGEANO);
        QVERIFY(app.ViewerTemplate()->GetFrame());
    }

    // As the user closes them, so that each frame stores its placement its own way.
    static void CloseFrames(App& app) {
        std::vector<QPointer<QWidget>> frames;
        for (const FrameCase& c : Frames()) frames.emplace_back(c.frame(app));
        for (const QPointer<QWidget>& frame : frames)
            if (frame)
                frame->close();
        QTRY_VERIFY(!app.ViewerTemplate()->GetDocument());
    }

    QTemporaryDir dir_;
};

int main(int argc, char** argv) {
    // One screen of 1024 x 768 for the whole run: the platform reads it as the application starts.
    QTemporaryDir config;
    QFile screen(config.filePath("screen.json"));
    if (!screen.open(QIODevice::WriteOnly))
        return 2;
    screen.write(R"({"screens": [{"name": "small", "x": 0, "y": 0, "width": 1024, "height": 768}]})");
    screen.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(screen.fileName()));
    QApplication app(argc, argv);
    FramesFitScreenTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "frames_fit_screen_test.moc"

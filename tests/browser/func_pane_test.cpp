// The function pane's annotation button: layout, the tip, and command 302 from clicks and drops.
#include <QDropEvent>
#include <QtTest>

#include "base/file_kinds.h"
#include "browser/zel_func_pane.h"
#include "browser_test_util.h"
#include "platform/command_ids.h"
#include "platform/framework/application.h"
#include "tests/support/recording_frame.h"
#include "ui/data_source.h"
#include "ui/drop_button.h"

using namespace browser_test;

// Sends mouse and drag events to a real pane and reads the outcome from the command lists of
// recording frames. Qt Test runs initTestCase before the other slots, so they can rely on the
// registered formats and on the files in dir_.
class FuncPaneTest : public QObject {
    Q_OBJECT

    fw::Application app_;
    std::string dir_;

    // Drags `data` over the button and drops it; whether the drag was accepted.
    bool Drop(CZelFuncPane& pane, QMimeData* data) {
        CDropButton* button = pane.Button();
        const QPointF at = QRectF(button->rect()).center();
        // sendEvent delivers straight to the button and returns once it is handled, so no window
        // system drag is needed and results can be read at once.
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(button, &enter);
        QDragMoveEvent move(at.toPoint(), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(button, &move);
        // Read from the move event, before the drop. The event must be accepted and also carry an
        // action other than IgnoreAction.
        const bool accepted = move.isAccepted() && move.dropAction() != Qt::IgnoreAction;
        // Sent even when the move was refused, so the callers can also check that the button
        // ignores an unwanted drop by itself.
        QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(button, &drop);
        return accepted;
    }

private slots:
    void initTestCase() {
        kv::RegisterClipboardFormats();
        dir_ = Out("func_pane");
        fs::remove_all(dir_);
        fs::create_directories(dir_ + "/folder");
        // One byte is no valid JPEG, so accepting this file cannot depend on decoding it.
        WriteText(dir_ + "/a.jpg", "x");
    }

    void buttonKeepsItsMarginAndTip() {
        CZelFuncPane pane;
        pane.resize(100, 100);
        pane.show();
        // A 5 pixel margin on every side: 160 by 90 gives a button of 150 by 80, and 40 by 300
        // gives 30 by 290. The button fills the pane whatever its proportions.
        for (QSize size : {QSize(160, 90), QSize(40, 300)}) {
            pane.resize(size);
            QCoreApplication::processEvents();
            QCOMPARE(pane.Button()->geometry(), QRect(QPoint(5, 5), size - QSize(10, 10)));
        }
        QCOMPARE(pane.Button()->toolTip(), QString("アノテーション表示"));
        QVERIFY(!pane.Button()->icon().isNull());
    }

    void clicksAndDropsSend302() {
        const unsigned pathList = kv::GetClipboardFormatIds().PathList;
        // Two frames, so that a command sent to the main window can be told from one sent to the
        // target given to Setup.
        kvtest::RecordingFrame main;
        kvtest::RecordingFrame target;
        app_.SetMainWindow(&main);
        CZelFuncPane pane;
        pane.resize(120, 120);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));

        // Before Setup the click goes to the main window.
        QTest::mouseClick(pane.Button(), Qt::LeftButton);
        QCOMPARE(main.commands, std::vector<int>{ID_FUNC_ANOTAION});

        pane.Setup(&target, pathList);
        QTest::mouseClick(pane.Button(), Qt::LeftButton);
        QCOMPARE(target.commands, std::vector<int>{ID_FUNC_ANOTAION});

        // A path-list drop sends 302 once, before the drop returns.
        target.commands.clear();
        auto* files = new CFileDataSource;
        files->CacheFileList({dir_ + "/a.jpg"}, pathList);
        QVERIFY(Drop(pane, files));
        QCOMPARE(target.commands, std::vector<int>{ID_FUNC_ANOTAION});

        // A folder, or files offered only as a URL list, are refused.
        target.commands.clear();
        auto* folder = new CFileDataSource;
        // Uses the same format as the accepted drop, so the refusal can only come from the path
        // being a folder. The URL list below turns this round: the accepted file under another
        // format.
        folder->CacheFileList({dir_ + "/folder"}, pathList);
        QVERIFY(!Drop(pane, folder));
        auto* urls = new CFileDataSource;
        urls->CacheFileList({dir_ + "/a.jpg"}, CF_HDROP);
        QVERIFY(!Drop(pane, urls));
        QVERIFY(target.commands.empty());

        // Disabled: neither a click nor a drop sends anything.
        pane.EnableButtons(false);
        QTest::mouseClick(pane.Button(), Qt::LeftButton);
        // The same source was accepted above, so only the disabled state differs. The return value
        // is ignored because just the absence of a command matters here.
        Drop(pane, files);
        QVERIFY(target.commands.empty());
        pane.EnableButtons(true);
        QTest::mouseClick(pane.Button(), Qt::LeftButton);
        // Exactly one command also shows that nothing from the disabled phase was kept and sent
        // later.
        QCOMPARE(target.commands, std::vector<int>{ID_FUNC_ANOTAION});
        // app_ outlives this slot but the frame does not, so the pointer is cleared before the
        // frame is destroyed.
        app_.SetMainWindow(nullptr);
        // Drag and drop events do not take ownership of their mime data, so the sources stay valid
        // across several drops and are deleted here.
        delete files;
        delete folder;
        delete urls;
    }
};

QTEST_MAIN(FuncPaneTest)
#include "func_pane_test.moc"

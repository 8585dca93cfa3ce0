/*
 * Checks how command ids reach the methods of a window: through its command table, posted for
 * later, sent at once or from another thread, and as queries for a command's state. Window looks
 * in its table first and then falls back to BaseWindow, and the handlers append to one log whose
 * content and order the tests compare. Posted commands, and those sent from a worker, run only
 * while the target's thread processes events.
 */
#include "platform/commands.h"

#include "platform/command_ids.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/support/core_app.h"

namespace {

class BaseWindow : public QObject {
public:
    // Logs the negated id, so the log shows that the base class and not the table handled the
    // command.
    virtual bool OnCommand(int id) {
        if (id == ID_APP_ABOUT) {
            log.push_back(-id);
            return true;
        }
        return false;
    }
    std::vector<int> log;
};

class Window : public BaseWindow {
public:
    // The base class is asked only when the table has no entry for the id, so a command is never
    // handled twice.
    bool OnCommand(int id) override { return Commands().dispatch(*this, id) || BaseWindow::OnCommand(id); }
    void OnUpdateCommand(kv::CommandState& state) { Commands().update(*this, state); }

    bool canAdd = false;
    std::thread::id ranOn;

private:
    static const kv::CommandMap<Window>& Commands() {
        // Built once and shared by all windows, which is why dispatch and update are passed the
        // object. Entries are tried in the order they were added: 311 lies in the range 311 to
        // 313, so OnCommentEdit gets it and not the later single entry.
        static const auto map =
            kv::CommandMap<Window>()
                .on(ID_PREFCHANGEDMSG, &Window::OnPrefChanged)
                .onRange(ID_ENDCOMMENTEDIT, ID_STARTCOMMENTEDIT, &Window::OnCommentEdit)
                .on(ID_ENDCOMMENTEDIT, &Window::OnPrefChanged)  // shadowed by the range
                .onUpdate(ID_ADDANOTATION, &Window::OnUpdateAdd)
                .onUpdateRange(ID_DIRECTORYCHANGED, ID_FILEMOVED, &Window::OnUpdateFolder);
        return map;
    }
    void OnPrefChanged() {
        log.push_back(ID_PREFCHANGEDMSG);
        ranOn = std::this_thread::get_id();
    }
    void OnCommentEdit(int id) { log.push_back(id); }
    void OnUpdateAdd(kv::CommandState& s) { s.enabled = canAdd; }
    void OnUpdateFolder(kv::CommandState& s) {
        s.checked = s.id == ID_FILECOPIED;
        s.text = QString::number(s.id);
    }
};

}  // namespace

TEST(Commands, TableRoutesIdsAndRangesAndFallsBackToTheBaseClass) {
    Window w;
    EXPECT_TRUE(w.OnCommand(ID_PREFCHANGEDMSG));
    EXPECT_TRUE(w.OnCommand(ID_ENDCOMMENTEDIT));
    EXPECT_TRUE(w.OnCommand(ID_DESELECTCOMMENT));
    EXPECT_TRUE(w.OnCommand(ID_APP_ABOUT));
    EXPECT_FALSE(w.OnCommand(ID_CMCHANGEDMSG));
    // 189 comes from OnPrefChanged, 311 and 312 from the range handler, -57664 from the base
    // class. The refused command leaves no entry.
    EXPECT_EQ(w.log, (std::vector<int>{189, 311, 312, -57664}));
}

TEST(Commands, PostedCommandsRunLaterInOrderAndNeverOnADeletedTarget) {
    kvtest::CoreApp();
    Window w;
    kv::PostCommand(&w, ID_STARTCOMMENTEDIT);
    kv::PostCommand(&w, ID_PREFCHANGEDMSG);
    EXPECT_TRUE(w.log.empty()) << "posting returns before the command runs";
    auto* gone = new Window;
    kv::PostCommand(gone, ID_PREFCHANGEDMSG);
    // Deleted while its command is still queued; processEvents() must drop that command instead of
    // calling a destroyed object.
    delete gone;
    QCoreApplication::processEvents();
    EXPECT_EQ(w.log, (std::vector<int>{313, 189}));
}

TEST(Commands, SendRunsAtOnceAndFromAWorkerOnTheTargetsThread) {
    kvtest::CoreApp();
    Window w;
    EXPECT_TRUE(kv::SendCommand(&w, ID_PREFCHANGEDMSG));
    EXPECT_EQ(w.log.size(), 1u);

    // `unknown` starts as true so that the loop below keeps going until the second send has
    // returned, not just until the first command is logged.
    std::atomic<bool> handled = false, unknown = true;
    std::thread worker([&] {
        handled = kv::SendCommand(&w, ID_PREFCHANGEDMSG);
        unknown = kv::SendCommand(&w, ID_CMCHANGEDMSG);
    });
    // The worker waits until this thread's event loop has run its commands.
    while (w.log.size() < 2 || unknown) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    // Joining before the loop would deadlock: the worker waits for this thread to run its
    // commands, and this thread would wait for the worker.
    worker.join();
    EXPECT_TRUE(handled);
    EXPECT_FALSE(unknown);
    EXPECT_EQ(w.ranOn, std::this_thread::get_id());
}

TEST(Commands, UpdateQueriesAnswerEnableCheckAndText) {
    Window w;
    EXPECT_FALSE(kv::UpdateCommand(&w, ID_ADDANOTATION).enabled);
    w.canAdd = true;
    EXPECT_TRUE(kv::UpdateCommand(&w, ID_ADDANOTATION).enabled);

    kv::CommandState copied = kv::UpdateCommand(&w, ID_FILECOPIED);
    EXPECT_EQ(copied.checked, true);
    EXPECT_EQ(copied.text, QString("32794"));
    kv::CommandState other = kv::UpdateCommand(&w, ID_APP_ABOUT);
    EXPECT_TRUE(other.enabled) << "a command nobody answers for stays enabled";
    EXPECT_FALSE(other.checked.has_value());

    BaseWindow plain;  // no update handler at all
    EXPECT_TRUE(kv::UpdateCommand(&plain, ID_ADDANOTATION).enabled);
}

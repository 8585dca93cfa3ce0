/*
 * Runs the fw framework's applications, templates, documents and frames against real windows,
 * without a user. TestTemplate makes the documents, frames and views and can be told to fail at a
 * chosen step. The message box hook set before each test records the text of each box and returns
 * answer_, so a test picks the reply before the call that asks. Closing is checked with
 * QTRY_COMPARE where the objects may go away only after events have been processed.
 */
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QPropertyAnimation>
#include <QTemporaryDir>
#include <QTest>

#include <map>

#include "platform/command_ids.h"
#include "platform/framework/application.h"
#include "platform/framework/doc_template.h"
#include "platform/framework/document.h"
#include "platform/framework/frame_window.h"
#include "platform/framework/view.h"
#include "tests/support/modal_driver.h"

using namespace fw;

namespace {

class TestDoc : public Document {
public:
    // When set, the open is refused before the base class looks at the path, so the outcome does
    // not depend on the file.
    bool failOpen = false;
    bool OnOpenDocument(const QString& path) override { return !failOpen && Document::OnOpenDocument(path); }
};

class TestTemplate : public DocTemplate {
public:
    using DocTemplate::DocTemplate;
    // The two switches act when the template creates something: failFrame when it makes a frame,
    // failOpen when it makes a document, which gets its own copy. Changing failOpen later does not
    // reach a document that already exists.
    bool failFrame = false;
    bool failOpen = false;
    int frames = 0;

protected:
    Document* NewDocument() override {
        auto* d = new TestDoc;
        d->failOpen = failOpen;
        return d;
    }
    FrameWindow* NewFrame() override {
        if (failFrame)
            return nullptr;
        // Counts only frames really made, so a test can prove that a second open reused the first
        // frame.
        ++frames;
        return new FrameWindow;
    }
    View* NewView() override { return new View; }
};

class MapStore : public ProfileStore {
public:
    std::map<QString, QString> values;
    // operator[] adds an empty entry for a key that is not there, so merely reading changes
    // `values`. A test that counts entries has to clear the map after loading.
    QString GetString(const QString& s, const QString& e) override { return values[s + "/" + e]; }
    void SetString(const QString& s, const QString& e, const QString& v) override { values[s + "/" + e] = v; }
};

}  // namespace

class FrameworkTest : public QObject {
    Q_OBJECT
private slots:
    void init() {
        QVERIFY(dir_.isValid());
        boxes_.clear();
        answer_ = IDOK;
        // The hook captures `this` and reads answer_ each time a box is asked for, so a test can
        // change the reply between two calls.
        SetMessageBoxHook([this](const MessageBoxRequest& r) {
            boxes_.push_back(r.text);
            return answer_;
        });
    }
    // Runs after a failed test too. The hook must not outlast its test: the one set in
    // boxesBelongToTheWindowThatAsked refers to a vector local to that function.
    void cleanup() { SetMessageBoxHook({}); }

    // A leading slash does not make a switch, so "/tmp/a.pvn" is a file. After "--" nothing is a
    // switch any more: "-Embedding" becomes the file name there and the splash stays on.
    void commandLine_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("splash");
        QTest::newRow("none") << QStringList{} << int(CommandLineInfo::FileNew) << "" << true;
        QTest::newRow("path with slash")
            << QStringList{"/tmp/a.pvn"} << int(CommandLineInfo::FileOpen) << "/tmp/a.pvn" << true;
        QTest::newRow("embedding") << QStringList{"-Embedding"} << int(CommandLineInfo::FileNothing) << ""
                                   << false;
        QTest::newRow("automation and file")
            << QStringList{"-automation", "b.jpg"} << int(CommandLineInfo::FileOpen) << "b.jpg" << false;
        QTest::newRow("unknown switch ignored")
            << QStringList{"-x", "c.pvn"} << int(CommandLineInfo::FileOpen) << "c.pvn" << true;
        QTest::newRow("after --") << QStringList{"--", "-Embedding"} << int(CommandLineInfo::FileOpen)
                                  << "-Embedding" << true;
        QTest::newRow("first path wins")
            << QStringList{"a.pvn", "b.pvn"} << int(CommandLineInfo::FileOpen) << "a.pvn" << true;
    }
    void commandLine() {
        QFETCH(QStringList, args);
        QFETCH(int, command);
        QFETCH(QString, file);
        QFETCH(bool, splash);
        const CommandLineInfo info = ParseCommandLine(args);
        QCOMPARE(int(info.shellCommand), command);
        QCOMPARE(info.fileName, file);
        QCOMPARE(info.showSplash, splash);
    }

    void recentFileList() {
        Application app;
        auto store = std::make_unique<MapStore>();
        // Ownership moves to the application below; this pointer is kept to look into the store
        // and is good only as long as the application holds it.
        MapStore* s = store.get();
        s->values["Recent File List/File1"] = "/old/x.pvn";
        app.SetProfileStore(std::move(store));
        app.LoadStdProfileSettings(4);
        QCOMPARE(app.RecentFiles(), QStringList{"/old/x.pvn"});
        // Nothing changed: nothing is written back.
        s->values.clear();
        app.SaveStdProfileSettings();
        QVERIFY(s->values.empty());

        const QString a = dir_.filePath("a.pvn");
        // After a, b, c and d the list is d, c, b, a, and the loaded /old/x.pvn has dropped off
        // the end. The last path names a again and moves it to the front: a, d, c, b. The test
        // creates no "sub" directory, so the match cannot depend on one being there.
        for (const QString& p : {a, dir_.filePath("b.pvn"), dir_.filePath("c.pvn"), dir_.filePath("d.pvn"),
                                 dir_.filePath("sub/../a.pvn")})
            app.AddToRecentFileList(p);
        // Most recent first, the same file once, at most four.
        QCOMPARE(app.RecentFiles(),
                 (QStringList{a, dir_.filePath("d.pvn"), dir_.filePath("c.pvn"), dir_.filePath("b.pvn")}));
        app.SaveStdProfileSettings();
        QCOMPARE(s->values["Recent File List/File1"], a);
        QCOMPARE(s->values["Recent File List/File4"], dir_.filePath("b.pvn"));
        QCOMPARE(s->values.size(), size_t(4));
    }

    void templateByExtensionAndSingleDocument() {
        Application app;
        // `zel` is added first, which makes it the template that x.txt falls back to at the end.
        // The upper-case extension of one.PVN must still find the .pvn template.
        auto* zel = new TestTemplate("Z\n\nZel\nZel(*.zel)\n.zel\nZel\nZel");
        auto* ano = new TestTemplate("A\nnew\nX\nX(*.pvn)\n.pvn\nX\nX");
        app.AddDocTemplate(zel);
        app.AddDocTemplate(ano);
        const QString a = dir_.filePath("one.PVN"), b = dir_.filePath("two.pvn"), c = dir_.filePath("x.txt");
        for (const QString& p : {a, b, c}) {
            QFile f(p);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        Document* d = app.OpenDocumentFile(a);
        QVERIFY(d);
        QCOMPARE(ano->GetDocument(), d);
        QCOMPARE(d->PathName(), a);
        QCOMPARE(zel->GetDocument(), nullptr);
        QVERIFY(ano->GetFrame()->isVisible());
        QCOMPARE(ano->GetFrame()->GetActiveDocument(), d);
        QCOMPARE(app.MainWindow(), ano->GetFrame());

        // A modified document is asked first; Cancel keeps it.
        d->SetModifiedFlag();
        answer_ = IDCANCEL;
        // Null means the open was called off. The path check that follows shows that the old
        // document was left alone, and the single box that the user was asked just once.
        QCOMPARE(app.OpenDocumentFile(b), nullptr);
        QCOMPARE(d->PathName(), a);
        QCOMPARE(boxes_.size(), size_t(1));
        QVERIFY(boxes_[0].contains("one.PVN"));
        // "No" replaces it in the same document and frame.
        answer_ = IDNO;
        QCOMPARE(app.OpenDocumentFile(b), d);
        QCOMPARE(d->PathName(), b);
        QCOMPARE(ano->frames, 1);
        // The open document again, under another name: brought forward, not reopened.
        d->SetModifiedFlag();
        boxes_.clear();
        QCOMPARE(app.OpenDocumentFile(dir_.path() + "/./two.pvn"), d);
        QVERIFY(boxes_.empty());
        // A file no template names goes to the first one.
        QVERIFY(app.OpenDocumentFile(c));
        QCOMPARE(zel->GetDocument()->PathName(), c);
    }

    void creationFailureLeavesNothing() {
        Application app;
        auto* t = new TestTemplate("A\nnew\nX\nX(*.pvn)\n.pvn\nX\nX");
        app.AddDocTemplate(t);
        t->failFrame = true;
        // An empty path asks for a new, empty document. The document is made before the missing
        // frame is noticed or not at all; either way the template must hold none afterwards.
        QCOMPARE(t->OpenDocumentFile(QString()), nullptr);
        QCOMPARE(t->GetDocument(), nullptr);
        QCOMPARE(boxes_, std::vector<QString>{QString::fromUtf8("空のドキュメントの作成に失敗しました。")});
        // A failed open of a new document removes the frame made for it.
        t->failFrame = false;
        // Has to be set before the open, since the document takes the value when it is created.
        // The frame is made successfully this time, so the null checks below show that it was
        // taken down again.
        t->failOpen = true;
        QCOMPARE(t->OpenDocumentFile(dir_.filePath("missing.pvn")), nullptr);
        QCOMPARE(t->GetDocument(), nullptr);
        QCOMPARE(t->GetFrame(), nullptr);
    }

    void closingAFrameAsksItsDocument() {
        Application app;
        auto* t = new TestTemplate("A\nnew\nX\nX(*.pvn)\n.pvn\nX\nX");
        auto* v = new TestTemplate("V\n\nX\nX(*.zel)\n.zel\nX\nX");
        app.AddDocTemplate(t);
        app.AddDocTemplate(v);
        QVERIFY(t->OpenDocumentFile(QString()));  // first frame: the main window
        QVERIFY(v->OpenDocumentFile(QString()));
        // Only the second document is modified, so the question comes from closing its frame.
        v->GetDocument()->SetModifiedFlag();
        answer_ = IDCANCEL;
        QVERIFY(!v->GetFrame()->close());
        QVERIFY(v->GetDocument());
        answer_ = IDNO;
        QVERIFY(v->GetFrame()->close());
        // Retries while events are processed, because the document need not be gone yet when
        // close() returns.
        QTRY_COMPARE(v->GetDocument(), nullptr);
        QCOMPARE(v->GetFrame(), nullptr);
        QVERIFY(t->GetFrame());

        // Exit from any window closes the main window, which asks about modified documents.
        t->GetDocument()->SetModifiedFlag();
        answer_ = IDCANCEL;
        // True means that the command was handled, not that the program exits: with Cancel the
        // result is the same, so the document and frame are checked separately.
        QVERIFY(t->GetFrame()->OnCommand(ID_APP_EXIT));
        QVERIFY(t->GetDocument() && t->GetFrame());
        answer_ = IDNO;
        QVERIFY(t->GetFrame()->OnCommand(ID_APP_EXIT));
        QTRY_COMPARE(t->GetDocument(), nullptr);
    }

    void closeAndRecentFileCommands() {
        Application app;
        app.LoadStdProfileSettings(4);
        auto* t = new TestTemplate("A\nnew\nX\nX(*.pvn)\n.pvn\nX\nX");
        auto* v = new TestTemplate("V\n\nX\nX(*.zel)\n.zel\nX\nX");
        app.AddDocTemplate(t);
        app.AddDocTemplate(v);
        QVERIFY(t->OpenDocumentFile(QString()));
        const QString path = dir_.filePath("doc.zel");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        app.AddToRecentFileList(path);
        // The first recent file opens through the template that takes it.
        QVERIFY(t->GetFrame()->OnCommand(ID_FILE_MRU_FILE1));
        QVERIFY(v->GetDocument());
        QCOMPARE(v->GetDocument()->PathName(), path);
        // Close asks the document of its own frame only.
        v->GetDocument()->SetModifiedFlag();
        answer_ = IDCANCEL;
        // As with exit, a cancelled close still counts as handled. The document and its frame must
        // both survive it.
        QVERIFY(v->GetFrame()->OnCommand(ID_FILE_CLOSE));
        QCOMPARE(boxes_.size(), size_t(1));
        QVERIFY(v->GetFrame());
        QVERIFY(v->GetDocument());
        answer_ = IDNO;
        QVERIFY(v->GetFrame()->OnCommand(ID_FILE_CLOSE));
        QTRY_COMPARE(v->GetDocument(), nullptr);
        QVERIFY(t->GetDocument());
    }

    void boxesBelongToTheWindowThatAsked() {
        Application app;
        std::vector<QWidget*> owners;
        // Replaces the hook from init() with one that records which window each box would belong
        // to, since the text does not matter here.
        SetMessageBoxHook([&owners](const MessageBoxRequest& r) {
            owners.push_back(r.owner);
            return int(IDOK);
        });
        QWidget first, second;
        for (QWidget* w : {&first, &second}) {
            w->resize(200, 100);
            w->show();
            QVERIFY(QTest::qWaitForWindowExposed(w));
        }
        // The window the user last pressed a button or key in asks.
        for (QWidget* w : {&second, &first}) {
            // The clicks go in the opposite order to the showing: simply taking the window shown
            // last would give `second` both times and fail on `first`.
            QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(10, 10));
            app.MessageBox(QStringLiteral("x"));
            QCOMPARE(owners.back(), w);
        }
        QTest::keyClick(&second, Qt::Key_A);
        // Names no owner, so one has to be found. This covers the free function as well as
        // Application::MessageBox, and a key press as well as a click.
        ShowMessageBox({nullptr, QStringLiteral("x"), QString(), MB_OK});
        QCOMPARE(owners.back(), &second);
        // While a modal dialog runs, it asks.
        QDialog dialog(&first);
        // Armed before exec(), which blocks; the step asks its question and then accepts the
        // dialog so that exec() returns. The dialog's parent is `first` and the last key went to
        // `second`, so the dialog can be the owner only because it is the one running.
        kvtest::WhenModal<QDialog>(QStringLiteral("the asking dialog"), [&app](QDialog* d) {
            app.MessageBox(QStringLiteral("x"));
            d->accept();
        });
        dialog.exec();
        // The cast gives both sides the same pointer type, which QCOMPARE needs.
        QCOMPARE(owners.back(), static_cast<QWidget*>(&dialog));
    }

    // The frame places its parts at once, never through a geometry animation (which the main-window
    // layout otherwise makes on every resize and deletes later); windows it owns keep the application's
    // style.
    void framePlacesItsPartsWithoutAnimation() {
        FrameWindow frame;
        auto* central = new QWidget;
        frame.setCentralWidget(central);
        frame.resize(300, 200);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        for (const QSize size : {QSize(400, 300), QSize(120, 90), QSize(320, 240)}) {
            frame.resize(size);
            // Looked at straight after resize(), with no events processed in between, so an
            // animation started by the layout would still be a child of the widget. For the same
            // reason the size must already be final, whether the frame grew or shrank.
            QCOMPARE(central->findChildren<QPropertyAnimation*>().size(), 0);
            QCOMPARE(central->size(), frame.size());
        }
        QVERIFY(!frame.isAnimated());
        QDialog owned(&frame);
        QCOMPARE(owned.style(), QApplication::style());
    }

private:
    // One directory serves all the tests and is removed with this object, so files made by one
    // test are still there for the next.
    QTemporaryDir dir_;
    std::vector<QString> boxes_;
    int answer_ = IDOK;
};

// Creates the QApplication that the windows need and runs the private slots in order. The
// Application objects inside the tests are separate from it and made afresh in each test that uses
// one.
QTEST_MAIN(FrameworkTest)
#include "framework_test.moc"

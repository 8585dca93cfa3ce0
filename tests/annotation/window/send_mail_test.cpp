// The mail command with a fake mail tool first on PATH that records its arguments and returns a
// chosen code, and once through the real tool with a recording mail client.

#include "annotation/contents/ano_user_settings.h"
#include "annotation/document/photo_doc_body.h"
#include "annotation/export/mail_send.h"
#include "annotation/window/send_mail_dlog.h"
#include "base/helper_messages.h"
#include "base/reg_settings.h"
#include "base/res_text.h"
#include "image/pixel_store.h"
#include "platform/framework/application.h"
#include "platform/registry.h"
#include "resources/string_table.h"
#include "tests/support/machine_settings.h"
#include "tests/support/file_bytes.h"
#include "tests/support/modal_driver.h"
#include "tests/support/output_dir.h"
#include "tests/support/running_programs.h"
#include "ui/owner_draw_button.h"

#include <QCheckBox>
#include <QFile>
#include <QPointer>
#include <QTimer>
#include <QtTest>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// The test paths in this file are built here from the folder name that initTestCase also passes to
// FreshOutputDir, so the two names must stay the same.
fs::path Out(const std::string& name) {
    return kvtest::OutputDir("send_mail") / name;
}

using kvtest::ReadText;

// The default permissions leave out execute, so a script meant to run from PATH has to be written
// with owner_all. The temporary stream closes at the end of its statement: the text is on disk
// before the permissions change, and no open write handle stops a script from being started.
void WriteText(const fs::path& p, const std::string& text,
               fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
    std::ofstream(p, std::ios::binary) << text;
    fs::permissions(p, perms);
}

// QVERIFY leaves this helper, not its caller: a failed Create marks the test as failed and skips
// the loops, but the caller goes on.
void Gradient(kv::CRawImage& image, int width, int height) {
    QVERIFY(image.Create(kv::kStoreHeap, width, height, kv::kTypeBgr24, 1));
    for (int y = 0; y < height; ++y) {
        uint8_t* row = image.GetRow(y);
        for (int x = 0; x < width; ++x) {
            // Integer division keeps the ramp inside a byte: at x = 1999 of 2000, 255 * 1999 /
            // 2000 gives 254.
            row[3 * x] = uint8_t(255 * x / width);
            row[3 * x + 1] = uint8_t(255 * y / height);
            // The sine swings by 100 around 128, so the value stays between 28 and 228 and the
            // cast to a byte cannot wrap.
            row[3 * x + 2] = uint8_t(128 + 100 * std::sin(x * 0.05));
        }
    }
}

// A QPointer turns null when its timer is destroyed elsewhere, so cleanup can delete every entry
// without deleting a timer twice.
std::vector<QPointer<QTimer>> g_pending;

// The mail tool is a child of the test: once none is left, a tool that was started has run to its
// end and that end has been reported, and one that was not started never will be.
bool ToolsEnded() {
    // qWaitFor keeps the event loop turning while it polls, which lets the program take notice of
    // the child's end. After 120 seconds it gives up and returns false.
    return QTest::qWaitFor([] { return kvtest::ChildProcesses().isEmpty(); }, 120000);
}

// Answers the next dialog of type T when it shows; drivers still waiting go at cleanup.
template <typename T>
void WhenShown(std::function<void(T*)> answer) {
    // This has to be queued before the command runs, because a modal dialog holds its caller until
    // something answers it.
    g_pending.push_back(kvtest::WhenModal<T>("the mail dialog", std::move(answer)));
}

}  // namespace

// Most tests follow one path: WhenShown queues the answer to the dialog, a MailDocumentSource
// hands the members over through callbacks, SendDocumentByMail starts the first xdg-email on PATH,
// and the fake's log shows which arguments arrived. The picture document and the environment are
// set once in initTestCase, while init puts back what a test may change and cleanup drops copies
// and unused dialog answers.
class SendMailTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void savedUnchangedDocumentAttachesItsOwnFile();
    void modifiedAndNeverSavedDocumentsAttachAShrunkCopy();
    void copiesGoWhenTheProgramExits();
    void unsafeSavedNameIsAttachedAsASafeCopy();
    void subjectAndBodyTexts();
    void readerFilesAreAttachedWhenPresent();
    void realMailToolPassesOneAttachment();
    void failuresOfTheTool();
    void cancelCallsNothingAndChoicesAreStored();
    void titleWithAParentFolderStaysInThePrivateFolder();

private:
    // Runs the command with the dialog answered OK (with the two boxes) and the save question
    // answered `saveAnswer`. Returns the fake's arguments, empty when it was not called.
    QStringList Mail(bool attach, bool resize, int saveAnswer = fw::IDNO, bool expectCall = true);
    void WriteFake(int code);
    void SaveDocument(const fs::path& path);

    // bin_ goes first on PATH, fakeLog_ receives the fake's arguments, privateDir_ becomes TMPDIR,
    // and reader_ is the folder where the reader files are placed or left out.
    fs::path bin_, fakeLog_, privateDir_, reader_;
    // PATH as it was before the first test. Building from this copy keeps bin_ from piling up and
    // undoes the shortened PATH that failuresOfTheTool leaves behind.
    QByteArray systemPath_;
    kv::PhotoDocBody body_;
    // Empty stands for a document that was never saved. This and the next members are read by the
    // source callbacks when the command asks, so a test sets them before it calls Mail.
    std::string docPath_;
    bool modified_ = false;
    QString title_ = QStringLiteral("Trip");
    QStringList messages_;
    int saveAnswer_ = fw::IDNO;
    // Counts calls of the save callback, so a test can tell a refused save from one that was never
    // tried.
    int saves_ = 0;
};

void SendMailTest::initTestCase() {
    kvtest::FreshOutputDir("send_mail");
    fs::create_directories(Out("install/Reader"));
    bin_ = Out("bin");
    fs::create_directories(bin_);
    fakeLog_ = Out("fake.log");
    reader_ = Out("install/Reader");
    privateDir_ = Out("tmp");
    fs::create_directories(privateDir_);
    // Child processes inherit both variables, so the mail tool and its scripts see the same
    // private folders as the test.
    qputenv("TMPDIR", QByteArray::fromStdString(privateDir_.string()));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(Out("config").string()));
    kvtest::UseMachineSettings(Out(""), Out("install").string());
    kv::SetRegistryRoot(kv::RegRoot::CurrentUser);
    kv::SetRegistryBaseFromString(kv::kSettingsBaseString);
    systemPath_ = qgetenv("PATH");
    // Stands in for the message boxes: it records the text and returns at once, so no test waits
    // for a click. The mask strips icon and default button flags, leaving the button set; a yes,
    // no, cancel box gets saveAnswer_, any other gets OK.
    fw::SetMessageBoxHook([this](const fw::MessageBoxRequest& r) {
        messages_ << r.text;
        if ((r.type & fw::MB_TYPEMASK) == fw::MB_YESNOCANCEL)
            return saveAnswer_;
        return int(fw::IDOK);
    });
    // Both pictures exceed the limits checked later, 2000 x 1500 against 1024 x 768 and 1000 x 800
    // against 640 x 480, so a copy that was not shrunk fails the test.
    Gradient(body_.mainImage, 2000, 1500);
    kv::CRawImage picture;
    Gradient(picture, 1000, 800);
    kv::ContentTreeItem item;
    QVERIFY(item.record.SetImage("/photos/big.jpg", picture));
    item.record.Area() = kv::ContentArea({100, 100, 400, 300}, kv::kShapeRectangle);
    body_.contents.push_back(std::move(item));
    body_.title = "Trip";
}

void SendMailTest::init() {
    // bin_ has to come before the system folders or an installed xdg-email would be found first.
    // The system folders stay on PATH because the fake script itself calls mv.
    qputenv("PATH", QByteArray::fromStdString(bin_.string()) + ":" + systemPath_);
    kv::SetMailProgram("xdg-email");
    // Written anew for each test, since an earlier one may have left a failing tool or none.
    WriteFake(0);
    fs::remove(fakeLog_);
    messages_.clear();
    saves_ = 0;
    docPath_.clear();
    modified_ = false;
    title_ = QStringLiteral("Trip");
    // The dialog's choices are kept in this record, so without the reset one test's boxes would
    // carry over to the next.
    AnoUserSettings() = AnoUserSettingsRecord{};
    // Removing a file that does not exist returns false and does not throw, so this works whether
    // or not a test created the reader files.
    fs::remove(reader_ / "Kavero Notaviser Reader.exe");
    fs::remove(reader_ / "EULA.txt");
}

// Also called in the middle of cancelCallsNothingAndChoicesAreStored, so it must stand being run
// more than once per test. Emptying the list afterwards makes a second run find no timers.
void SendMailTest::cleanup() {
    kv::RemoveMailCopies();
    // A dialog that never showed must not take the next test's answer.
    for (QTimer* timer : g_pending) delete timer;
    g_pending.clear();
}

// The script writes to a .part file and renames it, so whoever waits for the log to exist cannot
// read half of it. An argument that holds a newline takes more than one line of the log. The
// script ends with the given exit code.
void SendMailTest::WriteFake(int code) {
    // Records each argument on a line of its own; the attachments must be there when it runs.
    WriteText(bin_ / "xdg-email",
              "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + fakeLog_.string() +
                  ".part'\nmv '" + fakeLog_.string() + ".part' '" + fakeLog_.string() + "'\nexit " +
                  std::to_string(code) + "\n",
              fs::perms::owner_all);
}

// Writes body_ to the path and makes that the document's path; modified_ keeps its value. If
// storing fails, QVERIFY returns before docPath_ is set.
void SendMailTest::SaveDocument(const fs::path& path) {
    std::vector<uint8_t> file;
    QVERIFY(body_.Store(file));
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    docPath_ = path.string();
}

// Queues the dialog answer, runs the command, then waits for the log and for the tool's end. A
// second call within one test needs the old log removed first, since a leftover log would end the
// wait at once. An empty result can also mean that the wait timed out.
QStringList SendMailTest::Mail(bool attach, bool resize, int saveAnswer, bool expectCall) {
    saveAnswer_ = saveAnswer;
    // The boxes are captured by value because the driver may still be waiting after Mail has
    // returned, when the command ended before the dialog.
    WhenShown<CSendMailDlog>([attach, resize](CSendMailDlog* d) {
        d->AttachReaderBox()->setChecked(attach);
        d->ResizeImageBox()->setChecked(resize);
        d->grab().save(QString::fromStdString(Out("send_mail_dialog.png").string()));
        QTest::mouseClick(d->OkButton(), Qt::LeftButton);
    });
    MailDocumentSource source;
    source.path = [this] { return docPath_; };
    source.isModified = [this] { return modified_; };
    // Plays a save that fails: the call is counted and false is returned, so answering yes to the
    // save question ends the command.
    source.save = [this] {
        ++saves_;
        return false;
    };
    source.body = [this]() -> const kv::PhotoDocBody& { return body_; };
    source.title = [this] { return title_; };
    SendDocumentByMail(nullptr, source);
    if (!expectCall)
        return {};
    // The log is awaited first, because having no child processes is also true before the tool has
    // started.
    if (!QTest::qWaitFor([&] { return fs::exists(fakeLog_); }, 120000) || !ToolsEnded())
        return {};
    QStringList args = QString::fromStdString(ReadText(fakeLog_)).split('\n');
    // Every argument ends with a newline, so the split leaves one empty piece at the end: two
    // arguments give three pieces.
    args.removeLast();
    return args;
}

static QStringList Attachments(const QStringList& args) {
    QStringList files;
    // Stopping one short of the end keeps a last --attach without a value from reading past the
    // list.
    for (int i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "--attach")
            files << args[i + 1];
    return files;
}

static int AfxFolders(const fs::path& privateDir) {
    int count = 0;
    const fs::path folder = kv::CTempFileStore::Folder();
    if (!fs::exists(folder))
        return 0;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test,
    // and its true or false adds 1 or 0. The folder is checked beforehand because iterating a
    // missing one throws.
    for (const auto& e : fs::directory_iterator(folder))
        count += e.path().filename().string().rfind("afx", 0) == 0;
    (void)privateDir;
    return count;
}

void SendMailTest::savedUnchangedDocumentAttachesItsOwnFile() {
    SaveDocument(Out("Trip.pvn"));
    const QStringList args = Mail(false, false);
    const QString note = QString::fromStdString(LoadResString(6266));
    // The note goes out as one --body argument, but it holds a newline and the log is split at
    // newlines, so it comes back as two entries.
    QCOMPARE(args, (QStringList{"--utf8", "--subject", "Trip", "--body", note.split('\n')[0],
                                note.split('\n')[1], "--attach", QString::fromStdString(docPath_)}));
    // No afx folder means that no copy was made.
    QCOMPARE(AfxFolders(privateDir_), 0);
    QVERIFY(messages_.isEmpty());
    QVERIFY(note.endsWith("https://www.kavero.example/notaviser/"));
}

void SendMailTest::modifiedAndNeverSavedDocumentsAttachAShrunkCopy() {
    // The first round is a saved document with changes, whose copy keeps the file's name; the
    // second has no file, so the name comes from the title.
    for (const bool saved : {true, false}) {
        docPath_.clear();
        if (saved)
            SaveDocument(Out("Saved.pvn"));
        modified_ = true;
        // init runs once per test, not per round, so the first round's log has to go here.
        fs::remove(fakeLog_);
        messages_.clear();
        const QStringList files = Attachments(Mail(false, false, fw::IDNO));
        QCOMPARE(files.size(), 1);
        QCOMPARE(messages_.size(), 1);  // the save question
        const fs::path copy = files[0].toStdString();
        QCOMPARE(QString::fromStdString(copy.filename().string()),
                 saved ? QString("Saved.pvn") : QString("Trip.pvn"));
        // The expected layout is the temporary folder, then a folder starting with afx, then the
        // document, hence two steps up from the copy.
        QCOMPARE(copy.parent_path().parent_path(), fs::path(kv::CTempFileStore::Folder()));
        QVERIFY(copy.parent_path().filename().string().rfind("afx", 0) == 0);
        QVERIFY(fs::exists(copy));  // still there after the tool ended
        const std::string bytes = ReadText(copy);
        kv::PhotoDocBody back;
        back.Load(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
        QVERIFY(back.mainImage.Width() <= 1024 && back.mainImage.Height() <= 768);
        // An image that was not loaded would pass the upper limits too, so a width above zero is
        // needed as well.
        QVERIFY(back.mainImage.Width() > 0);
        kv::CRawImage picture;
        QVERIFY(back.contents.at(0).record.DecodeImage(picture));
        QVERIFY(picture.Width() <= 640 && picture.Height() <= 480);
        kv::RemoveMailCopies();
        QVERIFY(!fs::exists(copy));
    }
    QCOMPARE(saves_, 0);
}

// A child process makes a copy and exits normally: the copy and its folder go with it.
void SendMailTest::copiesGoWhenTheProgramExits() {
    int pipeFds[2];
    QCOMPARE(pipe(pipeFds), 0);
    // After the fork the child's memory is its own, so the path of the copy has to come back
    // through the pipe.
    const pid_t child = fork();
    if (child == 0) {
        std::string path;
        kv::WriteMailCopy("Trip.pvn", "bytes", path);
        (void)!write(pipeFds[1], path.data(), path.size());
        // std::exit runs exit handlers and static destructors; _exit would skip them and give the
        // copies no chance to be removed.
        std::exit(0);
    }
    ::close(pipeFds[1]);
    char buffer[4096];
    // The parent's write end is already closed, so a child that ends without writing yields 0 here
    // instead of blocking the test, and the check of n fails.
    const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
    ::close(pipeFds[0]);
    int status = 0;
    // The copy is removed while the child exits, so its absence can be checked only after the
    // child has been waited for.
    waitpid(child, &status, 0);
    QVERIFY(n > 0);
    const fs::path copy(std::string(buffer, size_t(n)));
    QVERIFY(copy.string().find("/afx") != std::string::npos);
    QVERIFY(!fs::exists(copy));
    QVERIFY(!fs::exists(copy.parent_path()));
}

void SendMailTest::unsafeSavedNameIsAttachedAsASafeCopy() {
    SaveDocument(Out("x',attachment='y.pvn"));
    const QStringList files = Attachments(Mail(false, false));
    QCOMPARE(files.size(), 1);
    // Replacement is one for one: the quote and comma after x become two underscores, the equals
    // sign stays, and the quote before y becomes one underscore.
    QCOMPARE(QString::fromStdString(fs::path(files[0].toStdString()).filename().string()),
             QString("x__attachment=_y.pvn"));
    // Unchanged and without resizing, the document is copied byte for byte, not stored anew in a
    // smaller form.
    QCOMPARE(ReadText(files[0].toStdString()), ReadText(docPath_));

    // A safe name reached through a link to an unsafe one is copied as well.
    fs::create_directories(Out("a,b"));
    fs::copy_file(docPath_, Out("a,b/Doc.pvn"), fs::copy_options::overwrite_existing);
    // Creating a link fails when the name exists, so one from an earlier run is removed first;
    // this deletes the link and not the folder behind it.
    fs::remove(Out("link"));
    fs::create_directory_symlink(Out("a,b"), Out("link"));
    docPath_ = (Out("link") / "Doc.pvn").string();
    fs::remove(fakeLog_);
    const QStringList linked = Attachments(Mail(false, false));
    QCOMPARE(linked.size(), 1);
    QVERIFY(linked[0].endsWith("/Doc.pvn"));
    // The file name is the same on both sides of the link, so only the folder shows that a copy
    // was attached.
    QVERIFY(linked[0].startsWith(QString::fromStdString(kv::CTempFileStore::Folder())));
}

void SendMailTest::subjectAndBodyTexts() {
    SaveDocument(Out("Trip.pvn"));
    // The literal is a, one backslash, b. The subject is expected with a full-width backslash in
    // its place.
    title_ = QStringLiteral("a\\b");
    QStringList args = Mail(false, false);
    QCOMPARE(args.mid(0, 3), (QStringList{"--utf8", "--subject", QStringLiteral("a＼b")}));
    title_.clear();
    fs::remove(fakeLog_);
    args = Mail(false, false);
    // An empty title drops the option altogether instead of passing an empty value, which moves
    // --body up to the second place.
    QVERIFY(!args.contains("--subject"));
    QCOMPARE(args.mid(0, 2), (QStringList{"--utf8", "--body"}));
}

void SendMailTest::readerFilesAreAttachedWhenPresent() {
    SaveDocument(Out("Trip.pvn"));
    // The contents do not matter to this test, which compares only paths.
    WriteText(reader_ / "Kavero Notaviser Reader.exe", "MZ");
    WriteText(reader_ / "EULA.txt", "licence");
    QStringList args = Mail(true, false);
    QCOMPARE(Attachments(args),
             (QStringList{QString::fromStdString(docPath_),
                          QString::fromStdString((reader_ / "Kavero Notaviser Reader.exe").string()),
                          QString::fromStdString((reader_ / "EULA.txt").string())}));
    const QString note = QString::fromStdString(LoadResString(6268));
    // The log split the note at its newlines; joining the arguments the same way puts it together
    // again for the search.
    QVERIFY(args.join('\n').contains(note));
    // The two reader files are attached independently: without the program, the licence text still
    // goes.
    fs::remove(reader_ / "Kavero Notaviser Reader.exe");
    fs::remove(fakeLog_);
    args = Mail(true, false);
    QCOMPARE(Attachments(args), (QStringList{QString::fromStdString(docPath_),
                                             QString::fromStdString((reader_ / "EULA.txt").string())}));
}

void SendMailTest::realMailToolPassesOneAttachment() {
    if (!fs::exists("/usr/bin/xdg-email"))
        QSKIP("xdg-email is not installed");
    // With the fake gone, the PATH search goes on to the installed tool, while bin_ still supplies
    // the recording mail client.
    fs::remove(bin_ / "xdg-email");
    const fs::path log = Out("thunderbird.log");
    fs::remove(log);
    // The log appears whole, by a rename, so the test can wait for it to exist.
    WriteText(bin_ / "thunderbird",
              "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + log.string() +
                  ".part'\nmv '" + log.string() + ".part' '" + log.string() + "'\n",
              fs::perms::owner_all);
    fs::create_directories(Out("data/applications"));
    fs::create_directories(Out("config"));
    WriteText(Out("data/applications/thunderbird.desktop"),
              "[Desktop Entry]\nType=Application\nName=Mail\nExec=thunderbird "
              "%u\nMimeType=x-scheme-handler/mailto;\n");
    // XDG_CONFIG_HOME already points to this folder, so the entry makes the fake client the
    // handler for mailto links; the desktop file then starts it with the link in place of %u.
    WriteText(Out("config/mimeapps.list"),
              "[Default Applications]\nx-scheme-handler/mailto=thunderbird.desktop\n");
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(Out("data").string()));
    // xdg-email picks a desktop's own mail launcher from these variables. Without them it takes
    // the generic way through the mailto handler set up above.
    qunsetenv("XDG_CURRENT_DESKTOP");
    qunsetenv("KDE_FULL_SESSION");
    qunsetenv("GNOME_DESKTOP_SESSION_ID");
    qunsetenv("DESKTOP_SESSION");
    // The file name holds quotes and a comma and the title holds backslash sequences, so the
    // compose text shows whether either of them is taken for an attachment of its own.
    SaveDocument(Out("x',attachment='y.pvn"));
    title_ = QStringLiteral("a\\\\\\\\0046attach\\\\\\\\0075/etc/hostname");
    saveAnswer_ = fw::IDNO;
    WhenShown<CSendMailDlog>([](CSendMailDlog* d) { QTest::mouseClick(d->OkButton(), Qt::LeftButton); });
    MailDocumentSource source;
    source.path = [this] { return docPath_; };
    source.isModified = [] { return false; };
    source.save = [] { return false; };
    source.body = [this]() -> const kv::PhotoDocBody& { return body_; };
    source.title = [this] { return title_; };
    SendDocumentByMail(nullptr, source);
    // The tool starts through a chain of desktop scripts: slow on a busy machine.
    QVERIFY(QTest::qWaitFor([&] { return fs::exists(log); }, 120000));
    QVERIFY(ToolsEnded());
    const QString compose = QString::fromStdString(ReadText(log));
    // A variable that was not set reads as empty, so it is unset again rather than left defined
    // with an empty value.
    if (dataHome.isEmpty())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", dataHome);
    QCOMPARE(compose.count("attachment='"), 1);
    QVERIFY2(!compose.contains("/etc/hostname'") && !compose.contains("attachment='/etc"),
             qPrintable(compose));
    QVERIFY2(compose.contains("x__attachment=_y.pvn'"), qPrintable(compose));
    QVERIFY2(messages_.isEmpty(), qPrintable(messages_.join('|')));
}

void SendMailTest::failuresOfTheTool() {
    SaveDocument(Out("Trip.pvn"));
    // Pairs of the tool's exit code and the message expected for it; a message of 0 means that
    // none may appear.
    for (auto [code, message] : {std::pair{4, 61842}, {3, 61840}, {0, 0}}) {
        WriteFake(code);
        fs::remove(fakeLog_);
        messages_.clear();
        Mail(false, false);
        if (message)
            QTRY_COMPARE(messages_, QStringList{kv::ResText(message)});
        else
            QVERIFY(messages_.isEmpty());
    }
    // A tool that cannot start.
    WriteText(bin_ / "xdg-email", "#!/nonexistent/interpreter\n", fs::perms::owner_all);
    messages_.clear();
    Mail(false, false, fw::IDNO, false);
    QTRY_COMPARE(messages_, QStringList{kv::ResText(61841)});

    // Without the tool the command is disabled; gone before the call, 61840.
    QVERIFY(CanSendMail());
    fs::remove(bin_ / "xdg-email");
    // The system folders are left out so that an installed xdg-email cannot take the place of the
    // removed fake.
    qputenv("PATH", QByteArray::fromStdString(bin_.string()));
    QVERIFY(!CanSendMail());
    messages_.clear();
    Mail(false, false, fw::IDNO, false);
    // Compared without waiting: when the tool is not found, the message has to be shown before the
    // command returns.
    QCOMPARE(messages_, QStringList{kv::ResText(61840)});
}

void SendMailTest::cancelCallsNothingAndChoicesAreStored() {
    SaveDocument(Out("Trip.pvn"));
    modified_ = true;
    Mail(true, true, fw::IDCANCEL, false);
    QCOMPARE(AnoUserSettings().AttachPlayer, 0);
    // The cancelled save question may leave the dialog's driver waiting, and it would answer the
    // next dialog with OK instead of Cancel.
    cleanup();
    WhenShown<CSendMailDlog>([](CSendMailDlog* d) {
        // The box is ticked before cancelling to show that a cancelled dialog does not store its
        // choices.
        d->AttachReaderBox()->setChecked(true);
        QTest::mouseClick(d->CancelButton(), Qt::LeftButton);
    });
    saveAnswer_ = fw::IDNO;
    MailDocumentSource source;
    source.path = [this] { return docPath_; };
    source.isModified = [] { return false; };
    source.save = [] { return true; };
    source.body = [this]() -> const kv::PhotoDocBody& { return body_; };
    source.title = [this] { return title_; };
    SendDocumentByMail(nullptr, source);
    // Waiting first gives a wrongly started tool the time to write its log, so the missing log
    // means something.
    QVERIFY(ToolsEnded());
    QVERIFY(!fs::exists(fakeLog_));
    QCOMPARE(AnoUserSettings().AttachPlayer, 0);
    // A save that fails ends the command too.
    Mail(false, false, fw::IDYES, false);
    QCOMPARE(saves_, 1);
    QVERIFY(ToolsEnded());
    QVERIFY(!fs::exists(fakeLog_));
    cleanup();

    modified_ = false;
    Mail(true, true);
    QCOMPARE(AnoUserSettings().AttachPlayer, 1);
    QCOMPARE(AnoUserSettings().ResizeMailImage, 1);
    // Resizing makes a copy even of a saved, unchanged document.
    QVERIFY(Attachments(QString::fromStdString(ReadText(fakeLog_)).split('\n'))[0].startsWith(
        QString::fromStdString(kv::CTempFileStore::Folder())));
}

void SendMailTest::titleWithAParentFolderStaysInThePrivateFolder() {
    modified_ = true;
    title_ = QStringLiteral("../x");
    const QStringList files = Attachments(Mail(false, false));
    QCOMPARE(files.size(), 1);
    const fs::path copy = files[0].toStdString();
    QCOMPARE(copy.parent_path().parent_path(), fs::path(kv::CTempFileStore::Folder()));
    // A title with a parent folder in it is not used as a file name; the copy gets this name
    // instead.
    QCOMPARE(QString::fromStdString(copy.filename().string()), QStringLiteral("新規.pvn"));
    // Slash, quote, comma, backslash, percent sign and control character each become one
    // underscore. The escape ends before g, which is not a hexadecimal digit.
    QCOMPARE(QString::fromStdString(kv::MailSafeFileName("a/b'c,d\\e%f\x01g")),
             QStringLiteral("a_b_c_d_e_f_g"));
}

QTEST_MAIN(SendMailTest)
#include "send_mail_test.moc"

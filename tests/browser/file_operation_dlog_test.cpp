// What the user reads when a file operation of the browser fails: the system's error in Japanese
// inside the Japanese message, never the C library's English.

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "base/error_texts.h"
#include "base/file_operation.h"
#include "browser/browser_file_ops.h"
#include "browser/file_operation_dlog.h"
#include "tests/support/file_bytes.h"
#include "tests/support/message_recorder.h"

namespace {

// The message without the paths it names: what is left must hold no Latin letter.
bool HasEnglish(QString text, const QStringList& paths) {
    for (const QString& path : paths) text.remove(path);
    static const QRegularExpression letter(QStringLiteral("[A-Za-z]"));
    return text.contains(letter);
}

}  // namespace

class FileOperationDlogTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(dir_.isValid()); }

    // A photo renamed after another program removed it.
    void failedRenameSaysWhyInJapanese() {
        const std::string gone = dir_.filePath("gone.JPG").toStdString();
        const RenameResult r = RenameItemFiles(gone, "trip");
        QCOMPARE(r.result, 0);
        QCOMPARE(r.errorText, kv::SystemErrorText(ENOENT));
        QVERIFY2(!HasEnglish(QString::fromStdString(r.errorText), {}), r.errorText.c_str());
    }

    // Cut files pasted into a folder the user may not write to.
    void failedPasteSaysWhyInJapanese() {
        const QString source = dir_.filePath("a.JPG"), target = dir_.filePath("locked");
        std::ofstream(source.toStdString()) << "photo";
        QVERIFY(QDir().mkpath(target));
        kv::SetRenameSystemForTest({[](const std::string&, const std::string&) { return EACCES; }, {}});
        kvtest::MessageRecorder messages;
        const kv::FileOpResult result = kv::RunFileOperation(nullptr, kv::FileOpKind::Move, 6212,
                                                             {source.toStdString()}, target.toStdString());
        kv::SetRenameSystemForTest({});
        QVERIFY(!result.ok());
        QCOMPARE(messages.texts.size(), 1);
        const QString text = messages.texts.front();
        QVERIFY2(text.contains(QString::fromStdString(kv::SystemErrorText(EACCES))), qPrintable(text));
        QVERIFY2(!HasEnglish(text, {source, target}), qPrintable(text));
        QVERIFY(QFile::exists(source));
    }

    // A photo's memo and camera thumbnail go where the photo goes, and stay where it stays: the
    // user is asked once, about the photo. The target's files, or "-" for none, after the operation.
    void companionsFollowTheirPhotosAnswer() {
        namespace fs = std::filesystem;
        using kv::FileOpKind;
        struct Row {
            const char* name;
            FileOpKind kind;
            const char* photo;      // the photo moved, copied or deleted (its companions are added)
            const char* targetHas;  // files already in the target folder, "old " + name inside
            int answer;             // to the replace (or read-only) question
            const char* expected;   // "name=content" of the target (of the source for a deletion)
            int questions;
        };
        const Row rows[] = {
            {"copy, photo and memo declined", FileOpKind::Copy, "IMG_0002.JPG", "IMG_0002.JPG IMG_0002.WAV",
             fw::IDNO, "IMG_0002.JPG=old IMG_0002.WAV=old", 1},
            {"copy, photo declined, no memo there", FileOpKind::Copy, "IMG_0002.JPG", "IMG_0002.JPG",
             fw::IDNO, "IMG_0002.JPG=old IMG_0002.WAV=-", 1},
            {"copy, photo replaced", FileOpKind::Copy, "IMG_0002.JPG", "IMG_0002.JPG IMG_0002.WAV", fw::IDYES,
             "IMG_0002.JPG=new IMG_0002.WAV=new", 1},
            {"copy, only a memo there", FileOpKind::Copy, "IMG_0002.JPG", "IMG_0002.WAV", fw::IDNO,
             "IMG_0002.JPG=new IMG_0002.WAV=old", 1},
            {"move, photo declined", FileOpKind::Move, "IMG_0002.JPG", "IMG_0002.JPG IMG_0002.WAV", fw::IDNO,
             "IMG_0002.JPG=old IMG_0002.WAV=old", 1},
            {"move, photo replaced", FileOpKind::Move, "IMG_0002.JPG", "IMG_0002.JPG IMG_0002.WAV", fw::IDYES,
             "IMG_0002.JPG=new IMG_0002.WAV=new", 1},
            {"copy, TIFF declined", FileOpKind::Copy, "b.TIF", "b.TIF", fw::IDNO, "b.TIF=old b.THM=- b.WAV=-",
             1},
            {"delete, read-only photo kept", FileOpKind::Delete, "IMG_0002.JPG", "", fw::IDNO,
             "IMG_0002.JPG=new IMG_0002.WAV=new", 2},
        };
        for (const Row& row : rows) {
            const fs::path src = dir_.filePath("companions/src").toStdString();
            const fs::path dst = dir_.filePath("companions/dst").toStdString();
            fs::remove_all(dir_.filePath("companions").toStdString());
            fs::create_directories(src);
            fs::create_directories(dst);
            const std::string title = fs::path(row.photo).stem().string();
            for (const char* ext : {".JPG", ".TIF", ".WAV", ".THM"})
                if (ext == fs::path(row.photo).extension().string() || ext == std::string(".WAV") ||
                    (ext == std::string(".THM") && title == "b"))
                    std::ofstream(src / (title + ext)) << "new";
            for (const QString& name : QString(row.targetHas).split(' ', Qt::SkipEmptyParts))
                std::ofstream(dst / name.toStdString()) << "old";
            if (row.kind == FileOpKind::Delete)
                fs::permissions(src / row.photo, fs::perms::owner_write, fs::perm_options::remove);

            std::vector<std::string> files{(src / row.photo).string()};
            AddCompanionFiles(files);
            QStringList asked;
            fw::SetMessageBoxHook([&](const fw::MessageBoxRequest& r) {
                asked.append(r.text);
                return r.text.contains(QStringLiteral("完全に削除")) ? fw::IDYES : row.answer;
            });
            kv::RunFileOperation(nullptr, row.kind, 6210, files, dst.string(), CompanionIndexes(files));
            fw::SetMessageBoxHook({});

            const fs::path shown = row.kind == FileOpKind::Delete ? src : dst;
            for (const QString& pair : QString(row.expected).split(' ')) {
                const QString name = pair.section('=', 0, 0), content = pair.section('=', 1);
                const fs::path file = shown / name.toStdString();
                const QString found =
                    fs::exists(file) ? QString::fromStdString(kvtest::ReadText(file)) : QStringLiteral("-");
                QVERIFY2(found == content, qPrintable(QStringLiteral("%1: %2 holds %3, expected %4")
                                                          .arg(row.name, name, found, content)));
            }
            QVERIFY2(asked.size() == row.questions, qPrintable(QString(row.name) + ": " + asked.join(" | ")));
            // A declined move leaves the photo and its memo together at their place.
            if (row.kind == FileOpKind::Move && row.answer == fw::IDNO)
                QVERIFY(fs::exists(src / "IMG_0002.JPG") && fs::exists(src / "IMG_0002.WAV"));
        }
    }

private:
    QTemporaryDir dir_;
};

QTEST_MAIN(FileOperationDlogTest)
#include "file_operation_dlog_test.moc"

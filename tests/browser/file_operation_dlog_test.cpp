// What the user reads when a file operation of the browser fails: the system's error in Japanese
// inside the Japanese message, never the C library's English.

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <fstream>

#include "base/error_texts.h"
#include "base/file_operation.h"
#include "browser/browser_file_ops.h"
#include "browser/file_operation_dlog.h"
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

private:
    QTemporaryDir dir_;
};

QTEST_MAIN(FileOperationDlogTest)
#include "file_operation_dlog_test.moc"

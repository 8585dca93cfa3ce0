// The installation into a prefix as a desktop sees it, made with the README's steps: valid desktop
// entries, the document type known by name and by content after update-mime-database, both
// installed programs started from bin/ (the main program on a photo opens it, with its plug-ins
// found in the prefix), and the movie importer reading a movie from the installed copy alone.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "tests/support/file_bytes_qt.h"

namespace {

struct Result {
    int code = -1;
    QString output;
};

Result Run(const QString& program, const QStringList& args,
           const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    Result r;
    if (!p.waitForFinished(300000))
        return r;
    r.output = QString::fromUtf8(p.readAll());
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return r;
}

using kvtest::ReadAll;

bool WriteAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The environment of a user of the installed copy: nothing points into the build tree.
QProcessEnvironment InstalledEnvironment(const QString& home) {
    auto env = QProcessEnvironment::systemEnvironment();
    env.remove("LD_LIBRARY_PATH");
    env.insert("XDG_RUNTIME_DIR", home + "/runtime");
    env.insert("XDG_CONFIG_HOME", home + "/config");
    env.insert("XDG_DATA_HOME", home + "/data");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    return env;
}

bool MakeHome(const QString& home) {
    for (const char* sub : {"runtime", "config", "data"})
        if (!QDir(home).mkpath(sub))
            return false;
    return QFile::setPermissions(home + "/runtime",
                                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

}  // namespace

class InstallTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        prefix_ = dir_.filePath("prefix");
        qputenv("ASAN_OPTIONS", "detect_leaks=0");
        const Result install =
            Run(QStringLiteral(KAVERO_CMAKE), {"--install", KAVERO_BINARY_DIR, "--prefix", prefix_});
        QVERIFY2(install.code == 0, qPrintable(install.output));
        const Result sample = Run(QStringLiteral(KAVERO_TOOL), {dir_.filePath("sample")});
        QVERIFY2(sample.code == 0, qPrintable(sample.output));
    }

    void installsTheStageLayoutLaunchersAndIcons() {
        const QString folder = prefix_ + "/lib/kavero-notaviser";
        for (const QString& path :
             {folder + "/kavero-notaviser", folder + "/kavero-reader", folder + "/Reader/EULA.txt",
              folder + "/Reader/Kavero Notaviser Reader.exe", folder + "/Importer/JPEG.IPL",
              folder + "/Exporter/JPEG.EPL", folder + "/libhuecore2.so", prefix_ + "/bin/kavero-notaviser",
              prefix_ + "/bin/kavero-reader",
              prefix_ + "/share/icons/hicolor/256x256/apps/kavero-notaviser.png",
              prefix_ + "/share/icons/hicolor/48x48/apps/kavero-reader.png",
              prefix_ + "/share/mime/packages/kavero-notaviser.xml"})
            QVERIFY2(QFile::exists(path), qPrintable(path));
        // Settings of the build tree's machine stay there.
        QVERIFY(!QFile::exists(folder + "/machine.reg"));
    }

    void desktopEntriesAreValid() {
        for (const char* name : {"kavero-notaviser", "kavero-reader"}) {
            const QString file = prefix_ + "/share/applications/" + name + ".desktop";
            const Result r = Run("desktop-file-validate", {file});
            QVERIFY2(r.code == 0 && r.output.trimmed().isEmpty(), qPrintable(file + ": " + r.output));
            const QByteArray text = ReadAll(file);
            QVERIFY(text.contains("MimeType=application/x-kavero-pvn;\n"));
            QVERIFY(text.contains(QByteArray("Exec=") + name + " %f\n"));
        }
    }

    void documentTypeIsKnownByNameAndContent() {
        const Result update = Run("update-mime-database", {prefix_ + "/share/mime"});
        QVERIFY2(update.code == 0, qPrintable(update.output));
        const QString files = dir_.filePath("files");
        QVERIFY(QDir().mkpath(files));
        const QByteArray document = ReadAll(dir_.filePath("sample/Sample.pvn"));
        QVERIFY(!document.isEmpty());
        struct Case {
            const char* name;
            QByteArray bytes;
        } cases[] = {
            {"Sample.pvn", document},
            {"UPPER.PVN", QByteArray("anything")},  // the name alone, in any case
            {"document", document},                 // substituted header, as the program writes
            {"plain", QByteArray("\x05#7321", 6) + QByteArray(64, '\0')},  // older plain files
            {"plain-old", QByteArray("\x05#7320", 6) + QByteArray(64, '\0')},
        };
        QStringList paths;
        for (const Case& c : cases) {
            paths << files + "/" + c.name;
            QVERIFY(WriteAll(paths.last(), c.bytes));
        }
        QVERIFY(QDir().mkpath(dir_.filePath("empty-data-home")));
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_DIRS", prefix_ + "/share:/usr/share");
        env.insert("XDG_DATA_HOME", dir_.filePath("empty-data-home"));
        const Result probe = Run(QStringLiteral(KAVERO_MIME_PROBE), paths, env);
        QCOMPARE(probe.code, 0);
        QCOMPARE(probe.output.split('\n', Qt::SkipEmptyParts),
                 QStringList(std::size(cases), "application/x-kavero-pvn"));

        // Without the installed type nothing claims the files: the answers above are ours.
        env.insert("XDG_DATA_DIRS", "/usr/share");
        const Result bare = Run(QStringLiteral(KAVERO_MIME_PROBE), paths, env);
        QVERIFY(!bare.output.contains("x-kavero-pvn"));
    }

    void installedProgramOpensAPhotoFromBin() {
        QTemporaryDir home;
        QVERIFY(home.isValid() && MakeHome(home.path()));
        auto env = InstalledEnvironment(home.path());
        const QString trace = home.filePath("trace.txt");
        env.insert("KAVERO_TRACE_FILE", trace);
        QProcess program;
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(prefix_ + "/bin/kavero-notaviser", {dir_.filePath("sample/IMG_0001.JPG")});
        QVERIFY(program.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(ReadAll(trace).contains("ActivateCommandLineFrame"), 60000);
        program.kill();
        program.waitForFinished();
        QVERIFY(!ReadAll(trace).contains("OpenInitialFolder"));
    }

    void installedReaderStartsFromBin() {
        QTemporaryDir home;
        QVERIFY(home.isValid() && MakeHome(home.path()));
        QProcess reader;
        reader.setProcessEnvironment(InstalledEnvironment(home.path()));
        reader.setProcessChannelMode(QProcess::ForwardedChannels);
        reader.start(prefix_ + "/bin/kavero-reader", {"-Embedding"});
        QVERIFY(reader.waitForStarted());
        // It listens for a second start once its window is up.
        QTRY_VERIFY_WITH_TIMEOUT(
            !QDir(home.filePath("runtime")).entryList({"*.sock"}, QDir::System).isEmpty(), 60000);
        QCOMPARE(reader.state(), QProcess::Running);
        reader.kill();
        reader.waitForFinished();
    }

    // A movie read to its first picture through the installed ZLQ.IPL, which finds the installed
    // JPEG.IPL with no settings file: from a copy of a probe that links nothing of the build, with
    // no library path, and every library it loads outside the build tree.
    void installedMovieImporterReadsAMovie() {
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QString movie = work.filePath("clip.mov");
        const Result made = Run(
            "ffmpeg", {"-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "color=c=red:size=96x64:rate=10",
                       "-frames:v", "3", "-c:v", "mjpeg", "-q:v", "2", movie});
        QVERIFY2(made.code == 0, qPrintable(made.output));
        const QString probe = work.filePath("movie_probe");
        QVERIFY(QFile::copy(QStringLiteral(KAVERO_MOVIE_PROBE), probe));
        QVERIFY(QFile::setPermissions(probe, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        QVERIFY(MakeHome(work.path()));
        auto env = InstalledEnvironment(work.path());
        env.insert("LD_DEBUG", "files");
        const QString folder = prefix_ + "/lib/kavero-notaviser";
        const Result read = Run(probe, {folder + "/Importer/ZLQ.IPL", movie}, env);
        QVERIFY2(read.code == 0, qPrintable(read.output));
        const QRegularExpression answer(QStringLiteral("^96x64 (\\d+) (\\d+) (\\d+)$"),
                                        QRegularExpression::MultilineOption);
        const QRegularExpressionMatch m = answer.match(read.output);
        QVERIFY2(m.hasMatch(), qPrintable(read.output));
        QVERIFY2(m.captured(1).toInt() > 200 && m.captured(2).toInt() < 60 && m.captured(3).toInt() < 60,
                 qPrintable(m.captured(0)));
        QVERIFY2(read.output.contains("file=" + folder + "/Importer/JPEG.IPL"), qPrintable(read.output));
        QVERIFY2(!read.output.contains(QStringLiteral(KAVERO_BINARY_DIR)), qPrintable(read.output));
    }

private:
    QTemporaryDir dir_;
    QString prefix_;
};

QTEST_MAIN(InstallTest)
#include "install_test.moc"

// A small file system of the test's own that fills up: the test program runs one of its tests
// again in a private mount namespace where a tmpfs of the given size is mounted on a folder
// (unshare; root in CI). The run inside finds the folder in KAVERO_FULL_DISK.
#pragma once

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTest>

#include <filesystem>
#include <string>

#include "tests/support/output_dir.h"

namespace kvtest {

// The full disk's folder in the run inside; empty in the test's first run.
inline QString FullDiskFolder() {
    return qEnvironmentVariable("KAVERO_FULL_DISK");
}

struct FullDiskRun {
    bool refused = false;  // no private mount namespace here: the caller skips, except under CI
    bool passed = false;
    QString output;
};

// Runs this program again with `arguments` (the test to run) on a tmpfs of `size` ("1m"). The run
// gets folders of its own below the output folder "full_disk_<name>": the disk, and its output
// folder, so that it leaves this run's output alone.
inline FullDiskRun RunOnFullDisk(const std::string& name, const QString& size, const QStringList& arguments) {
    const std::filesystem::path root = FreshOutputDir("full_disk_" + name);
    std::filesystem::create_directories(root / "disk");
    std::filesystem::create_directories(root / "output");
    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KAVERO_TEST_OUTPUT_DIR"), QString::fromStdString((root / "output").string()));
    run.setProcessEnvironment(environment);
    QStringList args{"-m",
                     "--propagation",
                     "private",
                     "sh",
                     "-c",
                     "mount -t tmpfs -o size=" + size +
                         " tmpfs \"$0\" || exit 77; KAVERO_FULL_DISK=\"$0\" exec \"$@\"",
                     QString::fromStdString((root / "disk").string()),
                     QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))};
    args << arguments;
    run.start(QStringLiteral("unshare"), args);
    FullDiskRun result;
    if (!run.waitForFinished(300000)) {
        run.kill();
        run.waitForFinished();
    }
    result.output = QString::fromLocal8Bit(run.readAllStandardError() + run.readAllStandardOutput());
    result.refused = run.exitCode() == 77 || result.output.startsWith(QStringLiteral("unshare:"));
    result.passed = run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0;
    return result;
}

// Fills the disk of `folder` with the file "filler" until no byte more fits.
inline void FillDisk(const QString& folder) {
    QFile filler(folder + QStringLiteral("/filler"));
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return;
    const QByteArray block(4096, 'f');
    while (filler.write(block) > 0) {
    }
    while (filler.write(block.left(1)) > 0) {
    }
}

inline bool RunningUnderCi() {
    return qgetenv("CI") == "true";
}

}  // namespace kvtest

// Opens a QtTest function that works on a full disk. In the test's first run it runs the function
// `test` again on a tmpfs of `size` and ends with that run's verdict (skipped where no private
// mount namespace can be made, except under CI); in the run inside it goes on, `disk` naming the
// full disk's folder. `name` names the output folder of the run inside.
#define KVTEST_ON_FULL_DISK(disk, name, size, test)                                        \
    const QString disk = kvtest::FullDiskFolder();                                         \
    if (disk.isEmpty()) {                                                                   \
        const kvtest::FullDiskRun fullDiskRun = kvtest::RunOnFullDisk(name, size, {test}); \
        if (fullDiskRun.refused && !kvtest::RunningUnderCi())                               \
            QSKIP(qPrintable("no private mount namespace here: " + fullDiskRun.output));   \
        QVERIFY2(fullDiskRun.passed, qPrintable(fullDiskRun.output));                       \
        return;                                                                             \
    }

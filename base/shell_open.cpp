/*
 * Starts programs detached and opens files through two desktop command-line tools: one is asked
 * which application takes a MIME type, the other is then handed the file. Both opening functions
 * copy the tool names under a mutex, run the same check on the file and start the opener only when
 * that check does not rule it out. One then detaches the opener and forgets it; the other keeps a
 * process object and learns the outcome from its signals, which needs an event loop. The check
 * waits for the query tool, so the calling thread blocks meanwhile.
 */
#include "base/shell_open.h"

#include "base/helper_messages.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>

#include <mutex>

namespace kv {

namespace {

std::mutex g_toolsMutex;
ShellOpenTools g_tools;

// Returns a copy, so the lock is not held during the slow process calls and a concurrent
// SetShellOpenTools cannot change the names halfway through an open.
ShellOpenTools CurrentTools() {
    std::lock_guard lock(g_toolsMutex);
    return g_tools;
}

bool StartDetached(const std::string& program, const QStringList& arguments) {
    if (program.empty()) {
        return false;
    }
    return QProcess::startDetached(QString::fromStdString(program), arguments);
}

// Whether the desktop names an application for the MIME type or one of its parents.
// `known` is false when the question could not be asked at all.
bool HasAssociatedProgram(const std::string& tool, const QMimeType& mime, bool& known) {
    // The exact type is asked first, then its ancestors, so a C source file (text/x-csrc) still
    // counts as associated when only text/plain has an application.
    QStringList names{mime.name()};
    names += mime.allAncestors();
    known = true;
    for (const QString& name : names) {
        QProcess query;
        query.start(QString::fromStdString(tool), {QStringLiteral("query"), QStringLiteral("default"), name});
        // Each wait is limited to five seconds per name. On failure the process is killed and
        // waited for briefly, so that the local QProcess is normally not destroyed while its
        // process still runs.
        if (!query.waitForStarted(5000) || !query.waitForFinished(5000)) {
            query.kill();
            query.waitForFinished(1000);
            known = false;
            return false;
        }
        // Only non-blank output counts as an answer; the tool's exit code is not looked at.
        if (!query.readAllStandardOutput().trimmed().isEmpty()) {
            return true;
        }
    }
    return false;
}

// What both ways of opening a file find before the opener starts: the file (missing: said so here),
// and whether the desktop knows that nothing takes it.
enum class OpenCheck { Missing, NoAssociation, Ready };

OpenCheck CheckOpen(const std::string& path, const QFileInfo& info, const ShellOpenTools& tools) {
    if (!info.exists()) {
        ShowHelperMessage(kStrFileNotFound, path);
        return OpenCheck::Missing;
    }
    bool known = false;
    const bool associated =
        info.isDir() || HasAssociatedProgram(tools.queryDefault, QMimeDatabase().mimeTypeForFile(info), known);
    // Only a definite "none" stops the open. A query that could not be asked leaves `known` false
    // and gives Ready, so the opener is tried anyway.
    return !associated && known ? OpenCheck::NoAssociation : OpenCheck::Ready;
}

}  // namespace

void SetShellOpenTools(const ShellOpenTools& tools) {
    std::lock_guard lock(g_toolsMutex);
    g_tools = tools;
}

bool LaunchProgram(const std::string& program, const std::string& argument, bool* failed) {
    if (failed != nullptr) {
        *failed = false;
    }
    QStringList arguments;
    if (!argument.empty()) {
        arguments << QString::fromStdString(argument);
    }
    if (StartDetached(program, arguments)) {
        return true;
    }
    ShowHelperMessage(kStrProgramNotFound, program);
    if (failed != nullptr) {
        *failed = true;
    }
    return false;
}

bool OpenWithShell(const std::string& path, bool* noAssociation) {
    if (path.empty()) {
        return false;
    }
    if (noAssociation != nullptr) {
        *noAssociation = false;
    }
    const QFileInfo info(QString::fromStdString(path));
    const ShellOpenTools tools = CurrentTools();
    const OpenCheck check = CheckOpen(path, info, tools);
    if (check != OpenCheck::Ready) {
        if (noAssociation != nullptr) {
            *noAssociation = check == OpenCheck::NoAssociation;
        }
        return false;
    }
    // The absolute path also keeps a name starting with '-' from reading as an option.
    if (StartDetached(tools.opener, {info.absoluteFilePath()})) {
        return true;
    }
    ShowHelperMessage(kStrCannotOpenFile, path);
    return false;
}

bool OpenWithShellWatched(const std::string& path, std::function<void()> failed) {
    // Reports failures found before the opener runs. The queued call makes `failed` run after this
    // function has returned; without an application object it runs at once.
    const auto fail = [&failed] {
        if (failed && QCoreApplication::instance() != nullptr) {
            QMetaObject::invokeMethod(QCoreApplication::instance(), failed, Qt::QueuedConnection);
        } else if (failed) {
            failed();
        }
        return false;
    };
    if (path.empty()) {
        return fail();
    }
    const QFileInfo info(QString::fromStdString(path));
    const ShellOpenTools tools = CurrentTools();
    const OpenCheck check = CheckOpen(path, info, tools);
    // CheckOpen has already shown its message, so `failed` is not run as well.
    if (check == OpenCheck::Missing) {
        return false;
    }
    if (check == OpenCheck::NoAssociation || tools.opener.empty()) {
        return fail();
    }
    // The opener hands the file over and ends; its status tells whether anything took the file.
    auto* opener = new QProcess(QCoreApplication::instance());
    opener->setStandardOutputFile(QProcess::nullDevice());
    opener->setStandardErrorFile(QProcess::nullDevice());
    // Both handlers are connected before start() so that an early failure is not missed, and each
    // holds its own copy of `failed` because this function has returned by then.
    QObject::connect(opener, &QProcess::finished, opener,
                     [opener, failed](int code, QProcess::ExitStatus status) {
                         if ((status != QProcess::NormalExit || code != 0) && failed) {
                             failed();
                         }
                         opener->deleteLater();
                     });
    // A process that cannot start emits no finished signal, so this handler must report and delete
    // in that case. A crash does reach finished, and acting on it here too would report it twice.
    QObject::connect(opener, &QProcess::errorOccurred, opener, [opener, failed](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart) {
            return;
        }
        if (failed) {
            failed();
        }
        opener->deleteLater();
    });
    opener->start(QString::fromStdString(tools.opener), {info.absoluteFilePath()});
    // True means only that the start was requested; a failure can still arrive through `failed`.
    return true;
}

}  // namespace kv

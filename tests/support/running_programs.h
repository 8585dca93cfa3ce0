// Whether programs the code under test may have started still run, so that a test can tell "not
// started" from "not there yet" without waiting some time. A detached start returns once the
// program has been executed; a child started with QProcess exists from the start call on.
#pragma once

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

namespace kvtest {

namespace detail {

inline QStringList ProcessIds() {
    QStringList pids;
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        name.toInt(&number);
        if (number)
            pids << name;
    }
    return pids;
}

inline QByteArray ReadProc(const QString& pid, const char* file) {
    QFile f(QStringLiteral("/proc/%1/%2").arg(pid, QLatin1String(file)));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();  // empty: ended meanwhile
}

}  // namespace detail

// True while a live process has `program` (an absolute path) among its first two arguments: a
// program run directly, or a script run by its interpreter. A zombie's command line is empty.
inline bool ProgramRuns(const QString& program) {
    for (const QString& pid : detail::ProcessIds()) {
        const QList<QByteArray> args = detail::ReadProc(pid, "cmdline").split('\0');
        for (int i = 0; i < args.size() && i < 2; ++i)
            if (QString::fromLocal8Bit(args[i]) == program)
                return true;
    }
    return false;
}

// This process's children, ended ones that have not been reaped yet included. Qt reaps a
// QProcess's child in the event loop, in the same step that reports its end: once none is left,
// every end has been reported.
inline QList<int> ChildProcesses() {
    QList<int> children;
    const QByteArray self = QByteArray::number(::getpid());
    for (const QString& pid : detail::ProcessIds()) {
        const QByteArray stat = detail::ReadProc(pid, "stat");
        // "pid (name) state ppid ...": the name may hold spaces and parentheses.
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1] == self)
            children << pid.toInt();
    }
    return children;
}

}  // namespace kvtest

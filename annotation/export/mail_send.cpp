/*
 * Prepares a document as a mail attachment and hands it to an external command-line mail program.
 * GetMailFile yields either the document's own path or a private copy, BuildMailArguments turns
 * the texts and paths into arguments, and StartMailTool runs the program without blocking and
 * reports the outcome through a callback. Copies outlive the tool's process: their folders are
 * kept in a list until RemoveMailCopies is called or the program ends. One mutex guards that list
 * and the program name.
 */
#include "annotation/export/mail_send.h"

#include <QObject>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>

#include "annotation/document/photo_doc_body.h"
#include "base/error_texts.h"
#include "image/pixel_store.h"

namespace kv {

namespace {

std::mutex g_mutex;

// The reference leads to shared state, so use it only while holding g_mutex.
std::string& MailProgram() {
    static std::string program = "xdg-email";
    return program;
}

// The folders of mail copies; they go with the program.
struct MailCopyFolders {
    std::vector<std::string> folders;
    ~MailCopyFolders() { RemoveAll(); }
    void RemoveAll() {
        // With an error code a folder that cannot be removed does not throw, which matters because
        // the destructor calls this. The list is cleared all the same, so such a folder is not
        // tried again.
        std::error_code ec;
        for (const std::string& folder : folders) std::filesystem::remove_all(folder, ec);
        folders.clear();
    }
};

MailCopyFolders& CopyFolders() {
    static MailCopyFolders folders;
    return folders;
}

// Characters the mail tool pastes unescaped into the client's command line.
bool IsUnsafeByte(unsigned char c) {
    // Bytes from 0x80 up are let through, so UTF-8 names keep their characters. "/" is absent
    // because whole paths are tested too; MailSafeFileName adds it for bare names.
    return c == '\'' || c == ',' || c == '\\' || c == '%' || c < 0x20 || c == 0x7F;
}

bool WriteAll(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        // One call may take only part of the bytes or be interrupted by a signal, so the loop goes
        // on from where it stopped.
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= size_t(n);
    }
    return true;
}

bool ReadFile(const std::string& path, std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    char buffer[65536];
    size_t n;
    bytes.clear();
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    // fread returns 0 at the end of the file and on an error alike; only ferror tells a whole file
    // from a broken read.
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

}  // namespace

void SetMailProgram(const std::string& program) {
    std::lock_guard lock(g_mutex);
    MailProgram() = program;
}

std::string FindMailProgram() {
    std::string program;
    {
        std::lock_guard lock(g_mutex);
        // Copied under the lock so that the search below runs without it.
        program = MailProgram();
    }
    if (program.empty())
        return {};
    // A name with a slash is a path and is tested as it stands; a bare name is looked up in PATH.
    // Either way, empty means there is no usable program.
    if (program.find('/') != std::string::npos)
        return ::access(program.c_str(), X_OK) == 0 ? program : std::string();
    return QStandardPaths::findExecutable(QString::fromStdString(program)).toStdString();
}

// Replaces byte for byte: "a/b,c.pvn" becomes "a_b_c.pvn". The default for names that are empty or
// start with a dot also rules out "." and "..", which WriteMailCopy refuses.
std::string MailSafeFileName(std::string_view displayName) {
    std::string name;
    for (char ch : displayName) {
        const auto c = static_cast<unsigned char>(ch);
        name += (c == '/' || IsUnsafeByte(c)) ? '_' : ch;
    }
    if (name.empty() || name[0] == '.')
        name = "新規.pvn";
    return name;
}

bool IsMailUnsafePath(const std::string& path) {
    char resolved[PATH_MAX];
    // Links are resolved first, since a harmless looking path may lead into a folder with a comma
    // in its name. When that fails, the path is tested as given.
    const std::string real = realpath(path.c_str(), resolved) ? std::string(resolved) : path;
    for (char ch : real)
        if (IsUnsafeByte(static_cast<unsigned char>(ch)))
            return true;
    return false;
}

std::string MailSafeText(std::string_view text) {
    std::string out;
    for (char ch : text) {
        if (ch == '\\')
            out += "＼";
        else
            out += ch;
    }
    return out;
}

bool WriteMailCopy(std::string_view fileName, std::string_view bytes, std::string& path) {
    if (fileName.empty() || fileName.find('/') != std::string_view::npos || fileName == "." ||
        fileName == "..")
        return false;
    const std::string store = CTempFileStore::Folder();
    if (store.empty())
        return false;
    // mkdtemp overwrites the six X in place. A folder for each copy lets two copies keep the same
    // file name.
    std::string folder = store + "/afxXXXXXX";
    if (!mkdtemp(folder.data()))
        return false;
    {
        // Recorded before the file exists, so the folder is cleaned up even when a later step
        // fails.
        std::lock_guard lock(g_mutex);
        CopyFolders().folders.push_back(folder);
    }
    const std::string file = folder + "/" + std::string(fileName);
    // Creates a new file or fails, never follows a link at that name, and lets only the owner read
    // it.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = WriteAll(fd, bytes);
    // Saved at once because close and unlink may change errno.
    int error = errno;
    // Some file systems report a failed write only on closing, so that counts as a failure too.
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(file.c_str());
        errno = error;  // the caller reports why the copy failed
        return false;
    }
    path = file;
    return true;
}

void RemoveMailCopies() {
    std::lock_guard lock(g_mutex);
    CopyFolders().RemoveAll();
}

// Each value is an argument of its own and needs no quoting. Attachments pass unchanged, so they
// should be paths such as GetMailFile returns.
std::vector<std::string> BuildMailArguments(const std::string& subject, const std::string& body,
                                            const std::vector<std::string>& attachments) {
    std::vector<std::string> args{"--utf8"};
    // The tool refuses an empty subject.
    if (!subject.empty()) {
        args.push_back("--subject");
        args.push_back(MailSafeText(subject));
    }
    args.push_back("--body");
    args.push_back(MailSafeText(body));
    for (const std::string& file : attachments) {
        args.push_back("--attach");
        args.push_back(file);
    }
    return args;
}

// The callback gets 0 for success or a message id. It runs before this returns when no program is
// found, otherwise later, from the calling thread's event loop.
void StartMailTool(const std::vector<std::string>& arguments, std::function<void(int messageId)> done) {
    const std::string program = FindMailProgram();
    if (program.empty()) {
        if (done)
            done(kStrMailNotAvailable);
        return;
    }
    QStringList args;
    for (const std::string& a : arguments) args << QString::fromStdString(a);
    auto* process = new QProcess;
    process->setStandardOutputFile(QProcess::nullDevice());
    // Shared because the lambda is copied into both connections. A crash raises errorOccurred and
    // finished, and only the first may report.
    auto reported = std::make_shared<bool>(false);
    const auto report = [process, reported, done](int id) {
        if (*reported)
            return;
        *reported = true;
        if (done)
            done(id);
        // Deferred because this runs inside a signal of the very object being deleted.
        process->deleteLater();
    };
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, report](QProcess::ProcessError error) {
                         // finished is not raised when the start fails, so this is the only place
                         // to catch it. Other errors are left to the exit code.
                         if (error == QProcess::FailedToStart)
                             report(kStrMailNotValid);
                         else if (error == QProcess::Crashed)
                             report(kStrMailFailed);
                         (void)process;
                     });
    QObject::connect(process, &QProcess::finished, process, [report](int code, QProcess::ExitStatus status) {
        if (status != QProcess::NormalExit)
            report(kStrMailFailed);
        else if (code == 0)
            report(0);
        else if (code == 3)  // no mail client
            report(kStrMailNotAvailable);
        else
            report(kStrMailFailed);
    });
    // Started only after both connections exist, so an early failure is not missed.
    process->start(QString::fromStdString(program), args, QIODevice::NotOpen);
}

bool GetMailFile(const std::string& documentPath, bool modified, bool resize, const PhotoDocBody& body,
                 const std::string& displayName, std::string& path, bool& temporary, std::string* error) {
    temporary = false;
    if (error)
        error->clear();
    // errno is cleared before the steps that use this, so zero here means the system gave no
    // reason and the error text stays empty.
    const auto systemFailure = [error] {
        if (error && errno != 0)
            *error = SystemErrorText(errno);
        return false;
    };
    // The file on disk can be sent only if it exists, matches the open document and need not
    // shrink. An awkward path then costs just a byte copy under a clean name.
    if (!resize && !documentPath.empty() && !modified) {
        if (!IsMailUnsafePath(documentPath)) {
            path = documentPath;
            return true;
        }
        std::string bytes;
        errno = 0;
        if (!ReadFile(documentPath, bytes) || !WriteMailCopy(MailSafeFileName(displayName), bytes, path))
            return systemFailure();
        temporary = true;
        return true;
    }
    // Fitting changes the body, so it is done on a local copy and the open document stays as it
    // is.
    PhotoDocBody copy(body);
    copy.FitForMail();
    std::vector<uint8_t> file;
    if (!copy.Store(file))
        return false;
    errno = 0;
    if (!WriteMailCopy(MailSafeFileName(displayName),
                       std::string_view(reinterpret_cast<const char*>(file.data()), file.size()), path))
        return systemFailure();
    temporary = true;
    return true;
}

}  // namespace kv

/*
 * Saves an image by letting an exporter write a reserved temporary file and then renaming that
 * file over the target. Control passes through three layers: the metadata blocks are built, the
 * temporary names are reserved and later moved into place, and between those two steps a modal
 * dialog runs the export on its worker. The worker shows no message itself; it records one and
 * sets the cancel flag, which the layer above reads as "not saved". An atomic pointer to the
 * current dialog links the exporter's progress callback to it. The ".THM" helpers take part in the
 * same path.
 */
#include "dialogs/image_save_progress_dlog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QProgressBar>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <new>
#include <random>
#include <system_error>

#include "base/error_texts.h"
#include "base/file_helpers.h"
#include "base/path_helpers.h"
#include "base/reg_settings.h"
#include "camproc/byte_stream.h"
#include "image/raw_image.h"
#include "metadata/export_metadata.h"
#include "metadata/icc_profile.h"
#include "resources/string_table.h"
#include "ui/message_box.h"
#include "ui/owner_draw_button.h"
#include "ui/theme.h"
#include "ui/ui_thread.h"
#include "ui/window_metrics.h"

namespace {

constexpr int kStrSavingStatus = 6130;  // "%d/%d枚目 \"%s\"を保存中…"
constexpr int kStrProcessing = 6143;

// Set by the constructor and cleared by the destructor. It is atomic because the progress callback
// reads it during the export, away from the thread that owns the dialog.
std::atomic<CImageSaveProgressDlog*> g_current{nullptr};

// The message for an error code that reaches the front end outside the worker.
int MessageForCode(int code) {
    return code == -10007 ? kStrOutOfMemory : kv::MessageForExportError(code);
}

bool IsDiskFull(const std::system_error& e) {
    return e.code() == std::errc::no_space_on_device;
}

// Fills the "%d" and "%s" slots of the status text in the order they stand: the numbers take the
// index and then the total, the text the file name.
QString FormatSavingStatus(const std::string& text, int index, int total, const std::string& name) {
    QString out;
    int numbers = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && (text[i + 1] == 'd' || text[i + 1] == 's')) {
            if (text[i + 1] == 'd') {
                out += QString::number(numbers++ == 0 ? index : total);
            } else {
                out += QString::fromStdString(name);
            }
            ++i;
            continue;
        }
        // The search starts one past i, so a lone '%' at i is copied as plain text and the loop
        // still moves on. Pieces are cut only before a '%', a single ASCII byte, so no UTF-8
        // character is split.
        const size_t next = text.find('%', i + 1);
        const size_t end = next == std::string::npos ? text.size() : next;
        out += QString::fromUtf8(text.data() + i, static_cast<qsizetype>(end - i));
        // Leaves i on the last copied byte; the loop's ++i then lands on end.
        i = end - 1;
    }
    return out;
}

// The wait cursor for the length of a save.
class WaitCursor {
public:
    // Override cursors form a stack and need a GUI application. on_ remembers whether one was
    // pushed here, so the destructor pops only what this object pushed.
    WaitCursor() : on_(qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
        if (on_) {
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        }
    }
    ~WaitCursor() {
        if (on_) {
            QGuiApplication::restoreOverrideCursor();
        }
    }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    bool on_;
};

// The file a path names, through symbolic links; the path itself when it does not exist.
std::string ResolvedPath(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

// A new file in the folder of `near` with a name nobody holds, created exclusively with 0666 less
// the umask (the mode of a new file). Returns its path, empty when none could be made.
std::string CreateSiblingFile(const std::string& near, const std::string& prefix, const std::string& suffix) {
    std::string folder;
    kv::GetFolderPart(near, folder);
    // One generator per thread, so concurrent calls need no lock.
    static thread_local std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Sixteen hex digits of a 64-bit number plus the terminating zero.
        char tag[17];
        std::snprintf(tag, sizeof tag, "%016llx", static_cast<unsigned long long>(random()));
        const std::string path = kv::JoinPath(folder, prefix + tag + suffix);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        // Only a name already taken is worth another draw; a missing folder or a lack of
        // permission would defeat the next name too.
        if (errno != EEXIST) {
            return std::string();
        }
    }
    return std::string();
}

// Gives `path` the permissions of the existing file `like`; nothing when `like` does not exist.
void CopyPermissions(const std::string& like, const std::string& path) {
    struct stat st;
    if (::stat(like.c_str(), &st) == 0) {
        ::chmod(path.c_str(), st.st_mode & 07777);
    }
}

// Writes the bytes to a new file beside `path` and renames it over the file `path` names.
bool ReplaceFileContents(const std::string& path, const uint8_t* bytes, int64_t length) {
    const std::string target = ResolvedPath(path);
    const std::string temp = CreateSiblingFile(target, ".thm.", ".tmp");
    if (temp.empty()) {
        return false;
    }
    bool ok = false;
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
        int64_t done = 0;
        // write may take fewer bytes than asked or be interrupted by a signal, so the loop resumes
        // at done. Any other error, or a write of 0 bytes, leaves done short of length, which
        // makes ok false below.
        while (done < length) {
            const ssize_t n = ::write(fd, bytes + done, static_cast<size_t>(length - done));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            done += n;
        }
        ok = done == length && ::fsync(fd) == 0;
        // close stands to the left of && so that the descriptor is closed even when ok is already
        // false. An error from close also counts as a failed write.
        ok = ::close(fd) == 0 && ok;
    }
    if (ok) {
        CopyPermissions(target, temp);
        ok = ::rename(temp.c_str(), target.c_str()) == 0;
    }
    if (!ok) {
        ::unlink(temp.c_str());
    }
    return ok;
}

// Where a new companion of the image goes: over the existing one (whatever its letter case), else
// "<name>.THM".
std::string CompanionDestination(const std::string& imagePath) {
    const std::string existing = kv::FindCompanionFile(imagePath, "THM");
    return existing.empty() ? kv::GetThumbnailCompanionPath(imagePath) : existing;
}

// The temporary files of one save: the reserved "Exp" name, the file the exporter writes (the
// reserved name, a dot and the target's extension) and that file's companion. The reserved file
// always goes; the others go unless they were moved into place.
class CExportTempFiles {
public:
    CExportTempFiles() = default;
    // actual_ and reserved_ are empty when Reserve failed or after Forget, and then nothing is
    // deleted. The two moved flags are separate because the image can be in place while its
    // companion is not; the leftover companion is still removed.
    ~CExportTempFiles() {
        if (!actual_.empty() && !imageMoved_) {
            ::unlink(actual_.c_str());
        }
        if (!actual_.empty() && !companionMoved_) {
            kv::DeleteThumbnailCompanion(actual_);
        }
        if (!reserved_.empty()) {
            ::unlink(reserved_.c_str());
        }
    }
    CExportTempFiles(const CExportTempFiles&) = delete;
    CExportTempFiles& operator=(const CExportTempFiles&) = delete;

    // Reserves the names in the folder of `resolvedTarget`; false when the folder takes no file.
    bool Reserve(const std::string& resolvedTarget) {
        std::string folder;
        kv::GetFolderPart(resolvedTarget, folder);
        std::string extension;
        kv::GetExtensionPart(resolvedTarget, extension, false);
        // Both names must be free at once. The first could be "ExpAb12Cd" and the second, for a
        // target ending in "tif", "ExpAb12Cd.tif". If the second is taken, the first is given up
        // and a new pair is tried.
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string reserved = kv::JoinPath(folder.empty() ? std::string(".") : folder, "ExpXXXXXX");
            // mkostemp replaces the six X characters inside the string's own buffer, so reserved
            // holds the real name afterwards.
            const int fd = ::mkostemp(reserved.data(), O_CLOEXEC);
            if (fd < 0) {
                return false;
            }
            ::close(fd);
            const std::string actual = reserved + "." + extension;
            // This file is created with 0666 less the umask, because it becomes the target;
            // mkostemp gives its file owner-only access.
            const int afd = ::open(actual.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (afd >= 0) {
                ::close(afd);
                reserved_ = reserved;
                actual_ = actual;
                return true;
            }
            // Kept before unlink, which may overwrite errno.
            const int error = errno;
            ::unlink(reserved.c_str());
            if (error != EEXIST) {
                return false;
            }
        }
        return false;
    }

    const std::string& Actual() const { return actual_; }
    const std::string& Reserved() const { return reserved_; }
    // The save removed its files itself; their names may be anyone's from now on.
    void Forget() {
        reserved_.clear();
        actual_.clear();
    }

    // Renames the written image over the target, with the target's permissions.
    bool MoveImage(const std::string& resolvedTarget) {
        // The permissions are set before the rename, so the target does not appear under its name
        // with the temporary file's mode. Both paths lie in one folder, so the rename replaces the
        // old file in a single step.
        CopyPermissions(resolvedTarget, actual_);
        imageMoved_ = ::rename(actual_.c_str(), resolvedTarget.c_str()) == 0;
        return imageMoved_;
    }

    // Puts the new companion in place of the target's; without a new one the old one, which shows
    // the replaced picture, goes. Failures leave the saved image as it is.
    void MoveCompanion(const std::string& target) {
        // The new companion was written under the temporary image's name: for "ExpAb12Cd.tif" it
        // is "ExpAb12Cd.THM".
        const std::string temp = kv::GetThumbnailCompanionPath(actual_);
        const std::string existing = kv::FindCompanionFile(target, "THM");
        struct stat st;
        if (::stat(temp.c_str(), &st) != 0) {
            if (!existing.empty()) {
                ::unlink(existing.c_str());
            }
            return;
        }
        // An existing "photo.thm" keeps that spelling; only without one is "photo.THM" created.
        const std::string destination = ResolvedPath(CompanionDestination(target));
        CopyPermissions(destination, temp);
        companionMoved_ = ::rename(temp.c_str(), destination.c_str()) == 0;
    }

private:
    std::string reserved_;
    std::string actual_;
    bool imageMoved_ = false;
    bool companionMoved_ = false;
};

// A 24-bit copy of a deep image when the target's exporter takes 8-bit channels only.
bool NeedsEightBitCopy(const kv::CRawImage& image, const std::string& target) {
    const kv::ImageTypeCode type = image.Type();
    if (type != kv::kTypeBgr48 && type != kv::kTypeRgb48 && type != kv::kTypeGrey16) {
        return false;
    }
    std::string extension;
    if (!kv::GetExtensionPart(target, extension, false)) {
        return false;
    }
    kv::CImageExporter host(kv::GetExporterMask());
    const kv::ImageTypeCode eightBit = type == kv::kTypeBgr48   ? kv::kTypeBgr24
                                       : type == kv::kTypeRgb48 ? kv::kTypeRgb24
                                                                : kv::kTypeGrey8;
    return !host.CanExport(extension, type) && host.CanExport(extension, eightBit);
}

// Runs one block builder; a block that cannot be built is left out and the save goes on.
template <class Build>
void BuildBlock(MemByteStream& block, Build&& build) {
    // A builder that throws halfway leaves partial bytes behind. Cutting the block to length 0
    // makes the worker pass a null pointer for it instead of a broken block.
    try {
        build();
    } catch (...) {
        block.SetLength(0);
    }
}

// Removes the files of a failed save: the exporter's file with its companion, and the reserved name.
void RemoveFailedSaveFiles(const std::string& actualPath, const std::string& reservedPath) {
    // Only these two kinds of image use a ".THM" companion in this code.
    if (kv::IsVrwFile(actualPath) || kv::IsTiffFile(actualPath)) {
        kv::DeleteThumbnailCompanion(actualPath);
    }
    ::unlink(actualPath.c_str());
    if (!reservedPath.empty()) {
        ::unlink(reservedPath.c_str());
    }
}

}  // namespace

// The image is held by reference and the blocks by pointer, so all of them must outlive the
// dialog. Blocks are rewound because their builders leave the position wherever writing ended.
CImageSaveProgressDlog::CImageSaveProgressDlog(QWidget* parent, kv::CRawImage& image,
                                               const std::string& exporterPattern,
                                               const std::string& targetName, MemByteStream* exif,
                                               MemByteStream* profile, MemByteStream* tags,
                                               const std::string& actualPath, int index, int total,
                                               int statusTextId)
    : CProgressDlog(3013, &CImageSaveProgressDlog::WorkProc, parent),
      image_(image),
      targetName_(targetName),
      actualPath_(actualPath),
      exporter_(exporterPattern),
      index_(index),
      total_(total),
      statusTextId_(statusTextId),
      exif_(exif),
      profile_(profile),
      tags_(tags) {
    g_current = this;
    for (MemByteStream* block : {exif_, profile_, tags_}) {
        if (block) {
            block->Seek(0, ByteStream::kBegin);
        }
    }
}

CImageSaveProgressDlog::~CImageSaveProgressDlog() {
    CImageSaveProgressDlog* self = this;
    // Clears the pointer only if it still names this dialog; if a later one has registered itself,
    // its entry stays.
    g_current.compare_exchange_strong(self, nullptr);
}

CImageSaveProgressDlog* CImageSaveProgressDlog::Current() {
    return g_current.load();
}

bool CImageSaveProgressDlog::OnInitDialog() {
    CProgressDlog::OnInitDialog();
    QPalette palette = ProgressBar()->palette();
    palette.setColor(QPalette::Base, GetThemeSysColor(COLOR_MENU));
    ProgressBar()->setPalette(palette);
    // The callback ignores its context argument and finds the dialog through Current().
    exporter_.SetProgressCallback(SaveProgressProc, 0);
    // A caller's text id is shown as it is. With 0 the text is built from index, total and file
    // name, and if that string cannot be loaded, the plain processing text stands in.
    if (statusTextId_ != 0) {
        SetStatusTextId(statusTextId_);
    } else {
        const std::string text = LoadResString(kStrSavingStatus);
        std::string name;
        kv::GetFileTitlePart(targetName_, name, true);
        SetStatusText(text.empty() ? QString::fromStdString(LoadResString(kStrProcessing))
                                   : FormatSavingStatus(text, index_, total_, name));
    }
    return true;
}

int CImageSaveProgressDlog::DoModal() {
    const int result = RunExport();
    ReportFailure();
    return result;
}

int CImageSaveProgressDlog::RunExport() {
    return CProgressDlog::DoModal();
}

// A recorded id takes precedence over a recorded text. Both are cleared afterwards, so a second
// call shows nothing, and a plain user cancel, which records neither, stays silent.
void CImageSaveProgressDlog::ReportFailure() {
    if (errorId_ != 0) {
        ShowMessageId(errorId_);
    } else if (!fileErrorText_.empty()) {
        ShowMessageText(QString::fromStdString(fileErrorText_));
    }
    errorId_ = 0;
    fileErrorText_.clear();
}

unsigned CImageSaveProgressDlog::WorkProc(void* dialog) {
    static_cast<CImageSaveProgressDlog*>(dialog)->Work();
    return 0;
}

// Runs on the worker thread. No exception from the export leaves it: each handler records what to
// say and calls SetCancel, so that the caller's IsCancelled check covers failures as well as a
// cancel by the user.
void CImageSaveProgressDlog::Work() {
    std::vector<uint8_t> exif;
    std::vector<uint8_t> profile;
    std::vector<uint8_t> tags;
    try {
        SetProgressRange(0, 100);
        SetProgressPos(10);
        SetProgressPos(20);
        // The file at the actual path is this save's own, made empty for the exporter: the exporter
        // replaces it, so nothing is deleted first.
        auto take = [](MemByteStream* block) {
            // An absent or empty block becomes an empty vector, which is passed on as a null
            // pointer with length 0.
            return block && block->GetLength() >= 1 ? block->TakeData() : std::vector<uint8_t>();
        };
        exif = take(exif_);
        profile = take(profile_);
        tags = take(tags_);
        // The lengths are in bytes, for the tag records too. The last argument is 1 exactly when
        // no Exif block is passed.
        exporter_.Export(actualPath_, image_, exif.empty() ? nullptr : exif.data(),
                         static_cast<int32_t>(exif.size()), profile.empty() ? nullptr : profile.data(),
                         static_cast<int32_t>(profile.size()),
                         tags.empty() ? nullptr : reinterpret_cast<const ExportTagRecord*>(tags.data()),
                         static_cast<int32_t>(tags.size()), exif.empty() ? 1 : 0);
    } catch (int code) {
        // A cancelled export is no error. A plug-in's failure is a full disk only when the plug-in
        // said so; any other is a failed write.
        if (!IsCancelled()) {
            // MessageForExportError turns kExportUser into the disk-full message, so that code is
            // caught here first unless the exporter confirmed a full disk. Other codes go straight
            // to the mapping.
            errorId_ = code == kv::kExportUser && !exporter_.DiskWasFull() ? kStrWriteFailed
                                                                           : kv::MessageForExportError(code);
            SetCancel();
        }
    } catch (const std::system_error& e) {
        if (IsDiskFull(e)) {
            errorId_ = kStrDiskFull;
        } else {
            fileErrorText_ = kv::SaveErrorText(e);
        }
        SetCancel();
    } catch (const std::bad_alloc&) {
        errorId_ = kStrOutOfMemory;
        SetCancel();
    } catch (...) {
        errorId_ = kStrUnexpectedError;
        SetCancel();
    }
    // Reached after success and after each handler alike, so the dialog learns that the worker is
    // done in either case.
    SetFinished();
}

int SaveProgressProc(int current, int total, void* /*context*/) {
    CImageSaveProgressDlog* dlg = CImageSaveProgressDlog::Current();
    if (!dlg) {
        return 0;
    }
    // With total 100 the head is 20 and the bar runs to 120, so current 0 shows as 20 and current
    // 50 as 70. A negative total counts as 0. The sums are made in 64 bits, since total plus its
    // fifth can exceed an int.
    const int64_t head = std::max(total, 0) / 5;
    int64_t upper = int64_t(std::max(total, 0)) + head;
    int64_t position = int64_t(current) + head;
    CProgressDlog::FitToBar(upper, position);
    // Widgets may only be touched on the UI thread, while this callback runs on the exporter's.
    // The values are captured by copy, so the lambda does not depend on this call's locals.
    RunOnUiThread([dlg, upper, position] {
        dlg->ProgressBar()->setRange(0, static_cast<int>(upper));
        dlg->ProgressBar()->setValue(static_cast<int>(position));
        dlg->CancelButton()->setEnabled(true);
    });
    // A non-zero result asks the exporter to stop.
    return dlg->IsCancelled() ? 1 : 0;
}

namespace kv {

std::string SaveErrorText(const std::system_error& e) {
    const std::error_category& category = e.code().category();
    // Only codes of these two categories are errno values that SystemErrorText can look up; a
    // number from another category would pick an unrelated text.
    if (category == std::generic_category() || category == std::system_category())
        return SystemErrorText(e.code().value());
    return LoadResString(kStrWriteFailed);
}

int MessageForExportError(int code) {
    switch (code) {
        case kExportUser:
            return kStrDiskFull;
        case kExportNoPlugin:
            return kStrWriteFailed;
        case kExportMemory:
            return kStrOutOfMemory;
        default:
            return kStrUnexpectedError;
    }
}

std::string GetExporterFilter() {
    CImageExporter host(GetExporterMask());
    return host.BuildSaveFilter(-1);
}

void GetExporterNamesAndExtensions(std::vector<std::string>& names, std::vector<std::string>& extensions) {
    CImageExporter host(GetExporterMask());
    host.GetAllNames(names);
    host.GetAllExtensions(extensions, true);
}

namespace {

// Stops at the first twin found, so the message appears once even if both spellings exist.
bool HasTwin(const std::string& target, std::initializer_list<const char*> twinExtensions) {
    for (const char* extension : twinExtensions) {
        if (!FindCompanionFile(target, extension).empty()) {
            ShowMessageId(kStrTwinNameClash);
            return true;
        }
    }
    return false;
}

}  // namespace

bool HasTiffTwinOfVrw(const std::string& vrwTarget) {
    return HasTwin(vrwTarget, {"TIFF", "TIF"});
}

bool HasVrwTwinOfTiff(const std::string& tiffTarget) {
    return HasTwin(tiffTarget, {"VRW"});
}

// Tests the path each source would get: "/in/a.tif" with folder "/out" is checked as "/out/a.tif"
// against a VRW file of that name. The first clash ends the loop, after its message.
bool CheckTwinNameClashes(const std::vector<std::string>& sources, const std::string& folder) {
    for (const std::string& source : sources) {
        std::string name;
        GetFileTitlePart(source, name, true);
        const std::string destination = JoinPath(folder, name);
        if ((IsTiffFile(destination) && HasVrwTwinOfTiff(destination)) ||
            (IsVrwFile(destination) && HasTiffTwinOfVrw(destination))) {
            return false;
        }
    }
    return true;
}

// The image's own extension is dropped: "/p/a.tif" and "/p/a.vrw" both give "/p/a.THM", which is
// why the twin checks exist.
std::string GetThumbnailCompanionPath(const std::string& imagePath) {
    std::string folder;
    std::string title;
    GetFolderPart(imagePath, folder);
    GetFileTitlePart(imagePath, title, false);
    return JoinPath(folder, title + ".THM");
}

void WriteThumbnailCompanion(const std::string& imagePath, const uint8_t* bytes, int64_t length) {
    // Returns before anything is touched, so an existing companion stays when there are no bytes.
    if (!bytes || length <= 0) {
        return;
    }
    ReplaceFileContents(CompanionDestination(imagePath), bytes, length);
}

// True means that a thumbnail was made; whether it reached the disk is not part of the result.
bool CreateThumbnailCompanion(const CRawImage& image, const std::string& imagePath) {
    MemByteStream jpeg;
    QSize size;
    const int64_t length = MakeExifThumbnail(image, size, jpeg);
    if (length <= 0) {
        return false;
    }
    WriteThumbnailCompanion(imagePath, jpeg.Data().data(), length);
    return true;
}

void DeleteThumbnailCompanion(const std::string& imagePath) {
    const std::string companion = FindCompanionFile(imagePath, "THM");
    if (!companion.empty()) {
        ::unlink(companion.c_str());
    }
}

int SaveImageWithMetadata(QWidget* parent, CRawImage& image, const CIccProfile& profile,
                          const std::string& source, const std::string& target, bool* replacedSource,
                          int index, int total, int exifOption, int statusTextId, bool turned) {
    MemByteStream exif(1024);
    MemByteStream appDataAndProfile(1024);
    MemByteStream tags(1024);
    // Each block is built under its own guard, so a failure in one does not cost the others. The
    // streams live in this frame and outlast the dialog that reads them.
    BuildBlock(exif,
               [&] { BuildExportExif(exif, image, source, ExifFileKindOf(target), exifOption, turned); });
    BuildBlock(appDataAndProfile, [&] { BuildExportProfileBlock(source, profile, appDataAndProfile); });
    BuildBlock(tags, [&] { BuildExportTagBlock(source, tags, turned); });
    return SaveImageViaTempFile(parent, image, &exif, &appDataAndProfile, &tags, source, target,
                                replacedSource, index, total, statusTextId);
}

int SaveImageViaTempFile(QWidget* parent, CRawImage& image, MemByteStream* exif, MemByteStream* profile,
                         MemByteStream* tags, const std::string& source, const std::string& target,
                         bool* replacedSource, int index, int total, int statusTextId) {
    WaitCursor wait;
    if (replacedSource) {
        *replacedSource = false;
    }
    // Identity, not spelling: "a.jpg" saved as "A.JPG" is another file here.
    const bool overSource = !source.empty() && IsSameFile(source, target);
    // Checked up front because a rename needs write permission on the folder, not on the file, and
    // would replace a read-only target.
    if (IsReadOnlyFile(target)) {
        ShowMessageId(kStrCannotOverwrite);
        return 1;
    }
    // The temporary names are reserved beside the real file, not beside a link to it, which keeps
    // the later rename within one folder.
    const std::string resolvedTarget = ResolvedPath(target);
    CExportTempFiles temp;
    if (!temp.Reserve(resolvedTarget)) {
        ShowMessageId(kStrWriteFailed);
        return 1;
    }
    CRawImage eightBit;
    CRawImage* toSave = &image;
    // The caller's image is never converted; a copy is. If the conversion fails, the original goes
    // to the exporter.
    if (NeedsEightBitCopy(image, target)) {
        eightBit.Assign(image);
        if (eightBit.ConvertToBitsPerChannel(8)) {
            toSave = &eightBit;
        }
    }
    if (SaveImageWithProgress(parent, *toSave, target, exif, profile, tags, temp.Actual(), index, total,
                              statusTextId, temp.Reserved()) != 0) {
        // The failed save has already deleted its files, so the destructor must not delete the
        // same names a second time.
        temp.Forget();
        return 1;
    }
    if (!temp.MoveImage(resolvedTarget)) {
        ShowMessageId(kStrCannotOverwrite);
        return 1;
    }
    // The companion follows the image, so a failed image rename leaves the old thumbnail beside
    // the old picture.
    if (IsTiffFile(temp.Actual())) {
        temp.MoveCompanion(target);
    }
    if (replacedSource) {
        *replacedSource = overSource;
    }
    return 0;
}

int SaveImageWithProgress(QWidget* parent, CRawImage& image, const std::string& targetName,
                          MemByteStream* exif, MemByteStream* profile, MemByteStream* tags,
                          const std::string& actualPath, int index, int total, int statusTextId,
                          const std::string& reservedPath) {
    // A failure is told once the save's own files are gone: none is left beside the target while
    // the message is up.
    std::function<void()> report;
    // The handlers only store what to show, copying it out of the exception. By the time report
    // runs, the dialog has been destroyed and the files can be removed before the message.
    try {
        CImageSaveProgressDlog dlg(parent, image, GetExporterMask(), targetName, exif, profile, tags,
                                   actualPath, index, total, statusTextId);
        dlg.RunExport();
        // True for a user cancel and for any failure the worker recorded; ReportFailure tells them
        // apart.
        if (dlg.IsCancelled()) {
            RemoveFailedSaveFiles(actualPath, reservedPath);
            dlg.ReportFailure();
            return 1;
        }
        if (IsTiffFile(actualPath)) {
            // Written beside the temporary image, to be moved later. A false result is ignored, so
            // a save without a thumbnail still succeeds, but an exception here fails the save.
            CreateThumbnailCompanion(image, actualPath);
        }
    } catch (int code) {
        report = [code] { ShowMessageId(MessageForCode(code)); };
    } catch (const std::system_error& e) {
        const bool full = IsDiskFull(e);
        const QString text = QString::fromStdString(kv::SaveErrorText(e));
        report = [full, text] {
            if (full) {
                ShowMessageId(kStrDiskFull);
            } else {
                ShowMessageText(text);
            }
        };
    } catch (const std::bad_alloc&) {
        report = [] { ShowMessageId(kStrOutOfMemory); };
    } catch (...) {
        report = [] { ShowMessageId(kStrUnexpectedError); };
    }
    if (report) {
        RemoveFailedSaveFiles(actualPath, reservedPath);
        report();
        return 1;
    }
    return 0;
}

}  // namespace kv

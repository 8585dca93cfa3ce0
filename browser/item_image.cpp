/*
 * Gets an item's full image from its cache file or, when that cannot be read, through the progress
 * dialog, and then writes the cache for the next request. The bitmap is made from the raw image in
 * either case. Path, existence and size are checked before the dialog opens, and load and write
 * failures are reported where they occur. The main window and the armed write fault are shared by
 * the whole process.
 */
#include "browser/item_image.h"

#include <QFile>
#include <QPointer>
#include <QWidget>
#include <atomic>
#include <cerrno>
#include <memory>

#include "base/error_texts.h"
#include "base/reg_settings.h"
#include "browser/file_list.h"
#include "dialogs/image_load_progress_dlog.h"
#include "image/dib_bitmap.h"
#include "image/raw_image.h"
#include "resources/string_table.h"
#include "ui/message_box.h"

namespace {

constexpr int kStrDiskFull = 6046;
constexpr int kStrWriteFailed = 6131;
constexpr int kStrCannotMakeImage = 6012;
constexpr int kStrFileNotFoundPath = 6126;
constexpr int kStrPathTooLong = 6214;
constexpr int kStrImageTooLarge = 6246;
constexpr int kMaxLoadSide = 3840;

// Zero is a usable fault, a failure without a system error, so "none armed" needs a value of its
// own.
constexpr int kNoWriteFault = -1;
std::atomic<int> g_writeFault{kNoWriteFault};
// Becomes null by itself when the window is destroyed.
QPointer<QWidget> g_mainWnd;

}  // namespace

void SetFileListMainWnd(QWidget* window) {
    g_mainWnd = window;
}

QWidget* GetFileListMainWnd() {
    return g_mainWnd;
}

void SetItemImageCacheWriteFault(int error) {
    g_writeFault = error;
}

bool WriteItemImageCache(int index, const kv::CRawImage& image) {
    if (index < 0 || index >= GetFileItemCount() || !image.IsValid())
        return false;
    const QString path = QString::fromStdString(ItemImageCacheFile(GetFileItem(index, false)->Slot()));
    // The earlier file goes first, so a failed write does not leave the old image to be read back.
    QFile::remove(path);
    QFile file(path);
    // Only what the failing call itself said counts: nothing older.
    errno = 0;
    int error = 0;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        error = errno;
    } else {
        // Taking the fault also disarms it, so it fails one write only. With a fault armed, the
        // condition below stops before anything is written.
        const int fault = g_writeFault.exchange(kNoWriteFault);
        bool ok = fault == kNoWriteFault && image.StoreArchive(file) && file.flush();
        // The error is taken before the close, which could change errno.
        if (!ok)
            error = fault != kNoWriteFault ? fault : errno;
        file.close();
        // Closing can fail too, so success is decided only after it.
        if (ok && file.error() == QFileDevice::NoError)
            return true;
        if (ok)
            error = errno;  // the close failed
        // A partly written file must not be found as a cache file later.
        QFile::remove(path);
    }
    // Qt's own error text is English: without a system error the message says only that the file
    // could not be written.
    if (error == ENOSPC)
        ShowMessageId(kStrDiskFull);
    else if (error != 0)
        ShowMessageText(QString::fromStdString(kv::SystemErrorText(error)));
    else
        ShowMessageId(kStrWriteFailed);
    return false;
}

bool LoadFileItemImageChecked(QWidget* parent, int index, kv::CRawImage& image) {
    FileItem* item = GetFileItem(index, false);
    const std::string& path = item->GetPath();
    // Tested before existence, so that an overlong path gets its own message and not "not found".
    if (IsPathTooLong(path)) {
        ShowMessageId(kStrPathTooLong);
        return false;
    }
    if (!QFile::exists(QString::fromStdString(path))) {
        std::string text = LoadResString(kStrFileNotFoundPath);
        const size_t at = text.find("%s");
        if (at != std::string::npos)
            text.replace(at, 2, path);
        ShowMessageText(QString::fromStdString(text));
        return false;
    }
    const QSize size = item->GetPixelSize();
    // Either side alone can refuse the image: 3840 x 2160 passes, 4000 x 100 does not.
    if (size.width() > kMaxLoadSide || size.height() > kMaxLoadSide) {
        ShowMessageId(kStrImageTooLarge);
        return false;
    }
    CImageLoadProgressDlog dlg(parent, 913, kv::GetInstallFolder(), true, false, path, image, 0, true, true);
    if (dlg.DoModal() == fw::IDOK)
        return true;
    // Cancelling stays silent, and so do the importer states 0 and 7.
    if (!dlg.IsCancelled()) {
        const int status = dlg.ImporterStatus();
        if (status != 0 && status != 7)
            ShowMessageId(status == -11000 ? kStrLoadOutOfMemory : kStrLoadFailed);
    }
    return false;
}

bool GetFileItemImageBitmap(int index, kv::CDibBitmap& bitmap) {
    if (index < 0 || index >= GetFileItemCount())
        return false;
    FileItem* item = GetFileItem(index, true);
    kv::CRawImage image;
    if (!LoadItemImageCache(index, image)) {
        if (!LoadFileItemImageChecked(GetFileListMainWnd(), index, image))
            return false;
        // Only a valid image is cached; an invalid one goes on to the bitmap check below and fails
        // there without a message.
        if (image.IsValid() && !WriteItemImageCache(index, image)) {
            ShowMessageId(kStrCannotMakeImage);
            return false;
        }
    }
    std::unique_ptr<kv::CDibBitmap> dib = image.CreateDibSection();
    if (!dib || !dib->IsValid())
        return false;
    bitmap = std::move(*dib);
    // A display size that is already set is kept.
    if (item->GetDisplaySize().isEmpty())
        item->SetDisplaySize(QSize(image.Width(), image.Height()));
    return true;
}

bool LoadFileItemImage(QWidget* parent, int index, kv::CRawImage& image, const std::string& path,
                       bool optionFlag) {
    GetFileItem(index, true);
    CImageLoadProgressDlog dlg(parent, 913, kv::GetInstallFolder(), true, optionFlag, path, image, 0, true,
                               true);
    // An accepted dialog is not enough: an image still of type 0 counts as not loaded.
    return dlg.DoModal() == fw::IDOK && image.Type() != 0;
}

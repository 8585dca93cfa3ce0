/*
 * Fits images onto a canvas of fixed size and writes a batch of them into a folder.
 * CheckResizeTargets settles overwriting for the whole batch and has to run before
 * ResizeItemsIntoFolder, which does not ask that question itself. The batch then loads,
 * letterboxes and saves one item at a time, ending at the first failure. Both build their target
 * paths with the same helper, so the files checked are the files written.
 */
#include "browser/browser_image_ops.h"

#include <sys/stat.h>

#include <QRect>

#include "base/file_helpers.h"
#include "base/geometry.h"
#include "browser/file_list.h"
#include "browser/item_image.h"
#include "colormatch/color_matcher.h"
#include "dialogs/image_save_progress_dlog.h"
#include "image/raw_image.h"
#include "platform/framework/application.h"
#include "ui/message_box.h"

namespace {

constexpr int kStrOverwrite = 6091;
constexpr int kStrReadFailed = 6129;

// Keeps only the file name: "/a/P1.JPG" into "/c" gives "/c/P1.JPG".
std::string TargetIn(const std::string& folder, const std::string& source) {
    const size_t slash = source.find_last_of('/');
    return folder + "/" + (slash == std::string::npos ? source : source.substr(slash + 1));
}

}  // namespace

// A 3000 x 2000 image on a 600 x 600 canvas becomes 600 x 400, with 100 white rows above and
// below.
bool LetterboxImage(const kv::CRawImage& image, QSize size, int interpolation, kv::CRawImage& canvas) {
    if (!image.IsValid() || size.isEmpty())
        return false;
    const QRect fit = kv::StretchRectToFit(QRect(0, 0, size.width(), size.height()),
                                           QRect(0, 0, image.Width(), image.Height()), 1);
    kv::CRawImage resized;
    resized.Assign(image);
    if (!resized.Resize(fit.width(), fit.height(), interpolation))
        return false;
    if (!canvas.Create(kv::kStoreHeap, size.width(), size.height(), image.Type(), image.Orientation(),
                       nullptr, image.Palette(), 96.0f, 96.0f, 100) ||
        !canvas.Fill(255))
        return false;
    // Right and bottom are computed as one past the last pixel; QRect::right() and bottom() would
    // each give one less.
    const kv::ImageRect rect{fit.left(), fit.top(), fit.left() + fit.width(), fit.top() + fit.height()};
    return resized.PasteInto(canvas, rect);
}

bool CheckResizeTargets(const std::vector<std::string>& sources, const std::string& folder) {
    bool asked = false;
    for (const std::string& source : sources) {
        const std::string target = TargetIn(folder, source);
        struct stat st;
        // A target that does not exist needs neither the question nor the read-only check.
        if (::lstat(target.c_str(), &st) != 0)
            continue;
        // The question covers the whole batch, but the read-only check below still runs for each
        // existing target.
        if (!asked) {
            asked = true;
            if (ShowMessageId(kStrOverwrite, fw::MB_OKCANCEL) != fw::IDOK)
                return false;
        }
        // Before any file is written: a half-done batch would be worse than none.
        if (kv::WarnIfReadOnly(target))
            return false;
    }
    return true;
}

int ResizeItemsIntoFolder(QWidget* parent, const std::vector<int>& items, QSize size, int interpolation,
                          const std::string& folder, const std::function<void(int index)>& rewritten) {
    // Declared before the matcher, which is given its address, so that it is destroyed after it.
    // One pair serves the whole batch.
    CDscColorEngine engine;
    const CColorMatcher matcher(&engine);
    const int total = int(items.size());
    int written = 0;
    for (int n = 0; n < total; ++n) {
        const int index = items[n];
        const std::string source = GetFileItem(index, false)->GetPath();
        kv::CRawImage image;
        if (!LoadFileItemImage(parent, index, image, source, false)) {
            ShowMessageId(kStrReadFailed);
            return written;
        }
        kv::CRawImage canvas;
        if (!LetterboxImage(image, size, interpolation, canvas)) {
            ShowMessageId(kStrReadFailed);
            return written;
        }
        // The full-size pixels are no longer needed, so they are released before the save instead
        // of being held during it.
        image.Clear();
        bool replaced = false;
        if (kv::SaveImageWithMetadata(parent, canvas, matcher.GetSourceProfile(source), source,
                                      TargetIn(folder, source), &replaced, n + 1, total) != 0)
            return written;
        // Counted only after a successful save, so an early return reports exactly the files
        // written.
        ++written;
        if (rewritten) {
            // The save may have replaced another listed file than its source (same name in the
            // shown folder), so find the item by the target's path.
            const int hit = FindFileItemIndex(TargetIn(folder, source));
            if (hit >= 0)
                rewritten(hit);
            else if (replaced)
                rewritten(index);
        }
    }
    return written;
}

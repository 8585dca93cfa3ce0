/*
 * Keeps the browser's ordered list of file items with their thumbnails and cache files, and serves
 * it through free functions that act on one installed list. An item is found by its position, but
 * its cache files are named by its slot and its in-memory picture by its image-list index, so
 * sorting moves items without touching pictures. Short lists keep thumbnails in memory, longer
 * ones in BMP files. A thumbnail job starts from a listed item, decodes into its own copy and
 * publishes only if the listed item is still the same. Apart from the swap in InstallFileList, the
 * free functions do not take the view's lock, so threads sharing the list must hold it around
 * them.
 */
#include "browser/file_list.h"

#include <iconv.h>
#include <limits.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRect>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <stdexcept>

#include "base/file_helpers.h"
#include "base/geometry.h"
#include "base/path_helpers.h"
#include "base/reg_settings.h"
#include "image/raw_image.h"
#include "imageio/image_importer.h"

namespace fs = std::filesystem;
#include "browser/imprint_settings.h"

namespace {

// Borrowed, not owned: whoever sets it keeps the mutex alive. Null means that InstallFileList
// swaps without locking.
std::mutex* g_viewLock = nullptr;
std::unique_ptr<CFileList> g_list;

// Creates the list on first use, so the functions below work before InstallFileList was called.
// The reference is good only until the next install swaps another list in.
CFileList& List() {
    if (!g_list)
        g_list = std::make_unique<CFileList>();
    return *g_list;
}

// Stricter than CFileList::At: -1, which At takes as the current item, counts as outside here.
bool IsInside(int index) {
    return index >= 0 && index < List().Count();
}

// The error code overload keeps a missing or locked file from throwing; the outcome is dropped
// because cache files can be made again.
void RemoveIfExists(const std::string& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

// The pixels are copied by hand: Qt's own conversions may hand work to its thread pool.
kv::CDibBitmap FromQImage(const QImage& image) {
    kv::CDibBitmap bitmap;
    // Only 32-bit RGB is read below, four bytes a pixel; another format, or a failed Create, gives
    // back a bitmap the callers must test with IsValid.
    if (image.format() != QImage::Format_RGB32 || !bitmap.Create(image.width(), image.height(), 24))
        return bitmap;
    for (int y = 0; y < image.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        // The rows are stored bottom-up: in a picture 70 rows high, image row 0 goes to stored row
        // 69 and row 69 to stored row 0.
        uint8_t* out = bitmap.StoredRow(image.height() - 1 - y);
        for (int x = 0; x < image.width(); ++x) {
            // The bitmap wants blue, green, red in that byte order.
            out[3 * x] = uint8_t(qBlue(in[x]));
            out[3 * x + 1] = uint8_t(qGreen(in[x]));
            out[3 * x + 2] = uint8_t(qRed(in[x]));
        }
    }
    return bitmap;
}

// A loudspeaker with two sound waves, in the given box.
void DrawSpeaker(QPainter& p, const QRectF& box, const QColor& colour) {
    // All points are fractions of the box, so one outline serves both the 24-pixel badge and the
    // 112-pixel picture. The painter is left with a changed pen and brush.
    const double w = box.width(), h = box.height();
    QPainterPath body;
    body.moveTo(box.left() + 0.15 * w, box.top() + 0.38 * h);
    body.lineTo(box.left() + 0.32 * w, box.top() + 0.38 * h);
    body.lineTo(box.left() + 0.52 * w, box.top() + 0.2 * h);
    body.lineTo(box.left() + 0.52 * w, box.top() + 0.8 * h);
    body.lineTo(box.left() + 0.32 * w, box.top() + 0.62 * h);
    body.lineTo(box.left() + 0.15 * w, box.top() + 0.62 * h);
    body.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPath(body);
    // The waves scale with the box but stay at least one pixel wide: a 24-pixel box gives 24 / 16
    // = 1.5, a 112-pixel box 7.
    QPen pen(colour, std::max(1.0, w / 16));
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    for (double r : {0.14, 0.26}) {
        // Both arcs share the centre (0.52 w, 0.5 h), the front edge of the body. In a 24-pixel
        // box the radii are 0.14 * 24 = 3.36 and 0.26 * 24 = 6.24 pixels.
        const QRectF arc(box.left() + (0.52 - r) * w, box.top() + (0.5 - r) * h, 2 * r * w, 2 * r * h);
        // Qt counts angles in sixteenths of a degree, with 0 at three o'clock: start at -45
        // degrees, span 90, so the waves open to the right.
        p.drawArc(arc, -45 * 16, 90 * 16);
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Pictures drawn in code

namespace {

// Each branch draws into an RGB32 image, the one format FromQImage accepts, and its painter ends
// with the branch, so painting is finished before the pixels are copied. An unknown id gives an
// empty bitmap.
kv::CDibBitmap DrawBrowserBitmap(int id) {
    QImage image;
    if (id == 1003) {  // placeholder: a grey card with a landscape outline
        image = QImage(105, 70, QImage::Format_RGB32);
        image.fill(QColor(224, 224, 224));
        QPainter p(&image);
        p.setPen(QColor(160, 160, 160));
        // An outline one pixel wide covers one pixel more than the given width and height, so 104
        // x 69 frames the whole 105 x 70 card.
        p.drawRect(0, 0, 104, 69);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(176, 176, 176));
        p.drawEllipse(QRectF(70, 14, 14, 14));
        p.drawPolygon(
            QPolygonF({QPointF(12, 58), QPointF(42, 24), QPointF(64, 50), QPointF(76, 38), QPointF(94, 58)}));
    } else if (id == 1017) {  // sound badge
        image = QImage(24, 24, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        DrawSpeaker(p, QRectF(0, 0, 24, 24), QColor(0, 64, 160));
    } else if (id == 1018) {  // sound picture
        image = QImage(160, 160, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0, 64, 160), 3));
        p.drawRoundedRect(QRectF(8, 8, 144, 144), 12, 12);
        DrawSpeaker(p, QRectF(24, 24, 112, 112), QColor(0, 64, 160));
    } else {
        return {};
    }
    return FromQImage(image);
}

}  // namespace

kv::CDibBitmap LoadBrowserBitmap(int id) {
    // Drawn once; the copies are made from the kept ones.
    static const kv::CDibBitmap placeholder = DrawBrowserBitmap(1003);
    static const kv::CDibBitmap badge = DrawBrowserBitmap(1017);
    static const kv::CDibBitmap sound = DrawBrowserBitmap(1018);
    // The first call draws all three pictures, whichever id it asks for. Callers get a bitmap of
    // their own and may change it; an unknown id, or a picture that could not be drawn, gives an
    // empty one.
    const kv::CDibBitmap* kept = id == 1003   ? &placeholder
                                 : id == 1017 ? &badge
                                 : id == 1018 ? &sound
                                              : nullptr;
    kv::CDibBitmap copy;
    if (kept && kept->IsValid())
        copy.Create(kept->Width(), kept->Height(), 24, kept->GetBits());
    return copy;
}

void MakePlaceholderThumbnail(kv::CDibBitmap& bitmap) {
    bitmap.Create(64, 64, 24, nullptr, nullptr, 0x000000);
}

// PATH_MAX counts the closing zero byte, so a path of exactly that many characters no longer fits.
// With 4096, the longest accepted path has 4095 bytes.
bool IsPathTooLong(const std::string& path) {
    return path.size() >= PATH_MAX;
}

// ---------------------------------------------------------------------------------------------
// Sort texts

namespace {

// The units a sort text compares by: bytes 0..255 of its CP932 form (single bytes lower-cased), or
// 0x100 + code point for a character CP932 lacks. `cd` converts UTF-8 to CP932 (or is -1).
std::vector<uint32_t> SortUnits(const std::string& text, iconv_t cd) {
    // Examples: "B" becomes 0x62, the same as "b"; the katakana U+30A2 becomes its two bytes 0x83,
    // 0x41; the emoji U+1F600, which CP932 lacks, becomes 0x1F700. The offset 0x100 puts such
    // characters after every byte value, so they sort behind all convertible ones.
    std::vector<uint32_t> out;
    const QString s = QString::fromStdString(text);
    for (int i = 0; i < s.size();) {
        // A surrogate pair is taken as one character. Converting its halves separately would fail,
        // and the character would count as two units.
        const char32_t cp = s.at(i).isHighSurrogate() && i + 1 < s.size()
                                ? QChar::surrogateToUcs4(s.at(i), s.at(i + 1))
                                : char32_t(s.at(i).unicode());
        const int len = cp > 0xFFFF ? 2 : 1;
        QByteArray in = s.mid(i, len).toUtf8();
        i += len;
        char outBuf[8];
        char* inPtr = in.data();
        size_t inLeft = size_t(in.size());
        char* outPtr = outBuf;
        size_t outLeft = sizeof outBuf;
        bool ok =
            cd != iconv_t(-1) && iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != size_t(-1) && inLeft == 0;
        // Puts the converter back to its initial state after each character, so a failed
        // conversion cannot influence the next one.
        if (cd != iconv_t(-1))
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        const size_t n = sizeof outBuf - outLeft;
        if (!ok || n == 0) {
            out.push_back(0x100 + uint32_t(cp));
            continue;
        }
        // Only single bytes are lower-cased. The second byte of a double-byte character can lie in
        // the range of the capital letters, as 0x41 does in 0x83 0x41, and folding it would turn
        // it into another character.
        if (n == 1) {
            out.push_back(uint8_t(std::tolower(static_cast<unsigned char>(outBuf[0]))));
            continue;
        }
        for (size_t k = 0; k < n; ++k) out.push_back(static_cast<unsigned char>(outBuf[k]));
    }
    return out;
}

// One converter for a whole sort: opening one per comparison made sorting a large folder take
// seconds.
class Cp932Converter {
public:
    // If the converter cannot be opened, the sort still works: each character then falls back to
    // 0x100 plus its code point, without case folding.
    Cp932Converter() : cd_(iconv_open("CP932", "UTF-8")) {}
    ~Cp932Converter() {
        if (cd_ != iconv_t(-1))
            iconv_close(cd_);
    }
    // Copying is ruled out because two owners would close the same handle twice.
    Cp932Converter(const Cp932Converter&) = delete;
    Cp932Converter& operator=(const Cp932Converter&) = delete;
    std::vector<uint32_t> Units(const std::string& text) const { return SortUnits(text, cd_); }

private:
    // The handle carries conversion state, which even the const Units changes, so one converter
    // must not be used by two threads at once.
    iconv_t cd_;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Thumbnail store

void CThumbnailStore::Prepare(int n) {
    // Chooses the store's mode for the coming list: in memory below kThumbnailFileModeCount, in
    // cache files from that count on. Old pictures are dropped either way, and a negative count
    // gives an empty store in memory.
    std::lock_guard lock(m_mutex);
    m_images.clear();
    m_inUse = n < kThumbnailFileModeCount;
    if (m_inUse)
        m_images.resize(size_t(std::max(n, 0)));
}

void CThumbnailStore::Clear() {
    // Also leaves the memory mode, so a picture stored before the next Prepare goes to a cache
    // file.
    std::lock_guard lock(m_mutex);
    m_images.clear();
    m_inUse = false;
}

bool CThumbnailStore::InUse() const {
    std::lock_guard lock(m_mutex);
    return m_inUse;
}

int CThumbnailStore::ImageCount() const {
    std::lock_guard lock(m_mutex);
    return int(m_images.size());
}

// Reserves an empty cell and returns its index, or -1 in file mode. Until a picture is stored
// there, Read shows the placeholder in its place.
int CThumbnailStore::AddImage() {
    std::lock_guard lock(m_mutex);
    if (!m_inUse)
        return -1;
    m_images.emplace_back();
    return int(m_images.size()) - 1;
}

void CThumbnailStore::Store(int imageIndex, int slot, const kv::CDibBitmap& source, QSize& thumbnailSize) {
    // 8-bit pictures are turned into 24-bit first, and before the lock is taken. Read copies into
    // a 24-bit bitmap.
    kv::CDibBitmap converted;
    const kv::CDibBitmap* bitmap = &source;
    if (source.GetBitsPerPixel() == 8) {
        converted.Create(source.Width(), source.Height(), 24);
        source.BlitInto(converted, QRect(0, 0, source.Width(), source.Height()),
                        QRect(0, 0, source.Width(), source.Height()));
        bitmap = &converted;
    }
    // Reports the size the picture has in the store; the caller must keep it on the item, because
    // Read needs it to cut the picture out of its cell. It is set even when storing fails
    // afterwards, and is replaced below if the picture is scaled down.
    thumbnailSize = bitmap->GetSize();
    std::lock_guard lock(m_mutex);
    if (m_inUse) {
        if (imageIndex < 0)
            return;
        // Each cell is a square of kThumbnailSide with the picture in the top left corner. A 105 x
        // 70 picture is copied unscaled and covers columns 0 to 104 and rows 0 to 69; only one
        // larger than the square on either side is scaled.
        kv::CDibBitmap canvas;
        if (!canvas.Create(kThumbnailSide, kThumbnailSide, bitmap->GetBitsPerPixel()))
            return;
        const QRect whole(0, 0, bitmap->Width(), bitmap->Height());
        if (bitmap->Width() > kThumbnailSide || bitmap->Height() > kThumbnailSide) {
            QRect fitted = kv::FitRectCentered(QRect(0, 0, kThumbnailSide, kThumbnailSide), whole, 1);
            // The fitted rectangle comes back centred; it is moved to the corner because Read cuts
            // from (0, 0).
            fitted.moveTopLeft(QPoint(0, 0));
            bitmap->StretchInto(canvas, fitted, whole, nullptr, true);
            thumbnailSize = fitted.size();
        } else {
            bitmap->BlitInto(canvas, whole, whole);
        }
        // An index past the end extends the list, and the cells between stay empty.
        if (size_t(imageIndex) >= m_images.size())
            m_images.resize(size_t(imageIndex) + 1);
        m_images[size_t(imageIndex)] = std::move(canvas);
        return;
    }
    // A failed write only leaves the cell with its placeholder.
    const QString path = QString::fromStdString(ItemThumbnailCacheFile(slot));
    // The old file goes first, so a failed write leaves no outdated picture, nor one that an
    // earlier item left under the same slot.
    QFile::remove(path);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    if (!bitmap->WriteBmpFile(file, 96)) {
        // The file is closed and removed so that a half-written BMP is not read back later.
        file.close();
        QFile::remove(path);
    }
}

// In memory mode the result has exactly thumbnailSize, cut from the corner of the cell; an empty
// size fails. In file mode only the slot matters, and the size comes from the file.
bool CThumbnailStore::Read(int imageIndex, int slot, QSize thumbnailSize, kv::CDibBitmap& bitmap) const {
    std::lock_guard lock(m_mutex);
    if (m_inUse) {
        if (imageIndex < 0 || size_t(imageIndex) >= m_images.size() || thumbnailSize.isEmpty())
            return false;
        if (!bitmap.Create(thumbnailSize.width(), thumbnailSize.height(), 24))
            return false;
        const kv::CDibBitmap& image = m_images[size_t(imageIndex)];
        if (image.IsValid()) {
            // The smaller of the two sizes is copied, so neither bitmap is read or written outside
            // its bounds, even if the item's size does not match the cell.
            const QRect part(0, 0, std::min(thumbnailSize.width(), image.Width()),
                             std::min(thumbnailSize.height(), image.Height()));
            image.BlitInto(bitmap, part, part);
        } else {
            const kv::CDibBitmap placeholder = LoadBrowserBitmap(1003);
            const QRect part(0, 0, std::min(thumbnailSize.width(), placeholder.Width()),
                             std::min(thumbnailSize.height(), placeholder.Height()));
            placeholder.BlitInto(bitmap, part, part);
        }
        return true;
    }
    return bitmap.LoadBmpFile(QString::fromStdString(ItemThumbnailCacheFile(slot)), true);
}

// Unlike Read, this gives the whole cell including the unused area around the picture, and fails
// for an empty cell instead of supplying a placeholder.
bool CThumbnailStore::ImageAt(int imageIndex, kv::CDibBitmap& bitmap) const {
    std::lock_guard lock(m_mutex);
    if (!m_inUse || imageIndex < 0 || size_t(imageIndex) >= m_images.size() ||
        !m_images[size_t(imageIndex)].IsValid())
        return false;
    const kv::CDibBitmap& image = m_images[size_t(imageIndex)];
    if (!bitmap.Create(image.Width(), image.Height(), image.GetBitsPerPixel()))
        return false;
    const QRect whole(0, 0, image.Width(), image.Height());
    image.BlitInto(bitmap, whole, whole);
    return true;
}

// ---------------------------------------------------------------------------------------------
// The list object

CFileList::CFileList() : m_current(&EmptyFileItem()) {}

CFileList::~CFileList() = default;

// The list gets n null entries, to be filled through SetItemAt. Until then other methods meet null
// pointers, which is why they test each entry.
void CFileList::Prepare(int n) {
    m_store.Prepare(n);
    m_items.clear();
    m_items.resize(size_t(std::max(n, 0)));
    if (m_current != &EmptyFileItem())
        m_current = &EmptyFileItem();
}

void CFileList::Truncate(int n) {
    // Only shortens: a negative count, or one not below the present size, changes nothing. The
    // stored pictures stay.
    if (n >= 0 && size_t(n) < m_items.size()) {
        // The current item must be let go before resize destroys it, or m_current would point to
        // freed memory.
        for (size_t i = size_t(n); i < m_items.size(); ++i)
            if (m_items[i].get() == m_current)
                m_current = &EmptyFileItem();
        m_items.resize(size_t(n));
    }
}

FileItem* CFileList::Append(const std::string& path, int slot) {
    auto item = std::make_unique<FileItem>(slot, path);
    // A new image-list entry at the end: after removals the slot may name an older item's picture.
    const int imageIndex = m_store.AddImage();
    if (imageIndex >= 0)
        item->SetImageListIndex(imageIndex);
    // The list owns the item. The returned pointer survives growth and sorting, since only the
    // owning pointers move, and ends when the item is removed or the list cleared.
    m_items.push_back(std::move(item));
    return m_items.back().get();
}

FileItem* CFileList::SetItemAt(int index, const std::string& path) {
    if (index < 0 || size_t(index) >= m_items.size())
        throw std::invalid_argument("SetFileItemAt: index outside the list");
    m_items[size_t(index)] = std::make_unique<FileItem>(index, path);
    return m_items[size_t(index)].get();
}

void CFileList::DeleteCacheFiles(bool thumbnails, int index, bool renumber) {
    // Thumbnail files exist only while the image list is not in use.
    if (thumbnails && m_store.InUse())
        return;
    // Both kinds of cache file are handled alike; only the function that builds the name from the
    // slot differs.
    std::string (*nameOf)(int) = thumbnails ? ItemThumbnailCacheFile : ItemImageCacheFile;
    std::lock_guard lock(m_store.Mutex());
    // An index of -1 deletes the files of all items. Position and slot can differ after a sort, so
    // the item is picked by position and its file named by its slot.
    for (int i = 0; i < Count(); ++i) {
        if ((index == -1 || i == index) && m_items[size_t(i)])
            RemoveIfExists(nameOf(m_items[size_t(i)]->Slot()));
    }
    if (!renumber || index < 0 || index >= Count() || !m_items[size_t(index)])
        return;
    // Closes the gap in the file numbers. With five items and slot 2 deleted, file 3 becomes 2 and
    // file 4 becomes 3; the last round looks for file 5. Going upward matters, because each rename
    // frees the name the next one needs.
    for (int j = m_items[size_t(index)]->Slot(); j < Count(); ++j) {
        RemoveIfExists(nameOf(j));
        std::error_code ec;
        if (fs::exists(nameOf(j + 1), ec))
            fs::rename(nameOf(j + 1), nameOf(j), ec);
    }
}

void CFileList::Remove(int index) {
    if (index < 0 || size_t(index) >= m_items.size())
        throw std::invalid_argument("RemoveFileItem: index outside the list");
    FileItem* item = m_items[size_t(index)].get();
    if (!item)
        return;
    // Must run before the erase: it needs the item for its slot and the old count to reach the
    // last file.
    DeleteCacheFiles(true, index, true);
    DeleteCacheFiles(false, index, true);
    const int slot = item->Slot();
    if (item == m_current)
        m_current = &EmptyFileItem();
    m_items.erase(m_items.begin() + index);
    // The slots follow the renamed files: after slot 2 is removed, slot 3 becomes 2 and slot 4
    // becomes 3. All items are checked, since a sort may have put higher slots anywhere.
    // Image-list indexes stay, as the memory cells do not move.
    for (auto& other : m_items)
        if (other && other->Slot() > slot)
            other->SetSlot(other->Slot() - 1);
}

void CFileList::Clear(bool emptyCache) {
    // The current item is let go before the items are destroyed. The picture store is not touched
    // here.
    m_current = &EmptyFileItem();
    if (emptyCache)
        EmptyThumbnailCache();
    m_items.clear();
}

// The plain lookup: null for a position outside the list as well as for an unfilled entry. Use At
// where an item is needed in any case.
FileItem* CFileList::EntryAt(int index) const {
    if (index < 0 || size_t(index) >= m_items.size())
        return nullptr;
    return m_items[size_t(index)].get();
}

// Never returns null: -1 means the current item, and a missing entry gives the shared empty item.
// Callers that change the item must therefore compare it with EmptyFileItem first.
FileItem* CFileList::At(int index) const {
    if (index < -1)
        throw std::invalid_argument("file item index below -1");
    if (index == -1)
        return m_current;
    FileItem* item = EntryAt(index);
    return item ? item : &EmptyFileItem();
}

void CFileList::SetCurrent(int index) {
    m_currentIndex = index;
    if (index >= 0 && index < Count()) {
        // An index at or past the end wraps to the first item: with three items, 5 selects 0. A
        // negative index, or any index on an empty list, selects the empty item and is kept as
        // given.
        m_current = At(index);
    } else if (index >= Count() && Count() > 0) {
        m_currentIndex = 0;
        m_current = At(0);
    } else {
        m_current = &EmptyFileItem();
    }
}

namespace {

struct SortKeyValue {
    int64_t number = 0;
    std::string text;
    // Filled by Sort rather than KeyOf, so the converter is needed only there.
    std::vector<uint32_t> units;  // of the text, for the text keys
};

SortKeyValue KeyOf(FileItem& item, int key) {
    SortKeyValue v;
    switch (key) {
        case kSortBySize:
            // A path too long to be asked about gets -1, so it comes before files of size 0 in
            // ascending order.
            v.number = IsPathTooLong(item.GetPath()) ? -1 : kv::GetFileSize64(item.GetPath());
            break;
        case kSortByType: {
            std::string ext, title;
            kv::GetExtensionPart(item.GetPath(), ext, false);
            kv::GetFileTitlePart(item.GetPath(), title, false);
            // The extension leads and the title follows, so files of one type stay together and
            // are ordered by name within it.
            v.text = ext + "." + title;
            break;
        }
        case kSortByTime:
            v.number = item.GetTime();
            break;
        case kSortByAttribute:
            item.EnsureInfo();
            // Ascending order puts PVN documents first, then items with the maker flag, then the
            // rest. EnsureInfo has to come before, because the flag is read with the header and
            // tags.
            v.number = item.IsPvnDocument() ? 0 : item.HasMakerFlag3() ? 1 : 2;
            break;
        case kSortByScanOrder:
            v.number = item.Slot();
            break;
        case kSortByComment:
            item.EnsureInfo();
            v.text = item.GetExifRowText(kv::kRowUserComment);
            break;
        default:  // the name, also for a key outside the known ones
            v.text = item.GetFileName();
            break;
    }
    return v;
}

bool IsTextKey(int key) {
    // Has to agree with KeyOf: each key whose value goes into the text belongs here, including
    // those KeyOf's default takes as the name. If one were missing, all its numbers would be 0 and
    // the sort would change nothing.
    return key == kSortByName || key == kSortByType || key == kSortByComment || key < 0 || key > 6;
}

}  // namespace

void CFileList::Sort(int key, bool descending) {
    if (m_items.empty())
        return;
    std::vector<std::pair<SortKeyValue, std::unique_ptr<FileItem>>> work;
    work.reserve(m_items.size());
    const bool text = IsTextKey(key);
    const Cp932Converter converter;
    for (auto& item : m_items) {
        // Each key is worked out once, before sorting, since it may read the file; comparisons
        // then touch only memory. Unfilled entries get an empty key.
        SortKeyValue v = item ? KeyOf(*item, key) : SortKeyValue{};
        if (text)
            v.units = converter.Units(v.text);
        work.emplace_back(std::move(v), std::move(item));
    }
    auto compare = [text](const SortKeyValue& a, const SortKeyValue& b) {
        if (text)
            return a.units < b.units ? -1 : a.units == b.units ? 0 : 1;
        return a.number < b.number ? -1 : a.number > b.number ? 1 : 0;
    };
    // Stable in both directions: equal keys keep their previous order.
    std::stable_sort(work.begin(), work.end(), [&](const auto& a, const auto& b) {
        const int c = compare(a.first, b.first);
        // Descending turns the comparison round instead of reversing the result, which would also
        // reverse items with equal keys.
        return descending ? c > 0 : c < 0;
    });
    m_items.clear();
    for (auto& entry : work) m_items.push_back(std::move(entry.second));
    // The current item stays the same object, but its position may have changed, so the index is
    // looked up again.
    for (int i = 0; i < Count(); ++i)
        if (m_items[size_t(i)].get() == m_current && m_current != &EmptyFileItem())
            m_currentIndex = i;
}

// ---------------------------------------------------------------------------------------------
// Life cycle

void EmptyThumbnailCache() {
    const QString folder = QString::fromStdString(kv::GetCacheFolder());
    if (folder.isEmpty())
        return;  // without a user data folder there is no cache to empty
    QDir dir(folder);
    // Deletes by extension, not by name pattern: every .bmp and .raw file directly in the folder
    // goes, also those no listed item refers to. Other files stay.
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        const QString suffix = QFileInfo(name).suffix();
        if (suffix.compare(QLatin1String("bmp"), Qt::CaseInsensitive) == 0 ||
            suffix.compare(QLatin1String("raw"), Qt::CaseInsensitive) == 0)
            dir.remove(name);
    }
}

void InitFileList() {
    GetImprintSettings().Load();
    kv::GetCacheFolder();
    EmptyThumbnailCache();
    // The cache was emptied just above, so Clear need not do it again. SetCurrent then brings the
    // current index to -1, which Clear leaves alone.
    List().Clear(false);
    List().Store().Clear();
    List().SetCurrent(-1);
}

void ShutdownFileList() {
    List().Store().Clear();
    GetImprintSettings().Save();
    EmptyThumbnailCache();
    List().Clear(false);
}

void SetFileListLock(std::mutex* lock) {
    g_viewLock = lock;
}

std::mutex* GetFileListLock() {
    return g_viewLock;
}

void InstallFileList(std::unique_ptr<CFileList>& list) {
    if (!list)
        list = std::make_unique<CFileList>();
    // Makes sure a list exists before the swap, so the caller gets a real list back and not null.
    List();
    if (g_viewLock) {
        // The mutex is not recursive, so the caller must not hold the view's lock here. The
        // previous list is handed back through the argument, and can be destroyed after the lock
        // is released.
        std::lock_guard lock(*g_viewLock);
        g_list.swap(list);
    } else {
        g_list.swap(list);
    }
}

CFileList& GetInstalledFileList() {
    return List();
}

void ClearFileList(bool emptyCache) {
    List().Clear(emptyCache);
}

void PrepareFileList(int n) {
    List().Prepare(n);
}

void TruncateFileList(int n) {
    List().Truncate(n);
}

FileItem* AppendFileItem(const std::string& path, int slot) {
    return List().Append(path, slot);
}

FileItem* SetFileItemAt(int index, const std::string& path) {
    return List().SetItemAt(index, path);
}

void RemoveFileItem(int index) {
    List().Remove(index);
}

// ---------------------------------------------------------------------------------------------
// Access

FileItem& EmptyFileItem() {
    // One shared object stands for "no item", and it is recognised by its address. Since it is
    // never freed, pointers to it stay good during shutdown.
    static FileItem* const empty = new FileItem(0, std::string());  // lives until exit, never freed
    return *empty;
}

int GetFileItemCount() {
    return List().Count();
}

int GetCurrentFileItemIndex() {
    return List().CurrentIndex();
}

// The pointer is never null, as it comes from At. With loadInfo the call may read the file, so it
// can be slow the first time.
FileItem* GetFileItem(int index, bool loadInfo) {
    FileItem* item = List().At(index);
    if (loadInfo)
        item->EnsureInfo();
    return item;
}

void SetCurrentFileItem(int index) {
    List().SetCurrent(index);
}

FileItem* FindFileItemByPath(const std::string& path) {
    const int index = FindFileItemIndex(path);
    return index < 0 ? nullptr : List().EntryAt(index);
}

int FindFileItemIndex(const std::string& path) {
    for (int i = 0; i < List().Count(); ++i) {
        const FileItem* item = List().EntryAt(i);
        // Paths are compared byte by byte, so case counts and two spellings of one file do not
        // match. Of duplicates, the first in list order is found.
        if (item && item->GetPath() == path)
            return i;
    }
    return -1;
}

std::string GetFileItemName(int index) {
    return IsInside(index) ? List().At(index)->GetFileName() : std::string();
}

std::string GetFileItemSoundPath(int index) {
    return List().At(index)->SoundPath();
}

int64_t GetFileItemTime(int index) {
    return IsInside(index) ? List().At(index)->GetTime() : -1;
}

QSize GetFileItemSize(int index) {
    FileItem* item = GetFileItem(index, true);
    return item->GetPixelSize();
}

QSize GetFileItemDisplaySize(int index) {
    return GetFileItem(index, true)->GetDisplaySize();
}

int GetFileItemType(int index) {
    return GetFileItem(index, true)->GetImageType();
}

QSize GetFileItemThumbnailSize(int index) {
    // EntryAt is used so that an index below -1 gives a zero size instead of the exception At
    // would throw.
    FileItem* item = index == -1 ? List().CurrentItem() : List().EntryAt(index);
    if (!item || item == &EmptyFileItem())
        return QSize(0, 0);
    return item->GetThumbnailSize();
}

bool FileItemExists(int index) {
    const std::string& path = List().At(index)->GetPath();
    if (IsPathTooLong(path))
        return true;  // cannot be asked; the operations on it report the path as too long
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

bool SetFileItemPath(int index, const std::string& path) {
    FileItem* item = List().At(index);
    if (item == &EmptyFileItem())
        return false;
    item->SetPath(path);
    // A rename takes the memo along on disk: the item follows it, so its badge still plays it.
    if (!item->SoundPath().empty())
        item->SetSoundPath(kv::FindCompanionFile(path, "WAV"));
    return item->IsPvnDocument();
}

void RebaseFileItemPaths(const std::string& folder) {
    for (int i = 0; i < List().Count(); ++i) {
        FileItem* item = List().EntryAt(i);
        if (!item)
            continue;
        // Only the folder changes, the file names stay. A thumbnail job begun before this call
        // finds a different path when it publishes, and drops its picture.
        item->SetPath(kv::JoinPath(folder, item->GetFileName()));
        if (!item->SoundPath().empty()) {
            std::string soundName;
            kv::GetFileTitlePart(item->SoundPath(), soundName, true);
            item->SetSoundPath(kv::JoinPath(folder, soundName));
        }
    }
}

void SortFileList(int key, bool descending) {
    List().Sort(key, descending);
}

std::string GetFileItemCaption(int index, bool details) {
    FileItem* item = List().At(index);
    std::string text = item->GetFileName();
    if (!details)
        return text;
    // With details there are always three lines: an unknown time or a size with a zero side leaves
    // its line empty, so the others keep their place.
    text += "\n";
    const int64_t time = item->GetTime();
    if (time != -1) {
        const time_t t = time_t(time);
        struct tm local {};
        if (localtime_r(&t, &local)) {
            char buf[32];
            // tm_year counts from 1900 and tm_mon from 0, hence the two additions.
            std::snprintf(buf, sizeof buf, "%02d/%02d/%02d", local.tm_year + 1900, local.tm_mon + 1,
                          local.tm_mday);
            text += buf;
        }
    }
    text += "\n";
    const QSize size = item->GetPixelSize();
    if (size.width() != 0 && size.height() != 0)
        text += std::to_string(size.width()) + " x " + std::to_string(size.height());
    return text;
}

std::string GetFileItemInfoText(int index) {
    // The current item cannot be asked for by -1 here; it gives an empty text like any index
    // outside the list. Inside the list each label is written even when its value is empty.
    if (!IsInside(index))
        return {};
    FileItem* item = GetFileItem(index, true);
    const QSize size = item->GetPixelSize();
    std::string sizeText;
    if (size.width() != 0 && size.height() != 0)
        sizeText = std::to_string(size.width()) + " x " + std::to_string(size.height());
    std::string text = item->GetFileName();
    text += "\nSize:" + sizeText;
    text += "\nSS:" + item->GetExifRowText(7009);
    text += "\nFNo.:" + item->GetExifRowText(7010);
    text += "\nEx.B.:" + item->GetExifRowText(7016);
    text += "\nWB:" + item->GetExifRowText(7020);
    text += "\nSubj.:" + item->GetExifRowText(kv::kRowUserComment);
    return text;
}

void RefreshFileItem(int index) {
    FileItem* item = List().At(index);
    if (item != &EmptyFileItem())
        item->Refresh();
}

void ReloadFileItemProfile(int index) {
    FileItem* item = List().At(index);
    if (item != &EmptyFileItem())
        item->ReloadProfile();
}

// ---------------------------------------------------------------------------------------------
// Thumbnails and cache files

std::string ItemThumbnailCacheFile(int slot) {
    char name[32];
    // Two digits are the minimum, not the limit: slot 7 gives S_IDX07.bmp, slot 123 gives
    // S_IDX123.bmp.
    std::snprintf(name, sizeof name, "S_IDX%2.2d.bmp", slot);
    return kv::JoinPath(kv::GetCacheFolder(), name);
}

std::string ItemImageCacheFile(int slot) {
    char name[32];
    std::snprintf(name, sizeof name, "IDX%2.2d.raw", slot);
    return kv::JoinPath(kv::GetCacheFolder(), name);
}

namespace {

// Carries one thumbnail through three steps: the constructor notes the item's state, Decode works
// only on the job's own copy, and Publish checks the state and hands the result over. Construction
// and Publish touch the list and belong under the view's lock.
class CItemThumbnailJob : public CThumbnailWorker::Job {
public:
    explicit CItemThumbnailJob(FileItem* item)
        : m_item(item),
          m_stamp(item->ThumbnailStamp()),
          m_readInfo(!item->InfoLoaded()),
          m_copy(item->Slot(), item->GetPath()) {
        // The importer decodes at the item's thumbnail size, so the copy needs it too, above all
        // when the info is already loaded and is not read again.
        m_copy.SetThumbnailSize(item->GetThumbnailSize());
    }
    // The header and Exif rows, which also size the thumbnail, are read here too: outside the
    // view's lock, like the picture.
    void Decode() override {
        if (m_readInfo)
            m_copy.EnsureInfo();
        m_copy.MakeThumbnailBitmap(m_bitmap);
    }
    Outcome Publish(int index) override {
        if (!IsInside(index))
            return kStale;
        FileItem* item = List().At(index);
        // The slot may have been renumbered meanwhile: the picture goes to the one it has now.
        if (item != m_item || item->GetPath() != m_copy.GetPath() || item->ThumbnailStamp() != m_stamp)
            return kStale;
        // Comes before the bitmap check, so the header facts are kept even when no picture could
        // be made, and before the storing below, which asks for the pixel size.
        if (m_readInfo)
            item->TakeInfoFrom(m_copy);
        if (!m_bitmap.IsValid())
            return kFailed;
        // An empty display size makes StoreFileItemThumbnail set it again from the pixel size,
        // which may just have become known.
        item->SetDisplaySize(QSize(0, 0));
        StoreFileItemThumbnail(index, m_bitmap);
        return kMade;
    }

private:
    // Kept only to compare addresses; it is not followed after the constructor, since the item may
    // be gone by then.
    FileItem* m_item;
    uint32_t m_stamp;
    bool m_readInfo;
    FileItem m_copy;  // the decode's own item: the listed one may go while it runs
    kv::CDibBitmap m_bitmap;
};

}  // namespace

// Gives null when there is nothing to decode: an index outside the list, an unfilled entry or a
// negative slot. The index passed to Publish later may differ if the item has moved.
std::unique_ptr<CThumbnailWorker::Job> BeginThumbnail(int index) {
    if (index < 0 || index >= List().Count())
        return nullptr;
    FileItem* item = GetFileItem(index, false);
    if (item->Slot() < 0 || item == &EmptyFileItem())
        return nullptr;
    return std::make_unique<CItemThumbnailJob>(item);
}

// Runs all steps at once on the calling thread, so the caller waits for the file to be read and
// decoded.
bool MakeThumbnail(int index) {
    std::unique_ptr<CThumbnailWorker::Job> job = BeginThumbnail(index);
    if (!job)
        return false;
    job->Decode();
    return job->Publish(index) == CThumbnailWorker::Job::kMade;
}

void StoreFileItemThumbnail(int index, const kv::CDibBitmap& bitmap) {
    if (!IsInside(index) || !bitmap.IsValid())
        return;
    FileItem* item = List().At(index);
    // Fills in only a missing display size; one already set is kept.
    if (item->GetDisplaySize().isEmpty())
        item->SetDisplaySize(item->GetPixelSize());
    QSize thumbnailSize;
    List().Store().Store(item->ImageListIndex(), item->Slot(), bitmap, thumbnailSize);
    // The size has to be taken over together with the picture, as Read cuts the memory cell by it.
    // The new stamp then makes jobs begun earlier stale.
    item->SetThumbnailSize(thumbnailSize);
    item->BumpThumbnailStamp();
}

bool GetFileItemThumbnail(int index, kv::CDibBitmap& bitmap) {
    if (!IsInside(index))
        return false;
    FileItem* item = List().At(index);
    if (List().Store().Read(item->ImageListIndex(), item->Slot(), item->GetThumbnailSize(), bitmap))
        return true;
    // A picture not yet made or not readable is replaced by the placeholder, so true does not mean
    // that the item has a thumbnail of its own.
    bitmap = LoadBrowserBitmap(1003);
    return bitmap.IsValid();
}

void DeleteThumbnailCacheFile(int index, bool renumber) {
    List().DeleteCacheFiles(true, index, renumber);
}

void DeleteImageCacheFile(int index, bool renumber) {
    List().DeleteCacheFiles(false, index, renumber);
}

bool LoadItemImageCache(int index, kv::CRawImage& image) {
    if (!IsInside(index))
        return false;
    // Cleared before the file is opened, so a missing cache file leaves an empty image and not the
    // previous one. An index outside the list leaves the image as it was.
    image.Clear();
    QFile file(QString::fromStdString(ItemImageCacheFile(List().At(index)->Slot())));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return image.LoadArchive(file);
}

// The last thumbnail source: the file decoded by its importer at the thumbnail size.
bool FileItem::LoadImporterThumbnail(kv::CDibBitmap& bitmap) {
    kv::CImageImporter importer(kv::GetImporterPluginPattern());
    importer.SetFullLoad(false);
    importer.SetOwnProgressCallback(nullptr, nullptr);
    const QSize thumb = GetThumbnailSize();
    // Tells the importer the wanted size; the picture is scaled to exactly that size below,
    // whatever size the importer delivers.
    const KvRect hint{0, 0, thumb.width(), thumb.height()};
    kv::CRawImage loaded;
    if (!importer.LoadRawImage(m_path, loaded, &hint, 100)) {
        // A busy plug-in lock is not the file's fault: no picture now, the worker comes back later.
        if (importer.LockFailed())
            return true;
        return false;
    }
    if (thumb.width() <= 0 || thumb.height() <= 0)
        return false;
    kv::CRawImage scaled;
    // The target takes over the pixel type and orientation of the loaded image, so the scaling
    // changes only the size.
    if (!scaled.Create(kv::kStoreHeap, thumb.width(), thumb.height(), loaded.Type(), loaded.Orientation(),
                       nullptr, nullptr, 96.0f, 96.0f, 100))
        return false;
    try {
        loaded.ScaleBilinearInto(scaled);
    } catch (const std::exception&) {
        return false;
    }
    std::unique_ptr<kv::CDibBitmap> dib = scaled.CreateDibSection();
    if (!dib || !dib->IsValid())
        return false;
    // The caller's bitmap is replaced only after every step has worked; on failure it is as it was
    // passed in.
    bitmap = std::move(*dib);
    return true;
}

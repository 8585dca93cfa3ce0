/*
 * Creates a folder of sample material entirely from code: three drawn photos with Exif data, two
 * tones and an annotated document. WriteIfMissing drives it: the Draw functions paint QImages,
 * ToRawImage converts them, and WritePhoto, WriteTone and WriteDocument store the results in a
 * ".part" folder that is renamed once complete. The helpers report trouble by throwing Failure,
 * which WriteIfMissing turns into its error text. RememberIfNoFolder and DrawIcon stand apart from
 * that path: one records a folder in the settings, the other paints the program's icon.
 */
#include "app/sample_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QSize>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "annotation/document/content_record.h"
#include "annotation/document/photo_doc_body.h"
#include "annotation/document/wave.h"
#include "base/atomic_target.h"
#include "base/reg_settings.h"
#include "camproc/byte_stream.h"
#include "image/raw_image.h"
#include "imageio/image_exporter.h"
#include "metadata/exif_tags.h"
#include "metadata/export_metadata.h"

namespace kv {
namespace {

constexpr int kPhotoWidth = 2048;
constexpr int kPhotoHeight = 1536;
constexpr int kScanFolderName = 5;  // string id of "ScanFolder"

// Thrown by the writing helpers and caught in WriteIfMissing, which deletes the partial folder and
// passes `what` on to its caller.
struct Failure {
    std::string what;
};

// A picture drawn in code, as the deep image the writers take (BGR rows, top row first).
CRawImage ToRawImage(const QImage& picture) {
    // BGR888 has the byte order and the three bytes per pixel of kTypeBgr24, so rows can be copied
    // without touching single pixels.
    const QImage bgr = picture.convertToFormat(QImage::Format_BGR888);
    CRawImage image;
    if (!image.Create(kStoreHeap, bgr.width(), bgr.height(), kTypeBgr24, 1, nullptr, nullptr, 96.0f, 96.0f,
                      92))
        throw Failure{"no memory for a picture"};
    // Copied row by row because QImage pads its scan lines to four bytes; width * 3 takes the
    // pixels and leaves the padding out.
    for (int y = 0; y < bgr.height(); ++y)
        std::memcpy(image.GetRow(y), bgr.constScanLine(y), static_cast<size_t>(bgr.width()) * 3);
    return image;
}

// An evening sky over hills with the sun going down.
QImage DrawEvening() {
    QImage p(kPhotoWidth, kPhotoHeight, QImage::Format_RGB888);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, kPhotoHeight);
    sky.setColorAt(0, QColor(38, 52, 120));
    sky.setColorAt(0.55, QColor(242, 150, 90));
    sky.setColorAt(1, QColor(255, 214, 140));
    // Covers every pixel, which matters because a new QImage starts with uninitialised contents.
    g.fillRect(p.rect(), sky);
    QRadialGradient sun(QPointF(1300, 900), 260);
    sun.setColorAt(0, QColor(255, 250, 220));
    sun.setColorAt(0.45, QColor(255, 210, 120));
    // The last stop has alpha 0, so the sun fades into the sky at its radius of 260 instead of
    // ending in a hard edge.
    sun.setColorAt(1, QColor(255, 170, 90, 0));
    g.setPen(Qt::NoPen);
    g.setBrush(sun);
    g.drawEllipse(QPointF(1300, 900), 260, 260);
    const QColor hills[] = {QColor(88, 64, 96), QColor(52, 44, 70), QColor(30, 28, 44)};
    // Drawn from back to front: the base lines lie at 1000, 1170 and 1340, and each nearer, darker
    // hill covers the lower part of the one before.
    for (int i = 0; i < 3; ++i) {
        QPainterPath path;
        const double base = 1000 + i * 170;
        path.moveTo(0, kPhotoHeight);
        // The width is a multiple of the step (2048 = 128 * 16), so the last point falls exactly
        // on the right edge.
        for (int x = 0; x <= kPhotoWidth; x += 16)
            path.lineTo(x, base - 120 * std::sin(x / (300.0 + i * 90) + i) - 50 * std::sin(x / 97.0));
        path.lineTo(kPhotoWidth, kPhotoHeight);
        g.setBrush(hills[i]);
        g.drawPath(path);
    }
    return p;
}

// Flowers in a meadow: circles and petals on green.
QImage DrawFlowers() {
    QImage p(kPhotoWidth, kPhotoHeight, QImage::Format_RGB888);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    QLinearGradient meadow(0, 0, 0, kPhotoHeight);
    meadow.setColorAt(0, QColor(170, 215, 245));
    meadow.setColorAt(0.3, QColor(120, 190, 90));
    meadow.setColorAt(1, QColor(40, 110, 50));
    g.fillRect(p.rect(), meadow);
    g.setPen(Qt::NoPen);
    const QColor petals[] = {QColor(240, 80, 110), QColor(250, 220, 60), QColor(245, 245, 255),
                             QColor(180, 90, 220)};
    // The remainders scatter the flowers without random numbers. For i = 10, x = 3970 % 2048 =
    // 1922, y = 560 + 2110 % 900 = 870 and r = 30 + 130 % 50 = 60. The centres stay between y 560
    // and 1459, in the green part.
    for (int i = 0; i < 40; ++i) {
        // A fixed pattern, so every run draws the same meadow.
        const double x = (i * 397) % kPhotoWidth, y = 560 + (i * 211) % 900;
        const double r = 30 + (i * 13) % 50;
        g.setBrush(petals[i % 4]);
        // Six petals, 60 degrees apart, have their centres on a circle of radius r; the yellow
        // middle is drawn after them so that it lies on top.
        for (int k = 0; k < 6; ++k) {
            const double a = k * std::numbers::pi / 3;
            g.drawEllipse(QPointF(x + r * std::cos(a), y + r * std::sin(a)), r * 0.6, r * 0.6);
        }
        g.setBrush(QColor(250, 190, 40));
        g.drawEllipse(QPointF(x, y), r * 0.45, r * 0.45);
    }
    return p;
}

// A harbour: sea, a pier and boats made of rectangles and triangles.
QImage DrawHarbour() {
    QImage p(kPhotoWidth, kPhotoHeight, QImage::Format_RGB888);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sea(0, 0, 0, kPhotoHeight);
    sea.setColorAt(0, QColor(200, 225, 245));
    sea.setColorAt(0.45, QColor(150, 200, 235));
    // Two stops only 0.01 apart give a sharp horizon, at about y 691 to 707, where a wider gap
    // would blend sky into sea.
    sea.setColorAt(0.46, QColor(30, 90, 150));
    sea.setColorAt(1, QColor(10, 40, 80));
    g.fillRect(p.rect(), sea);
    g.fillRect(QRect(0, 1150, 900, 90), QColor(120, 90, 60));
    // The boats start at x 300, 640, 980, 1320 and 1660 and alternate between y 900 and 1020. The
    // last hull ends at 1920, inside the picture.
    for (int i = 0; i < 5; ++i) {
        const int x = 300 + i * 340, y = 900 + (i % 2) * 120;
        g.setPen(Qt::NoPen);
        g.setBrush(i % 2 ? QColor(220, 60, 50) : QColor(245, 245, 240));
        g.drawPolygon(QPolygonF(
            {QPointF(x, y), QPointF(x + 260, y), QPointF(x + 220, y + 70), QPointF(x + 40, y + 70)}));
        g.setBrush(QColor(250, 250, 235));
        g.drawPolygon(
            QPolygonF({QPointF(x + 130, y - 300), QPointF(x + 130, y - 10), QPointF(x + 30, y - 10)}));
        g.setPen(QPen(QColor(60, 40, 30), 6));
        g.drawLine(QPointF(x + 130, y - 310), QPointF(x + 130, y));
    }
    return p;
}

// Exif ASCII values include their terminating zero in the count, hence size + 1: "Velmora" is
// stored as 8 bytes.
void PutAscii(CExifTags& tags, uint16_t kind, uint16_t tag, const std::string& text) {
    CExifEntry* e = tags.AddEntry(0, kind, tag, kExifAscii, static_cast<uint32_t>(text.size() + 1));
    e->SetRawValue(reinterpret_cast<const uint8_t*>(text.c_str()), text.size() + 1);
}

void PutRational(CExifTags& tags, uint16_t tag, uint32_t numerator, uint32_t denominator) {
    tags.AddEntry(0, kExifIfdExif, tag, kExifRational, 1)->SetRational(numerator, denominator, 0);
}

// The numbers are kept whole so that they can be written as exact fractions: exposure 125 becomes
// 1/125 s and fNumber10 56 becomes 56/10, or f/5.6.
struct PhotoTags {
    const char* model;
    const char* taken;
    uint32_t exposure;   // 1/exposure s
    uint32_t fNumber10;  // f-number x 10
    const char* comment;
};

// The Exif block (header, IFD0, Exif IFD, and IFD1 with a 160 x 120 thumbnail unless left out)
// through the program's own Exif writer.
std::vector<uint8_t> BuildExif(const CRawImage& image, const PhotoTags& t, bool thumbnail) {
    MemByteStream thumb;
    QSize thumbSize;
    // Made before the tags, because BuildDefaultIfds needs its length and size. With no thumbnail
    // wanted the length stays 0, which is not a failure.
    const int64_t thumbLength = thumbnail ? MakeExifThumbnail(image, thumbSize, thumb) : 0;
    if (thumbnail && thumbLength <= 0)
        throw Failure{"the Exif thumbnail could not be made"};
    MemByteStream out;
    CExifTags tags;
    tags.Open(&out, kExifKindJpeg);  // binds the empty stream; there is nothing to parse
    PutAscii(tags, kExifIfdMain, kTagMake, "Velmora");
    PutAscii(tags, kExifIfdMain, kTagModel, t.model);
    PutAscii(tags, kExifIfdExif, kTagDateTimeOriginal, t.taken);
    PutAscii(tags, kExifIfdExif, 36868, t.taken);  // DateTimeDigitized
    PutRational(tags, 33434, 1, t.exposure);       // ExposureTime
    PutRational(tags, 33437, t.fNumber10, 10);     // FNumber
    // The explicit length 8 keeps the three zero bytes; without it the string would end after
    // "ASCII". Exif puts this character code ahead of the text, so "Meadow by the river" takes 8 +
    // 19 = 27 bytes.
    std::string comment("ASCII\0\0\0", 8);
    comment += t.comment;
    CExifEntry* c = tags.AddEntry(0, kExifIfdExif, kTagUserComment, kExifUndefined,
                                  static_cast<uint32_t>(comment.size()));
    c->SetRawValue(reinterpret_cast<const uint8_t*>(comment.data()), comment.size());
    tags.BuildDefaultIfds(thumbLength, image.Width(), image.Height(), thumbSize.width(), thumbSize.height(),
                          false, -1);
    // Writes into `out`, the stream bound by Open, so the finished block can be taken from there
    // afterwards.
    tags.WriteExifBlock(thumbLength > 0 ? thumb.Data().data() : nullptr, thumbLength, false);
    return out.TakeData();
}

void WritePhoto(CImageExporter& exporter, const std::string& path, const CRawImage& image, const PhotoTags& t,
                bool thumbnail) {
    const std::vector<uint8_t> exif = BuildExif(image, t, thumbnail);
    // The exporter signals errors by throwing an int; turning it into Failure lets WriteIfMissing
    // manage with a single handler.
    try {
        CRawImage copy;
        copy.Assign(image);
        exporter.Export(path, copy, exif.data(), static_cast<int32_t>(exif.size()), nullptr, 0, nullptr, 0,
                        0);
    } catch (int code) {
        throw Failure{"JPEG export of " + path + " failed (" + std::to_string(code) + ")"};
    }
}

// A mono 16-bit tone: the notes (Hz) one after the other, each faded in and out.
void WriteTone(const std::string& path, std::initializer_list<double> notes, double secondsEach) {
    constexpr uint32_t kRate = 11025;
    CWave wave;
    wave.SetFormat(kRate, 16);
    for (double hz : notes) {
        // The fraction is cut off: half a second at 11025 Hz gives 5512 samples, or 11024 bytes.
        const int n = static_cast<int>(kRate * secondsEach);
        std::vector<uint8_t> bytes(static_cast<size_t>(n) * 2);
        for (int i = 0; i < n; ++i) {
            // Each note rises over its first 400 samples (about 36 ms) and falls over its last
            // 400, because a sine cut off abruptly would click at the joins.
            const double fade = std::min({1.0, i / 400.0, (n - i) / 400.0});
            const auto v =
                static_cast<int16_t>(9000 * fade * std::sin(2 * std::numbers::pi * hz * i / kRate));
            // Low byte first, the sample order of a WAV file.
            bytes[2 * i] = static_cast<uint8_t>(v & 0xFF);
            bytes[2 * i + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
        }
        wave.AddBlock(std::move(bytes));
    }
    if (!wave.SaveFile(path))
        throw Failure{"could not write " + path};
}

// Builds a document around `main` with a text, a sound and an image content. The file at memoPath
// must already be written, since the sound content reads it.
void WriteDocument(const std::string& path, const CRawImage& main, const std::string& memoPath,
                   const std::string& picturePath, const CRawImage& picture) {
    PhotoDocBody body;
    body.title = "夕方の丘";
    body.mainImage.Assign(main);
    body.originState = kOriginOneImage;
    body.cameraModel = "VR-300";
    const ContentTime time{2026, 4, 12, 18, 40, 0};
    const std::string user = "Kavero";

    ContentRecord text(kContentText, user, time, ContentArea(AreaRect{1040, 640, 1560, 1160}, kShapeEllipse));
    text.SetText("日が沈む直前。雲の縁が金色に光っていた。");
    std::vector<AreaPoint> ridge;
    // Follows the slow wave of the rearmost hill, with every second point raised by 40 for a
    // jagged line: x = 100 gives y 1010 and x = 150 gives y 952. The two points at y 1300 then
    // turn the line into an area.
    for (int x = 100; x <= 900; x += 50)
        ridge.push_back({x, static_cast<int32_t>(1050 - 120 * std::sin(x / 300.0) - (x % 100 ? 40 : 0))});
    ridge.push_back({900, 1300});
    ridge.push_back({100, 1300});
    ContentRecord sound(kContentSound, user, time, ContentArea(ridge));
    if (!sound.SetFile(memoPath))
        throw Failure{"could not read " + memoPath};
    ContentRecord image(kContentImage, user, time, ContentArea(AreaRect{200, 200, 700, 560}, kShapeEllipse));
    if (!image.SetImage(picturePath, picture))
        throw Failure{"could not encode the image content"};
    // Goes through pointers because a braced list of the records themselves would copy them and
    // could not be moved from. The three locals must not be used afterwards.
    for (ContentRecord* r : {&text, &sound, &image}) body.contents.push_back({0, std::move(*r)});

    std::vector<uint8_t> file;
    std::string error;
    if (!body.Store(file, &error))
        throw Failure{"could not store the document: " + error};
    CAtomicTarget target;
    // The steps stop at the first failure, so Commit runs only when everything has been written.
    if (!target.Open(path) || !target.Write(file.data(), file.size()) || !target.Commit())
        throw Failure{"could not write " + path};
}

}  // namespace

// Returns true at once if the folder exists, whatever is in it, so a user's changed or emptied
// folder is not refilled. Otherwise it is built next to its final place and renamed at the end, so
// an interrupted run leaves no half-filled folder under the real name. `error` may be null.
bool CSampleFolder::WriteIfMissing(const std::string& folder, const std::string& exporterPattern,
                                   std::string* error) {
    const QString target = QString::fromStdString(folder);
    if (QFileInfo(target).isDir())
        return true;
    const QString part = target + QStringLiteral(".part");
    QDir(part).removeRecursively();  // left by an interrupted run
    if (!QDir().mkpath(part)) {
        if (error)
            *error = "could not make " + part.toStdString();
        return false;
    }
    const std::string dir = part.toStdString() + '/';
    try {
        CImageExporter exporter(exporterPattern);
        const CRawImage evening = ToRawImage(DrawEvening());
        const CRawImage flowers = ToRawImage(DrawFlowers());
        const CRawImage harbour = ToRawImage(DrawHarbour());
        WritePhoto(exporter, dir + "IMG_0001.JPG", evening,
                   {"VR-300", "2026:04:12 18:32:05", 125, 56, "Evening on the hills"}, true);
        WritePhoto(exporter, dir + "IMG_0002.JPG", flowers,
                   {"VR-300", "2026:04:13 10:05:41", 250, 80, "Meadow by the river"}, true);
        // The one photo written without an embedded thumbnail.
        WritePhoto(exporter, dir + "IMG_0003.JPG", harbour,
                   {"VR-200", "2026:04:14 09:12:00", 500, 110, "Harbour in the morning"}, false);
        WriteTone(dir + "IMG_0002.WAV", {523.25, 659.25, 783.99}, 0.5);
        WriteTone(dir + "MEMO_0004.WAV", {440.0, 392.0}, 0.75);
        // Comes last because the document takes in the tone IMG_0002.WAV written above.
        WriteDocument(dir + "Sample.pvn", evening, dir + "IMG_0002.WAV", dir + "IMG_0003.JPG", harbour);
    } catch (const Failure& f) {
        QDir(part).removeRecursively();
        if (error)
            *error = f.what;
        return false;
    }
    if (!QDir().rename(part, target)) {
        QDir(part).removeRecursively();
        if (error)
            *error = "could not rename " + part.toStdString() + " to " + folder;
        return false;
    }
    return true;
}

// Stores the folder only if none is set yet, leaving the user's own choice alone. False means
// either that a folder was already set or that the new value did not read back.
bool CSampleFolder::RememberIfNoFolder(const std::string& folder) {
    // Root and base are chosen before the first read, so the check and the write address the same
    // settings.
    SetRegistryRoot(RegRoot::CurrentUser);
    SetRegistryBaseFromString(kSettingsBaseString);
    if (!GetRegStringById(kPreferenceSection, kScanFolderName).empty())
        return false;
    SetRegStringById(kPreferenceSection, kScanFolderName, folder);
    // Reads the value back, so true means that it was really stored.
    return GetRegStringById(kPreferenceSection, kScanFolderName) == folder;
}

QImage CSampleFolder::DrawIcon(int size, bool reader) {
    QImage icon(size, size, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    QPainter g(&icon);
    g.setRenderHint(QPainter::Antialiasing);
    // Everything below is drawn on a 64 x 64 grid and scaled to the wanted size; at size 128 each
    // unit covers two pixels.
    g.scale(size / 64.0, size / 64.0);
    // A photo print with a note card pinned to it; the reader's card is blue, the program's yellow.
    g.setPen(QPen(QColor(60, 50, 70), 1.5));
    g.setBrush(QColor(250, 250, 246));
    g.drawRoundedRect(QRectF(4, 8, 46, 40), 3, 3);
    QLinearGradient sky(0, 12, 0, 44);
    sky.setColorAt(0, QColor(50, 70, 140));
    sky.setColorAt(1, QColor(245, 160, 95));
    g.setPen(Qt::NoPen);
    g.setBrush(sky);
    g.drawRect(QRectF(8, 12, 38, 32));
    g.setBrush(QColor(255, 236, 180));
    g.drawEllipse(QPointF(32, 28), 5, 5);
    g.setBrush(QColor(52, 44, 70));
    g.drawPolygon(QPolygonF({QPointF(8, 44), QPointF(8, 34), QPointF(20, 28), QPointF(34, 36),
                             QPointF(46, 31), QPointF(46, 44)}));
    g.setPen(QPen(QColor(60, 50, 70), 1.5));
    g.setBrush(reader ? QColor(150, 200, 250) : QColor(255, 226, 110));
    g.drawRoundedRect(QRectF(30, 30, 30, 28), 2, 2);
    g.setPen(QPen(QColor(80, 70, 90), 2));
    // Three lines of writing at y 38, 44 and 50; the last stops at x 47 instead of 55, like the
    // end of a paragraph.
    for (int i = 0; i < 3; ++i)
        g.drawLine(QPointF(35, 38 + i * 6), QPointF(55 - (i == 2 ? 8 : 0), 38 + i * 6));
    return icon;
}

}  // namespace kv

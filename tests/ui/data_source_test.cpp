// The clipboard and drag-and-drop data source, read back as other programs read it, and the drop
// button's notifications for dragged files and folders.

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <cstring>

#include "ui/data_source.h"
#include "ui/drop_button.h"
#include "ui/drop_files_block.h"
#include "base/file_kinds.h"
#include "image/dib_bitmap.h"

namespace {

// ImageMagick's view of a packed DIB once the 14-byte file header is put in front of it.
QString Identify(const QByteArray& packed, const QString& format) {
    // A shorter buffer can't hold the 40-byte info header copied below. The empty result matches
    // no expected text, so the caller's comparison fails and nothing is read past the end.
    if (packed.size() < 40)
        return {};
    uchar info[40];
    std::memcpy(info, packed.constData(), sizeof info);
    // The header is little-endian whatever the host is: its own size at byte 0, the bit count at
    // 14, the number of colours used at 32.
    const quint32 headerSize = qFromLittleEndian<quint32>(info);
    const quint16 bitCount = qFromLittleEndian<quint16>(info + 14);
    quint32 colours = qFromLittleEndian<quint32>(info + 32);
    // Zero colours used stands for a full table at 8 bits or fewer, so 8 bits give 1 << 8 = 256
    // entries. At 24 bits the zero stays, as no table follows.
    if (colours == 0 && bitCount <= 8) {
        colours = 1u << bitCount;
    }
    QByteArray file("BM");
    char word[4];
    qToLittleEndian<quint32>(14 + packed.size(), word);
    file.append(word, 4);
    file.append(4, '\0');
    // Where the pixels start: past both headers and the table of 4-byte entries. With a 40-byte
    // header that is 14 + 40 + 256 * 4 = 1078 at 8 bits and 54 at 24 bits. A wrong offset would
    // shift the whole picture.
    qToLittleEndian<quint32>(14 + headerSize + colours * 4, word);
    file.append(word, 4);
    file.append(packed);
    const QString path = QStringLiteral(KAVERO_TEST_OUTPUT_DIR "/clipboard_dib.bmp");
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(file) != file.size()) {
        return QStringLiteral("cannot write");
    }
    // Closed before the other program starts, so that no byte is still in this process's buffer
    // when it reads the file.
    out.close();
    QProcess identify;
    identify.start(QStringLiteral("identify"), {QStringLiteral("-format"), format, path});
    identify.waitForFinished(30000);
    // Error output is joined to the result, so a complaint about the file spoils the comparison
    // and shows in the failure message. simplified() drops the line end.
    return (QString::fromUtf8(identify.readAllStandardOutput()) +
            QString::fromUtf8(identify.readAllStandardError()))
        .simplified();
}

}  // namespace

class DataSourceTest : public QObject {
    Q_OBJECT
private slots:
    // Runs before the tests, which look the formats up through GetClipboardFormatIds().
    void initTestCase() { kv::RegisterClipboardFormats(); }
    void bitmapOnTheClipboardReadsInImageMagick();
    void fileListYieldsUriListAndTheProgramsFormat();
    void bitmapThatCannotBePackedLeavesTheOtherFormats();
    void dropButtonReportsFileDrags();
    void dropButtonDeliversTheDroppedData();

private:
    // Shared by the two drop tests, which use different file names in it, and removed together
    // with the test object.
    QTemporaryDir dir_;
};

void DataSourceTest::bitmapOnTheClipboardReadsInImageMagick() {
    // The expected text is size, depth, class, colour space, then the top-left and bottom-right
    // pixels. Only the top-left one is red, so a flipped picture or swapped channels show up.
    // Width 37 makes the rows need padding to a multiple of four: 111 bytes become 112 at 24 bits,
    // 37 become 40 at 8 bits.
    const struct {
        int bits;
        const char* want;
    } cases[] = {
        {24, "37x21 8 DirectClass sRGB srgb(255,0,0) srgb(255,255,255)"},
        {8, "37x21 8 PseudoClass sRGB srgb(255,0,0) srgb(255,255,255)"},
    };
    for (const auto& c : cases) {
        kv::CDibBitmap dib;
        if (c.bits == 8) {
            std::vector<kv::RgbQuad> table(256);
            // Entries run blue, green, red, reserved: index 1 is red and index 2 white.
            table[1] = kv::RgbQuad{0, 0, 255, 0};
            table[2] = kv::RgbQuad{255, 255, 255, 0};
            QVERIFY(dib.Create(37, 21, 8, nullptr, table.data()));
            for (int y = 0; y < 21; ++y) {
                for (int x = 0; x < 37; ++x) {
                    dib.SetPixel(x, y, 2);
                }
            }
            dib.SetPixel(0, 0, 1);
        } else {
            QVERIFY(dib.Create(37, 21, 24));   // white
            uint8_t* top = dib.StoredRow(20);  // rows are stored bottom-up
            // Stored row 20 of 21 is the top one, and its first three bytes are the blue, green
            // and red of pixel (0, 0).
            top[0] = 0;
            top[1] = 0;
            top[2] = 255;
        }
        // Not deleted here: QClipboard owns the mime data it is given.
        auto* source = new CFileDataSource;
        source->CacheDib(dib);
        source->SetClipboard();
        // Read through the clipboard and not from `source`, so that SetClipboard is covered too.
        const QMimeData* clip = QApplication::clipboard()->mimeData();
        QVERIFY(clip);
        const QByteArray packed = clip->data(ClipboardMimeType(CF_DIB));
        QVERIFY(!packed.isEmpty());
        QCOMPARE(Identify(packed, QStringLiteral("%wx%h %z %r %[pixel:p{0,0}] %[pixel:p{36,20}]")),
                 QString::fromLatin1(c.want));
        QVERIFY(clip->hasImage());  // other programs take it as an image
    }
}

void DataSourceTest::fileListYieldsUriListAndTheProgramsFormat() {
    const unsigned pathList = kv::GetClipboardFormatIds().PathList;
    QVERIFY(pathList != 0);
    // A space, quotes and non-ASCII letters, which a URI list must escape and a reader must get
    // back unchanged.
    const std::vector<std::string> paths = {"/photos/a \"b\".jpg", "/photos/写真.WAV"};
    CFileDataSource source;
    source.CacheFileList(paths, pathList);
    QVERIFY(source.hasUrls());
    QCOMPARE(source.urls().size(), 2);
    QCOMPARE(source.urls()[1].toLocalFile(), QStringLiteral("/photos/写真.WAV"));
    const std::string block = PackDropFilesBlock(paths);
    // Built with an explicit length, because a plain C string would end at the first zero byte.
    QCOMPARE(source.data(ClipboardMimeType(pathList)), QByteArray(block.data(), qsizetype(block.size())));
    for (unsigned format : {pathList, unsigned(CF_HDROP)}) {
        // A new list for each format, so that the first read can't pass for the second.
        std::vector<std::string> read;
        QVERIFY(ReadFileList(&source, format, read));
        QCOMPARE(read, paths);
    }
}

void DataSourceTest::bitmapThatCannotBePackedLeavesTheOtherFormats() {
    CFileDataSource source;
    // 7 is the length of "/photos" without its terminator. It is cached before the bitmap, to show
    // that the failed packing leaves it alone.
    source.CacheBytes(kv::GetClipboardFormatIds().Folder, "/photos", 7);
    kv::CDibBitmap empty;
    source.CacheDib(empty);
    QVERIFY(!source.hasFormat(ClipboardMimeType(CF_DIB)));
    QVERIFY(!source.hasImage());
    QCOMPARE(source.data(ClipboardMimeType(kv::GetClipboardFormatIds().Folder)), QByteArray("/photos"));
}

void DataSourceTest::dropButtonReportsFileDrags() {
    QVERIFY(dir_.isValid());
    const QString file = dir_.filePath(QStringLiteral("photo.jpg"));
    // The temporary QFile closes at the end of the statement and leaves an empty file; its
    // existence is all the test needs.
    QFile(file).open(QIODevice::WriteOnly);
    const QString folder = dir_.filePath(QStringLiteral("folder"));
    QDir().mkdir(folder);
    const unsigned pathList = kv::GetClipboardFormatIds().PathList;

    QWidget parent;
    auto* button = new CDropButton;
    button->Create(QStringLiteral("送る"), QRect(10, 10, 80, 30), &parent, 501, QColor());
    button->AddDropFormat(pathList);
    QList<int> codes;
    // The handler below captures these by reference, so each case sets its answers before it sends
    // the event.
    int enterReply = DROPEFFECT_COPY, scrollReply = 0;
    connect(button, &CButtonEx::Notify, this, [&](ButtonNotify* n) {
        codes.append(n->code);
        // On a mismatch QCOMPARE returns from the lambda only: the failure is recorded, but the
        // reply stays unset and the test goes on.
        QCOMPARE(n->id, 501);
        n->reply = n->code == kDropScroll ? scrollReply : enterReply;
    });
    parent.show();

    // `scroll` answers kDropScroll and `reply` answers kDropEnter; `codes` is the expected order.
    // A non-zero scroll answer ends the matter, as "scrolling" shows with a file that is otherwise
    // welcome. "folder first" shows that a file further down the list doesn't make up for a
    // leading folder.
    const struct {
        const char* name;
        std::vector<std::string> paths;
        unsigned format;
        int scroll, reply;
        QList<int> codes;
        bool accepted;
    } cases[] = {
        {"a file", {file.toStdString()}, pathList, 0, DROPEFFECT_COPY, {kDropScroll, kDropEnter}, true},
        {"a file, refused",
         {file.toStdString()},
         pathList,
         0,
         DROPEFFECT_NONE,
         {kDropScroll, kDropEnter},
         false},
        {"a folder", {folder.toStdString()}, pathList, 0, DROPEFFECT_COPY, {kDropScroll}, false},
        {"folder first",
         {folder.toStdString(), file.toStdString()},
         pathList,
         0,
         DROPEFFECT_COPY,
         {kDropScroll},
         false},
        {"missing file",
         {dir_.filePath("gone.jpg").toStdString()},
         pathList,
         0,
         DROPEFFECT_COPY,
         {kDropScroll},
         false},
        {"scrolling",
         {file.toStdString()},
         pathList,
         DROPEFFECT_SCROLL,
         DROPEFFECT_COPY,
         {kDropScroll},
         false},
        {"other format",
         {file.toStdString()},
         kv::GetClipboardFormatIds().FileCopy,
         0,
         DROPEFFECT_COPY,
         {kDropScroll},
         false},
    };
    for (const auto& c : cases) {
        CFileDataSource data;
        data.CacheFileList(c.paths, c.format);
        scrollReply = c.scroll;
        enterReply = c.reply;
        codes.clear();
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        // sendEvent returns after the handler has run, so the codes and the acceptance are final
        // here.
        QApplication::sendEvent(button, &enter);
        QVERIFY2(codes == c.codes, c.name);
        QVERIFY2(enter.isAccepted() == c.accepted, c.name);
        if (c.accepted) {
            QCOMPARE(enter.dropAction(), Qt::CopyAction);
        }
    }

    // A move reports 1002.
    CFileDataSource data;
    data.CacheFileList({file.toStdString()}, pathList);
    codes.clear();
    // The same variable answers kDropOver. The event offers both copy and move, so the resulting
    // MoveAction comes from this answer.
    enterReply = DROPEFFECT_MOVE;
    QDragMoveEvent move(QPoint(6, 6), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(button, &move);
    QCOMPARE(codes, (QList<int>{kDropScroll, kDropOver}));
    QCOMPARE(move.dropAction(), Qt::MoveAction);
}

void DataSourceTest::dropButtonDeliversTheDroppedData() {
    const QString file = dir_.filePath(QStringLiteral("dropped.jpg"));
    QFile(file).open(QIODevice::WriteOnly);
    const unsigned pathList = kv::GetClipboardFormatIds().PathList;
    QWidget parent;
    auto* button = new CDropButton;
    button->Create(QStringLiteral("送る"), QRect(10, 10, 80, 30), &parent, 502, QColor());
    button->AddDropFormat(pathList);
    std::vector<std::string> received;
    QList<int> codes;
    connect(button, &CButtonEx::Notify, this, [&](ButtonNotify* n) {
        codes.append(n->code);
        // Zero for kDropScroll lets the button go on to kDropEnter, where the copy answer accepts
        // the drag.
        n->reply = n->code == kDropEnter ? DROPEFFECT_COPY : 0;
        if (n->code == kDropFiles) {
            // The data has to be read during the notification: once the drop has been handled,
            // CurrentData() is null, as the last check shows.
            ReadFileList(button->CurrentData(), button->CurrentFormat(), received);
        }
    });
    CFileDataSource data;
    // The second file is never created, yet it is delivered: the whole list arrives as it was
    // dragged.
    data.CacheFileList({file.toStdString(), "/elsewhere/second.jpg"}, pathList);
    // The drag enters first, as every drop does.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(button, &enter);
    QVERIFY(enter.isAccepted());
    // Forgets the codes of the enter, so that the comparison shows the drop sending kDropFiles
    // alone.
    codes.clear();
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(button, &drop);
    QCOMPARE(codes, QList<int>{kDropFiles});
    QCOMPARE(received, (std::vector<std::string>{file.toStdString(), "/elsewhere/second.jpg"}));
    QCOMPARE(button->CurrentData(), nullptr);
}

QTEST_MAIN(DataSourceTest)
#include "data_source_test.moc"

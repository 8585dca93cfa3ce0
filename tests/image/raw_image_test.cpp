/*
 * Pins down the raw image stream byte by byte, then the layout and copying rules of CRawImage. A
 * hand-built stream and an image with the same content serve as each other's reference: writing
 * must give exactly those bytes, and reading must restore the fields in each store. One table of
 * intact and damaged streams is run through both the device reader and the archive form, so the
 * two must accept and refuse the same input. Refused input must leave the image invalid, whether
 * the call throws or returns false.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <cstring>
#include <functional>
#include <vector>

#include "image/raw_image.h"
#include "platform/archive.h"

using namespace kv;

namespace {

void Le32(QByteArray& b, int32_t v) {
    // Appends the lowest byte first, whatever the byte order of the machine. The unsigned cast
    // makes the shifts plain bit moves for negative values as well: -2 becomes FE FF FF FF.
    for (int i = 0; i < 4; ++i) b.append(char(uint32_t(v) >> (8 * i)));
}

void LeF(QByteArray& b, float f) {
    int32_t v;
    // Copies the bit pattern; a cast would convert 300.0f to the integer 300 instead.
    std::memcpy(&v, &f, 4);
    Le32(b, v);
}

// Stream bytes built by hand: a 3 x 2 one-bit image with a 2-entry palette.
QByteArray HandBuiltStream(int32_t paletteBytes, int32_t pixelBytes,
                           const char* signature = "Halcyonworks RawImage") {
    // The fixed header is 68 bytes: signature at 0, version 32, type 36, orientation 40,
    // resolutions 44 and 48, width 52, height 56, quality 60, palette count 64. With 8 palette
    // bytes the pixel count sits at 76 and the pixels at 80, for 88 bytes in all. StreamCases
    // patches and cuts at these offsets, so a change here has to be followed there.
    QByteArray b(32, '\0');
    std::memcpy(b.data(), signature, std::strlen(signature));
    Le32(b, 1);
    Le32(b, 1);  // type 1
    Le32(b, 1);  // bottom-up
    LeF(b, 300.0f);
    LeF(b, 150.0f);
    Le32(b, 3);   // width
    Le32(b, 2);   // height
    Le32(b, 85);  // quality
    Le32(b, paletteBytes);
    const uint8_t palette[8] = {0, 0, 0, 0, 0x10, 0x20, 0x30, 0};
    // The count is written as given while at most 8 bytes follow, which lets a caller announce
    // more data than the stream holds.
    b.append(reinterpret_cast<const char*>(palette), std::min(paletteBytes, 8));
    Le32(b, pixelBytes);
    const uint8_t rows[8] = {0xA0, 0, 0, 0, 0x40, 0, 0, 0};
    b.append(reinterpret_cast<const char*>(rows), std::min(pixelBytes, 8));
    return b;
}

// Has to stay equal, field by field, to the stream built for 8 palette and 8 pixel bytes; the
// tests compare the two directly. 0xA0 sets pixels 0 and 2 of the bottom row, 0x40 the middle
// pixel of the top row.
CRawImage SmallPaletteImage() {
    CRawImage image;
    const uint8_t rows[8] = {0xA0, 0, 0, 0, 0x40, 0, 0, 0};
    const RgbQuad palette[2] = {{0, 0, 0, 0}, {0x10, 0x20, 0x30, 0}};
    EXPECT_TRUE(image.Create(kStoreHeap, 3, 2, kTypeBits1, 1, rows, palette, 300.0f, 150.0f, 85));
    return image;
}

// Takes the bytes by value because QBuffer needs a modifiable array that outlives it. A refusal by
// ReadRaw passes through to the caller as CImageError.
void ReadFrom(CRawImage& image, QByteArray bytes, PixelStoreKind kind = kStoreHeap) {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    image.ReadRaw(buffer, kind, false);
}

// Streams the reader takes (reads) or refuses.
struct StreamCase {
    const char* name;
    QByteArray bytes;
    bool reads;
};

// Each entry changes one aspect of the intact stream, apart from the huge block, which needs type,
// width and height together.
std::vector<StreamCase> StreamCases() {
    QByteArray withTail = HandBuiltStream(8, 8);
    // The signature text has 21 characters, so its NUL is at 21 and byte 25 lies in the ignored
    // rest of the 32-byte field.
    withTail[25] = 'x';  // after the signature's NUL
    QByteArray version = HandBuiltStream(8, 8);
    version[32] = 7;
    QByteArray hugeWidth = HandBuiltStream(8, 8);
    hugeWidth.replace(52, 4, QByteArray("\x00\x00\x01\x00", 4));  // 65536
    // Both sides are within the 65535 limit, so only the total can be refused: 65535 * 6 = 393210
    // bytes, padded to 393212 a row, times 65535 rows is about 25.8 billion.
    QByteArray hugeBlock = HandBuiltStream(8, 8);
    hugeBlock.replace(36, 4, QByteArray("\x12\x00\x00\x00", 4));  // type 18, 6 bytes a pixel
    hugeBlock.replace(52, 4, QByteArray("\xff\xff\x00\x00", 4));
    hugeBlock.replace(56, 4, QByteArray("\xff\xff\x00\x00", 4));
    QByteArray negative = HandBuiltStream(8, 8);
    // These bytes are -2 in little-endian two's complement.
    negative.replace(56, 4, QByteArray("\xfe\xff\xff\xff", 4));
    QByteArray badType = HandBuiltStream(8, 8);
    badType.replace(36, 4, QByteArray("\x13\x00\x00\x00", 4));  // 19: never a valid image
    return {
        {"complete", HandBuiltStream(8, 8), true},
        {"signature tail differs", withTail, true},
        {"other version", version, true},
        {"short palette count leaves zero entries", HandBuiltStream(4, 8), true},
        {"short header", HandBuiltStream(8, 8).left(40), false},
        {"bad signature", HandBuiltStream(8, 8, "Halcyonworks RawImagf"), false},
        {"palette count beyond the data", HandBuiltStream(8, 8).left(70), false},
        {"pixel count beyond the block", HandBuiltStream(8, 12), false},
        {"pixel count beyond the data", HandBuiltStream(8, 8).left(84), false},
        {"no pixel count", HandBuiltStream(8, 8).left(76), false},
        {"zero pixels for a nonempty image", HandBuiltStream(8, 0), false},
        {"negative pixel count", HandBuiltStream(8, -5), false},
        {"width beyond 65535", hugeWidth, false},
        {"block beyond 2^31 bytes", hugeBlock, false},
        {"negative height", negative, false},
        {"type without channels", badType, false},
    };
}

}  // namespace

TEST(DeepImageStream, WriteEqualsHandBuiltBytes) {
    CRawImage image = SmallPaletteImage();
    QByteArray written;
    QBuffer buffer(&written);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(image.WriteRaw(buffer));
    // Comparing the hex text makes a mismatch show the differing bytes readably. Padding and the
    // unused tail of the signature field are included.
    EXPECT_EQ(written.toHex(), HandBuiltStream(8, 8).toHex());
}

TEST(DeepImageStream, ReadsBackEveryFieldInEachStore) {
    for (PixelStoreKind kind : {kStoreHeap, kStorePageFile, kStoreTempFile}) {
        SCOPED_TRACE(kind);
        CRawImage image;
        ReadFrom(image, HandBuiltStream(8, 8), kind);
        ASSERT_TRUE(image.IsValid());
        EXPECT_EQ(image.Type(), kTypeBits1);
        EXPECT_EQ(image.Width(), 3);
        EXPECT_EQ(image.Height(), 2);
        EXPECT_EQ(image.Quality(), 85);
        EXPECT_EQ(image.XResolution(), 300.0f);
        EXPECT_EQ(image.YResolution(), 150.0f);
        EXPECT_EQ(image.Palette()[1], (RgbQuad{0x10, 0x20, 0x30, 0}));
        // GetRow numbers rows from the top, while the stream is bottom-up, so the first stored row
        // answers to index 1.
        EXPECT_EQ(image.GetRow(1)[0], 0xA0);  // first stored row is the bottom picture row
        EXPECT_EQ(image.GetRow(0)[0], 0x40);
    }
}

TEST(DeepImageStream, TolerantAndRefusedInputs) {
    for (const StreamCase& c : StreamCases()) {
        SCOPED_TRACE(c.name);
        CRawImage image;
        if (c.reads) {
            ASSERT_NO_THROW(ReadFrom(image, c.bytes));
            EXPECT_TRUE(image.IsValid());
        } else {
            EXPECT_THROW(ReadFrom(image, c.bytes), CImageError);
            // The image must not keep a half-read state: fields read before the error have to be
            // dropped again.
            EXPECT_FALSE(image.IsValid());
        }
    }
    CRawImage shortPalette;
    ReadFrom(shortPalette, HandBuiltStream(4, 8));
    // A count of 4 bytes covers entry 0 only, so entry 1 has to be zero rather than left unset.
    EXPECT_EQ(shortPalette.Palette()[1], RgbQuad{});
}

TEST(DeepImageStream, ArchiveFormAndFiles) {
    CRawImage image = SmallPaletteImage();
    QByteArray bytes;
    {
        QBuffer out(&bytes);
        out.open(QIODevice::WriteOnly);
        ASSERT_TRUE(image.StoreArchive(out));
        // An image without pixels is stored as a bare zero length, which marks its place in a
        // sequence of images.
        CRawImage empty;
        ASSERT_TRUE(empty.StoreArchive(out));
    }
    // Length prefix, header, palette, pixel count, pixels, then the zero length of the empty
    // image: 96 bytes.
    EXPECT_EQ(bytes.size(), 4 + 68 + 8 + 4 + 8 + 4);
    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    CRawImage back;
    ASSERT_TRUE(back.LoadArchive(in));
    EXPECT_EQ(back.StorageKind(), kStorePageFile);
    EXPECT_EQ(std::memcmp(back.GetRow(0), image.GetRow(0), 4), 0);
    // The second load continues where the first stopped. It also has to discard the image that
    // back still holds.
    EXPECT_FALSE(back.LoadArchive(in)) << "a zero length is no image";
    EXPECT_FALSE(back.IsValid());

    const QString path = QString(KAVERO_TEST_OUTPUT_DIR) + "/small.raw";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The cut falls one byte before the palette ends at 76. Loading from a file reports this by
    // returning false, where ReadRaw throws.
    QByteArray truncated = HandBuiltStream(8, 8).left(75);
    file.write(truncated);
    file.close();
    EXPECT_FALSE(back.LoadRawFile(kStoreHeap, path, false));
    EXPECT_FALSE(back.IsValid());
}

TEST(DeepImageStream, ArchiveSerializeMatchesDeviceForm) {
    CRawImage image = SmallPaletteImage();
    CRawImage empty;
    QByteArray deviceForm;
    {
        QBuffer out(&deviceForm);
        out.open(QIODevice::WriteOnly);
        ASSERT_TRUE(image.StoreArchive(out));
        ASSERT_TRUE(empty.StoreArchive(out));
    }
    Archive store;
    // The same Serialize call writes or reads depending on the archive: one built empty collects
    // bytes, one built over existing bytes is read from.
    ASSERT_TRUE(image.Serialize(store));
    ASSERT_TRUE(empty.Serialize(store));
    const std::vector<uint8_t>& archiveForm = store.data();
    ASSERT_EQ(QByteArray(reinterpret_cast<const char*>(archiveForm.data()), qsizetype(archiveForm.size())),
              deviceForm);

    // Each form reads what the other wrote (the bytes being one and the same).
    Archive load({reinterpret_cast<const uint8_t*>(deviceForm.constData()), size_t(deviceForm.size())});
    CRawImage back;
    ASSERT_TRUE(back.Serialize(load));
    EXPECT_EQ(back.StorageKind(), kStorePageFile);
    EXPECT_EQ(back.Quality(), 85);
    EXPECT_EQ(std::memcmp(back.GetRow(0), image.GetRow(0), 4), 0);
    EXPECT_FALSE(back.Serialize(load)) << "a zero length is no image";
    EXPECT_FALSE(back.IsValid());
    // Both records, the zero length included, must be consumed exactly, or whatever follows in an
    // archive would be read from the wrong place.
    EXPECT_EQ(load.remaining(), 0u);

    // The reader's table through the archive, and a length beyond the archive's end.
    auto loads = [](const QByteArray& stream, int32_t length) {
        QByteArray wrapped;
        Le32(wrapped, length);
        wrapped += stream;
        Archive in({reinterpret_cast<const uint8_t*>(wrapped.constData()), size_t(wrapped.size())});
        // Starts from a valid image on purpose, so that being invalid after a refusal proves the
        // old content was cleared.
        CRawImage read = SmallPaletteImage();
        const bool ok = read.Serialize(in);
        EXPECT_EQ(read.IsValid(), ok);
        return ok;
    };
    for (const StreamCase& c : StreamCases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(loads(c.bytes, int32_t(c.bytes.size())), c.reads);
    }
    // The stated length limits the reader even though the bytes go on: 85 leaves only 5 of the 8
    // pixel bytes within the record.
    EXPECT_FALSE(loads(HandBuiltStream(8, 8), 85));
    EXPECT_FALSE(loads(HandBuiltStream(8, 8), -1));
}

TEST(RawImage, LayoutFollowsType) {
    struct Case {
        ImageTypeCode type;
        int width;
        int channels, bits, bytesPerPixel;
        int64_t stride;
    };
    // Rows are rounded up to 4 bytes: five 24-bit pixels take 15 bytes and get 16, three 4-bit
    // pixels take 2 and get 4. Types with less than a byte per pixel report 0 bytes a pixel, so
    // code that multiplies by it must treat them separately.
    const Case cases[] = {
        {kTypeRgb555, 3, 3, 5, 2, 8},  // odd width: 16 bits a pixel, rounded up to 4 bytes
        {kTypeBgrx32, 3, 4, 8, 4, 12}, {kTypeRgbx32, 1, 4, 8, 4, 4}, {kTypeBgr48, 1, 3, 16, 6, 8},
        {kTypeBits4, 3, 1, 4, 0, 4},   {kTypeCmyk32, 2, 4, 8, 4, 8}, {kTypeBgr24, 5, 3, 8, 3, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        CRawImage image;
        ASSERT_TRUE(image.Create(kStoreHeap, c.width, 2, c.type, 1));
        EXPECT_EQ(image.Channels(), c.channels);
        EXPECT_EQ(image.BitsPerChannel(), c.bits);
        EXPECT_EQ(image.BytesPerPixel(), c.bytesPerPixel);
        EXPECT_EQ(image.Stride(), c.stride);
    }
    CRawImage none;
    // This type cannot be created, and the failed call leaves a stride of 0.
    EXPECT_FALSE(none.Create(kStoreHeap, 4, 4, kTypeMasked16, 1));
    EXPECT_EQ(none.Stride(), 0);
}

TEST(RawImage, RectCopyPasteAndFill) {
    CRawImage image;
    ASSERT_TRUE(image.Create(kStoreHeap, 4, 3, kTypeGrey8, 0));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) image.GetRow(y)[x] = uint8_t(10 * y + x);
    CRawImage part;
    // Right and bottom are exclusive, so {1, 1, 3, 3} is 2 x 2: its corners are source pixels (1,
    // 1) = 11 and (2, 2) = 22.
    ASSERT_TRUE(part.CreateFromRect(image, ImageRect{1, 1, 3, 3}));
    EXPECT_EQ(part.GetRow(0)[0], 11);
    EXPECT_EQ(part.GetRow(1)[1], 22);
    CRawImage target;
    ASSERT_TRUE(target.Create(kStoreTempFile, 5, 5, kTypeGrey8, 1));
    // Ends exactly at the target's edge, which is still inside. Source and target differ in store
    // and orientation, yet picture position (1, 1) of the part must land at (4, 4).
    EXPECT_TRUE(part.PasteInto(target, ImageRect{3, 3, 5, 5}));
    EXPECT_EQ(target.GetRow(4)[4], 22);
    EXPECT_FALSE(part.PasteInto(target, ImageRect{4, 4, 6, 6})) << "rectangle outside the target";
    CRawImage other;
    ASSERT_TRUE(other.Create(kStoreHeap, 5, 5, kTypeBgr24, 1));
    EXPECT_FALSE(part.PasteInto(other, ImageRect{0, 0, 2, 2})) << "type differs";
    EXPECT_TRUE(target.Fill(7));
    // Five grey pixels use bytes 0 to 4 of an 8-byte row; index 7 is the last padding byte.
    EXPECT_EQ(target.GetRow(2)[7], 7);  // padding bytes too
    CRawImage copy;
    copy.Assign(image);
    EXPECT_EQ(copy.GetRow(2)[3], 23);
    EXPECT_EQ(copy.XResolution(), 96.0f);
}

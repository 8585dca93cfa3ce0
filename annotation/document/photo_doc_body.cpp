/*
 * Turns a document body into one substituted byte stream and back. Loading undoes the substitution
 * on a private copy, then walks an archive strictly forwards. The version string in the header
 * decides which fields the later steps expect, so it is read first. The steps after the image
 * catch read errors themselves and keep what they have or fall back to defaults. Storing writes
 * the current layout in the same order and substitutes last, so a change to one side needs its
 * match on the other.
 */
#include "annotation/document/photo_doc_body.h"

#include "annotation/document/jpeg_record.h"
#include "platform/archive.h"

#include <QDateTime>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace kv {

namespace {

// The nibble permutation of the byte substitution. It moves the '3' of the magic (P(3) != 3), so
// no substituted file ever shows "#7320" or "#7321" plain at its start.
constexpr uint8_t kNibbleMap[16] = {0x7, 0xC, 0x0, 0xA, 0x5, 0xE, 0x1, 0xB,
                                    0xF, 0x2, 0x9, 0x4, 0xD, 0x6, 0x8, 0x3};
static_assert(kNibbleMap[3] != 3);

// Levels below 7 may take children, so items lie at levels 0 to 7.
constexpr int32_t kMaxContentLevel = 7;

// Extends the nibble permutation to bytes by mapping each half separately. Forward, 0x23 becomes
// 0x0A, since 2 goes to 0 and 3 to 0xA; the inverse table takes 0x0A back to 0x23. The inversion
// fills every slot only because kNibbleMap holds each value from 0 to 15 once.
std::array<uint8_t, 256> BuildMap(bool inverse) {
    uint8_t nibble[16];
    for (uint8_t i = 0; i < 16; ++i) {
        if (inverse) {
            nibble[kNibbleMap[i]] = i;
        } else {
            nibble[i] = kNibbleMap[i];
        }
    }
    std::array<uint8_t, 256> map{};
    for (int b = 0; b < 256; ++b) {
        map[b] = static_cast<uint8_t>(nibble[b >> 4] << 4 | nibble[b & 15]);
    }
    return map;
}

// atof of the version string, in the C locale.
double ParseVersion(const std::string& text) {
    // from_chars takes neither leading blanks nor a plus sign, so both are stepped over first.
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) {
        ++i;
    }
    if (i < text.size() && text[i] == '+') {
        ++i;
    }
    double v = 0;
    const auto result = std::from_chars(text.data() + i, text.data() + text.size(), v);
    // Text without a number gives 0.0, which the loading steps treat as a file older than 1.1.
    return result.ec == std::errc() ? v : 0.0;
}

// A file is substituted throughout or not at all, so the test on its first bytes settles it for
// the whole copy.
std::vector<uint8_t> Unscramble(std::span<const uint8_t> file) {
    std::vector<uint8_t> bytes(file.begin(), file.end());
    if (!PhotoDocBody::IsPlainStream(file)) {
        const auto& map = PhotoDocBody::LoadMap();
        for (uint8_t& b : bytes) {
            b = map[b];
        }
    }
    return bytes;
}

MainImageInfo InfoOfDecoded(const CRawImage& image) {
    MainImageInfo info;
    if (image.IsValid()) {
        info = {image.Type(),        image.Orientation(), image.Width(),    image.Height(),
                image.XResolution(), image.YResolution(), image.Channels(), image.BitsPerChannel()};
    }
    return info;
}

// Reads the header; returns the version string.
std::string ReadHeader(Archive& ar) {
    const std::string magic = ar.readString();
    if (magic != PhotoDocBody::kMagic && magic != PhotoDocBody::kOldMagic) {
        throw ArchiveError(ArchiveError::Cause::BadIndex, "not a PVN document");
    }
    std::string version = ar.readString();
    ar.readString();  // identifier of the saving program
    ar.readString();  // save time
    return version;
}

// Reads the main image's JPEG record (a length, then the stream; a length of 0 or less is no image).
// An image lost (a stream that does not decode, or a file that ends inside it) clears `whole`; false
// when the file ends inside the record, so that nothing after it exists.
bool LoadMainStream(Archive& ar, CRawImage& image, bool& whole) {
    image.Clear();
    int32_t n = 0;
    try {
        n = ar.readInt32();
    } catch (const ArchiveError&) {
        whole = false;
        return false;
    }
    if (n <= 0) {
        return true;  // a document without an image loses nothing
    }
    // Checked before the bytes are taken: with n = 5000 and 1200 bytes left, the stream is cut off
    // and no section can follow.
    if (static_cast<size_t>(n) > ar.remaining()) {
        whole = false;
        return false;
    }
    // The stream leaves the archive before it is decoded, so after a decoding failure the archive
    // already stands behind it. The next section can still be read, hence the true below.
    try {
        const std::vector<uint8_t> jpeg = ar.readBytes(static_cast<size_t>(n));
        DecodeJpegToImage(jpeg, image);
    } catch (const ArchiveError&) {
        image.Clear();
        whole = false;
    }
    return true;
}

MainImageInfo ReadInfoRecord(Archive& ar) {
    MainImageInfo info;
    info.type = ar.readInt32();
    info.orientation = ar.readInt32();
    info.width = ar.readInt32();
    info.height = ar.readInt32();
    info.xDpi = ar.readFloat();
    info.yDpi = ar.readFloat();
    info.channels = ar.readInt32();
    info.bitsPerChannel = ar.readInt32();
    return info;
}

}  // namespace

const std::array<uint8_t, 256>& PhotoDocBody::StoreMap() {
    static const std::array<uint8_t, 256> map = BuildMap(false);
    return map;
}

const std::array<uint8_t, 256>& PhotoDocBody::LoadMap() {
    static const std::array<uint8_t, 256> map = BuildMap(true);
    return map;
}

PhotoDocBody::PhotoDocBody(int quality) : jpegQuality(quality) {}

// The image is copied through Assign in the body. A member added to the class has to be added to
// this list too, or copies get its default.
PhotoDocBody::PhotoDocBody(const PhotoDocBody& other)
    : identifier(other.identifier),
      version(other.version),
      readOnly(other.readOnly),
      originState(other.originState),
      title(other.title),
      profile(other.profile),
      cameraModel(other.cameraModel),
      sourceKind(other.sourceKind),
      jpegQuality(other.jpegQuality),
      contents(other.contents) {
    mainImage.Assign(other.mainImage);
}

// The comparison starts at offset 1 because one byte stands before the text of the magic. Anything
// under 6 bytes counts as substituted.
bool PhotoDocBody::IsPlainStream(std::span<const uint8_t> file) {
    if (file.size() < 6) {
        return false;
    }
    return std::memcmp(file.data() + 1, kMagic, 5) == 0 || std::memcmp(file.data() + 1, kOldMagic, 5) == 0;
}

// Parsed anew at each call, so it follows the version field. The text "1.1" gives the same double
// as the literal 1.1, so the >= tests include that version itself.
double PhotoDocBody::VersionNumber() const {
    return ParseVersion(version);
}

// ---- loading ----

PhotoDocBody::LoadReport PhotoDocBody::Load(std::span<const uint8_t> file) {
    // Cleared ahead of the header check, so even a file with a bad magic leaves no old contents
    // behind.
    contents.clear();
    const std::vector<uint8_t> bytes = Unscramble(file);
    Archive ar(bytes);
    LoadReport report;
    LoadHeader(ar);
    // From version 1.1 on this only steps over the information record. Older files have title and
    // image read right here, so LoadMain must not run for them.
    bool goesOn = LoadImageInfo(ar, nullptr, report);
    if (goesOn && VersionNumber() >= 1.1) {
        goesOn = LoadMain(ar, report);
    }
    if (!goesOn) {
        // The file ended inside the image: what follows would be read from the image's bytes.
        Archive nothing{std::span<const uint8_t>()};
        // Both loaders fail on their first read from the empty archive and so set their defaults,
        // among them read-only 0 and kOriginOneImage.
        LoadProfileInfo(nothing);
        LoadTail(nothing);
        return report;
    }
    LoadContents(ar, report);
    LoadProfileInfo(ar);
    LoadTail(ar);
    return report;
}

void PhotoDocBody::LoadHeader(Archive& ar) {
    version = ReadHeader(ar);
}

bool PhotoDocBody::LoadImageInfo(Archive& ar, MainImageInfo* info, LoadReport& report) {
    if (VersionNumber() >= 1.1) {
        const MainImageInfo read = ReadInfoRecord(ar);
        if (info) {
            *info = read;
        }
        return true;
    }
    // Files before 1.1 keep the title and the image here instead.
    title = ar.readString();
    const bool goesOn = LoadMainStream(ar, mainImage, report.complete);
    if (info) {
        *info = InfoOfDecoded(mainImage);
    }
    return goesOn;
}

bool PhotoDocBody::LoadMain(Archive& ar, LoadReport& report) {
    title = ar.readString();
    return LoadMainStream(ar, mainImage, report.complete);
}

void PhotoDocBody::LoadContents(Archive& ar, LoadReport& report) {
    const double v = VersionNumber();
    try {
        const int32_t count = ar.readInt32();
        report.declaredContents = count;
        int32_t level = 0;
        int32_t read = 0;
        while (read < count) {
            // Tokens 1 and 2 move a level down or up the tree, 3 introduces a record, and other
            // values are passed over. Only records count, so the loop ends at the last one or when
            // the archive runs out.
            const int32_t token = ar.readInt32();
            if (token == 1) {
                ++level;
            } else if (token == 2) {
                --level;
            } else if (token == 3) {
                ContentTreeItem item;
                item.record.Serialize(v, ar);
                // Keep the array a tree in pre-order whatever the tokens said: the first item at
                // level 0, each item at most one below the one before it, within the depth limit.
                const int32_t deepest = contents.empty() ? 0 : contents.back().level + 1;
                // The clamped level carries over to the next tokens. With the tokens 3, 1, 1, 3
                // the second item asks for level 2, but deepest is 1, so it gets 1; a 2 before the
                // first item gives -1, which becomes 0.
                level = std::clamp(level, 0, std::min(deepest, kMaxContentLevel));
                item.level = level;
                contents.push_back(std::move(item));
                ++read;
            }
        }
    } catch (const ArchiveError&) {
        // A broken tree keeps the records read so far.
        report.complete = false;
    }
}

void PhotoDocBody::LoadProfileInfo(Archive& ar) {
    profile.clear();
    cameraModel.clear();
    sourceKind = 0;
    try {
        const int32_t n = ar.readInt32();
        if (n >= 1 && n <= kMaxProfileBytes) {
            profile = ar.readBytes(static_cast<size_t>(n));
        }
        // Strictly above 1.5: a 1.5 file goes from the profile straight to the tail, while a 1.51
        // file has these two fields between.
        if (VersionNumber() > 1.5) {
            cameraModel = ar.readString();
            sourceKind = ar.readInt32();
        }
    } catch (const ArchiveError&) {
        // What was read stays.
    }
}

void PhotoDocBody::LoadTail(Archive& ar) {
    try {
        readOnly = ar.readInt32();
        // Files before 1.2 store no origin state and count as made from one image.
        originState = VersionNumber() >= 1.2 ? ar.readInt32() : kOriginOneImage;
    } catch (const ArchiveError&) {
        // Both fields are reset together, even when readOnly was read before the failure.
        readOnly = 0;
        originState = kOriginOneImage;
    }
}

MainImageInfo PhotoDocBody::ReadHeaderOnly(std::span<const uint8_t> file) {
    const std::vector<uint8_t> bytes = Unscramble(file);
    Archive ar(bytes);
    // A throwaway body holds the version that the reading steps depend on. For a file before 1.1
    // it also takes the decoded image; if that is lost, the result is all zeros.
    PhotoDocBody body;
    body.LoadHeader(ar);
    MainImageInfo info;
    LoadReport ignored;
    body.LoadImageInfo(ar, &info, ignored);
    return info;
}

bool PhotoDocBody::ReadMainImageFormat(std::span<const uint8_t> file, MainImageInfo& info) {
    const std::vector<uint8_t> bytes = Unscramble(file);
    Archive ar(bytes);
    PhotoDocBody body;
    body.LoadHeader(ar);
    if (body.VersionNumber() >= 1.1) {
        ReadInfoRecord(ar);  // what the saving program held; the stream below is what decodes
    }
    ar.readString();  // title
    const int32_t n = ar.readInt32();
    if (n <= 0 || static_cast<size_t>(n) > ar.remaining()) {
        return false;
    }
    // A view into bytes at the archive's position, not a copy. Only the stream's header is
    // examined, so damaged pixel data behind it goes unnoticed here.
    const std::span<const uint8_t> jpeg(bytes.data() + ar.position(), static_cast<size_t>(n));
    int width = 0, height = 0;
    if (!ReadJpegSize(jpeg, width, height)) {
        return false;
    }
    info = {kTypeBgr24, 1, width, height, 96.0f, 96.0f, 3, 8};
    return true;
}

// ---- storing ----

void PhotoDocBody::StoreContents(Archive& ar) const {
    ar.writeInt32(static_cast<int32_t>(contents.size()));
    // Turns levels back into the tokens LoadContents reads: levels 0, 1, 2, 0 give 3, 1, 3, 1, 3,
    // 2, 2, 3.
    int32_t current = 0;
    for (const ContentTreeItem& item : contents) {
        // One token is enough to go deeper because levels must rise by at most one from item to
        // item. A level 2 straight after a level 0 would be written as 3, 1, 3 and come back as
        // level 1.
        if (item.level > current) {
            ar.writeInt32(1);
        } else {
            for (int32_t i = item.level; i < current; ++i) {
                ar.writeInt32(2);
            }
        }
        current = item.level;
        ar.writeInt32(3);
        item.record.Store(ar);
    }
}

// Builds the stream in a local archive and hands it to file only at the end, so a failed store
// leaves the caller's vector as it was.
bool PhotoDocBody::Store(std::vector<uint8_t>& file, std::string* error,
                         std::vector<std::string>* notes) const {
    try {
        Archive ar;
        ar.writeString(kMagic);
        // The layout below is that of kVersion, so the version member, which may come from an
        // older file, is not written.
        ar.writeString(kVersion);
        WriteDocumentText(ar, identifier);
        const QDateTime now = QDateTime::currentDateTime();
        char saveTime[64];
        std::snprintf(saveTime, sizeof saveTime, "%4d/%02d/%02d/%02d/%02d/%02d", now.date().year(),
                      now.date().month(), now.date().day(), now.time().hour(), now.time().minute(),
                      now.time().second());
        ar.writeString(saveTime);

        // Describes the image as held in memory, which may differ from what the JPEG stream after
        // it decodes to.
        const MainImageInfo info = InfoOfDecoded(mainImage);
        ar.writeInt32(info.type);
        ar.writeInt32(info.orientation);
        ar.writeInt32(info.width);
        ar.writeInt32(info.height);
        ar.writeFloat(info.xDpi);
        ar.writeFloat(info.yDpi);
        ar.writeInt32(info.channels);
        ar.writeInt32(info.bitsPerChannel);

        WriteDocumentText(ar, title);
        // False means either that there is no image or that encoding failed. Only a valid image
        // makes it an error; without one the length 0 loads back as no image.
        if (!StoreJpegStream(mainImage, jpegQuality, ar) && mainImage.IsValid()) {
            throw ArchiveError(ArchiveError::Cause::Generic, "the main image cannot be encoded as JPEG");
        }
        StoreContents(ar);

        // A length of 0 stands both for no profile and for one above the limit; only the second
        // leaves a note.
        if (profile.empty() || profile.size() > static_cast<size_t>(kMaxProfileBytes)) {
            if (!profile.empty() && notes) {
                notes->push_back("the colour profile of the image is too large to be saved and was left out");
            }
            ar.writeInt32(0);
        } else {
            ar.writeInt32(static_cast<int32_t>(profile.size()));
            ar.writeBytes(profile);
        }
        WriteDocumentText(ar, cameraModel);
        ar.writeInt32(sourceKind);

        ar.writeInt32(readOnly);
        ar.writeInt32(originState);

        // Substitution comes last and covers every byte, lengths and magic included. The '3' of
        // the magic, 0x33, is stored as 0xAA, which sends a later load through LoadMap.
        std::vector<uint8_t> bytes = ar.takeData();
        const auto& map = StoreMap();
        for (uint8_t& b : bytes) {
            b = map[b];
        }
        file = std::move(bytes);
        return true;
    } catch (const std::exception& e) {
        if (error) {
            *error = e.what();
        }
        return false;
    }
}

// ---- whole-document operations ----

void PhotoDocBody::FitForMail() {
    // Taken before the resize, since each record needs both widths: an image going from 4096 to
    // 1024 wide passes 4096 and 1024.
    const int32_t oldWidth = mainImage.Width();
    mainImage.ResizeToFit(1024, 768, kScaleBilinear);
    const int32_t newWidth = mainImage.Width();
    for (ContentTreeItem& item : contents) {
        item.record.Rescale(oldWidth, newWidth, 640, 480);
    }
}

void PhotoDocBody::RemoveSubContents() {
    // What remains is a flat list at level 0, which still meets the level rule StoreContents
    // relies on.
    std::erase_if(contents, [](const ContentTreeItem& item) { return item.level != 0; });
}

}  // namespace kv

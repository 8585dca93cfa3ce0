#pragma once

// Everything a PVN document holds, and the PVN file itself: one archive stream of six sections
// (header, main image information, title and main image, content tree, colour information,
// tail), every byte of which is substituted through a fixed nibble permutation when stored.
// Older files may be plain; they are recognised by the magic standing plain at the start.

#include "annotation/document/content_record.h"
#include "image/raw_image.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kv {

class Archive;

// OriginState: 0 not set, 1 made from one image, 2 a parent image was added beside it.
enum OriginState : int32_t { kOriginNotSet = 0, kOriginOneImage = 1, kOriginParentAdded = 2 };

// The image information record of the file, 32 bytes.
struct MainImageInfo {
    int32_t type = 0;
    int32_t orientation = 0;
    int32_t width = 0;
    int32_t height = 0;
    float xDpi = 0;
    float yDpi = 0;
    int32_t channels = 0;
    int32_t bitsPerChannel = 0;
};

class PhotoDocBody {
public:
    static constexpr const char* kMagic = "#7321";
    static constexpr const char* kOldMagic = "#7320";
    static constexpr const char* kVersion = "1.51";
    // Profiles above this length are not read back, so they are never written either.
    static constexpr int32_t kMaxProfileBytes = 0x9FFFFF;

    explicit PhotoDocBody(int jpegQuality = 95);
    PhotoDocBody(const PhotoDocBody& other);
    PhotoDocBody& operator=(const PhotoDocBody&) = delete;

    // How far a load got. A file that ends inside the main image or the content records (cut
    // short, or a record that does not read) leaves the body with what came before.
    struct LoadReport {
        bool complete = true;
        int32_t declaredContents = -1;  // the count the file gives, -1 when it was not reached
    };

    // Reads a whole PVN file. Throws ArchiveError for a bad magic (cause BadIndex) or a file
    // that ends inside the header or the image information; later sections fall back to their
    // defaults on errors and keep what was read, and the report says whether anything was lost.
    LoadReport Load(std::span<const uint8_t> file);
    // Serialises, substitutes and hands back the whole file in one block. False on any error,
    // with a message in `error` when given (text CP932 cannot hold, an image that does not
    // encode). Warnings that did not fail the store (a profile left out) go to `notes`.
    bool Store(std::vector<uint8_t>& file, std::string* error = nullptr,
               std::vector<std::string>* notes = nullptr) const;

    // The header and the image information of a file alone; files before 1.1 keep no such record
    // and have their title and image read to fill it. Throws ArchiveError as Load does.
    static MainImageInfo ReadHeaderOnly(std::span<const uint8_t> file);

    // The main image a load delivers, without decoding it: a decoded JPEG stream is always type
    // 11, orientation 1, 96 dpi, 3 channels of 8 bits; width and height are the stream's own.
    // False when the document holds no JPEG stream; throws ArchiveError as Load does.
    static bool ReadMainImageFormat(std::span<const uint8_t> file, MainImageInfo& info);

    // Bytes 1 to 5 hold "#7321" or "#7320" unsubstituted.
    static bool IsPlainStream(std::span<const uint8_t> file);
    static const std::array<uint8_t, 256>& StoreMap();
    static const std::array<uint8_t, 256>& LoadMap();

    // Shrinks the document for mailing: main image into 1024 x 768, areas with it, image
    // contents into 640 x 480.
    void FitForMail();
    // Keeps the top-level contents only.
    void RemoveSubContents();

    std::string identifier;
    std::string version = kVersion;
    int32_t readOnly = 0;
    int32_t originState = kOriginNotSet;
    std::string title;
    CRawImage mainImage;
    std::vector<uint8_t> profile;  // the ICC profile of the source image, or empty
    std::string cameraModel;
    int32_t sourceKind = 0;  // 0 JPEG, 1 TIFF, 2 raw, 3 other
    int32_t jpegQuality = 95;
    std::vector<ContentTreeItem> contents;

private:
    double VersionNumber() const;
    void LoadHeader(Archive& ar);
    // False when the file ends inside the image's stream (files before 1.1 keep it here); a lost
    // image is reported.
    bool LoadImageInfo(Archive& ar, MainImageInfo* info, LoadReport& report);
    // False when the file ends inside the image's stream; a lost image is reported.
    bool LoadMain(Archive& ar, LoadReport& report);
    void LoadContents(Archive& ar, LoadReport& report);
    void LoadProfileInfo(Archive& ar);
    void LoadTail(Archive& ar);
    void StoreContents(Archive& ar) const;
};

}  // namespace kv

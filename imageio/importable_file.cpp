/*
 * Both tests build a short-lived importer host and ask it for the file's raw information. The size
 * test checks width and height only after that query has succeeded, since otherwise they carry no
 * meaning.
 */
#include "imageio/importable_file.h"

#include "base/file_kinds.h"
#include "base/reg_settings.h"
#include "imageio/image_importer.h"

namespace kv {

namespace {

bool ReadRawInfo(const std::string& path, RawImageInfo& info) {
    CImageImporter host(GetImporterPluginPattern());
    info = RawImageInfo{};
    return host.GetRawInfo(path, info);
}

}  // namespace

bool IsImportableFile(const std::string& path) {
    RawImageInfo info;
    return ReadRawInfo(path, info);
}

bool IsImageFileSizeAllowed(const std::string& path) {
    RawImageInfo info;
    return ReadRawInfo(path, info) && IsImageSizeAllowed(info.width, info.height);
}

}  // namespace kv

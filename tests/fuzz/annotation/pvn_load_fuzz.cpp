// PVN documents from outside: the whole load, and the header-only read of the importer plug-in.
#include "annotation/document/photo_doc_body.h"
#include "platform/archive.h"

#include <span>

namespace {

// A few hundred bytes may declare thumbnails of up to 2 GB each, which the reader accepts; storing
// such a document again would hold every one of them twice, beyond what one fuzz run may take.
bool SmallEnoughToStore(const kv::PhotoDocBody& body) {
    int64_t bytes = body.mainImage.BlockSize();
    for (const kv::ContentTreeItem& item : body.contents)
        bytes += item.record.Thumbnail().BlockSize();
    return bytes <= (int64_t(256) << 20);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> file(data, size);
    try {
        kv::PhotoDocBody body;
        body.Load(file);
        if (SmallEnoughToStore(body)) {
            std::vector<uint8_t> stored;
            body.Store(stored);
        }
    } catch (const kv::ArchiveError&) {
    }
    try {
        kv::PhotoDocBody::ReadHeaderOnly(file);
    } catch (const kv::ArchiveError&) {
    }
    return 0;
}

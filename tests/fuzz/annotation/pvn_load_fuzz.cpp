// PVN documents from outside: the whole load, and the header-only read of the importer plug-in.
#include "annotation/photo_doc_body.h"
#include "platform/archive.h"

#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> file(data, size);
    try {
        kv::PhotoDocBody body;
        body.Load(file);
        std::vector<uint8_t> stored;
        body.Store(stored);
    } catch (const kv::ArchiveError&) {
    }
    try {
        kv::PhotoDocBody::ReadHeaderOnly(file);
    } catch (const kv::ArchiveError&) {
    }
    return 0;
}

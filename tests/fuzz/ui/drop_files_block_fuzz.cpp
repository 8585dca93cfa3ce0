/*
 * Reads arbitrary bytes as a dropped-files block, then packs the resulting list and reads it
 * again, trapping when the two lists differ.
 */
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ui/drop_files_block.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> list;
    ReadDropFilesBlock(data, size, list);
    // What was read packs and reads back the same.
    if (!list.empty()) {
        std::vector<std::string> again;
        const std::string block = PackDropFilesBlock(list);
        ReadDropFilesBlock(block.data(), block.size(), again);
        // A NUL inside a path would read back as that path's end, so such lists are not compared.
        bool hasEmbeddedNul = false;
        for (const std::string& p : list) {
            hasEmbeddedNul |= p.find('\0') != std::string::npos;
        }
        if (!hasEmbeddedNul && again != list) {
            __builtin_trap();
        }
    }
    return 0;
}

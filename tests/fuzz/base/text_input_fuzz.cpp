// Outside text the helpers take apart: Exif user comments in JIS, dropped file lists, file
// names and dialog filters. Checks the invariants that must hold for any bytes.
#include "base/file_helpers.h"
#include "base/path_helpers.h"
#include "base/text_helpers.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    // Every two input bytes give at most two output bytes, and nothing is read past `size`.
    const std::string sjis = kv::JisToShiftJis(data, size);
    if (sjis.size() > size) {
        std::abort();
    }

    // Cutting by characters never splits one and always agrees with the counts.
    const std::size_t count = kv::GetCharCount(text);
    for (std::size_t n = 0; n <= count; n += 1 + count / 8) {
        std::string cut = text;
        kv::TruncateToCharCount(cut, n);
        if (kv::GetCharCount(cut) != n || cut.size() != kv::CharIndexToByteIndex(text, n) ||
            text.compare(0, cut.size(), cut) != 0) {
            std::abort();
        }
    }

    std::vector<std::string> list;
    kv::GetFilterExtensions(text, 1 + (size % 4), list, '|');
    kv::SplitStringBy(text, list, " ;:\"", size % 2 == 0, true);
    std::string part;
    kv::GetExtensionPart(text, part, true);
    kv::GetFolderPart(text, part);

    list.clear();
    kv::GetDroppedFiles(QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<int>(size)),
                        list);
    for (const std::string& path : list) {
        if (path.empty()) {
            std::abort();
        }
    }
    return 0;
}

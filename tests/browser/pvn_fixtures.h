#pragma once
// PVN documents written by the document core, for the comment search tests (GoogleTest and Qt Test).

#include "annotation/document/photo_doc_body.h"
#include "tests/support/test_files.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kv::test {

namespace fs = std::filesystem;

struct CommentFixture {
    std::string text;
    std::string user;
};

// Writes a PVN document holding one text content per comment; returns its path, or an empty
// string when the document could not be stored.
inline std::string WriteCommentDocument(const fs::path& dir, const std::string& name,
                                        const std::vector<CommentFixture>& comments) {
    PhotoDocBody body;
    if (!body.mainImage.Create(kStoreHeap, 16, 16, kTypeBgr24, 1))
        return {};
    for (int y = 0; y < 16; ++y) {
        uint8_t* row = body.mainImage.GetRow(y);
        for (int x = 0; x < 48; ++x) row[x] = static_cast<uint8_t>(x * 5 + y * 7);
    }
    for (const CommentFixture& c : comments) {
        ContentTreeItem item;
        item.record = ContentRecord(kContentText, c.user, {2021, 3, 4, 5, 6, 7},
                                    ContentArea(std::vector<AreaPoint>{{0, 0}, {10, 5}, {3, 9}}));
        item.record.SetText(c.text);
        body.contents.push_back(item);
    }
    std::vector<uint8_t> stored;
    if (!body.Store(stored))
        return {};
    const fs::path path = dir / name;
    kvtest::WriteAll(path, stored);
    return path.string();
}

}  // namespace kv::test

#pragma once
// PVN documents written by the document core, for the comment search tests.

#include "../annotation/doc_test_util.h"

#include <string>
#include <vector>

namespace kv::test {

struct CommentFixture {
    std::string text;
    std::string user;
};

// Writes a PVN document holding one text content per comment; returns its path.
inline std::string WriteCommentDocument(const fs::path& dir, const std::string& name,
                                        const std::vector<CommentFixture>& comments) {
    PhotoDocBody body;
    MakeGradient(body.mainImage, 16, 16);
    for (const CommentFixture& c : comments) {
        ContentTreeItem item;
        item.record = ContentRecord(kContentText, c.user, {2021, 3, 4, 5, 6, 7}, ContentArea(std::vector<AreaPoint>{{0, 0}, {10, 5}, {3, 9}}));
        item.record.SetText(c.text);
        body.contents.push_back(item);
    }
    std::vector<uint8_t> stored;
    std::string error;
    EXPECT_TRUE(body.Store(stored, &error)) << error;
    const fs::path path = dir / name;
    WriteAll(path, stored);
    return path.string();
}

}  // namespace kv::test

// Feeds arbitrary bytes to the Exif reader as each container kind, reads everything it offers, and
// runs a user-comment rewrite on a memory copy.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "metadata/exif_tags.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (int32_t kind : {kExifKindJpeg, kExifKindTiff, kExifKindVrw}) {
        MemByteStream stream(data, size);
        CExifTags tags;
        tags.Open(&stream, kind);
        int64_t thumbSize = 0;
        int thumbKind = 0;
        if (tags.GetThumbnailInfo(thumbSize, thumbKind) == 0) {
            std::vector<uint8_t> buf(static_cast<size_t>(thumbSize) + 16);
            tags.ReadThumbnailJpeg(buf.data(), buf.size());
            tags.ReadThumbnailStrip(buf.data(), buf.size(), 24);
        }
        tags.GetMakerNotePreviewJpeg();
        tags.GetCameraQualityLoss();
        for (CExifEntry* e = tags.GetFirstEntry(); e; e = e->next) {
            int code;
            e->GetUserComment(code);
            int16_t a, b, c, d, f, g;
            e->GetDateTime(a, b, c, d, f, g);
        }
        MemByteStream copy(data, size);
        CExifTags editor;
        const uint8_t text[] = {'f', 'u', 'z', 'z', 'e', 'd', ' ', 't', 'e', 'x', 't'};
        editor.WriteUserComment(&copy, kind, 0, text, sizeof text);
    }
    return 0;
}

// The naming entries every exporter answers the same way, from its kExportName and kExportExts,
// and the three export entries that only forward to the plug-in's ImageExportMapProc. Included
// inside the plug-in's extern "C" block, after its ImageExportMapProc; the plug-in defines
// STRING_2000 itself.
#pragma once

// The size of kExportName includes its terminating zero, so name arrives as a complete string. The
// array must be at least that large.
KV_PLUGIN_EXPORT int16_t ExportNameProc(char name[256]) {
    std::memcpy(name, kExportName, sizeof(kExportName));
    return 1;
}

// Returns the number of extensions written. The capacity of ext is not passed, so the host must
// provide a row for each one.
KV_PLUGIN_EXPORT int16_t ExportExtProc(char ext[][8]) {
    int16_t n = 0;
    for (const char* e : kExportExts) {
        // Clearing the row supplies the terminator that the copy below leaves out; an extension
        // may therefore have at most 7 characters.
        std::memset(ext[n], 0, 8);
        std::memcpy(ext[n++], e, std::strlen(e));
    }
    return n;
}

KV_PLUGIN_EXPORT int16_t ImageExportWithDataProc(
    const char* path, int32_t type, const void* pixels, int32_t orientation, const KvRgbQuad* palette,
    int32_t width, int32_t height, float xdpi, float ydpi, int32_t stride, int32_t channels, int32_t bits,
    int32_t quality, const void* exif, int32_t exifLength, const void* profile, int32_t profileLength,
    const ExportTagRecord* tags, int32_t tagBytes, int32_t noExif, ProgressProc progress, void* context) {
    // Mapping and file handles of -1 and a size of 0 tell CRowSource that pixels is the only
    // source of rows.
    return ImageExportMapProc(path, type, pixels, -1, -1, 0, orientation, palette, width, height, xdpi, ydpi,
                              stride, channels, bits, quality, exif, exifLength, profile, profileLength, tags,
                              tagBytes, noExif, progress, context);
}

KV_PLUGIN_EXPORT int16_t ImageExportExProc(const char* path, int32_t type, const void* pixels,
                                           int32_t orientation, const KvRgbQuad* palette, int32_t width,
                                           int32_t height, float xdpi, float ydpi, int32_t stride,
                                           int32_t channels, int32_t bits, int32_t quality,
                                           ProgressProc progress, void* context) {
    // Without metadata arguments, the Exif and profile blocks and the tags go out empty, and the
    // final 1 sets noExif.
    return ImageExportMapProc(path, type, pixels, -1, -1, 0, orientation, palette, width, height, xdpi, ydpi,
                              stride, channels, bits, quality, nullptr, 0, nullptr, 0, nullptr, 0, 1,
                              progress, context);
}

KV_PLUGIN_EXPORT int16_t ImageExportProc(const char* path, const void* pixels, const KvRgbQuad* palette,
                                         int32_t width, int32_t height, float xdpi, float ydpi,
                                         int32_t stride, int32_t channels, int32_t bits, int32_t quality,
                                         ProgressProc progress, int32_t type) {
    // This form has no orientation argument, so rows are taken as bottom-up (1). Here type comes
    // last in the parameter list but second in the forwarded call.
    return ImageExportExProc(path, type, pixels, 1, palette, width, height, xdpi, ydpi, stride, channels,
                             bits, quality, progress, nullptr);
}


// The resource and the three naming entries every importer answers the same way, from its
// kImportInfo table (one record per extension) and its kImportName. Included inside the plug-in's
// extern "C" block; the plug-in defines STRING_2000 itself.
#pragma once

KV_PLUGIN_EXPORT extern const KvPluginResource IMPORTINFO;
const KvPluginResource IMPORTINFO = {1000, int32_t(sizeof(kImportInfo)), kImportInfo};

KV_PLUGIN_EXPORT int16_t ImportNameProc(char* name) {
    if (name)
        std::memcpy(name, kImportName, sizeof(kImportName));
    return 1;
}

KV_PLUGIN_EXPORT int16_t ImportExtProc(char ext[][8], int16_t maxCount) {
    if (!ext || maxCount < 1)
        return 0;
    int16_t n = 0;
    for (const PluginInfoRecord& r : kImportInfo) {
        if (n >= maxCount)
            break;
        std::memcpy(ext[n++], r.ext, sizeof(r.ext));
    }
    return n;
}

KV_PLUGIN_EXPORT int32_t ImportCapProc(void) {
    return 0;
}

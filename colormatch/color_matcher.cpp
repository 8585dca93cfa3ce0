/*
 * Decides for one image owner which colour conversion applies and runs it in place through the
 * engine. The constructor takes a snapshot of the settings, and each matching call tests the
 * switches, builds a source and a destination spec, then calls the engine under the shared lock.
 * Input matching goes from the image's or camera's space to the working space; display and printer
 * matching go from there to a device profile.
 */
#include "colormatch/color_matcher.h"

#include <mutex>

#include "colormatch/color_match_settings.h"

CColorMatcher::CColorMatcher(CDscColorEngine* engine) : m_engine(engine) {
    kv::ColorMatchSettings settings;
    kv::GetColorMatchSettings(settings);
    m_doInput = settings.DoInputCM;
    m_doDisplay = settings.DoDispCM;
    m_doPrint = settings.DoPrintCM;
    // The code must be set before the path: SetCode drops a stored path unless the code is the ICC
    // one, while a non-empty path switches the code to ICC. An empty path leaves the configured
    // code standing.
    m_working.SetCode(settings.ColorSpace);
    m_working.SetProfilePath(settings.ColorSpaceProfile);
    m_installFolder = kv::GetColorMatchInstallFolder();
    m_displayProfile = settings.DisplayProfile;
    m_printerProfile = settings.PrinterProfile;
}

void CColorMatcher::SetEngineProgress(DscProgressProc progress, void* context) {
    if (m_engine) {
        m_engine->SetProgress(progress, context);
    }
}

void CColorMatcher::SetProgress(DscProgressProc progress, void* context) {
    m_progress = progress;
    m_progressContext = context;
}

int CColorMatcher::BuildInputSpecs(const CIccProfile& embedded, int32_t fileKind, const std::string& model,
                                   ColorSpaceSpec& src, ColorSpaceSpec& dst) const {
    src.Reset();
    dst.Reset();
    // An embedded profile wins over the camera's, which is looked up only when the image carries
    // none.
    if (embedded.IsValid()) {
        src.SetProfileData(embedded);
    } else if (m_engine) {
        // Without the camera's profile the pixels are taken as sRGB.
        src.SetProfilePath(m_engine->FindCameraProfile(m_installFolder, model, fileKind));
    }
    dst = m_working;
    return 1;
}

int CColorMatcher::BuildOutputSpecs(const CIccProfile& embedded, const std::string& configured,
                                    ColorSpaceSpec& src, ColorSpaceSpec& dst) const {
    src.Reset();
    dst.Reset();
    // The source starts as the working code. A configured profile file overrides it; failing that,
    // an embedded profile is used if the working space is the image's own, because input matching
    // then left the pixels unconverted.
    src.SetCode(m_working.GetCode());
    if (m_working.HasPath()) {
        src.SetProfilePath(m_working.GetPath());
    } else if (m_working.IsImageSpace() && embedded.IsValid()) {
        src.SetProfileData(embedded);
    }
    if (m_engine) {
        // The printer's profile takes this route too, since the lookup merely checks that the
        // configured file exists. An empty result leaves the destination at the sRGB that Reset
        // gave it.
        dst.SetProfilePath(m_engine->FindMonitorProfile(m_installFolder, configured));
    }
    return 1;
}

int CColorMatcher::BuildDisplaySpecs(const CIccProfile& embedded, ColorSpaceSpec& src,
                                     ColorSpaceSpec& dst) const {
    return BuildOutputSpecs(embedded, m_displayProfile, src, dst);
}

int CColorMatcher::BuildPrinterSpecs(const CIccProfile& embedded, ColorSpaceSpec& src,
                                     ColorSpaceSpec& dst) const {
    return BuildOutputSpecs(embedded, m_printerProfile, src, dst);
}

bool CColorMatcher::MatchInput(const CIccProfile& embedded, kv::ImageTypeCode type, int32_t fileKind,
                               const std::string& model, void* pixels, int32_t width, int32_t height,
                               int32_t stride) {
    // Tested before the switches, so a missing engine fails here even with matching off, unlike in
    // the display and printer calls.
    if (!m_engine) {
        return false;
    }
    ColorSpaceSpec src;
    ColorSpaceSpec dst;
    BuildInputSpecs(embedded, fileKind, model, src, dst);
    if (!m_doInput || dst.IsImageSpace()) {
        // The engine is not run on this path, so completion is reported here as 100 of 100.
        if (m_progress) {
            m_progress(100, 100, m_progressContext);
        }
        return true;
    }
    std::lock_guard lock(ColorEngineLock());
    return m_engine->ColorMatching(src, dst, type, pixels, width, height, stride);
}

bool CColorMatcher::MatchForDisplay(const CIccProfile& embedded, kv::ImageTypeCode type, void* pixels,
                                    int32_t width, int32_t height, int32_t stride) {
    if (!IsDisplayMatchingOn()) {
        return true;
    }
    if (!m_engine) {
        return false;
    }
    ColorSpaceSpec src;
    ColorSpaceSpec dst;
    BuildDisplaySpecs(embedded, src, dst);
    // Held through the whole engine call, which also writes the engine's own path copies and
    // status.
    std::lock_guard lock(ColorEngineLock());
    return m_engine->DisplayColorMatching(src, dst, type, pixels, width, height, stride);
}

bool CColorMatcher::MatchForPrinter(const CIccProfile& embedded, kv::ImageTypeCode type, void* pixels,
                                    int32_t width, int32_t height, int32_t stride) {
    if (!IsPrintMatchingOn()) {
        return true;
    }
    if (!m_engine) {
        return false;
    }
    ColorSpaceSpec src;
    ColorSpaceSpec dst;
    BuildPrinterSpecs(embedded, src, dst);
    std::lock_guard lock(ColorEngineLock());
    return m_engine->PrinterColorMatching(src, dst, type, pixels, width, height, stride);
}

CIccProfile CColorMatcher::GetSourceProfile(const std::string& imagePath) const {
    CIccProfile profile;
    if (!m_engine) {
        return profile;
    }
    if (!m_doInput) {
        profile.FromImageFile(imagePath);
        return profile;
    }
    // An image without a readable profile falls through to the working space's profile.
    // GetProfileBytes takes the engine lock itself, so none is taken here.
    if (m_working.IsImageSpace() && profile.FromImageFile(imagePath)) {
        return profile;
    }
    m_engine->GetProfileBytes(m_working, profile);
    return profile;
}

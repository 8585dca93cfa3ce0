#pragma once

// The colour-matching controller. Each owner of an image that may need matching makes one from the
// current settings and an engine; it decides whether input, display and printer matching apply,
// builds the source and destination specs for each, runs the engine under the colour-engine lock,
// and tells savers which profile describes an image's pixels. Later changes of the settings do not
// reach a controller: the windows make new ones when they hear of the change.

#include <cstdint>
#include <string>

#include "colormatch/dsc_color_engine.h"
#include "image/image_type.h"
#include "metadata/icc_profile.h"

class CColorMatcher {
public:
    // The engine (not owned) may be null: every matching that needs one then fails.
    explicit CColorMatcher(CDscColorEngine* engine);

    bool IsInputMatchingOn() const { return m_doInput != 0; }
    bool IsDisplayMatchingOn() const { return m_doInput != 0 && m_doDisplay != 0; }
    bool IsPrintMatchingOn() const { return m_doInput != 0 && m_doPrint != 0; }

    // The library's row progress, passed on to the engine.
    void SetEngineProgress(DscProgressProc progress, void* context);
    // The controller's own report, made when input matching has nothing to convert.
    void SetProgress(DscProgressProc progress, void* context);

    // fileKind: 0 JPEG, 1 TIFF, 2 VRW, 3 other. Always 1.
    int BuildInputSpecs(const CIccProfile& embedded, int32_t fileKind, const std::string& model,
                        ColorSpaceSpec& src, ColorSpaceSpec& dst) const;
    int BuildDisplaySpecs(const CIccProfile& embedded, ColorSpaceSpec& src, ColorSpaceSpec& dst) const;
    int BuildPrinterSpecs(const CIccProfile& embedded, ColorSpaceSpec& src, ColorSpaceSpec& dst) const;

    // Converts the pixels in place; true on success and when nothing had to be done.
    bool MatchInput(const CIccProfile& embedded, kv::ImageTypeCode type, int32_t fileKind,
                    const std::string& model, void* pixels, int32_t width, int32_t height, int32_t stride);
    bool MatchForDisplay(const CIccProfile& embedded, kv::ImageTypeCode type, void* pixels, int32_t width,
                         int32_t height, int32_t stride);
    bool MatchForPrinter(const CIccProfile& embedded, kv::ImageTypeCode type, void* pixels, int32_t width,
                         int32_t height, int32_t stride);

    // The profile that describes the image's pixels after input matching, for embedding on save;
    // empty without an engine or when there is none.
    CIccProfile GetSourceProfile(const std::string& imagePath) const;

    const ColorSpaceSpec& WorkingSpace() const { return m_working; }

private:
    int BuildOutputSpecs(const CIccProfile& embedded, const std::string& configured, ColorSpaceSpec& src,
                         ColorSpaceSpec& dst) const;

    CDscColorEngine* m_engine;
    int32_t m_doInput;
    int32_t m_doDisplay;
    int32_t m_doPrint;
    ColorSpaceSpec m_working;
    // Copied with the switches, so that matching on a worker never reads the settings record.
    std::string m_installFolder;
    std::string m_displayProfile;
    std::string m_printerProfile;
    DscProgressProc m_progress = nullptr;
    void* m_progressContext = nullptr;
};

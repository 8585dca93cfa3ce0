#pragma once

// The progress dialog in which the annotation window colour-matches images: input matching of one
// image, then display and printer matching, each on a fresh copy of the input result, for those the
// caller supplies and the colour-management settings switch on.

#include <cstdint>
#include <string>

#include "metadata/icc_profile.h"
#include "ui/progress_dlog.h"

class CColorMatcher;
namespace kv {
class CRawImage;
class CDibBitmap;
}  // namespace kv

// An image with the colour information of the file it came from. The image is the owner's.
struct ColorMatchImage {
    CIccProfile embeddedProfile;
    kv::CRawImage* image = nullptr;
    int32_t sourceFileKind = 3;  // 0 JPEG, 1 TIFF, 2 VRW raw file, 3 other
    std::string cameraModel;
    // A 24-bit bitmap matched in place when there is no image (a window's display bitmap).
    kv::CDibBitmap* bitmap = nullptr;
};

class CCMProgressDlog : public CProgressDlog {
    Q_OBJECT
public:
    // The controller and the three records (any may be null) stay the caller's.
    CCMProgressDlog(QWidget* parent, CColorMatcher& matcher, ColorMatchImage* input, ColorMatchImage* display,
                    ColorMatchImage* printer);
    ~CCMProgressDlog() override;

    // The engine's progress for each step; each step's bar starts one sixth full. Returns the cancel
    // flag, which stops the engine.
    static int CMProgressProc(int current, int total, void* context);

protected:
    bool OnInitDialog() override;

private:
    enum class Step { Input, Display, Printer };

    static unsigned WorkProc(void* dialog);
    void Work();
    bool RunStep(ColorMatchImage* record, Step step);
    // The target image becomes a full copy of the input image, when both records hold one.
    void CopyInput(ColorMatchImage* target);
    void ReportFailure();

    CColorMatcher& matcher_;
    ColorMatchImage* input_;
    ColorMatchImage* display_;
    ColorMatchImage* printer_;
};

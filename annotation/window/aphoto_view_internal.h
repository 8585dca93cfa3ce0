#pragma once

// What the view's source files share beyond the class: its messages and its colour-matching runs.

#include "annotation/window/aphoto_view.h"
#include "ui/message_box.h"

#ifdef KV_WITH_COLOR_MATCHING
#include "colormatch/color_matcher.h"
#include "dialogs/cm_progress_dlog.h"
#endif

namespace aphoto_view {

inline void ShowMessage(int id) {
    ShowMessageId(id, fw::MB_OK | fw::MB_ICONEXCLAMATION);
}

#ifdef KV_WITH_COLOR_MATCHING
inline CAPhotoView::ColorMatchRunner& ColorMatchHook() {
    static CAPhotoView::ColorMatchRunner runner;
    return runner;
}

// The colour-matching progress dialog over the given jobs; true when it completed.
inline bool RunColorMatching(QWidget* parent, ColorMatchImage* input, ColorMatchImage* display,
                             ColorMatchImage* printer) {
    if (ColorMatchHook())
        return ColorMatchHook()(input, display, printer);
    CDscColorEngine engine;
    CColorMatcher matcher(&engine);
    CCMProgressDlog dialog(parent, matcher, input, display, printer);
    return dialog.DoModal() == fw::IDOK;
}
#endif

}  // namespace aphoto_view

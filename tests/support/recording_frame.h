// A main window for code that sends or posts commands to it: it takes each one and keeps its id,
// in the order they came.
#pragma once

#include <vector>

#include "platform/framework/frame_window.h"

namespace kvtest {

class RecordingFrame : public fw::FrameWindow {
public:
    bool OnCommand(int id) override {
        commands.push_back(id);
        return true;
    }
    std::vector<int> commands;
};

}  // namespace kvtest

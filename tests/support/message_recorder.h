// Answers the framework's message boxes in tests and keeps their texts.
#pragma once

#include <QStringList>

#include "platform/framework/application.h"

namespace kvtest {

struct MessageRecorder {
    explicit MessageRecorder(int answer = fw::IDOK) {
        fw::SetMessageBoxHook([this, answer](const fw::MessageBoxRequest& r) {
            texts.append(r.text);
            return answer;
        });
    }
    ~MessageRecorder() { fw::SetMessageBoxHook({}); }
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;
    QStringList texts;
};

}  // namespace kvtest

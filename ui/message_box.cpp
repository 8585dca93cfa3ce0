/*
 * Carries a message box call to the user-interface thread and brings its result back to the
 * caller.
 */
#include "ui/message_box.h"

#include <QApplication>

#include "resources/string_table.h"
#include "ui/ui_thread.h"

int ShowMessageText(const QString& text, unsigned type) {
    // The lambda writes here by reference, so the returned value relies on RunOnUiThread finishing
    // the lambda before it returns.
    int result = fw::IDOK;
    RunOnUiThread([&] {
        if (fw::Application* app = fw::Application::Instance()) {
            result = app->DoMessageBox(text, type, 0);
            return;
        }
        fw::MessageBoxRequest request;
        request.text = text;  // the framework finds the asking window
        request.type = type;
        result = fw::ShowMessageBox(request);
    });
    return result;
}

int ShowMessageId(int stringId, unsigned type) {
    return ShowMessageText(QString::fromStdString(LoadResString(static_cast<unsigned>(stringId))), type);
}

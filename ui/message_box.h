#pragma once

// Message boxes from any thread. The box is shown on the user-interface thread through the
// application's DoMessageBox (which keeps the windows disabled while it is up); without an
// application object it goes straight to the framework's box, which tests answer through its hook.

#include <QString>

#include "platform/framework/application.h"

int ShowMessageText(const QString& text, unsigned type = fw::MB_OK);
// The text of string `stringId`.
int ShowMessageId(int stringId, unsigned type = fw::MB_OK);

// The few messages the GUI-free helpers show themselves. They go through one handler that the
// application installs at start-up (its message box); tests install their own.
#pragma once

#include <functional>
#include <string>

namespace kv {

// String-table ids of the helpers' messages; the text's "%s" takes the argument.
inline constexpr int kStrInvalidFileNameChars = 6001;  // names may not contain \ / : , ; * ? " < > |
inline constexpr int kStrProgramNotFound = 6238;       // the program (%s) that opens the file is missing
inline constexpr int kStrCannotOpenFile = 6239;        // file "%s" cannot be opened
inline constexpr int kStrFileNotFound = 6240;          // file "%s" not found
inline constexpr int kStrNoHelpViewer = 6247;          // no program shows the help page "%s"
inline constexpr int kStrFileIsReadOnly = 6274;        // %s\nthis file is read-only

// Receives the message's string id and its finished text.
using HelperMessageHandler = std::function<void(int stringId, const std::string& text)>;

// Installs the handler and returns the previous one. Without a handler messages go to stderr.
HelperMessageHandler SetHelperMessageHandler(HelperMessageHandler handler);
// Shows string `stringId` with `argument` in place of its "%s" (taken literally, '%' and all).
void ShowHelperMessage(int stringId, const std::string& argument);
std::string FormatHelperMessage(int stringId, const std::string& argument);

}  // namespace kv

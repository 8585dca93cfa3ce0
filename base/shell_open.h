// Starting programs and opening files with the program the desktop associates with them.
// Programs are started with an argument vector, never through a shell.
#pragma once

#include <functional>
#include <string>

namespace kv {

// Starts `program` with `argument` (none when empty), detached. A program given with a '/' is
// started from exactly that path; only a bare name is looked up in PATH. On failure shows the
// "program not found" message with the program and sets `*failed`.
bool LaunchProgram(const std::string& program, const std::string& argument = {}, bool* failed = nullptr);

// Opens the file with its associated program. A missing file shows the "not found" message;
// a file type without an associated program shows nothing and sets `*noAssociation` (the caller
// decides what to say); any other failure shows "cannot open".
bool OpenWithShell(const std::string& path, bool* noAssociation = nullptr);

// Opens the file as OpenWithShell does, and keeps an eye on the opener: when no program is
// associated, the opener cannot start, or it ends with a failure (nothing could show the file),
// `failed` runs, later, on the calling thread's event loop. A missing file shows the "not found"
// message as OpenWithShell does. Needs a Qt application object; false when the open failed at once.
bool OpenWithShellWatched(const std::string& path, std::function<void()> failed);

// The desktop tools behind OpenWithShell: `opener` gets the file's absolute path as its one
// argument; `queryDefault` is asked "query default <mime type>" and prints the associated
// application, nothing when there is none. Tests point them at recording scripts.
struct ShellOpenTools {
    std::string opener = "xdg-open";
    std::string queryDefault = "xdg-mime";
};
void SetShellOpenTools(const ShellOpenTools& tools);

}  // namespace kv

#pragma once

// Handing a document to the desktop's mail client through the mail tool (xdg-email). The tool
// runs without a shell and without blocking: its end is reported when it comes. Copies made for
// a mail live in private "afx" folders that go when the program exits, since the client reads
// them later.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

class PhotoDocBody;

// Messages of the mail command.
enum MailMessageId : int {
    kStrMailNotAvailable = 61840,  // the mail system support cannot be loaded
    kStrMailNotValid = 61841,      // the mail system library is not valid
    kStrMailFailed = 61842,        // sending the mail failed
};

// The mail tool's program name, looked up on PATH when it is used; tests point it at a fake.
void SetMailProgram(const std::string& program);
// The tool's absolute path, empty when it is not on PATH (then the mail command is disabled).
std::string FindMailProgram();

// A display name as a file name the mail tool can pass on safely: "/", "'", ",", "\", "%" and
// control characters become "_"; an empty name or one starting with "." becomes "新規.pvn".
std::string MailSafeFileName(std::string_view displayName);
// Whether a path, resolved as the mail tool resolves links, holds a character the tool would pass
// on unescaped into the client's command line.
bool IsMailUnsafePath(const std::string& path);
// Subject and body text with every "\" as "＼" (the tool's own escaping would decode it).
std::string MailSafeText(std::string_view text);

// Writes `bytes` exclusively as `fileName` in a new private folder "afx..." and gives its path.
// False when the folder or the file cannot be made.
bool WriteMailCopy(std::string_view fileName, std::string_view bytes, std::string& path);
// Removes every folder WriteMailCopy made (also done when the program exits).
void RemoveMailCopies();

// The tool's arguments: --utf8, --subject unless the subject is empty, --body, --attach for each.
std::vector<std::string> BuildMailArguments(const std::string& subject, const std::string& body,
                                            const std::vector<std::string>& attachments);

// Starts the tool and returns at once; `done` later gets 0 or the message id of the failure
// (61840 not found or no mail client, 61841 failed to start, 61842 any other failure). Needs a
// running event loop for the end to be reported.
void StartMailTool(const std::vector<std::string>& arguments, std::function<void(int messageId)> done);

// The document attachment: its own file when it is saved, unchanged and not to be shrunk (a byte
// copy when its path is unsafe for the tool); else a shrunken copy of `body` stored under the
// display name. `temporary` says a copy was made. False when no file could be had, with the
// system's reason in Japanese in `error` when there is one.
bool GetMailFile(const std::string& documentPath, bool modified, bool resize, const PhotoDocBody& body,
                 const std::string& displayName, std::string& path, bool& temporary,
                 std::string* error = nullptr);

}  // namespace kv

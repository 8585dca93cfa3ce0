#pragma once
// The browser's file operations that need no window: a file's companions, renaming a file together
// with them, and the serial names of a batch rename.

#include <QString>

#include <functional>
#include <string>
#include <vector>

// For each path given (not those appended): its sound memo "<title>.WAV" and, for TIFF and raw
// files, its camera thumbnail "<title>.THM", when they exist (any letter case). WAV files have none.
void AddCompanionFiles(std::vector<std::string>& paths);

// For each path of the list, the index of an earlier path whose companion it is (same folder and
// title, any letter case: a WAV beside a file other than a sound, a THM beside a TIFF or raw file),
// else -1. The file operations move, copy and delete a companion only together with that file.
std::vector<int> CompanionIndexes(const std::vector<std::string>& paths);

// Renames one entry without replacing anything: 0 or an errno value (EEXIST when `to` exists).
using RenameFunction = std::function<int(const std::string& from, const std::string& to)>;

struct RenameResult {
    int result = 0;         // 1 renamed (or nothing to do), 0 not
    std::string errorText;  // the failure to show when the edit closes; empty: none
    int boxMessageId = 0;   // a failure shown at once in a message box (the name is too long)
    std::string newPath;    // the item's path after the rename
};

// Renames the item's file and its companions to the edited name (the text before its first line
// feed). Each file keeps its extension; a typed foreign extension becomes part of the name. Either
// every file is renamed or, after a failure, none stays renamed.
RenameResult RenameItemFiles(const std::string& itemPath, const std::string& editedText,
                             const RenameFunction& rename = {});

// `prefix` followed by (number + count), zero-padded to the length of the number text.
std::string MakeSerialName(int count, const std::string& prefix, const std::string& number);

// The batch rename's proposal from a file title: its trailing ASCII digits (five at most) as the
// number, the rest as prefix, cut to whole characters of at most 10 CP932 bytes.
void ProposeSerialName(const QString& title, QString& prefix, QString& number);

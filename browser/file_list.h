#pragma once
// The browser's process-wide file list: set up at start-up, torn down at exit. The thumbnail cache
// lives only as long as one folder load, so it is emptied at both ends.

class QWidget;

void InitFileList();
void ShutdownFileList();
void SetFileListMainWnd(QWidget* window);
QWidget* GetFileListMainWnd();
// Deletes the cache's thumbnail and image files ("*.bmp", "*.raw" in any case); nothing else.
void EmptyThumbnailCache();

/*
 * Finds or creates the window's one document and frame, loads a file into them, and undoes the
 * parts that must not survive a failed open. The public opens all end in OpenDocumentFileEx, which
 * reports failure by returning null and never asks about unsaved changes. A caller that replaces a
 * shown document therefore first runs CanReplaceCurrentDocumentWith, or CanCloseCurrentDocument
 * alone, and opens only on true. The new frame is also wired here to its view and to the viewer
 * template that receives image contents.
 */
#include "annotation/window/ano_doc_template.h"
#include "viewer/viewer_doc_template.h"

#include "annotation/document/aphoto_doc_core.h"
#include "annotation/document/photo_doc_body.h"
#include "base/reg_settings.h"
#if !defined(KV_READER_BUILD)
#include "dialogs/file_save_dlog.h"
#endif
#include "imageio/image_importer.h"
#include "platform/framework/application.h"
#include "resources/string_table.h"

#include <QApplication>
#include <QFile>

#include <exception>
#include <vector>

CAnoDocTemplate::CAnoDocTemplate(unsigned pathListFormat, bool openReadOnly)
    : fw::DocTemplate(QString::fromStdString(LoadResString(129))),
      pathListFormat_(pathListFormat),
      openReadOnly_(openReadOnly) {}

bool CAnoDocTemplate::MatchesPath(const QString& path) const {
    // Any answer of the matcher other than AttemptNative counts as no match.
    return kv::MatchAnoDocType(path.toStdString()) == AttemptNative;
}

fw::FrameWindow* CAnoDocTemplate::CreateNewFrame(fw::Document* document, fw::FrameWindow* other) {
    fw::FrameWindow* frame = fw::DocTemplate::CreateNewFrame(document, other);
    if (auto* ano = qobject_cast<CAnoMainFrame*>(frame)) {
        if (auto* view = qobject_cast<CAPhotoView*>(ano->GetActiveView()))
            ano->AttachView(view);
        // Image contents open in the viewer window (command 176).
        if (CViewerDocTemplate* viewer = viewerTemplate_)
            ano->SetImageContentSink([viewer](const QString& title, kv::CRawImage& main,
                                              kv::CRawImage& display, kv::CRawImage& print, int64_t time) {
                viewer->OpenImageFromMemory(title, main, display, print, time);
            });
    }
    return frame;
}

QString CAnoDocTemplate::FrameTitle(const fw::Document* document) const {
    const QString window = GetDocString(windowTitle);
    return document && !document->Title().isEmpty() ? document->Title() + QStringLiteral(" - ") + window
                                                    : window;
}

fw::Document* CAnoDocTemplate::OpenDocumentFile(const QString& path, bool visible) {
    return OpenDocumentFileEx(path, visible, false);
}

fw::Document* CAnoDocTemplate::OpenIntoCurrentDocument(const QString& path, bool visible) {
    return OpenDocumentFileEx(path, visible, true);
}

// `created` becomes true when either the document or the frame had to be made. It decides the
// cleanup: a failed open closes what was just made, while a reused window stays open.
fw::Document* CAnoDocTemplate::OpenDocumentFileEx(const QString& path, bool visible, bool intoCurrent) {
    // No save question here: callers ask CanCloseCurrentDocument() first when they replace a document.
    bool created = false;
    auto* doc = static_cast<CAPhotoDoc*>(GetDocument());
    if (doc == nullptr) {
        doc = static_cast<CAPhotoDoc*>(CreateNewDocument());
        if (doc == nullptr) {
            ReportCreateFailure();
            return nullptr;
        }
        created = true;
    }
    fw::FrameWindow* frame = GetFrame();
    if (frame == nullptr) {
        frame = CreateNewFrame(doc, nullptr);
        if (frame == nullptr) {
            ReportCreateFailure();
            CloseDocument();
            return nullptr;
        }
        created = true;
        // The panes exist before anything is loaded into them.
        frame->GetActiveView()->OnInitialUpdate();
    }
    if (!path.isEmpty()) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // Taken before the open, which may change the flag, so the paths that loaded nothing can
        // put it back. For example, a document with unsaved edits still counts as modified after a
        // refused file.
        const bool wasModified = doc->IsModified();
        if (created)
            doc->fw::Document::SetModifiedFlag(false);
        bool opened;
        if (intoCurrent) {
            opened = doc->OpenIntoDocument(path);
        } else {
            opened = doc->OpenDocumentChecked(path, openReadOnly_, openOption_);
        }
        // Override cursors stack in Qt, so this one is popped here, ahead of every return below.
        QApplication::restoreOverrideCursor();
        if (!opened) {
            if (created) {
                CloseDocument();
            } else if (!intoCurrent) {
                // A file refused before the document was emptied leaves it as it was; one that
                // failed while loading left an empty document, which must no longer carry the old
                // file's name, path or caption.
                if (doc->LastOpenTouchedContents()) {
                    SetDefaultTitle(doc);
                    doc->OnNewDocument();
                } else {
                    doc->fw::Document::SetModifiedFlag(wasModified);
                }
            }
            // A failed open into a reused document gets here with no cleanup at all: title, path
            // and modified flag are left as the attempt left them.
            return nullptr;
        }
        if (!doc->LastOpenTouchedContents() && !intoCurrent) {
            // A file answered as unsupported (the read-only open's flag) loaded nothing: a new window
            // stays empty, a shown document stays as it was.
            if (!created) {
                doc->fw::Document::SetModifiedFlag(wasModified);
                // Returns the document although the file was not loaded, so a non-null result does
                // not prove that `path` is now shown.
                return doc;
            }
            SetDefaultTitle(doc);
            doc->OnNewDocument();
        } else if (!intoCurrent || kv::IsPvnFile(path.toStdString())) {
            // Opening an image into the current document skips this, so the document keeps its own
            // path; a PVN file passes its path on either way.
            doc->SetPathName(path);
        }
    } else {
        SetDefaultTitle(doc);
        if (!doc->OnNewDocument()) {
            // A reused window stays open even when its document could not be reset.
            if (created)
                CloseDocument();
            return nullptr;
        }
    }
    InitialUpdateFrame(frame, doc, visible);
    if (openReadOnly_) {
        doc->SetViewOnly(true);
        // Nothing is ever saved from a view-only window, so nothing may look unsaved either.
        doc->fw::Document::SetModifiedFlag(false);
    }
    return doc;
}

bool CAnoDocTemplate::CanCloseCurrentDocument() {
    fw::Document* doc = GetDocument();
    if (doc == nullptr)
        return true;
    if (CAnoMainFrame* frame = CurrentFrame()) {
        // Stored before the question is put, so the settings are kept even if the close is then
        // refused.
        frame->SaveFrameSettings();
        frame->ActivateFrame();
    }
    return doc->CanCloseFrame(GetFrame());
}

bool CAnoDocTemplate::CanReadFile(const QString& path) {
    const std::string p = path.toStdString();
    // Other files are only opened, not decoded, so a damaged image passes here and can still fail
    // in the real open.
    if (!kv::IsPvnFile(p)) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly);
    }
    std::vector<uint8_t> bytes;
    if (!kv::ReadWholeFile(p, bytes))
        return false;
    if (bytes.empty())
        return true;  // opens as an empty document
    try {
        // A trial load into a temporary body, thrown away afterwards; the shown document is not
        // touched. Load signals an unreadable body by throwing, which becomes false here.
        kv::PhotoDocBody body;
        body.Load(bytes);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

bool CAnoDocTemplate::CanReplaceCurrentDocumentWith(const QString& path) {
    if (!CanReadFile(path)) {
        constexpr int kReadFailedString = 6129;
        // Without an application object the refusal is silent, but the result is still false.
        if (fw::Application* app = fw::Application::Instance())
            app->MessageBox(QString::fromStdString(LoadResString(kReadFailedString)),
                            fw::MB_OK | fw::MB_ICONEXCLAMATION);
        return false;
    }
    return CanCloseCurrentDocument();
}

QString CAnoDocTemplate::GetImportedAnnotationPath() const {
    auto* doc = static_cast<CAPhotoDoc*>(GetDocument());
    // An empty string stands both for no document and for a document with no imported path.
    return doc ? doc->ImportedAnnotationPath() : QString();
}

void CAnoDocTemplate::ClearImportedAnnotationPath() {
    if (auto* doc = static_cast<CAPhotoDoc*>(GetDocument()))
        doc->SetImportedAnnotationPath(QString());
}

#if !defined(KV_READER_BUILD)
QString CAnoDocTemplate::BuildOpenFilter(bool addParent) {
    kv::CImageImporter importer(kv::GetImporterMask());
    std::vector<std::string> exclusions = {".MOV", ".AVI"};
    if (addParent)
        exclusions.push_back(".PVN");
    const std::string filter = importer.BuildOpenFilter(true, true, nullptr, nullptr, &exclusions);
    // Qt's file dialogs expect the filters in one string separated by ";;".
    return CFileSaveDlog::ToNameFilters(QString::fromStdString(filter)).join(QStringLiteral(";;"));
}
#endif

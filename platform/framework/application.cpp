/*
 * Runs the application object: start-up and exit, the command line, the recent files, and the way
 * from a command or path to a document. Run calls InitInstance, the event loop and ExitInstance in
 * that order. Opening a file asks the document templates which fits best, and the chosen one opens
 * it. Message boxes are placed over the window the user last worked in, which an event filter on
 * the application object remembers, and a hook can answer boxes and the font dialog in place of
 * the real ones.
 */
#include "platform/framework/application.h"

#include <QApplication>
#include <QFileInfo>
#include <QFontDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <map>

#include "platform/command_ids.h"
#include "platform/framework/doc_template.h"
#include "platform/framework/document.h"
#include "platform/framework/frame_window.h"
#include "platform/framework/printing.h"
#include "platform/framework/view.h"

namespace fw {

namespace {

// A static inside a function is created on first use, so the hook can be set from anywhere, even
// during static initialization. While it is empty, real boxes are shown.
MessageBoxHook& Hook() {
    static MessageBoxHook hook;
    return hook;
}

// Remembers the top-level window of the last key or mouse button press, for AskingWindow().
class InputWindowTracker : public QObject {
public:
    // A window closed (or gone) since stands for the window that opened it: the file dialog of a
    // save that then failed, say. A box over any other window would bring that one to the front.
    QWidget* LastWindow() const {
        // Each candidate is followed up its chain of openers to the first visible window. opener_
        // is needed as a second start because last_ turns null once its window is deleted, and its
        // parent can then no longer be asked.
        for (QWidget* window : {last_.data(), opener_.data()}) {
            for (; window != nullptr; window = Opener(window)) {
                if (window->isVisible())
                    return window;
            }
        }
        return nullptr;
    }

protected:
    // Only watches: it returns false on every path, so each event goes on to its target.
    bool eventFilter(QObject* target, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::MouseButtonPress && type != QEvent::KeyPress)
            return false;
        auto* widget = qobject_cast<QWidget*>(target);
        // Installed on the application object, the filter also sees events sent to objects that
        // are not widgets, such as QWindow.
        if (widget == nullptr)
            return false;
        QWidget* window = widget->window();
        // A menu's popup stands for the window that opened it.
        while (window != nullptr && window->windowType() == Qt::Popup) window = Opener(window);
        if (window != nullptr) {
            // The opener is noted now, while the window still exists to be asked. If a popup has
            // no opener, both fields keep their earlier values.
            last_ = window;
            opener_ = Opener(window);
        }
        return false;
    }

private:
    // The top-level window that holds the parent widget, or null for a window without a parent,
    // which ends the loops that climb from window to window.
    static QWidget* Opener(const QWidget* window) {
        return window->parentWidget() ? window->parentWidget()->window() : nullptr;
    }

    QPointer<QWidget> last_;
    QPointer<QWidget> opener_;
};

// Creates the tracker on the first call made while an application object exists, and returns null
// without one. The application owns it; once that is destroyed the QPointer is null again, so a
// later application object gets a new tracker.
InputWindowTracker* Tracker() {
    static QPointer<InputWindowTracker> tracker;  // goes with the application object
    QCoreApplication* app = QCoreApplication::instance();
    if (tracker == nullptr && app != nullptr) {
        tracker = new InputWindowTracker;
        tracker->setParent(app);
        app->installEventFilter(tracker);
    }
    return tracker;
}

// Watching starts with the application object, before any window takes input.
void StartInputWindowTracker() {
    Tracker();
}

// Settings kept in memory when the application gives no store.
class MemoryProfileStore : public ProfileStore {
public:
    QString GetString(const QString& section, const QString& entry) override {
        // Section and entry are lowered here and in SetString, so "File1" and "FILE1" name one
        // value. A missing entry reads like an empty one.
        auto it = values_.find({section.toLower(), entry.toLower()});
        return it == values_.end() ? QString() : it->second;
    }
    void SetString(const QString& section, const QString& entry, const QString& value) override {
        values_[{section.toLower(), entry.toLower()}] = value;
    }

private:
    std::map<std::pair<QString, QString>, QString> values_;
};

const char kRecentSection[] = "Recent File List";
// Menus may show up to 16 recent files, numbered from ID_FILE_MRU_FILE1.
constexpr int kMaxRecentFileCommands = 16;
// Numbered from 1, so the newest file is "File1" while its index in the list is 0.
const char kRecentEntry[] = "File%1";

// Two names of one file are the same entry; a missing file compares by its absolute path.
bool SameFile(const QString& a, const QString& b) {
    QFileInfo fa(a), fb(b);
    const QString ca = fa.canonicalFilePath(), cb = fb.canonicalFilePath();
    // canonicalFilePath resolves links but is empty for a file that does not exist. If either is
    // missing, both names are compared as absolute paths.
    if (!ca.isEmpty() && !cb.isEmpty())
        return ca == cb;
    return fa.absoluteFilePath() == fb.absoluteFilePath();
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(StartInputWindowTracker)

QWidget* AskingWindow() {
    // An open modal dialog blocks the other windows, so it has to own whatever is asked next.
    // After it come the window last typed or clicked in, the active one and finally the main
    // window; the result is null when there is none of these.
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    InputWindowTracker* tracker = Tracker();
    if (QWidget* last = tracker ? tracker->LastWindow() : nullptr)
        return last;
    if (QWidget* active = QApplication::activeWindow())
        return active;
    Application* app = Application::Instance();
    return app ? app->MainWindow() : nullptr;
}

void SetMessageBoxHook(MessageBoxHook hook) {
    Hook() = std::move(hook);
}

FontDialogHook& FontHook() {
    static FontDialogHook hook;
    return hook;
}

void SetFontDialogHook(FontDialogHook hook) {
    FontHook() = std::move(hook);
}

bool ChooseFont(QWidget* owner, QFont& font) {
    // The hook replaces the dialog altogether: it gets font by reference, and its answer is
    // returned as it is.
    if (FontHook())
        return FontHook()(font);
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, font, owner, QString(), QFontDialog::DontUseNativeDialog);
    // Cancelling leaves the caller's font as it was.
    if (ok)
        font = chosen;
    return ok;
}

int ShowMessageBox(const MessageBoxRequest& asked) {
    // The request is copied so that a missing owner can be filled in before either the hook or the
    // real box sees it.
    MessageBoxRequest request = asked;
    if (request.owner == nullptr)
        request.owner = AskingWindow();
    if (Hook())
        return Hook()(request);
    QMessageBox box(request.owner);
    box.setWindowTitle(request.caption);
    box.setText(request.text);
    // type packs several choices into one number. The icon and the set of buttons sit in separate
    // bit fields, so each is masked out before it is compared.
    switch (request.type & MB_ICONMASK) {
        case MB_ICONHAND:
            box.setIcon(QMessageBox::Critical);
            break;
        case MB_ICONQUESTION:
            box.setIcon(QMessageBox::Question);
            break;
        case MB_ICONEXCLAMATION:
            box.setIcon(QMessageBox::Warning);
            break;
        case MB_ICONASTERISK:
            box.setIcon(QMessageBox::Information);
            break;
        default:
            box.setIcon(QMessageBox::NoIcon);
            break;
    }
    struct Button {
        const char* text;
        QMessageBox::ButtonRole role;
        int id;
    };
    std::vector<Button> buttons;
    switch (request.type & MB_TYPEMASK) {
        case MB_OKCANCEL:
            buttons = {{"OK", QMessageBox::AcceptRole, IDOK},
                       {"キャンセル", QMessageBox::RejectRole, IDCANCEL}};
            break;
        case MB_ABORTRETRYIGNORE:
            buttons = {{"中止(&A)", QMessageBox::RejectRole, IDABORT},
                       {"再試行(&R)", QMessageBox::AcceptRole, IDRETRY},
                       {"無視(&I)", QMessageBox::ActionRole, IDIGNORE}};
            break;
        case MB_YESNOCANCEL:
            buttons = {{"はい(&Y)", QMessageBox::YesRole, IDYES},
                       {"いいえ(&N)", QMessageBox::NoRole, IDNO},
                       {"キャンセル", QMessageBox::RejectRole, IDCANCEL}};
            break;
        case MB_YESNO:
            buttons = {{"はい(&Y)", QMessageBox::YesRole, IDYES}, {"いいえ(&N)", QMessageBox::NoRole, IDNO}};
            break;
        case MB_RETRYCANCEL:
            buttons = {{"再試行(&R)", QMessageBox::AcceptRole, IDRETRY},
                       {"キャンセル", QMessageBox::RejectRole, IDCANCEL}};
            break;
        // An unknown button set still gives a box that can be answered.
        default:
            buttons = {{"OK", QMessageBox::AcceptRole, IDOK}};
            break;
    }
    std::vector<std::pair<QAbstractButton*, int>> map;
    // Pairs each button with its answer in the order added. The box owns the buttons, so these
    // pointers must not be used after it is gone.
    for (const Button& b : buttons) map.emplace_back(box.addButton(QString::fromUtf8(b.text), b.role), b.id);
    // The first button is the default, so the order in the lists above decides what Enter answers:
    // OK, Abort, Yes or Retry.
    box.setDefaultButton(static_cast<QPushButton*>(map.front().first));
    // Escape answers like the box's close button: Cancel where there is one, else the only button.
    QAbstractButton* escape = map.front().first;
    // The last match wins. Yes/No/Cancel first picks No and then Cancel, Yes/No ends with No, and
    // Abort/Retry/Ignore has no match and keeps its first button, Abort.
    for (const auto& [button, id] : map)
        if (id == IDCANCEL || id == IDNO)
            escape = button;
    box.setEscapeButton(escape);
    box.exec();
    // The window the box belonged to takes the input back, as an owned box hands it back on close.
    if (QWidget* owner = request.owner ? request.owner->window() : nullptr; owner && owner->isVisible())
        owner->activateWindow();
    for (const auto& [button, id] : map)
        if (box.clickedButton() == button)
            return id;
    // Reached when the box ended without a clicked button; the caller gets IDCANCEL even if the
    // box had no Cancel.
    return IDCANCEL;
}

// Expects the arguments without the program name, since the first one that is not a switch becomes
// the file to open and later ones are ignored. After "--" even a name such as "-a" counts as a
// file, and a lone "-" always does. "-Embedding" alone leads to FileNothing, but together with a
// file name the file is still opened.
CommandLineInfo ParseCommandLine(const QStringList& arguments) {
    CommandLineInfo info;
    bool switches = true;
    for (const QString& arg : arguments) {
        if (switches && arg == QLatin1String("--")) {
            switches = false;
            continue;
        }
        if (switches && arg.size() > 1 && arg.startsWith(QLatin1Char('-'))) {
            const QString name = arg.mid(1);
            if (name.compare(QLatin1String("Embedding"), Qt::CaseInsensitive) == 0) {
                info.runEmbedded = true;
                info.showSplash = false;
            } else if (name.compare(QLatin1String("Automation"), Qt::CaseInsensitive) == 0) {
                info.runAutomated = true;
                info.showSplash = false;
            }
            continue;  // other switches are not ours
        }
        if (info.fileName.isEmpty()) {
            info.fileName = arg;
            info.shellCommand = CommandLineInfo::FileOpen;
        }
    }
    // An embedded or automated start has nothing to open by itself.
    if ((info.runEmbedded || info.runAutomated) && info.shellCommand == CommandLineInfo::FileNew)
        info.shellCommand = CommandLineInfo::FileNothing;
    return info;
}

Application* Application::instance_ = nullptr;

// Starts with the in-memory store, so profile_ can be used before SetProfileStore is called. Only
// one Application may exist at a time, because Instance hands out this one.
Application::Application() : profile_(std::make_unique<MemoryProfileStore>()) {
    Q_ASSERT(!instance_);
    instance_ = this;
}

Application::~Application() {
    // Frames refer to their templates' documents: close them before the templates go.
    CloseAllDocuments();
    templates_.clear();
    if (instance_ == this)
        instance_ = nullptr;
}

Application* Application::Instance() {
    return instance_;
}

// ExitInstance runs even if InitInstance refused to start. A nonzero code from the event loop
// takes precedence: 3 and 2 give 3, while 0 and 2 give 2.
int Application::Run() {
    int code = 0;
    if (InitInstance())
        code = QApplication::exec();
    const int exitCode = ExitInstance();
    return code != 0 ? code : exitCode;
}

int Application::ExitInstance() {
    SaveStdProfileSettings();
    return 0;
}

void Application::SetProfileStore(std::unique_ptr<ProfileStore> store) {
    // A null store is replaced by an empty in-memory one, so profile_ is never null. Values in the
    // former store are not carried over, so set the store before loading settings.
    profile_ = store ? std::move(store) : std::make_unique<MemoryProfileStore>();
}

// Empty entries are skipped, so the list has no gaps. With a maximum of 0 the list stays empty,
// and both adding and saving do nothing.
void Application::LoadStdProfileSettings(int maxRecentFiles) {
    maxRecentFiles_ = maxRecentFiles;
    recentFiles_.clear();
    for (int i = 1; i <= maxRecentFiles_; ++i) {
        const QString path = profile_->GetString(kRecentSection, QString::fromLatin1(kRecentEntry).arg(i));
        if (!path.isEmpty())
            recentFiles_.append(path);
    }
    // The list now matches the store, so SaveStdProfileSettings writes nothing until a file is
    // added.
    recentDirty_ = false;
}

void Application::SaveStdProfileSettings() {
    if (!recentDirty_ || maxRecentFiles_ <= 0)
        return;
    // The list only grows or reorders, so every entry it had is written over.
    for (int i = 1; i <= recentFiles_.size() && i <= maxRecentFiles_; ++i)
        profile_->SetString(kRecentSection, QString::fromLatin1(kRecentEntry).arg(i), recentFiles_[i - 1]);
    recentDirty_ = false;
}

// Moves a known file to the front, or adds a new one there and drops the oldest. With a maximum of
// 3 and the list a, b, c, adding c gives c, a, b, while adding d gives d, a, b.
void Application::AddToRecentFileList(const QString& path) {
    if (maxRecentFiles_ <= 0 || path.isEmpty())
        return;
    // Made absolute, so the entry still works when a later run starts in another directory.
    const QString full = QFileInfo(path).absoluteFilePath();
    for (qsizetype i = 0; i < recentFiles_.size(); ++i) {
        if (SameFile(recentFiles_[i], full)) {
            recentFiles_.removeAt(i);
            break;
        }
    }
    recentFiles_.prepend(full);
    while (recentFiles_.size() > maxRecentFiles_) recentFiles_.removeLast();
    recentDirty_ = true;
}

int Application::DoMessageBox(const QString& text, unsigned type, unsigned /*helpId*/) {
    MessageBoxRequest request;
    request.owner = AskingWindow();
    request.text = text;
    request.caption = appTitle_;
    request.type = type;
    return ShowMessageBox(request);
}

// Returns true when the id belongs to the application, even if nothing came of it, for instance
// when the main window refused to close. False tells the caller that the command is still
// unhandled.
bool Application::OnCommand(int id) {
    if (id == ID_FILE_NEW) {
        OnFileNew();
        return true;
    }
    if (id == ID_APP_EXIT) {
        // Exit is closing the main window: every modified document is asked about first.
        if (QWidget* main = MainWindow())
            main->close();
        return true;
    }
    // Covers 57616 to 57631. Id 57618 gives index 2, the third entry of the list.
    if (id >= ID_FILE_MRU_FILE1 && id < ID_FILE_MRU_FILE1 + kMaxRecentFileCommands) {
        OnOpenRecentFile(id - ID_FILE_MRU_FILE1);
        return true;
    }
    if (id == ID_FILE_PRINT_SETUP) {
        QWidget* owner = QApplication::activeWindow();
        RunPrintSetup(owner ? owner : MainWindow());
        return true;
    }
    return false;
}

void Application::OnOpenRecentFile(int index) {
    // The id range is fixed at 16 while the list may be shorter, so an index past its end is
    // ignored.
    if (index >= 0 && index < recentFiles_.size())
        OpenDocumentFile(recentFiles_.at(index));
}

void Application::AddDocTemplate(DocTemplate* docTemplate) {
    // templates_ takes over the pointer, so the caller must not delete it. The order of adding
    // matters: the first template serves New, and earlier ones win ties in OpenDocumentFile.
    templates_.emplace_back(docTemplate);
}

Document* Application::OpenDocumentFile(const QString& path) {
    DocTemplate* best = nullptr;
    DocTemplate::Confidence bestConfidence = DocTemplate::AttemptForeign;
    for (const auto& t : templates_) {
        const DocTemplate::Confidence c = t->MatchDocType(path);
        // The first template is taken whatever its confidence, so a path goes to some template as
        // long as one exists. After that only a strictly better match replaces it.
        if (!best || c > bestConfidence) {
            best = t.get();
            bestConfidence = c;
        }
    }
    if (!best)
        return nullptr;
    // A file that is already open is not loaded again; its frame is activated and the existing
    // document returned.
    if (bestConfidence == DocTemplate::AlreadyOpen) {
        if (FrameWindow* frame = best->GetFrame())
            frame->ActivateFrame();
        return best->GetDocument();
    }
    return best->OpenDocumentFile(path, true);
}

bool Application::ProcessShellCommand(const CommandLineInfo& info) {
    switch (info.shellCommand) {
        case CommandLineInfo::FileNew:
            OnFileNew();
            // OnFileNew returns nothing, so success is judged by whether there is a main window
            // afterwards.
            return MainWindow() != nullptr;
        case CommandLineInfo::FileOpen:
            return OpenDocumentFile(info.fileName) != nullptr;
        case CommandLineInfo::FileNothing:
            return true;
    }
    return false;
}

void Application::OnFileNew() {
    if (templates_.empty())
        return;
    // The empty path asks the template for a new document instead of a stored one.
    templates_.front()->OpenDocumentFile(QString(), true);
}

// False means only that the active window is no frame with a document. A user who cancels the save
// question also gets true, as the command has then been dealt with.
bool Application::RenewActiveDocument() {
    auto* frame = qobject_cast<FrameWindow*>(QApplication::activeWindow());
    Document* doc = frame ? frame->GetActiveDocument() : nullptr;
    if (doc == nullptr)
        return false;
    // Has to come before OnNewDocument, so that the user is asked while the old content is still
    // there.
    if (!doc->SaveModified())
        return true;
    if (doc->GetDocTemplate())
        doc->GetDocTemplate()->SetDefaultTitle(doc);
    doc->OnNewDocument();
    // The view is initialized last, so that it starts from the renewed document.
    if (frame->GetActiveView())
        frame->GetActiveView()->OnInitialUpdate();
    return true;
}

// Stops at the first document whose SaveModified returns false; those before it may already have
// been saved.
bool Application::SaveAllModified() {
    for (const auto& t : templates_)
        if (Document* d = t->GetDocument(); d && !d->SaveModified())
            return false;
    return true;
}

void Application::CloseAllDocuments() {
    // SaveAllModified is a separate step and is not run from here.
    for (const auto& t : templates_) t->CloseDocument();
}

}  // namespace fw

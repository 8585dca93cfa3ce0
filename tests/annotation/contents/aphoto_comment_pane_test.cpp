// The comment pane: command enable rules and content limits, buttons and the commands they post,
// stamping of edited contents, deleting with confirmation, areas, sound and image contents, the
// layout, and screenshots of the pane in its states.

#include "annotation/contents/aphoto_comment_pane.h"
#include "annotation/contents/ano_user_settings.h"
#include "annotation/contents/content_sound.h"
#include "annotation/document/photo_doc_body.h"
#include "base/date_size_text.h"
#include "resources/string_table.h"
#include "tests/support/message_recorder.h"
#include "ui/owner_draw_button.h"
#include "ui/window_metrics.h"

#include <QDesktopServices>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

namespace {

using kv::APhotoCommentPane;
using kv::ContentRecord;

// The annotation view as the pane sees it: records every command it receives.
class RecordingView : public fw::View {
public:
    // The number is recorded before the hook runs, and the hook runs inside the call. A test can
    // therefore look at the pane exactly as it is while a command is being delivered.
    bool OnCommand(int id) override {
        ids.push_back(id);
        if (onCommand) {
            onCommand(id);
        }
        return true;
    }
    std::vector<int> ids;
    std::function<void(int)> onCommand;
};

// Stands in for the desktop's browser. QDesktopServices calls the handler by its method name, so
// open has to stay a slot that takes a QUrl.
class UrlCatcher : public QObject {
    Q_OBJECT
public slots:
    void open(const QUrl& url) { urls << url; }

public:
    QList<QUrl> urls;
};

// The old user and the 2001 date differ from the test's user and clock, so a content that has been
// stamped can be told from an untouched one.
ContentRecord Text(const std::string& text) {
    ContentRecord r(kv::kContentText, "old user", {2001, 2, 3, 4, 5, 6}, {});
    r.SetText(text);
    return r;
}

// A short PCM WAV image.
std::vector<uint8_t> WavBytes() {
    kv::CWave wave;
    wave.SetFormat(8000, 8);
    std::vector<uint8_t> bytes = wave.ToWavBytes();
    return bytes;
}

// A shown pane with an open document and a recording view. The view is declared first and so is
// still alive while the pane is destroyed.
struct Pane {
    Pane() {
        pane.resize(520, 600);
        pane.Attach(&view);
        pane.SetDocumentOpen(true);
        pane.show();
        QTest::qWaitForWindowExposed(&pane);
    }
    // Fills the pane with one text content for each level given. The texts count from 1 to match
    // the tree's item numbers, where item 0 is the root: item 2 reads "content 2".
    void Load(const std::vector<int>& levels) {
        kv::PhotoDocBody body;
        for (size_t i = 0; i < levels.size(); ++i) {
            body.contents.push_back({levels[i], Text("content " + std::to_string(i + 1))});
        }
        pane.LoadContents(body);
    }
    // Runs the event loop so that posted commands arrive, then hands over the list and empties it.
    // Each call thus returns what came since the last one, including commands that were sent
    // directly.
    std::vector<int> Posted() {
        QCoreApplication::processEvents();
        std::vector<int> ids = view.ids;
        view.ids.clear();
        return ids;
    }
    RecordingView view;
    APhotoCommentPane pane;
};

bool Has(const std::vector<int>& ids, int id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

class CommentPaneTest : public QObject {
    Q_OBJECT
private slots:
    // The user name is what an edited content is stamped with, so it is set anew before each test.
    void init() { AnoUserSettings().UserName = QStringLiteral("Tester"); }
    void contentLimits();
    void viewOnlyLeavesClipboardCommands();
    void buttonsPostTheirCommands();
    void editingStampsBeforeStoring();
    void deletingAsksFirst_data();
    void deletingAsksFirst();
    void titleIsCutAt64();
    void areas();
    void playOrShow();
    void layoutRules();
    void controlsUseTheTemplateFont();
    void infoLinkOpensTheSetting();
    void screenshots();
};

void CommentPaneTest::contentLimits() {
    Pane p;
    int reason = 0;
    // With 256 contents the document is full, and 307 is refused with reason 1066 although nothing
    // is ticked.
    p.Load(std::vector<int>(256, 0));
    QVERIFY(!p.pane.IsCommandEnabled(307, &reason));
    QCOMPARE(reason, 1066);

    p.Load({0, 1, 2, 3, 4, 5, 6, 7});
    // Levels run from 0 to 7, so item 8 is on level 7. A new content would go below the ticked
    // one, on level 8, and that depth is refused with 6261.
    p.pane.Tree()->SetCheck(8, 1, false);
    // Cleared so that the 1066 of the first case cannot be taken for the answer to this one.
    reason = 0;
    QVERIFY(!p.pane.IsCommandEnabled(307, &reason));
    QCOMPARE(reason, 6261);

    // Unticking the root takes the tick off item 8 as well. With item 7, on level 6, as the only
    // ticked one, the new content lands on level 7, which is still allowed.
    p.pane.Tree()->SetCheck(0, 0, false);
    p.pane.Tree()->SetCheck(7, 1, false);
    QVERIFY(p.pane.IsCommandEnabled(307, &reason));
    const int index = p.pane.AddContent(Text("new"));
    QCOMPARE(p.pane.Tree()->GetLevel(index), 7);
    // Two ticks: the new content goes to the end at the top level.
    p.pane.Tree()->SetCheck(1, 1, false);
    // Eight loaded contents and the one just added make nine, so the content appended at the end
    // becomes item 10.
    QCOMPARE(p.pane.AddContent(Text("end")), 10);
    QCOMPARE(p.pane.Tree()->GetLevel(10), 0);

    // Read-only mode refuses 307 and 308, which change the contents, but leaves 300 available.
    // View-only mode refuses 300 as well.
    p.pane.SetReadOnly(true);
    QVERIFY(!p.pane.IsCommandEnabled(307));
    QVERIFY(!p.pane.IsCommandEnabled(308));
    QVERIFY(p.pane.IsCommandEnabled(300));
}

void CommentPaneTest::viewOnlyLeavesClipboardCommands() {
    Pane p;
    p.Load({0, 0});
    // A tick is set first so that a refusal of 308 comes from view-only mode and not from having
    // nothing to delete.
    p.pane.Tree()->SetCheck(1, 1, false);
    p.pane.SetViewOnly(true);
    for (int id : {271, 300, 307, 308, 313, 32787, 57603, 57604, 57612, 57609, 314, 12345}) {
        QVERIFY2(!p.pane.IsCommandEnabled(id), qPrintable(QString::number(id)));
    }
    QVERIFY(p.pane.TitleEdit()->isReadOnly());
    QVERIFY(!p.pane.Tree()->BeginEdit());
    // Copy stays open to the title's selection.
    p.pane.SetTitle(QStringLiteral("title"));
    // Copy applies to the selection of the field that has the focus, so the title needs both
    // before 57634 can be enabled.
    p.pane.TitleEdit()->setFocus();
    p.pane.TitleEdit()->selectAll();
    QVERIFY(p.pane.IsCommandEnabled(57634));
    QVERIFY(!p.pane.IsCommandEnabled(57635));  // read-only: no cut
    QVERIFY(p.pane.DoCommand(57634));
}

void CommentPaneTest::buttonsPostTheirCommands() {
    // Pairs of button and command number. Button 1013 maps to 0 because it sends the view no
    // command: it opens the information link itself.
    const std::pair<int, int> table[] = {{1008, 314},   {2256, 57603}, {2257, 300},   {2258, 271},
                                         {1055, 308},   {1011, 57609}, {1012, 57612}, {1016, 57665},
                                         {2215, 32813}, {1013, 0}};
    for (const auto& [button, command] : table) {
        QCOMPARE(APhotoCommentPane::ButtonCommand(button), command);
    }
    Pane p;
    p.Load({0, 0});
    // Throws away what loading has sent, so that the comparison below sees the two clicks alone.
    p.Posted();
    QTest::mouseClick(p.pane.Button(1008), Qt::LeftButton);
    QTest::mouseClick(p.pane.Button(1016), Qt::LeftButton);
    QCOMPARE(p.Posted(), (std::vector<int>{314, 57665}));
    // Posted, not sent: nothing arrives before the event loop runs.
    p.pane.TitleEdit()->setText(QStringLiteral("x"));
    QVERIFY(p.view.ids.empty());
    QCOMPARE(p.Posted(), std::vector<int>{204});
    // A click in the tree: 306 for the new current item, 254 for the click.
    QTest::mouseClick(p.pane.Tree()->viewport(), Qt::LeftButton, {}, p.pane.Tree()->GetItemRect(1).center());
    const std::vector<int> ids = p.Posted();
    QVERIFY(Has(ids, 306) && Has(ids, 254));
    // The click at the middle of the row made the item current but did not tick it, and the edit
    // button depends on a tick.
    QVERIFY(p.pane.Button(1056)->isEnabled() == false);  // no tick
}

void CommentPaneTest::editingStampsBeforeStoring() {
    Pane p;
    p.Load({0, 0});
    // A fixed clock makes the stamp predictable. The source is shared by the process, so the test
    // takes it away again at its end.
    kv::SetSystemTimeSource([] { return QDateTime(QDate(2030, 7, 8), QTime(9, 10, 11)); });
    std::vector<std::string> seenUser;
    p.view.onCommand = [&](int id) {
        // 208 arrives during the end of an edit. The hook notes the user and the stored text at
        // that moment, which shows the order of stamping and storing that could not be told
        // afterwards.
        if (id == 208) {
            // Stamped already, the text not yet stored.
            seenUser.push_back(p.pane.Tree()->GetContent(2).UserName() + "|" + p.pane.Tree()->GetItemText(2));
        }
    };
    kv::CAPhotoTree* tree = p.pane.Tree();

    // Unchanged text: 313 and 311, no 208, no stamp.
    tree->ToggleCheck(2);
    QTest::mouseClick(p.pane.Button(1056), Qt::LeftButton);
    QVERIFY(p.pane.IsEditMode());
    QCOMPARE(p.pane.Button(1056)->text(), QStringLiteral("編集終了"));
    QTest::mouseClick(p.pane.Button(1056), Qt::LeftButton);  // the box keeps the edit until here
    QVERIFY(!p.pane.IsEditMode());
    QCOMPARE(p.pane.Button(1056)->text(), QStringLiteral("編集"));
    std::vector<int> ids = p.Posted();
    // The edit is reported as begun and ended by 313 and 311, but 208 stays away because the text
    // is the same. The next check confirms that the old user name is kept.
    QVERIFY(Has(ids, 313) && Has(ids, 311) && !Has(ids, 208));
    QCOMPARE(tree->GetContent(2).UserName(), std::string("old user"));

    // Changed text: stamped with the user and the set clock before the text is stored.
    QVERIFY(tree->BeginEdit());
    tree->GetCommentEdit()->setPlainText(QStringLiteral("changed"));
    p.pane.EndEditMode();
    // The new user is there while the text is still the old one. No event has been processed since
    // the edit ended, so 208 must be sent directly; a posted 208 would find "changed" already
    // stored.
    QCOMPARE(seenUser, std::vector<std::string>{"Tester|content 2"});
    QCOMPARE(tree->GetItemText(2), std::string("changed"));
    const kv::ContentTime t = tree->GetContent(2).CreationTime();
    QCOMPARE(t, (kv::ContentTime{2030, 7, 8, 9, 10, 11}));
    ids = p.Posted();
    QVERIFY(Has(ids, 208) && Has(ids, 311));
    kv::SetSystemTimeSource({});
}

void CommentPaneTest::deletingAsksFirst_data() {
    QTest::addColumn<int>("ticked");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("left");
    // Items: 1 (0), 2 (1), 3 (0)
    QTest::newRow("with children, OK")
        << 1 << int(fw::IDOK) << "下層のコンテンツも削除しますがよろしいですか？" << 1;
    QTest::newRow("with children, Cancel")
        << 1 << int(fw::IDCANCEL) << "下層のコンテンツも削除しますがよろしいですか？" << 3;
    // Item 3 has nothing below it, so the plain question is asked and the other two contents stay.
    QTest::newRow("alone, OK") << 3 << int(fw::IDOK) << "選択されたコンテンツを削除してよろしいですか？" << 2;
}

void CommentPaneTest::deletingAsksFirst() {
    QFETCH(int, ticked);
    QFETCH(int, answer);
    QFETCH(QString, message);
    QFETCH(int, left);
    Pane p;
    p.Load({0, 1, 0});
    // The recorder answers the question with the row's button and keeps its text, so no real
    // message box waits for a user.
    kvtest::MessageRecorder box(answer);
    QCOMPARE(p.pane.DoCommand(308), false);  // nothing ticked: no question
    QVERIFY(box.texts.isEmpty());
    p.pane.Tree()->SetCheck(ticked, 1, false);
    // The focus is moved away from the tree on purpose. Otherwise the check after Cancel would
    // hold even if the pane did not give the focus back to the tree.
    p.pane.TitleEdit()->setFocus();
    QCOMPARE(p.pane.DoCommand(308), answer == fw::IDOK);
    QCOMPARE(box.texts, QStringList{message});
    QCOMPARE(p.pane.Tree()->GetCount(), left);
    if (answer != fw::IDOK) {
        QVERIFY(p.pane.Tree()->hasFocus());
    }
}

void CommentPaneTest::titleIsCutAt64() {
    Pane p;
    kvtest::MessageRecorder box;
    QSignalSpy refused(&p.pane, &APhotoCommentPane::CharactersRefused);
    p.pane.TitleEdit()->setFocus();
    // This goes in the way input does, through the edit box, while the next case sets the title
    // from the program. Both routes stop at 64 characters.
    p.pane.TitleEdit()->insert(QString(65, QChar(0x5199)));
    QCOMPARE(p.pane.GetTitle().size(), 64);
    p.pane.SetTitle(QString(70, QChar('a')));
    QCOMPARE(p.pane.GetTitle().size(), 64);
    p.pane.SetTitle(QStringLiteral("ab😀c"));
    QCOMPARE(p.pane.GetTitle(), QStringLiteral("abc"));
    // Exactly one refusal, for the character outside the basic plane. The two titles that were too
    // long were cut without a signal or a message, as the recorder also holds just this one text.
    QCOMPARE(refused.count(), 1);
    QVERIFY(refused.at(0).at(0).toString().contains(QStringLiteral("😀")));
    QCOMPARE(box.texts, QStringList{refused.at(0).at(0).toString()});

    // Tab in the comment box moves to the title.
    p.pane.LoadContents(kv::PhotoDocBody());
    p.pane.AddContent(Text("c"));
    p.pane.Tree()->ToggleCheck(1);
    QVERIFY(p.pane.Tree()->BeginEdit());
    QTest::keyClick(p.pane.Tree()->GetCommentEdit(), Qt::Key_Tab);
    QVERIFY(p.pane.TitleEdit()->hasFocus());
}

void CommentPaneTest::areas() {
    Pane p;
    kv::PhotoDocBody body;
    // The first two rectangles are equal because item 2 is the child of item 1: a top-level
    // content and those below it share one area. Item 3 forms a group of its own.
    const kv::AreaRect rects[] = {{10, 20, 110, 70}, {10, 20, 110, 70}, {200, 5, 260, 45}};
    const int levels[] = {0, 1, 0};
    for (int i = 0; i < 3; ++i) {
        ContentRecord r = Text("c");
        r.Area() = kv::ContentArea(rects[i], kv::kShapeRectangle);
        body.contents.push_back({levels[i], r});
    }
    p.pane.LoadContents(body);
    kv::SetSystemTimeSource([] { return QDateTime(QDate(2030, 1, 1), QTime(0, 0, 0)); });

    // The same rectangle: no change, no stamp.
    p.pane.Tree()->SetCurrentItem(2, false, false);
    // Only the rectangle is compared. The ellipse given here has the same rectangle as before, so
    // the whole call is dropped and the shape stays a rectangle.
    p.pane.SetCurrentArea(kv::ContentArea(rects[1], kv::kShapeEllipse));
    QCOMPARE(p.pane.GetArea(2).Shape(), int(kv::kShapeRectangle));
    QCOMPARE(p.pane.GetContentCopy(2).UserName(), std::string("old user"));
    // Another rectangle: the whole group moves and the current content is stamped.
    const kv::AreaRect moved{0, 0, 50, 50};
    p.pane.SetCurrentArea(kv::ContentArea(moved, kv::kShapeRectangle));
    QCOMPARE(p.pane.GetArea(1).Rect(), moved);
    // Item 2 was the current one, yet its parent, item 1, gets the new rectangle too. Item 3, in
    // the other group, keeps its own.
    QCOMPARE(p.pane.GetArea(2).Rect(), moved);
    QCOMPARE(p.pane.GetArea(3).Rect(), rects[2]);
    QCOMPARE(p.pane.GetContentCopy(2).UserName(), std::string("Tester"));
    kv::SetSystemTimeSource({});

    std::vector<kv::ContentArea> before;
    p.pane.GetAllAreas(before);
    auto rectsNow = [&] {
        std::vector<kv::AreaRect> out;
        for (int i = 1; i <= 3; ++i) {
            out.push_back(p.pane.GetArea(i).Rect());
        }
        return out;
    };
    const std::vector<kv::AreaRect> original = rectsNow();
    // A size of zero gives no usable ratio, and equal sizes give a ratio of one; in both cases the
    // areas stay as they are.
    p.pane.ScaleAllAreas(0, 200);
    p.pane.ScaleAllAreas(300, 300);
    QCOMPARE(rectsNow(), original);
    p.pane.ScaleAllAreas(100, 200);
    // From 100 to 200 doubles each coordinate: 200, 5, 260, 45 becomes 400, 10, 520, 90.
    QCOMPARE(p.pane.GetArea(3).Rect(), (kv::AreaRect{400, 10, 520, 90}));
    p.pane.SetAllAreas(before);
    QCOMPARE(rectsNow(), original);

    // A quarter turn and back restores every rectangle.
    p.pane.RotateAllAreas(90, 400, 300);
    QVERIFY(rectsNow() != original);
    for (const kv::AreaRect& r : rectsNow()) {
        // A quarter turn swaps the sides of the 400 by 300 picture, so the turned rectangles have
        // to fit into 300 by 400.
        QVERIFY(r.left >= 0 && r.top >= 0 && r.right <= 300 && r.bottom <= 400);
    }
    // The turn back is given the size the picture has now, 300 by 400, and not the original one.
    p.pane.RotateAllAreas(270, 300, 400);
    QCOMPARE(rectsNow(), original);

    std::vector<int> hits{99};
    QVERIFY(p.pane.HitTestAreas(QPoint(210, 10), hits));
    // Hits are added to the list without clearing it, so the 99 stays. The point 210, 10 lies only
    // in the third rectangle, reported as position 2, counted from 0 and not as a tree item.
    QCOMPARE(hits, (std::vector<int>{99, 2}));
    p.pane.MarkContents({0, 2});
    // Positions 0 and 2 are items 1 and 3. Marking sets check state 2, a different one from the 1
    // that the tests use for a tick, and the child in between stays unmarked.
    QCOMPARE(p.pane.Tree()->GetCheckState(1), 2);
    QCOMPARE(p.pane.Tree()->GetCheckState(2), 0);
    // The list must hold one area for each content; an empty list for three contents is refused
    // with an exception.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, p.pane.SetAllAreas({}));
    // The index counts top-level contents from 0, so 1 means item 3. An index beyond them gives an
    // empty rectangle and no exception.
    QCOMPARE(p.pane.GetRootArea(1).Rect(), original[2]);
    QCOMPARE(p.pane.GetRootArea(5).Rect(), kv::AreaRect{});
}

void CommentPaneTest::playOrShow() {
    int played = 0, stopped = 0;
    // The first function counts the plays and reports success, the second counts the stops. Both
    // refer to local variables, so the player is taken out again before the test returns.
    kv::SetContentSoundPlayer({[&](kv::CWave&) { return ++played > 0; }, [&] { ++stopped; }});
    Pane p;
    kv::PhotoDocBody body;
    body.contents.push_back({0, Text("text")});
    ContentRecord sound(kv::kContentSound, "u", {}, {});
    sound.SetTextOnly("sound.wav");
    sound.CopyPayloadFrom(WavBytes());
    body.contents.push_back({0, sound});
    ContentRecord image(kv::kContentImage, "u", {}, {});
    image.SetTextOnly("picture.jpg");
    body.contents.push_back({0, image});
    ContentRecord noWave(kv::kContentSound, "u", {}, {});
    noWave.SetTextOnly("broken.wav");
    // Three bytes are too short for a WAV header, so this content is a sound by its kind but holds
    // nothing that can be played.
    const uint8_t junk[] = {1, 2, 3};
    noWave.CopyPayloadFrom(junk);
    body.contents.push_back({0, noWave});
    p.pane.LoadContents(body);
    kv::CAPhotoTree* tree = p.pane.Tree();
    QWidget* vp = tree->viewport();

    QTest::mouseDClick(vp, Qt::LeftButton, {}, tree->GetItemRect(1).center());
    QCOMPARE(played, 0);
    // A text content does nothing on a double click: no sound is played and 176, the command an
    // image sends, does not arrive.
    QVERIFY(!Has(p.Posted(), 176));
    QTest::mouseDClick(vp, Qt::LeftButton, {}, tree->GetItemRect(2).center());
    QCOMPARE(played, 1);
    p.view.ids.clear();
    QTest::mouseDClick(vp, Qt::LeftButton, {}, tree->GetItemRect(3).center());
    QVERIFY(Has(p.view.ids, 176));  // sent, before any event runs
    QCOMPARE(played, 1);
    // The fake never queued the sound, so it is not playing: the shared player, which may be
    // playing an editor's preview, is left alone as the current item changes.
    QCOMPARE(stopped, 0);
    QTest::mouseDClick(vp, Qt::LeftButton, {}, tree->GetItemRect(4).center());
    QCOMPARE(played, 1);  // not a wave: not played
    kv::SetContentSoundPlayer({});
}

// Template 908's font (string 30 at 9 points) on the title box and every button, as on the
// window's other controls, not Qt's default.
void CommentPaneTest::controlsUseTheTemplateFont() {
    Pane p;
    const QFont expected = MakeUiFont(QString::fromStdString(LoadResString(30)), 9);
    // Guards the test itself. If Qt's default font had the same family, the family comparisons
    // below would pass even for controls that never got the template's font.
    QVERIFY(expected.family() != QApplication::font().family());
    std::vector<QWidget*> controls{p.pane.TitleEdit()};
    for (int id :
         {APhotoCommentPane::kEditButton, APhotoCommentPane::kOpenButton, APhotoCommentPane::kSaveButton,
          APhotoCommentPane::kSaveContentsButton, APhotoCommentPane::kSavePrintButton,
          APhotoCommentPane::kDeleteButton, APhotoCommentPane::kPrintButton, APhotoCommentPane::kMailButton,
          APhotoCommentPane::kInfoLinkButton, APhotoCommentPane::kExitButton}) {
        controls.push_back(p.pane.Button(id));
    }
    for (QWidget* control : controls) {
        QVERIFY(control != nullptr);
        QCOMPARE(control->font().family(), expected.family());
        QCOMPARE(control->font().pointSize(), 9);
    }
}

void CommentPaneTest::layoutRules() {
    Pane p;
    // One size is tall and narrow, the other wide and low, so a position that only happens to fit
    // one of them shows up in the other.
    for (QSize size : {QSize(520, 600), QSize(700, 420)}) {
        p.pane.resize(size);
        QCoreApplication::processEvents();
        const int w = p.pane.width();
        for (int id : {1008, 2256, 2257, 2258, 1055, 1011, 1012, 1013, 1016}) {
            // QRect::right() is the last pixel inside the rectangle, one less than left plus
            // width, so 1 is added to get the edge. The same goes for bottom() further down.
            QCOMPARE(p.pane.Button(id)->geometry().right() + 1, w - 10);
        }
        // The column of buttons on the right limits the title and the tree: both end 10 pixels
        // before the left edge of button 1016.
        const QRect exit = p.pane.Button(1016)->geometry();
        const QRect title = p.pane.TitleEdit()->geometry();
        const QRect edit = p.pane.Button(1056)->geometry();
        const QRect tree = p.pane.Tree()->geometry();
        QCOMPARE(title.left(), 10);
        QCOMPARE(title.right() + 1, exit.left() - 10);
        QCOMPARE(edit.topLeft(), QPoint(10, title.bottom() + 1 + 10));
        QCOMPARE(tree.left(), 10);
        QCOMPARE(tree.right() + 1, exit.left() - 10);
        QCOMPARE(tree.top(), edit.bottom() + 1 + 10);
        QCOMPARE(tree.bottom() + 1, p.pane.height() - 10);
    }
    // The narrowest width still has room for one button of the right column and the edit button
    // side by side, plus 40 pixels.
    QCOMPARE(p.pane.GetMinWidth(), p.pane.Button(1008)->width() + p.pane.Button(1056)->width() + 40);
}

void CommentPaneTest::infoLinkOpensTheSetting() {
    UrlCatcher catcher;
    // Both schemes are caught, as the address comes from a setting and may use either one; a
    // scheme without a handler would go to the desktop's browser.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "open");
    Pane p;
    QTest::mouseClick(p.pane.Button(1013), Qt::LeftButton);
    QCOMPARE(catcher.urls.size(), 1);
    QCOMPARE(catcher.urls.at(0), QUrl(QString::fromStdString(GetInfoLinkAddress())));
    QVERIFY(catcher.urls.at(0).isValid());
    // The handlers refer to a local object, so they are removed before it goes out of scope.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
}

// Saves pictures of the pane for looking at. The images are not compared with anything; the checks
// only make sure that the comment box and the search hit are really there to be shown.
void CommentPaneTest::screenshots() {
    Pane p;
    p.pane.resize(560, 520);
    kv::PhotoDocBody body;
    const char* texts[] = {"夕焼けの海岸。右奥に灯台が見える。",
                           "灯台の白い壁",
                           "階段",
                           "砂浜の足跡",
                           "空の色が変わる瞬間",
                           "波"};
    const int levels[] = {0, 1, 2, 1, 0, 0};
    for (int i = 0; i < 6; ++i) {
        body.contents.push_back({levels[i], Text(texts[i])});
    }
    p.pane.LoadContents(body);
    p.pane.SetTitle(QStringLiteral("海辺の写真"));
    kv::CAPhotoTree* tree = p.pane.Tree();
    // Check states 1 and 2 are put on two rows, so the first picture shows both beside unchecked
    // ones.
    tree->SetCheck(2, 1, false);
    tree->SetCheck(3, 2, false);
    QCoreApplication::processEvents();
    p.pane.grab().save(QStringLiteral("/tmp/i27_pane_states.png"));
    // A hot row.
    tree->SetCheck(0, 0, false);
    tree->SetHotItem(4, true);
    p.pane.grab().save(QStringLiteral("/tmp/i27_pane_hot.png"));
    // The current row with and without the focus.
    tree->SetCurrentItem(1, false, false);
    tree->setFocus();
    p.pane.grab().save(QStringLiteral("/tmp/i27_pane_current_focus.png"));
    p.pane.TitleEdit()->setFocus();
    p.pane.grab().save(QStringLiteral("/tmp/i27_pane_current_nofocus.png"));
    // An open comment box.
    tree->ToggleCheck(5);
    QVERIFY(tree->BeginEdit());
    p.pane.grab().save(QStringLiteral("/tmp/i27_pane_comment_box.png"));
    p.pane.EndEditMode();
    // A search hit.
    p.pane.FindNext(QStringLiteral("灯台"), true, true);
    p.pane.FindNext(QStringLiteral("灯台"), true, true);
    QVERIFY(tree->GetSearchHitBox() != nullptr);
    p.pane.grab().save(QStringLiteral("/tmp/i27_pane_search_hit.png"));
}

QTEST_MAIN(CommentPaneTest)
#include "aphoto_comment_pane_test.moc"

// Searching the contents of a document: the walk through every occurrence in both directions,
// the case rule, the date lines, Japanese text, the read-only hit box, and the modeless dialog
// that drives it.

#include "annotation/contents/ano_search_dlog.h"
#include "annotation/contents/ano_user_settings.h"
#include "annotation/contents/aphoto_comment_pane.h"
#include "annotation/document/photo_doc_body.h"
#include "tests/support/message_recorder.h"
#include "ui/owner_draw_button.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTest>

namespace {

using kv::APhotoCommentPane;
using kv::CAnoSearchDlog;
using kv::ContentRecord;

// The annotation view's part in the search: 200 runs the pane's search with the dialog's values.
class SearchView : public fw::View {
public:
    // Reads the dialog's values at the moment the command arrives, as the command carries only its
    // number. The dialog pointer is null until a test sets it, and pane must be set along with it.
    bool OnCommand(int id) override {
        if (id == CAnoSearchDlog::kFindNextCommand && dialog != nullptr) {
            pane->FindNext(dialog->SearchText(), dialog->Downward(), dialog->MatchCase());
            ++searches;
        }
        return true;
    }
    APhotoCommentPane* pane = nullptr;
    CAnoSearchDlog* dialog = nullptr;
    int searches = 0;
};

ContentRecord Content(const std::string& text, const std::string& user) {
    ContentRecord r(kv::kContentText, user, {2024, 1, 2, 3, 4, 5}, {});
    r.SetText(text);
    return r;
}

// The fixture: position 0 "Apple and apple", 1 "no fruit", 2 "an APPLE tree", 3 "りんごの木とりんご".
struct Fixture {
    // The second content is at level 1, so the walk also has to pass through a child of the first.
    // The view is declared before the pane and so outlives it, since members are destroyed in
    // reverse order.
    Fixture() {
        pane.resize(500, 500);
        pane.Attach(&view);
        pane.SetDocumentOpen(true);
        kv::PhotoDocBody body;
        body.contents.push_back({0, Content("Apple and apple", "Hanako")});
        body.contents.push_back({1, Content("no fruit", "Taro")});
        body.contents.push_back({0, Content("an APPLE tree", "Hanako")});
        body.contents.push_back({0, Content("りんごの木とりんご", "Jiro")});
        pane.LoadContents(body);
        pane.show();
        QTest::qWaitForWindowExposed(&pane);
    }
    void Dates(bool on) { pane.Tree()->SetShowDateTime(on); }
    // Position of the hit and the selected text, or -1 and the message shown.
    std::pair<int, QString> Find(const QString& text, bool down, bool matchCase) {
        // The recorder lives only for this one search, so a message found in it belongs to this
        // call and not to an earlier one.
        kvtest::MessageRecorder box;
        pane.FindNext(text, down, matchCase);
        if (!box.texts.isEmpty()) {
            return {-1, box.texts.join(QChar('|'))};
        }
        QPlainTextEdit* hit = pane.Tree()->GetSearchHitBox();
        if (hit == nullptr) {
            return {-2, QString()};
        }
        // Item 0 of the tree is the root, so content position 0 is item 1 and the item number is
        // lowered by one.
        return {pane.Tree()->GetSearchHitItem() - 1, hit->textCursor().selectedText()};
    }
    // Offset of the selection within the hit's text, in UTF-16 units as QTextCursor counts them. A
    // hit box must exist, so call it only after a successful Find.
    int HitStart() const {
        QPlainTextEdit* hit = pane.Tree()->GetSearchHitBox();
        return hit->textCursor().selectionStart();
    }
    SearchView view;
    APhotoCommentPane pane;
};

using Hit = std::pair<int, QString>;
const QString kNothing = QStringLiteral("検索を完了しましたが何も見つかりませんでした");

}  // namespace

// Qt Test runs init() before each of these slots. Every test builds its own Fixture, so no search
// continues from the place where another test stopped.
class AnoSearchTest : public QObject {
    Q_OBJECT
private slots:
    void init() { AnoUserSettings().ShowDateTime = 0; }
    void matchCase();
    void downwardWalksEveryOccurrence();
    void upwardWalksBack();
    void userNamesOnlyWithDates();
    void japaneseSelectedWhole();
    void emptyDocumentSaysNothingFound();
    void hitBoxLiesOverItsItem();
    void dialogDrivesTheSearch();
};

void AnoSearchTest::matchCase() {
    Fixture f;
    f.Dates(false);
    // With case respected, only content 2 holds "APPLE" in capitals; "Apple and apple" at position
    // 0 has to be passed over.
    QCOMPARE(f.Find(QStringLiteral("APPLE"), true, true), Hit(2, QStringLiteral("APPLE")));
    // A search continues from the current place, so going back to the root makes the next one
    // begin at the first content again.
    f.pane.Tree()->SetCurrentItem(0, false, false);
    QCOMPARE(f.Find(QStringLiteral("apple"), true, false), Hit(0, QStringLiteral("Apple")));
    QCOMPARE(f.Find(QStringLiteral("FRUIT"), true, true), Hit(-1, kNothing));
    QCOMPARE(f.Find(QStringLiteral("FRUIT"), true, false), Hit(1, QStringLiteral("fruit")));
}

void AnoSearchTest::downwardWalksEveryOccurrence() {
    Fixture f;
    f.Dates(false);
    QCOMPARE(f.Find(QStringLiteral("apple"), true, false), Hit(0, QStringLiteral("Apple")));
    QCOMPARE(f.HitStart(), 0);
    QCOMPARE(f.Find(QStringLiteral("apple"), true, false), Hit(0, QStringLiteral("apple")));
    // "Apple and " is ten characters long, so the second occurrence starts at offset 10. The item
    // stays the same and only the selection moves on.
    QCOMPARE(f.HitStart(), 10);
    QCOMPARE(f.Find(QStringLiteral("apple"), true, false), Hit(2, QStringLiteral("APPLE")));
    // Wrap-around to the first content.
    QCOMPARE(f.Find(QStringLiteral("apple"), true, false), Hit(0, QStringLiteral("Apple")));
    QCOMPARE(f.HitStart(), 0);
    QCOMPARE(f.pane.GetCurrentIndex(), 0);
}

void AnoSearchTest::upwardWalksBack() {
    Fixture f;
    f.Dates(false);
    // Two downward steps put the selection on the second "apple" of content 0, so the first upward
    // step has an earlier occurrence in the same content to find.
    f.Find(QStringLiteral("apple"), true, false);
    f.Find(QStringLiteral("apple"), true, false);  // the second one in content 0
    QCOMPARE(f.HitStart(), 10);
    QCOMPARE(f.Find(QStringLiteral("apple"), false, false), Hit(0, QStringLiteral("Apple")));
    QCOMPARE(f.HitStart(), 0);
    // Then earlier contents: none, so around to the last one with a hit.
    QCOMPARE(f.Find(QStringLiteral("apple"), false, false), Hit(2, QStringLiteral("APPLE")));
    // Going upward, a content is entered from its end: after content 2 the walk meets the "apple"
    // at offset 10 of content 0 before the "Apple" at offset 0.
    QCOMPARE(f.Find(QStringLiteral("apple"), false, false), Hit(0, QStringLiteral("apple")));
    QCOMPARE(f.HitStart(), 10);
}

void AnoSearchTest::userNamesOnlyWithDates() {
    Fixture f;
    f.Dates(true);
    // With the date line shown, the user name is part of the text searched. Hanako is the user of
    // contents 0 and 2, so the hits run 0, 2 and then round to 0.
    QCOMPARE(f.Find(QStringLiteral("Hanako"), true, true).first, 0);
    QCOMPARE(f.Find(QStringLiteral("Hanako"), true, true).first, 2);
    QCOMPARE(f.Find(QStringLiteral("Hanako"), true, true).first, 0);
    f.Dates(false);
    f.pane.Tree()->SetCurrentItem(0, false, false);
    // The same name is not found once the date line is off, as none of the four texts contains it.
    // The current item was put back to the root first, so the miss does not depend on where the
    // last hit was.
    QCOMPARE(f.Find(QStringLiteral("Hanako"), true, true), Hit(-1, kNothing));
}

void AnoSearchTest::japaneseSelectedWhole() {
    Fixture f;
    f.Dates(false);
    QCOMPARE(f.Find(QStringLiteral("りんご"), true, true), Hit(3, QStringLiteral("りんご")));
    QCOMPARE(f.HitStart(), 0);
    QCOMPARE(f.Find(QStringLiteral("りんご"), true, true), Hit(3, QStringLiteral("りんご")));
    // The text has nine characters and the word fills 0 to 2 and 6 to 8, so the second hit starts
    // at 6. A count in UTF-8 bytes would give 18.
    QCOMPARE(f.HitStart(), 6);
    QCOMPARE(f.Find(QStringLiteral("りんご"), false, true), Hit(3, QStringLiteral("りんご")));
    QCOMPARE(f.HitStart(), 0);
    // A character outside the basic plane counts as one and is selected whole.
    kv::PhotoDocBody body;
    body.contents.push_back({0, Content("a𠮷b𠮷", "u")});
    f.pane.LoadContents(body);
    QCOMPARE(f.Find(QStringLiteral("𠮷"), false, true), Hit(0, QStringLiteral("𠮷")));
    // The offsets count UTF-16 units, and this character takes two: a is 0, the first one 1 and 2,
    // b is 3, the second one 4 and 5. Searching upward after a fresh load starts with the last, at
    // 4, and then finds the one at 1.
    QCOMPARE(f.HitStart(), 4);
    QCOMPARE(f.Find(QStringLiteral("𠮷"), false, true), Hit(0, QStringLiteral("𠮷")));
    QCOMPARE(f.HitStart(), 1);
}

void AnoSearchTest::emptyDocumentSaysNothingFound() {
    Fixture f;
    f.pane.LoadContents(kv::PhotoDocBody());
    QCOMPARE(f.Find(QStringLiteral("x"), true, false), Hit(-1, kNothing));
    // An empty search text also ends in a message here and leaves no hit.
    QCOMPARE(f.Find(QString(), true, false).first, -1);
}

void AnoSearchTest::hitBoxLiesOverItsItem() {
    Fixture f;
    f.Dates(true);
    kv::CAPhotoTree* tree = f.pane.Tree();
    f.Find(QStringLiteral("apple"), true, false);
    QPlainTextEdit* box = tree->GetSearchHitBox();
    QVERIFY(box->isReadOnly());
    QVERIFY(tree->GetItemRect(1).intersects(box->geometry()));
    // The box starts two pixels above its item's rectangle.
    QCOMPARE(box->geometry().top(), tree->GetItemRect(1).top() - 2);
    // The display text separates lines with "\r\n" while QPlainTextEdit returns "\n", so the line
    // ends are made equal before comparing.
    QCOMPARE(box->toPlainText(),
             QString::fromStdString(tree->GetContent(1).FormatDisplayText()).replace("\r\n", "\n"));
    f.Find(QStringLiteral("apple"), true, false);
    QCOMPARE(tree->GetSearchHitBox(), box);  // the same item keeps its box
    f.Find(QStringLiteral("apple"), true, false);
    // The third hit lies in content 2, which is item 3, so a new box takes over. The old one is
    // hidden but must still exist at this point, as the next line reads it.
    QVERIFY(tree->GetSearchHitBox() != box);
    QVERIFY(box->isHidden());
    QCOMPARE(tree->GetSearchHitItem(), 3);
    // Ending an edit removes it.
    tree->EndEdit();
    QVERIFY(tree->GetSearchHitBox() == nullptr);
}

void AnoSearchTest::dialogDrivesTheSearch() {
    Fixture f;
    f.Dates(false);
    CAnoSearchDlog dialog(&f.view, &f.pane);
    f.view.pane = &f.pane;
    f.view.dialog = &dialog;
    QVERIFY(dialog.isHidden());
    // The dialog starts with the upward direction, so the test has to choose downward itself to
    // meet the first "apple" first.
    QVERIFY(dialog.UpButton()->isChecked());
    QVERIFY(!dialog.MatchCaseBox()->isChecked());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.grab().save(QStringLiteral("/tmp/i27_search_dialog.png"));
    dialog.TextEdit()->setText(QStringLiteral("apple"));
    dialog.DownButton()->setChecked(true);
    // Return in the text field starts a search and leaves the dialog open, so the same text can be
    // searched again.
    QTest::keyClick(dialog.TextEdit(), Qt::Key_Return);
    QVERIFY(dialog.isVisible());
    QCoreApplication::processEvents();  // 200 is posted
    QCOMPARE(f.view.searches, 1);
    QCOMPARE(f.pane.GetCurrentIndex(), 0);
    QTest::mouseClick(dialog.FindNextButton(), Qt::LeftButton);
    QCoreApplication::processEvents();
    QCOMPARE(f.view.searches, 2);
    // The second command continues from the first hit: offset 10 in content 0 is the second
    // "apple", not the first one found again.
    QCOMPARE(f.HitStart(), 10);

    // The button, Escape and closing the window all just hide the dialog. The object lives on,
    // which is why the text and the direction are still there when it is shown again.
    QTest::mouseClick(dialog.CloseButton(), Qt::LeftButton);
    QVERIFY(dialog.isHidden());
    dialog.show();  // the view's next 166
    QCOMPARE(dialog.TextEdit()->text(), QStringLiteral("apple"));
    QTest::keyClick(dialog.TextEdit(), Qt::Key_Escape);
    QVERIFY(dialog.isHidden());
    dialog.show();
    dialog.close();
    QVERIFY(dialog.isHidden());
    QCOMPARE(dialog.TextEdit()->text(), QStringLiteral("apple"));
    QVERIFY(dialog.Downward());
}

QTEST_MAIN(AnoSearchTest)
#include "ano_search_test.moc"

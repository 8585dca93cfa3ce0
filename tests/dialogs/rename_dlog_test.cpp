// The two name dialogs: batch rename (prefix and first number) and the one-line name entry. Their
// fields count CP932 bytes, the number takes digits only, and names with forbidden characters are
// refused.

#include <QLabel>
#include <QTest>

#include "dialogs/name_edit_dlog.h"
#include "dialogs/rename_dlog.h"
#include "platform/framework/application.h"
#include "tests/support/message_recorder.h"
#include "ui/dialog_data.h"
#include "ui/owner_draw_button.h"

namespace {

// Types text as the keyboard does, one character a key press (kanji too).
void Type(QWidget* w, const QString& text) {
    // Goes through UTF-16 units, so a character outside the basic plane would arrive as two key
    // presses. The edit field sees only the text of the event, as the key code is unknown.
    for (const QChar c : text) {
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// %1 takes the limit of the field in bytes: 10 for the prefix, 5 for the number and 32 for the
// single name.
const QString kFrameworkLengthMessage = QStringLiteral("半角 %1 文字以内で入力してください。");
const QString kForbiddenMessage =
    QStringLiteral("ファイル名に次の文字は使えません。\n\\ /  : , ; * ? \" < > |");

}  // namespace

class RenameDlogTest : public QObject {
    Q_OBJECT
private slots:
    void byteLength_data();
    void byteLength();
    void typingStopsAtTheByteLimit_data();
    void typingStopsAtTheByteLimit();
    void numberTakesDigitsOnly();
    void okChecksLengthsAndNames_data();
    void okChecksLengthsAndNames();
    void nameEntryStartsSelectedAndChecksLength();
    void screenshots();
};

void RenameDlogTest::byteLength_data() {
    // ASCII and half-width kana count one byte, kanji two, so "A写ｶ" is 1 + 2 + 1 = 4. Characters
    // that CP932 lacks are still counted.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("bytes");
    QTest::newRow("ascii") << "IMAGE" << 5;
    QTest::newRow("kanji") << "写真画像" << 8;
    QTest::newRow("half-width kana") << "ｶﾒﾗ" << 3;
    QTest::newRow("mixed") << "A写ｶ" << 4;
    QTest::newRow("not in CP932") << "😀é" << 4;
}

void RenameDlogTest::byteLength() {
    QFETCH(QString, text);
    QFETCH(int, bytes);
    QCOMPARE(Cp932ByteLength(text), bytes);
}

void RenameDlogTest::typingStopsAtTheByteLimit_data() {
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");
    QTest::newRow("prefix, eleven letters") << 10 << "ABCDEFGHIJK"
                                            << "ABCDEFGHIJ";
    QTest::newRow("prefix, five kanji fit") << 10 << "一二三四五"
                                            << "一二三四五";
    // Nine letters leave one byte and the kanji needs two, so it is dropped whole and never split.
    QTest::newRow("prefix, no room for a kanji") << 10 << "ABCDEFGHI写"
                                                 << "ABCDEFGHI";
    // 17 kanji would take 34 bytes; 16 fill the 32 exactly.
    QTest::newRow("name, sixteen kanji") << 32 << QString(17, QChar(0x5199)) << QString(16, QChar(0x5199));
}

void RenameDlogTest::typingStopsAtTheByteLimit() {
    QFETCH(int, limit);
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    CByteLimitEdit edit;
    edit.SetByteLimit(limit);
    Type(&edit, typed);
    QCOMPARE(edit.text(), kept);

    // A paste in the middle is cut to what fits, the text around it kept.
    edit.setText(QStringLiteral("AB"));
    edit.setCursorPosition(1);
    // The inserted text alone is as long as the limit. With "AB" already there, a limit of 10
    // leaves room for 8 of the 10 letters, and the result is A, eight x and B.
    edit.insert(QString(limit, QLatin1Char('x')));
    QCOMPARE(Cp932ByteLength(edit.text()), limit);
    QVERIFY(edit.text().startsWith(QLatin1Char('A')));
    QVERIFY(edit.text().endsWith(QLatin1Char('B')));
}

void RenameDlogTest::numberTakesDigitsOnly() {
    // The letter in the starting text is dropped as well, so "00a1" becomes "001".
    CRenameDlog dlg(QStringLiteral("IMAGE"), QStringLiteral("00a1"));
    dlg.show();
    // Also what the caller gives: it goes through the same change handling.
    QCOMPARE(dlg.NumberEdit()->text(), QStringLiteral("001"));
    dlg.NumberEdit()->setFocus();
    Type(dlg.NumberEdit(), QStringLiteral("x2-"));
    QCOMPARE(dlg.NumberEdit()->text(), QStringLiteral("0012"));
    // Filtering must not move the cursor: it stands behind the 2, otherwise the digits typed next
    // would land in the wrong place.
    QCOMPARE(dlg.NumberEdit()->cursorPosition(), 4);
    // The field holds five digits, so after "0012" only the 3 still fits.
    Type(dlg.NumberEdit(), QStringLiteral("345"));
    QCOMPARE(dlg.NumberEdit()->text(), QStringLiteral("00123"));
}

void RenameDlogTest::okChecksLengthsAndNames_data() {
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("message");
    QTest::newRow("fine") << "旅行_"
                          << "0001"
                          << "";
    QTest::newRow("both empty") << ""
                                << ""
                                << "";
    QTest::newRow("semicolon allowed") << "a;b"
                                       << "1"
                                       << "";
    QTest::newRow("slash") << "a/b"
                           << "1" << kForbiddenMessage;
    QTest::newRow("comma") << "a,b"
                           << "1" << kForbiddenMessage;
    // The string is joined from two parts, because a zero character inside a plain literal would
    // end the text there.
    QTest::newRow("nul") << QStringLiteral("a") + QChar(0) << "1" << kForbiddenMessage;
    // Typing stops at the limit, but a text given to the constructor can be longer. These rows
    // check that OK refuses it: six kanji are 12 bytes against 10, and six digits exceed 5.
    QTest::newRow("eleven letters given") << "ABCDEFGHIJK"
                                          << "1" << kFrameworkLengthMessage.arg(10);
    QTest::newRow("six kanji given") << "一二三四五六"
                                     << "1" << kFrameworkLengthMessage.arg(10);
    QTest::newRow("six digits given") << "A"
                                      << "123456" << kFrameworkLengthMessage.arg(5);
}

void RenameDlogTest::okChecksLengthsAndNames() {
    QFETCH(QString, prefix);
    QFETCH(QString, number);
    QFETCH(QString, message);
    // The recorder has to be there before the click, which is when the dialog checks its fields
    // and may show a message.
    kvtest::MessageRecorder messages;
    CRenameDlog dlg(prefix, number);
    dlg.show();
    QTest::mouseClick(dlg.OkButton(), Qt::LeftButton);
    if (message.isEmpty()) {
        QVERIFY(messages.texts.isEmpty());
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(dlg.Prefix(), prefix);
        QCOMPARE(dlg.FirstNumber(), number);
    } else {
        // A refusal shows exactly one message and leaves the dialog open, so that the user can
        // correct the name.
        QCOMPARE(messages.texts, QStringList{message});
        QVERIFY(dlg.isVisible());
    }
}

void RenameDlogTest::nameEntryStartsSelectedAndChecksLength() {
    kvtest::MessageRecorder messages;
    CNameEditDlog dlg(nullptr, QStringLiteral("夕焼けの富士山"));
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QCOMPARE(dlg.Edit()->selectedText(), QStringLiteral("夕焼けの富士山"));
    // Focus arrives through the event loop some time after the window is shown, so the comparison
    // is repeated until it holds or times out.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(dlg.Edit()));
    // The whole name is selected, so a single key press replaces it and only the new character
    // remains.
    Type(dlg.Edit(), QStringLiteral("湖"));
    QTest::mouseClick(dlg.OkButton(), Qt::LeftButton);
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QCOMPARE(dlg.Text(), QStringLiteral("湖"));
    QVERIFY(messages.texts.isEmpty());

    // A text given longer than the field holds is refused when read, not cut.
    CNameEditDlog tooLong(nullptr, QString(17, QChar(0x5199)));
    tooLong.show();
    QCOMPARE(tooLong.Edit()->text().size(), 17);
    QTest::mouseClick(tooLong.OkButton(), Qt::LeftButton);
    QCOMPARE(messages.texts, QStringList{kFrameworkLengthMessage.arg(32)});
    QVERIFY(tooLong.isVisible());
    QCOMPARE(tooLong.Text(), QString(17, QChar(0x5199)));
}

void RenameDlogTest::screenshots() {
    CRenameDlog rename(QStringLiteral("IMAGE"), QStringLiteral("0001"));
    CNameEditDlog name(nullptr, QStringLiteral("夕焼けの富士山"));
    // The casts give both pointers the same type, which the braced list needs to be deduced.
    for (CDialogEx* dlg : {static_cast<CDialogEx*>(&rename), static_cast<CDialogEx*>(&name)}) {
        dlg->show();
        // Waits until each window is really on screen before the pictures are taken below.
        QVERIFY(QTest::qWaitForWindowExposed(dlg));
    }
    QVERIFY(rename.grab().save(QStringLiteral(KAVERO_TEST_OUTPUT_DIR "/rename_dlog.png")));
    QVERIFY(name.grab().save(QStringLiteral(KAVERO_TEST_OUTPUT_DIR "/name_edit_dlog.png")));
}

QTEST_MAIN(RenameDlogTest)
#include "rename_dlog_test.moc"

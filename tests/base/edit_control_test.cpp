/*
 * Types into and selects in a real QLineEdit, then lets the helpers change it through
 * LineEditControl and checks the widget's own text, selection and caret.
 */
#include "base/edit_text.h"

#include <QLineEdit>
#include <QTest>

// The line-edit adapter on a real widget: typing past the limit in the middle of the text.
class EditControlTest : public QObject {
    Q_OBJECT
private slots:
    void limitAtCaretOnALineEdit() {
        QLineEdit line;
        line.setText(QStringLiteral("abcdef"));
        line.setCursorPosition(3);
        QTest::keyClicks(&line, QStringLiteral("XY"));
        QCOMPARE(line.text(), QStringLiteral("abcXYdef"));
        kv::LineEditControl<QLineEdit> edit(line);
        // Two characters too many with the caret at 5: "XY" before it goes, not the end of the
        // text, and the caret returns to 3.
        kv::LimitEditTextAtCaret(edit, 6);
        QCOMPARE(line.text(), QStringLiteral("abcdef"));
        QCOMPARE(line.cursorPosition(), 3);
    }

    void selectionInBytes() {
        QLineEdit line;
        line.setText(
            QString::fromUtf8("a\xE3\x81\x82"
                              "bc"));
        kv::LineEditControl<QLineEdit> edit(line);
        // Offsets count UTF-8 bytes: "a" is 0 to 1, the kana 1 to 4, "b" 4 to 5.
        kv::SetEditSelBytes(edit, 1, 5);
        QCOMPARE(line.selectedText(), QString::fromUtf8("\xE3\x81\x82"
                                                        "b"));
        int start = 0;
        int end = 0;
        kv::GetEditSelBytes(edit, start, end);
        QCOMPARE(start, 1);
        QCOMPARE(end, 5);
        line.setText(QStringLiteral("1a2"));
        line.setCursorPosition(3);
        QCOMPARE(kv::KeepDigitsInEdit(edit), QStringLiteral("12"));
        QCOMPARE(line.text(), QStringLiteral("12"));
        QCOMPARE(line.cursorPosition(), 2);
    }
};

QTEST_MAIN(EditControlTest)
#include "edit_control_test.moc"

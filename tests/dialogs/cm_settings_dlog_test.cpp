// The colour-matching settings dialog under Qt Test: which controls are enabled, the colour-space
// list, the missing-profile message, what OK stores and which commands it posts.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include "base/reg_settings.h"
#include "colormatch/color_match_settings.h"
#include "dialogs/cm_settings_dlog.h"
#include "platform/command_ids.h"
#include "platform/framework/application.h"
#include "tests/support/recording_frame.h"
#include "ui/theme.h"
#include "ui/window_helpers.h"
#include "ui/window_metrics.h"

namespace {

// Answers the browse buttons with a path instead of a file dialog.
class TestDialog : public CCMSettingsDlog {
public:
    // Returned for each browse click; it stays empty until a case sets it.
    QString chosen;
    QString askedFolder;

protected:
    QString ChooseProfileFile(const QString& folder) override {
        askedFolder = folder;
        return chosen;
    }
};

template <class T>
T* Item(QWidget* dialog, int id) {
    return qobject_cast<T*>(GetDlgItem(dialog, id));
}

}  // namespace

class CMSettingsDlogTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        // This moves the standard configuration directory into the temporary one before the
        // registry calls, so code that honours the variable does not touch the user's own
        // settings.
        qputenv("XDG_CONFIG_HOME", dir_.filePath("config").toUtf8());
        kv::SetRegistryRoot(kv::RegRoot::CurrentUser);
        kv::SetRegistryBaseFromString(kv::kSettingsBaseString);
        CDialogEx::SetDialogColor(GetThemeSysColor(COLOR_BTNFACE));
        // Commands posted by a dialog reach the main window, so with frame_ in that role the cases
        // can read them from frame_.commands.
        app_.SetMainWindow(&frame_);
        fw::SetMessageBoxHook([this](const fw::MessageBoxRequest& r) {
            messages_ << r.text;
            return fw::IDOK;
        });
    }
    void cleanupTestCase() { fw::SetMessageBoxHook({}); }

    void init() {
        // The load supplies /opt/kavero/, under which the browse button is later expected to look
        // for profiles. The replacement must follow it, so that each case starts from default
        // settings and not from loaded ones.
        kv::LoadColorMatchSettings("/opt/kavero/", 0, 0, 17);
        kv::ReplaceColorMatchSettings(kv::ColorMatchSettings());
        messages_.clear();
        QCoreApplication::processEvents();  // commands posted by the previous case
        // Clearing has to come after the event pass, or late commands would land in the emptied
        // list.
        frame_.commands.clear();
    }

    void enableRules() {
        TestDialog dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        auto* doCM = Item<QCheckBox>(&dlg, kIdDoColorMatching);
        auto* display = Item<QCheckBox>(&dlg, kIdDisplayProfileCheck);
        auto* printer = Item<QCheckBox>(&dlg, kIdPrinterProfileCheck);
        auto enabled = [&](int id) { return GetDlgItem(&dlg, id)->isEnabled(); };
        // Each row clicks one box and gives the expected state afterwards; the first, without a
        // click, checks the state on opening. A browse button and its name field need both the
        // master and their own box on: in the second row display is ticked but its controls stay
        // disabled, in the third the master enables them, and the last click disables the printer
        // controls although that box is still ticked.
        struct Step {
            QCheckBox* click;
            bool master, display, printer;
        } steps[] = {
            {nullptr, false, false, false}, {display, false, false, false}, {doCM, true, true, false},
            {printer, true, true, true},    {display, true, false, true},   {doCM, false, false, false},
        };
        // The profile boxes cannot be clicked while disabled: check them directly, then click the master.
        for (const Step& s : steps) {
            if (s.click == display && !display->isEnabled()) {
                display->setChecked(true);
            } else if (s.click) {
                // The click is aimed at the box near the left edge, as the default centre of a
                // wide control can miss its clickable part.
                QTest::mouseClick(s.click, Qt::LeftButton, {}, QPoint(6, s.click->height() / 2));
            }
            QCOMPARE(enabled(kIdColorSpaceLabel), s.master);
            QCOMPARE(enabled(kIdColorSpaceList), s.master);
            QCOMPARE(enabled(kIdDisplayProfileCheck), s.master);
            QCOMPARE(enabled(kIdPrinterProfileCheck), s.master);
            QCOMPARE(enabled(kIdDisplayBrowse), s.display);
            QCOMPARE(enabled(kIdDisplayProfileName), s.display);
            QCOMPARE(enabled(kIdPrinterBrowse), s.printer);
            QCOMPARE(enabled(kIdPrinterProfileName), s.printer);
        }
    }

    void colorSpaceList() {
        // Each row goes from the stored space to the index shown, the index picked and the space
        // saved. In {17, 0, 2, 7} the list opens at 0, entry 2 is chosen and 7 is saved. A stored
        // 9 is not in the list, so nothing is selected, and OK saves 14.
        const struct {
            int32_t stored;
            int shown;
            int chosen;
            int32_t saved;
        } cases[] = {
            {17, 0, 0, 17}, {14, 1, 1, 14}, {7, 2, 2, 7}, {9, -1, -1, 14}, {17, 0, 2, 7}, {7, 2, 1, 14},
        };
        for (const auto& c : cases) {
            kv::ColorMatchSettings s;
            s.DoInputCM = 1;
            s.ColorSpace = c.stored;
            kv::ReplaceColorMatchSettings(s);
            TestDialog dlg;
            dlg.show();
            auto* list = Item<QComboBox>(&dlg, kIdColorSpaceList);
            QCOMPARE(list->currentIndex(), c.shown);
            QCOMPARE(list->count(), 3);
            // Rows with equal indexes press OK on an untouched list, which also covers saving with
            // nothing selected.
            if (c.chosen != c.shown) {
                list->setCurrentIndex(c.chosen);
            }
            QTest::mouseClick(GetDlgItem(&dlg, kIdCMSettingsOk), Qt::LeftButton);
            QCOMPARE(dlg.result(), int(QDialog::Accepted));
            kv::ColorMatchSettings back;
            kv::GetColorMatchSettings(back);
            QCOMPARE(back.ColorSpace, c.saved);
        }
        // The same fallbacks called directly: an index outside the list gives 14, an unknown space
        // gives -1.
        QCOMPARE(CCMSettingsDlog::IndexToColorSpace(5), 14);
        QCOMPARE(CCMSettingsDlog::ColorSpaceToIndex(18), -1);
    }

    void missingProfileKeepsTheDialogOpen() {
        kv::ColorMatchSettings s;
        s.DoInputCM = 1;
        s.DoPrintCM = 1;
        // Only the printer has a profile, so ticking display below leaves exactly one missing.
        s.PrinterProfile = "/icc/printer.icc";
        kv::ReplaceColorMatchSettings(s);
        TestDialog dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QCOMPARE(Item<QLineEdit>(&dlg, kIdPrinterProfileName)->text(), QStringLiteral("printer.icc"));
        QTest::mouseClick(Item<QCheckBox>(&dlg, kIdDisplayProfileCheck), Qt::LeftButton, {}, QPoint(6, 6));
        QTest::mouseClick(GetDlgItem(&dlg, kIdCMSettingsOk), Qt::LeftButton);
        QCOMPARE(messages_, QStringList{QStringLiteral("ICCプロファイルが指定されていません。")});
        QVERIFY(dlg.isVisible());
        // Posted commands arrive only when events are processed; without this the check would pass
        // too early.
        QCoreApplication::processEvents();
        QVERIFY(frame_.commands.empty());

        // The browse button keeps the full path and shows the file name.
        dlg.chosen = QStringLiteral("/usr/share/color/icc/Display 1.ICM");
        QTest::mouseClick(GetDlgItem(&dlg, kIdDisplayBrowse), Qt::LeftButton);
        QCOMPARE(dlg.askedFolder, QStringLiteral("/opt/kavero/Profiles"));
        QCOMPARE(Item<QLineEdit>(&dlg, kIdDisplayProfileName)->text(), QStringLiteral("Display 1.ICM"));
        const QString shot =
            QDir(QStringLiteral(KAVERO_TEST_OUTPUT_DIR)).filePath(QStringLiteral("cm_settings_dlog.png"));
        QVERIFY(dlg.grab().save(shot));
        QTest::mouseClick(GetDlgItem(&dlg, kIdCMSettingsOk), Qt::LeftButton);
        QVERIFY(!dlg.isVisible());
        kv::ColorMatchSettings back;
        kv::GetColorMatchSettings(back);
        QCOMPARE(back.DoDispCM, 1);
        QCOMPARE(back.DisplayProfile, std::string("/usr/share/color/icc/Display 1.ICM"));
        // The field showed only printer.icc, yet the full path is saved back unchanged.
        QCOMPARE(back.PrinterProfile, std::string("/icc/printer.icc"));
        QCoreApplication::processEvents();
        QCOMPARE(frame_.commands, (std::vector<int>{ID_PREFCHANGED, ID_CMCHANGED}));
    }

    void okPostsTheChangeCommands() {
        kv::ColorMatchSettings s;
        s.ColorSpace = 7;
        s.DisplayProfile = "/icc/monitor.icc";
        kv::ReplaceColorMatchSettings(s);
        {
            TestDialog dlg;
            dlg.show();
            QTest::mouseClick(GetDlgItem(&dlg, kIdCMSettingsOk), Qt::LeftButton);
        }
        // The dialog is destroyed by now; its commands were posted to the main window and still
        // arrive.
        QCoreApplication::processEvents();
        // Nothing was changed, so ID_CMCHANGED is absent, but OK still posts ID_PREFCHANGED.
        QCOMPARE(frame_.commands, std::vector<int>{ID_PREFCHANGED});

        frame_.commands.clear();
        {
            TestDialog dlg;
            dlg.show();
            // Matching is still off in the stored settings, so this click turns it on and OK
            // stores DoInputCM as 1.
            QTest::mouseClick(Item<QCheckBox>(&dlg, kIdDoColorMatching), Qt::LeftButton, {}, QPoint(6, 6));
            QTest::mouseClick(GetDlgItem(&dlg, kIdCMSettingsOk), Qt::LeftButton);
        }
        QCoreApplication::processEvents();
        QCOMPARE(frame_.commands, (std::vector<int>{ID_PREFCHANGED, ID_CMCHANGED}));

        // Cancel stores and posts nothing.
        frame_.commands.clear();
        {
            TestDialog dlg;
            dlg.show();
            QTest::mouseClick(Item<QCheckBox>(&dlg, kIdDoColorMatching), Qt::LeftButton, {}, QPoint(6, 6));
            QTest::mouseClick(GetDlgItem(&dlg, kIdCMSettingsCancel), Qt::LeftButton);
        }
        QCoreApplication::processEvents();
        QVERIFY(frame_.commands.empty());
        kv::ColorMatchSettings back;
        kv::GetColorMatchSettings(back);
        // The third dialog opened with the 1 stored by the second and its click turned matching
        // off, but Cancel dropped that.
        QCOMPARE(back.DoInputCM, 1);
    }

private:
    QTemporaryDir dir_;
    fw::Application app_;
    kvtest::RecordingFrame frame_;
    QStringList messages_;
};

QTEST_MAIN(CMSettingsDlogTest)
#include "cm_settings_dlog_test.moc"

// Tests of the folder picker on Qt's own folder dialog, answered from inside its event loop.
#include "UBrowseFolder.h"
#include "DialogDriver.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include <filesystem>

using datesort::test::TTempFolder;

// Runs the folder picker for real and answers its dialog from code. AnswerNextDialog has to be
// called before BrowseForFolder, because the picker returns only once its dialog is closed. The
// callback therefore runs in the middle of that call, copies what the dialog shows into the test's
// locals and then accepts or rejects. The tests also share the global BrowseStartFolder, which a
// call sets and leaves set, so a test that depends on its old value sets it first.
class UBrowseFolderTest : public QObject {
    Q_OBJECT

private slots:
    void startFolderSelected_data() {
        QTest::addColumn<QString>("start"); // "" for a fresh temporary folder
        QTest::newRow("folder") << "";
        QTest::newRow("root keeps its separator") << "/";
    }

    void startFolderSelected() {
        QFETCH(QString, start);
        TTempFolder folder;
        // The temporary folder exists only while the test runs, so its path cannot stand in the
        // data table.
        if (start.isEmpty())
            start = QString::fromStdString(folder.Path().string());
        QString shownFolder;
        QString shownTitle;
        AnswerNextDialog<QFileDialog>([&](QFileDialog& dialog) {
            shownFolder = dialog.directory().absolutePath();
            shownTitle = dialog.windowTitle();
            Accept(dialog);
        });
        const QString chosen = BrowseForFolder(QStringLiteral(" Select an output folder"), start, true);
        QCOMPARE(shownFolder, start);
        QCOMPARE(shownTitle, QStringLiteral(" Select an output folder"));
        // The start folder is still in the global after the call has returned.
        QCOMPARE(BrowseStartFolder, start);
        QCOMPARE(chosen, start);
    }

    void chosenFolderHasNoTrailingSeparator() {
        TTempFolder folder;
        std::filesystem::create_directory(folder / "child");
        AnswerNextDialog<QFileDialog>([&](QFileDialog& dialog) {
            // As a person would: type the folder's name and confirm.
            if (auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                name->setText(QStringLiteral("child"));
            Accept(dialog);
        });
        const QString chosen =
            BrowseForFolder(QStringLiteral("t"), QString::fromStdString(folder.Path().string()), true);
        // The expected path ends in "child" with no separator after it; only the root, in the test
        // above, keeps one.
        QCOMPARE(chosen, QString::fromStdString(folder / "child"));
    }

    void newFolderButton_data() {
        QTest::addColumn<bool>("mayCreate");
        QTest::newRow("offered when asked") << true;
        QTest::newRow("not offered") << false;
    }

    void newFolderButton() {
        QFETCH(bool, mayCreate);
        TTempFolder folder;
        // Two flags keep a missing button apart from a hidden one. With usable alone, the "not
        // offered" row would also pass if the lookup by object name found nothing.
        bool found = false;
        bool usable = false;
        AnswerNextDialog<QFileDialog>([&](QFileDialog& dialog) {
            if (auto* button = dialog.findChild<QToolButton*>(QStringLiteral("newFolderButton"))) {
                found = true;
                // A widget counts as visible only while its window is shown, so this has to be
                // read inside the callback.
                usable = button->isVisible() && button->isEnabled();
            }
            dialog.reject();
        });
        BrowseForFolder(QStringLiteral("t"), QString::fromStdString(folder.Path().string()), mayCreate);
        QVERIFY(found);
        QCOMPARE(usable, mayCreate);
    }

    void cancelGivesEmptyText() {
        TTempFolder folder;
        AnswerNextDialog<QFileDialog>([](QFileDialog& dialog) { dialog.reject(); });
        // QString compares null and empty text as equal, so either kind of empty answer passes.
        QCOMPARE(BrowseForFolder(QStringLiteral("t"), QString::fromStdString(folder.Path().string()), true), QString());
    }

    void emptyStartFolderSelectsNothing() {
        TTempFolder stale;
        // Leaves a start folder behind as an earlier call would, so that reusing it would show in
        // the checks below.
        BrowseStartFolder = QString::fromStdString(stale.Path().string());
        QString shownFolder;
        AnswerNextDialog<QFileDialog>([&](QFileDialog& dialog) {
            shownFolder = dialog.directory().absolutePath();
            Accept(dialog);
        });
        const QString chosen = BrowseForFolder(QStringLiteral("t"), QString(), true);
        QCOMPARE(BrowseStartFolder, QString());
        // The dialog opens where Qt's dialog opens by itself, not at the previous call's start folder.
        QVERIFY(!shownFolder.isEmpty());
        QVERIFY(shownFolder != QString::fromStdString(stale.Path().string()));
        // Nothing was typed or picked, so accepting gives the folder the dialog was showing.
        QCOMPARE(chosen, shownFolder);
    }

    void callbackSelectsStartFolder() {
        TTempFolder folder;
        BrowseStartFolder = QString::fromStdString(folder.Path().string());
        // This dialog is never shown: the callback alone has to move it to the folder in the
        // global.
        QFileDialog dialog;
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        BrowseCallback(dialog);
        QCOMPARE(dialog.directory().absolutePath(), BrowseStartFolder);
    }
};

QTEST_MAIN(UBrowseFolderTest)
#include "UBrowseFolderTest.moc"

// Tests of the real dialogs behind the window's seam: the file-open dialog and the error box.
#include "TDialogs.h"
#include "DialogDriver.h"
#include "TestSupport.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

using datesort::test::TTempFolder;
using datesort::test::WriteBytes;

class TDialogsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs); }

    void openDialogFiltersAndStart() {
        TTempFolder folder;
        WriteBytes(folder / "news.html", "x");
        QStringList shownFilters;
        QString selectedFilter;
        QString shownFolder;
        QFileDialog::FileMode mode = QFileDialog::AnyFile;
        AnswerNextDialog<QFileDialog>([&](QFileDialog& dialog) {
            if (auto* combo = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
                for (int i = 0; i < combo->count(); ++i)
                    shownFilters << combo->itemText(i);
            selectedFilter = dialog.selectedNameFilter();
            shownFolder = dialog.directory().absolutePath();
            mode = dialog.fileMode();
            dialog.selectFile(QStringLiteral("news.html"));
            Accept(dialog);
        });
        TQtDialogs dialogs;
        const QString chosen = dialogs.OpenFile(nullptr, QString::fromStdString(folder.Path().string()));
        QCOMPARE(shownFilters, (QStringList{"Webpage  (*.htm, *.html)", "All files (*.*)"}));
        QCOMPARE(shownFilters, OpenDialogFilterNames());
        QCOMPARE(selectedFilter, OpenDialogFilterNames().first());
        QCOMPARE(shownFolder, QString::fromStdString(folder.Path().string()));
        QCOMPARE(mode, QFileDialog::ExistingFile);
        QCOMPARE(chosen, QString::fromStdString(folder / "news.html"));
    }

    void openDialogFilterPatterns_data() {
        QTest::addColumn<int>("filter");
        QTest::addColumn<QStringList>("patterns");
        QTest::newRow("web pages") << 0 << QStringList{"*.htm", "*.html"};
        QTest::newRow("all files") << 1 << QStringList{"*"};
    }

    void openDialogFilterPatterns() {
        QFETCH(int, filter);
        QFETCH(QStringList, patterns);
        QStringList applied;
        AnswerNextDialog<QFileDialog>([&](QFileDialog& dialog) {
            dialog.selectNameFilter(OpenDialogFilters().at(filter));
            if (auto* model = dialog.findChild<QFileSystemModel*>())
                applied = model->nameFilters();
            dialog.reject();
        });
        TQtDialogs dialogs;
        dialogs.OpenFile(nullptr, QDir::tempPath());
        QCOMPARE(applied, patterns);
    }

    void openDialogStartsAtChosenFile() {
        TTempFolder folder;
        WriteBytes(folder / "last.html", "x");
        QString shownFolder;
        QStringList selected;
        AnswerNextDialog<QFileDialog>([&](QFileDialog& dialog) {
            shownFolder = dialog.directory().absolutePath();
            selected = dialog.selectedFiles();
            dialog.reject();
        });
        TQtDialogs dialogs;
        QCOMPARE(dialogs.OpenFile(nullptr, QString::fromStdString(folder / "last.html")), QString());
        QCOMPARE(shownFolder, QString::fromStdString(folder.Path().string()));
        QCOMPARE(selected, QStringList{QString::fromStdString(folder / "last.html")});
    }

    void errorBox() {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons;
        QString caption, text;
        Qt::TextFormat format = Qt::AutoText;
        AnswerNextDialog<QMessageBox>([&](QMessageBox& box) {
            icon = box.icon();
            buttons = box.standardButtons();
            caption = box.windowTitle();
            text = box.text();
            format = box.textFormat();
            box.button(QMessageBox::Ok)->click();
        });
        TQtDialogs dialogs;
        dialogs.ShowError(nullptr, QStringLiteral("Datesort-gui"), QStringLiteral("Cannot create file \"/a/<b>\"."));
        QCOMPARE(icon, QMessageBox::Critical);
        QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(caption, QStringLiteral("Datesort-gui"));
        QCOMPARE(text, QStringLiteral("Cannot create file \"/a/<b>\"."));
        QCOMPARE(format, Qt::PlainText);
    }

    void errorBoxWideEnoughForCaption_data() {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("text");
        QTest::newRow("short text") << "Datesort-gui"
                                    << "x.";
        QTest::newRow("long caption") << "Datesort-gui-with-a-much-longer-program-name"
                                      << "File not found.";
    }

    void errorBoxWideEnoughForCaption() {
        QFETCH(QString, caption);
        QFETCH(QString, text);
        int width = 0;
        AnswerNextDialog<QMessageBox>([&](QMessageBox& box) {
            width = box.width();
            box.button(QMessageBox::Ok)->click();
        });
        TQtDialogs dialogs;
        dialogs.ShowError(nullptr, caption, text);
        // A title bar shows the caption in bold beside its icon and three buttons of some 24 pixels each.
        QFont titleFont = QApplication::font("QMdiSubWindowTitleBar");
        titleFont.setBold(true);
        const int needed = QFontMetrics(titleFont).horizontalAdvance(caption) + 4 * 24;
        QVERIFY2(width >= needed, qPrintable(QStringLiteral("%1 < %2").arg(width).arg(needed)));
    }
};

QTEST_MAIN(TDialogsTest)
#include "TDialogsTest.moc"

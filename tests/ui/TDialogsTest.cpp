// Tests of the real dialogs behind the window's seam: the file-open dialog and the error box.
#include "TDialogs.h"
#include "DialogDriver.h"
#include "TestSupport.h"
#include "UApplication.h"
#include "UBrowseFolder.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include <filesystem>
#include <memory>

using datesort::test::TTempFolder;
using datesort::test::WriteBytes;

// Takes the addresses the desktop is asked to open, in place of a web browser.
class TUrlCatcher : public QObject {
    Q_OBJECT
public:
    // Kept as a list in order of arrival, so that the comparison with a one-item list also fails
    // when the same address is asked for twice.
    QList<QUrl> Opened;
public slots:
    // Has to stay a slot of this name that takes one QUrl: setUrlHandler is given the text "Open"
    // and Qt looks the method up by it at run time, so a rename would still compile.
    void Open(const QUrl& url) { Opened << url; }
};

// The dialogs block in their own event loop, so a test arms AnswerNextDialog first and makes the
// call second. The callback stores what it sees in locals declared before it, and the test
// compares them once the call has returned.
class TDialogsTest : public QObject {
    Q_OBJECT

private:
    // The user's folders, fresh, from before the first dialog: whatever a dialog stores would land here.
    std::unique_ptr<TTempFolder> home_;
    std::unique_ptr<TTempFolder> cache_;

    // Returns every file and folder under the fresh home.
    QStringList HomeTree() const {
        // Walks the tree to its full depth, so that a settings file in a subfolder is found as
        // well; the list stays empty as long as nothing was created under home_.
        QStringList tree;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(home_->Path()))
            tree << QString::fromStdString(entry.path().string());
        return tree;
    }

private slots:
    void initTestCase() {
        home_ = std::make_unique<TTempFolder>();
        cache_ = std::make_unique<TTempFolder>();
        const QByteArray home = QFile::encodeName(QString::fromStdString(home_->Path().string()));
        // These paths lie inside home_, so that a settings or data file written through one of
        // them shows up in HomeTree.
        qputenv("HOME", home);
        qputenv("XDG_CONFIG_HOME", home + "/.config");
        qputenv("XDG_DATA_HOME", home + "/.local/share");
        // Font caches are the system's affair, not the window's.
        qputenv("XDG_CACHE_HOME", QFile::encodeName(QString::fromStdString(cache_->Path().string())));
        // The callbacks reach for the inner widgets of Qt's own dialog, such as fileTypeCombo and
        // the file model, which a native dialog of the platform does not have.
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        SetUpApplication();
    }

    void openDialogFiltersAndStart() {
        TTempFolder folder;
        WriteBytes(folder / "news.html", "x");
        QStringList shownFilters;
        QString selectedFilter;
        QString shownFolder;
        QFileDialog::FileMode mode = QFileDialog::AnyFile;
        AnswerNextDialog<QFileDialog>([&](QFileDialog& dialog) {
            // This is the object name Qt gives the filter box inside its dialog. Were it not
            // found, shownFilters would stay empty and the comparison below would fail.
            if (auto* combo = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
                for (int i = 0; i < combo->count(); ++i)
                    shownFilters << combo->itemText(i);
            selectedFilter = dialog.selectedNameFilter();
            shownFolder = dialog.directory().absolutePath();
            mode = dialog.fileMode();
            // The name counts from the dialog's current folder. The file was written beforehand
            // because a dialog in ExistingFile mode does not accept a name that is not there.
            dialog.selectFile(QStringLiteral("news.html"));
            Accept(dialog);
        });
        TQtDialogs dialogs;
        const QString chosen = QString::fromStdString(dialogs.OpenFile(folder.Path().string()));
        // The two blanks after "Webpage" are part of the expected text. The literal list pins the
        // wording; the next line ties the same wording to OpenDialogFilterNames.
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
        // The name shown says *.*, but the pattern applied has to be a plain *: as a wildcard, *.*
        // would leave out files without a dot in their name.
        QTest::newRow("all files") << 1 << QStringList{"*"};
    }

    void openDialogFilterPatterns() {
        QFETCH(int, filter);
        QFETCH(QStringList, patterns);
        QStringList applied;
        AnswerNextDialog<QFileDialog>([&](QFileDialog& dialog) {
            // The filter is chosen and the model read in the same callback, while the dialog is
            // still open; the rejection afterwards makes the result of OpenFile irrelevant here.
            dialog.selectNameFilter(OpenDialogFilters().at(filter));
            if (auto* model = dialog.findChild<QFileSystemModel*>())
                applied = model->nameFilters();
            dialog.reject();
        });
        TQtDialogs dialogs;
        dialogs.OpenFile(QDir::tempPath().toStdString());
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
        // A file rather than a folder is passed as the start: the dialog has to open in that
        // file's folder with the file selected, and cancelling still returns an empty text, not
        // the preselected file.
        QCOMPARE(dialogs.OpenFile(folder / "last.html"), std::string());
        QCOMPARE(shownFolder, QString::fromStdString(folder.Path().string()));
        QCOMPARE(selected, QStringList{QString::fromStdString(folder / "last.html")});
    }

    void errorBox() {
        // The starting values differ from the expected ones, so a box that does not appear makes
        // the comparisons fail instead of passing by chance.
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
        // The <b> in the path is there for the format check: under AutoText it could be read as
        // markup and vanish from the message.
        dialogs.ShowError("Datesort-gui", "Cannot create file \"/a/<b>\".");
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
        dialogs.ShowError(caption.toStdString(), text.toStdString());
        // A title bar shows the caption in bold beside its icon and three buttons of some 24 pixels each.
        QFont titleFont = QApplication::font("QMdiSubWindowTitleBar");
        titleFont.setBold(true);
        // The 4 * 24 leaves 96 pixels beside the caption, for the icon and the three buttons.
        const int needed = QFontMetrics(titleFont).horizontalAdvance(caption) + 4 * 24;
        QVERIFY2(width >= needed, qPrintable(QStringLiteral("%1 < %2").arg(width).arg(needed)));
    }

    void openUrlAsksTheDesktop() {
        const QUrl address(QStringLiteral("https://datesort.example.org/about"));
        TUrlCatcher catcher;
        QDesktopServices::setUrlHandler(address.scheme(), &catcher, "Open");
        TQtDialogs dialogs;
        dialogs.OpenUrl(address.toString().toStdString());
        // The handler is registered for the whole process. It is taken off before the comparison,
        // since a failing QCOMPARE returns from the test at once.
        QDesktopServices::unsetUrlHandler(address.scheme());
        QCOMPARE(catcher.Opened, QList<QUrl>{address});
    }

    // Qt's own dialogs keep a history in the user's settings as they close, unless told otherwise; the
    // window stores nothing.
    void dialogsStoreNothing() {
        TTempFolder folder;
        const QString start = QString::fromStdString(folder.Path().string());
        QString shownFolder;
        AnswerNextDialog<QFileDialog>([&](QFileDialog& dialog) {
            shownFolder = dialog.directory().absolutePath();
            dialog.reject();
        });
        TQtDialogs dialogs;
        QCOMPARE(dialogs.OpenFile(start.toStdString()), std::string());
        QCOMPARE(shownFolder, start);
        // AnswerNextDialog serves one dialog and then drops its timer, so the folder picker needs
        // an answer of its own.
        AnswerNextDialog<QFileDialog>([](QFileDialog& dialog) { dialog.reject(); });
        QCOMPARE(dialogs.BrowseFolder(" Select an output folder", start.toStdString(), true), std::string());
        // Covers what has landed in the home folder since initTestCase, so earlier tests' dialogs
        // count too.
        QCOMPARE(HomeTree(), QStringList());
    }
};

QTEST_MAIN(TDialogsTest)
#include "TDialogsTest.moc"

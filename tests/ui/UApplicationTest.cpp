// Tests of the program-wide settings: the application title, the base folder of the defaults, the look.
#include "UApplication.h"
#include "TestSupport.h"

#include <QApplication>
#include <QFontDatabase>
#include <QStyle>
#include <QTest>

#include <filesystem>
#include <unistd.h>

using datesort::test::TTempFolder;
using datesort::test::WriteBytes;

class UApplicationTest : public QObject {
    Q_OBJECT

private slots:
    void applicationTitle_data() {
        QTest::addColumn<QString>("programFile");
        QTest::addColumn<QString>("title");
        QTest::newRow("the program") << "/usr/bin/datesort-gui"
                                     << "Datesort-gui";
        QTest::newRow("mixed case with extension") << "/opt/tools/AbcDef.exe"
                                                   << "Abcdef";
        QTest::newRow("upper case") << "DATESORT-GUI"
                                    << "Datesort-gui";
        QTest::newRow("cut at the first full stop") << "/a.b/tool.v2.bin"
                                                    << "Tool";
        QTest::newRow("folder with a full stop") << "/home/me/my.tools/datesort-gui"
                                                 << "Datesort-gui";
        QTest::newRow("one character") << "/bin/x"
                                       << "X";
    }

    void applicationTitle() {
        QFETCH(QString, programFile);
        QFETCH(QString, title);
        QCOMPARE(ApplicationTitle(programFile), title);
    }

    void defaultOutFolder_data() {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("folder");
        QTest::newRow("folder") << "/opt/datesort"
                                << "/opt/datesort/Sorted Files";
        QTest::newRow("root, one separator") << "/"
                                             << "/Sorted Files";
        QTest::newRow("trailing separator not doubled") << "/home/me/"
                                                        << "/home/me/Sorted Files";
    }

    void defaultOutFolder() {
        QFETCH(QString, base);
        QFETCH(QString, folder);
        QCOMPARE(DefaultOutFolder(base), folder);
    }

    void chooseBaseFolder_data() {
        QTest::addColumn<QString>("programFolder");
        QTest::addColumn<bool>("writable");
        QTest::addColumn<bool>("documentsExist");
        QTest::addColumn<QString>("expected"); // "program", "documents" or "home"
        QTest::newRow("writable program folder") << "/home/u/datesort/build" << true << true << "program";
        QTest::newRow("installed where the user cannot write")
            << "/home/u/datesort/build" << false << true << "documents";
        QTest::newRow("system folder that root may write") << "/usr/bin" << true << true << "documents";
        QTest::newRow("below /usr") << "/usr/local/bin" << true << true << "documents";
        QTest::newRow("a folder merely named like one") << "/home/u/usr/bin" << true << true << "program";
        QTest::newRow("no documents folder either") << "/home/u/datesort/build" << false << false << "home";
    }

    void chooseBaseFolder() {
        QFETCH(QString, programFolder);
        QFETCH(bool, writable);
        QFETCH(bool, documentsExist);
        QFETCH(QString, expected);
        TTempFolder home;
        const QString homePath = QString::fromStdString(home.Path().string());
        if (documentsExist)
            std::filesystem::create_directory(home / "Documents");
        const QByteArray oldHome = qgetenv("HOME");
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", QFile::encodeName(homePath));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(homePath + "/no-config"));

        const QString chosen = ChooseBaseFolder(programFolder, writable);

        qputenv("HOME", oldHome);
        if (oldConfig.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", oldConfig);
        const QString wanted = expected == QLatin1String("program")     ? programFolder
                               : expected == QLatin1String("documents") ? homePath + QStringLiteral("/Documents")
                                                                        : homePath;
        QCOMPARE(chosen, wanted);
    }

    void folderWritable_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("writable");
        QTest::newRow("own folder") << "folder" << true;
        QTest::newRow("read-only folder") << "read-only" << false;
        QTest::newRow("missing folder") << "missing" << false;
        QTest::newRow("plain file") << "file" << false;
    }

    void folderWritable() {
        QFETCH(QString, kind);
        QFETCH(bool, writable);
        if (kind == QLatin1String("read-only") && ::geteuid() == 0)
            QSKIP("root may write into any folder");
        TTempFolder folder;
        std::string path = folder / "x";
        if (kind == QLatin1String("folder") || kind == QLatin1String("read-only"))
            std::filesystem::create_directory(path);
        if (kind == QLatin1String("read-only"))
            std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        if (kind == QLatin1String("file"))
            WriteBytes(path, "x");
        QCOMPARE(FolderWritable(QString::fromStdString(path)), writable);
    }

    void look() {
        SetUpApplication();
        QCOMPARE(QApplication::style()->name(), QStringLiteral("windows"));
        // Where Arial is missing, the metric-compatible Liberation Sans stands in.
        QVERIFY(QFont::substitutes(QStringLiteral("Arial"))
                    .contains(QStringLiteral("Liberation Sans"), Qt::CaseInsensitive));
        if (!QFontDatabase::hasFamily(QStringLiteral("Liberation Sans")))
            QSKIP("Liberation Sans is not installed");
        QFont arial(QStringLiteral("Arial"));
        arial.setPixelSize(13);
        const QString shown = QFontInfo(arial).family();
        QVERIFY2(shown == QLatin1String("Arial") || shown == QLatin1String("Liberation Sans"), qPrintable(shown));
    }
};

QTEST_MAIN(UApplicationTest)
#include "UApplicationTest.moc"

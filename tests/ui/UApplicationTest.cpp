// Tests of the program-wide settings on Qt: the folders the defaults may live in, and the look.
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

// Checks three program-wide answers: which folder counts as the documents folder, which folders
// count as writable, and which style and font substitute the application gets. Each test with a
// matching _data function is run by Qt Test once per row, and QFETCH reads that row's columns. The
// folder tests build what they need in a fresh temporary folder. The documents test also changes
// the environment of the whole process and has to put it back, and the look test needs the
// application object that QTEST_MAIN creates.
class UApplicationTest : public QObject {
    Q_OBJECT

private slots:
    void documentsFolder_data() {
        QTest::addColumn<bool>("documentsExist");
        QTest::newRow("there") << true;
        QTest::newRow("missing") << false;
    }

    void documentsFolder() {
        QFETCH(bool, documentsExist);
        TTempFolder home;
        const QString homePath = QString::fromStdString(home.Path().string());
        if (documentsExist)
            std::filesystem::create_directory(home / "Documents");
        const QByteArray oldHome = qgetenv("HOME");
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", QFile::encodeName(homePath));
        // Nothing creates this folder, so the settings of whoever runs the tests cannot point the
        // documents elsewhere.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(homePath + "/no-config"));

        const QString documents = DocumentsFolder();

        // The environment is restored before the comparison, because a failing QCOMPARE returns at
        // once and would leave the temporary home to later tests.
        qputenv("HOME", oldHome);
        // A null array means the variable was not set at all, which differs from set but empty, so
        // it is removed again.
        if (oldConfig.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", oldConfig);
        QCOMPARE(documents, documentsExist ? homePath + QStringLiteral("/Documents") : QString());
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
        // Permission bits do not stop root, so the expected false could not come out.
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
        // Either family passes, since an installed Arial needs no substitute.
        QVERIFY2(shown == QLatin1String("Arial") || shown == QLatin1String("Liberation Sans"), qPrintable(shown));
    }
};

QTEST_MAIN(UApplicationTest)
#include "UApplicationTest.moc"

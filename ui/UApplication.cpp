/*
 * Works out the program's title and default folders and sets its look through Qt. FolderWritable
 * yields the kind of answer ChooseBaseFolder takes as its flag, and DefaultOutFolder extends the
 * folder chosen. These functions only return values and create no folder; SetUpApplication alone
 * changes application-wide settings.
 */
#include "UApplication.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QIcon>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleFactory>

#include <unistd.h>

QString ApplicationTitle(const QString& programFile) {
    QString name = QFileInfo(programFile).fileName();
    // The first dot counts, not the last: "my.tool.bin" gives "My", and a name that starts with a
    // dot becomes empty.
    const qsizetype dot = name.indexOf(u'.');
    if (dot >= 0)
        name.truncate(dot);
    if (name.isEmpty())
        return name;
    return name.left(1).toUpper() + name.mid(1).toLower();
}

bool FolderWritable(const QString& folder) {
    // access() asks the system itself, so ACLs, read-only mounts and root are all judged correctly.
    const QByteArray path = QFile::encodeName(folder);
    // Creating a file in a folder needs search permission as well as write permission, hence both
    // bits.
    return QFileInfo(folder).isDir() && ::access(path.constData(), W_OK | X_OK) == 0;
}

namespace {

bool IsSystemFolder(const QString& folder) {
    static const QString systemRoots[] = {QStringLiteral("/usr"), QStringLiteral("/bin"), QStringLiteral("/sbin"),
                                          QStringLiteral("/lib"), QStringLiteral("/lib64")};
    const QString path = QDir::cleanPath(folder);
    // The added "/" keeps a sibling such as "/usrlocal" from matching "/usr".
    for (const QString& root : systemRoots)
        if (path == root || path.startsWith(root + u'/'))
            return true;
    return false;
}

} // namespace

QString ChooseBaseFolder(const QString& programFolder, bool programFolderWritable) {
    if (programFolderWritable && !IsSystemFolder(programFolder))
        return programFolder;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Qt may name a documents folder that does not exist, so its presence is checked.
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

QString DefaultOutFolder(const QString& base) {
    return base.endsWith(u'/') ? base + QStringLiteral("Sorted Files") : base + QStringLiteral("/Sorted Files");
}

void SetUpApplication() {
    // Lets the desktop match the windows to the installed desktop entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.datesort.Datesort"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("org.datesort.Datesort")));
    QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
    // create() returns null for a style it does not have; the current style then stays.
    if (QStyle* style = QStyleFactory::create(QStringLiteral("Windows")))
        QApplication::setStyle(style);
}

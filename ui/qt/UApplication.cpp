// Program-wide settings of the Qt window: its look and the desktop's folders.
#include "UApplication.h"

#include "datesort/System.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QIcon>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleFactory>

bool FolderWritable(const QString& folder) {
    return datesort::FolderWritable(QFile::encodeName(folder).toStdString());
}

QString DocumentsFolder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QString();
}

void SetUpApplication() {
    // Lets the desktop match the windows to the installed desktop entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.datesort.Datesort"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("org.datesort.Datesort")));
    QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
    if (QStyle* style = QStyleFactory::create(QStringLiteral("Windows")))
        QApplication::setStyle(style);
}

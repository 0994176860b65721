// Program-wide settings of the Qt window: its look and the desktop's folders.
#include "UApplication.h"

#include "datesort/System.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QIcon>
#include <QSettings>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleFactory>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A message Qt gave while the platform started, kept until it is known whether the start succeeded.
struct THeldMessage {
    QtMsgType Type;
    std::string File;
    int Line;
    std::string Function;
    std::string Category;
    QString Text;
};

// The message handler's state while messages are held back; a handler is a plain function.
QtMessageHandler QtOwnHandler = nullptr;
std::vector<THeldMessage> HeldMessages;

void HoldMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) {
        // The one fatal message of a start is Qt's platform failing: say so in one line, and where to turn.
        const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
        const QByteArray cause = platform.isEmpty() ? QByteArrayLiteral("no display could be reached (DISPLAY or "
                                                                        "WAYLAND_DISPLAY)")
                                                    : "the Qt platform \"" + platform + "\" did not start";
        std::fprintf(stderr, "datesort-gui: the window cannot open: %s; the command datesort sorts pages without one\n",
                     cause.constData());
        std::_Exit(ExitWithoutDisplay);
    }
    HeldMessages.push_back({type, context.file ? context.file : "", context.line,
                            context.function ? context.function : "", context.category ? context.category : "", text});
}

} // namespace

bool FolderWritable(const QString& folder) {
    return datesort::FolderWritable(QFile::encodeName(folder).toStdString());
}

QString DocumentsFolder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QString();
}

void HoldQtMessagesUntilStarted() {
    QtOwnHandler = qInstallMessageHandler(HoldMessage);
}

void ReleaseQtMessages() {
    qInstallMessageHandler(QtOwnHandler);
    for (const THeldMessage& held : HeldMessages) {
        const QMessageLogContext context(held.File.c_str(), held.Line, held.Function.c_str(), held.Category.c_str());
        QtOwnHandler(held.Type, context, held.Text);
    }
    HeldMessages.clear();
}

void SetUpApplication() {
    // Qt's file dialogs keep their history in the user's settings; a path under /dev/null is no folder, so
    // every setting is read as unset and written nowhere.
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        for (const QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope})
            QSettings::setPath(format, scope, QStringLiteral("/dev/null/nowhere"));
    // Lets the desktop match the windows to the installed desktop entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.datesort.Datesort"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("org.datesort.Datesort")));
    QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
    if (QStyle* style = QStyleFactory::create(QStringLiteral("Windows")))
        QApplication::setStyle(style);
}

// Starts the desktop program: the application object, the main window, the event loop.
#include "TDialogs.h"
#include "TQtForm1.h"
#include "UAbout.h"
#include "UApplication.h"

#include "datesort/Version.h"

#include <QApplication>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

int main(int argc, char* argv[]) {
    // The window's arguments are pages; --help and --version answer before any display is needed.
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--version") {
            std::printf("datesort-gui %s\n", datesort::Version);
            return 0;
        }
        if (argument == "--help" || argument == "-h") {
            std::printf("Usage: datesort-gui [Qt options] [FILE...]\n"
                        "Opens the window that sorts the dated sections of a saved web page into date order.\n"
                        "One FILE is chosen as with \"Select an input file\"; several are converted in turn.\n");
            return 0;
        }
    }

    // Without a display (or with a platform that cannot start) Qt would abort with its plugin messages.
    HoldQtMessagesUntilStarted();
    QApplication app(argc, argv);
    ReleaseQtMessages();
    SetUpApplication();
    TQtDialogs dialogs;
    TQtForm1 form(dialogs, QCoreApplication::applicationDirPath());
    dialogs.SetParent(&form);
    form.show();
    // Ask for the focus too: where nothing hands it over (no window manager), the first activation would wait.
    form.activateWindow();
    // What Qt left of the arguments after its own options: the pages, taken once the loop runs.
    std::vector<std::string> pages;
    const QStringList arguments = QCoreApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i)
        pages.push_back(arguments[i].toStdString());
    if (!pages.empty())
        QMetaObject::invokeMethod(
            &form, [&form, pages] { form.Form1().OpenPages(pages); }, Qt::QueuedConnection);
    return app.exec();
}

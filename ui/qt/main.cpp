// Starts the desktop program: the application object, the main window, the event loop.
#include "TDialogs.h"
#include "TQtForm1.h"
#include "UAbout.h"
#include "UApplication.h"

#include "datesort/Version.h"

#include <QApplication>

#include <cstdio>
#include <string_view>

int main(int argc, char* argv[]) {
    // The window takes no arguments of its own; --help and --version answer before any display is needed.
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--version") {
            std::printf("datesort-gui %s\n", datesort::Version);
            return 0;
        }
        if (argument == "--help" || argument == "-h") {
            std::printf("Usage: datesort-gui [Qt options]\n"
                        "Opens the window that sorts the dated sections of a saved web page into date order.\n");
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
    return app.exec();
}

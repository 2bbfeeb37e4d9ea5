// cantorix: the desktop sequencer. An optional argument names a MIDI file to open.
#include "keyboard/keyboard_wnd.h"
#include "shell/app.h"
#include "shell/main_frame.h"
#include "shell/prompts.h"
#include "shell/services.h"
#include "trackview/frame_host.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    QApplication::setApplicationName("Cantorix");
    QApplication::setOrganizationName("Cantorix");
    QApplication::setDesktopFileName("cantorix");
    QApplication::setWindowIcon(QIcon(":/cantorix/cantorix.svg"));
    InstallDesktopUiServices();

    const QStringList args = QApplication::arguments();
    std::string file = args.size() > 1 ? args.at(1).toStdString() : std::string();

    CSeqApp app;
    app.SetViewFactories(&CreateKeyboardWnd, &CreateTrackView);
    if (!app.InitInstance(CreateMidiServices(), CreateDesktopPrompts(), file))
        return 1;
    QApplication::setQuitOnLastWindowClosed(true);
    int rc = QApplication::exec();
    app.ExitInstance();
    return rc;
}

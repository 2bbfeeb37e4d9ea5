// cantorix: the desktop sequencer. An optional argument names a MIDI file to open.
#include "keyboard/keyboard_wnd.h"
#include "shell/app.h"
#include "shell/main_frame.h"
#include "shell/prompts.h"
#include "shell/services.h"
#include "trackview/frame_host.h"

#include <QApplication>
#include <QCommandLineParser>
#include <cstdio>
#include <cstring>

namespace {

// Both parsers below are described the same way, so --help and --version print the same text
// whether or not a display was opened.
void Describe(QCoreApplication& app, QCommandLineParser& parser) {
    app.setApplicationName("Cantorix");
    app.setApplicationVersion(CANTORIX_VERSION);
    app.setOrganizationName("Cantorix");
    parser.setApplicationDescription("Multi-track MIDI sequencer.");
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument("file", "A Standard MIDI File to open.", "[FILE]");
}

// --help and --version answer without a display.
bool OnlyAsksForInformation(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        // Only exact matches are caught here. Any other spelling goes on to QApplication and the
        // parser after it.
        for (const char* option : {"-h", "--help", "-?", "--help-all", "-v", "--version"}) {
            if (std::strcmp(argv[i], option) == 0)
                return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (OnlyAsksForInformation(argc, argv)) {
        // A QCoreApplication opens no display. For these options parser.process prints the text
        // and ends the process itself.
        QCoreApplication core(argc, argv);
        QCommandLineParser parser;
        Describe(core, parser);
        parser.process(core);
        return 0;
    }
    QApplication qapp(argc, argv);
    QApplication::setDesktopFileName("cantorix");
    QApplication::setWindowIcon(QIcon(":/cantorix/cantorix.svg"));
    // Qt's own options (-platform, -style, -display, ...) were taken out by QApplication.
    QCommandLineParser parser;
    Describe(qapp, parser);
    parser.process(qapp);
    const QStringList files = parser.positionalArguments();
    // Only one file can be opened. The second positional argument is reported, and the status 2
    // marks wrong arguments.
    if (files.size() > 1) {
        std::fprintf(stderr, "cantorix: unexpected argument '%s'\n", qPrintable(files.at(1)));
        return 2;
    }
    InstallDesktopUiServices();

    CSeqApp app;
    app.SetViewFactories(&CreateKeyboardWnd, &CreateTrackView);
    // An empty string stands for no file. If InitInstance fails, the program ends with 1 before
    // any event loop runs.
    if (!app.InitInstance(CreateMidiServices(), CreateDesktopPrompts(),
                          files.isEmpty() ? std::string() : files.first().toStdString()))
        return 1;
    QApplication::setQuitOnLastWindowClosed(true);
    int rc = QApplication::exec();
    // ExitInstance runs only after the event loop has returned, and the loop's status becomes the
    // process's.
    app.ExitInstance();
    return rc;
}

/*
 * Keeps at most one help browser: the static QPointer turns null once a closed window deletes
 * itself, so the next call builds a new one, and later calls only load the page and raise the
 * window.
 */
#include "shell/help_window.h"

#include <QPointer>
#include <QTextBrowser>
#include <QUrl>

void ShowHelpPage(QWidget* parent, const QString& page) {
    static QPointer<QTextBrowser> window;
    if (!window) {
        window = new QTextBrowser(parent);
        window->setWindowFlags(Qt::Window);
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setObjectName("helpWindow");
        window->setOpenExternalLinks(true);
        window->resize(640, 560);
        // The title follows every page the browser moves to, links included.
        QObject::connect(window, &QTextBrowser::sourceChanged, window, [] {
            if (window)
                window->setWindowTitle("Cantorix Help - " + window->documentTitle());
        });
    }
    window->setSource(QUrl("qrc:/cantorix/help/" + page));
    window->setWindowTitle("Cantorix Help - " + window->documentTitle());
    window->show();
    window->raise();
    window->activateWindow();
}

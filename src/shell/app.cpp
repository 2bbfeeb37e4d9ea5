#include "shell/app.h"

#include "platform/report.h"
#include "shell/main_frame.h"
#include "shell/views.h"
#include "song/song_hooks.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <new>

namespace {

ViewFactory g_keyboardFactory;
ViewFactory g_trackViewFactory;

// A message that comes up during a long operation shows the arrow, not the wait cursor.
void ArrowWhileShown(QMessageBox& box) {
    QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
    box.exec();
    QGuiApplication::restoreOverrideCursor();
}

class CMessageBoxReporter final : public ErrorReporter {
public:
    void Error(const std::string& text, unsigned style) override {
        QApplication::beep();
        QMessageBox::Icon icon = QMessageBox::Critical;
        if ((style & 0xF0) == MB_ICONQUESTION)
            icon = QMessageBox::Question;
        else if ((style & 0xF0) == MB_ICONEXCLAMATION)
            icon = QMessageBox::Warning;
        else if ((style & 0xF0) == MB_ICONINFORMATION)
            icon = QMessageBox::Information;
        QMessageBox box(icon, "Cantorix", QString::fromStdString(text), QMessageBox::Ok,
                        GetMainFrame());
        ArrowWhileShown(box);
    }
    void OutOfMemory() override {
        QMessageBox box(QMessageBox::Critical, "Error", "Out of Memory", QMessageBox::Ok,
                        GetMainFrame());
        box.setWindowModality(Qt::ApplicationModal);
        ArrowWhileShown(box);
    }
};

CMessageBoxReporter g_reporter;

void BeginWait() {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}
void EndWait() {
    QGuiApplication::restoreOverrideCursor();
}

} // namespace

void InstallDesktopUiServices() {
    SetErrorReporter(&g_reporter);
    GetSongHooks().beginWaitCursor = &BeginWait;
    GetSongHooks().endWaitCursor = &EndWait;
}

void CSeqApp::SetViewFactories(ViewFactory keyboard, ViewFactory trackView) {
    g_keyboardFactory = std::move(keyboard);
    g_trackViewFactory = std::move(trackView);
}

CSeqApp::~CSeqApp() = default;

BOOL CSeqApp::InitInstance(std::unique_ptr<IMidiServices> midi, std::unique_ptr<IPrompts> prompts,
                           const std::string& fileToOpen) {
    try {
        m_pMainWnd = std::make_unique<CMainFrame>(std::move(midi), std::move(prompts));
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    if (!m_pMainWnd->Create()) {
        m_pMainWnd.reset();
        return FALSE;
    }
    // The size it has when not maximized (and where no window manager maximizes it).
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        m_pMainWnd->setGeometry(screen->availableGeometry());
    m_pMainWnd->showMaximized();

    // The Keyboard first, then the Track View, which thereby ends up in front.
    for (ViewFactory* factory : {&g_keyboardFactory, &g_trackViewFactory}) {
        if (!*factory)
            continue;
        try {
            if (!(*factory)(m_pMainWnd.get())) {
                m_pMainWnd.reset();
                return FALSE;
            }
        } catch (const std::bad_alloc&) {
            ReportOutOfMemory();
            m_pMainWnd.reset();
            return FALSE;
        }
        QWidget* window = factory == &g_keyboardFactory
                              ? (g_pKeyboardWnd ? g_pKeyboardWnd->GetWindow() : nullptr)
                              : (g_pTrackView ? g_pTrackView->GetWindow() : nullptr);
        if (window)
            m_pMainWnd->MaximizeChild(window);
    }
    if (!fileToOpen.empty())
        m_pMainWnd->OpenFile(fileToOpen);
    return TRUE;
}

int CSeqApp::ExitInstance() {
    m_pMainWnd.reset();
    return 0;
}

#include "shell/app.h"

#include "platform/report.h"
#include "shell/main_frame.h"
#include "shell/views.h"
#include "song/song_hooks.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <new>

namespace {

// A message that comes up during a long operation shows the arrow, not the wait cursor.
void ArrowWhileShown(QMessageBox& box) {
    QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
    box.exec();
    QGuiApplication::restoreOverrideCursor();
}

class CMessageBoxReporter final : public ErrorReporter {
public:
    // Message boxes belong to the main frame once it exists.
    void SetOwner(QWidget* owner) { m_owner = owner; }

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
                        m_owner.data());
        ArrowWhileShown(box);
    }
    void OutOfMemory() override {
        QMessageBox box(QMessageBox::Critical, "Error", "Out of Memory", QMessageBox::Ok,
                        m_owner.data());
        box.setWindowModality(Qt::ApplicationModal);
        ArrowWhileShown(box);
    }

private:
    QPointer<QWidget> m_owner;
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

void CSeqApp::SetViewFactories(KeyboardFactory keyboard, TrackViewFactory trackView) {
    m_keyboardFactory = std::move(keyboard);
    m_trackViewFactory = std::move(trackView);
}

CSeqApp::~CSeqApp() = default;

bool CSeqApp::InitInstance(std::unique_ptr<IMidiServices> midi, std::unique_ptr<IPrompts> prompts,
                           const std::string& fileToOpen) {
    try {
        m_pMainWnd = std::make_unique<CMainFrame>(std::move(midi), std::move(prompts));
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!m_pMainWnd->Create()) {
        m_pMainWnd.reset();
        return false;
    }
    // The size it has when not maximized (and where no window manager maximizes it).
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        m_pMainWnd->setGeometry(screen->availableGeometry());
    m_pMainWnd->showMaximized();

    g_reporter.SetOwner(m_pMainWnd.get());

    // The Keyboard first, then the Track View, which thereby ends up in front.
    try {
        if (m_keyboardFactory) {
            IKeyboardWnd* keyboard = m_keyboardFactory(*m_pMainWnd);
            if (!keyboard) {
                m_pMainWnd.reset();
                return false;
            }
            m_pMainWnd->AttachKeyboardWnd(keyboard);
            if (QWidget* window = keyboard->GetWindow())
                m_pMainWnd->MaximizeChild(window);
        }
        if (m_trackViewFactory) {
            ITrackView* view = m_trackViewFactory(*m_pMainWnd);
            if (!view) {
                m_pMainWnd.reset();
                return false;
            }
            m_pMainWnd->AttachTrackView(view);
            if (QWidget* window = view->GetWindow())
                m_pMainWnd->MaximizeChild(window);
        }
    } catch (const std::bad_alloc&) {
        ReportOutOfMemory();
        m_pMainWnd.reset();
        return false;
    }
    // A song left by a crash comes first; a file named on the command line then replaces it
    // only after the usual question.
    const bool restored = m_pMainWnd->OfferRecovery();
    if (!fileToOpen.empty() && (!restored || m_pMainWnd->QuerySaveChanges() != 2))
        m_pMainWnd->OpenFile(fileToOpen);
    return true;
}

int CSeqApp::ExitInstance() {
    g_reporter.SetOwner(nullptr);
    m_pMainWnd.reset();
    return 0;
}

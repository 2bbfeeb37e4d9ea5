#include "shell/main_frame.h"

#include "platform/messages.h"
#include "platform/report.h"
#include "shell/engine_events.h"
#include "shell/ids.h"
#include "shell/panel.h"
#include "shell/recovery.h"
#include "shell/settings.h"
#include "shell/strings.h"
#include "shell/transport_bar.h"
#include "shell/views.h"
#include "song/song.h"
#include "song/song_history.h"

#include <algorithm>

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QKeySequence>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QSocketNotifier>
#include <QTimer>

namespace {

// The frame's client: transport bar at the top, MDI area, status line 21 pixels high at the
// bottom. The bar and status line reach one pixel past the sides so their frames' outer
// edges fall outside the client.
class CFrameClient : public QWidget {
public:
    CFrameClient(CTransportBar* bar, QMdiArea* mdi, CStatusLine* status)
        : m_bar(bar), m_mdi(mdi), m_status(status) {}

protected:
    void resizeEvent(QResizeEvent*) override {
        int cx = width();
        int cy = height();
        int h = m_bar->GetHeight();
        m_bar->setGeometry(-1, -1, cx + 2, h + 1);
        m_mdi->setGeometry(0, h, cx, std::max(0, cy - h - 20));
        m_status->setGeometry(-1, cy - 20, cx + 2, 21);
    }

private:
    CTransportBar* m_bar;
    QMdiArea* m_mdi;
    CStatusLine* m_status;
};

} // namespace

CMainFrame::CMainFrame(std::unique_ptr<IMidiServices> midi, std::unique_ptr<IPrompts> prompts)
    : m_midi(std::move(midi)), m_prompts(std::move(prompts)), m_events(new CEngineEvents(this)) {
    m_midi->SetObserver(this);
    setObjectName("mainFrame");
    setAcceptDrops(true);
    setWindowTitle("Cantorix");
    setWindowIcon(QIcon(":/cantorix/cantorix.svg"));
}

CMainFrame::~CMainFrame() {
    // A normal end: the recovery file goes. The song goes first, then the devices that may
    // still point into it.
    m_recovery.reset();
    m_pSong.reset();
    m_midi->SetObserver(nullptr);
    m_midi.reset();
}

void CMainFrame::AttachTrackView(ITrackView* view) {
    m_pTrackView = view;
    if (QWidget* w = view ? view->GetWindow() : nullptr)
        connect(w, &QObject::destroyed, this, [this, view] {
            if (m_pTrackView == view)
                m_pTrackView = nullptr;
        });
}

void CMainFrame::AttachKeyboardWnd(IKeyboardWnd* keyboard) {
    m_pKeyboardWnd = keyboard;
    if (QWidget* w = keyboard ? keyboard->GetWindow() : nullptr)
        connect(w, &QObject::destroyed, this, [this, keyboard] {
            if (m_pKeyboardWnd == keyboard)
                m_pKeyboardWnd = nullptr;
        });
    ApplyThruChannel();
}

bool CMainFrame::Create() {
    m_transportBar = new CTransportBar;
    m_statusLine = new CStatusLine;
    m_mdiArea = new QMdiArea;
    m_mdiArea->setObjectName("mdiArea");
    // The keyboard starts on the work area, not on the Record button: the transport buttons
    // take focus only from Tab, and their keys are the Transport menu's shortcuts.
    m_mdiArea->setFocusPolicy(Qt::StrongFocus);
    m_mdiArea->setBackground(palette().color(QPalette::Dark));
    connect(m_mdiArea, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* sub) {
        if (sub && sub->systemMenu() && !sub->property("cantorixPrompts").toBool()) {
            sub->setProperty("cantorixPrompts", true);
            WatchSystemMenu(sub->systemMenu());
        }
    });
    auto* client = new CFrameClient(m_transportBar, m_mdiArea, m_statusLine);
    m_transportBar->setParent(client);
    m_mdiArea->setParent(client);
    m_statusLine->setParent(client);
    setCentralWidget(client);
    m_mdiArea->setFocus();
    m_transportBar->Create(this);

    // Messages posted by the timer and MIDI input threads are dispatched here, on the UI
    // thread, to the output and input windows.
    int fd = GetMessageWakeFd();
    if (fd >= 0) {
        auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [] { DispatchPostedMessages(); });
    }

    BuildMenus();

    int n = m_midi->GetOutputDeviceCount();
    if (n == 0) {
        QApplication::beep();
        ReportEngineError(m_midi->CreateOutput(NO_DEVICE));
        ReportEngineError(m_midi->CreateInput(false));
        return false;
    }
    // The metronome and the recording mode as the user left them.
    m_bMetronome = ReadProfileString("Settings", "Metronome", "0") == "1";
    m_midi->SetBeep(m_bMetronome);
    GetAction(ID_SET_METRONOME)->setChecked(m_bMetronome);
    m_bCountIn = ReadProfileString("Settings", "CountIn", "0") == "1";
    GetAction(ID_SET_COUNT_IN)->setChecked(m_bCountIn);
    m_bLoop = ReadProfileString("Settings", "Loop", "0") == "1";
    GetAction(ID_SET_LOOP)->setChecked(m_bLoop);
    m_transportBar->SetLoop(m_bLoop);
    m_takeMode = ReadProfileString("Settings", "RecordMode", "Replace") == "Merge"
                     ? TakeMode::Merge
                     : TakeMode::Replace;
    GetAction(m_takeMode == TakeMode::Merge ? ID_SET_RECORD_MERGE : ID_SET_RECORD_REPLACE)
        ->setChecked(true);
    int device = BuildOutputMenu(n);
    const EngineResult output = m_midi->CreateOutput(device);
    ReportEngineError(output);
    if (!output.Ok()) {
        ReportEngineError(m_midi->CreateInput(false));
        return false;
    }
    ReportEngineError(m_midi->CreateInput(true));
    // Input reaches the views (the keyboard shows what is played) also while not recording.
    m_midi->SetInputMonitoring(true);

    NewSong(true);
    StartRecovery();
    EnableCommand(ID_EDIT_PASTE, false);
    EnableCommand(ID_EDIT_PASTE_REPEAT, false);
    m_created = true;
    return true;
}

// ---- Menus --------------------------------------------------------------------------------

QAction* CMainFrame::AddCommand(QMenu* menu, int id, const QString& text) {
    QAction* a = menu->addAction(text);
    a->setData(id);
    m_actions[id] = a;
    connect(a, &QAction::triggered, this, [this, id] { OnCommand(id); });
    return a;
}

QAction* CMainFrame::GetAction(int id) const {
    auto it = m_actions.find(id);
    return it == m_actions.end() ? nullptr : it->second;
}

void CMainFrame::EnableCommand(int id, bool enable) {
    if (QAction* a = GetAction(id))
        a->setEnabled(enable);
}

void CMainFrame::WatchMenu(QMenu* menu, bool topLevel) {
    connect(menu, &QMenu::hovered, this, [this](QAction* a) {
        if (a->menu())
            OnMenuSelect(0, MF_POPUP, a->menu() == m_outputMenu);
        else if (a->isSeparator())
            OnMenuSelect(0, MF_SEPARATOR);
        else
            OnMenuSelect(a->data().toInt(), 0);
    });
    if (!topLevel)
        return;
    connect(menu, &QMenu::aboutToShow, this, [this] { OnMenuSelect(0, MF_POPUP); });
    connect(menu, &QMenu::aboutToHide, this, [this] {
        // The menu is closed once no popup remains open (moving to the next title opens one).
        QTimer::singleShot(0, this, [this] {
            if (!QApplication::activePopupWidget())
                OnMenuSelect(0, MENU_CLOSED);
        });
    });
}

void CMainFrame::BuildMenus() {
    QMenuBar* bar = menuBar();
    QMenu* file = bar->addMenu(tr("&File"));
    // The desktop's usual file shortcuts (Ctrl+N, Ctrl+O, Ctrl+S, Ctrl+Shift+S, Ctrl+Q).
    AddCommand(file, ID_FILE_NEW, tr("&New"))->setShortcut(QKeySequence::New);
    AddCommand(file, ID_FILE_OPEN, tr("&Open..."))->setShortcut(QKeySequence::Open);
    m_recentMenu = file->addMenu(tr("Open &Recent"));
    m_recentMenu->setObjectName("recentMenu");
    // The path of the entry under the mouse shows in the status line.
    connect(m_recentMenu, &QMenu::hovered, this, [this](QAction* a) {
        if (m_statusLine)
            m_statusLine->SetText(a->data().toString());
    });
    m_recent.Load();
    RebuildRecentMenu();
    AddCommand(file, ID_FILE_SAVE, tr("&Save"))->setShortcut(QKeySequence::Save);
    AddCommand(file, ID_FILE_SAVEAS, tr("Save &As..."))->setShortcut(QKeySequence::SaveAs);
    file->addSeparator();
    AddCommand(file, ID_FILE_EXPORT_AUDIO, tr("Export Au&dio..."));
    file->addSeparator();
    AddCommand(file, ID_FILE_EXIT, tr("E&xit"))->setShortcut(QKeySequence::Quit);

    QMenu* edit = bar->addMenu(tr("&Edit"));
    AddCommand(edit, ID_EDIT_UNDO, tr("&Undo"))->setShortcut(QKeySequence::Undo);
    AddCommand(edit, ID_EDIT_REDO, tr("&Redo"))
        ->setShortcuts(
            {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
    edit->addSeparator();
    AddCommand(edit, ID_EDIT_CUT_LEAVE, tr("Cut - &Leave Hole"))->setShortcut(QKeySequence::Cut);
    AddCommand(edit, ID_EDIT_CUT_DELETE, tr("Cut - &Delete Hole"))
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_X));
    AddCommand(edit, ID_EDIT_COPY, tr("&Copy"))->setShortcut(QKeySequence::Copy);
    AddCommand(edit, ID_EDIT_PASTE, tr("&Paste"))->setShortcut(QKeySequence::Paste);
    AddCommand(edit, ID_EDIT_PASTE_REPEAT, tr("Paste &Repeatedly..."));
    edit->addSeparator();
    AddCommand(edit, ID_EDIT_ADJUST_VOLUME, tr("Adjust &Volume..."));
    AddCommand(edit, ID_EDIT_ADJUST_PITCH, tr("Adjust P&itch..."));

    m_settingsMenu = bar->addMenu(tr("&Settings"));
    AddCommand(m_settingsMenu, ID_SET_WIDE_NAME, tr("Wide &Track Name"))->setCheckable(true);
    AddCommand(m_settingsMenu, ID_SET_WIDE_INSTRUMENT, tr("Wide &Instrument"))->setCheckable(true);
    AddCommand(m_settingsMenu, ID_SET_METRONOME, tr("&Metronome Beeps"))->setCheckable(true);
    QAction* loop = AddCommand(m_settingsMenu, ID_SET_LOOP, tr("&Loop"));
    loop->setCheckable(true);
    loop->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    AddCommand(m_settingsMenu, ID_SET_COUNT_IN, tr("&Count-in Before Recording"))
        ->setCheckable(true);
    QMenu* recordMode = m_settingsMenu->addMenu(tr("&Recording Mode"));
    auto* modes = new QActionGroup(recordMode);
    for (QAction* a : {AddCommand(recordMode, ID_SET_RECORD_REPLACE, tr("&Replace")),
                       AddCommand(recordMode, ID_SET_RECORD_MERGE, tr("&Merge"))}) {
        a->setCheckable(true);
        modes->addAction(a);
    }
    WatchMenu(recordMode, false);
    AddCommand(m_settingsMenu, ID_SET_TIME_SIGNATURE, tr("Time &Signature..."));

    // The transport from the keyboard: Space never records.
    QMenu* transport = bar->addMenu(tr("&Transport"));
    AddCommand(transport, ID_TRANSPORT_PLAY_STOP, tr("&Play / Stop"))
        ->setShortcut(QKeySequence(Qt::Key_Space));
    AddCommand(transport, ID_TRANSPORT_RECORD, tr("&Record"))
        ->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_R),
                        QKeySequence(Qt::KeypadModifier | Qt::Key_Asterisk)});
    AddCommand(transport, ID_TRANSPORT_REWIND, tr("Re&wind"))
        ->setShortcut(QKeySequence(Qt::Key_Home));

    m_windowMenu = bar->addMenu(tr("&Window"));
    connect(m_windowMenu, &QMenu::aboutToShow, this, &CMainFrame::RebuildWindowMenu);
    RebuildWindowMenu();

    QMenu* help = bar->addMenu(tr("&Help"));
    AddCommand(help, ID_HELP_CONTENTS, tr("&Contents"))->setShortcut(QKeySequence::HelpContents);
    AddCommand(help, ID_HELP_USING, tr("&How to Use Help"));
    help->addSeparator();
    AddCommand(help, ID_HELP_ABOUT, tr("&About Cantorix..."));

    for (QMenu* m : {file, edit, m_settingsMenu, transport, m_windowMenu, help})
        WatchMenu(m, true);
}

void CMainFrame::RebuildWindowMenu() {
    m_windowMenu->clear();
    AddCommand(m_windowMenu, ID_WINDOW_TILE, tr("&Tile"));
    AddCommand(m_windowMenu, ID_WINDOW_CASCADE, tr("&Cascade"));
    if (!m_mdiArea)
        return;
    const auto children = m_mdiArea->subWindowList();
    if (!children.isEmpty())
        m_windowMenu->addSeparator();
    int i = 0;
    for (QMdiSubWindow* sub : children) {
        QAction* a =
            m_windowMenu->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(sub->windowTitle()));
        a->setData(ID_FIRST_MDICHILD + i);
        a->setCheckable(true);
        a->setChecked(sub == m_mdiArea->activeSubWindow());
        connect(a, &QAction::triggered, this, [this, sub] {
            if (sub->isMinimized())
                sub->showNormal();
            m_mdiArea->setActiveSubWindow(sub);
        });
        ++i;
    }
}

// Output Devices popup: the mapper (when present) as 209, device d as 210 + d. Checks the
// device named in the settings file and returns its id.
int CMainFrame::BuildOutputMenu(int deviceCount) {
    m_outputMenu = new QMenu(tr("&Output Devices"), this);
    FillOutputMenu(deviceCount);
    const QString chosen = ReadProfileString("Settings", "OutputDevice", "default");
    const auto items = m_outputMenu->actions();
    int pos = -1;
    for (int i = 0; i < items.size(); ++i) {
        if (items[i]->text() == chosen) {
            pos = i;
            break;
        }
    }
    if (pos < 0) {
        pos = 0;
        // A device chosen before that is not there now (unplugged, its program not running).
        if (chosen != "default" && !items.isEmpty())
            ReportError("The output device \"" + chosen.toStdString() + "\" was not found. \"" +
                            items[0]->text().toStdString() + "\" is used instead.",
                        MB_ICONEXCLAMATION);
    }
    if (!items.isEmpty()) {
        items[pos]->setChecked(true);
        m_outputName = items[pos]->text();
    }
    m_settingsMenu->addMenu(m_outputMenu);
    WatchMenu(m_outputMenu, false);
    // Ports come and go while the program runs: the list is taken again each time it opens.
    connect(m_outputMenu, &QMenu::aboutToShow, this, [this] { RefreshOutputMenu(); });
    m_outputPos = pos;
    std::string mapperName;
    return m_midi->GetOutputDeviceName(MIDI_MAPPER_DEVICE, &mapperName) ? pos - 1 : pos;
}

void CMainFrame::FillOutputMenu(int deviceCount) {
    bool enabled = true;
    for (QAction* a : m_outputMenu->actions()) {
        enabled = a->isEnabled();
        m_actions.erase(a->data().toInt());
        delete a;
    }
    delete m_outputGroup;
    std::string name;
    bool mapper = m_midi->GetOutputDeviceName(MIDI_MAPPER_DEVICE, &name);
    if (mapper)
        AddCommand(m_outputMenu, ID_OUTPUT_MAPPER, QString::fromStdString(name));
    // The ids after the last device entry belong to other commands.
    deviceCount = std::min(deviceCount, ID_OUTPUT_END - ID_OUTPUT_FIRST);
    for (int d = 0; d < deviceCount; ++d) {
        name.clear();
        m_midi->GetOutputDeviceName(d, &name);
        AddCommand(m_outputMenu, ID_OUTPUT_FIRST + d, QString::fromStdString(name));
    }
    // One device at a time: the entries show as a radio group.
    m_outputGroup = new QActionGroup(m_outputMenu);
    m_outputGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
    for (QAction* a : m_outputMenu->actions()) {
        a->setCheckable(true);
        a->setEnabled(enabled);
        m_outputGroup->addAction(a);
    }
}

void CMainFrame::RefreshOutputMenu() {
    m_midi->RescanDevices();
    FillOutputMenu(m_midi->GetOutputDeviceCount());
    // The entry of the device in use is found by its name; a device that went away is no
    // longer listed, and nothing is checked until another is chosen.
    m_outputPos = -1;
    const auto items = m_outputMenu->actions();
    for (int i = 0; i < items.size(); ++i) {
        if (items[i]->text() == m_outputName) {
            items[i]->setChecked(true);
            m_outputPos = i;
            break;
        }
    }
}

// The MDI children's window menus show the system commands' prompts.
void CMainFrame::WatchSystemMenu(QMenu* menu) {
    connect(menu, &QMenu::hovered, this, [this](QAction* a) {
        static const std::map<QString, int> commands = {
            {"Restore", SC_RESTORE},   {"Move", SC_MOVE},         {"Size", SC_SIZE},
            {"Minimize", SC_MINIMIZE}, {"Maximize", SC_MAXIMIZE}, {"Close", SC_CLOSE}};
        QString text = a->text().remove(u'&');
        auto it = commands.find(text);
        OnMenuSelect(it == commands.end() ? 0 : it->second, 0);
    });
    connect(menu, &QMenu::aboutToHide, this, [this] {
        QTimer::singleShot(0, this, [this] {
            if (!QApplication::activePopupWidget())
                OnMenuSelect(0, MENU_CLOSED);
        });
    });
}

void CMainFrame::MaximizeChild(QWidget* window) {
    QMdiSubWindow* sub = nullptr;
    for (QWidget* w = window; w && !sub; w = w->parentWidget())
        sub = qobject_cast<QMdiSubWindow*>(w);
    if (!sub)
        return;
    sub->showMaximized();
    m_mdiArea->setActiveSubWindow(sub);
}

// ---- Status line --------------------------------------------------------------------------

void CMainFrame::OnMenuSelect(int itemId, UINT flags, bool outputPopup) {
    int id;
    if (flags == MENU_CLOSED) {
        id = IDS_IDLE;
        if (m_midi->IsPlaying())
            id = IDS_PLAYING;
        if (m_midi->IsRecording())
            id = IDS_RECORDING;
    } else if (flags & MF_POPUP) {
        id = outputPopup ? IDS_OUTPUT_POPUP : IDS_MENU_TITLE;
    } else if (flags & MF_SEPARATOR) {
        id = IDS_IDLE;
    } else if (itemId >= ID_FIRST_MDICHILD) {
        id = IDS_WINDOW_ENTRY;
    } else {
        id = itemId;
    }
    if (m_statusLine)
        m_statusLine->SetText(QString::fromStdString(LoadPrompt(id)));
}

void CMainFrame::RefreshStatus() {
    if (m_transportBar && m_midi)
        // Record is lit from the count-in on: the recording is under way.
        m_transportBar->ShowRunning(m_midi->IsPlaying(),
                                    m_midi->IsRecording() || m_countIn.IsRunning());
    OnMenuSelect(0, MENU_CLOSED);
}

// Unsaved changes show as the desktop shows them for every Qt program: an asterisk after the
// song's title.
void CMainFrame::UpdateTitle() {
    setWindowTitle(QStringLiteral("Cantorix - ") +
                   QString::fromStdString(m_pSong ? m_pSong->GetTitle() : "Untitled") +
                   QStringLiteral("[*]"));
    setWindowModified(m_pSong && m_pSong->IsChanged());
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    if (!m_pSong) {
        event->accept();
        return;
    }
    if (m_midi->IsPlaying() || m_midi->IsRecording())
        m_midi->Stop(*m_pSong);
    EnableEditingMenus();
    m_transportBar->ShowPosition();
    RefreshStatus();
    if (QuerySaveChanges() == 2) {
        event->ignore();
        return;
    }
    event->accept();
    // The program ends with its frame, whatever other top-level windows (help) are open.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
}

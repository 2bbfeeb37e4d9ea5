// The keyboard control and the Keyboard window on the offscreen platform: mouse and computer
// keys with the exact short messages they send, release on focus loss, scrolling, the take
// receiving keyboard notes in simulated time, and the window inside the frame.
#include "shell_test_support.h"

#include "keyboard/keyboard_control.h"
#include "keyboard/keyboard_wnd.h"
#include "platform/midi_devices.h"
#include "platform/sim_timer.h"
#include "platform/test/test_midi_in.h"
#include "platform/test/test_midi_out.h"
#include "playback/midi_out_wnd.h"
#include "recording/midi_in_wnd.h"
#include "shell/engine_events.h"
#include "shell/ids.h"
#include "song/event_list.h"

#include <QAccessible>
#include <QMdiArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

namespace {

using Messages = std::vector<DWORD>;

// What the control sent, in order.
struct Sent {
    Messages messages;
    explicit Sent(CKeyboardControl* control) {
        QObject::connect(control, &CKeyboardControl::noteOn,
                         [this](unsigned m) { messages.push_back(m); });
        QObject::connect(control, &CKeyboardControl::noteOff,
                         [this](unsigned m) { messages.push_back(m); });
    }
};

void Mouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button,
           Qt::MouseButtons held) {
    QMouseEvent event(type, QPointF(pos), w->mapToGlobal(QPointF(pos)), button, held,
                      Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}
void Press(QWidget* w, QPoint pos, Qt::MouseButton b = Qt::LeftButton) {
    Mouse(w, QEvent::MouseButtonPress, pos, b, b);
}
void Move(QWidget* w, QPoint pos) {
    Mouse(w, QEvent::MouseMove, pos, Qt::NoButton, Qt::LeftButton);
}
void Release(QWidget* w, QPoint pos, Qt::MouseButton b = Qt::LeftButton) {
    Mouse(w, QEvent::MouseButtonRelease, pos, b, Qt::NoButton);
}

// A key event as a platform sends it: with a physical key code, or auto-repeated.
void Key(QWidget* w, QEvent::Type type, int key, quint32 scanCode = 0, bool autoRepeat = false,
         Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent event(type, key, mods, scanCode, 0, 0, QString(), autoRepeat);
    QApplication::sendEvent(w, &event);
}

struct LoggingHost final : IKeyboardHost {
    Messages sent;
    Messages recorded;
    void SendShortMsg(DWORD m) override { sent.push_back(m); }
    void RecordShortMsg(DWORD m) override { recorded.push_back(m); }
};

// Only test devices: the machine's real ports stay out of the way.
class TestDevicesOnly {
public:
    TestDevicesOnly() {
        MidiPlatformOptions options = GetMidiOptions();
        m_saved = options;
        options.alsa = options.jack = options.ownInputPort = false;
        SetMidiOptions(options);
        RescanMidiDevices();
    }
    ~TestDevicesOnly() {
        SetMidiOptions(m_saved);
        RescanMidiDevices();
    }

private:
    MidiPlatformOptions m_saved;
};

struct QuietListener final : IPlaybackListener {
    void Beep() override {}
    void OnBeat(BOOL) override {}
    void StopTransport() override {}
};

constexpr std::int64_t kMs = 1000000;

} // namespace

class KeyboardWidgetTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void mouse_data();
    void mouse();
    void channelNineSendsStatus0x99();
    void computerKeysPlayByPhysicalPosition();
    void autoRepeatIsOneNote();
    void octaveShiftKeepsTheHeldNote();
    void focusLossReleasesWhatIsHeld();
    void focusKeyWithArrowsAndSpace();
    void narrowAndEmptyRangesDrawAndHitNothing();
    void labelsShowOnlyWhenTheyFit();
    void keysAreAccessibleButtons();

    void windowStartsOnTwoOctavesFromC();
    void windowScrolls_data();
    void windowScrolls();
    void scrollBarStepsSkipBlackKeys();
    void windowPlaysAndRecordsEveryNote();
    void inputLightsKeysWithoutPlaying();
    void closingMinimizes();
    void takeReceivesKeyboardNotesInSimulatedTime();
    void frameWiresChannelInputAndKeyboardButton();

private:
    std::unique_ptr<CKeyboardControl> m_control;
};

void KeyboardWidgetTest::init() {
    m_control = std::make_unique<CKeyboardControl>();
    m_control->SetRange(24, 60);
    m_control->resize(293, 90); // 14 keys of 20 px, 13 px left over at the right
    m_control->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_control.get()));
    QCOMPARE(m_control->width(), 293);
}

void KeyboardWidgetTest::cleanup() {
    m_control.reset();
}

// A script of mouse actions over 24 keys from C (60) in 280 px, 90 px high; what they send.
void KeyboardWidgetTest::mouse_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<Messages>("expected");
    // p = left press, m = move with the left button, r = left release, R = right press,
    // u = right release; each with x,y.
    QTest::newRow("white key below the black keys")
        << "p10,80 r10,80" << Messages{0x00403C90, 0x00003C80};
    QTest::newRow("C# over C") << "p15,10 r15,10" << Messages{0x403D90, 0x3D80};
    QTest::newRow("C# over D") << "p25,59 r25,59" << Messages{0x403D90, 0x3D80};
    QTest::newRow("slide from C to D")
        << "p10,80 m30,80 r30,80" << Messages{0x403C90, 0x3C80, 0x403E90, 0x3E80};
    QTest::newRow("slide onto no key keeps the note") << "p10,80 m290,80" << Messages{0x403C90};
    QTest::newRow("release over no key releases")
        << "p10,80 m290,80 r290,80" << Messages{0x403C90, 0x3C80};
    QTest::newRow("release outside the control releases")
        << "p10,80 m-40,-30 r-40,-30" << Messages{0x403C90, 0x3C80};
    QTest::newRow("right click latches") << "R10,80 u10,80" << Messages{0x403C90};
    QTest::newRow("right click again releases")
        << "R10,80 u10,80 R10,80 u10,80" << Messages{0x403C90, 0x3C80};
    QTest::newRow("left click on a latched key releases it")
        << "R10,80 u10,80 p10,80 r10,80" << Messages{0x403C90, 0x3C80};
    QTest::newRow("press on no key sends nothing") << "p290,80 r290,80" << Messages{};
}

void KeyboardWidgetTest::mouse() {
    QFETCH(QString, script);
    QFETCH(Messages, expected);
    Sent sent(m_control.get());
    for (const QString& step : script.split(' ')) {
        const QStringList xy = step.mid(1).split(',');
        const QPoint pos(xy[0].toInt(), xy[1].toInt());
        switch (step[0].toLatin1()) {
        case 'p':
            Press(m_control.get(), pos);
            break;
        case 'm':
            Move(m_control.get(), pos);
            break;
        case 'r':
            Release(m_control.get(), pos);
            break;
        case 'R':
            Press(m_control.get(), pos, Qt::RightButton);
            break;
        case 'u':
            Release(m_control.get(), pos, Qt::RightButton);
            break;
        }
    }
    QCOMPARE(sent.messages, expected);
}

void KeyboardWidgetTest::channelNineSendsStatus0x99() {
    Sent sent(m_control.get());
    m_control->SetChannel(9);
    Press(m_control.get(), {10, 80});
    Release(m_control.get(), {10, 80});
    m_control->SetChannel(126); // a record track without a channel: unchanged
    Press(m_control.get(), {30, 80});
    QCOMPARE(sent.messages, (Messages{0x403C99, 0x3C89, 0x403E99}));
}

void KeyboardWidgetTest::computerKeysPlayByPhysicalPosition() {
    Sent sent(m_control.get());
    // Without key codes, by symbol: Z is the octave base (48), Q an octave above.
    QTest::keyPress(m_control.get(), Qt::Key_Z);
    QTest::keyRelease(m_control.get(), Qt::Key_Z);
    QTest::keyClick(m_control.get(), Qt::Key_S); // C#
    QTest::keyClick(m_control.get(), Qt::Key_U); // B, an octave above (71)
    // With key codes, the position counts, not the symbol: the key where Q is on a US layout
    // (code 24) gives 'A' on a French layout and still plays C an octave above the base.
    Key(m_control.get(), QEvent::KeyPress, Qt::Key_A, 24);
    Key(m_control.get(), QEvent::KeyRelease, Qt::Key_A, 24);
    // Shortcuts stay shortcuts.
    QTest::keyClick(m_control.get(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(sent.messages,
             (Messages{0x403090, 0x3080, 0x403190, 0x3180, 0x404790, 0x4780, 0x403C90, 0x3C80}));
}

void KeyboardWidgetTest::autoRepeatIsOneNote() {
    Sent sent(m_control.get());
    Key(m_control.get(), QEvent::KeyPress, Qt::Key_X, 53);
    for (int i = 0; i < 3; ++i) {
        Key(m_control.get(), QEvent::KeyRelease, Qt::Key_X, 53, true);
        Key(m_control.get(), QEvent::KeyPress, Qt::Key_X, 53, true);
    }
    QCOMPARE(sent.messages, (Messages{0x403290}));
    Key(m_control.get(), QEvent::KeyRelease, Qt::Key_X, 53);
    QCOMPARE(sent.messages, (Messages{0x403290, 0x3280}));
}

void KeyboardWidgetTest::octaveShiftKeepsTheHeldNote() {
    Sent sent(m_control.get());
    QSignalSpy shown(m_control.get(), &CKeyboardControl::wantsNoteShown);
    QTest::keyPress(m_control.get(), Qt::Key_Z);
    QTest::keyClick(m_control.get(), Qt::Key_PageUp);
    QCOMPARE(m_control->GetOctaveBase(), 60);
    QCOMPARE(shown.count(), 1);
    QTest::keyRelease(m_control.get(), Qt::Key_Z); // the note it started goes up
    QTest::keyClick(m_control.get(), Qt::Key_Z);
    for (int i = 0; i < 12; ++i)
        QTest::keyClick(m_control.get(), Qt::Key_PageDown);
    QCOMPARE(m_control->GetOctaveBase(), 0);
    QCOMPARE(sent.messages, (Messages{0x403090, 0x3080, 0x403C90, 0x3C80}));
}

void KeyboardWidgetTest::focusLossReleasesWhatIsHeld() {
    Sent sent(m_control.get());
    QTest::keyPress(m_control.get(), Qt::Key_Z);       // 48
    Press(m_control.get(), {30, 80});                  // 62 with the mouse
    Press(m_control.get(), {50, 80}, Qt::RightButton); // 64 latched
    QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(m_control.get(), &out);
    QCOMPARE(sent.messages, (Messages{0x403090, 0x403E90, 0x404090, 0x3080, 0x3E80}));
    QVERIFY(m_control->State().IsSounding(64)); // the latch stays
    // The releases that come later find nothing held.
    QTest::keyRelease(m_control.get(), Qt::Key_Z);
    Release(m_control.get(), {30, 80});
    QCOMPARE(sent.messages.size(), std::size_t(5));
}

void KeyboardWidgetTest::focusKeyWithArrowsAndSpace() {
    Sent sent(m_control.get());
    QCOMPARE(m_control->GetFocusKey(), 60);
    QTest::keyClick(m_control.get(), Qt::Key_Right);
    QTest::keyPress(m_control.get(), Qt::Key_Space);
    Key(m_control.get(), QEvent::KeyPress, Qt::Key_Space, 0, true);
    QTest::keyRelease(m_control.get(), Qt::Key_Space);
    QTest::keyClick(m_control.get(), Qt::Key_Down);
    QCOMPARE(m_control->GetFocusKey(), 49);
    QCOMPARE(sent.messages, (Messages{0x403D90, 0x3D80}));
}

// Sizes and ranges without a key width never crash and hit nothing.
void KeyboardWidgetTest::narrowAndEmptyRangesDrawAndHitNothing() {
    Sent sent(m_control.get());
    m_control->resize(13, 90); // fewer pixels than white keys
    QCoreApplication::processEvents();
    m_control->grab();
    Press(m_control.get(), {5, 80});
    m_control->resize(293, 90);
    m_control->SetRange(1, 49); // a range with no white key
    QCoreApplication::processEvents();
    m_control->grab();
    Press(m_control.get(), {5, 10});
    Release(m_control.get(), {5, 10});
    QVERIFY(sent.messages.empty());
}

void KeyboardWidgetTest::labelsShowOnlyWhenTheyFit() {
    m_control->SetLabels(true);
    m_control->resize(14 * 48, 200);
    QVERIFY(m_control->NumbersFit());
    QVERIFY(m_control->LettersFit());
    m_control->resize(14 * 8, 200); // keys too narrow for "127"
    QVERIFY(!m_control->NumbersFit());
    m_control->resize(14 * 48, 30); // too low for a line below the black keys
    QVERIFY(!m_control->LettersFit());
}

// Assistive technology sees one push button per key shown, named by note, whose press action
// plays the note for a moment.
void KeyboardWidgetTest::keysAreAccessibleButtons() {
    Sent sent(m_control.get());
    QAccessibleInterface* keyboard = QAccessible::queryAccessibleInterface(m_control.get());
    QVERIFY(keyboard);
    QCOMPARE(keyboard->text(QAccessible::Name), QString("Keyboard"));
    QCOMPARE(keyboard->childCount(), 24);
    QAccessibleInterface* c4 = keyboard->child(0);
    QAccessibleInterface* cSharp4 = keyboard->child(1);
    QVERIFY(c4 && cSharp4);
    QCOMPARE(c4->text(QAccessible::Name), QString("C4 (60)"));
    QCOMPARE(cSharp4->text(QAccessible::Name), QString("C#4 (61)"));
    QCOMPARE(c4->role(), QAccessible::Button);
    QCOMPARE(keyboard->indexOfChild(cSharp4), 1);
    QCOMPARE(c4->parent(), keyboard);
    QCOMPARE(keyboard->child(0), c4); // the same interface each time

    // Where a key is drawn, that key answers.
    const QRect d4 = m_control->KeyRect(62);
    QCOMPARE(keyboard
                 ->childAt(m_control->mapToGlobal(d4.bottomLeft() + QPoint(2, -2)).x(),
                           m_control->mapToGlobal(d4.bottomLeft() + QPoint(2, -2)).y())
                 ->text(QAccessible::Name),
             QString("D4 (62)"));
    QCOMPARE(keyboard->child(2)->rect().size(), d4.size());

    QAccessibleActionInterface* action = cSharp4->actionInterface();
    QVERIFY(action);
    QCOMPARE(action->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
    action->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(sent.messages, (Messages{0x403D90}));
    QVERIFY(cSharp4->state().pressed);
    QTRY_COMPARE(sent.messages, (Messages{0x403D90, 0x3D80}));
    QVERIFY(!cSharp4->state().pressed);

    // Scrolled away, a key is no longer a child.
    m_control->SetRange(24, 72);
    QVERIFY(!c4->isValid());
    QCOMPARE(keyboard->indexOfChild(c4), -1);
    QCOMPARE(keyboard->child(0)->text(QAccessible::Name), QString("C5 (72)"));
}

// ---- The window ---------------------------------------------------------------------------

void KeyboardWidgetTest::windowStartsOnTwoOctavesFromC() {
    CKeyboardWnd wnd(std::make_unique<LoggingHost>());
    QCOMPARE(wnd.windowTitle(), QString("Keyboard"));
    QCOMPARE(wnd.GetScrollBar()->minimum(), 0);
    QCOMPARE(wnd.GetScrollBar()->maximum(), 104);
    QCOMPARE(wnd.GetScrollBar()->value(), 48);
    QCOMPARE(wnd.GetControl()->GetFirstKey(), 48);
    QCOMPARE(wnd.GetControl()->GetKeyCount(), 24);
    QVERIFY(wnd.GetControl()->HasLabels());
    // The size it has when not maximized shows the two octaves comfortably.
    QVERIFY(wnd.GetControl()->sizeHint().width() >= 14 * 40);
}

void KeyboardWidgetTest::windowScrolls_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<uint>("code");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("shownFirst");
    QTest::addColumn<int>("shownCount");
    QTest::newRow("one step right") << 48 << uint(SB_LINEDOWN) << 50 << 49 << 25;
    QTest::newRow("page right") << 48 << uint(SB_PAGEDOWN) << 72 << 72 << 24;
    QTest::newRow("page left to 0") << 10 << uint(SB_PAGEUP) << 0 << 0 << 24;
    QTest::newRow("to the end") << 48 << uint(SB_BOTTOM) << 104 << 104 << 24;
}

void KeyboardWidgetTest::windowScrolls() {
    QFETCH(int, start);
    QFETCH(uint, code);
    QFETCH(int, first);
    QFETCH(int, shownFirst);
    QFETCH(int, shownCount);
    CKeyboardWnd wnd(std::make_unique<LoggingHost>());
    wnd.OnHScroll(SB_THUMBTRACK, start);
    wnd.OnHScroll(code, 0);
    QCOMPARE(wnd.GetFirstKey(), first);
    QCOMPARE(wnd.GetScrollBar()->value(), first);
    QCOMPARE(wnd.GetControl()->GetFirstKey(), shownFirst);
    QCOMPARE(wnd.GetControl()->GetKeyCount(), shownCount);
}

void KeyboardWidgetTest::scrollBarStepsSkipBlackKeys() {
    CKeyboardWnd wnd(std::make_unique<LoggingHost>());
    wnd.GetScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(wnd.GetFirstKey(), 50);
    QCOMPARE(wnd.GetScrollBar()->value(), 50);
    wnd.GetScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    QCOMPARE(wnd.GetFirstKey(), 48);
    QCOMPARE(wnd.GetScrollBar()->value(), 48);
    // The wheel over the keys steps a key at a time; small touchpad deltas add up.
    for (int i = 0; i < 4; ++i) {
        QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, -30), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(wnd.GetControl(), &wheel);
    }
    QCOMPARE(wnd.GetFirstKey(), 50);
    wnd.OnHScroll(SB_LINEUP, 0);
    // The focus key moved out of sight brings its octave into view.
    wnd.GetControl()->SetFocusKey(90);
    QCOMPARE(wnd.GetFirstKey(), 84);
}

void KeyboardWidgetTest::windowPlaysAndRecordsEveryNote() {
    auto owned = std::make_unique<LoggingHost>();
    LoggingHost* host = owned.get();
    CKeyboardWnd wnd(std::move(owned));
    wnd.resize(wnd.sizeHint());
    wnd.show();
    QVERIFY(QTest::qWaitForWindowExposed(&wnd));
    wnd.SetChannel(9);
    CKeyboardControl* control = wnd.GetControl();
    const QPoint c4 = control->KeyRect(60).center() + QPoint(0, control->height() / 3);
    Press(control, c4);
    Release(control, c4);
    QCOMPARE(host->sent, (Messages{0x403C99, 0x3C89}));
    QCOMPARE(host->recorded, host->sent);
}

void KeyboardWidgetTest::inputLightsKeysWithoutPlaying() {
    auto owned = std::make_unique<LoggingHost>();
    LoggingHost* host = owned.get();
    CKeyboardWnd wnd(std::move(owned));
    wnd.ShowInput(0x643C92);
    QVERIFY(wnd.GetControl()->State().IsPressed(60));
    wnd.ShowInput(0x003C92); // note-on with velocity 0: off
    QVERIFY(!wnd.GetControl()->State().IsPressed(60));
    QVERIFY(host->sent.empty());
}

void KeyboardWidgetTest::closingMinimizes() {
    QMdiArea area;
    auto* wnd = new CKeyboardWnd(std::make_unique<LoggingHost>());
    area.addSubWindow(wnd);
    area.show();
    wnd->showMaximized();
    QVERIFY(!wnd->close());
    QVERIFY(wnd->isMinimized());
    QCOMPARE(area.subWindowList().size(), 1);
    wnd->showMaximized();
    QVERIFY(wnd->isMaximized());
}

// Notes clicked while recording land in the take at the time since the recording started, on
// the input devices' clock; notes clicked while not recording only sound.
void KeyboardWidgetTest::takeReceivesKeyboardNotesInSimulatedTime() {
    TestDevicesOnly devices;
    CSimTimerService sim;
    CScopedTimerService scope(sim);
    CTestMidiOut port(sim.Clock());
    CTestMidiIn input;
    RegisterTestMidiIn("keyboard test input", &input);
    {
        QuietListener listener;
        CMidiOutWnd out;
        QVERIFY(out.CreateWithPort(&listener, &port));
        CMidiInWnd in;
        in.Create(out.GetSafeHwnd(), nullptr);
        CKeyboardWnd wnd(
            std::make_unique<CEngineKeyboardHost>([&out] { return &out; }, [&in] { return &in; }));
        wnd.resize(wnd.sizeHint());
        wnd.show();
        QVERIFY(QTest::qWaitForWindowExposed(&wnd));
        CKeyboardControl* control = wnd.GetControl();
        const QPoint c4 = control->KeyRect(60).center() + QPoint(0, control->height() / 3);
        const QPoint d4 = control->KeyRect(62).center() + QPoint(0, control->height() / 3);

        Press(control, d4); // not recording: only sounds
        Release(control, d4);
        sim.Advance(1000 * kMs + 500000);
        in.StartRecording(4, 4, 120, 3);
        sim.Advance(500 * kMs);
        Press(control, c4);
        sim.Advance(100 * kMs);
        input.SendNow(0x404090); // an input note between the keyboard's two
        sim.Advance(150 * kMs);
        Release(control, c4);
        DispatchPostedMessages();
        in.StopRecording();
        DispatchPostedMessages();

        std::vector<std::tuple<DWORD, int, int>> events;
        for (const CMidiEvent& e : in.GetTake()) {
            events.emplace_back(e.GetTime(), e.GetStatus(), e.GetData1());
            QCOMPARE(int(e.GetTrack()), 3);
        }
        // 500 ms at 120 beats per minute is 240 ticks, 600 ms 288, 750 ms 360.
        QCOMPARE(events, (std::vector<std::tuple<DWORD, int, int>>{
                             {240, 0x90, 60}, {288, 0x90, 64}, {360, 0x80, 60}}));
        const Messages played = port.Messages();
        QVERIFY(played.size() >= 4);
        QCOMPARE(Messages(played.begin(), played.begin() + 2), (Messages{0x403E90, 0x3E80}));
        QVERIFY(std::count(played.begin(), played.end(), DWORD(0x403C90)) == 1);
        QVERIFY(std::count(played.begin(), played.end(), DWORD(0x3C80)) == 1);
    }
    UnregisterTestMidiIn(&input);
    DispatchPostedMessages();
}

void KeyboardWidgetTest::frameWiresChannelInputAndKeyboardButton() {
    CapturingReporter reporter;
    FrameFixture f;
    QVERIFY(f.created);
    IKeyboardWnd* keyboard = CreateKeyboardWnd(*f.frame);
    QVERIFY(keyboard);
    f.frame->AttachKeyboardWnd(keyboard);
    auto* wnd = static_cast<CKeyboardWnd*>(keyboard->GetWindow());
    // The record track's channel.
    f.frame->SetRecordTrack(2);
    f.frame->SetTrackChannel(2, 10);
    QCOMPARE(int(wnd->GetControl()->GetChannel()), 9);
    // Input reaches the keys through the frame's events.
    emit f.frame->GetEngineEvents()->noteInput(0x404590);
    QVERIFY(wnd->GetControl()->State().IsLit(69));
    // Closed, it waits minimized; the Keyboard button brings it back maximized.
    wnd->close();
    QVERIFY(wnd->isMinimized());
    f.frame->OnShowKeyboard();
    QTRY_VERIFY(wnd->isMaximized());
    QCOMPARE(f.frame->GetMdiArea()->activeSubWindow(), wnd);

    // With the keyboard focused, Space plays its focus key, not the song.
    f.frame->show();
    QApplication::setActiveWindow(f.frame.get());
    QVERIFY(QTest::qWaitForWindowActive(f.frame.get()));
    wnd->GetControl()->setFocus();
    QTRY_VERIFY(wnd->GetControl()->hasFocus());
    QTest::keyPress(QApplication::focusWidget(), Qt::Key_Space);
    QVERIFY(wnd->GetControl()->State().IsPressed(wnd->GetControl()->GetFocusKey()));
    QTest::keyRelease(QApplication::focusWidget(), Qt::Key_Space);
    QCoreApplication::processEvents();
    QCOMPARE(f.midi->plays, 0);
}

QTEST_MAIN(KeyboardWidgetTest)
#include "keyboard_widget_test.moc"

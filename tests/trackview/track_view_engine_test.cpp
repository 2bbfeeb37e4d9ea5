// The Track View over the real engine in simulated time: what the user does in the view while
// a song plays reaches the output at once, and never moves the song position or disturbs the
// queue.
#include "shell_test_support.h"

#include "platform/messages.h"
#include "platform/midi_devices.h"
#include "platform/sim_timer.h"
#include "platform/test/test_midi_out.h"
#include "shell/transport_bar.h"
#include "trackview/frame_host.h"
#include "trackview/track_view.h"

#include <QApplication>
#include <QMouseEvent>
#include <QSettings>
#include <QtTest>

namespace {

constexpr std::int64_t kMs = 1000000;

struct EngineViewFixture {
    QTemporaryDir config;
    CSimTimerService sim;
    CScopedTimerService scope{sim};
    CTestMidiOut out{sim.Clock()};
    std::unique_ptr<CMainFrame> frame;
    CTrackView* view = nullptr;

    EngineViewFixture() {
        MidiPlatformOptions options;
        options.alsa = false;
        options.jack = false;
        options.ownInputPort = false;
        options.audioDriver = "none";
        SetMidiOptions(options);
        RescanMidiDevices();
        RegisterTestMidiOut("Test Out", &out);
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        QSettings(config.path() + "/Cantorix/cantorix.ini", QSettings::IniFormat)
            .setValue("Settings/OutputDevice", "Test Out");
        frame = std::make_unique<CMainFrame>(CreateMidiServices(), std::make_unique<FakePrompts>());
        created = frame->Create();
        view = static_cast<CTrackView*>(CreateTrackView(*frame));
        frame->AttachTrackView(view);
        frame->resize(1200, 800);
        frame->show();
        frame->MaximizeChild(view);
        QCoreApplication::processEvents();
    }
    ~EngineViewFixture() {
        frame.reset();
        DispatchPostedMessages();
        UnregisterTestMidiOut(&out);
    }

    // Fires expiries one at a time and drains the mailbox after each, for `limitNs` of
    // virtual time at most.
    void Run(std::int64_t limitNs) {
        const std::int64_t until = sim.NowNs() + limitNs;
        for (;;) {
            DispatchPostedMessages();
            const std::int64_t next = sim.NextDeadlineNs();
            if (next < 0 || next > until)
                break;
            sim.RunUntil(next);
        }
        DispatchPostedMessages();
    }

    std::vector<int> NoteOnKeys(int channel) const {
        std::vector<int> keys;
        for (DWORD m : out.Messages())
            if ((m & 0xFF) == DWORD(0x90 + channel - 1) && ((m >> 16) & 0x7F) != 0)
                keys.push_back(int((m >> 8) & 0x7F));
        return keys;
    }

    void Click(QPoint p) {
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent e(type, QPointF(p), QPointF(view->viewport()->mapToGlobal(p)),
                          Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::MouseButtons(Qt::LeftButton)
                                                           : Qt::MouseButtons(),
                          Qt::NoModifier);
            QApplication::sendEvent(view->viewport(), &e);
        }
    }
    QPoint Cell(int measure, int track) {
        const GridGeometry& g = view->Geometry();
        return QPoint(int(g.MeasureLeft(measure)) + g.MeasureWidth() / 2,
                      g.RowTop(track) + g.rowHeight / 2);
    }
    QPoint Property(ColumnKind column, int track) {
        return QPoint(view->Columns().ColumnLeft(int(column)) + 5,
                      view->Geometry().RowTop(track) + view->Geometry().rowHeight / 2);
    }

    bool created = false;
};

// One quarter note per beat for eight measures on tracks 1 (keys 60-91) and 2 (keys 30-61).
void AddScales(CSong& song) {
    for (int track = 1; track <= 2; ++track) {
        CTrack& t = *song.GetTrack(WORD(track));
        t.SetPlay();
        for (DWORD i = 0; i < 32; ++i) {
            const BYTE key = BYTE((track == 1 ? 60 : 30) + i);
            t.GetEventList().InsertSorted(CMidiEvent(i * 240, 0x90, key, 100, BYTE(track)));
            t.GetEventList().InsertSorted(CMidiEvent(i * 240 + 200, 0x80, key, 0, BYTE(track)));
        }
    }
}

std::vector<int> Keys(int from, int count) {
    std::vector<int> k;
    for (int i = 0; i < count; ++i)
        k.push_back(from + i);
    return k;
}

} // namespace

class TrackViewEngineTest : public QObject {
    Q_OBJECT
private slots:
    void clicksWhilePlayingLeaveTheQueueAlone();
    void playSwitchTakesEffectInAPlayingSong();
};

// Clicks in the grid and its header while the song plays: the position keeps following the
// beats, every note is still played once and in order, and the song ends as it was.
void TrackViewEngineTest::clicksWhilePlayingLeaveTheQueueAlone() {
    CapturingReporter reporter;
    EngineViewFixture e;
    QVERIFY(e.created);
    AddScales(*e.frame->GetSong());
    e.view->Relayout();
    e.frame->OnPlay();
    e.Run(5000 * kMs); // two and a half measures at 120
    const int measure = e.frame->GetTransportBar()->GetMeasure();
    QVERIFY(measure >= 3);
    e.Click(e.Cell(7, 2));
    e.Click(e.Cell(1, 0));
    e.Click(e.Cell(6, 1));
    QCOMPARE(e.frame->GetTransportBar()->GetMeasure(), measure);
    e.Run(30000 * kMs);
    QVERIFY(!e.frame->GetMidi()->IsPlaying());
    QCOMPARE(e.NoteOnKeys(1), Keys(60, 32));
    QCOMPARE(e.NoteOnKeys(2), Keys(30, 32));
    QCOMPARE(e.frame->GetSong()->GetTrack(1)->GetEventCount(), DWORD(64));
    QVERIFY(reporter.messages.empty());
    // Stopped, a click moves the position again.
    e.Click(e.Cell(5, 1));
    QCOMPARE(e.frame->GetTransportBar()->GetMeasure(), 5);
}

void TrackViewEngineTest::playSwitchTakesEffectInAPlayingSong() {
    CapturingReporter reporter;
    EngineViewFixture e;
    QVERIFY(e.created);
    AddScales(*e.frame->GetSong());
    e.view->Relayout();
    e.frame->OnPlay();
    e.Run(4000 * kMs - kMs); // two measures: eight notes on each track
    e.Click(e.Property(ColumnKind::Play, 2));
    QVERIFY(!e.frame->GetSong()->GetTrack(2)->GetPlay());
    e.Run(30000 * kMs);
    QCOMPARE(e.NoteOnKeys(1), Keys(60, 32));
    QVERIFY(e.NoteOnKeys(2).size() >= 8);
    QVERIFY(e.NoteOnKeys(2).size() <= 9);
}

QTEST_MAIN(TrackViewEngineTest)
#include "track_view_engine_test.moc"

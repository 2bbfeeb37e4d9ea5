// The frame over the real engine: the playback window on a test output, in simulated time,
// with the posted messages drained as the program's event loop does.
#include "shell_test_support.h"

#include "platform/messages.h"
#include "platform/midi_devices.h"
#include "platform/sim_timer.h"
#include "platform/test/test_midi_in.h"
#include "platform/test/test_midi_out.h"
#include "playback/midi_out_wnd.h"
#include "recording/midi_in_wnd.h"
#include "shell/engine_events.h"
#include "shell/ids.h"
#include "shell/panel.h"
#include "shell/transport_bar.h"

#include <QMenu>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

namespace {

constexpr std::int64_t kMs = 1000000;

// The program's devices without ALSA, JACK or sound: the silent built-in synth and a test
// output named "Test Out", chosen in the settings file.
struct EngineFixture {
    QTemporaryDir config;
    CSimTimerService sim;
    CScopedTimerService scope{sim};
    CTestMidiOut out{sim.Clock()};
    CTestMidiIn in;
    FakePrompts* prompts = nullptr;
    std::unique_ptr<CMainFrame> frame;

    EngineFixture() {
        MidiPlatformOptions options;
        options.alsa = false;
        options.jack = false;
        options.ownInputPort = false;
        options.audioDriver = "none";
        SetMidiOptions(options);
        RescanMidiDevices();
        RegisterTestMidiOut("Test Out", &out);
        RegisterTestMidiIn("Test In", &in);
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        qputenv("XDG_STATE_HOME", (config.path() + "/state").toUtf8());
        QSettings(config.path() + "/Cantorix/cantorix.ini", QSettings::IniFormat)
            .setValue("Settings/OutputDevice", "Test Out");
        auto p = std::make_unique<FakePrompts>();
        prompts = p.get();
        frame = std::make_unique<CMainFrame>(CreateMidiServices(), std::move(p));
        created = frame->Create();
    }
    ~EngineFixture() {
        frame.reset();
        DispatchPostedMessages();
        UnregisterTestMidiOut(&out);
        UnregisterTestMidiIn(&in);
    }

    // Fires expiries one at a time and drains the mailbox after each, for at most `limitNs`
    // of virtual time.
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

    int NoteOns() const {
        int n = 0;
        for (DWORD m : out.Messages())
            if ((m & 0xF0) == 0x90 && ((m >> 16) & 0x7F) != 0)
                ++n;
        return n;
    }

    bool created = false;
};

// Four quarter notes in measure 1 and one in measure 2 on track 1.
void AddMelody(CSong& song) {
    CTrack& t = *song.GetTrack(1);
    t.SetPlay();
    for (DWORD i = 0; i < 5; ++i) {
        t.GetEventList().InsertSorted(CMidiEvent(i * 240, 0x90, BYTE(60 + i), 100, 1));
        t.GetEventList().InsertSorted(CMidiEvent(i * 240 + 200, 0x80, BYTE(60 + i), 0, 1));
    }
}

} // namespace

class EngineTest : public QObject {
    Q_OBJECT
private slots:
    void playsToTheEndAndStops();
    void rewindDuringPlayback();
    void stopKeepsSongAsItWas();
    void recordsIntoTheRecordTrack();
    void recordWithoutRecordTrack();
    void failedOpenKeepsThruChannel();
    void engineEventsReachTheViews();
    void loopPlaysRoundUntilStopped();
};

// Loop on without a Track View: the whole song (two measures) goes round until Stop, and the
// position goes round with it.
void EngineTest::loopPlaysRoundUntilStopped() {
    CapturingReporter reporter;
    EngineFixture e;
    QVERIFY(e.created);
    CSong& song = *e.frame->GetSong();
    AddMelody(song);
    const DWORD events = song.GetTrack(1)->GetEventCount();
    e.frame->OnCommand(ID_SET_LOOP);
    e.frame->OnPlay();
    QStringList measures;
    connect(e.frame->GetEngineEvents(), &CEngineEvents::positionChanged, e.frame.get(),
            [&](int measure) { measures << QString::number(measure); });
    // Two measures last 4 s at 120: three passes started by 9 s.
    e.Run(9000 * kMs);
    QVERIFY(e.frame->GetMidi()->IsPlaying());
    QCOMPARE(e.NoteOns(), 12); // 5 + 5 + the first two of the third pass
    QCOMPARE(measures, (QStringList{"2", "1", "2", "1"}));
    e.frame->OnStop();
    QCOMPARE(song.GetTrackList().GetCount(), std::size_t(99));
    QCOMPARE(song.GetTrack(1)->GetEventCount(), events);
    QVERIFY(reporter.messages.empty());
}

void EngineTest::playsToTheEndAndStops() {
    CapturingReporter reporter;
    EngineFixture e;
    QVERIFY(e.created);
    QCOMPARE(e.frame->GetOutputMenu()->actions().at(e.frame->GetOutputPos())->text(),
             QString("Test Out"));
    QVERIFY(e.frame->GetMidiOut());
    QCOMPARE(e.frame->GetPlaybackBlock(), e.frame->GetMidiOut()->GetBlock());
    QVERIFY(e.frame->GetPlaybackBlock());
    AddMelody(*e.frame->GetSong());

    e.frame->OnPlay();
    QCOMPARE(e.frame->GetStatusLine()->Text(), QString("Playing..."));
    QVERIFY(!e.frame->GetAction(ID_FILE_OPEN)->isEnabled());
    e.Run(10000 * kMs);

    // Five notes at 120 beats per minute: the song ends within seconds of virtual time.
    QVERIFY(!e.frame->GetMidi()->IsPlaying());
    QCOMPARE(e.NoteOns(), 5);
    QCOMPARE(e.frame->GetStatusLine()->Text(), QString(" "));
    QVERIFY(e.frame->GetAction(ID_FILE_OPEN)->isEnabled());
    // The position moved one beat per beat: beat 1 of measure 2 was reached.
    QCOMPARE(e.frame->GetTransportBar()->GetMeasure(), 2);
    QVERIFY(reporter.messages.empty());
}

void EngineTest::rewindDuringPlayback() {
    EngineFixture e;
    QVERIFY(e.created);
    AddMelody(*e.frame->GetSong());
    e.frame->OnPlay();
    e.Run(700 * kMs);
    QVERIFY(e.frame->GetMidi()->IsPlaying());
    QVERIFY(e.frame->GetTransportBar()->GetBeat() > 1);
    e.frame->OnRewind();
    QVERIFY(!e.frame->GetMidi()->IsPlaying());
    QCOMPARE(e.frame->GetTransportBar()->PositionText(), QString("    001 : 01 : 000"));
    const int played = e.NoteOns();
    QVERIFY(played < 5);
    e.Run(5000 * kMs);
    // Nothing more plays after the stop.
    QCOMPARE(e.NoteOns(), played);
    QVERIFY(e.frame->GetAction(ID_EDIT_COPY)->isEnabled());
}

void EngineTest::stopKeepsSongAsItWas() {
    EngineFixture e;
    QVERIFY(e.created);
    CSong& song = *e.frame->GetSong();
    AddMelody(song);
    const std::size_t tracks = song.GetTrackList().GetCount();
    const DWORD events = song.GetTrack(1)->GetEventCount();
    e.frame->OnCommand(ID_SET_METRONOME);
    e.frame->OnPlay();
    e.Run(300 * kMs);
    e.frame->OnStop();
    QCOMPARE(song.GetTrackList().GetCount(), tracks);
    QCOMPARE(song.GetTrack(1)->GetEventCount(), events);
    QVERIFY(!song.IsChanged());
}

void EngineTest::recordsIntoTheRecordTrack() {
    CapturingReporter reporter;
    EngineFixture e;
    QVERIFY(e.created);
    CSong& song = *e.frame->GetSong();
    AddMelody(song);
    for (const auto& t : song.GetTrackList())
        t->ClearRecord();
    song.GetTrack(3)->SetRecord();
    song.SetChanged(FALSE);

    e.frame->OnRecord();
    QVERIFY(reporter.messages.empty());
    QVERIFY(e.frame->GetMidi()->IsRecording());
    QCOMPARE(e.frame->GetStatusLine()->Text(), QString("Recording..."));
    QVERIFY(!e.frame->GetAction(ID_EDIT_COPY)->isEnabled());
    QVERIFY(e.in.IsOpen());
    e.Run(100 * kMs);
    e.in.Send(MakeShortMsg(0x90, 72, 80), 500);
    e.in.Send(MakeShortMsg(0x80, 72, 0), 700);
    e.Run(500 * kMs);
    e.frame->OnStop();
    QVERIFY(!e.frame->GetMidi()->IsRecording());
    QVERIFY(!e.frame->GetMidi()->IsPlaying());
    QCOMPARE(e.frame->GetStatusLine()->Text(), QString(" "));
    // The take went into track 3; what was played was echoed to the output as well.
    QCOMPARE(song.GetTrack(3)->GetEventCount(), DWORD(2));
    const auto sent = e.out.Messages();
    QVERIFY(std::any_of(sent.begin(), sent.end(), [](DWORD m) {
        return (m & 0xF0) == 0x90 && ((m >> 8) & 0x7F) == 72 && ((m >> 16) & 0x7F) == 80;
    }));
    QVERIFY(song.IsChanged());
    QVERIFY(e.frame->GetAction(ID_EDIT_COPY)->isEnabled());
}

void EngineTest::recordWithoutRecordTrack() {
    CapturingReporter reporter;
    EngineFixture e;
    QVERIFY(e.created);
    CSong& song = *e.frame->GetSong();
    AddMelody(song);
    for (const auto& t : song.GetTrackList())
        t->ClearRecord();
    e.frame->OnRecord();
    QCOMPARE(reporter.Last(), std::string("Please select a track to record first."));
    // The output side stays armed, reported as playing, menus gray until Stop.
    QCOMPARE(e.frame->GetStatusLine()->Text(), QString("Playing..."));
    QVERIFY(!e.frame->GetAction(ID_FILE_NEW)->isEnabled());
    e.frame->OnStop();
    QVERIFY(e.frame->GetAction(ID_FILE_NEW)->isEnabled());
    QCOMPARE(song.GetTrackList().GetCount(), std::size_t(99));
}

void EngineTest::failedOpenKeepsThruChannel() {
    CapturingReporter reporter;
    EngineFixture e;
    QVERIFY(e.created);
    CSong& song = *e.frame->GetSong();
    e.frame->SetRecordTrack(3);
    QCOMPARE(e.frame->GetMidiIn()->GetThruChannel(), BYTE(3));
    QVERIFY(!song.GetTrack(1)->GetRecord());
    e.frame->SetTrackChannel(3, 9);
    QCOMPARE(e.frame->GetMidiIn()->GetThruChannel(), BYTE(9));
    e.frame->SetTrackChannel(2, 5); // not the record track
    QCOMPARE(e.frame->GetMidiIn()->GetThruChannel(), BYTE(9));
    e.frame->SetTrackChannel(3, 3);
    song.SetChanged(FALSE);
    e.prompts->openPaths = {(e.config.path() + "/missing.mid").toStdString()};
    e.frame->OnFileOpen();
    QCOMPARE(reporter.messages.size(), std::size_t(1));
    QCOMPARE(e.frame->GetSong(), &song);
    QCOMPARE(e.frame->GetMidiIn()->GetThruChannel(), BYTE(3));
}

// What a view hears through the engine-events object: the transport, beats and measures, the
// thru channel, input played, a merged take, a replaced song.
void EngineTest::engineEventsReachTheViews() {
    CapturingReporter reporter;
    EngineFixture e;
    QVERIFY(e.created);
    CEngineEvents* events = e.frame->GetEngineEvents();
    QSignalSpy started(events, &CEngineEvents::transportStarted);
    QSignalSpy stopped(events, &CEngineEvents::transportStopped);
    QSignalSpy beats(events, &CEngineEvents::beat);
    QSignalSpy moved(events, &CEngineEvents::positionChanged);
    QSignalSpy thru(events, &CEngineEvents::thruChannelChanged);
    QSignalSpy input(events, &CEngineEvents::noteInput);
    QSignalSpy merged(events, &CEngineEvents::takeMerged);
    QSignalSpy replaced(events, &CEngineEvents::songReplaced);

    AddMelody(*e.frame->GetSong());
    e.frame->OnPlay();
    e.Run(10000 * kMs);
    QCOMPARE(started.size(), 1);
    QCOMPARE(started.at(0).at(0).toBool(), false);
    QCOMPARE(stopped.size(), 1);
    // The start at 1:1, beats 2, 3, 4 of measure 1, then 1 of measure 2, a new measure.
    QVERIFY(beats.size() >= 5);
    QCOMPARE(beats.at(0).at(0).toInt(), 1);
    QCOMPARE(beats.at(0).at(1).toInt(), 1);
    QCOMPARE(beats.at(4).at(0).toInt(), 2);
    QCOMPARE(beats.at(4).at(1).toInt(), 1);
    QCOMPARE(moved.size(), 1);
    QCOMPARE(moved.at(0).at(0).toInt(), 2);

    e.frame->SetTrackChannel(1, 7);
    QCOMPARE(thru.size(), 1);
    QCOMPARE(thru.at(0).at(0).toInt(), 7);

    e.in.Send(0x403C90, 0);
    DispatchPostedMessages();
    QCOMPARE(input.size(), 1);
    QCOMPARE(input.at(0).at(0).toUInt(), 0x403C90u);

    e.frame->OnRecord();
    e.Run(100 * kMs);
    e.in.Send(0x403E90, 0);
    e.in.Send(0x003E80, 0);
    e.Run(100 * kMs);
    e.frame->OnStop();
    QCOMPARE(merged.size(), 1);
    QCOMPARE(merged.at(0).at(0).toInt(), 1);

    e.frame->OnRewind();
    QCOMPARE(moved.last().at(0).toInt(), 1);
    e.frame->GetSong()->SetChanged(FALSE);
    e.frame->OnFileNew();
    QCOMPARE(replaced.size(), 1);
    // The new song records on track 1, channel 1: thru follows it.
    QCOMPARE(thru.last().at(0).toInt(), 1);
    QVERIFY(reporter.messages.empty());
}

QTEST_MAIN(EngineTest)
#include "engine_test.moc"

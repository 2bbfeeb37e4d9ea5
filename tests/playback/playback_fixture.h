// A playback in simulated time: the simulated timer service, the test output stamping messages
// with virtual time, a playback window with a listener that records what the frame would see,
// and a loop that fires expiries and drains posted messages the way the program does.
#pragma once

#include "platform/messages.h"
#include "platform/sim_timer.h"
#include "platform/test/test_midi_out.h"
#include "playback/midi_out_wnd.h"
#include "song/song.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

constexpr std::int64_t kMs = 1000000;

struct RecordingListener : IPlaybackListener {
    CSong* song = nullptr;
    CMidiOutWnd* wnd = nullptr;
    int beeps = 0;
    std::vector<BOOL> beats;
    std::vector<BOOL> downbeats; // per beep: the first beat of its measure
    std::vector<std::int64_t> beatTimes;
    const CSimTimerService* sim = nullptr;
    int stops = 0;
    int songStops = 0;

    std::vector<std::int64_t> heardTimes; // per beep: when the output plays its beat
    void Beep() override {
        ++beeps;
        if (wnd) {
            downbeats.push_back(wnd->IsDownbeat());
            heardTimes.push_back(wnd->GetBeatHeardNs());
        }
    }
    std::vector<DWORD> loopBacks;
    std::size_t loopBackAtBeat = 0; // how many beats had come at the last loop back
    void LoopBack(DWORD tick) override {
        loopBacks.push_back(tick);
        loopBackAtBeat = beats.size();
    }
    void OnBeat(BOOL bFirst) override {
        beats.push_back(bFirst);
        if (sim)
            beatTimes.push_back(sim->NowNs());
    }
    // As the frame does: stop the song only while something runs.
    void StopTransport() override {
        ++stops;
        if (song && wnd && wnd->IsPlaying()) {
            song->Stop(wnd, nullptr);
            ++songStops;
        }
    }
};

class PlaybackTest : public ::testing::Test {
protected:
    PlaybackTest() : scope(sim), out(sim.Clock()) {
        DispatchPostedMessages(); // nothing of an earlier test may leak in
        song.InitNew();
        listener.song = &song;
        listener.wnd = &wnd;
        listener.sim = &sim;
        EXPECT_TRUE(wnd.CreateWithPort(&listener, &out));
    }
    ~PlaybackTest() override {
        if (wnd.IsPlaying())
            song.Stop(&wnd, nullptr);
        DispatchPostedMessages();
    }

    CTrack& Track(WORD n) { return *song.GetTrack(n); }
    void Add(WORD track, DWORD time, BYTE status, BYTE d1 = 0, BYTE d2 = 0) {
        Track(track).GetEventList().InsertSorted(CMidiEvent(time, status, d1, d2, BYTE(track)));
    }

    // Play from `start` as the frame's Play command does, then run until the playback ends
    // (or `untilNs` of virtual time passes). Returns the virtual time the start was posted.
    std::int64_t Play(DWORD start = 0, BOOL metronome = FALSE, LoopRange loop = {}) {
        EXPECT_TRUE(song.Play(
            &wnd, PlayRequest{.start = start, .metronome = metronome != FALSE, .loop = loop}));
        PostMessage(wnd.GetSafeHwnd(), WM_PLAYBACK_START, 0, 0);
        return sim.NowNs();
    }
    // Fires expiries one at a time and drains the mailbox after each, like the UI thread.
    void Run(std::int64_t untilNs = INT64_MAX) {
        for (;;) {
            DispatchPostedMessages();
            const std::int64_t next = sim.NextDeadlineNs();
            if (next < 0 || next > untilNs)
                break;
            sim.RunUntil(next);
        }
        DispatchPostedMessages();
    }

    std::vector<DWORD> Sent() const { return out.Messages(); }

    CSimTimerService sim;
    CScopedTimerService scope;
    CTestMidiOut out;
    CSong song;
    RecordingListener listener;
    CMidiOutWnd wnd;
};

// JACK MIDI ports through libjack. All our MIDI ports live on one client, named after the
// program ("Cantorix"; JACK numbers it "Cantorix-01" when a second copy runs), opened with the
// first port and closed with the last: the output port "Cantorix Output", the program's own
// input port "Cantorix Input" and one "Cantorix Recorder" port for each port recorded from
// (further ones of a kind are numbered "... 2", "... 3"). A port of ours is connected to the
// chosen port by its full name; the connection is checked before the open reports success, so
// a port list that changes meanwhile can neither send us to another port nor leave us
// unconnected.
//
// Sending: messages go into the port's queue (jack_timing.h) and the client's process callback
// (JACK's real-time thread) writes them into the port buffer. ShortMsg and LongMsg play at once,
// at frame 0 of the next period. ShortMsgAt and LongMsgAt (the playback's timer expiries) play
// at the frame of their time on the port's clock, the server's frames (PortClockNs), plus a
// fixed look-ahead of one period and a margin, so what arrives
// keeps the song's spacing to the frame with a constant latency, which the port announces as
// its capture latency for JACK-aware peers. A message whose time has passed goes out at frame 0
// (counted late, TakeLateCount); what does not fit a period's buffer waits for the next one in
// order. Reset plays what still waits for its frame at once, without its note-ons, so a stop
// is heard at once and no note starts after it; closing waits until everything queued has
// been written. The timer thread and the MIDI input threads may both send: a try-lock held only
// for the copy keeps them apart, and a sender that finds it taken answers MIDIERR_NOTREADY after
// a few rounds instead of waiting.
//
// Receiving: the client's process callback delivers each short message of the period on JACK's
// real-time thread, stamped with the time of its frame (not the moment the thread woke).
//
// When the server goes away, an open output answers MIDIERR_NODEVICE from then on; its Check
// says MIDIERR_NODEVICE also once the port it sends to went away.
#pragma once

#include "platform/midi_backend.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The server's frames as a clock (see jack_timing.h), read through our client, which stays open
// while this lives. For outputs that JACK itself runs, such as the built-in synthesizer on
// JACK audio: their messages are timed on the frames like those of our MIDI ports.
class IJackFrameClock {
public:
    virtual ~IJackFrameClock() = default;
    // The first frame of the period being processed, counted without wrapping as the frame
    // clock counts frames. Only from a JACK process callback (of any client of the server).
    virtual std::int64_t PeriodFirstFrame() const noexcept = 0;
    virtual std::uint32_t Rate() const noexcept = 0;
    // As IMidiOutPort::PortClockNs and ProgramClockNs; real-time safe, any thread.
    virtual std::int64_t FrameClockNs(std::int64_t timeNs) const noexcept = 0;
    virtual std::int64_t ProgramClockNs(std::int64_t frameClockNs) const noexcept = 0;
    // One period and a margin (JackLookAheadNs) for the server's period now.
    virtual std::int64_t LookAheadNs() const noexcept = 0;
};
// Null without a server.
std::shared_ptr<IJackFrameClock> OpenJackFrameClock(const std::string& clientName);

// Whether a server runs (asked through our client `clientName` when it is open).
bool JackServerRunning(const std::string& clientName = std::string());

// The MIDI ports of other clients, from one snapshot of the server's port list, sorted by name:
// the ports we can send to (their inputs) and the ports we can receive from (their outputs).
// Device names are "JACK: " and the full port name; ports of our own clients are left out.
std::vector<MidiOutEntry> ListJackOutputs(const std::string& clientName);
std::vector<MidiInEntry> ListJackInputs(const std::string& clientName);

// An output port of ours connected to `port` (a full port name). On failure null, and
// err is MIDIERR_NODEVICE when the port is not there or cannot be connected, MMSYSERR_NODRIVER
// without a server.
std::unique_ptr<IMidiOutPort> OpenJackOut(const std::string& port, const std::string& clientName,
                                          UINT& err);
// The same for receiving from `port`; the connection is made when the source is opened.
std::unique_ptr<IMidiInSource> MakeJackIn(const std::string& port, const std::string& clientName);
// The program's own input port `portName`, which other programs connect to; made when the
// source is opened.
std::unique_ptr<IMidiInSource> MakeJackOwnInput(const std::string& clientName,
                                                const std::string& portName);

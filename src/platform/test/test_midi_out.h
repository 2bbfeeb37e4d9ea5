// Deterministic test output: records every message it is given with the time it arrived.
#pragma once

#include "platform/clock.h"
#include "platform/midi_out.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include <string>

class CTestMidiOut;

// Makes `port` an output device named `name`, after the real ones (src/platform/test is a
// library for tests and benchmarks only). The object must outlive its registration and every
// open handle; unregistering it while open is a port that goes away.
UINT RegisterTestMidiOut(const std::string& name, CTestMidiOut* port);
UINT UnregisterTestMidiOut(CTestMidiOut* port);

class CTestMidiOut final : public IMidiOutPort {
public:
    struct Record {
        std::int64_t timeNs = 0;
        DWORD msg = 0;           // 0 for a long message
        std::vector<BYTE> bytes; // a long message's bytes; empty for a short message
    };

    // Storage for `capacity` records and `longBytes` bytes of long messages is allocated here,
    // so ShortMsg and LongMsg never allocate.
    explicit CTestMidiOut(const IClock& clock = SteadyClock::Instance(),
                          std::size_t capacity = 1 << 20, std::size_t longBytes = 1 << 23);

    UINT ShortMsg(DWORD msg) noexcept override;
    // Refuses (MMSYSERR_INVALPARAM) a message longer than the limit set, as a port that cannot
    // carry it in one go.
    UINT LongMsg(const BYTE* data, UINT size) noexcept override;
    UINT Reset() override;
    UINT Check() const noexcept override { return m_gone.load() ? MIDIERR_NODEVICE : 0; }
    std::int64_t LookAheadNs() const noexcept override { return m_lookAheadNs.load(); }
    bool PlayedAll() const noexcept override { return m_playedAll.load(); }
    std::int64_t PortClockNs(std::int64_t timeNs) const noexcept override {
        return std::int64_t(__int128(timeNs) * m_clockNum.load() / m_clockDen.load());
    }
    std::int64_t ProgramClockNs(std::int64_t portNs) const noexcept override {
        return std::int64_t(__int128(portNs) * m_clockDen.load() / m_clockNum.load());
    }

    // Plays as a port that places messages in time this much after it (see LookAheadNs).
    void SetLookAhead(std::int64_t ns) { m_lookAheadNs.store(ns); }
    // Says it still holds messages for their time (see PlayedAll) until told otherwise.
    void SetPlayedAll(bool all) { m_playedAll.store(all); }
    // Plays by a clock of its own that runs num/den as fast as the timer's (see PortClockNs).
    void SetClockRatio(std::int64_t num, std::int64_t den) {
        m_clockNum.store(num);
        m_clockDen.store(den);
    }
    // Makes the next `count` ShortMsg calls answer MIDIERR_NOTREADY (and record nothing).
    void FailNext(int count) { m_failNext.store(count); }
    // Long messages above `size` bytes are refused from now on.
    void SetLongLimit(std::size_t size) { m_longLimit.store(size); }
    // From now on every ShortMsg answers MIDIERR_NODEVICE, as a port whose server went away.
    void Disconnect() { m_gone.store(true); }

    // Records so far, oldest first (safe to call while another thread sends).
    std::vector<Record> Records() const;
    std::vector<DWORD> Messages() const;
    // The long messages so far, oldest first.
    std::vector<std::vector<BYTE>> LongMessages() const;
    std::size_t Count() const { return Records().size(); }
    int ResetCount() const { return m_resets; }
    std::size_t Dropped() const { return m_dropped.load(); }
    void Clear();

private:
    const IClock& m_clock;
    std::atomic<std::int64_t> m_lookAheadNs{0};
    std::atomic<bool> m_playedAll{true};
    std::atomic<std::int64_t> m_clockNum{1};
    std::atomic<std::int64_t> m_clockDen{1};
    struct Slot {
        std::int64_t timeNs;
        DWORD msg;
        std::uint32_t longAt; // where a long message's bytes begin in m_long
        std::uint32_t longSize;
        std::atomic<bool> ready{false};
    };
    // Claims a record's place; false (counted as dropped) when none is left.
    bool Claim(std::size_t* slot) noexcept;
    UINT Refusal() noexcept;
    std::unique_ptr<Slot[]> m_slots;
    std::size_t m_capacity;
    std::unique_ptr<BYTE[]> m_long;
    std::size_t m_longCapacity;
    std::atomic<std::size_t> m_longClaimed{0};
    std::atomic<std::size_t> m_longLimit{SIZE_MAX};
    std::atomic<std::size_t> m_claimed{0};
    std::atomic<std::size_t> m_dropped{0};
    std::atomic<int> m_failNext{0};
    std::atomic<bool> m_gone{false};
    int m_resets = 0;
};

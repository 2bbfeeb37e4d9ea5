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
        std::int64_t timeNs;
        DWORD msg;
    };

    // Storage for `capacity` records is allocated here, so ShortMsg never allocates.
    explicit CTestMidiOut(const IClock& clock = SteadyClock::Instance(),
                          std::size_t capacity = 1 << 20);

    UINT ShortMsg(DWORD msg) noexcept override;
    UINT Reset() override;
    UINT Check() const noexcept override { return m_gone.load() ? MIDIERR_NODEVICE : 0; }

    // Makes the next `count` ShortMsg calls answer MIDIERR_NOTREADY (and record nothing).
    void FailNext(int count) { m_failNext.store(count); }
    // From now on every ShortMsg answers MIDIERR_NODEVICE, as a port whose server went away.
    void Disconnect() { m_gone.store(true); }

    // Records so far, oldest first (safe to call while another thread sends).
    std::vector<Record> Records() const;
    std::vector<DWORD> Messages() const;
    std::size_t Count() const { return Records().size(); }
    int ResetCount() const { return m_resets; }
    std::size_t Dropped() const { return m_dropped.load(); }
    void Clear();

private:
    const IClock& m_clock;
    struct Slot {
        Record rec;
        std::atomic<bool> ready{false};
    };
    std::unique_ptr<Slot[]> m_slots;
    std::size_t m_capacity;
    std::atomic<std::size_t> m_claimed{0};
    std::atomic<std::size_t> m_dropped{0};
    std::atomic<int> m_failNext{0};
    std::atomic<bool> m_gone{false};
    int m_resets = 0;
};

#include "playback/loop_seam.h"

#include <algorithm>

namespace {

// What is followed per channel: controllers 0-127, then pitch bend, channel pressure and the
// program.
constexpr int kPitchBend = 128;
constexpr int kPressure = 129;
constexpr int kProgram = 130;
constexpr int kKinds = 131;

// Controllers that mean nothing alone, or do something other than hold a value: bank select
// (it takes effect with the next program change), data entry and the parameter numbers it
// writes to, and the channel mode messages.
bool IsFollowed(int controller) {
    switch (controller) {
    case 0:
    case 6:
    case 32:
    case 38:
        return false;
    default:
        return controller < 96 || (controller > 101 && controller < 120);
    }
}

// The value a channel has when the song never set it before the loop: the usual defaults of a
// General MIDI device, for the controllers that have one; -1 for the others.
int DefaultValue(int kind) {
    switch (kind) {
    case 1: // modulation
        return 0;
    case 7: // volume
        return 100;
    case 10: // pan
        return 64;
    case 11: // expression
        return 127;
    case 64: // sustain, portamento, sostenuto, soft, legato and hold pedals
    case 65:
    case 66:
    case 67:
    case 68:
    case 69:
        return 0;
    case kPitchBend:
        return 0x2000;
    case kPressure:
        return 0;
    default:
        return -1;
    }
}

QUEUEREC ResetRecord(int channel, int kind, int value, WORD track) {
    BYTE status;
    BYTE d1 = BYTE(value & 0x7F);
    BYTE d2 = 0;
    if (kind == kPitchBend) {
        status = 0xE0;
        d2 = BYTE((value >> 7) & 0x7F);
    } else if (kind == kPressure) {
        status = 0xD0;
    } else if (kind == kProgram) {
        status = 0xC0;
    } else {
        status = 0xB0;
        d1 = BYTE(kind);
        d2 = BYTE(value & 0x7F);
    }
    QUEUEREC r{};
    r.dwMessage = MakeShortMsg(BYTE(status | channel), d1, d2);
    r.wTrack = track;
    return r;
}

} // namespace

void CLoopSeam::Prepare(const CTrackList& tracks, const LoopRange& loop) {
    m_sounding.fill(0);
    m_resets.clear();
    if (loop.IsEmpty())
        return;
    // Per channel and kind: the last value before the loop, and the last inside it (-1: none).
    std::vector<int> before(16 * kKinds);
    std::vector<int> inside(16 * kKinds);
    for (const auto& track : tracks) {
        if (track->GetNumber() > MAX_TRACKS)
            continue;
        std::fill(before.begin(), before.end(), -1);
        std::fill(inside.begin(), inside.end(), -1);
        bool touched = false;
        const BYTE trackChannel = track->GetChannel();
        for (const CMidiEvent& e : static_cast<const CTrack&>(*track).GetEventList()) {
            if (e.GetTime() >= loop.end)
                break;
            if (e.HasBytes())
                continue;
            const BYTE status = e.GetStatus();
            if (status < 0x80 || status >= 0xF0)
                continue;
            // As the queue builder plays it: on the track's channel when it has one.
            const int channel =
                trackChannel != NO_CHANNEL ? (trackChannel - 1) & 0x0F : status & 0x0F;
            int kind;
            int value;
            switch (status & 0xF0) {
            case 0xB0:
                kind = e.GetData1() & 0x7F;
                if (!IsFollowed(kind))
                    continue;
                value = e.GetData2() & 0x7F;
                break;
            case 0xE0:
                kind = kPitchBend;
                value = (e.GetData1() & 0x7F) | ((e.GetData2() & 0x7F) << 7);
                break;
            case 0xD0:
                kind = kPressure;
                value = e.GetData1() & 0x7F;
                break;
            case 0xC0:
                kind = kProgram;
                value = e.GetData1() & 0x7F;
                break;
            default:
                continue;
            }
            const std::size_t i = std::size_t(channel) * kKinds + std::size_t(kind);
            if (e.GetTime() < loop.start) {
                before[i] = value;
            } else {
                inside[i] = value;
                touched = true;
            }
        }
        if (!touched)
            continue;
        for (int channel = 0; channel < 16; ++channel) {
            for (int kind = 0; kind < kKinds; ++kind) {
                const std::size_t i = std::size_t(channel) * kKinds + std::size_t(kind);
                if (inside[i] < 0)
                    continue;
                const int target = before[i] >= 0 ? before[i] : DefaultValue(kind);
                if (target >= 0 && target != inside[i])
                    m_resets.push_back(ResetRecord(channel, kind, target, track->GetNumber()));
            }
        }
    }
}

void CLoopSeam::Queued(const QUEUEREC& r) {
    const BYTE status = BYTE(r.dwMessage & 0xFF);
    const BYTE type = status & 0xF0;
    if (type != 0x90 && type != 0x80)
        return;
    const std::size_t key = std::size_t(status & 0x0F) * 128 + ((r.dwMessage >> 8) & 0x7F);
    const bool on = type == 0x90 && ((r.dwMessage >> 16) & 0x7F) != 0;
    if (on) {
        if (m_sounding[key] < 0xFF)
            ++m_sounding[key];
        m_track[key] = r.wTrack;
    } else if (m_sounding[key] > 0) {
        --m_sounding[key];
    }
}

void CLoopSeam::TakeSeam(std::vector<QUEUEREC>* out) {
    for (std::size_t key = 0; key < kKeys; ++key) {
        // One note off per note on: a device that stacks repeated notes ends every one.
        for (; m_sounding[key] > 0; --m_sounding[key]) {
            QUEUEREC r{};
            r.dwMessage = MakeShortMsg(BYTE(0x80 | (key / 128)), BYTE(key % 128), 0);
            r.wTrack = m_track[key];
            out->push_back(r);
        }
    }
    out->insert(out->end(), m_resets.begin(), m_resets.end());
}

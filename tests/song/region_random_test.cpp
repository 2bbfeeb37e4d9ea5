// Random songs under random sequences of region operations, checked after every step:
// - every track's list is in time order and its events carry the track's number;
// - tracks outside the operation's tracks are untouched;
// - no note on loses its note off, except where the editing rules allow it (below);
// - volume changes never turn a note on into a note off;
// - paste repeatedly does exactly what the same pastes one by one do;
// - a merged take keeps the order of its events, so every played note keeps its end.
//
// When may a note on be left without a note off (no note off of its key after it)?
// - It had none before (a key still held when a recording stopped).
// - It shared its note off with another note on of the same key (overlapping notes of one
//   key): clearing or re-keying the other note takes the shared note off along.
// - Cleared ticks held a note on of its key that shared its note off: once the shared note off
//   is gone with the first of those notes, the next one's matching note off is the following
//   note off of that key, which may be this note's own.
// - It was pasted from a note on that had none when it was copied, or from a take's note on
//   whose key was still held when the recording stopped.
// A note on that owned its note off alone keeps one through every operation.
//
// Set CANTORIX_SEED to replay one seed.
#include "region_test_util.h"
#include "song/adjust_region.h"
#include "song/measure_clip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <sstream>
#include <string>

namespace {

constexpr BYTE PRESENT = 0; // play-channel stamp of the song's events before a step
constexpr BYTE PASTED = 1;  // stamp of the clip's events, so pasted copies can be told apart
constexpr WORD LAST_USED_TRACK = 12;

std::string Text(const Events& events) {
    std::ostringstream os;
    for (const Ev& e : events)
        os << e << " ";
    return os.str();
}

enum class NoteState { Owning, Sharing, Dangling };

// What a note on was before a step. The event may be gone after the step, so its address only
// serves as a key.
struct NoteInfo {
    NoteState state;
    DWORD time;
    BYTE key;
};
using Notes = std::map<const CMidiEvent*, NoteInfo>;

struct Snapshot {
    std::vector<Events> contents; // index n - 1: track n
    std::vector<Notes> notes;
};

// Ticks an operation clears (none for copies and adjustments).
struct Cleared {
    bool any = false;
    DWORD from = 0, last = 0;
};

class RandomRegions {
public:
    explicit RandomRegions(unsigned seed) : m_rng(seed) {}

    void Run(int steps) {
        m_song.InitNew();
        RandomTimeSignature();
        for (WORD n = 1; n <= LAST_USED_TRACK; ++n)
            FillRandom(*m_song.GetTrack(n));
        FillRandom(*m_song.GetTrack(98));
        for (m_step = 0; m_step < steps && !::testing::Test::HasFailure(); ++m_step)
            Step();
    }

private:
    int Rand(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(m_rng); }

    void RandomTimeSignature() {
        static const WORD denominators[] = {1, 2, 4, 8, 16, 32, 64};
        m_song.SetTimeSignature(WORD(Rand(1, 16)), denominators[Rand(2, 4)]);
    }

    // Notes of a few keys (so that notes of one key overlap now and then), some held notes
    // without an end, some zero-length notes, and controllers.
    void FillRandom(CTrack& track) {
        const DWORD span = 12 * m_song.GetMeasureTicks();
        Events events;
        const int count = Rand(10, 40);
        for (int i = 0; i < count; ++i) {
            const DWORD t = DWORD(Rand(0, int(span)));
            const BYTE key = BYTE(Rand(58, 64));
            const int kind = Rand(0, 19);
            if (kind == 0) {
                events.push_back(On(t, key, BYTE(Rand(1, 127))));
            } else if (kind <= 3) {
                events.push_back(Cc(t, BYTE(Rand(0, 127))));
            } else {
                events.push_back(On(t, key, BYTE(Rand(1, 127))));
                const DWORD length = kind == 4 ? 0 : DWORD(Rand(1, 3 * m_song.GetMeasureTicks()));
                events.push_back(Rand(0, 1) ? Off(t + length, key) : Ev{t + length, 0x90, key, 0});
            }
        }
        std::stable_sort(events.begin(), events.end(),
                         [](const Ev& a, const Ev& b) { return a.time < b.time; });
        Fill(track, events);
    }

    WORD RandomTrack() { return WORD(Rand(0, 9) ? Rand(1, LAST_USED_TRACK) : Rand(95, 99)); }
    WORD RandomMeasure() { return WORD(Rand(1, 16)); }

    std::string Where() const {
        std::ostringstream os;
        os << "step " << m_step << " (" << m_what << ")";
        return os.str();
    }

    void Stamp() {
        for (WORD n = 1; n <= MAX_TRACKS; ++n)
            for (CMidiEvent& e : m_song.GetTrack(n)->GetEventList())
                e.SetPlayChannel(PRESENT);
        for (std::size_t i = 0; i < m_clip.GetListCount(); ++i)
            for (CMidiEvent& e : m_clip.GetList(i))
                e.SetPlayChannel(PASTED);
    }

    static Notes NotesOf(CEventList& list) {
        std::map<const CMidiEvent*, const CMidiEvent*> offOf;
        std::map<const CMidiEvent*, int> owners;
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (!it->IsNoteOn())
                continue;
            auto off = list.FindMatchingNoteOff(*it, it);
            const CMidiEvent* p = off == list.end() ? nullptr : &*off;
            offOf[&*it] = p;
            if (p)
                ++owners[p];
        }
        Notes out;
        for (auto [on, off] : offOf) {
            const NoteState state = !off              ? NoteState::Dangling
                                    : owners[off] > 1 ? NoteState::Sharing
                                                      : NoteState::Owning;
            out[on] = {state, on->GetTime(), on->GetData1()};
        }
        return out;
    }

    Snapshot Take() {
        Stamp();
        Snapshot s;
        for (WORD n = 1; n <= MAX_TRACKS; ++n) {
            CEventList& list = m_song.GetTrack(n)->GetEventList();
            s.contents.push_back(Contents(list));
            s.notes.push_back(NotesOf(list));
        }
        return s;
    }

    // allowed[n - 1]: how many pasted note ons of track n may lack a note off.
    void Check(const Snapshot& before, WORD firstTouched, WORD lastTouched,
               const std::vector<int>& allowed, Cleared cleared = {}) {
        SCOPED_TRACE(Where());
        for (WORD n = 1; n <= MAX_TRACKS; ++n) {
            SCOPED_TRACE("track " + std::to_string(n));
            CEventList& list = m_song.GetTrack(n)->GetEventList();
            ASSERT_TRUE(list.IsTimeOrdered());
            for (const CMidiEvent& e : list)
                ASSERT_EQ(e.GetTrack(), n);
            if (n < firstTouched || n > lastTouched) {
                ASSERT_EQ(Contents(list), before.contents[n - 1]);
                continue;
            }
            int pastedWithoutEnd = 0;
            for (auto [on, note] : NotesOf(list)) {
                if (note.state != NoteState::Dangling)
                    continue;
                if (on->GetPlayChannel() == PASTED) {
                    ++pastedWithoutEnd;
                    continue;
                }
                auto was = before.notes[n - 1].find(on);
                ASSERT_NE(was, before.notes[n - 1].end());
                if (was->second.state == NoteState::Owning) {
                    ASSERT_TRUE(SharedKeyCleared(before.notes[n - 1], on->GetData1(), cleared))
                        << "note on at " << on->GetTime() << " key " << int(on->GetData1())
                        << " lost its note off\nbefore: " << Text(before.contents[n - 1])
                        << "\nafter: " << Text(Contents(list));
                }
            }
            ASSERT_LE(pastedWithoutEnd, allowed[n - 1]);
        }
        for (std::size_t i = 0; i < m_clip.GetListCount(); ++i)
            ASSERT_TRUE(m_clip.GetList(i).IsTimeOrdered());
    }

    static bool SharedKeyCleared(const Notes& notes, BYTE key, Cleared cleared) {
        if (!cleared.any)
            return false;
        for (const auto& [on, note] : notes)
            if (note.state == NoteState::Sharing && note.key == key && note.time >= cleared.from &&
                note.time <= cleared.last)
                return true;
        return false;
    }

    Cleared RegionCleared(WORD firstMeasure, WORD lastMeasure) const {
        if (firstMeasure == 0 || lastMeasure < firstMeasure)
            return {};
        const DWORD m = m_song.GetMeasureTicks();
        return {true, (firstMeasure - 1) * m, lastMeasure * m - 1};
    }

    // Note ons of the region that have no note off: they are copied without one.
    void CountCopiedWithoutEnd(const Snapshot& before, WORD firstTrack, WORD firstMeasure,
                               WORD lastMeasure) {
        m_copiedWithoutEnd.assign(m_clip.GetListCount(), 0);
        if (firstMeasure == 0 || lastMeasure < firstMeasure)
            return;
        const DWORD m = m_song.GetMeasureTicks();
        const DWORD from = (firstMeasure - 1) * m, to = lastMeasure * m - 1;
        for (std::size_t i = 0; i < m_clip.GetListCount(); ++i)
            for (const auto& [on, note] : before.notes[firstTrack - 1 + i])
                if (note.state == NoteState::Dangling && note.time >= from && note.time <= to)
                    ++m_copiedWithoutEnd[i];
    }

    void PasteChecked(WORD track, DWORD measure, BOOL& ok) {
        PasteChecked(m_clip, m_copiedWithoutEnd, track, measure, ok);
    }

    // withoutEnd[i]: note ons of the clip's list i that have no note off.
    void PasteChecked(CMeasureClip& clip, const std::vector<int>& withoutEnd, WORD track,
                      DWORD measure, BOOL& ok) {
        const Snapshot before = Take();
        std::vector<int> allowed(MAX_TRACKS, 0);
        for (std::size_t i = 0; i < clip.GetListCount() && track + i <= MAX_TRACKS; ++i)
            allowed[track + i - 1] = withoutEnd[i];
        ok = clip.Paste(m_song, track, measure);
        Cleared cleared;
        if (clip.GetLength()) {
            cleared = {true, (measure - 1) * m_song.GetMeasureTicks(), 0};
            cleared.last = cleared.from + clip.GetLength() - 1;
        }
        Check(before, track, MAX_TRACKS, allowed, cleared);
    }

    // A recorded take merged into a track: events in the order they were played, with keys
    // struck and released in one tick, re-struck in one tick, and some still held at the end.
    void MergeTake(WORD track, WORD measure) {
        CTrack take;
        Events events;
        std::vector<bool> held(128, false);
        DWORD t = 0;
        const int count = Rand(0, 30);
        for (int i = 0; i < count; ++i) {
            t += DWORD(Rand(0, 3) ? Rand(0, 300) : 0);
            const BYTE key = BYTE(Rand(58, 62));
            if (Rand(0, 5) == 0) {
                events.push_back(Cc(t, BYTE(Rand(0, 127))));
                continue;
            }
            events.push_back(held[key] ? Off(t, key) : On(t, key));
            held[key] = !held[key];
        }
        Fill(take, events);
        int withoutEnd = 0;
        CEventList& list = take.GetEventList();
        for (auto it = list.begin(); it != list.end(); ++it) {
            it->SetPlayChannel(PASTED);
            if (it->IsNoteOn() && list.FindMatchingNoteOff(*it, it) == list.end())
                ++withoutEnd;
        }
        CMeasureClip merge(FALSE);
        merge.AddTakeList(take);
        BOOL ok = FALSE;
        PasteChecked(merge, {withoutEnd}, track, measure, ok);
        ASSERT_TRUE(ok);
    }

    void Step() {
        WORD first = RandomTrack(), last = WORD(first + Rand(-1, 4));
        WORD firstMeasure = RandomMeasure(), lastMeasure = WORD(firstMeasure + Rand(-1, 3));
        const int op = Rand(0, 9);
        std::ostringstream what;
        what << "op " << op << " tracks " << first << "-" << last << " measures " << firstMeasure
             << "-" << lastMeasure << " in " << m_song.GetTimeSignature().numerator << "/"
             << m_song.GetTimeSignature().denominator;
        m_what = what.str();

        const std::vector<int> none(MAX_TRACKS, 0);
        if (op <= 2) {
            const Snapshot before = Take();
            if (op == 0)
                m_clip.CopyRegion(m_song, first, last, firstMeasure, lastMeasure);
            else if (op == 1)
                m_clip.CutLeaveHole(m_song, first, last, firstMeasure, lastMeasure);
            else
                m_clip.CutDeleteHole(m_song, first, last, firstMeasure, lastMeasure);
            CountCopiedWithoutEnd(before, first, firstMeasure, lastMeasure);
            Check(before, op == 0 ? 1 : first, op == 0 ? 0 : last, none,
                  op == 0 ? Cleared{} : RegionCleared(firstMeasure, lastMeasure));
        } else if (op == 3) {
            BOOL ok = FALSE;
            PasteChecked(first, firstMeasure, ok);
            ASSERT_TRUE(ok);
        } else if (op == 4) {
            PasteRepeatedly(first, firstMeasure, DWORD(Rand(0, 3)));
        } else if (op <= 6) {
            const Snapshot before = Take();
            std::size_t noteOns = 0;
            for (WORD n = 1; n <= MAX_TRACKS; ++n)
                for (const CMidiEvent& e : m_song.GetTrack(n)->GetEventList())
                    noteOns += e.IsNoteOn();
            const std::int16_t amount = std::int16_t(Rand(0, 1) ? Rand(1, 127) : Rand(-127, -1));
            const WORD mode = op == 5 ? ADJUST_VOLUME : ADJUST_PITCH;
            AdjustRegion(m_song, first, last, firstMeasure, lastMeasure, mode,
                         op == 5 ? AdjustAmounts{amount, 0} : AdjustAmounts{0, amount});
            Check(before, first, last, none);
            std::size_t after = 0;
            for (WORD n = 1; n <= MAX_TRACKS; ++n)
                for (const CMidiEvent& e : m_song.GetTrack(n)->GetEventList())
                    after += e.IsNoteOn();
            ASSERT_EQ(after, noteOns) << Where();
        } else if (op == 7) {
            RandomTimeSignature();
        } else if (op == 8) {
            MergeTake(first, firstMeasure);
        } else {
            // Copy the same region of other tracks, to paste them elsewhere next.
            const Snapshot before = Take();
            m_clip.CopyRegion(m_song, first, last, firstMeasure, lastMeasure);
            CountCopiedWithoutEnd(before, first, firstMeasure, lastMeasure);
        }
    }

    // The same pastes one by one, each checked, against the whole loop on a copy of the song.
    void PasteRepeatedly(WORD track, WORD measure, DWORD count) {
        CSong copy;
        copy.InitNew();
        copy.SetTimeSignature(m_song.GetTimeSignature().numerator,
                              m_song.GetTimeSignature().denominator);
        Stamp();
        for (WORD n = 1; n <= MAX_TRACKS; ++n)
            copy.GetTrack(n)->GetEventList() = m_song.GetTrack(n)->GetEventList();
        const BOOL whole = m_clip.PasteRepeatedly(copy, track, measure, count);

        const DWORD step = m_clip.GetMeasureCount(m_song);
        BOOL ok = TRUE;
        for (DWORD i = 0; i < count && ok; ++i) {
            PasteChecked(track, measure + i * step, ok);
            if (::testing::Test::HasFatalFailure())
                return;
        }
        ASSERT_EQ(whole, ok) << Where();
        for (WORD n = 1; n <= MAX_TRACKS; ++n) {
            // Stamps differ only where a later paste re-stamped; compare what the song holds.
            ASSERT_EQ(Contents(copy.GetTrack(n)->GetEventList()),
                      Contents(m_song.GetTrack(n)->GetEventList()))
                << Where() << " track " << n;
        }
    }

    std::mt19937 m_rng;
    CSong m_song;
    CMeasureClip m_clip;
    std::vector<int> m_copiedWithoutEnd;
    int m_step = 0;
    std::string m_what;
};

TEST(RegionRandom, OperationsKeepTimeOrderTracksAndNoteEnds) {
    std::vector<unsigned> seeds = {1, 2, 3, 4, 5, 6, 7, 8};
    if (const char* s = std::getenv("CANTORIX_SEED"))
        seeds = {unsigned(std::strtoul(s, nullptr, 10))};
    for (unsigned seed : seeds) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " (CANTORIX_SEED=" + std::to_string(seed) +
                     " replays it)");
        RandomRegions(seed).Run(300);
        if (HasFailure())
            return;
    }
}

} // namespace

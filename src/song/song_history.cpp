/*
 * Implements undo by comparison. Commit checks the song against a snapshot per slot in m_current
 * (slot 0 the conductor, 1 to MAX_TRACKS the tracks) and the tempo and meter in m_currentSong. It
 * records a Step with before and after states of only the slots that differ; snapshots are shared
 * pointers, so one step's after state is the next step's before state. Undo and Redo move m_index
 * through m_steps and write states back through Apply, keeping m_current equal to the song, while
 * Trim drops old steps and m_saved follows the index that matches the file.
 */
#include "song/song_history.h"

#include "song/song.h"
#include "song/track.h"

#include <algorithm>
#include <limits>

namespace {

// Value of m_saved when no index matches the file; m_index never reaches it, so IsAtSavedState is
// then false.
constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
// The conductor's events are kept in the slot before track 1.
constexpr int kConductor = 0;

// The event's content, with the bytes of kept meta and system-exclusive events; not the
// channel a playback stamped on it.
bool SameEvent(const CMidiEvent& a, const CMidiEvent& b) {
    if (a.GetTime() != b.GetTime() || a.GetStatus() != b.GetStatus() ||
        a.GetData1() != b.GetData1() || a.GetData2() != b.GetData2() ||
        a.GetTrack() != b.GetTrack() || a.HasBytes() != b.HasBytes())
        return false;
    const auto x = a.GetBytes();
    const auto y = b.GetBytes();
    return std::equal(x.begin(), x.end(), y.begin(), y.end());
}

bool SameEvents(const CEventList& a, const CEventList& b) {
    // The count check comes first, since the three-iterator std::equal assumes b is at least as
    // long as a.
    return a.GetCount() == b.GetCount() && std::equal(a.begin(), a.end(), b.begin(), SameEvent);
}

} // namespace

struct CSongHistory::TrackState {
    BOOL record = FALSE;
    BOOL play = FALSE;
    BYTE channel = NO_CHANNEL;
    WORD instrument = 0;
    std::string name;
    CEventList events;

    // Properties only: events are compared separately with SameEvents.
    bool SamePropertiesAs(const TrackState& o) const {
        return record == o.record && play == o.play && channel == o.channel &&
               instrument == o.instrument && name == o.name;
    }
    bool SameProperties(const CTrack& t) const {
        return record == t.GetRecord() && play == t.GetPlay() && channel == t.GetChannel() &&
               instrument == t.GetInstrument() && name == t.GetName();
    }
};

struct CSongHistory::SongState {
    WORD tempo = DEFAULT_TEMPO;
    TimeSignature timeSig;

    bool operator==(const SongState& o) const {
        return tempo == o.tempo && timeSig.numerator == o.timeSig.numerator &&
               timeSig.denominator == o.timeSig.denominator;
    }
};

struct CSongHistory::Step {
    struct TrackChange {
        int track;
        TrackPtr before;
        TrackPtr after;
    };
    std::string label;
    std::vector<TrackChange> tracks;
    SongState before;
    SongState after;

    // Counts both sides of every change even when a snapshot is shared with a neighbouring step,
    // so the bound in Trim can count an event list twice.
    std::size_t EventCount() const {
        std::size_t n = 0;
        for (const TrackChange& c : tracks)
            n += c.before->events.GetCount() + c.after->events.GetCount();
        return n;
    }
    // A change of the tempo (with the tempo events it moved), and of nothing else.
    bool TempoOnly() const {
        // Needs a tempo change under an unchanged meter; the conductor may change, and other
        // tracks may change their events but not their properties.
        if (before.tempo == after.tempo || before.timeSig.numerator != after.timeSig.numerator ||
            before.timeSig.denominator != after.timeSig.denominator)
            return false;
        for (const TrackChange& c : tracks)
            if (c.track != 0 && !c.before->SamePropertiesAs(*c.after))
                return false;
        return true;
    }
};

CSongHistory::CSongHistory(std::size_t maxSteps, std::size_t maxEvents)
    : m_currentSong(std::make_unique<SongState>()), m_maxSteps(std::max<std::size_t>(1, maxSteps)),
      m_maxEvents(maxEvents) {}

CSongHistory::~CSongHistory() = default;

CSongHistory::TrackPtr CSongHistory::Capture(const CSong& song, int track) {
    auto state = std::make_shared<TrackState>();
    // The conductor has only events; its properties stay at their defaults, so SamePropertiesAs
    // always holds for slot 0.
    if (track == kConductor) {
        state->events = song.GetConductor();
    } else if (const CTrack* t = song.GetTrack(WORD(track))) {
        state->record = t->GetRecord();
        state->play = t->GetPlay();
        state->channel = t->GetChannel();
        state->instrument = t->GetInstrument();
        state->name = t->GetName();
        state->events = t->GetEventList();
    }
    return state;
}

void CSongHistory::Restore(CSong& song, int track, const TrackState& state) {
    if (track == kConductor) {
        song.GetConductor() = state.events;
        return;
    }
    CTrack* t = song.GetTrack(WORD(track));
    if (!t)
        return;
    if (state.record)
        t->SetRecord();
    else
        t->ClearRecord();
    if (state.play)
        t->SetPlay();
    else
        t->ClearPlay();
    t->SetChannel(state.channel, FALSE);
    t->SetInstrument(state.instrument);
    t->SetName(state.name);
    t->GetEventList() = state.events;
}

void CSongHistory::Reset(const CSong& song) {
    m_steps.clear();
    m_index = 0;
    // 0: the state just taken, before any step, counts as the one on disk.
    m_saved = 0;
    m_storedEvents = 0;
    // One slot per track number plus slot 0 for the conductor, so m_current[n] holds track n.
    m_current.assign(MAX_TRACKS + 1, nullptr);
    for (int n = kConductor; n <= MAX_TRACKS; ++n)
        m_current[n] = Capture(song, n);
    m_currentSong->tempo = song.GetTempo();
    m_currentSong->timeSig = song.GetTimeSignature();
}

bool CSongHistory::Commit(const CSong& song, const std::string& label) {
    // The song as it is now becomes the start, so this commit then finds nothing changed and
    // returns false.
    if (m_current.empty())
        Reset(song);
    auto step = std::make_unique<Step>();
    if (!SameEvents(m_current[kConductor]->events, song.GetConductor()))
        step->tracks.push_back({kConductor, m_current[kConductor], Capture(song, kConductor)});
    for (int n = 1; n <= MAX_TRACKS; ++n) {
        const CTrack* t = song.GetTrack(WORD(n));
        const TrackPtr& was = m_current[n];
        // A missing track is skipped; properties are compared before the costlier event
        // comparison.
        if (!t || (was->SameProperties(*t) && SameEvents(was->events, t->GetEventList())))
            continue;
        step->tracks.push_back({n, was, Capture(song, n)});
    }
    step->before = *m_currentSong;
    step->after.tempo = song.GetTempo();
    step->after.timeSig = song.GetTimeSignature();
    // Nothing differs: no step is made, and the redo steps stay.
    if (step->tracks.empty() && step->before == step->after)
        return false;

    // Later steps cannot be redone after a new change.
    for (std::size_t i = m_index; i < m_steps.size(); ++i)
        m_storedEvents -= m_steps[i]->EventCount();
    m_steps.resize(m_index);
    // A saved state after the dropped steps can no longer be reached.
    if (m_saved != kNone && m_saved > m_index)
        m_saved = kNone;

    // The snapshot moves forward before the merge check, so both paths below leave m_current equal
    // to the song.
    for (const Step::TrackChange& c : step->tracks)
        m_current[c.track] = c.after;
    *m_currentSong = step->after;

    // Tempo clicks in a row are one change, unless the first of them is the saved state.
    if (label.empty() && step->TempoOnly() && m_index > 0 && m_steps[m_index - 1]->TempoOnly() &&
        m_steps[m_index - 1]->label == "Tempo" && m_saved != m_index) {
        Step& last = *m_steps[m_index - 1];
        m_storedEvents -= last.EventCount();
        last.after = step->after;
        // A track already in the last step keeps that step's before state and takes the new after
        // state, so the merged step spans both clicks.
        for (Step::TrackChange& c : step->tracks) {
            auto same =
                std::find_if(last.tracks.begin(), last.tracks.end(),
                             [&](const Step::TrackChange& l) { return l.track == c.track; });
            if (same != last.tracks.end())
                same->after = c.after;
            else
                last.tracks.push_back(c);
        }
        m_storedEvents += last.EventCount();
        // No step was added, so m_index stays; Trim runs because the event count may have grown.
        Trim();
        return true;
    }

    if (!label.empty()) {
        step->label = label;
    } else if (step->TempoOnly()) {
        step->label = "Tempo";
    } else if (step->tracks.empty()) {
        step->label = "Time Signature";
    } else if (step->tracks.size() == 1) {
        const TrackState& a = *step->tracks[0].before;
        const TrackState& b = *step->tracks[0].after;
        // Changed events decide first; otherwise the first differing property in this order names
        // the step, and the record flag is what is left.
        if (!SameEvents(a.events, b.events))
            step->label = "Edit";
        else if (a.name != b.name)
            step->label = "Track Name";
        else if (a.instrument != b.instrument)
            step->label = "Instrument";
        else if (a.channel != b.channel)
            step->label = "Channel";
        else if (a.play != b.play)
            step->label = "Play";
        else
            step->label = "Record Track";
    } else {
        // Record Track only when every changed track toggled its record flag and kept its events;
        // its other properties are not compared.
        bool recordOnly = true;
        for (const Step::TrackChange& c : step->tracks)
            recordOnly = recordOnly && c.before->record != c.after->record &&
                         SameEvents(c.before->events, c.after->events);
        step->label = recordOnly ? "Record Track" : "Edit";
    }
    m_storedEvents += step->EventCount();
    m_steps.push_back(std::move(step));
    ++m_index;
    Trim();
    return true;
}

void CSongHistory::Trim() {
    // At least one step stays, even when it alone exceeds maxEvents.
    while (m_steps.size() > 1 && (m_steps.size() > m_maxSteps || m_storedEvents > m_maxEvents)) {
        m_storedEvents -= m_steps.front()->EventCount();
        m_steps.erase(m_steps.begin());
        // Every index shifts down with the erased front step; a saved index of 0 named the state
        // before that step, which is now gone.
        --m_index;
        if (m_saved == 0)
            m_saved = kNone;
        else if (m_saved != kNone)
            --m_saved;
    }
}

std::string CSongHistory::UndoLabel() const {
    return CanUndo() ? m_steps[m_index - 1]->label : std::string();
}

std::string CSongHistory::RedoLabel() const {
    return CanRedo() ? m_steps[m_index]->label : std::string();
}

void CSongHistory::Apply(CSong& song, const Step& step, bool forward) {
    // Setting the tempo or the time signature also edits tempo and meter events; the step's
    // own lists, restored after, are what the song held. Only what differs is set, so events
    // outside the step stay as they are.
    const SongState& s = forward ? step.after : step.before;
    if (song.GetTempo() != s.tempo)
        song.SetTempo(s.tempo);
    const TimeSignature& ts = song.GetTimeSignature();
    if (ts.numerator != s.timeSig.numerator || ts.denominator != s.timeSig.denominator)
        song.SetTimeSignature(s.timeSig.numerator, s.timeSig.denominator);
    *m_currentSong = s;
    // m_current follows the song, so the next Commit compares against the restored state.
    for (const Step::TrackChange& c : step.tracks) {
        const TrackPtr& state = forward ? c.after : c.before;
        Restore(song, c.track, *state);
        m_current[c.track] = state;
    }
}

bool CSongHistory::Undo(CSong& song) {
    if (!CanUndo())
        return false;
    // The index drops first, so the step undone is the last one done.
    --m_index;
    Apply(song, *m_steps[m_index], false);
    // Set after Apply, which may have marked the song changed through SetTempo or
    // SetTimeSignature.
    song.SetChanged(IsAtSavedState() ? FALSE : TRUE);
    return true;
}

bool CSongHistory::Redo(CSong& song) {
    if (!CanRedo())
        return false;
    Apply(song, *m_steps[m_index], true);
    ++m_index;
    song.SetChanged(IsAtSavedState() ? FALSE : TRUE);
    return true;
}

void CSongHistory::MarkSaved() {
    m_saved = m_index;
}

void CSongHistory::ForgetSavedState() {
    m_saved = kNone;
}

bool CSongHistory::IsAtSavedState() const {
    // kNone never equals m_index, so after ForgetSavedState or a trimmed saved state this stays
    // false until MarkSaved.
    return m_saved == m_index;
}

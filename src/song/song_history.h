// Undo and redo for a song. The history keeps a copy of what the song held at its last step;
// after each change the caller commits, and the history compares the song with that copy to
// find the tracks and settings that changed, so no edit needs to describe itself. A step
// holds the before and after state of just those tracks (shared with the copy, not doubled).
//
// The history is bounded: at most `maxSteps` steps and `maxEvents` events kept in steps;
// the oldest steps go first, the newest step is always kept.
#pragma once

#include "song/event_list.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class CSong;

class CSongHistory {
public:
    static constexpr std::size_t kDefaultMaxSteps = 100;
    static constexpr std::size_t kDefaultMaxEvents = 4'000'000;

    explicit CSongHistory(std::size_t maxSteps = kDefaultMaxSteps,
                          std::size_t maxEvents = kDefaultMaxEvents);
    ~CSongHistory();
    CSongHistory(const CSongHistory&) = delete;
    CSongHistory& operator=(const CSongHistory&) = delete;

    // Forgets every step and takes `song` as it is now as the saved state.
    void Reset(const CSong& song);

    // Records what changed since the last step as one step named `label` (a name derived from
    // what changed when empty). False when nothing changed. Redo steps are dropped. Tempo
    // changes in a row make one step.
    bool Commit(const CSong& song, const std::string& label = {});

    bool CanUndo() const { return m_index > 0; }
    bool CanRedo() const { return m_index < m_steps.size(); }
    // The name of the step that Undo / Redo would take back / do again; empty when none.
    std::string UndoLabel() const;
    std::string RedoLabel() const;
    // Puts the song back as it was before / after that step and sets its changed flag from
    // the saved state. False when there is nothing to undo / redo.
    bool Undo(CSong& song);
    bool Redo(CSong& song);

    // The song as it is now is what is on disk.
    void MarkSaved();
    // No state of the history is on disk (a song restored after a crash).
    void ForgetSavedState();
    // Whether the song is as it was last saved (or loaded).
    bool IsAtSavedState() const;

    std::size_t GetStepCount() const { return m_steps.size(); }
    std::size_t GetStoredEventCount() const { return m_storedEvents; }

private:
    struct TrackState;
    struct SongState;
    struct Step;
    using TrackPtr = std::shared_ptr<const TrackState>;

    static TrackPtr Capture(const CSong& song, int track);
    static void Restore(CSong& song, int track, const TrackState& state);
    void Apply(CSong& song, const Step& step, bool forward);
    void Trim();

    std::vector<TrackPtr> m_current; // what the song held at the last step, per track
    std::unique_ptr<SongState> m_currentSong;
    std::vector<std::unique_ptr<Step>> m_steps;
    std::size_t m_index = 0; // steps [0, m_index) are done
    // The step count at which the song was saved; npos when that state is gone.
    std::size_t m_saved = 0;
    std::size_t m_storedEvents = 0;
    std::size_t m_maxSteps;
    std::size_t m_maxEvents;
};

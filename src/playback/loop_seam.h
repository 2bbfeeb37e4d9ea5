// What a looping playback sends where the loop goes round: the ends of the notes still sounding
// at the loop's end, and the controllers the loop changed set back to their values at its start,
// so no note or pedal hangs across the seam and every pass sounds like the one before. UI thread.
#pragma once

#include "rtshared/shared_blocks.h"
#include "song/track_list.h"
#include "song/transport.h"

#include <array>
#include <vector>

class CLoopSeam {
public:
    // Works out, from the song's events, which controllers the loop leaves different from what
    // they were at its start, and the messages that set them back. Once per playback.
    void Prepare(const CTrackList& tracks, const LoopRange& loop);
    // A record queued for playing: its note ons and note offs are counted.
    void Queued(const QUEUEREC& r);
    // Appends the seam's records (delta 0): a note off for each note still sounding, then the
    // controller resets. The sounding notes are forgotten: the next pass starts silent.
    void TakeSeam(std::vector<QUEUEREC>* out);

    const std::vector<QUEUEREC>& GetResets() const { return m_resets; }

private:
    static constexpr std::size_t kKeys = 16 * 128;
    std::array<BYTE, kKeys> m_sounding{}; // note ons not yet ended, by channel and note
    std::array<WORD, kKeys> m_track{};    // the track of the last note on of that key
    std::vector<QUEUEREC> m_resets;
};

/*
 * Turns an id into its status prompt text. Menu commands, status states and window system commands
 * share one lookup table, so unknown ids simply get an empty result.
 */
#include "shell/strings.h"

#include "shell/ids.h"

#include <unordered_map>

// Each call returns a new string built from the stored literal, so callers may keep or change it
// without affecting the table.
std::string LoadPrompt(int id) {
    // The function-local static is built once, on the first call, and C++ makes that first
    // initialization safe when threads race; later calls only search it. Keys come from three id
    // families (IDS_ status texts, ID_ commands and SC_ window commands). If two of them shared a
    // value, the map's list constructor would keep only the first entry with that key.
    static const std::unordered_map<int, const char*> table = {
        {IDS_MENU_TITLE, "Press letter on menu title, or use arrow keys and press ENTER"},
        {IDS_WINDOW_ENTRY, "Activates this window"},
        {IDS_IDLE, " "},
        {IDS_PLAYING, "Playing..."},
        {IDS_RECORDING, "Recording..."},
        {IDS_OUTPUT_POPUP, "Selects the output device used for playing music"},
        {ID_FILE_NEW, "Creates a new file"},
        {ID_FILE_OPEN, "Opens an existing file"},
        {ID_FILE_SAVE, "Saves the active file"},
        {ID_FILE_SAVEAS, "Saves the active file with a new name"},
        {ID_FILE_EXIT, "Closes Cantorix"},
        {ID_FILE_EXPORT_AUDIO, "Saves the song as sound played by the built-in synthesizer"},
        {ID_EDIT_CUT_LEAVE, "Cuts the selection and leaves a hole where the selection used to be"},
        {ID_EDIT_CUT_DELETE,
         "Cuts the selection and moves the remaining measures over to fill the hole"},
        {ID_EDIT_COPY, "Copies the selection for later pasting"},
        {ID_EDIT_PASTE, "Places the previously cut or copied selection at the insertion point"},
        {ID_EDIT_PASTE_REPEAT,
         "Places multiple copies of the previously cut or copied selection at the insertion point"},
        {ID_EDIT_ADJUST_VOLUME, "Adjusts the volume (ie. the velocity) of the selection"},
        {ID_EDIT_ADJUST_PITCH, "Transposes the pitch of the selection up or down"},
        {ID_EDIT_UNDO, "Takes back the last change to the song"},
        {ID_EDIT_REDO, "Makes the change that was taken back again"},
        {ID_SET_WIDE_NAME, "Toggle between wide and narrow Track Name Column"},
        {ID_SET_WIDE_INSTRUMENT, "Toggle between wide and narrow Instrument Column"},
        {ID_SET_METRONOME,
         "Beeps on each beat so you can play at the correct tempo when recording"},
        {ID_SET_RECORD_REPLACE,
         "A recording replaces what the record track held where it was played"},
        {ID_SET_RECORD_MERGE, "A recording is added to what the record track holds"},
        {ID_SET_COUNT_IN, "Clicks one measure before a recording starts"},
        {ID_SET_LOOP,
         "Plays the selected measures, or the whole song, over and over (not when recording)"},
        {ID_SET_TIME_SIGNATURE, "Selects the time signature for the current song"},
        {ID_TRANSPORT_PLAY_STOP, "Plays the song from the current position, or stops it"},
        {ID_TRANSPORT_RECORD, "Records into the record track from the current position"},
        {ID_TRANSPORT_REWIND, "Moves to the start of the song"},
        {ID_WINDOW_TILE, "Arranges windows as non-overlapping tiles"},
        {ID_WINDOW_CASCADE, "Arranges windows so they overlap"},
        {ID_HELP_CONTENTS, "Shows help table of contents"},
        {ID_HELP_USING, "Shows help on using the help system"},
        {ID_HELP_ABOUT, "Displays information about Cantorix"},
        {SC_SIZE, "Allows resizing of the window"},
        {SC_MOVE, "Allows repositioning of the window"},
        {SC_MINIMIZE, "Minimizes the window to an icon"},
        {SC_MAXIMIZE, "Maximizes the window to the size of the screen"},
        {SC_NEXTWINDOW, "Activates the next window"},
        {SC_CLOSE, "Closes the window"},
        {SC_RESTORE,
         "Returns the window to the size and location prior to Maximizing or Minimizing"},
        {SC_TASKLIST, "Displays the Task List"},
    };
    // A hash lookup, so on average the cost does not grow with the number of prompts.
    auto it = table.find(id);
    // An unlisted id gives an empty string, while IDS_IDLE gives a single space, so an unknown id
    // and the idle text stay distinguishable.
    return it == table.end() ? std::string() : std::string(it->second);
}

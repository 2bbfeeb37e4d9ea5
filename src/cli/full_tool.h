// cantorix-cli itself reads, shows and converts files, and so starts without the audio and MIDI
// device libraries. Every other command (and the help, which lists them all) runs in the full
// tool, cantorix-cli-engine, which it becomes with the same arguments.
#pragma once

// Replaces this process with the full tool; returns only when that failed (the reason was
// printed), with the exit status to end with.
int RunFullTool(char** argv);

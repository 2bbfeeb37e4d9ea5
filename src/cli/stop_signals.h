// SIGINT, SIGTERM and SIGHUP (the terminal closed) in cantorix-cli.
//
// main installs the handler before anything else, so no signal is lost at the start, also
// when the tool was started with SIGINT ignored (a background job of a script). Until a
// command takes the signals over they end the tool as they would without a handler (nothing
// plays yet, nothing can be lost). Once taken over, a signal only sets a flag that the command
// polls: it then stops playing (silencing what sounds) or ends and saves the recording.
// SIGHUP stays ignored when the tool was started with it ignored (nohup).
#pragma once

// Also unblocks them: cantorix-cli hands them on blocked when it becomes the full tool.
void InstallStopSignals();
void BlockStopSignals();
void UnblockStopSignals();
// The running command handles the signals from now on.
void TakeOverStopSignals();
// The signal that arrived since the take-over, or 0.
int StopSignal();

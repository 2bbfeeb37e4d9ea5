#include "cli/stop_signals.h"

#include <csignal>
#include <initializer_list>

namespace {

// What a signal handler may touch: lock-free flags of the process.
volatile std::sig_atomic_t g_takenOver = 0;
volatile std::sig_atomic_t g_signal = 0;

extern "C" void OnStopSignal(int sig) {
    if (!g_takenOver) {
        // Not yet handled by a command: end the tool as the signal's default would.
        std::signal(sig, SIG_DFL);
        std::raise(sig);
        return;
    }
    g_signal = sig;
}

} // namespace

void InstallStopSignals() {
    struct sigaction sa = {};
    sa.sa_handler = &OnStopSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old = {};
        if (sig == SIGHUP && sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue; // started under nohup: the user wants the tool to outlive the terminal
        sigaction(sig, &sa, nullptr);
    }
    UnblockStopSignals();
}

namespace {

void MaskStopSignals(int how) {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&set, sig);
    sigprocmask(how, &set, nullptr);
}

} // namespace

void BlockStopSignals() {
    MaskStopSignals(SIG_BLOCK);
}

void UnblockStopSignals() {
    MaskStopSignals(SIG_UNBLOCK);
}

void TakeOverStopSignals() {
    g_signal = 0;
    g_takenOver = 1;
}

int StopSignal() {
    return g_signal;
}

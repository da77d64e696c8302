// Processor time and the time limit.
#ifndef CVN_SYSTEM_H
#define CVN_SYSTEM_H

#include <atomic>
#include <csignal>

// Processor time of the process and of its waited-for children, in seconds.
double cpuTime();

// Arms a one-shot limit of `seconds` of user-mode processor time.
void timer(int seconds);
void timerStop();

// Handler of SIGVTALRM and SIGINT. It only records the request; the report
// ("Time limit expired... Aborting...") and the end of the process happen
// in ordinary code at the next poll (checkTimeOut). A second signal before
// that poll stops the process at once from the handler, and so does, when
// no hook Corvane::timeOut is installed, a poll not reached within 0.2 s
// of wall-clock time.
void timeOut(int signal);

// Set by timeOut, cleared by checkTimeOut; read by the search thread, so
// lock-free to be safe in a signal handler.
extern std::atomic<bool> timeOutPending;
static_assert(std::atomic<bool>::is_always_lock_free, "the time-out flag is set from a signal handler");

// Runs the time-out report when a signal is pending: prints the message at
// verbosity 0 or more, then calls the hook Corvane::timeOut and returns, or
// ends the process with status 0 when no hook is installed.
void reportTimeOut();
inline void checkTimeOut()
{
    if (timeOutPending)
        reportTimeOut();
}

#endif

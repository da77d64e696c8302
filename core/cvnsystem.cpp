#include "core/cvnsystem.h"

#include <cstdlib>
#include <iostream>
#include <sys/time.h>
#include <sys/times.h>
#include <unistd.h>

#include "core/cvntypes.h"

std::atomic<bool> timeOutPending(false);

double cpuTime()
{
    static const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    struct tms t;
    times(&t);
    double used = static_cast<double>(t.tms_utime + t.tms_stime + t.tms_cutime + t.tms_cstime) / ticks;
    return (used < 0.0) ? 0.0 : used;
}

void timer(int seconds)
{
    Corvane::interrupted = false;
    signal(SIGVTALRM, timeOut);
    struct itimerval limit;
    limit.it_interval.tv_sec = 0;
    limit.it_interval.tv_usec = 0;
    limit.it_value.tv_sec = seconds;
    limit.it_value.tv_usec = 0;
    setitimer(ITIMER_VIRTUAL, &limit, nullptr);
}

void timerStop()
{
    struct itimerval none;
    none.it_interval.tv_sec = 0;
    none.it_interval.tv_usec = 0;
    none.it_value.tv_sec = 0;
    none.it_value.tv_usec = 0;
    setitimer(ITIMER_VIRTUAL, &none, nullptr);
    Corvane::interrupted = false;
}

static volatile sig_atomic_t quietTimeOut = 0;

// How long the run has, after the first signal, to reach a poll: a phase
// that polls nothing is then ended by the handler of this second timer.
static const long graceMicroseconds = 200000;

static void setGrace(long microseconds)
{
    struct itimerval grace;
    grace.it_interval.tv_sec = 0;
    grace.it_interval.tv_usec = 0;
    grace.it_value.tv_sec = 0;
    grace.it_value.tv_usec = microseconds;
    setitimer(ITIMER_REAL, &grace, nullptr);
}

// Only async-signal-safe calls.
static void stopFromHandler()
{
    if (!quietTimeOut) {
        static const char message[] = "\nTime limit expired... Aborting...\n";
        ssize_t written = write(STDOUT_FILENO, message, sizeof(message) - 1);
        (void)written;
    }
    _exit(0);
}

static void graceExpired(int)
{
    if (timeOutPending)
        stopFromHandler();
}

void timeOut(int)
{
    // The run did not reach a poll since the first signal: stop now.
    if (timeOutPending)
        stopFromHandler();
    quietTimeOut = (Corvane::verbose < 0);
    timeOutPending = true;
    // A host program's hook decides itself when its run stops.
    if (!Corvane::timeOut) {
        signal(SIGALRM, graceExpired);
        setGrace(graceMicroseconds);
    }
}

void reportTimeOut()
{
    // Disarmed first, so that the grace timer never reports a second time.
    setGrace(0);
    timeOutPending = false;
    if (Corvane::verbose >= 0) {
        std::cout << std::endl;
        std::cout << "Time limit expired... Aborting..." << std::endl;
    }
    if (Corvane::timeOut) {
        Corvane::timeOut();
        return;
    }
    std::exit(0);
}

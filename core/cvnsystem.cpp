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

void timeOut(int)
{
    if (timeOutPending) {
        // The run did not reach a poll since the first signal: stop now,
        // with only async-signal-safe calls.
        if (!quietTimeOut) {
            static const char message[] = "\nTime limit expired... Aborting...\n";
            ssize_t written = write(STDOUT_FILENO, message, sizeof(message) - 1);
            (void)written;
        }
        _exit(0);
    }
    quietTimeOut = (Corvane::verbose < 0);
    timeOutPending = true;
}

void reportTimeOut()
{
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

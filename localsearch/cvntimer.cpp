/*
 * Measures the user, system and wall-clock time passed since start_timers, in seconds, and leaves
 * it in three globals, which stop_timers fills for one kind of clock per call.
 */
#include "localsearch/cvntimer.h"

#include <sys/resource.h>
#include <sys/time.h>

double virtual_ulapse = 0, virtual_slapse = 0, real_lapse = 0;

namespace {
double virtual_utime = 0, virtual_stime = 0, real_time = 0;

double seconds(const timeval& t) { return t.tv_sec + t.tv_usec / 1000000.0; }
}

void start_timers()
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    virtual_utime = seconds(usage.ru_utime);
    virtual_stime = seconds(usage.ru_stime);
    timeval now;
    gettimeofday(&now, nullptr);
    real_time = seconds(now);
}

// The start marks are left untouched, so a later call measures a longer lapse from the same start.
void stop_timers(type_timer t)
{
    if (t == VIRTUAL) {
        rusage usage;
        getrusage(RUSAGE_SELF, &usage);
        virtual_ulapse = seconds(usage.ru_utime) - virtual_utime;
        virtual_slapse = seconds(usage.ru_stime) - virtual_stime;
    } else {
        timeval now;
        gettimeofday(&now, nullptr);
        real_lapse = seconds(now) - real_time;
    }
}

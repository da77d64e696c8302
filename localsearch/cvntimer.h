// The local-search library's processor-time and real-time measurements.
#ifndef CVN_TIMER_H
#define CVN_TIMER_H

enum type_timer { REAL = 0, VIRTUAL = 1 };

extern double virtual_ulapse, virtual_slapse, real_lapse;

void start_timers();
void stop_timers(type_timer t);

#endif

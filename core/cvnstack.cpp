/*
 * Continues deep recursions on threads with larger stacks. Guarded steps compare their frame
 * address with the thread's cached floor; when room runs out, runWithStack starts a thread, waits
 * for it and rethrows what the work threw. A new thread's floor starts at 0, so its first guarded
 * step looks up its own bounds.
 */
#include "core/cvnstack.h"
#include "core/cvnstop.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <pthread.h>
#include <unistd.h>

namespace cvnstack {

thread_local uintptr_t stackFloor = 0;

uintptr_t findStackFloor()
{
    // Unknown bounds give no room, so that the first guarded step moves to
    // a thread whose stack is known.
    uintptr_t floor = UINTPTR_MAX;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        void* low = nullptr;
        size_t size = 0;
        // A stack of stepRoom or less keeps the UINTPTR_MAX floor, so roomLeft gives 0.
        if (pthread_attr_getstack(&attr, &low, &size) == 0 && low && size > stepRoom)
            floor = (uintptr_t)low + stepRoom;
        pthread_attr_destroy(&attr);
    }
    stackFloor = floor;
    return floor;
}

namespace {

    struct Job {
        const std::function<void()>* work;
        std::exception_ptr error;
    };

    void* runJob(void* argument)
    {
        Job* job = static_cast<Job*>(argument);
        try {
            (*job->work)();
        } catch (...) {
            // An exception leaving a thread's start function would terminate the process, so the
            // job carries it back.
            job->error = std::current_exception();
        }
        return nullptr;
    }

    bool startAndWait(size_t bytes, Job& job)
    {
        pthread_attr_t attr;
        if (pthread_attr_init(&attr) != 0)
            return false;
        pthread_t thread;
        bool started = pthread_attr_setstacksize(&attr, bytes) == 0
            && pthread_create(&thread, &attr, runJob, &job) == 0;
        pthread_attr_destroy(&attr);
        // The job lives in the caller's frame, so the thread must finish before this returns.
        if (started)
            pthread_join(thread, nullptr);
        return started;
    }

}

void runWithStack(size_t bytes, const std::function<void()>& work)
{
    const size_t page = (size_t)sysconf(_SC_PAGESIZE);
    const size_t smallest = std::max<size_t>(PTHREAD_STACK_MIN, 2 * stepRoom);
    size_t size = std::max(bytes, smallest);
    if (size <= SIZE_MAX - page)
        size = (size + page - 1) / page * page;
    Job job { &work, nullptr };
    while (!startAndWait(size, job)) {
        // Running here instead would overflow the stack this work was
        // moved away from.
        if (size <= smallest)
            stop(stopText("Error: no thread can be created to continue on a stack of ", bytes, " bytes"));
        // With 4 KiB pages and a smallest of 2 MiB, 65 MiB is retried as 32.5, 16.25 and so on,
        // lastly as 2 MiB.
        size = std::max(smallest, size / 2 / page * page);
    }
    if (job.error)
        std::rethrow_exception(job.error);
}

}

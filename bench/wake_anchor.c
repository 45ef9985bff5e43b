/* The floor under the player's CPU figure (pacing.py): a thread that does
 * nothing but sleep to each millisecond boundary of the monotonic clock, as
 * the player's clock does while a wait loop polls it. Prints its CPU time
 * and wall time; what a wake costs is the machine's, not the player's. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>

static uint64_t Now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (uint64_t)t.tv_sec * 1000000000u + (uint64_t)t.tv_nsec;
}

int main(int argc, char** argv) {
    double seconds = argc > 1 ? atof(argv[1]) : 5.0;
    uint64_t start = Now();
    uint64_t end = start + (uint64_t)(seconds * 1e9);
    long wakes = 0;
    for (uint64_t now = start; now < end; now = Now()) {
        uint64_t deadline = (now / 1000000 + 1) * 1000000;
        struct timespec when = {(time_t)(deadline / 1000000000u), (long)(deadline % 1000000000u)};
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &when, NULL);
        ++wakes;
    }
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    double cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
                 usage.ru_stime.tv_usec / 1e6;
    printf("%.6f %.6f %ld\n", cpu, (Now() - start) / 1e9, wakes);
    return 0;
}

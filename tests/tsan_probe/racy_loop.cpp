// A deliberately racy program: the threads of an OpenMP loop add to one
// counter without synchronisation, as a faulty parallel pass would. The
// ThreadSanitizer suite runs it and passes only when ThreadSanitizer reports
// the race, which proves that the suite's settings (its suppressions among
// them) let a race in the program's own code through.
#include <cstdio>

int main() {
    long counter = 0;
    // Enough iterations that every thread of the team takes some.
#pragma omp parallel for
    for (int i = 0; i < 100000; ++i) counter += i % 3;
    std::printf("%ld\n", counter);
    return 0;
}

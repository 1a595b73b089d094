#ifndef TESSERA_CONSOLE_QUERIES_IN_FLIGHT_H
#define TESSERA_CONSOLE_QUERIES_IN_FLIGHT_H

// Several queries of a find run worked at once on the run's workers, their
// turns taken in the order of the run: the work of query i may run beside
// that of others, on any worker, on lane i % lanes, which no other query
// holds until query i's turn is over; the turns run one at a time, query
// after query. The loops inside a query's work run on the same workers
// (worker_arena.h): the workers its own candidates leave idle take those of
// the other queries.

#include <cstddef>
#include <functional>

// work(i, lane) for every i < count, then turn(i, lane) in ascending i; at
// most `lanes` queries between the start of their work and the end of their
// turn. A turn that returns false ends the run: no query after it gets its
// turn, and none not yet begun is worked. False when a turn did.
bool run_queries_in_flight(std::size_t count, unsigned int lanes, unsigned int threads,
                           const std::function<void(std::size_t, unsigned int)>& work,
                           const std::function<bool(std::size_t, unsigned int)>& turn);

#endif

/*
 * matching_segments.h - the segments a pathname specification names, for
 * the queries that walk or search them.
 */
#pragma once

#include <vector>

struct tt_segment;

/* Every segment the pathname text names, in the pathname walk's order,
 * with one reference each (the caller releases them). The pathname walk
 * marks the segments it lists, so it runs under the exclusive side of the
 * database lock; a thread that already reads the database (a query called
 * back from inside an update) cannot take it and finds only what needs no
 * walk: ".", "^" or ".." of its open segment, and "@<key>". A null text
 * names nothing. */
std::vector<tt_segment *> matching_segments(const char *pathnames);

// Local time for the times and dates of search entries: what localtime_r
// gives, without its lock and its walk through the zone's rules for each
// of the many entries a walk shows.
#pragma once

#include <ctime>

// The local time of when, as localtime_r gives it; false where that fails.
bool dos_local_time(time_t when, tm *local);

// Forgets what was learnt of the zone (a new start of the DOS; a test that
// changes TZ and calls tzset).
void dos_local_time_forget();

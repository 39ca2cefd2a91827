#pragma once

// Standard output and error that remember why a write failed. A full disk, /dev/full or a
// closed terminal must not let a command report success with its results gone, and the reason
// is lost by the time stdio's buffer is flushed at exit unless it is kept when it happens.

#include <string>

// Replaces stdout and stderr (the C streams every command prints through) with streams over
// descriptors 1 and 2 that note the first failed write of each. stdout stays line-buffered on a
// terminal and fully buffered otherwise; stderr stays unbuffered. A write past the file-size
// limit fails like any other (EFBIG), and a signal that arrives during a save is kept for
// FinishStandardStreams.
void WatchStandardStreams();

// Flushes both and returns the exit status: Status as it was when everything printed was
// written; otherwise, after "scaledown-cli: write error: <reason>" on stderr (where stderr can
// still take it), 1 in place of a success. A signal held back during a save ends the program
// here, once everything the command printed is out.
int FinishStandardStreams(int Status);

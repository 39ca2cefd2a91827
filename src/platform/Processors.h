#pragma once

// How many processors this process may run on: the size of its affinity mask, which a
// `taskset` or a container's CPU set narrows, not the number the machine has. At least 1.
int UsableProcessorCount();

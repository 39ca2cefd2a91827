#pragma once

// Saved `bench --runs --json` results read back for `compare`, through Qt's JSON reader: every
// schema version there has been (a file without "schema_version" is version 1), in time linear
// in the file's size.

#include <string>
#include <string_view>

#include "timing/Compare.h"

// Reads a saved result. Raises Exception "not a saved bench --runs --json result: ..." saying
// what is missing or malformed, or that the file is of a later version than this program knows.
TSavedTiming ReadSavedTiming(std::string_view Bytes);

#pragma once

// Checks of a picture file's structure made before it is decoded, for what the image readers let
// through: a BMP cut anywhere in its pixel data and a JPEG without its end loaded as complete
// pictures, their missing part filled with black or grey.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

// Where the format lets one tell from the file alone: why the file at Fd (FileSize bytes long)
// is truncated, as a phrase ("its pixel data holds 6 of the 9216 bytes its header announces"),
// or nothing when it is complete or the format is not one of BMP, binary PBM/PGM/PPM, PNG, JPEG
// and GIF (recognised by their first bytes, whatever the file's name). A GIF whose compressed
// data is too short to hold the pixels it announces counts as truncated. Reads with pread only.
std::optional<std::string> FindTruncation(int Fd, std::int64_t FileSize);

// The size of the canvas a picture is decoded into where its file gives one beside the image's
// own size: a GIF's logical screen, which its reader allocates in full even when the image on
// it is a single pixel. Width and height, or nothing.
std::optional<std::pair<std::int64_t, std::int64_t>> FindCanvasSize(int Fd, std::int64_t FileSize);

// The largest image a container holds where its directory can hide one larger than it says: an
// ICO or CUR entry's PNG or bitmap header, an ICNS entry's PNG (an ICO that lists 16 x 16 can
// hold a PNG of 16000 x 16000, which the reader decodes whole). Width and height, or nothing
// for a file of another format.
std::optional<std::pair<std::int64_t, std::int64_t>> FindEmbeddedSize(int Fd, std::int64_t FileSize);

// The width and height in a PNG's header, or nothing for a file that is not a PNG.
std::optional<std::pair<std::int64_t, std::int64_t>> FindPngSize(int Fd, std::int64_t FileSize);

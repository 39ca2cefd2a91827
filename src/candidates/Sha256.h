#pragma once

// SHA-256 of a byte stream, for naming the build of a candidate library by its content: two
// files with the same hash hold the same code, whatever their names or dates.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class TSha256 {
public:
    TSha256();
    void Add(const void* Data, std::size_t Size);
    void Add(std::string_view Data) { Add(Data.data(), Data.size()); }
    // The digest as 64 lower-case hexadecimal digits. Ends the stream: nothing may be added after.
    std::string HexDigest();

private:
    void Compress(const std::uint8_t* Block);

    std::array<std::uint32_t, 8> state_;
    std::array<std::uint8_t, 64> block_{};
    std::size_t blockUsed_ = 0;
    std::uint64_t totalBytes_ = 0;
};

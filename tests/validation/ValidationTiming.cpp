// Times one full validation (the four series in order, stopping at the first that fails) for
// every implementation of the registry. A measuring tool, not a test: it asserts nothing.
// Usage: validation_timing [name...]   (no names: all eleven)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Exception.h"
#include "scaledown/Registry.h"
#include "scaledown/ScaleDown.h"
#include "validation/Validation.h"

int main(int argc, char** argv)
{
    const std::vector<std::string_view> wanted(argv + 1, argv + argc);
    double totalSeconds = 0;
    for (const TScaleDownEntry& entry : ScaleDownFunctions()) {
        if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), entry.Name) == wanted.end())
            continue;
        SelectedScaleDown = entry.Function;
        std::string outcome;
        const auto start = std::chrono::steady_clock::now();
        try {
            const bool passed = TestUnitScale() && TestConstantColor() && TestSmallRandom() && TestFactorSweep();
            outcome = passed ? "Passed" : "Failed";
        } catch (const std::exception& error) {
            outcome = std::string("Failed (") + error.what() + ")";
        }
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        totalSeconds += elapsed.count();
        std::printf("%-18.*s %8.3f s  %s\n", int(entry.Name.size()), entry.Name.data(), elapsed.count(),
                    outcome.c_str());
    }
    std::printf("%-18s %8.3f s\n", "total", totalSeconds);
    return 0;
}

#include <cstdio>

// Placeholder until the CLI is written.
int main()
{
    std::fputs("scaledown-cli: not implemented yet\n", stderr);
    return 2;
}

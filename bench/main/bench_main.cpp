// The main of the plain benchmark programs: like the tests, an ordinary user's run enters a user
// and network namespace of its own, where the reference sites may listen on port 80.
#include <benchmark/benchmark.h>

#include "support/private_namespace.h"

int main(int argc, char** argv) {
    orvalis::test::EnterPrivateNamespace(argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

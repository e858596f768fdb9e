// The unit tests' entry: wires the layers together as the executable's start-up
// does (the log goes to the base temporary directory), then runs the tests.
#include <gmock/gmock.h>

#include "env/tempdir.h"

int main(int argc, char** argv) {
    runko::env::useTempDirectoryForLog();
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}

// The QApplication of a test program whose tests run JACK clients in the process (the MIDI Output
// dialog lists JACK's ports and opens one). Unlike the other Qt test programs it keeps
// ThreadSanitizer's default of tracking what uninstrumented libraries do: with that turned off,
// every thread libjack ends from inside itself is reported as ending with ignores enabled.
#include <gtest/gtest.h>

#include "tests/support/qt_application_environment.h"

namespace {

char programName[] = "quenbry_output_tests";
const auto* const environment =
    ::testing::AddGlobalTestEnvironment(new testsupport::QtApplicationEnvironment(programName));

}  // namespace

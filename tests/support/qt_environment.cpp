// One QApplication for the whole test program, on the offscreen platform unless told otherwise.
#include <gtest/gtest.h>

#include "tests/support/qt_application_environment.h"

#if defined(__SANITIZE_THREAD__)
// Qt's own threads (the file dialog's file-information gatherer, the image thread pool) hand
// memory over through synchronisation inside Qt, which ThreadSanitizer cannot see. Accesses that
// Qt's libraries make through the memory interceptors are therefore not tracked; every access our
// own, instrumented code makes still is.
extern "C" const char* __tsan_default_options();
extern "C" const char* __tsan_default_options() {
    return "ignore_noninstrumented_modules=1";
}
#endif

namespace {

char programName[] = "quenbry_tests";
const auto* const environment =
    ::testing::AddGlobalTestEnvironment(new testsupport::QtApplicationEnvironment(programName));

}  // namespace

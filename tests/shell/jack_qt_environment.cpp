// The QApplication of a test program whose tests run JACK clients in the process (the MIDI Output
// dialog lists JACK's ports and opens one). Unlike the other Qt test programs it keeps
// ThreadSanitizer's default of tracking what uninstrumented libraries do: with that turned off,
// every thread libjack ends from inside itself is reported as ending with ignores enabled.
#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

namespace {

class QtEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        app_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override { app_.reset(); }

  private:
    int argc_ = 1;
    char name_[24] = "quenbry_output_tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

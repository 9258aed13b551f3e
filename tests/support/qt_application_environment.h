// One QApplication for the whole test program, on the offscreen platform unless told otherwise.
// A test program registers it once with ::testing::AddGlobalTestEnvironment.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

namespace testsupport {

class QtApplicationEnvironment : public ::testing::Environment {
  public:
    // name must outlive the environment (a string literal).
    explicit QtApplicationEnvironment(char* name) : argv_{name, nullptr} {}

    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        app_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override { app_.reset(); }

  private:
    int argc_ = 1;
    char* argv_[2];
    std::unique_ptr<QApplication> app_;
};

}  // namespace testsupport

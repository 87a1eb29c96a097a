// A clean world for the settings object: a temporary prefix and application directory, no probe
// library answers but the ones a test installs, no channel owner, no catalogue.
#pragma once

#include "core/inform_message.h"
#include "core/main_info.h"
#include "tests/support/test_support.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

namespace vistrel::test {

class AppCoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        appDir_ = prefix_.path() / "app";
        std::filesystem::create_directories(appDir_);
        appcore::SetApplicationDirectory(appDir_.string());
        appcore::SetDataDirectory(appDir_.string());
        probes_ = appcore::THardwareProbes{};
        probes_.GetWINDOWSOSCode = [] { return 5; };
        appcore::SetHardwareProbes(&probes_);
        appcore::SetChannelOwner(nullptr);
        CapturePaths.clear();
        PictureValues = TPictureValues{};
        TunerVolume = 245;
        InformMessage = nullptr;
    }
    void TearDown() override {
        appcore::SetHardwareProbes(nullptr);
        appcore::SetApplicationDirectory("");
        appcore::SetDataDirectory("");
        appcore::SetChannelOwner(nullptr);
        InformMessage = nullptr;
    }
    std::filesystem::path AppDirPath() const { return appDir_; }

    TempPrefix prefix_;
    std::filesystem::path appDir_;
    appcore::THardwareProbes probes_;
};

} // namespace vistrel::test

#pragma once

#include "test_support.h"

#include <gtest/gtest.h>
#include <optional>

namespace velmora::testing {

// Runs each test in a fresh empty directory.
class InTempDir : public ::testing::Test {
protected:
    void SetUp() override {
        temp_.emplace();
        dir_ = temp_->path();
    }
    void TearDown() override { temp_.reset(); }
    std::filesystem::path dir_;

private:
    std::optional<TempDirectory> temp_;
};

} // namespace velmora::testing

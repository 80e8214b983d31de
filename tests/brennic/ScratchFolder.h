// A test's own current folder: the front ends read and write their files in the current
// folder, and tests run in parallel from the same build folder.
#pragma once

#include <filesystem>
#include <string>

namespace brennic::test {

class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& name)
        : home_(std::filesystem::current_path()), folder_(home_ / name) {
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        std::filesystem::current_path(folder_);
    }
    ~ScratchFolder() {
        std::filesystem::current_path(home_);
        std::filesystem::remove_all(folder_);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

private:
    std::filesystem::path home_, folder_;
};

}  // namespace brennic::test

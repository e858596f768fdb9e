// The temporary file a package is written to before it is renamed into place.
// It is removed when the build fails, and also when the build is interrupted
// (Ctrl+C, SIGTERM, closing the console), so that no partial package of
// hundreds of MB stays behind.
#pragma once

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace runko::pack {

class TempOutput {
public:
    TempOutput();
    ~TempOutput();
    TempOutput(const TempOutput&) = delete;
    TempOutput& operator=(const TempOutput&) = delete;

    // Creates a new hidden file beside `output` (so the final rename stays on
    // one file system) and opens it for writing.
    bool create(const std::filesystem::path& output);
    std::ostream& stream() { return *stream_; }
    const std::filesystem::path& path() const { return path_; }
    // Closes the stream; false when a write failed.
    bool close();
    // Renames the finished file to `output`; from then on it is kept.
    bool commit(const std::filesystem::path& output, std::error_code& ec);

private:
    struct Stream;
    std::filesystem::path path_;
    std::unique_ptr<Stream> streamState_;
    std::ostream* stream_ = nullptr;
    bool committed_ = false;
};

// A work folder of the build (runko-pack msi's), which an interrupt also
// removes: the files named here (at most eight, the names it may come to
// hold) are deleted first. False when a path is too long to be kept for the
// handler. forgetPendingFolder once the folder is gone or kept.
bool rememberPendingFolder(const std::filesystem::path& folder, const std::vector<std::string>& fileNames);
void forgetPendingFolder();

}  // namespace runko::pack

// MPU401_CAPTURE: the MIDI timeline as text, one line per message: its device time (seconds
// since the first play start, with microsecond precision), then the bytes in hex. Written on a
// thread of its own.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "device/midi_output.h"
#include "outputs/file_outputs.h"
#include "outputs/midi_outputs.h"

namespace device {
namespace {

class CaptureOutput : public MidiOutput {
  public:
    CaptureOutput(std::FILE* file, std::string path) : file_(file), path_(std::move(path)) {}
    ~CaptureOutput() override {
        if (file_ != nullptr) std::fclose(file_);
    }

    void Send(const OutgoingMessage& message) override {
        if (file_ == nullptr) return;
        std::fprintf(file_, "%.6f", message.seconds);
        for (uint8_t byte : message.bytes) std::fprintf(file_, " %02X", byte);
        std::fputc('\n', file_);
    }

    void Close(double) override {
        if (file_ == nullptr) return;
        const bool failed = std::ferror(file_) != 0;
        const int error = errno;
        const bool closeFailed = std::fclose(file_) != 0;
        file_ = nullptr;
        if (failed || closeFailed) {
            NoteFileOutputFailed();
            std::fprintf(stderr, "MPU401: writing capture file '%s' failed: %s\n", path_.c_str(),
                         std::strerror(closeFailed ? errno : error));
        }
    }

  private:
    std::FILE* file_;
    std::string path_;
};

}  // namespace

std::unique_ptr<MidiOutput> OpenCaptureOutput(const std::string& path, OutputFailure* failure) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        failure->reason = std::strerror(errno);
        return nullptr;
    }
    return OnItsOwnThread(std::make_unique<CaptureOutput>(file, path));
}

}  // namespace device

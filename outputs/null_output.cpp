// MPU401_OUTPUT=null: the device plays on its clock and nothing hears it.
#include "device/midi_output.h"
#include "outputs/midi_outputs.h"

namespace device {
namespace {

class NullOutput : public MidiOutput {
  public:
    void Send(const OutgoingMessage&) override {}
};

}  // namespace

std::unique_ptr<MidiOutput> OpenNullOutput() {
    return std::make_unique<NullOutput>();
}

}  // namespace device

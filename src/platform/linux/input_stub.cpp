// Placeholder injector until the XTest backend lands.
#include "platform/input.h"

namespace pw::platform {
namespace {

class NullInput final : public Input {
 public:
  void Send(const InputRecord&) override {}
  Point CursorPos() override { return {}; }
  ScreenSize PrimaryScreenSize() override { return {}; }
  std::uint16_t ScanCodeOf(std::uint32_t) override { return 0; }
  std::uint32_t DoubleClickTimeMs() override { return 500; }
};

}  // namespace

std::unique_ptr<Input> CreateSystemInput() { return std::make_unique<NullInput>(); }

}  // namespace pw::platform

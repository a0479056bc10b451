#pragma once
// The host class shape most film stages share: one kernel whose arguments come from the frame's
// State. The stage keeps a copy of the State, replaced by set_state before each run, and binds
// its arguments from it in setup.

#include <memory>
#include <string>

#include "lumivane/gpu/kernel.hpp"
#include "lumivane/state/state.hpp"

namespace lumivane {

/// A kernel run by the entry that `signature` declares, with its arguments taken from a State.
template <const auto& signature>
class StateKernel : public Kernel {
 public:
  StateKernel(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
              const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed = kDefaultWaitCompleted,
              const std::string& library_path = {})
      : Kernel(command_queue, signature.name, source, destination, wait_until_completed, library_path),
        state_(state) {}

  void set_state(const State& state) { state_ = state; }
  const State& get_state() const noexcept { return state_; }

 protected:
  State state_;
};

}  // namespace lumivane

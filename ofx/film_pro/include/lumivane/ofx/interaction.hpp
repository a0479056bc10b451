#pragma once
// The image-effect instance: its own tool contexts, its current and base
// State, parameter changes and the per-render State update.

#include <lumivane/ofx/effect_context.hpp>
#include <lumivane/ofx/frame_runs.hpp>
#include <lumivane/ofx/tools.hpp>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace lumivane {
class RandomCurveSet;
}

namespace lumivane::ofx {

// The profile download program's command line.
std::vector<std::string> profile_fetcher_arguments(const std::string& container, std::uint32_t tools_mask);

// The State's include flags for a tools mask: which stages a new instance builds at all.
State with_include_flags(State state, std::uint32_t tools_mask);

class Interaction : public support::ImageEffect {
 public:
  Interaction(OfxImageEffectHandle handle, std::shared_ptr<UserContainer> user, std::uint32_t tools_mask,
              std::uint32_t default_enabled_mask);
  ~Interaction() override;

  void changed_param(const support::InstanceChangedArgs& args, const std::string& name) override;
  void end_sequence_render() override;
  void purge_caches() override;
  // Brings the State up to date from the parameters at the render's time.
  void update_state(const support::RenderArguments& args);
  // The run of the film chain this render of `source` belongs to; a render that starts a run brings
  // the State up to date for it (see frame_runs.hpp).
  FrameRuns::Joined begin_frame(const support::RenderArguments& args, const FrameSource& source);
  bool is_precision_half() const;
  // The sibling programs of the bundle; each returns when the program has
  // exited and reports its failures to the host itself.
  void open_lut_generator();
  void open_profile_fetcher();

  std::recursive_mutex& lock() noexcept { return lock_; }
  support::Clip* output_clip() const noexcept { return output_.get(); }
  support::Clip* source_clip() const noexcept { return source_.get(); }
  // Read under lock().
  const State& current_state() const noexcept { return current_; }
  const State& base_state() const noexcept { return base_; }
  std::uint32_t tools_mask() const noexcept { return tools_mask_; }
  const std::vector<std::shared_ptr<EffectContext>>& contexts() const noexcept { return contexts_; }

 private:
  std::recursive_mutex lock_;
  std::unique_ptr<support::Clip> output_;
  std::unique_ptr<support::Clip> source_;
  std::uint32_t tools_mask_;
  std::uint32_t default_enabled_mask_;
  State current_;
  State base_;
  ContextSlots slots_;
  std::vector<std::shared_ptr<EffectContext>> contexts_;  // update order, absent tools null
  // Film breath, gate weave and film damage vary per render; null where the film processor is not built.
  std::unique_ptr<RandomCurveSet> curves_;
  std::shared_ptr<UserContainer> user_;
  std::unique_ptr<support::PushButtonParam> export_button_;
  std::unique_ptr<support::PushButtonParam> disable_button_;
  std::unique_ptr<support::StrChoiceParam> precision_;
  FrameRuns frame_runs_;
};

// The instance the factory creates; it renders.
class Plugin : public Interaction {
 public:
  Plugin(OfxImageEffectHandle handle, std::shared_ptr<UserContainer> user);
  ~Plugin() override;
  void render(const support::RenderArguments& args) override;
};

}  // namespace lumivane::ofx

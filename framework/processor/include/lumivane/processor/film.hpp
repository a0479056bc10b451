#pragma once
// The film processor: one render's chain of GPU stages, built from a State.

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "lumivane/gpu/filter.hpp"
#include "lumivane/processor/ca_reduction.hpp"
#include "lumivane/processor/camera_profile.hpp"
#include "lumivane/processor/color_head.hpp"
#include "lumivane/processor/film_compression.hpp"
#include "lumivane/processor/film_expand.hpp"
#include "lumivane/processor/film_grain.hpp"
#include "lumivane/processor/film_print.hpp"
#include "lumivane/processor/film_profile.hpp"
#include "lumivane/processor/film_saturation.hpp"
#include "lumivane/processor/gate_weave.hpp"
#include "lumivane/processor/output_blend.hpp"
#include "lumivane/processor/overscan.hpp"
#include "lumivane/processor/scan_grain.hpp"
#include "lumivane/processor/source_boost.hpp"
#include "lumivane/processor/stream_transform.hpp"
#include "lumivane/processor/vignette.hpp"
#include "lumivane/processor/white_balance.hpp"
#include "lumivane/state/state.hpp"

namespace lumivane::processor {

/// The stages of the chain, in run order.
enum class Stage {
  input_transform,
  source_boost,
  camera_profile,
  ca_reduction,
  white_balance,
  film_compression,
  halation_bloom_mixer,
  halation,
  bloom,
  vignette,
  overscan,
  film_grain,
  scan_grain,
  film_print,
  film_normalize,
  film_profile,
  print_film_profile,
  print_log_transform,
  film_expand,
  color_head,
  film_damage,
  film_saturation,
  output_transform,
  output_blend,
  gate_weave,
  monitor_input_transform,
  false_colors,
  clipping_colors,
  monitor_output_transform,
};

const char* stage_name(Stage stage) noexcept;

/// What is certain of texels, from least to most: nothing; no channel is NaN; besides, red, green
/// and blue lie in [0, 1].
enum class Texels { as_is, finite, unit };

/// Whose alpha a stage writes: one of its own, that of the texel it reads, or the untouched source's.
enum class Alpha { own, kept, source };

/// What a stage changing the picture makes of every texel it reads before anything else, what
/// every texel it writes is, and whose alpha it writes: the facts by which the film processor
/// leaves out a stage that would change no texel.
struct TexelFacts {
  Texels reads = Texels::as_is;
  Texels writes = Texels::as_is;
  Alpha alpha = Alpha::own;
};

TexelFacts texel_facts(Stage stage) noexcept;

/// The film processor's two sub-filters; every stage belongs to one.
enum class SubFilter { base, post };

/// One item of a sub-filter as it was added, with its current enabled flag.
struct StageItem {
  Stage stage;
  std::shared_ptr<Kernel> kernel;
  bool enabled;
  bool emplace;
  /// Enabled, but left out of the run: as it stands, the stage would change no texel of the
  /// film processor's picture.
  bool skipped = false;

  bool runs() const noexcept { return enabled && !skipped; }
};

/// Stage items in run order, mirroring the Filter's own items.
class StageFilter : public Filter {
 public:
  using Filter::Filter;

  const std::vector<StageItem>& items() const noexcept { return items_; }
  /// The item of a built stage, or null when the stage was not built.
  const StageItem* find(Stage stage) const noexcept;
  /// The stage's kernel, empty when it was not built.
  std::shared_ptr<Kernel> kernel(Stage stage) const;

 protected:
  /// Adds, in run order, the stages of `which` that the State builds. `source` is the filter's own
  /// source and `source_image` the untouched picture, for the stages that read them.
  void build_stages(SubFilter which, const State& state, bool wait_until_completed, const std::string& library_path,
                    const std::shared_ptr<TextureHolder>& source, const std::shared_ptr<TextureHolder>& source_image);
  /// Hands the State to the built stages of `which` and switches them, in their update order.
  void update_stages(SubFilter which, const State& state);
  void add_stage(Stage stage, const std::shared_ptr<Kernel>& kernel, bool enabled, bool emplace);
  /// Changes nothing for a stage that was not built.
  void set_stage_enabled(Stage stage, bool enabled);

 private:
  friend class Film;
  /// Leaves an enabled stage out of the run, or takes it back.
  void set_stage_skipped(Stage stage, bool skipped);

  std::vector<StageItem> items_;
};

/// The ordered chain from the input colour transform to the output colour transform.
class Base : public StageFilter {
 public:
  Base(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
       const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed = kDefaultWaitCompleted,
       const std::string& library_path = {});
  ~Base() override;

  void update(const State& state);
  void set_mask(const std::shared_ptr<TextureHolder>& mask) { mask_ = mask; }
  const std::shared_ptr<TextureHolder>& get_mask() const noexcept { return mask_; }

  /// Whether the colour transforms may run at all: some look tool is on, or the input space is
  /// not the list's default.
  static bool is_active(const State& state);

 private:
  std::shared_ptr<TextureHolder> mask_;
};

/// Output blend and the monitoring aids, on the picture the base chain has returned to the
/// stream space.
class Post : public StageFilter {
 public:
  Post(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
       const std::shared_ptr<TextureHolder>& source_image, const std::shared_ptr<TextureHolder>& destination,
       bool wait_until_completed = kDefaultWaitCompleted, const std::string& library_path = {});
  ~Post() override;

  void update(const State& state);
  /// The untouched picture the output blend mixes back to; ignored without an output blend.
  void set_source_image(const std::shared_ptr<TextureHolder>& source_image);
};

/// "Film Filter": Base, then Post, both in place.
class Film : public Filter {
 public:
  Film(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source = nullptr,
       const std::shared_ptr<TextureHolder>& destination = nullptr,
       const std::shared_ptr<TextureHolder>& mask = nullptr, bool wait_until_completed = kDefaultWaitCompleted,
       const std::string& library_path = {});
  ~Film() override;

  void update(const State& state);
  void set_source(const std::shared_ptr<TextureHolder>& source) override;

  const std::shared_ptr<Base>& get_base() const noexcept { return base_; }
  const std::shared_ptr<Post>& get_post() const noexcept { return post_; }

  /// The stages a run runs, in order: the enabled ones, less those that would change no texel.
  /// Empty when the picture would come out as it went in; the render then runs no pass at all.
  std::vector<Stage> stages_to_run() const;
  /// Whether the stages that would change no texel run all the same (they do not by default):
  /// for comparing the chain with and without them.
  void set_runs_idle_stages(bool runs);

 private:
  /// Leaves out of the run every enabled stage that would change no texel of the picture, and a
  /// sub-filter left without a stage.
  void skip_idle_stages();
  std::array<StageFilter*, 2> stage_filters() const { return {base_.get(), post_.get()}; }

  std::shared_ptr<Base> base_;
  std::shared_ptr<Post> post_;
  bool runs_idle_stages_ = false;
};

}  // namespace lumivane::processor

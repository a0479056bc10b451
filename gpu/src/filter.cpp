/*
 * Runs a chain of kernels and nested filters, each reading what the one before it wrote. Items run
 * in the order they were added, and disabled ones are skipped without breaking the alternation of
 * targets. Intermediate textures come from FramePool and go back when their last reference is
 * dropped. PingPong picks the targets when the chain works in place, otherwise process alternates
 * between two intermediates.
 */
#include "lumivane/gpu/filter.hpp"

#include <algorithm>
#include <optional>
#include <typeinfo>
#include <utility>

#include "lumivane/gpu/frame_pool.hpp"

namespace lumivane {

Filter::Filter(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
               const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
               const std::string& library_path)
    : impl_(std::make_shared<impl::FilterImlp>()) {
  impl_->command_queue = command_queue;
  impl_->source = source;
  impl_->destination = destination;
  impl_->wait_until_completed = wait_until_completed;
  impl_->library_path = library_path;
}

Filter::~Filter() = default;

PingPong::PingPong(const void* command_queue, std::shared_ptr<TextureHolder> source,
                   std::shared_ptr<TextureHolder> destination, std::size_t passes, std::string label)
    : command_queue_(command_queue),
      destination_(std::move(destination)),
      passes_(passes),
      label_(std::move(label)),
      current_(std::move(source)) {}

std::shared_ptr<TextureHolder> PingPong::write() {
  // Counts back from the last pass so that it lands on the destination. Three passes from a
  // separate source write destination, scratch, destination; two write scratch, then destination.
  // The comparison with passes_ comes first so that the unsigned subtraction cannot wrap.
  const bool last_or_even_before = done_ < passes_ && (passes_ - 1 - done_) % 2 == 0;
  ++done_;
  // A pass must not write the texture it reads, so a destination that is current falls through to
  // a scratch texture.
  if (last_or_even_before && current_ != destination_) return current_ = destination_;
  // Takes the scratch texture that is not being read. A second one is needed only when source and
  // destination are the same: three passes then use both before the destination.
  auto& scratch = scratch_[current_ == scratch_[0] ? 1 : 0];
  if (!scratch) {
    TextureDesc desc = destination_->get_desc();
    desc.mem_flags = TextureDesc::temporary;
    if (!label_.empty()) desc.label = label_;
    scratch = FramePool::instance().texture(command_queue_, desc);
  }
  return current_ = scratch;
}

void PingPong::finish(bool wait_until_completed, const std::string& library_path) {
  // Needed when the last write had to go to scratch, as with a single pass whose source is the
  // destination.
  if (current_ && current_ != destination_) {
    PassKernel(command_queue_, current_, destination_, wait_until_completed, library_path).process();
    current_ = destination_;
  }
}

void Filter::process() { process(false); }

void Filter::process(const std::shared_ptr<TextureHolder>& source, const std::shared_ptr<TextureHolder>& destination,
                     bool in_place) {
  // The pair is stored in the filter and remains set after the call.
  set_source(source);
  set_destination(destination);
  process(in_place);
}

void Filter::process(bool in_place) {
  auto& state = *impl_;
  const auto source = state.source;
  const auto destination = state.destination;
  if (!source) return;

  auto pass = [&](const std::shared_ptr<TextureHolder>& from, const std::shared_ptr<TextureHolder>& to) {
    PassKernel(state.command_queue, from, to, state.wait_until_completed, state.library_path).process();
  };

  // An empty chain is a plain copy, or nothing when both ends are the same texture.
  if (state.items.empty()) {
    if (destination && destination != source) pass(source, destination);
    return;
  }
  // The chain works on the destination's description; without one there is nowhere to write.
  if (!destination) return;

  // typeid names Filter itself, so unnamed derived filters share this label.
  const std::string name = name_.empty() ? std::string(typeid(Filter).name()) : name_;
  auto intermediate_desc = [&](const TextureDesc& from, const char* which) {
    TextureDesc desc = from;
    desc.label = "Filter[" + name + "] " + which + " texture";
    desc.mem_flags = TextureDesc::temporary;
    return desc;
  };

  TextureDesc desc = destination->get_desc();
  // Counts only the stages that will run, since both the turn order and the test for the last
  // stage depend on it.
  const std::size_t enabled = static_cast<std::size_t>(
      std::count_if(state.items.begin(), state.items.end(), [](const auto& item) { return item->enabled; }));
  // In place the stages take turns between the destination and a scratch texture.
  std::optional<PingPong> turns;
  if (in_place) {
    turns.emplace(state.command_queue, source, destination, enabled, "Filter[" + name + "] pong texture");
  } else {
    // Intermediates take the description with the smaller get_length(), and the destination's on a
    // tie.
    if (source->get_length() < destination->get_length()) desc = source->get_desc();
    desc = intermediate_desc(desc, "ping");
  }

  std::shared_ptr<TextureHolder> current = source;
  std::size_t n = 0;
  for (const auto& item : state.items) {
    if (!item->enabled) continue;
    std::shared_ptr<TextureHolder> target;
    if (turns) {
      target = turns->write();
    } else if (n + 1 == enabled && destination->get_desc() == source->get_desc() && current != destination) {
      // The last stage that runs writes the destination itself.
      target = destination;
    } else {
      // Alternating by the count of stages run keeps a stage from writing the intermediate it
      // reads: stages 0, 1 and 2 use slots 0, 1 and 0.
      auto& intermediate = state.intermediate[n % 2];
      if (!intermediate || !(intermediate->get_desc() == desc)) {
        desc = intermediate_desc(desc, n % 2 ? "pong" : "ping");
        intermediate = FramePool::instance().texture(state.command_queue, desc);
      }
      target = intermediate;
    }
    // A kernel takes precedence over a filter, and only a filter is passed the item's in_place
    // flag.
    if (item->kernel) {
      item->kernel->process(current, target);
    } else if (item->filter) {
      item->filter->process(current, target, item->in_place);
    }
    current = target;
    ++n;
  }

  // Covers a last stage that ended in an intermediate, and also a chain with every item disabled,
  // where current is still the source.
  if (current != destination) pass(current, destination);
  // Drops the filter's hold on the intermediates so that the pool can lend them again once no
  // other reference remains.
  state.intermediate = {};
}

std::shared_ptr<TextureHolder> Filter::get_source() const { return impl_->source; }
std::shared_ptr<TextureHolder> Filter::get_destination() const { return impl_->destination; }
void Filter::set_source(const std::shared_ptr<TextureHolder>& source) { impl_->source = source; }
void Filter::set_destination(const std::shared_ptr<TextureHolder>& destination) { impl_->destination = destination; }

void Filter::add_kernel(const std::shared_ptr<Kernel>& kernel, bool enabled, bool in_place) {
  impl_->items.push_back(std::make_shared<impl::Item>(impl::Item{kernel, nullptr, enabled, in_place}));
}

void Filter::add_filter(const std::shared_ptr<Filter>& filter, bool enabled, bool in_place) {
  impl_->items.push_back(std::make_shared<impl::Item>(impl::Item{nullptr, filter, enabled, in_place}));
}

namespace {

// Sets the flag of the first item that `holds` says holds the object; false when there is none.
template <typename Holds>
bool set_first_enabled(const std::vector<std::shared_ptr<impl::Item>>& items, bool enabled, Holds holds) {
  for (const auto& item : items) {
    if (holds(*item)) {
      // Stops at the first match, so an object added twice has only its earlier entry switched.
      item->enabled = enabled;
      return true;
    }
  }
  return false;
}

}  // namespace

bool Filter::set_enabled(const std::shared_ptr<Kernel>& kernel, bool enabled) {
  return set_first_enabled(impl_->items, enabled,
                           [&](const impl::Item& item) { return item.kernel && item.kernel == kernel; });
}

bool Filter::set_enabled(const std::shared_ptr<Filter>& filter, bool enabled) {
  return set_first_enabled(impl_->items, enabled,
                           [&](const impl::Item& item) { return item.filter && item.filter == filter; });
}

const void* Filter::get_command_queue() const { return impl_->command_queue; }

}  // namespace lumivane

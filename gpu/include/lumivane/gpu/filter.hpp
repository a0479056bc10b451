#pragma once
// An ordered chain of image stages passed from stage to stage through a ping and a pong texture.

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "lumivane/gpu/kernel.hpp"

namespace lumivane {

class Filter;

namespace impl {
struct Item {
  std::shared_ptr<lumivane::Kernel> kernel;
  std::shared_ptr<lumivane::Filter> filter;
  bool enabled = true;
  bool in_place = false;
};

struct FilterImlp {
  const void* command_queue = nullptr;
  std::shared_ptr<TextureHolder> source;
  std::shared_ptr<TextureHolder> destination;
  bool wait_until_completed = false;
  std::string library_path;
  std::vector<std::shared_ptr<Item>> items;
  /// Ping at 0, pong at 1; empty between runs.
  std::array<std::shared_ptr<TextureHolder>, 2> intermediate;
};
}  // namespace impl

/// The textures of a run of passes from a source into a destination in which no pass writes the
/// texture it reads (OpenCL leaves that undefined): the passes take turns between the destination
/// and scratch textures like it, so that the last one writes the destination. Only when the first
/// pass reads the destination and there is a single pass does its result need a final copy.
class PingPong {
 public:
  PingPong(const void* command_queue, std::shared_ptr<TextureHolder> source,
           std::shared_ptr<TextureHolder> destination, std::size_t passes, std::string label = {});

  /// What the next pass reads: the source, then what the pass before wrote.
  const std::shared_ptr<TextureHolder>& read() const noexcept { return current_; }
  /// What the next pass writes; called once per pass, in order, after read.
  std::shared_ptr<TextureHolder> write();
  /// A pass that failed after write: the next one reads `unchanged`, what the failed one read.
  void retract(const std::shared_ptr<TextureHolder>& unchanged) { current_ = unchanged; }
  /// After the last pass: copies its result into the destination when it wrote elsewhere.
  void finish(bool wait_until_completed = kDefaultWaitCompleted, const std::string& library_path = {});

 private:
  const void* command_queue_;
  std::shared_ptr<TextureHolder> destination_;
  std::size_t passes_;
  std::size_t done_ = 0;
  std::string label_;
  std::shared_ptr<TextureHolder> current_;
  std::array<std::shared_ptr<TextureHolder>, 2> scratch_;
};

class Filter : public std::enable_shared_from_this<Filter> {
 public:
  Filter(const void* command_queue, const std::shared_ptr<TextureHolder>& source = nullptr,
         const std::shared_ptr<TextureHolder>& destination = nullptr,
         bool wait_until_completed = kDefaultWaitCompleted, const std::string& library_path = {});
  virtual ~Filter();

  virtual void process();
  virtual void process(const std::shared_ptr<TextureHolder>& source,
                       const std::shared_ptr<TextureHolder>& destination, bool in_place);
  virtual void process(bool in_place);
  virtual std::shared_ptr<TextureHolder> get_source() const;
  virtual std::shared_ptr<TextureHolder> get_destination() const;
  virtual void set_source(const std::shared_ptr<TextureHolder>& source);
  virtual void set_destination(const std::shared_ptr<TextureHolder>& destination);

  void add_kernel(const std::shared_ptr<Kernel>& kernel, bool enabled = true, bool in_place = false);
  void add_filter(const std::shared_ptr<Filter>& filter, bool enabled = true, bool in_place = false);
  /// Sets the flag of the first kernel item holding that very kernel; false when there is none.
  bool set_enabled(const std::shared_ptr<Kernel>& kernel, bool enabled);
  /// The same for the first sub-filter item holding that very filter.
  bool set_enabled(const std::shared_ptr<Filter>& filter, bool enabled);
  const void* get_command_queue() const;

  const std::string& get_name() const noexcept { return name_; }

 protected:
  /// Labels the intermediate textures only.
  std::string name_;

 private:
  std::shared_ptr<impl::FilterImlp> impl_;
};

}  // namespace lumivane

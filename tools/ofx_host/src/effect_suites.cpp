// The image effect, memory, multi-thread, message and interact suites.
#include "schema.hpp"
#include "suites.hpp"

#include <lumivane/ofx_host/host.hpp>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace lumivane::ofx_host {

// Both are defined in host.cpp, where the images are built and owned. They are declared outside
// the unnamed namespace because they need external linkage.
PropertySet* make_image(Clip& clip, double time);
OfxStatus release_image(PropertySet* image);

namespace {

// ---- image effect suite ------------------------------------------------------------

OfxStatus get_property_set(OfxImageEffectHandle effect, OfxPropertySetHandle* props) {
  if (!effect || !props) return kOfxStatErrBadHandle;
  *props = Effect::from(effect)->props.handle();
  return kOfxStatOK;
}

OfxStatus get_param_set(OfxImageEffectHandle effect, OfxParamSetHandle* params) {
  if (!effect || !params) return kOfxStatErrBadHandle;
  *params = Effect::from(effect)->params.handle();
  return kOfxStatOK;
}

OfxStatus clip_define(OfxImageEffectHandle effect, const char* name, OfxPropertySetHandle* props) {
  if (!effect || !name) return kOfxStatErrBadHandle;
  Effect* e = Effect::from(effect);
  // Clips are defined on descriptors alone; an instance gets its clips as copies of the context
  // descriptor's.
  if (e->is_instance) return kOfxStatErrBadHandle;
  if (e->find_clip(name)) return kOfxStatErrExists;
  auto clip = std::make_unique<Clip>(e, name);
  // The host's own properties go in before the set is closed, because a closed set refuses plug-in
  // writes of properties it does not hold.
  schema::clip_descriptor(clip->props, name);
  if (e->host && e->host->options().strict) clip->props.close();
  // The handle outlives the move below: moving the unique_ptr leaves the Clip itself at the same
  // address.
  if (props) *props = clip->props.handle();
  e->clips.push_back(std::move(clip));
  return kOfxStatOK;
}

OfxStatus clip_get_handle(OfxImageEffectHandle effect, const char* name, OfxImageClipHandle* clip,
                          OfxPropertySetHandle* props) {
  if (!effect || !name) return kOfxStatErrBadHandle;
  Clip* c = Effect::from(effect)->find_clip(name);
  if (!c) return kOfxStatErrUnknown;
  if (clip) *clip = c->handle();
  if (props) *props = c->props.handle();
  return kOfxStatOK;
}

OfxStatus clip_get_property_set(OfxImageClipHandle clip, OfxPropertySetHandle* props) {
  if (!clip || !props) return kOfxStatErrBadHandle;
  *props = Clip::from(clip)->props.handle();
  return kOfxStatOK;
}

// The region the plug-in asks for is ignored and the whole image is handed out. Outside a render
// the clip has no image, so make_image returns null and the call fails.
OfxStatus clip_get_image(OfxImageClipHandle clip, OfxTime time, const OfxRectD*, OfxPropertySetHandle* image) {
  if (!clip || !image) return kOfxStatErrBadHandle;
  PropertySet* props = make_image(*Clip::from(clip), time);
  if (!props) return kOfxStatFailed;
  *image = props->handle();
  return kOfxStatOK;
}

OfxStatus clip_release_image(OfxPropertySetHandle image) {
  return image ? release_image(PropertySet::from(image)) : kOfxStatErrBadHandle;
}

OfxStatus clip_get_rod(OfxImageClipHandle clip, OfxTime, OfxRectD* bounds) {
  if (!clip || !bounds) return kOfxStatErrBadHandle;
  const Clip* c = Clip::from(clip);
  double w = 0, h = 0;
  // During a render the pixel bounds are scaled back to full-size coordinates: 960 pixels at
  // render scale 0.5 give a width of 1920. Otherwise the project size stands in, or 0 when it is
  // not set.
  if (c->image) {
    w = c->image->bounds.x2 / c->image->render_scale;
    h = c->image->bounds.y2 / c->image->render_scale;
  } else {
    w = c->owner->props.get_double(kOfxImageEffectPropProjectSize, 0).value_or(0);
    h = c->owner->props.get_double(kOfxImageEffectPropProjectSize, 1).value_or(0);
  }
  *bounds = {0, 0, w, h};
  return kOfxStatOK;
}

// Renders are not interrupted, so the answer is a constant no.
int abort_effect(OfxImageEffectHandle) { return 0; }

// A block from the image memory calls; its address is the opaque handle. The bytes are sized once,
// at allocation, so the pointer that a lock returns stays the same until the block is freed.
struct ImageMemory {
  std::vector<unsigned char> bytes;
  int locks = 0;
};

OfxStatus image_memory_alloc(OfxImageEffectHandle, size_t n, OfxImageMemoryHandle* memory) {
  if (!memory) return kOfxStatErrBadHandle;
  try {
    auto* m = new ImageMemory;
    m->bytes.resize(n);
    *memory = reinterpret_cast<OfxImageMemoryHandle>(m);
    return kOfxStatOK;
  } catch (const std::bad_alloc&) {
    return kOfxStatErrMemory;
  }
}
OfxStatus image_memory_free(OfxImageMemoryHandle memory) {
  if (!memory) return kOfxStatErrBadHandle;
  delete reinterpret_cast<ImageMemory*>(memory);
  return kOfxStatOK;
}
OfxStatus image_memory_lock(OfxImageMemoryHandle memory, void** ptr) {
  if (!memory || !ptr) return kOfxStatErrBadHandle;
  auto* m = reinterpret_cast<ImageMemory*>(memory);
  ++m->locks;
  *ptr = m->bytes.data();
  return kOfxStatOK;
}
OfxStatus image_memory_unlock(OfxImageMemoryHandle memory) {
  if (!memory) return kOfxStatErrBadHandle;
  auto* m = reinterpret_cast<ImageMemory*>(memory);
  // Surplus unlocks leave the count at zero. The count is bookkeeping: freeing a block does not
  // look at it.
  if (m->locks > 0) --m->locks;
  return kOfxStatOK;
}

const OfxImageEffectSuiteV1 image_effect{get_property_set,   get_param_set,      clip_define,
                                         clip_get_handle,    clip_get_property_set, clip_get_image,
                                         clip_release_image, clip_get_rod,       abort_effect,
                                         image_memory_alloc, image_memory_free,  image_memory_lock,
                                         image_memory_unlock};

// ---- memory suite ---------------------------------------------------------------------

OfxStatus memory_alloc(void*, size_t n, void** data) {
  // A request for 0 bytes gets a block of 1 byte, since malloc(0) may return null and that would
  // read as out of memory below.
  if (!data) return kOfxStatErrBadHandle;
  *data = std::malloc(n ? n : 1);
  return *data ? kOfxStatOK : kOfxStatErrMemory;
}
OfxStatus memory_free(void* data) {
  std::free(data);
  return kOfxStatOK;
}
const OfxMemorySuiteV1 memory{memory_alloc, memory_free};

// ---- multi-thread suite -------------------------------------------------------------

thread_local unsigned int t_index = 0;
// Both values belong to the thread. multi_thread sets them in threads that end with the call, so
// nothing has to be reset, and other threads read index 0 and not spawned.
thread_local bool t_spawned = false;

// Runs the function on n threads, or on the calling thread when n is 1, and returns after the last
// one has finished. The argument may therefore live on the caller's stack.
OfxStatus multi_thread(OfxThreadFunctionV1 func, unsigned int n, void* arg) {
  if (!func) return kOfxStatErrBadHandle;
  // hardware_concurrency may return 0 when the count is unknown, hence the floor of 1.
  if (n == 0) n = std::max(1u, std::thread::hardware_concurrency());
  if (n == 1) {
    func(0, 1, arg);
    return kOfxStatOK;
  }
  std::vector<std::thread> threads;
  for (unsigned int i = 0; i < n; ++i)
    threads.emplace_back([=] {
      t_index = i;
      t_spawned = true;
      func(i, n, arg);
    });
  for (auto& t : threads) t.join();
  return kOfxStatOK;
}
OfxStatus num_cpus(unsigned int* n) {
  if (!n) return kOfxStatErrBadHandle;
  *n = std::max(1u, std::thread::hardware_concurrency());
  return kOfxStatOK;
}
OfxStatus thread_index(unsigned int* i) {
  if (!i) return kOfxStatErrBadHandle;
  *i = t_index;
  return kOfxStatOK;
}
int is_spawned() { return t_spawned ? 1 : 0; }
// The mutex is recursive so that it can start with several locks held by the creating thread. With
// a lock_count of 2, that thread has to unlock twice before another can enter.
OfxStatus mutex_create(OfxMutexHandle* mutex, int lock_count) {
  if (!mutex) return kOfxStatErrBadHandle;
  auto* m = new std::recursive_mutex;
  for (int i = 0; i < lock_count; ++i) m->lock();
  *mutex = reinterpret_cast<OfxMutexHandle>(m);
  return kOfxStatOK;
}
std::recursive_mutex* mutex_of(OfxMutexHandle m) { return reinterpret_cast<std::recursive_mutex*>(m); }
OfxStatus mutex_destroy(const OfxMutexHandle m) {
  if (!m) return kOfxStatErrBadHandle;
  delete mutex_of(m);
  return kOfxStatOK;
}
OfxStatus mutex_lock(const OfxMutexHandle m) {
  if (!m) return kOfxStatErrBadHandle;
  mutex_of(m)->lock();
  return kOfxStatOK;
}
OfxStatus mutex_unlock(const OfxMutexHandle m) {
  if (!m) return kOfxStatErrBadHandle;
  mutex_of(m)->unlock();
  return kOfxStatOK;
}
OfxStatus mutex_try_lock(const OfxMutexHandle m) {
  if (!m) return kOfxStatErrBadHandle;
  // A mutex held by another thread is reported as kOfxStatFailed, without waiting.
  return mutex_of(m)->try_lock() ? kOfxStatOK : kOfxStatFailed;
}
const OfxMultiThreadSuiteV1 multithread{multi_thread, num_cpus,      thread_index, is_spawned,   mutex_create,
                                        mutex_destroy, mutex_lock,   mutex_unlock, mutex_try_lock};

// ---- message suites ---------------------------------------------------------------------

OfxStatus deliver(void* handle, const char* type, const char* id, const char* format, va_list args) {
  char buffer[4096];
  std::vsnprintf(buffer, sizeof buffer, format ? format : "", args);
  Host* host = current_host();
  if (!host) return kOfxStatFailed;
  host->record_message(handle, {type ? type : "", id ? id : "", buffer});
  return std::string_view(type ? type : "") == kOfxMessageQuestion ? kOfxStatReplyYes : kOfxStatOK;
}

// A variadic call cannot pass its arguments on directly, so this and persistent_message each open
// a va_list for deliver.
OfxStatus message(void* handle, const char* type, const char* id, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const OfxStatus s = deliver(handle, type, id, format, args);
  va_end(args);
  return s;
}
OfxStatus persistent_message(void* handle, const char* type, const char* id, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const OfxStatus s = deliver(handle, type, id, format, args);
  va_end(args);
  return s;
}
// Persistent messages are kept in the same log as the others, and clearing leaves that log as it
// is.
OfxStatus clear_persistent(void*) { return kOfxStatOK; }

const OfxMessageSuiteV1 message_v1{message};
const OfxMessageSuiteV2 message_v2{message, persistent_message, clear_persistent};

// ---- interact suite ----------------------------------------------------------------------

OfxStatus swap_buffers(OfxInteractHandle) { return kOfxStatOK; }
OfxStatus redraw(OfxInteractHandle interact) {
  if (!interact) return kOfxStatErrBadHandle;
  // Nothing is drawn; the request is counted so that a caller can see that the overlay asked.
  if (Host* host = current_host()) ++host->overlay_redraws;
  return kOfxStatOK;
}
OfxStatus interact_props(OfxInteractHandle interact, OfxPropertySetHandle* props) {
  // An interact's handle is the address of its PropertySet, as Instance::overlay_event passes it,
  // so the cast below needs no lookup.
  if (!interact || !props) return kOfxStatErrBadHandle;
  *props = reinterpret_cast<PropertySet*>(interact)->handle();
  return kOfxStatOK;
}
const OfxInteractSuiteV1 interact{swap_buffers, redraw, interact_props};

}  // namespace

const OfxImageEffectSuiteV1* image_effect_suite() { return &image_effect; }
const OfxMemorySuiteV1* memory_suite() { return &memory; }
const OfxMultiThreadSuiteV1* multithread_suite() { return &multithread; }
const OfxMessageSuiteV1* message_suite_v1() { return &message_v1; }
const OfxMessageSuiteV2* message_suite_v2() { return &message_v2; }
const OfxInteractSuiteV1* interact_suite() { return &interact; }

}  // namespace lumivane::ofx_host

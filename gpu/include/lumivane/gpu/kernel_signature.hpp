#pragma once
// A kernel's argument list, declared once beside the host class that launches it, in the kernel's
// own words:
//
//   inline constexpr gpu::KernelSignature kCropSignature{"kernel_crop", {
//       {"__read_only image2d_t", "source"},
//       {"__write_only image2d_t", "destination"},
//       {"int", "origin_left"},
//       {"int", "origin_top"},
//   }};
//
// and the binding that walks it: the host gives every argument by name, and each is bound at the
// index of its declaration after a check of its kind,
//
//   gpu::bind(encoder, kCropSignature, {{"source", source}, {"destination", destination},
//                                       {"origin_left", x0}, {"origin_top", y0}});
//
// so no index is written by hand, and an argument left out, one the kernel does not have, one
// given twice or one of the wrong kind fails the launch instead of drawing a wrong picture. A
// `Kernel`'s `setup` names only its own parameters, through `gpu::bind_parameters`:
// `Kernel::process` binds the textures. A test compares every declaration with what the built
// programs of both back ends report.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string_view>
#include <variant>

#include "lumivane/gpu/command_encoder.hpp"
#include "lumivane/kernels/parameters.h"

namespace lumivane {

class TextureHolder;
class MemoryHolder;

namespace gpu {

/// `Kernel::process` binds the source texture at argument 0 and the destination at 1 (at 0 when
/// there is no source); a kernel's own parameters, which its `setup` binds, follow.
inline constexpr int kSourceArgument = 0;
inline constexpr int kDestinationArgument = 1;
inline constexpr int kFirstParameter = 2;

/// What the host binds for a kernel parameter, in the order of `ArgumentValue`'s alternatives.
enum class ArgumentKind : std::uint8_t {
  texture,
  memory,
  float1,
  float2,
  float3,
  float4,
  int1,
  int2,
  int3,
  int4,
  uint1,
  uint2,
  uint3,
  uint4,
  truth,
  matrix4,
  gamma_parameters,
  log_parameters,
  stream_space,
};

/// A value for one argument. Numbers take their exact type (a `double` or a `size_t` does not
/// compile); enumerations and sizes are cast to the kernel's `int` or `uint` by the caller.
/// A stream space is bound from the caller's record, which outlives the binding.
using ArgumentValue =
    std::variant<std::shared_ptr<TextureHolder>, std::shared_ptr<MemoryHolder>, float, Float2, Float3, Float4,
                 std::int32_t, Int2, Int3, Int4, std::uint32_t, UInt2, UInt3, UInt4, bool, Matrix4,
                 LMVN_GammaParameters, LMVN_LogParameters, std::reference_wrapper<const LMVN_StreamSpace>>;

namespace impl {
[[noreturn]] void unknown_parameter_type();
[[noreturn]] void repeated_parameter_name();

// Type spellings of the shared kernel sources and what the host binds for each.
struct TypeSpelling {
  std::string_view type;
  ArgumentKind kind;
};
inline constexpr TypeSpelling kTypeSpellings[] = {
    {"float", ArgumentKind::float1},
    {"float2", ArgumentKind::float2},
    {"float3", ArgumentKind::float3},
    {"float4", ArgumentKind::float4},
    {"int", ArgumentKind::int1},
    {"int2", ArgumentKind::int2},
    {"int3", ArgumentKind::int3},
    {"int4", ArgumentKind::int4},
    {"uint", ArgumentKind::uint1},
    {"uint2", ArgumentKind::uint2},
    {"uint3", ArgumentKind::uint3},
    {"uint4", ArgumentKind::uint4},
    {"LMVN_BOOL", ArgumentKind::truth},
    {"film_matrix4", ArgumentKind::matrix4},
    {"LMVN_GammaParameters", ArgumentKind::gamma_parameters},
    {"LMVN_LogParameters", ArgumentKind::log_parameters},
    {"LMVN_StreamSpaceArgument", ArgumentKind::stream_space},
};

consteval bool is_image(std::string_view type) {
  for (std::string_view access : {"__read_only image", "__write_only image"}) {
    if (!type.starts_with(access)) continue;
    type.remove_prefix(access.size());
    return type == "1d_t" || type == "2d_t" || type == "3d_t";
  }
  return false;
}

consteval ArgumentKind kind_of(std::string_view type) {
  if (is_image(type)) return ArgumentKind::texture;
  if (type.starts_with("__global ") && type.ends_with("*")) return ArgumentKind::memory;
  for (const auto& spelling : kTypeSpellings) {
    if (spelling.type == type) return spelling.kind;
  }
  unknown_parameter_type();  // a type the kernel sources do not use: not a constant expression
}
}  // namespace impl

/// One parameter of a kernel: its type as the kernel source spells it ("__read_only image2d_t",
/// "__global const float*", "float2", "LMVN_BOOL", ...) and its name.
struct Parameter {
  constexpr Parameter() = default;
  consteval Parameter(std::string_view type_, std::string_view name_)
      : type(type_), name(name_), kind(impl::kind_of(type_)) {}

  std::string_view type;
  std::string_view name;
  ArgumentKind kind = ArgumentKind::texture;
};

/// A kernel's name and its parameters, in order; what the binding and the test read.
struct SignatureView {
  const char* name;
  std::span<const Parameter> parameters;
};

/// The declaration of one kernel entry: its name and every parameter in the kernel's order.
/// Parameter names must be distinct. Kernels that take the same arguments may share one array
/// of parameters; kernels whose lists share parts may join them (`join`).
template <std::size_t N>
struct KernelSignature {
  consteval KernelSignature(const char* name_, const Parameter (&parameters_)[N])
      : KernelSignature(name_, std::to_array(parameters_)) {}
  consteval KernelSignature(const char* name_, const std::array<Parameter, N>& parameters_) : name(name_) {
    for (std::size_t i = 0; i < N; ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        if (parameters_[j].name == parameters_[i].name) impl::repeated_parameter_name();
      }
      parameters[i] = parameters_[i];
    }
  }
  constexpr operator SignatureView() const { return {name, parameters}; }

  const char* name;
  std::array<Parameter, N> parameters{};
};
template <std::size_t N>
KernelSignature(const char*, const Parameter (&)[N]) -> KernelSignature<N>;
template <std::size_t N>
KernelSignature(const char*, const std::array<Parameter, N>&) -> KernelSignature<N>;

/// Parameter lists one after the other, as one list.
template <std::size_t... N>
consteval std::array<Parameter, (N + ...)> join(const Parameter (&... lists)[N]) {
  std::array<Parameter, (N + ...)> joined{};
  std::size_t at = 0;
  ((std::copy(lists, lists + N, joined.begin() + static_cast<std::ptrdiff_t>(at)), at += N), ...);
  return joined;
}

/// One argument of a launch, named as the kernel names it.
struct Argument {
  std::string_view name;
  ArgumentValue value;
};

/// Binds every parameter of `signature`, each from the argument of its name. Throws
/// `std::logic_error` naming the kernel when a parameter has no argument or one of another kind,
/// or when an argument names no parameter or is given twice.
void bind(CommandEncoder& encoder, SignatureView signature, std::span<const Argument> arguments);
void bind(CommandEncoder& encoder, SignatureView signature, std::initializer_list<Argument> arguments);

/// The same for a `Kernel`'s `setup`: binds the parameters after the source and destination
/// textures, which `Kernel::process` has bound.
void bind_parameters(CommandEncoder& encoder, SignatureView signature, std::span<const Argument> arguments);
void bind_parameters(CommandEncoder& encoder, SignatureView signature, std::initializer_list<Argument> arguments);

}  // namespace gpu
}  // namespace lumivane

/*
 * Binds arguments given by name to the numbered slots of a kernel, checking them against its
 * signature. The public functions all end in bind_from(), which walks the parameters in order,
 * looks each one up by name, compares its kind and passes the value to bind_value(). Arguments
 * left over at the end are refused. A mismatch throws std::logic_error, by which time the
 * parameters before it are already set on the encoder.
 */
#include "lumivane/gpu/kernel_signature.hpp"

#include <bitset>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace lumivane::gpu {

// bind_from() compares a variant's index with the number of an ArgumentKind, so the two lists have
// to agree position by position. The count catches an entry added to one side only, and the two
// checks below pin single positions.
static_assert(std::variant_size_v<ArgumentValue> == static_cast<std::size_t>(ArgumentKind::stream_space) + 1,
              "one alternative of ArgumentValue per ArgumentKind, in the same order");
static_assert(std::is_same_v<std::variant_alternative_t<static_cast<std::size_t>(ArgumentKind::truth), ArgumentValue>,
                             bool>);
static_assert(std::is_same_v<std::variant_alternative_t<static_cast<std::size_t>(ArgumentKind::matrix4), ArgumentValue>,
                             Matrix4>);

namespace impl {
void unknown_parameter_type() { throw std::logic_error("unknown kernel parameter type"); }
void repeated_parameter_name() { throw std::logic_error("a kernel parameter name appears twice"); }
}  // namespace impl

namespace {

// Width of the bitset that marks used arguments in bind_from(), which therefore checks the count
// before it sets a bit.
constexpr std::size_t kMaxArguments = 64;

std::string describe(SignatureView signature, std::size_t index) {
  const Parameter& parameter = signature.parameters[index];
  return std::string(signature.name) + ": argument " + std::to_string(index) + " (" + std::string(parameter.type) +
         " " + std::string(parameter.name) + ")";
}

void bind_value(CommandEncoder& encoder, const ArgumentValue& value, int index) {
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        // These structs are passed as raw bytes, so their layout must match what the kernel reads.
        if constexpr (std::is_same_v<T, LMVN_GammaParameters> || std::is_same_v<T, LMVN_LogParameters>) {
          encoder.set_bytes(&v, sizeof v, index);
        } else if constexpr (std::is_same_v<T, std::reference_wrapper<const LMVN_StreamSpace>>) {
          // The variant holds a reference wrapper here, and get() hands the encoder the struct
          // itself.
          encoder.set(v.get(), index);
        } else {
          encoder.set(v, index);
        }
      },
      value);
}

void bind_from(CommandEncoder& encoder, SignatureView signature, std::size_t first,
               std::span<const Argument> arguments) {
  if (arguments.size() > kMaxArguments) {
    throw std::logic_error(std::string(signature.name) + ": more arguments than any kernel takes");
  }
  std::bitset<kMaxArguments> used;
  // The position in the signature is also the encoder index, so starting at `first` leaves the
  // lower slots as they are.
  for (std::size_t i = first; i < signature.parameters.size(); ++i) {
    const Parameter& parameter = signature.parameters[i];
    // The search stops at the first match. Given a, b, a for the parameters a and b, it marks
    // entries 0 and 1, and the loop at the end throws for entry 2.
    std::size_t found = 0;
    while (found < arguments.size() && arguments[found].name != parameter.name) ++found;
    if (found == arguments.size()) throw std::logic_error(describe(signature, i) + " is not given");
    const ArgumentValue& value = arguments[found].value;
    // Nothing is converted: the value must already hold the alternative of the parameter's kind,
    // which is why callers cast to std::int32_t and the like.
    if (value.index() != static_cast<std::size_t>(parameter.kind)) {
      throw std::logic_error(describe(signature, i) + " is given a value of another type");
    }
    used.set(found);
    bind_value(encoder, value, static_cast<int>(i));
  }
  for (std::size_t j = 0; j < arguments.size(); ++j) {
    if (used.test(j)) continue;
    throw std::logic_error(std::string(signature.name) + ": \"" + std::string(arguments[j].name) +
                           "\" is not one of its parameters here, or is given twice");
  }
}

}  // namespace

void bind(CommandEncoder& encoder, SignatureView signature, std::span<const Argument> arguments) {
  bind_from(encoder, signature, 0, arguments);
}

void bind(CommandEncoder& encoder, SignatureView signature, std::initializer_list<Argument> arguments) {
  bind_from(encoder, signature, 0, std::span<const Argument>(arguments.begin(), arguments.size()));
}

void bind_parameters(CommandEncoder& encoder, SignatureView signature, std::span<const Argument> arguments) {
  const auto& parameters = signature.parameters;
  // The size is tested first, so a signature too short to have this index gives false instead of a
  // read past its end.
  const auto is_texture = [&](int index) {
    return parameters.size() > static_cast<std::size_t>(index) && parameters[index].kind == ArgumentKind::texture;
  };
  if (!is_texture(kSourceArgument) || !is_texture(kDestinationArgument)) {
    throw std::logic_error(std::string(signature.name) +
                           ": a kernel's own parameters follow a source and a destination texture");
  }
  // The textures are left to the caller, as Kernel::process() binds them before setup(). An
  // argument that names a skipped parameter matches nothing and throws.
  bind_from(encoder, signature, kFirstParameter, arguments);
}

void bind_parameters(CommandEncoder& encoder, SignatureView signature, std::initializer_list<Argument> arguments) {
  bind_parameters(encoder, signature, std::span<const Argument>(arguments.begin(), arguments.size()));
}

}  // namespace lumivane::gpu

#pragma once
// Small float vectors of the render state and of kernel arguments, stored in Armadillo columns.

#include <armadillo>

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <stdexcept>

namespace lumivane::math {

/// One named component (x, y, z or w) of a vector. It refers to the storage of the vector that
/// owns it, so it is never copied on its own: a vector copy binds fresh properties to its own column.
class ComponentProperty {
 public:
  explicit ComponentProperty(float& storage) noexcept : storage_(&storage) {}
  ComponentProperty(const ComponentProperty&) = delete;

  void set(const float& value) noexcept { *storage_ = value; }
  float get() const noexcept { return *storage_; }
  float& ref() noexcept { return *storage_; }
  const float& ref() const noexcept { return *storage_; }

  operator float() const noexcept { return *storage_; }
  ComponentProperty& operator=(float value) noexcept {
    *storage_ = value;
    return *this;
  }
  // Assigning one component from another copies the value, never the binding.
  ComponentProperty& operator=(const ComponentProperty& other) noexcept {
    *storage_ = *other.storage_;
    return *this;
  }

 private:
  float* storage_;
};

namespace detail {

template <std::size_t N>
class FloatColumn {
 public:
  using Column = typename arma::Col<float>::template fixed<N>;
  static constexpr std::size_t size = N;

  FloatColumn() : column_(arma::fill::zeros) {}
  // Checked here as well as by Armadillo, whose own check vanishes in builds with ARMA_NO_DEBUG.
  FloatColumn(std::initializer_list<float> values) : column_(arma::fill::zeros) {
    if (values.size() > N) throw std::logic_error("Col::fixed: initialiser list is too long");
    std::copy(values.begin(), values.end(), column_.begin());
  }
  FloatColumn(const FloatColumn& other) : column_(other.column_) {}
  FloatColumn& operator=(const FloatColumn& other) {
    column_ = other.column_;
    return *this;
  }

  const Column& column() const noexcept { return column_; }
  Column& column() noexcept { return column_; }
  float operator[](std::size_t i) const { return column_[i]; }
  float& operator[](std::size_t i) { return column_[i]; }

  friend bool operator==(const FloatColumn& a, const FloatColumn& b) {
    return std::equal(a.column_.begin(), a.column_.end(), b.column_.begin());
  }

 protected:
  Column column_;
};

}  // namespace detail

class float2 : public detail::FloatColumn<2> {
 public:
  ComponentProperty x{column_[0]};
  ComponentProperty y{column_[1]};

  float2() = default;
  float2(std::initializer_list<float> values) : FloatColumn(values) {}
  float2(const float2& other) : FloatColumn(other) {}
  float2& operator=(const float2& other) {
    FloatColumn::operator=(other);
    return *this;
  }
};

class float3 : public detail::FloatColumn<3> {
 public:
  ComponentProperty x{column_[0]};
  ComponentProperty y{column_[1]};
  ComponentProperty z{column_[2]};

  float3() = default;
  float3(std::initializer_list<float> values) : FloatColumn(values) {}
  float3(const float3& other) : FloatColumn(other) {}
  float3& operator=(const float3& other) {
    FloatColumn::operator=(other);
    return *this;
  }
};

class float4 : public detail::FloatColumn<4> {
 public:
  ComponentProperty x{column_[0]};
  ComponentProperty y{column_[1]};
  ComponentProperty z{column_[2]};
  ComponentProperty w{column_[3]};

  float4() = default;
  float4(std::initializer_list<float> values) : FloatColumn(values) {}
  float4(const float4& other) : FloatColumn(other) {}
  float4& operator=(const float4& other) {
    FloatColumn::operator=(other);
    return *this;
  }
};

inline float2 operator*(const float2& v, float s) { return {v.x * s, v.y * s}; }
inline float2 operator*(float s, const float2& v) { return v * s; }

}  // namespace lumivane::math

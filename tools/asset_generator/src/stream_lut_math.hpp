#pragma once
// The conversions behind the built-in 65³ colour-space tables, in double precision.

#include <array>
#include <vector>

namespace lumivane::lutgen {

using Rgb = std::array<double, 3>;

/// A smooth increasing curve through given points: monotone cubic Hermite interpolation
/// (Fritsch–Carlson), with its inverse found by bisection.
class MonotoneCurve {
 public:
  MonotoneCurve(std::vector<double> x, std::vector<double> y);
  double operator()(double x) const;
  /// The x with curve(x) = y, for y within the curve's range; clamped outside it.
  double inverse(double y) const;

 private:
  std::vector<double> x_, y_, m_;
};

// Working encoding (Rec.709 display code) and the spaces of the four table pairs.
Rgb aces_cct_forward(const Rgb& code);        // Rec.709 code -> ACEScct
Rgb aces_cct_inverse(const Rgb& cct);         // ACEScct -> Rec.709 code
Rgb dvr_wg_rec709_forward(const Rgb& code);   // Rec.709 -> DaVinci Wide Gamut, BT.709-coded
Rgb dvr_wg_rec709_inverse(const Rgb& code);
Rgb dvr_wg_intermediate_forward(const Rgb& code);
Rgb dvr_wg_intermediate_inverse(const Rgb& code);
Rgb cineon_forward(const Rgb& code);          // Cineon code -> working encoding
Rgb cineon_inverse(const Rgb& code);          // working encoding -> Cineon code

}  // namespace lumivane::lutgen

#pragma once
// Drawing of every built-in image. Each function draws one image from its own seeded generator,
// so any image can be drawn alone, on any thread, with the same result.

#include <opencv2/core.hpp>

#include "lumivane/framework/gate_table.hpp"
#include "random.hpp"

namespace lumivane::assetgen {

enum class GateStyle { normal, sharp, rounded };

/// Opaque black outside the picture area, transparent inside. `outline` fixes what the ten frames
/// of a set share (corner radius, softness, the slow bow of the edges); `detail` the edge detail
/// that differs from frame to frame.
cv::Mat draw_gate_shape(const gate_table::Geometry& geometry, GateStyle style, Rng outline, Rng detail);
/// Completely transparent.
cv::Mat draw_gate_off(int width, int height);

/// The film gauges whose perforation strips are drawn.
enum class Gauge { super_8mm, mm16, mm35_4perf, mm35_3perf, mm65 };
/// Opaque holes (black or white) on a transparent strip, at the gauge's pitch and hole shape.
cv::Mat draw_perforation_strip(Gauge gauge, int width, int height, bool white_holes, Rng detail);

/// Light dirt on black, 8-bit BGR, black borders.
cv::Mat draw_dust(int size, Rng rng);
cv::Mat draw_hair(int size, Rng rng);
cv::Mat draw_scratch(int width, int height, Rng rng);

/// The two false-colour legend layers, 3840 x 2160 BGRA.
cv::Mat draw_false_color_gradient();
cv::Mat draw_false_color_scale();

}  // namespace lumivane::assetgen

/*
 * Builds the list of image sets to generate, without drawing anything yet. Each image is a size
 * plus a function that draws it when called, and that function holds copies of all it needs, so it
 * can run after make_catalogue has returned. Sets are identified by their symbol: the gate, damage
 * and legend tables of the catalogue store symbols that refer to entries in cat.sets. Most random
 * drawings are seeded from the symbol and the image index, so renaming a set or reordering its
 * images changes their seeds.
 */
#include "catalogue.hpp"

#include <map>
#include <string_view>

#include "drawing.hpp"

namespace lumivane::assetgen {
namespace {

using gate_table::Gate;

// A key not listed here falls through to mm65 without an error, so a new gauge needs its own line.
Gauge gauge_for(std::string_view key) {
  if (key == "super_8mm") return Gauge::super_8mm;
  if (key == "16mm") return Gauge::mm16;
  if (key == "super_35mm") return Gauge::mm35_4perf;
  if (key == "widescreen_35mm") return Gauge::mm35_3perf;
  return Gauge::mm65;
}

std::string numbered(const std::string& symbol, std::size_t i) { return symbol + "/" + std::to_string(i); }

struct DamageGroup {
  int count;
  int width;
  int height;
};

}  // namespace

Catalogue make_catalogue() {
  Catalogue cat;
  std::map<std::string, bool> made;

  // Gates can share a set, and the first plan with a given symbol is the one kept. Later ones are
  // dropped while their gate still stores the symbol, so gates with the same key must agree on
  // size and look.
  auto add_once = [&](SetPlan set) {
    if (made.emplace(set.symbol, true).second) cat.sets.push_back(std::move(set));
  };

  // The position here is also the column in gate_sets and the index into kShapes, so the order has
  // to match that table.
  static constexpr std::array<std::pair<GateStyle, std::string_view>, 3> styles{
      {{GateStyle::normal, "normal"}, {GateStyle::sharp, "sharp"}, {GateStyle::rounded, "rounded"}}};

  for (std::size_t g = 0; g < gate_table::kGateCount; ++g) {
    const Gate& gate = gate_table::kGates[g];
    const auto geometry = gate.geometry;
    const int w = static_cast<int>(geometry.width), h = static_cast<int>(geometry.height);
    for (std::size_t s = 0; s < styles.size(); ++s) {
      const auto [style, style_name] = styles[s];
      const std::string symbol = "gate_" + std::string(gate.shape_set_key) + "_" + std::string(style_name);
      cat.gate_sets[g][s] = symbol;
      SetPlan set{symbol, std::string(gate.caption) + " / " + std::string(gate_table::kShapes[s].name), {}};
      for (std::uint32_t i = 0; i < gate_table::kShapeFrames; ++i) {
        // The outline generator gets the same seed for each frame of the set, while the second one
        // changes with i. The explicit style = style is needed because C++17 does not let a lambda
        // capture a structured binding by default.
        set.images.push_back({w, h, 4, [=, style = style](int) {
                                return draw_gate_shape(geometry, style, Rng("outline/" + symbol),
                                                       Rng(numbered(symbol, i)));
                              }});
      }
      add_once(std::move(set));
    }
    // The name contains nothing but the size, so gates of equal size share one "off" set. It takes
    // column 3, after the three styles.
    const std::string off = "gate_off_" + std::to_string(w) + "x" + std::to_string(h);
    cat.gate_sets[g][3] = off;
    add_once({off, "OFF " + std::to_string(w) + " x " + std::to_string(h), {{w, h, 4, [=](int) { return draw_gate_off(w, h); }}}});

    const int pw = static_cast<int>(gate.perforation_width), ph = static_cast<int>(gate.perforation_height);
    const Gauge gauge = gauge_for(gate.perforation_set_key);
    for (int item = 0; item < 2; ++item) {
      const bool white = item == 1;
      const std::string symbol =
          "perforation_" + std::string(gate.perforation_set_key) + (white ? "_white" : "_black");
      // Column 4 holds the black strip and column 5 the white one.
      cat.gate_sets[g][4 + static_cast<std::size_t>(item)] = symbol;
      SetPlan set{symbol, std::string(gate.perforation_name) + (white ? " / white" : " / black"), {}};
      for (std::uint32_t i = 0; i < gate_table::kPerforationFrames; ++i) {
        set.images.push_back(
            {pw, ph, 4, [=](int) { return draw_perforation_strip(gauge, pw, ph, white, Rng(numbered(symbol, i))); }});
      }
      add_once(std::move(set));
    }
  }

  struct DamageSet {
    const char* symbol;
    const char* caption;
    std::vector<DamageGroup> groups;
    // A plain function pointer is enough because the lambdas below capture nothing. Dust and hairs
    // ignore the height, which works as their groups are square; scratches use both sides.
    cv::Mat (*draw)(int, int, Rng);
  };
  const DamageSet damage[] = {
      {"dust", "Dust", {{200, 128, 128}, {200, 16, 16}, {200, 32, 32}, {200, 64, 64}},
       [](int w, int, Rng r) { return draw_dust(w, r); }},
      {"hairs", "Hairs", {{200, 128, 128}, {200, 256, 256}, {200, 64, 64}},
       [](int w, int, Rng r) { return draw_hair(w, r); }},
      {"scratches", "Scratches", {{50, 256, 1024}, {50, 64, 128}, {50, 128, 256}, {50, 128, 512}},
       [](int w, int h, Rng r) { return draw_scratch(w, h, r); }},
  };
  for (const auto& d : damage) {
    SetPlan set{d.symbol, d.caption, {}, true};
    // The index runs on across the groups and keeps seeds distinct: the second dust group starts
    // at "dust/200", not at "dust/0" again.
    std::size_t index = 0;
    for (const auto& group : d.groups) {
      for (int i = 0; i < group.count; ++i, ++index) {
        const std::string seed = numbered(d.symbol, index);
        const auto draw = d.draw;
        const int w = group.width, h = group.height;
        // The first attempt uses the plain seed and each retry adds its number, as in
        // "dust/200#1", so a caller that asks again gets a different seed for the same image.
        set.images.push_back({w, h, 3, [=](int attempt) {
                                return draw(w, h, Rng(attempt == 0 ? seed : seed + "#" + std::to_string(attempt)));
                              }});
      }
    }
    cat.damage_sets.push_back(d.symbol);
    cat.sets.push_back(std::move(set));
  }

  // The legend sets hold one image each and, like the damage sets, go straight into the list
  // without the duplicate check, so their symbols must be unique.
  cat.sets.push_back({"legend_gradient", "False colour gradient", {{3840, 2160, 4, [](int) { return draw_false_color_gradient(); }}}});
  cat.sets.push_back({"legend_scale", "False colour scale", {{3840, 2160, 4, [](int) { return draw_false_color_scale(); }}}});
  cat.legend_sets = {"legend_gradient", "legend_scale"};
  return cat;
}

}  // namespace lumivane::assetgen

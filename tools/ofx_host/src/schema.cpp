#include "schema.hpp"

#include <limits>
#include <string_view>
#include <vector>

namespace lumivane::ofx_host::schema {
namespace {

using Kind = PropertySet::Kind;
using Values = std::vector<PropertySet::Value>;

Values texts(std::initializer_list<const char*> list) {
  Values v;
  for (const char* t : list) v.emplace_back(std::string(t));
  return v;
}

Values repeated(PropertySet::Value value, int count) { return Values(static_cast<std::size_t>(count), value); }

// How many values of which C type a parameter type holds.
struct ParamShape {
  std::string_view type;
  Kind kind;
  int count;
};
constexpr ParamShape kShapes[] = {
    {kOfxParamTypeInteger, Kind::integer, 1},    {kOfxParamTypeInteger2D, Kind::integer, 2},
    {kOfxParamTypeInteger3D, Kind::integer, 3},  {kOfxParamTypeDouble, Kind::real, 1},
    {kOfxParamTypeDouble2D, Kind::real, 2},      {kOfxParamTypeDouble3D, Kind::real, 3},
    {kOfxParamTypeRGB, Kind::real, 3},           {kOfxParamTypeRGBA, Kind::real, 4},
    {kOfxParamTypeBoolean, Kind::integer, 1},    {kOfxParamTypeChoice, Kind::integer, 1},
    {kOfxParamTypeStrChoice, Kind::text, 1},     {kOfxParamTypeString, Kind::text, 1},
    {kOfxParamTypeCustom, Kind::text, 1},
};

const ParamShape* shape_of(const std::string& type) {
  for (const auto& s : kShapes)
    if (s.type == type) return &s;
  return nullptr;
}

PropertySet::Value zero(Kind kind) {
  switch (kind) {
    case Kind::integer: return 0;
    case Kind::real: return 0.0;
    case Kind::text: return std::string();
    default: return static_cast<void*>(nullptr);
  }
}

bool is_one_of(const std::string& type, std::initializer_list<const char*> types) {
  for (const char* t : types)
    if (type == t) return true;
  return false;
}

}  // namespace

std::optional<ValueShape> value_shape(const std::string& type) {
  const ParamShape* s = shape_of(type);
  if (!s) return std::nullopt;
  return ValueShape{s->kind, s->count};
}

bool type_animates(const std::string& type) { return shape_of(type) != nullptr; }

void effect_descriptor(PropertySet& p, const std::string& file_path) {
  p.set_string(kOfxPropType, kOfxTypeImageEffect);
  for (const char* label : {kOfxPropLabel, kOfxPropShortLabel, kOfxPropLongLabel, kOfxPropVersionLabel,
                            kOfxPropPluginDescription, kOfxImageEffectPluginPropGrouping})
    p.set_string(label, "");
  p.declare(kOfxPropVersion, Kind::integer);
  p.declare(kOfxImageEffectPropSupportedContexts, Kind::text);
  p.declare(kOfxImageEffectPropSupportedPixelDepths, Kind::text);
  p.declare(kOfxImageEffectPropClipPreferencesSlaveParam, Kind::text);
  p.set_int(kOfxImageEffectPluginPropSingleInstance, 0);
  p.set_string(kOfxImageEffectPluginRenderThreadSafety, kOfxImageEffectRenderInstanceSafe);
  p.set_int(kOfxImageEffectPluginPropHostFrameThreading, 1);
  p.set_pointer(kOfxImageEffectPluginPropOverlayInteractV1, nullptr);
  p.set_int(kOfxImageEffectPropSupportsMultiResolution, 1);
  p.set_int(kOfxImageEffectPropSupportsTiles, 1);
  p.set_int(kOfxImageEffectPropTemporalClipAccess, 0);
  p.set_int(kOfxImageEffectPluginPropFieldRenderTwiceAlways, 1);
  p.set_int(kOfxImageEffectPropSupportsMultipleClipDepths, 0);
  p.set_int(kOfxImageEffectPropSupportsMultipleClipPARs, 0);
  p.set_string(kOfxPluginPropFilePath, file_path);
}

void effect_instance(PropertySet& p, const std::string& context) {
  p.set_string(kOfxPropType, kOfxTypeImageEffectInstance);
  p.set_string(kOfxImageEffectPropContext, context);
  p.set_pointer(kOfxPropInstanceData, nullptr);
  p.set(kOfxImageEffectPropProjectSize, {1920.0, 1080.0});
  p.set(kOfxImageEffectPropProjectExtent, {1920.0, 1080.0});
  p.set(kOfxImageEffectPropProjectOffset, {0.0, 0.0});
  p.set_double(kOfxImageEffectPropProjectPixelAspectRatio, 1.0);
  p.set_double(kOfxImageEffectInstancePropEffectDuration, 1.0);
  p.set_double(kOfxImageEffectPropFrameRate, 24.0);
  p.set_int(kOfxImageEffectInstancePropSequentialRender, 0);
  p.set_int(kOfxPropIsInteractive, 0);
}

void clip_descriptor(PropertySet& p, const std::string& name) {
  p.set_string(kOfxPropType, kOfxTypeClip);
  p.set_string(kOfxPropName, name);
  for (const char* label : {kOfxPropLabel, kOfxPropShortLabel, kOfxPropLongLabel}) p.set_string(label, name);
  p.declare(kOfxImageEffectPropSupportedComponents, Kind::text);
  p.set_int(kOfxImageEffectPropTemporalClipAccess, 0);
  p.set_int(kOfxImageClipPropOptional, 0);
  p.set_string(kOfxImageClipPropFieldExtraction, kOfxImageFieldDoubled);
  p.set_int(kOfxImageClipPropIsMask, 0);
  p.set_int(kOfxImageEffectPropSupportsTiles, 1);
}

void clip_instance(PropertySet& p) {
  p.set_int(kOfxImageClipPropConnected, 1);
  for (const char* depth : {kOfxImageEffectPropPixelDepth, kOfxImageClipPropUnmappedPixelDepth})
    p.set_string(depth, kOfxBitDepthFloat);
  for (const char* components : {kOfxImageEffectPropComponents, kOfxImageClipPropUnmappedComponents})
    p.set_string(components, kOfxImageComponentRGBA);
  p.set_string(kOfxImageEffectPropPreMultiplication, kOfxImageUnPreMultiplied);
  p.set_double(kOfxImagePropPixelAspectRatio, 1.0);
  p.set_double(kOfxImageEffectPropFrameRate, 24.0);
  p.set_double(kOfxImageEffectPropUnmappedFrameRate, 24.0);
  p.set(kOfxImageEffectPropFrameRange, {0.0, 0.0});
  p.set(kOfxImageEffectPropUnmappedFrameRange, {0.0, 0.0});
  p.set_string(kOfxImageClipPropFieldOrder, kOfxImageFieldNone);
  p.set_int(kOfxImageClipPropContinuousSamples, 0);
}

void param_descriptor(PropertySet& p, const std::string& type, const std::string& name) {
  p.set_string(kOfxPropType, kOfxTypeParameter);
  p.set_string(kOfxPropName, name);
  p.set_string(kOfxParamPropType, type);
  for (const char* label : {kOfxPropLabel, kOfxPropShortLabel, kOfxPropLongLabel}) p.set_string(label, name);
  p.set_string(kOfxParamPropScriptName, name);
  p.set_string(kOfxParamPropHint, "");
  p.set_string(kOfxParamPropParent, "");
  p.set_int(kOfxParamPropSecret, 0);
  p.set_int(kOfxParamPropEnabled, 1);
  p.set_int(kOfxParamPropCanUndo, 1);
  p.set_pointer(kOfxParamPropDataPtr, nullptr);
  p.set(kOfxPropIcon, texts({"", ""}));

  if (type == kOfxParamTypeGroup) {
    p.set_int(kOfxParamPropGroupOpen, 1);
    return;
  }
  if (type == kOfxParamTypePage) {
    p.declare(kOfxParamPropPageChild, Kind::text);
    return;
  }
  p.set_pointer(kOfxParamPropInteractV1, nullptr);
  p.set(kOfxParamPropInteractSize, {0.0, 0.0});
  p.set_double(kOfxParamPropInteractSizeAspect, 1.0);
  p.set(kOfxParamPropInteractMinimumSize, {10, 10});
  p.set(kOfxParamPropInteractPreferedSize, {10, 10});
  const ParamShape* shape = shape_of(type);
  if (!shape) return;  // a push button holds no value

  p.declare(kOfxParamPropDefault, shape->kind, repeated(zero(shape->kind), shape->count));
  // The standard's default for every type that holds a value.
  p.set_int(kOfxParamPropAnimates, 1);
  p.set_int(kOfxParamPropIsAnimating, 0);
  p.set_int(kOfxParamPropIsAutoKeying, 0);
  p.set_int(kOfxParamPropPersistant, 1);
  p.set_int(kOfxParamPropEvaluateOnChange, 1);
  p.set_int(kOfxParamPropPluginMayWrite, 0);
  p.set_string(kOfxParamPropCacheInvalidation, kOfxParamInvalidateValueChange);

  const bool numeric = is_one_of(type, {kOfxParamTypeInteger, kOfxParamTypeInteger2D, kOfxParamTypeInteger3D,
                                        kOfxParamTypeDouble, kOfxParamTypeDouble2D, kOfxParamTypeDouble3D});
  if (numeric) {
    const bool real = shape->kind == Kind::real;
    const PropertySet::Value low = real ? PropertySet::Value(std::numeric_limits<double>::lowest()) : PropertySet::Value(kOfxFlagInfiniteMin);
    const PropertySet::Value high = real ? PropertySet::Value(std::numeric_limits<double>::max()) : PropertySet::Value(kOfxFlagInfiniteMax);
    for (const char* bound : {kOfxParamPropMin, kOfxParamPropDisplayMin}) p.set(bound, repeated(low, shape->count));
    for (const char* bound : {kOfxParamPropMax, kOfxParamPropDisplayMax}) p.set(bound, repeated(high, shape->count));
  }
  if (shape->count > 1 && shape->kind != Kind::text) {
    const Values axes = texts({"x", "y", "z", "w"});
    p.set(kOfxParamPropDimensionLabel, Values(axes.begin(), axes.begin() + shape->count));
  }
  if (is_one_of(type, {kOfxParamTypeDouble, kOfxParamTypeDouble2D, kOfxParamTypeDouble3D})) {
    p.set_double(kOfxParamPropIncrement, 1.0);
    p.set_int(kOfxParamPropDigits, 2);
    p.set_string(kOfxParamPropDoubleType, kOfxParamDoubleTypePlain);
  }
  if (type == kOfxParamTypeDouble) p.set_int(kOfxParamPropShowTimeMarker, 0);
  if (type == kOfxParamTypeDouble2D) {
    p.set_string(kOfxParamPropDefaultCoordinateSystem, kOfxParamCoordinatesCanonical);
    p.set_int(kOfxParamPropHasHostOverlayHandle, 0);
    p.set_int(kOfxParamPropUseHostOverlayHandle, 0);
  }
  if (type == kOfxParamTypeChoice || type == kOfxParamTypeStrChoice) p.declare(kOfxParamPropChoiceOption, Kind::text);
  if (type == kOfxParamTypeStrChoice) p.declare(kOfxParamPropChoiceEnum, Kind::text);
  if (type == kOfxParamTypeString) {
    p.set_string(kOfxParamPropStringMode, kOfxParamStringIsSingleLine);
    p.set_int(kOfxParamPropStringFilePathExists, 1);
  }
  if (type == kOfxParamTypeCustom) p.set_pointer(kOfxParamPropCustomInterpCallbackV1, nullptr);
}

void param_instance(PropertySet& p) { p.set_string(kOfxPropType, kOfxTypeParameterInstance); }

void interact_instance(PropertySet& p, void* effect) {
  p.set_pointer(kOfxPropEffectInstance, effect);
  p.set_pointer(kOfxPropInstanceData, nullptr);
  p.set(kOfxInteractPropPixelScale, {1.0, 1.0});
  p.set(kOfxInteractPropBackgroundColour, {0.0, 0.0, 0.0});
  p.set(kOfxInteractPropSuggestedColour, {1.0, 1.0, 1.0});
  p.set(kOfxInteractPropViewportSize, {1920.0, 1080.0});
  p.set_int(kOfxInteractPropBitDepth, 8);
  p.set_int(kOfxInteractPropHasAlpha, 0);
  p.declare(kOfxInteractPropSlaveToParam, Kind::text);
}

}  // namespace lumivane::ofx_host::schema

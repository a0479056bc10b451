/* The parameter suite, parameter types and parameter properties, including
 * the string-valued choice of standard 1.5. */
#ifndef LUMIVANE_OFX_PARAM_H
#define LUMIVANE_OFX_PARAM_H

#include "core.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Both are handles to incomplete types. A parameter set belongs to an effect and is fetched with
   getParamSet; single parameters are then looked up in it by name. */
typedef struct OfxParamStruct* OfxParamHandle;
typedef struct OfxParamSetStruct* OfxParamSetHandle;

#define kOfxParameterSuite "OfxParameterSuite"

/* Value arguments are passed as variadic pointers (get) or values (set):
 * int for integer, boolean and choice; double for double; 2 or 3 of those for
 * the 2-D and 3-D kinds; 3 or 4 doubles for RGB and RGBA; char* (const char*
 * when set) for string and string choice. */
typedef struct OfxParameterSuiteV1 {
  /* First slot of a table called by offset. The layout test pins 18 pointers, with paramSetValue
     in slot 8 and paramEditBegin in slot 16, so fields must not be reordered. The property set
     returned here describes the new parameter: label, default, range. */
  OfxStatus (*paramDefine)(OfxParamSetHandle paramSet, const char* paramType, const char* name,
                           OfxPropertySetHandle* propertySet);
  /* Finds a parameter of an instance by the name given to paramDefine. */
  OfxStatus (*paramGetHandle)(OfxParamSetHandle paramSet, const char* name, OfxParamHandle* param,
                              OfxPropertySetHandle* propertySet);
  OfxStatus (*paramSetGetPropertySet)(OfxParamSetHandle paramSet, OfxPropertySetHandle* propHandle);
  OfxStatus (*paramGetPropertySet)(OfxParamHandle param, OfxPropertySetHandle* propHandle);
  /* The compiler cannot check the variadic part, so the caller must match the parameter's type
     itself. An RGBA parameter needs four double pointers; passing float pointers or too few lets
     the host write over unrelated memory. */
  OfxStatus (*paramGetValue)(OfxParamHandle paramHandle, ...);
  /* The time is a fixed argument and comes before the value pointers. */
  OfxStatus (*paramGetValueAtTime)(OfxParamHandle paramHandle, OfxTime time, ...);
  OfxStatus (*paramGetDerivative)(OfxParamHandle paramHandle, OfxTime time, ...);
  OfxStatus (*paramGetIntegral)(OfxParamHandle paramHandle, OfxTime time1, OfxTime time2, ...);
  /* Values here get only the default promotions: a float becomes a double, but an int stays an
     int. For a double parameter write 1.0, since a plain 1 would be read as the wrong type. */
  OfxStatus (*paramSetValue)(OfxParamHandle paramHandle, ...);
  OfxStatus (*paramSetValueAtTime)(OfxParamHandle paramHandle, OfxTime time, ...);
  OfxStatus (*paramGetNumKeys)(OfxParamHandle paramHandle, unsigned int* numberOfKeys);
  /* nthKey counts from zero, so with three keys the valid values are 0, 1 and 2. */
  OfxStatus (*paramGetKeyTime)(OfxParamHandle paramHandle, unsigned int nthKey, OfxTime* time);
  /* The sign of direction picks the key: negative for the one before time, zero for one at time,
     positive for the one after. */
  OfxStatus (*paramGetKeyIndex)(OfxParamHandle paramHandle, OfxTime time, int direction, int* index);
  OfxStatus (*paramDeleteKey)(OfxParamHandle paramHandle, OfxTime time);
  OfxStatus (*paramDeleteAllKeys)(OfxParamHandle paramHandle);
  /* The destination comes first. dstOffset shifts the copied keys in time, and a null frameRange
     copies them all. */
  OfxStatus (*paramCopy)(OfxParamHandle paramTo, OfxParamHandle paramFrom, OfxTime dstOffset,
                         const OfxRangeD* frameRange);
  /* Groups the changes made up to paramEditEnd into one undo step, labelled with name. Each begin
     needs its end, including on early returns. */
  OfxStatus (*paramEditBegin)(OfxParamSetHandle paramSet, const char* name);
  OfxStatus (*paramEditEnd)(OfxParamSetHandle paramSet);
} OfxParameterSuiteV1;

/* Parameter types. */
#define kOfxParamTypeInteger "OfxParamTypeInteger"
#define kOfxParamTypeDouble "OfxParamTypeDouble"
#define kOfxParamTypeBoolean "OfxParamTypeBoolean"
/* The value is the index of an option, so inserting an option before others changes what saved
   projects mean: with A, B, C a stored 1 is B, but after a new first option it is A. */
#define kOfxParamTypeChoice "OfxParamTypeChoice"
/* Stores a string in place of the index, so options can be added or moved without disturbing saved
   values. Check the host's kOfxParamHostPropSupportsStrChoice before defining one. */
#define kOfxParamTypeStrChoice "OfxParamTypeStrChoice"
#define kOfxParamTypeRGBA "OfxParamTypeRGBA"
#define kOfxParamTypeRGB "OfxParamTypeRGB"
#define kOfxParamTypeDouble2D "OfxParamTypeDouble2D"
#define kOfxParamTypeInteger2D "OfxParamTypeInteger2D"
#define kOfxParamTypeDouble3D "OfxParamTypeDouble3D"
#define kOfxParamTypeInteger3D "OfxParamTypeInteger3D"
#define kOfxParamTypeString "OfxParamTypeString"
#define kOfxParamTypeCustom "OfxParamTypeCustom"
#define kOfxParamTypeBytes "OfxParamTypeBytes"
/* Groups, pages and push buttons carry no value, so the get and set calls do not apply to them. */
#define kOfxParamTypeGroup "OfxParamTypeGroup"
#define kOfxParamTypePage "OfxParamTypePage"
#define kOfxParamTypePushButton "OfxParamTypePushButton"

/* Host capabilities. */
#define kOfxParamHostPropSupportsCustomAnimation "OfxParamHostPropSupportsCustomAnimation"
#define kOfxParamHostPropSupportsStringAnimation "OfxParamHostPropSupportsStringAnimation"
#define kOfxParamHostPropSupportsBooleanAnimation "OfxParamHostPropSupportsBooleanAnimation"
#define kOfxParamHostPropSupportsChoiceAnimation "OfxParamHostPropSupportsChoiceAnimation"
#define kOfxParamHostPropSupportsStrChoiceAnimation "OfxParamHostPropSupportsStrChoiceAnimation"
#define kOfxParamHostPropSupportsStrChoice "OfxParamHostPropSupportsStrChoice"
#define kOfxParamHostPropSupportsCustomInteract "OfxParamHostPropSupportsCustomInteract"
/* A host without a limit reports -1, so test for that before comparing a count with it. */
#define kOfxParamHostPropMaxParameters "OfxParamHostPropMaxParameters"
#define kOfxParamHostPropMaxPages "OfxParamHostPropMaxPages"
#define kOfxParamHostPropPageRowColumnCount "OfxParamHostPropPageRowColumnCount"
#define kOfxParamHostPropSupportsParametricAnimation "OfxParamHostPropSupportsParametricAnimation"

/* Parameter properties. */
#define kOfxParamPropType "OfxParamPropType"
#define kOfxParamPropScriptName "OfxParamPropScriptName"
#define kOfxParamPropHint "OfxParamPropHint"
/* Has the type and number of values of its parameter: an RGBA default is four doubles, a choice
   default one integer. */
#define kOfxParamPropDefault "OfxParamPropDefault"
#define kOfxParamPropAnimates "OfxParamPropAnimates"
#define kOfxParamPropIsAnimating "OfxParamPropIsAnimating"
#define kOfxParamPropIsAutoKeying "OfxParamPropIsAutoKeying"
/* The spelling is part of the standard's name and is checked by the layout test; correcting it
   would break the match with hosts. */
#define kOfxParamPropPersistant "OfxParamPropPersistant"
/* Set to 0 for parameters that do not affect the image, so that changing them does not cause a new
   render. */
#define kOfxParamPropEvaluateOnChange "OfxParamPropEvaluateOnChange"
#define kOfxParamPropPluginMayWrite "OfxParamPropPluginMayWrite"
/* Takes one of the three values that follow, which say how much cached output a change makes out
   of date: the frames where the value changed, everything from there to the end, or everything. */
#define kOfxParamPropCacheInvalidation "OfxParamPropCacheInvalidation"
#define kOfxParamInvalidateValueChange "OfxParamInvalidateValueChange"
#define kOfxParamInvalidateValueChangeToEnd "OfxParamInvalidateValueChangeToEnd"
#define kOfxParamInvalidateAll "OfxParamInvalidateAll"
#define kOfxParamPropSecret "OfxParamPropSecret"
#define kOfxParamPropEnabled "OfxParamPropEnabled"
#define kOfxParamPropDataPtr "OfxParamPropDataPtr"
#define kOfxParamPropCanUndo "OfxParamPropCanUndo"
/* Holds the name of a group parameter and builds the tree of controls; pages are filled the other
   way round, by listing children in kOfxParamPropPageChild. */
#define kOfxParamPropParent "OfxParamPropParent"
#define kOfxParamPropGroupOpen "OfxParamPropGroupOpen"
#define kOfxParamPropPageChild "OfxParamPropPageChild"
#define kOfxParamPropInteractV1 "OfxParamPropInteractV1"
#define kOfxParamPropInteractSize "OfxParamPropInteractSize"
#define kOfxParamPropInteractSizeAspect "OfxParamPropInteractSizeAspect"
#define kOfxParamPropInteractMinimumSize "OfxParamPropInteractMinimumSize"
/* "Prefered" is likewise the standard's own spelling and has to stay. */
#define kOfxParamPropInteractPreferedSize "OfxParamPropInteractPreferedSize"
#define kOfxParamPropHasHostOverlayHandle "OfxParamPropHasHostOverlayHandle"
/* The leading "k" belongs to the text here, unlike in the neighbouring names; the layout test
   checks it. */
#define kOfxParamPropUseHostOverlayHandle "kOfxParamPropUseHostOverlayHandle"
#define kOfxParamPropShowTimeMarker "OfxParamPropShowTimeMarker"
#define kOfxParamPropChoiceOption "OfxParamPropChoiceOption"
/* Sets the display position of each option apart from its index, so a new option can be appended,
   keeping old indexes valid, yet shown elsewhere in the menu. */
#define kOfxParamPropChoiceOrder "OfxParamPropChoiceOrder"
/* Gives the strings that a string choice stores, in step with the labels in
   kOfxParamPropChoiceOption. Labels may be reworded; these strings are what projects save. */
#define kOfxParamPropChoiceEnum "OfxParamPropChoiceEnum"
#define kOfxParamPropMin "OfxParamPropMin"
#define kOfxParamPropMax "OfxParamPropMax"
/* The display range only sets the extent of the slider, while min and max above bound the value
   itself. */
#define kOfxParamPropDisplayMin "OfxParamPropDisplayMin"
#define kOfxParamPropDisplayMax "OfxParamPropDisplayMax"
#define kOfxParamPropIncrement "OfxParamPropIncrement"
#define kOfxParamPropDigits "OfxParamPropDigits"
#define kOfxParamPropDimensionLabel "OfxParamPropDimensionLabel"
/* Takes one of the values below, which tell the host how to show and interpret the number. The X,
   Y and XY kinds are spatial, and their "Absolute" forms are positions rather than sizes. */
#define kOfxParamPropDoubleType "OfxParamPropDoubleType"
#define kOfxParamDoubleTypePlain "OfxParamDoubleTypePlain"
#define kOfxParamDoubleTypeScale "OfxParamDoubleTypeScale"
#define kOfxParamDoubleTypeAngle "OfxParamDoubleTypeAngle"
#define kOfxParamDoubleTypeTime "OfxParamDoubleTypeTime"
#define kOfxParamDoubleTypeAbsoluteTime "OfxParamDoubleTypeAbsoluteTime"
#define kOfxParamDoubleTypeX "OfxParamDoubleTypeX"
#define kOfxParamDoubleTypeXAbsolute "OfxParamDoubleTypeXAbsolute"
#define kOfxParamDoubleTypeY "OfxParamDoubleTypeY"
#define kOfxParamDoubleTypeYAbsolute "OfxParamDoubleTypeYAbsolute"
#define kOfxParamDoubleTypeXY "OfxParamDoubleTypeXY"
#define kOfxParamDoubleTypeXYAbsolute "OfxParamDoubleTypeXYAbsolute"
/* Applies to the default of spatial doubles. With normalised coordinates a default of 0.5 in x
   means half the project width, 960 on a project 1920 wide; values read later are canonical. */
#define kOfxParamPropDefaultCoordinateSystem "OfxParamPropDefaultCoordinateSystem"
#define kOfxParamCoordinatesCanonical "OfxParamCoordinatesCanonical"
#define kOfxParamCoordinatesNormalised "OfxParamCoordinatesNormalised"
/* Takes one of the kOfxParamStringIs values below. */
#define kOfxParamPropStringMode "OfxParamPropStringMode"
#define kOfxParamPropStringFilePathExists "OfxParamPropStringFilePathExists"
#define kOfxParamStringIsSingleLine "OfxParamStringIsSingleLine"
#define kOfxParamStringIsMultiLine "OfxParamStringIsMultiLine"
#define kOfxParamStringIsFilePath "OfxParamStringIsFilePath"
#define kOfxParamStringIsDirectoryPath "OfxParamStringIsDirectoryPath"
#define kOfxParamStringIsLabel "OfxParamStringIsLabel"
#define kOfxParamStringIsRichTextFormat "OfxParamStringIsRichTextFormat"
/* The text is "OfxParamPropCustomCallbackV1", without the "Interp" of the macro name. The value is
   a function pointer that interpolates between two keys of a custom parameter. */
#define kOfxParamPropCustomInterpCallbackV1 "OfxParamPropCustomCallbackV1"

#ifdef __cplusplus
}
#endif

#endif

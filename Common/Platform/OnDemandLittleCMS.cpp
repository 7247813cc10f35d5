// Little CMS converts colours between ICC profiles. Three first pages in four
// convert nothing through it (device colours to device output), so it is
// opened on first use instead of being mapped and relocated at every start.
// The build passes its loader name; the headers declare what is defined here.
#include "Common/Platform/OnDemandLibrary.h"

#include <lcms2.h>
#include <lcms2_plugin.h>

namespace {
// Supplies the linker with definitions of the Little CMS functions the program calls, with no
// colour code of its own. Callers include the library's headers and call as usual; each definition
// passes its arguments on unchanged to the real function and returns that function's result. All
// of them share one library object, so contexts, profiles, transforms, pipelines and curves are
// created, used and released by the same opened library. No set-up call is needed, but a call can
// throw where the C library would not, because the real function may have to be found first.
constinit kyv::Common::Platform::OnDemandLibrary g_lcms2(KYV_LCMS2_SONAME, "Little CMS");
}  // namespace

// Each forwarder keeps its own static pointer. The first cmsCreateContext call asks g_lcms2 for
// "cmsCreateContext", stores the address and calls it; the second goes straight through the
// pointer. The first cmsDeleteContext still does its own look-up, although the library is open by
// then. If a look-up throws, the static stays uninitialised, so the next call repeats it; threads
// racing on a first call wait for one initialisation. The header's C linkage carries over to these
// definitions, which is how other sources link to them. A newly used function needs its own entry
// here, or the link fails.
KYV_ON_DEMAND_FUNCTION(g_lcms2, cmsToneCurve*, cmsBuildGamma, (cmsContext ContextID, cmsFloat64Number Gamma),
                       (ContextID, Gamma))
KYV_ON_DEMAND_FUNCTION(g_lcms2, cmsToneCurve*, cmsBuildParametricToneCurve,
                       (cmsContext ContextID, cmsInt32Number Type, const cmsFloat64Number Params[]),
                       (ContextID, Type, Params))
KYV_ON_DEMAND_FUNCTION(g_lcms2, cmsUInt32Number, cmsChannelsOf, (cmsColorSpaceSignature ColorSpace), (ColorSpace))
KYV_ON_DEMAND_FUNCTION(g_lcms2, cmsBool, cmsCloseProfile, (cmsHPROFILE hProfile), (hProfile))
KYV_ON_DEMAND_FUNCTION(g_lcms2, cmsHPROFILE, cmsCreate_sRGBProfile, (void), ())
KYV_ON_DEMAND_FUNCTION(g_lcms2, cmsHPROFILE, cmsCreate_sRGBProfileTHR, (cmsContext ContextID), (ContextID))
KYV_ON_DEMAND_FUNCTION(g_lcms2, cmsContext, cmsCreateContext, (void* Plugin, void* UserData), (Plugin, UserData))
KYV_ON_DEMAND_FUNCTION(g_lcms2, cmsHPROFILE, cmsCreateGrayProfileTHR,
                       (cmsContext ContextID, const cmsCIExyY* WhitePoint, const cmsToneCurve* TransferFunction),
                       (ContextID, WhitePoint, TransferFunction))
KYV_ON_DEMAND_FUNCTION(g_lcms2, cmsHPROFILE, cmsCreateLab2ProfileTHR,
                       (cmsContext ContextID, const cmsCIExyY* WhitePoint), (ContextID, WhitePoint))
KYV_ON_DEMAND_FUNCTION(g_lcms2, cmsHPROFILE, cmsCreateRGBProfileTHR,
                       (cmsContext ContextID, const cmsCIExyY* WhitePoint, const cmsCIExyYTRIPLE* Primaries,
                        cmsToneCurve* const TransferFunction[3]),
                       (ContextID, WhitePoint, Primaries, TransferFunction))
KYV_ON_DEMAND_FUNCTION(g_lcms2, cmsHTRANSFORM, cmsCreateTransform,
                       (cmsHPROFILE Input, cmsUInt32Number InputFormat, cmsHPROFILE Output,
                        cmsUInt32Number OutputFormat, cmsUInt32Number Intent, cmsUInt32Number dwFlags),
                       (Input, InputFormat, Output, OutputFormat, Intent, dwFlags))
KYV_ON_DEMAND_FUNCTION(g_lcms2, cmsHTRANSFORM, cmsCreateTransformTHR,
                       (cmsContext ContextID, cmsHPROFILE Input, cmsUInt32Number InputFormat, cmsHPROFILE Output,
                        cmsUInt32Number OutputFormat, cmsUInt32Number Intent, cmsUInt32Number dwFlags),
                       (ContextID, Input, InputFormat, Output, OutputFormat, Intent, dwFlags))
KYV_ON_DEMAND_FUNCTION(g_lcms2, cmsHPROFILE, cmsCreateXYZProfileTHR, (cmsContext ContextID), (ContextID))
KYV_ON_DEMAND_FUNCTION(g_lcms2, const cmsCIExyY*, cmsD50_xyY, (void), ())
KYV_ON_DEMAND_FUNCTION(g_lcms2, void, cmsDeleteContext, (cmsContext ContextID), (ContextID))
KYV_ON_DEMAND_FUNCTION(g_lcms2, void, cmsDeleteTransform, (cmsHTRANSFORM hTransform), (hTransform))
KYV_ON_DEMAND_FUNCTION(g_lcms2, void, cmsDoTransform,
                       (cmsHTRANSFORM Transform, const void* InputBuffer, void* OutputBuffer, cmsUInt32Number Size),
                       (Transform, InputBuffer, OutputBuffer, Size))
KYV_ON_DEMAND_FUNCTION(g_lcms2, cmsFloat32Number, cmsEvalToneCurveFloat,
                       (const cmsToneCurve* Curve, cmsFloat32Number v), (Curve, v))
KYV_ON_DEMAND_FUNCTION(g_lcms2, cmsUInt32Number, cmsFormatterForColorspaceOfProfile,
                       (cmsHPROFILE hProfile, cmsUInt32Number nBytes, cmsBool lIsFloat), (hProfile, nBytes, lIsFloat))
KYV_ON_DEMAND_FUNCTION(g_lcms2, void, cmsFreeToneCurve, (cmsToneCurve * Curve), (Curve))
KYV_ON_DEMAND_FUNCTION(g_lcms2, cmsColorSpaceSignature, cmsGetColorSpace, (cmsHPROFILE hProfile), (hProfile))
KYV_ON_DEMAND_FUNCTION(g_lcms2, cmsProfileClassSignature, cmsGetDeviceClass, (cmsHPROFILE hProfile), (hProfile))
KYV_ON_DEMAND_FUNCTION(g_lcms2, int, cmsGetEncodedCMMversion, (void), ())
KYV_ON_DEMAND_FUNCTION(g_lcms2, cmsUInt32Number, cmsGetEncodedICCversion, (cmsHPROFILE hProfile), (hProfile))
KYV_ON_DEMAND_FUNCTION(g_lcms2, cmsContext, cmsGetPipelineContextID, (const cmsPipeline* lut), (lut))
KYV_ON_DEMAND_FUNCTION(g_lcms2, const cmsUInt16Number*, cmsGetToneCurveEstimatedTable, (const cmsToneCurve* t), (t))
KYV_ON_DEMAND_FUNCTION(g_lcms2, cmsUInt32Number, cmsGetToneCurveEstimatedTableEntries, (const cmsToneCurve* t), (t))
KYV_ON_DEMAND_FUNCTION(g_lcms2, cmsInt32Number, cmsGetToneCurveParametricType, (const cmsToneCurve* t), (t))
KYV_ON_DEMAND_FUNCTION(g_lcms2, cmsColorSpaceSignature, _cmsICCcolorSpace, (int OurNotation), (OurNotation))
KYV_ON_DEMAND_FUNCTION(g_lcms2, cmsMLU*, cmsMLUalloc, (cmsContext ContextID, cmsUInt32Number nItems),
                       (ContextID, nItems))
KYV_ON_DEMAND_FUNCTION(g_lcms2, void, cmsMLUfree, (cmsMLU * mlu), (mlu))
KYV_ON_DEMAND_FUNCTION(g_lcms2, cmsBool, cmsMLUsetWide,
                       (cmsMLU * mlu, const char LanguageCode[3], const char CountryCode[3], const wchar_t* WideString),
                       (mlu, LanguageCode, CountryCode, WideString))
KYV_ON_DEMAND_FUNCTION(g_lcms2, cmsHPROFILE, cmsOpenProfileFromMem, (const void* MemPtr, cmsUInt32Number dwSize),
                       (MemPtr, dwSize))
KYV_ON_DEMAND_FUNCTION(g_lcms2, cmsHPROFILE, cmsOpenProfileFromMemTHR,
                       (cmsContext ContextID, const void* MemPtr, cmsUInt32Number dwSize), (ContextID, MemPtr, dwSize))
KYV_ON_DEMAND_FUNCTION(g_lcms2, cmsPipeline*, cmsPipelineAlloc,
                       (cmsContext ContextID, cmsUInt32Number InputChannels, cmsUInt32Number OutputChannels),
                       (ContextID, InputChannels, OutputChannels))
KYV_ON_DEMAND_FUNCTION(g_lcms2, cmsPipeline*, cmsPipelineDup, (const cmsPipeline* Orig), (Orig))
KYV_ON_DEMAND_FUNCTION(g_lcms2, void, cmsPipelineEval16,
                       (const cmsUInt16Number In[], cmsUInt16Number Out[], const cmsPipeline* lut), (In, Out, lut))
KYV_ON_DEMAND_FUNCTION(g_lcms2, void, cmsPipelineEvalFloat,
                       (const cmsFloat32Number In[], cmsFloat32Number Out[], const cmsPipeline* lut), (In, Out, lut))
KYV_ON_DEMAND_FUNCTION(g_lcms2, void, cmsPipelineFree, (cmsPipeline * lut), (lut))
KYV_ON_DEMAND_FUNCTION(g_lcms2, cmsStage*, cmsPipelineGetPtrToFirstStage, (const cmsPipeline* lut), (lut))
KYV_ON_DEMAND_FUNCTION(g_lcms2, cmsUInt32Number, cmsPipelineInputChannels, (const cmsPipeline* lut), (lut))
KYV_ON_DEMAND_FUNCTION(g_lcms2, cmsBool, cmsPipelineInsertStage, (cmsPipeline * lut, cmsStageLoc loc, cmsStage* mpe),
                       (lut, loc, mpe))
KYV_ON_DEMAND_FUNCTION(g_lcms2, cmsUInt32Number, cmsPipelineOutputChannels, (const cmsPipeline* lut), (lut))
KYV_ON_DEMAND_FUNCTION(g_lcms2, void, _cmsPipelineSetOptimizationParameters,
                       (cmsPipeline * Lut, _cmsPipelineEval16Fn Eval16, void* PrivateData,
                        _cmsFreeUserDataFn FreePrivateDataFn, _cmsDupUserDataFn DupPrivateDataFn),
                       (Lut, Eval16, PrivateData, FreePrivateDataFn, DupPrivateDataFn))
KYV_ON_DEMAND_FUNCTION(g_lcms2, cmsUInt32Number, cmsPipelineStageCount, (const cmsPipeline* lut), (lut))
KYV_ON_DEMAND_FUNCTION(g_lcms2, void, cmsPipelineUnlinkStage, (cmsPipeline * lut, cmsStageLoc loc, cmsStage** mpe),
                       (lut, loc, mpe))
KYV_ON_DEMAND_FUNCTION(g_lcms2, cmsToneCurve*, cmsReverseToneCurve, (const cmsToneCurve* InGamma), (InGamma))
KYV_ON_DEMAND_FUNCTION(g_lcms2, void, cmsSetLogErrorHandler, (cmsLogErrorHandlerFunction Fn), (Fn))
KYV_ON_DEMAND_FUNCTION(g_lcms2, void, cmsSetLogErrorHandlerTHR, (cmsContext ContextID, cmsLogErrorHandlerFunction Fn),
                       (ContextID, Fn))
KYV_ON_DEMAND_FUNCTION(g_lcms2, cmsStage*, cmsStageAllocCLut16bit,
                       (cmsContext ContextID, cmsUInt32Number nGridPoints, cmsUInt32Number inputChan,
                        cmsUInt32Number outputChan, const cmsUInt16Number* Table),
                       (ContextID, nGridPoints, inputChan, outputChan, Table))
KYV_ON_DEMAND_FUNCTION(g_lcms2, cmsStage*, _cmsStageAllocPlaceholder,
                       (cmsContext ContextID, cmsStageSignature Type, cmsUInt32Number InputChannels,
                        cmsUInt32Number OutputChannels, _cmsStageEvalFn EvalPtr, _cmsStageDupElemFn DupElemPtr,
                        _cmsStageFreeElemFn FreePtr, void* Data),
                       (ContextID, Type, InputChannels, OutputChannels, EvalPtr, DupElemPtr, FreePtr, Data))
KYV_ON_DEMAND_FUNCTION(g_lcms2, void*, cmsStageData, (const cmsStage* mpe), (mpe))
KYV_ON_DEMAND_FUNCTION(g_lcms2, cmsStage*, cmsStageDup, (cmsStage * mpe), (mpe))
KYV_ON_DEMAND_FUNCTION(g_lcms2, void, cmsStageFree, (cmsStage * mpe), (mpe))
KYV_ON_DEMAND_FUNCTION(g_lcms2, cmsUInt32Number, cmsStageInputChannels, (const cmsStage* mpe), (mpe))
KYV_ON_DEMAND_FUNCTION(g_lcms2, cmsStage*, cmsStageNext, (const cmsStage* mpe), (mpe))
KYV_ON_DEMAND_FUNCTION(g_lcms2, cmsUInt32Number, cmsStageOutputChannels, (const cmsStage* mpe), (mpe))
KYV_ON_DEMAND_FUNCTION(g_lcms2, cmsStageSignature, cmsStageType, (const cmsStage* mpe), (mpe))
KYV_ON_DEMAND_FUNCTION(g_lcms2, cmsBool, cmsWriteTag, (cmsHPROFILE hProfile, cmsTagSignature sig, const void* data),
                       (hProfile, sig, data))

// The methods the entry adapter installs for the transmission block.
#include "sfunction.h"
#include "transmission_block.h"

const SimStructMethods sfunctionMethods = {
    mdlInitializeSizes,
    mdlInitializeSampleTimes,
    mdlInitializeConditions,
    mdlStart,
    mdlOutputs,
    mdlUpdate,
    mdlDerivatives,
    mdlZeroCrossings,
    nullptr,  // no variable sample time: the adapter's stub
    mdlTerminate,
};

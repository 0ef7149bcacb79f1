#pragma once
// The look of the main page's first-use hints: a white bubble with a thick maroon border, a soft
// shadow and an arrow, below its control unless the host moves it. Only the offsets and the
// margin differ from hint to hint.

#include "common/uikit/TooltipConfig.h"

namespace cindral {

uikit::TooltipConfig makeMainPageTooltipConfig(double contentOffsetY, double contentOffsetX, double arrowOffsetY,
                                               double arrowOffsetX, double margin);

}  // namespace cindral

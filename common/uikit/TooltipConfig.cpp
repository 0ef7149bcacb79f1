/*
 * Converts raw integers to tooltip sides and sides to arrow rotations.
 */
#include "common/uikit/TooltipConfig.h"

#include <cmath>

namespace uikit {

std::optional<TooltipSide> tooltipSideFromRawValue(int raw) {
    // Only -1 through 7 map to a side; 8 gives none.
    switch (raw) {
        case -1:
        case 0:
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
        case 7:
            return static_cast<TooltipSide>(raw);
        default:
            return std::nullopt;
    }
}

std::optional<double> arrowRotation(TooltipSide side) {
    if (side == TooltipSide::Center) return std::nullopt;
    // For example, Top (4) gives π and Right (6) gives 3π/2.
    return static_cast<int>(side) * M_PI / 4.0;
}

}  // namespace uikit

#include "state/tool/record_painter.h"

namespace orvel {

template void paint_triangle_records<FalloffShape::Sphere>(const BrushPass&, const CachedLists*, const DabKernel&,
                                                       const DabSetup&, std::uint32_t,
                                                       const RoundTip<FalloffShape::Sphere>&);

}  // namespace orvel

/*
 * Holds the explicit instantiations of the record painters in record_painter.h for the Sphere
 * falloff shape, covering triangle records, dab planes and dab texel maps; the template bodies
 * must be visible through that header for code to be emitted here.
 */
#include "state/tool/record_painter.h"

namespace orvel {

template void paint_triangle_records<FalloffShape::Sphere>(const BrushPass&, const CachedLists*, const DabKernel&,
                                                       const DabSetup&, std::uint32_t,
                                                       const RoundTip<FalloffShape::Sphere>&);
template std::span<const std::uint32_t> paint_dab_planes<FalloffShape::Sphere>(
    const BrushPass&, const DabKernel&, const DabSetup&, std::span<const std::uint32_t>,
    const RoundTip<FalloffShape::Sphere>&, DabPlaneScratch&);
template std::span<const std::uint32_t> paint_dab_texel_map<FalloffShape::Sphere>(
    const BrushPass&, const DabKernel&, const DabSetup&, std::span<const std::uint32_t>,
    const RoundTip<FalloffShape::Sphere>&, std::vector<std::uint32_t>&);

}  // namespace orvel

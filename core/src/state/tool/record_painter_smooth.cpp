/*
 * Instantiates the triangle-record, dab-plane and dab-texel-map painters of record_painter.h for
 * the Smooth falloff shape, which places their compiled code in this object file; the parameter
 * lists have to follow the header's templates or the build stops here.
 */
#include "state/tool/record_painter.h"

namespace orvel {

template void paint_triangle_records<FalloffShape::Smooth>(const BrushPass&, const CachedLists*, const DabKernel&,
                                                       const DabSetup&, std::uint32_t,
                                                       const RoundTip<FalloffShape::Smooth>&);
template std::span<const std::uint32_t> paint_dab_planes<FalloffShape::Smooth>(
    const BrushPass&, const DabKernel&, const DabSetup&, std::span<const std::uint32_t>,
    const RoundTip<FalloffShape::Smooth>&, DabPlaneScratch&);
template std::span<const std::uint32_t> paint_dab_texel_map<FalloffShape::Smooth>(
    const BrushPass&, const DabKernel&, const DabSetup&, std::span<const std::uint32_t>,
    const RoundTip<FalloffShape::Smooth>&, std::vector<std::uint32_t>&);

}  // namespace orvel

/*
 * Compiles the triangle-record, dab-plane and dab-texel-map painters of record_painter.h for the
 * SquareRoot falloff shape; each instantiation names the shape twice, for the function and for its
 * RoundTip argument, and the two have to agree to match the template.
 */
#include "state/tool/record_painter.h"

namespace orvel {

template void paint_triangle_records<FalloffShape::SquareRoot>(const BrushPass&, const CachedLists*, const DabKernel&,
                                                       const DabSetup&, std::uint32_t,
                                                       const RoundTip<FalloffShape::SquareRoot>&);
template std::span<const std::uint32_t> paint_dab_planes<FalloffShape::SquareRoot>(
    const BrushPass&, const DabKernel&, const DabSetup&, std::span<const std::uint32_t>,
    const RoundTip<FalloffShape::SquareRoot>&, DabPlaneScratch&);
template std::span<const std::uint32_t> paint_dab_texel_map<FalloffShape::SquareRoot>(
    const BrushPass&, const DabKernel&, const DabSetup&, std::span<const std::uint32_t>,
    const RoundTip<FalloffShape::SquareRoot>&, std::vector<std::uint32_t>&);

}  // namespace orvel

/*
 * Explicitly instantiates the triangle-record, dab-plane and dab-texel-map painters of
 * record_painter.h for the Constant falloff shape, so their code is emitted in this translation
 * unit; each parameter list must match the header's template, or the instantiation fails to
 * compile.
 */
#include "state/tool/record_painter.h"

namespace orvel {

template void paint_triangle_records<FalloffShape::Constant>(const BrushPass&, const CachedLists*, const DabKernel&,
                                                       const DabSetup&, std::uint32_t,
                                                       const RoundTip<FalloffShape::Constant>&);
template std::span<const std::uint32_t> paint_dab_planes<FalloffShape::Constant>(
    const BrushPass&, const DabKernel&, const DabSetup&, std::span<const std::uint32_t>,
    const RoundTip<FalloffShape::Constant>&, DabPlaneScratch&);
template std::span<const std::uint32_t> paint_dab_texel_map<FalloffShape::Constant>(
    const BrushPass&, const DabKernel&, const DabSetup&, std::span<const std::uint32_t>,
    const RoundTip<FalloffShape::Constant>&, std::vector<std::uint32_t>&);

}  // namespace orvel

/*
 * Emits the three record painters of record_painter.h, for triangle records, dab planes and dab
 * texel maps, with the SharpPower falloff shape fixed at compile time; the RoundTip argument
 * carries the same shape, so both template arguments must be changed together.
 */
#include "state/tool/record_painter.h"

namespace orvel {

template void paint_triangle_records<FalloffShape::SharpPower>(const BrushPass&, const CachedLists*, const DabKernel&,
                                                       const DabSetup&, std::uint32_t,
                                                       const RoundTip<FalloffShape::SharpPower>&);
template std::span<const std::uint32_t> paint_dab_planes<FalloffShape::SharpPower>(
    const BrushPass&, const DabKernel&, const DabSetup&, std::span<const std::uint32_t>,
    const RoundTip<FalloffShape::SharpPower>&, DabPlaneScratch&);
template std::span<const std::uint32_t> paint_dab_texel_map<FalloffShape::SharpPower>(
    const BrushPass&, const DabKernel&, const DabSetup&, std::span<const std::uint32_t>,
    const RoundTip<FalloffShape::SharpPower>&, std::vector<std::uint32_t>&);

}  // namespace orvel

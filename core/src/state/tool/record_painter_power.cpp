/*
 * Emits the triangle-record, dab-plane and dab-texel-map painters of record_painter.h for the
 * Power falloff shape; a signature changed in the header has to be changed here too, because an
 * explicit instantiation must match its template exactly.
 */
#include "state/tool/record_painter.h"

namespace orvel {

template void paint_triangle_records<FalloffShape::Power>(const BrushPass&, const CachedLists*, const DabKernel&,
                                                       const DabSetup&, std::uint32_t,
                                                       const RoundTip<FalloffShape::Power>&);
template std::span<const std::uint32_t> paint_dab_planes<FalloffShape::Power>(
    const BrushPass&, const DabKernel&, const DabSetup&, std::span<const std::uint32_t>,
    const RoundTip<FalloffShape::Power>&, DabPlaneScratch&);
template std::span<const std::uint32_t> paint_dab_texel_map<FalloffShape::Power>(
    const BrushPass&, const DabKernel&, const DabSetup&, std::span<const std::uint32_t>,
    const RoundTip<FalloffShape::Power>&, std::vector<std::uint32_t>&);

}  // namespace orvel

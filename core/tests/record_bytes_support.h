#pragma once

// A record as the document writer encodes it, for comparing records field by field as
// persisted: floats bit for bit, ids not at all. The writer's walk over the schema is
// instantiated once, in the support unit, not in every test that compares.

#include <cstddef>
#include <vector>

namespace orvel::model {
struct CanvasLayer;
struct DomainContainer;
struct DomainStorage;
struct ExportProfile;
struct MeshSurface;
struct Model;
struct PanelLayout;
struct ReferencesContainer;
struct TextureSet;
}  // namespace orvel::model

namespace orvel::testing {

// The encoded bytes; a failed write is a test failure.
std::vector<std::byte> record_bytes(const model::Model& value);
std::vector<std::byte> record_bytes(const model::DomainContainer& value);
std::vector<std::byte> record_bytes(const model::DomainStorage& value);
std::vector<std::byte> record_bytes(const model::CanvasLayer& value);
std::vector<std::byte> record_bytes(const model::TextureSet& value);
std::vector<std::byte> record_bytes(const model::MeshSurface& value);
std::vector<std::byte> record_bytes(const model::PanelLayout& value);
std::vector<std::byte> record_bytes(const model::ReferencesContainer& value);
std::vector<std::byte> record_bytes(const model::ExportProfile& value);

}  // namespace orvel::testing
